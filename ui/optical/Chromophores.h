#pragma once
// The dye library: every fluorophore the instrument knows with its spectral parameter sets (one
// for a dye, donor and acceptor for a FRET pair), the lasers that may excite each set with their
// priority and the emission filters to use with each laser. It lives in "ChromophoreList.xml" in
// the data folder. Entries are shared: a reload replaces the library's entries, while holders
// of an older entry (a selection, a measurement frame) keep it alive and find the new one again
// by name. GUI thread only.

#include <pugixml.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ColorHelper.h"

namespace vsk {

class TLaserAssembly;
class TSystem;

inline constexpr char kChromophoreListFileName[] = "ChromophoreList.xml";

// One laser that can excite one parameter set.
struct TLaserFilterEntry {
  int32_t LaserWL = 0;                   // nominal wavelength in nm, binds the entry to an installed laser
  TLaserAssembly* LA = nullptr;          // the bound laser, never stored in the file
  int32_t Priority = 0;                  // higher is better; negative is never chosen
  std::vector<std::string> FilterNames;  // catalogue filters in order of preference
};

class TChromophoreParameter {
 public:
  float ExcWL = 0;     // m
  float EmWL = 0;      // m
  float LifeTime = 0;  // s
  std::vector<TLaserFilterEntry> SuiteableLaser;

  void Assign(const TChromophoreParameter& Src) { *this = Src; }
  // At least one entry has a bound laser.
  bool HasSuitableLaser() const;
};

class TChromophoreEntry {
 public:
  TChromophoreEntry();
  virtual ~TChromophoreEntry() = default;

  virtual float GetLongestLifetime() const;
  // Reads and writes one "Chromophore" element (the name is read by the library).
  virtual void GetParameterfromXML(pugi::xml_node Node);
  virtual void SetParameterinXML(pugi::xml_node Node) const;
  // The cached colour, else that of the emission of parameter 0 (white without emission).
  virtual TColor GetColor();
  virtual void ClearColor() { FColor = 0; }
  virtual bool IsFRETPair() const { return false; }

  int32_t GetParamCount() const { return static_cast<int32_t>(FParameter.size()); }
  // Throws std::out_of_range for an index outside the list.
  TChromophoreParameter& GetParam(int32_t Idx);
  const TChromophoreParameter& GetParam(int32_t Idx) const;
  // 0 for an index outside the list.
  float GetExcWL(int32_t Idx) const;
  float GetEmWL(int32_t Idx) const;
  float GetLT(int32_t Idx) const;
  // Throws std::out_of_range for an index outside the slots.
  std::vector<std::string>& GetFilterNames(int32_t Idx);
  TChromophoreParameter& AddParameter();
  // An index outside the list is ignored.
  void RemoveParameter(int32_t Idx);
  // Every parameter set has a bound laser (true without parameters).
  bool GetHasSuiteableLaser() const;
  // The laser of the highest non-negative priority that excites parameter ExcIdx (the earlier
  // on equal priority); filter slot EmIdx receives the filters of the best laser of parameter
  // EmIdx and keeps its contents when there is none. Null for an invalid ExcIdx.
  TLaserAssembly* GetBestLaser(int32_t ExcIdx, int32_t EmIdx);
  // Binds every laser entry to the installed laser that `FindLaser` answers for its nominal
  // wavelength (ServingLaserLine's choice); true when every parameter set got at least one laser (the binding
  // stops at the first set that got none).
  bool BindSuitableLasers(const std::function<TLaserAssembly*(int32_t WL)>& FindLaser);

  std::string FName;
  TColor FColor = 0;
  std::string FShortName;
  std::string FAttribute = "dye";
  std::vector<std::vector<std::string>> FFilterNames;
  bool FHideEntry = false;
  std::vector<TChromophoreParameter> FParameter;

 private:
  TLaserAssembly* BestLaserOf(int32_t Idx, bool FillSlot);
};

class TFRETPairEntry : public TChromophoreEntry {
 public:
  TFRETPairEntry();
  float GetLongestLifetime() const override;
  void ClearColor() override {
    TChromophoreEntry::ClearColor();
    FAColor = 0;
  }
  bool IsFRETPair() const override { return true; }
  // The short name before and after the first "/" (the whole name without one).
  std::string GetDonorShortName() const;
  std::string GetAcceptorShortName() const;
  // The colour of the acceptor's emission; the entry's colour without one.
  TColor GetAColor();

  TColor FAColor = 0;
};

using PChromophoreEntry = std::shared_ptr<TChromophoreEntry>;

// How far an installed laser line may lie from a line the library names and still excite the same
// band of the dye: a 485 nm head serves a dye listed with 488 nm.
inline constexpr int32_t kLaserLineTolerance = 10;  // nm

// The index in Installed (nominal wavelengths in nm) of the line that serves the named line WL:
// the one of that wavelength, else the nearest within kLaserLineTolerance (the earlier of two as
// near); -1 without one.
int32_t ServingLaserLine(const std::vector<int32_t>& Installed, int32_t WL);

// The laser lines usable with the detector array: 440..640 nm.
inline bool IsISMWL(int32_t WL) {
  return WL >= 440 && WL <= 640;
}

// "e-9" text of a value in metres or seconds: value × 10^9 with at least one decimal and as
// many as reading it back to the same single value needs (488 nm is "488.0e-9"); a value that
// nine decimals cannot give back is written as a plain number.
std::string FormatNanoValue(float Value);

// The entries of the library in file order.
class TChromophoreLibrary {
 public:
  // Replaces the entries by those of the file; a missing file, one that does not parse or lacks
  // "ChromophoreList" leaves the library empty and logs why. Bad elements are skipped and logged.
  void LoadChromophores(const std::string& Path);
  // False (and logged) when the file could not be written.
  bool SaveChromophores(const std::string& Path) const;
  // The entry of that name, or null.
  PChromophoreEntry FindByName(std::string_view Name) const;
  // Binds the lasers of every entry to the lasers of the instrument's laser coupling units
  // (in unit order, then assembly order, by nominal wavelength).
  void BindLasers(TSystem* System);

  std::vector<PChromophoreEntry> ChromoList;
};

}  // namespace vsk

#pragma once
// The catalogue of the laser heads that can be mounted on the instrument: nominal wavelength,
// continuous-wave capability, highest repetition frequency and extra warm-up, read once from
// "LaserHeadList.xml" in the data folder and answered by name or by index.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vsk {

inline constexpr char kLaserHeadListFileName[] = "LaserHeadList.xml";

struct TLaserHeadEntry {
  std::string Name;
  int32_t NominalWL = 0;  // nm
  bool HasCW = false;
  int32_t MaxFreq = 40000000;  // Hz
  int32_t ExtraWarmup = 0;     // s
};

class TLaserHeadList {
 public:
  // An empty catalogue; LoadFromFile fills it.
  TLaserHeadList() = default;
  // The catalogue of the data folder (a path ending with '/').
  explicit TLaserHeadList(const std::string& DataFolder);

  // Appends the entries of a catalogue file; a missing file, a file that does not parse and an
  // entry without a name are logged on the "GUI" source.
  void LoadFromFile(const std::string& Path);
  int32_t GetLaserCount() const { return static_cast<int32_t>(FAllLHs.size()); }
  int32_t LaserHeadCount() const { return GetLaserCount(); }
  // Null when Idx is out of range.
  const TLaserHeadEntry* GetLaserByIdx(int32_t Idx) const;
  const TLaserHeadEntry* LaserHead(int32_t Idx) const { return GetLaserByIdx(Idx); }
  // The first entry of exactly that name (case-sensitive); null when there is none.
  const TLaserHeadEntry* GetLaserHeadByName(std::string_view AName) const;

 private:
  std::vector<std::unique_ptr<TLaserHeadEntry>> FAllLHs;
};

// The program's catalogue: created at start-up (before the instrument configuration is read)
// from the data folder, freed at program end.
void CreateLaserHeadList(const std::string& DataFolder);
void FreeLaserHeadList();
// Null before CreateLaserHeadList and after FreeLaserHeadList.
TLaserHeadList* LaserHeadList();

}  // namespace vsk

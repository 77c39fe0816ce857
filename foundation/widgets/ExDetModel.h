#pragma once
// The shared model of the excitation and detection editors: one program-wide list of lasers and
// one of detectors that every editor shows, the registries through which a change repaints every
// editor, the analysis channels that say which detectors, array pixels and excitation window
// belong together, and the rules and texts the editors apply (switching lasers, attenuator
// scales, typed percentages, power and value texts, the channel table's columns). GUI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ColorHelper.h"
#include "foundation/CommonFunctions.h"
#include "foundation/draw/SymbolDrawing.h"

namespace vsk {

// A pixel measure of the editors' layouts, rounded half to even.
inline int32_t RoundPx(double x) {
  return static_cast<int32_t>(RoundHalfEven(x));
}

enum TIntensityLevel : uint8_t { ilShortest, ilMaxPower, ilVariable };

class TLasers;
class TDetectors;

// An editor as its registry knows it: repaint requests only mark it and ask for a paint.
class IRegisteredEditor {
 public:
  virtual ~IRegisteredEditor() = default;
  virtual bool IsDisplayOnly() const = 0;
  virtual void RequestRepaint() = 0;
};

// The editors of one kind, in registration order; the registry does not own them.
class TEditorRegistry {
 public:
  void Add(IRegisteredEditor* Editor) { FItems.push_back(Editor); }
  void Remove(IRegisteredEditor* Editor);
  // Every editor that is not display-only repaints at its next paint.
  void InvalidateAll() const;
  size_t Count() const { return FItems.size(); }

 private:
  std::vector<IRegisteredEditor*> FItems;
};

TEditorRegistry& LaserEdits();
TEditorRegistry& DetectorEdits();

class TLaserSettings {
 public:
  explicit TLaserSettings(TLasers* ALasers) : FLasers(ALasers) {}

  double Wavelength() const { return FWavelength; }
  const std::string& Name() const { return FName; }
  double Power() const { return FPower; }
  double AttenuatorPos() const { return FAttenuatorPos; }
  bool IsOn() const { return FIsOn; }
  double Intensity() const { return FIntensity; }
  TIntensityLevel IntensityLevel() const { return FIntensityLevel; }
  bool CW() const { return FCW; }
  bool HasCW() const { return FHasCW; }
  void* ObjectLink() const { return FObjectLink; }

  // Store and repaint every laser editor.
  void SetWavelength(double Value);
  void SetName(const std::string& Value);
  void SetPower(double Value);
  // Ignored while the list blocks attenuator writes; otherwise SafeSetAttenuator.
  void SetAttenuatorPos(double Value);
  // Stores a changed value, repaints the editors, then tells the list's change event.
  void SafeSetAttenuator(double Value);
  // Stores a changed state, tells the list's change event, then repaints the editors.
  void SetIsOn(bool Value);
  void SetIntensity(double Value) { FIntensity = Value; }
  void SetIntensityLevel(TIntensityLevel Value) { FIntensityLevel = Value; }
  void SetCW(bool Value) { FCW = Value; }
  void SetHasCW(bool Value) { FHasCW = Value; }
  void SetObjectLink(void* Value) { FObjectLink = Value; }
  // The position in the owning list, -1 when it is not (or no longer) in it.
  int32_t Index() const;

 private:
  std::string FName;
  TLasers* FLasers;
  bool FIsOn = false;
  double FAttenuatorPos = 0;
  double FWavelength = 0;
  double FPower = 0;
  void* FObjectLink = nullptr;
  double FIntensity = 0;
  TIntensityLevel FIntensityLevel = ilShortest;
  bool FCW = false;
  bool FHasCW = true;
};

// The laser list: internal lasers first, external lasers from FirstExternalIndex on.
class TLasers {
 public:
  using TLaserChangeEvent = std::function<void(TLasers& Lasers, int32_t IndexChanged)>;

  int32_t NumLasers() const { return static_cast<int32_t>(FItems.size()); }
  // The entry; an index outside the list throws std::out_of_range.
  TLaserSettings& operator[](int32_t Index) const;
  void Add() { FItems.push_back(std::make_unique<TLaserSettings>(const_cast<TLasers*>(this))); }
  void DeleteLast() { FItems.pop_back(); }
  int32_t IndexOf(const TLaserSettings* Laser) const;

  double MainAttenuatorPos() const { return FMainAttenuatorPos; }
  // Ignored while attenuator writes are blocked.
  void SetMainAttenuatorPos(double Value);
  // Store and repaint every laser editor.
  void SafeSetMainAttenuatorPos(double Value);
  bool MainShutterOpen() const { return FMainShutter; }
  void SetMainShutterOpen(bool Value);
  void SetMainShutterField(bool Value) { FMainShutter = Value; }
  void PowerClick();
  // Calls the change event unless events are disabled.
  void NotifyChange(int32_t Index);

  TLaserChangeEvent FOnLaserChange;
  std::function<void(TLasers* Sender)> FPowerClick;
  bool FBlockSetAttenuator = false;
  int32_t FRepRateInHz = 0;
  bool FDisableEvents = false;
  int32_t FFirstExternalIndex = 0;

 private:
  std::vector<std::unique_ptr<TLaserSettings>> FItems;
  double FMainAttenuatorPos = 0;
  bool FMainShutter = false;
};

class TDetectorSettings {
 public:
  // The new entry's number is the list's count plus 1 (the place it will take).
  TDetectorSettings(TDetectors* ADetectors, int32_t AFirstTCSPCChnlIdx);

  TPolarization Polarization() const { return FPolarization; }
  double EmissionLower() const { return FEmissionLower; }
  double EmissionUpper() const { return FEmissionUpper; }
  double EmissionFluorophore() const { return FEmissionFluorophore; }
  const std::string& Caption() const { return FCaption; }
  bool IsOn() const { return FIsOn; }
  void* ObjectLink() const { return FObjectLink; }
  bool IsArray() const { return FNumSubChannels > 1; }
  // At least 1.
  int32_t NumSubChannels() const { return FNumSubChannels <= 0 ? 1 : FNumSubChannels; }
  int32_t FirstTCSPCChnlIdx() const { return FFirstTCSPCChnlIdx; }
  int32_t DetectorNumber() const { return FDetNumber; }
  bool HasFluorophore() const { return FEmissionFluorophore > 0; }
  bool IsBlocked() const { return FEmissionLower <= 0 && FEmissionUpper <= 0; }

  // Store and repaint every detector editor.
  void SetEmissionLower(double Value);
  void SetEmissionUpper(double Value);
  void SetEmissionFluorophore(double Value);
  void SetPolarization(TPolarization Value);
  void SetCaption(const std::string& Value);
  void SetIsOn(bool Value);
  // True: 23 sub-channels; false: 1.
  void SetIsArray(bool Value) { FNumSubChannels = Value ? 23 : 1; }
  void SetNumSubChannels(int32_t Value) { FNumSubChannels = Value; }
  void SetFirstTCSPCChnlIdx(int32_t Value) { FFirstTCSPCChnlIdx = Value; }
  void SetDetectorNumber(int32_t Value) { FDetNumber = Value; }
  void SetObjectLink(void* Value) { FObjectLink = Value; }

 private:
  TDetectors* FDetectors;
  TPolarization FPolarization = pNone;
  double FEmissionLower = 0;
  double FEmissionUpper = 0;
  double FEmissionFluorophore = 0;
  std::string FCaption;
  bool FIsOn = false;
  void* FObjectLink = nullptr;
  int32_t FNumSubChannels = 0;
  int32_t FFirstTCSPCChnlIdx;
  int32_t FDetNumber;
};

class TDetectors {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // An index outside the list throws std::out_of_range.
  TDetectorSettings& operator[](int32_t Index) const;
  // A new detector on the given first input.
  void Add(int32_t FirstTCSPCChnlIdx);
  void DeleteLast() { FItems.pop_back(); }
  // The first detector covering the input, -1 for none.
  int32_t GetDetectorIndex(int32_t TCSPCIndex) const;
  // One past the highest input any detector covers; 0 without detectors.
  int32_t GetNumTCSPC() const;

  std::function<void(TDetectors& Detectors)> OnDetectorChange;

 private:
  std::vector<std::unique_ptr<TDetectorSettings>> FItems;
};

// The program's lists (created at start-up, before any editor).
TLasers& GLasers();
TDetectors& GDetectors();

// ---- the rules and texts of the editors -----------------------------------------------------

// Switching laser `SwitchedOn` on: an internal laser switches every external laser off, an
// external laser every other laser.
void ApplyLaserExclusivity(TLasers& Lasers, int32_t SwitchedOn);

// The attenuator scales of a gauge from x0 to x1: linear in percent, or logarithmic from 0.01 %
// to 100 % for external lasers.
int32_t LinearScaleX(double Percent, int32_t X0, int32_t X1);
double LinearScaleValue(int32_t X, int32_t X0, int32_t X1);
int32_t LogScaleX(double Percent, int32_t X0, int32_t X1);
double LogScaleValue(int32_t X, int32_t X0, int32_t X1);
// The arrow-key step of an external laser: what one pixel of its scale means at `Percent`,
// limited to 0.01 .. 1.
double LogScaleArrowStep(double Percent, int32_t X0, int32_t X1);

// A typed attenuation: everything from the first "%" on dropped, trimmed, the first "." and the
// first "," read as the decimal separator. False for text that is no number.
bool ParsePercentText(std::string_view Text, double& Value);
// "1 234 µW" with punctuation spaces between thousands, 4 significant digits and 0 to 3 decimals
// (" a.u." for external lasers); "0 µW" for zero power, kUnknownPowerText for an unknown one
// (NaN: no measured power limit or no transmission calibration gives it).
inline constexpr const char* kUnknownPowerText = "no calib.";
std::string LaserPowerText(double Power, bool External);
// The focused slider's value: the main slider rounded; an internal laser with 0 decimals, an
// external one with 0 above 20 %, 1 above 5 %, else 2; followed by "%". Exactly 0 shows the
// smallest step ("1%", "0.1%", "0.01%").
std::string SliderValueText(double Position, bool MainSlider, bool External);
// "500 - 550 nm ", "... - ... nm " for open edges, "blocked" when both edges are 0 or less.
std::string DetectorBandText(double Lower, double Upper);
// The hint of a detector cell: "Emission: 500 nm - 550 nm", "..." for open edges, "Emission: blocked".
std::string DetectorBandHint(double Lower, double Upper);

// The column widths of the channel table.
struct TChannelColumns {
  int32_t PIEWidth = 0;
  int32_t DetWidth = 0;
  int32_t NameWidth = 0;
  bool WithNm = false;  // the PIE headers read " nm" after the wavelength
};
// Chooses the first layout that fits `Available` for a name column of `NameWidth`, `Lasers`
// PIE columns and `Detectors` detector columns, from the candidate widths (narrow and wide PIE
// and detector columns).
TChannelColumns ChooseChannelColumns(int32_t NameWidth, int32_t Available, int32_t Lasers, int32_t Detectors,
                                     int32_t NarrowPIE, int32_t WidePIE, int32_t NarrowDet, int32_t WideDet);

// ---- analysis channels ----------------------------------------------------------------------

enum TChannelType : uint8_t {
  ctDefault,
  ctDonorOnly,
  ctFRET,
  ctAcceptorOnly,
  ctParallel,
  ctPerpendicular,
  ctUser
};

// What a channel asks of the editor that owns it.
class IAnalysisChannelHost {
 public:
  virtual ~IAnalysisChannelHost() = default;
  // The detectors of the editor's detector source (null without one).
  virtual const TDetectors* HostDetectors() const = 0;
  // The number of lasers of the editor's excitation source.
  virtual int32_t HostNumLasers() const = 0;
  virtual bool SeparateArrayDetector() const = 0;
  virtual void DeactivateArrays() = 0;
  virtual void DeactivateNonArrays() = 0;
  // The channel changed what the editor shows.
  virtual void ChannelChanged() = 0;
};

class TAnalysisChannel {
 public:
  TAnalysisChannel(IAnalysisChannelHost* AEdit, int32_t AIndex) : FEdit(AEdit), FIndex(AIndex) {}
  // Copies everything but the owning editor and the array rectangles.
  void Assign(const TAnalysisChannel& Source);

  int32_t Index() const { return FIndex; }
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value);
  int32_t PIEIndex() const { return FPIEIndex; }
  void SetPIEIndex(int32_t Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  TChannelType ChannelType() const { return FChannelType; }
  void SetChannelType(TChannelType Value) { FChannelType = Value; }
  int32_t NumTCSPC() const;

  bool DetectorActive(int32_t Index);
  // Assigning keeps the editor's rule on array and single detectors.
  void SetDetectorActive(int32_t Index, bool Value);
  int32_t DetectorIndex(int32_t TCSPCIndex) const;
  bool TCSPCChnlSelected(int32_t Index);
  bool TCSPCChnlActive(int32_t Index);
  void SetTCSPCChnlActive(int32_t Index, bool Value);
  struct TRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  };
  TRect ArrayRect(int32_t Index);
  void SetArrayRect(int32_t Index, const TRect& Value);

  TColor ChromophoreColor();
  // "Donor; PIE: .|.; Detectors: |.|; TCSPC: |.|."
  std::string AsString();

 private:
  int32_t NumDetectors() const;
  void GrowDetectors();
  void GrowTCSPC();
  // The input's pixel flag allows it: false outside the range or without a detector.
  bool PixelAllows(int32_t Index, int32_t& detector);

  IAnalysisChannelHost* FEdit;
  int32_t FIndex;
  std::string FName = "<new>";
  int32_t FPIEIndex = 0;
  std::vector<bool> FDetectorActive;
  std::vector<bool> FTCSPCActive;
  std::vector<TRect> FArrayRect;
  bool FReadOnly = false;
  TChannelType FChannelType = ctUser;
};

}  // namespace vsk

/*
 * Keeps the state behind the laser, detector and analysis-channel controls, together with the
 * rules that turn that state into text, slider positions and column widths. Most setters store a
 * value and then ask every registered editor of their kind to repaint, through one registry for
 * lasers and one for detectors. A laser also reports attenuator and on/off changes to its owning
 * list, which passes them to a single handler. A channel takes its laser and detector counts from
 * its host editor and grows its flag arrays to those counts on access, so without an editor it
 * sees no detectors.
 */
#include "foundation/widgets/ExDetModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "foundation/CommonFunctions.h"

namespace vsk {

namespace {

// The thousands separator of the program's number format: the punctuation space.
constexpr char kThousands[] = "\xE2\x80\x88";
// The logarithmic slider runs from 0.01 % to 100 %. Both constants are natural logarithms, the
// span being ln(10000), about 9.21, so each factor of ten takes a quarter of the track.
const double kLogMin = std::log(0.01);
const double kLogSpan = std::log(100.0) - std::log(0.01);

// The rounded value must fit int32_t. Ties are left to RoundHalfEven, whereas RoundDecimals below
// takes them away from zero.
int32_t RoundInt(double x) {
  return static_cast<int32_t>(RoundHalfEven(x));
}

// Rounds half away from zero at `decimals` places, as number formatting does.
double RoundDecimals(double value, int decimals) {
  // A negative `decimals` rounds to the left of the point: with -1 the scale is 0.1 and 12344
  // becomes 12340. LaserPowerText relies on this for large powers.
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

// The value is rounded before printing because "%.*f" alone resolves exact ties by its own rule:
// 2.5 without decimals would commonly print as "2", here it gives "3".
std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, RoundDecimals(value, decimals));
  return text;
}

// Groups only the digits between an optional minus sign and the point. "-1234567.5" gets
// separators before the 2 and the 5; the test i > start keeps one from landing in front of the
// first digit of a text such as "123456".
std::string WithThousands(const std::string& fixed) {
  const size_t start = fixed[0] == '-' ? 1 : 0;
  size_t point = fixed.find('.');
  if (point == std::string::npos) point = fixed.size();
  std::string out = fixed.substr(0, start);
  for (size_t i = start; i < point; ++i) {
    if (i > start && (point - i) % 3 == 0) out += kThousands;
    out += fixed[i];
  }
  return out + fixed.substr(point);
}

std::string RoundedEdge(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%d", RoundInt(value));
  return text;
}

}  // namespace

// ---- registries ------------------------------------------------------------------------------

void TEditorRegistry::Remove(IRegisteredEditor* Editor) {
  // An editor that is not registered is ignored. InvalidateAll calls through the stored pointers,
  // so an editor has to be removed before it is destroyed.
  const auto it = std::find(FItems.begin(), FItems.end(), Editor);
  if (it != FItems.end()) FItems.erase(it);
}

// Walks the list itself, not a copy, so RequestRepaint must not add or remove editors while this
// runs.
void TEditorRegistry::InvalidateAll() const {
  for (IRegisteredEditor* editor : FItems)
    if (!editor->IsDisplayOnly()) editor->RequestRepaint();
}

// As a local static the registry is built on the first call, so it is ready even for code that
// runs during static initialisation. The three accessors below work the same way.
TEditorRegistry& LaserEdits() {
  static TEditorRegistry registry;
  return registry;
}

TEditorRegistry& DetectorEdits() {
  static TEditorRegistry registry;
  return registry;
}

TLasers& GLasers() {
  static TLasers lasers;
  return lasers;
}

TDetectors& GDetectors() {
  static TDetectors detectors;
  return detectors;
}

// ---- lasers ----------------------------------------------------------------------------------

void TLaserSettings::SetWavelength(double Value) {
  // There is no test for an equal value, so each call repaints; the owning list is not told of a
  // new wavelength, name or power.
  FWavelength = Value;
  LaserEdits().InvalidateAll();
}

void TLaserSettings::SetName(const std::string& Value) {
  FName = Value;
  LaserEdits().InvalidateAll();
}

void TLaserSettings::SetPower(double Value) {
  FPower = Value;
  LaserEdits().InvalidateAll();
}

// While the owning list has FBlockSetAttenuator set, the request is dropped without a sign to the
// caller. SafeSetAttenuator is the way past that block.
void TLaserSettings::SetAttenuatorPos(double Value) {
  if (FLasers && FLasers->FBlockSetAttenuator) return;
  SafeSetAttenuator(Value);
}

int32_t TLaserSettings::Index() const {
  return FLasers ? FLasers->IndexOf(this) : -1;
}

// An equal value ends here, which also stops a change handler that writes the same position back
// from looping. The position is stored before the handler runs, so the handler reads the new one.
void TLaserSettings::SafeSetAttenuator(double Value) {
  if (Value == FAttenuatorPos) return;
  const int32_t index = Index();
  FAttenuatorPos = Value;
  LaserEdits().InvalidateAll();
  if (FLasers) FLasers->NotifyChange(index);
}

// The state is stored before the handler is told. A handler that switches other lasers off
// re-enters this method for them, and the recursion ends because a laser already off returns at
// once.
void TLaserSettings::SetIsOn(bool Value) {
  if (Value == FIsOn) return;
  const int32_t index = Index();
  FIsOn = Value;
  if (FLasers) FLasers->NotifyChange(index);
  LaserEdits().InvalidateAll();
}

// Negative indices throw as well. A const list still hands out a laser that can be changed.
TLaserSettings& TLasers::operator[](int32_t Index) const {
  if (Index < 0 || Index >= NumLasers())
    throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
  return *FItems[static_cast<size_t>(Index)];
}

int32_t TLasers::IndexOf(const TLaserSettings* Laser) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == Laser) return static_cast<int32_t>(i);
  return -1;
}

void TLasers::SetMainAttenuatorPos(double Value) {
  if (FBlockSetAttenuator) return;
  SafeSetMainAttenuatorPos(Value);
}

// Unlike a single laser's attenuator, the main one repaints even for an equal value and does not
// call the change handler.
void TLasers::SafeSetMainAttenuatorPos(double Value) {
  FMainAttenuatorPos = Value;
  LaserEdits().InvalidateAll();
}

void TLasers::SetMainShutterOpen(bool Value) {
  FMainShutter = Value;
  LaserEdits().InvalidateAll();
}

void TLasers::PowerClick() {
  if (FPowerClick) FPowerClick(this);
}

// FDisableEvents silences the handler but not the repaints, which the setters request themselves.
// Index is -1 when the laser is not in the list.
void TLasers::NotifyChange(int32_t Index) {
  if (FOnLaserChange && !FDisableEvents) FOnLaserChange(*this, Index);
}

// ---- detectors -------------------------------------------------------------------------------

TDetectorSettings::TDetectorSettings(TDetectors* ADetectors, int32_t AFirstTCSPCChnlIdx)
    : FDetectors(ADetectors),
      FFirstTCSPCChnlIdx(AFirstTCSPCChnlIdx),
      FDetNumber((ADetectors ? ADetectors->Count() : 0) + 1) {}

void TDetectorSettings::SetEmissionLower(double Value) {
  FEmissionLower = Value;
  DetectorEdits().InvalidateAll();
}

void TDetectorSettings::SetEmissionUpper(double Value) {
  FEmissionUpper = Value;
  DetectorEdits().InvalidateAll();
}

void TDetectorSettings::SetEmissionFluorophore(double Value) {
  FEmissionFluorophore = Value;
  DetectorEdits().InvalidateAll();
}

void TDetectorSettings::SetPolarization(TPolarization Value) {
  FPolarization = Value;
  DetectorEdits().InvalidateAll();
}

void TDetectorSettings::SetCaption(const std::string& Value) {
  FCaption = Value;
  DetectorEdits().InvalidateAll();
}

// Detectors have no change handler here: a switch only repaints the detector editors.
void TDetectorSettings::SetIsOn(bool Value) {
  if (Value == FIsOn) return;
  FIsOn = Value;
  DetectorEdits().InvalidateAll();
}

TDetectorSettings& TDetectors::operator[](int32_t Index) const {
  if (Index < 0 || Index >= Count())
    throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
  return *FItems[static_cast<size_t>(Index)];
}

// The detector is built before it is appended, so its constructor still sees the old count and
// numbers it from 1: the first gets 1, the second 2.
void TDetectors::Add(int32_t FirstTCSPCChnlIdx) {
  auto detector = std::make_unique<TDetectorSettings>(this, FirstTCSPCChnlIdx);
  FItems.push_back(std::move(detector));
}

// Each detector covers a half-open range: one that starts at 4 with 8 subchannels owns 4 to 11.
// Where ranges overlap the earlier detector wins, and a channel in a gap gives -1.
int32_t TDetectors::GetDetectorIndex(int32_t TCSPCIndex) const {
  for (int32_t d = 0; d < Count(); ++d) {
    const TDetectorSettings& det = *FItems[static_cast<size_t>(d)];
    if (det.FirstTCSPCChnlIdx() <= TCSPCIndex && TCSPCIndex < det.FirstTCSPCChnlIdx() + det.NumSubChannels())
      return d;
  }
  return -1;
}

// This is one past the highest channel in use, not a sum, so gaps count: detectors covering 0 and
// 4 to 11 give 12. Without detectors it is 0.
int32_t TDetectors::GetNumTCSPC() const {
  int32_t n = 0;
  for (const auto& det : FItems) n = std::max(n, det->FirstTCSPCChnlIdx() + det->NumSubChannels());
  return n;
}

// ---- rules and texts -------------------------------------------------------------------------

void ApplyLaserExclusivity(TLasers& Lasers, int32_t SwitchedOn) {
  // An external laser runs alone, while internal ones may run together but not beside an external
  // one. With five lasers and the first external at 3, switching on 1 turns off 3 and 4, and
  // switching on 4 turns off 0 to 3. The laser at SwitchedOn itself is left as it is.
  if (SwitchedOn < 0 || SwitchedOn >= Lasers.NumLasers()) return;
  const bool external = SwitchedOn >= Lasers.FFirstExternalIndex;
  for (int32_t i = 0; i < Lasers.NumLasers(); ++i) {
    if (i == SwitchedOn) continue;
    if (external || i >= Lasers.FFirstExternalIndex) Lasers[i].SetIsOn(false);
  }
}

// Percent is not limited, so values outside 0 to 100 land off the track. On a track from 10 to
// 210, 25 % lies at 60.
int32_t LinearScaleX(double Percent, int32_t X0, int32_t X1) {
  return X0 + RoundInt((X1 - X0) * Percent / 100);
}

// The inverse of LinearScaleX, limited to 0 to 100 so that a drag past either end stays in range.
// A track without width gives 0 and avoids the division by zero.
double LinearScaleValue(int32_t X, int32_t X0, int32_t X1) {
  if (X1 <= X0) return 0;
  return std::clamp(static_cast<double>(X - X0) / (X1 - X0) * 100, 0.0, 100.0);
}

// Zero has no logarithm, so anything below 0.01 % is drawn at X0. On a track from 0 to 200, 1 %
// lies at 100, half way.
int32_t LogScaleX(double Percent, int32_t X0, int32_t X1) {
  return X0 + RoundInt((X1 - X0) * (std::log(std::max(Percent, 0.01)) - kLogMin) / kLogSpan);
}

// Only the upper end is capped here; an X left of X0 gives less than 0.01.
double LogScaleValue(int32_t X, int32_t X0, int32_t X1) {
  if (X1 <= X0) return 0.01;
  return std::min(100.0, std::exp(static_cast<double>(X - X0) * kLogSpan / (X1 - X0) + kLogMin));
}

double LogScaleArrowStep(double Percent, int32_t X0, int32_t X1) {
  double step = 1;
  // One pixel on the logarithmic track multiplies the value by a fixed ratio, so the step grows
  // with the value. On 200 pixels the ratio is about 1.047: at 10 % the step is about 0.47, at 50
  // % it is held to 1, and at 0.1 % it is raised to 0.01.
  if (X1 > X0 && Percent > 0) step = Percent * (std::exp(kLogSpan / (X1 - X0)) - 1);
  if (step == 0) step = 1;
  return std::clamp(step, 0.01, 1.0);
}

// Reads what stands before the first percent sign, so "12,5 %" gives 12.5. Value is written only
// on success. The range is not checked: negative numbers and those above 100 pass.
bool ParsePercentText(std::string_view Text, double& Value) {
  std::string text(Text.substr(0, Text.find('%')));
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  size_t first = 0;
  while (first < text.size() && blank(text[first])) ++first;
  text.erase(0, first);
  if (const size_t point = text.find('.'); point != std::string::npos) text[point] = '.';
  // Only the first comma is turned into a point, so "1,234.5" becomes "1.234.5" and is refused
  // below instead of being taken for a thousands separator.
  if (const size_t comma = text.find(','); comma != std::string::npos) text[comma] = '.';
  if (text.empty()) return false;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so the whole text must have been read. A
  // number too large, such as 1e999, comes back infinite and is refused too.
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return false;
  // Decimal numbers only: not the hexadecimal, infinite or NaN forms the C library also reads.
  if (text.find_first_not_of("+-0123456789.eE") != std::string::npos) return false;
  Value = value;
  return true;
}

std::string LaserPowerText(double Power, bool External) {
  const char* unit = External ? " a.u." : " \xC2\xB5W";
  // An unknown power (no measured limit or calibration) must not read as no light at all, nor as
  // a riddle: it says why, in words that fit the power column beside "888.8 µW".
  if (std::isnan(Power)) return kUnknownPowerText;
  // Zero has to be caught before the logarithm below, which would be minus infinity.
  if (Power == 0 || !std::isfinite(Power)) return std::string("0") + unit;
  // The decimal exponent picks the decimals so that about three digits show: 12.34 gives "12.3".
  // Small powers stop at three decimals, so 0.05 reads "0.050". From 10000 on the value is rounded
  // to four digits instead: 123456 becomes 123500.
  const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(Power))));
  const int decimals = std::clamp(2 - magnitude, 0, 3);
  double value = Power;
  // Four significant digits at most.
  if (magnitude >= 4) value = RoundDecimals(value, 3 - magnitude);
  return WithThousands(Fixed(value, decimals)) + unit;
}

std::string SliderValueText(double Position, bool MainSlider, bool External) {
  if (MainSlider) return std::to_string(RoundInt(Position)) + "%";
  int decimals = 0;
  // External lasers show finer steps at the low end: 12.34 reads "12.3%" and 3.456 reads "3.46%",
  // while above 20 whole percents are used.
  if (External && Position <= 20) decimals = Position > 5 ? 1 : 2;
  // A laser slider at its lowest position shows the smallest step of its format instead of zero:
  // "1%" for an internal laser, "0.01%" for an external one. The main slider has returned before
  // this and shows "0%".
  if (Position == 0) {
    static const char* smallest[] = {"1%", "0.1%", "0.01%"};
    return smallest[decimals];
  }
  return Fixed(Position, decimals) + "%";
}

// An edge at or below 0, or at or above 2000, counts as open: 500 and 2000 give "500 - ... nm ".
// The band is blocked only if neither edge is above 0.
std::string DetectorBandText(double Lower, double Upper) {
  if (Lower <= 0 && Upper <= 0) return "blocked";
  const std::string lower = Lower <= 0 ? "..." : RoundedEdge(Lower);
  const std::string upper = Upper >= 2000 ? "..." : RoundedEdge(Upper);
  return lower + " - " + upper + " nm ";
}

std::string DetectorBandHint(double Lower, double Upper) {
  if (Lower <= 0 && Upper <= 0) return "Emission: blocked";
  // The hint tests the rounded edges, unlike DetectorBandText: a lower edge of 0.4 reads "..."
  // here and "0" there, and an upper edge of 2100 is written out here.
  const std::string lower = RoundInt(Lower) == 0 ? "..." : RoundedEdge(Lower);
  const std::string upper = RoundInt(Upper) == 2000 ? "..." : RoundedEdge(Upper);
  return "Emission: " + lower + " nm - " + upper + " nm";
}

// Tries the layouts from roomiest to tightest and takes the first that fits; narrowing the
// detector columns comes before narrowing the PIE columns. With a name of 100, 400 available, 2
// lasers, 4 detectors and wide columns of 60 and 50, the full layout needs 420, so the detectors
// share 180 and get 45 each. A shared width may fall below NarrowDet.
TChannelColumns ChooseChannelColumns(int32_t NameWidth, int32_t Available, int32_t Lasers, int32_t Detectors,
                                     int32_t NarrowPIE, int32_t WidePIE, int32_t NarrowDet, int32_t WideDet) {
  const int32_t n = NameWidth, a = Available, l = Lasers, m = Detectors;
  auto fits = [&](int32_t pie, int32_t det) { return n + l * pie + m * det <= a; };
  // The widths left for detector columns; without detector columns there is nothing to share.
  auto shared = [&](int32_t pie) { return m > 0 ? (a - n - l * pie) / m : WideDet; };
  if (fits(WidePIE, WideDet)) return {WidePIE, WideDet, n, true};
  // A shared width must leave the detector columns some room: a name wider than the space gave
  // zero or negative widths that still "fitted".
  if (m > 0 && shared(WidePIE) > 0 && fits(WidePIE, shared(WidePIE)))
    return {WidePIE, shared(WidePIE), n, true};
  if (fits(NarrowPIE, WideDet)) return {NarrowPIE, WideDet, n, false};
  if (m > 0 && shared(NarrowPIE) > 0 && fits(NarrowPIE, shared(NarrowPIE)))
    return {NarrowPIE, shared(NarrowPIE), n, false};
  // Nothing fits beside the full name, so the columns keep their narrow widths and the name takes
  // the remainder, which is negative when the columns alone exceed Available.
  return {NarrowPIE, NarrowDet, a - l * NarrowPIE - m * NarrowDet, false};
}

// ---- analysis channels -----------------------------------------------------------------------

void TAnalysisChannel::Assign(const TAnalysisChannel& Source) {
  // FEdit and FArrayRect are left out, so the target keeps its own host and layout. The host is
  // not notified; the caller has to see to any repaint.
  FIndex = Source.FIndex;
  FName = Source.FName;
  FPIEIndex = Source.FPIEIndex;
  FDetectorActive = Source.FDetectorActive;
  FReadOnly = Source.FReadOnly;
  FChannelType = Source.FChannelType;
  FTCSPCActive = Source.FTCSPCActive;
}

void TAnalysisChannel::SetName(const std::string& Value) {
  FName = Value;
  if (FEdit) FEdit->ChannelChanged();
}

void TAnalysisChannel::SetPIEIndex(int32_t Value) {
  FPIEIndex = Value;
  if (FEdit) FEdit->ChannelChanged();
}

// A channel without an editor, or whose editor has no detector list, counts 0 detectors; the two
// methods below fall back in the same way.
int32_t TAnalysisChannel::NumDetectors() const {
  const TDetectors* detectors = FEdit ? FEdit->HostDetectors() : nullptr;
  return detectors ? detectors->Count() : 0;
}

int32_t TAnalysisChannel::NumTCSPC() const {
  const TDetectors* detectors = FEdit ? FEdit->HostDetectors() : nullptr;
  return detectors ? detectors->GetNumTCSPC() : 0;
}

int32_t TAnalysisChannel::DetectorIndex(int32_t TCSPCIndex) const {
  const TDetectors* detectors = FEdit ? FEdit->HostDetectors() : nullptr;
  return detectors ? detectors->GetDetectorIndex(TCSPCIndex) : -1;
}

// The arrays grow but never shrink here, so a detector's flag survives a temporarily shorter list.
// Detectors that are new to the channel start switched off.
void TAnalysisChannel::GrowDetectors() {
  const auto n = static_cast<size_t>(NumDetectors());
  if (FDetectorActive.size() < n) FDetectorActive.resize(n, false);
  if (FArrayRect.size() < n) FArrayRect.resize(n);
}

void TAnalysisChannel::GrowTCSPC() {
  const auto n = static_cast<size_t>(NumTCSPC());
  // Pixels start switched on, so turning on an array detector for the first time selects all of
  // it.
  if (FTCSPCActive.size() < n) FTCSPCActive.resize(n, true);
}

bool TAnalysisChannel::DetectorActive(int32_t Index) {
  GrowDetectors();
  return Index >= 0 && static_cast<size_t>(Index) < FDetectorActive.size() &&
         FDetectorActive[static_cast<size_t>(Index)];
}

void TAnalysisChannel::SetDetectorActive(int32_t Index, bool Value) {
  GrowDetectors();
  if (Index < 0 || static_cast<size_t>(Index) >= FDetectorActive.size()) return;
  FDetectorActive[static_cast<size_t>(Index)] = Value;
  // Where the host keeps array detectors apart from the others, switching one kind on makes the
  // host deactivate the other kind. Switching off has no such effect.
  if (!Value || !FEdit || !FEdit->SeparateArrayDetector()) return;
  if ((*FEdit->HostDetectors())[Index].IsArray())
    FEdit->DeactivateNonArrays();
  else
    FEdit->DeactivateArrays();
}

bool TAnalysisChannel::PixelAllows(int32_t Index, int32_t& detector) {
  GrowTCSPC();
  detector = -1;
  // Passing this test also proves that FEdit and its detector list exist, since NumTCSPC is 0
  // without them; the dereference below depends on it.
  if (Index < 0 || Index >= NumTCSPC()) return false;
  detector = DetectorIndex(Index);
  if (detector < 0) return false;
  const bool array = (*FEdit->HostDetectors())[detector].IsArray();
  // Pixel flags matter for array detectors only. Any other detector allows all its channels,
  // whatever was stored for them.
  return !array || FTCSPCActive[static_cast<size_t>(Index)];
}

bool TAnalysisChannel::TCSPCChnlSelected(int32_t Index) {
  int32_t detector;
  return PixelAllows(Index, detector);
}

// Stricter than TCSPCChnlSelected: the detector that owns the channel must be switched on too.
bool TAnalysisChannel::TCSPCChnlActive(int32_t Index) {
  int32_t detector;
  return PixelAllows(Index, detector) && DetectorActive(detector);
}

void TAnalysisChannel::SetTCSPCChnlActive(int32_t Index, bool Value) {
  GrowTCSPC();
  // Channels in a gap between detectors are ignored, so no flag is stored for a channel without an
  // owner.
  if (Index < 0 || Index >= NumTCSPC() || DetectorIndex(Index) < 0) return;
  FTCSPCActive[static_cast<size_t>(Index)] = Value;
}

TAnalysisChannel::TRect TAnalysisChannel::ArrayRect(int32_t Index) {
  GrowDetectors();
  return Index >= 0 && static_cast<size_t>(Index) < FArrayRect.size() ? FArrayRect[static_cast<size_t>(Index)]
                                                                      : TRect{};
}

void TAnalysisChannel::SetArrayRect(int32_t Index, const TRect& Value) {
  GrowDetectors();
  if (Index >= 0 && static_cast<size_t>(Index) < FArrayRect.size())
    FArrayRect[static_cast<size_t>(Index)] = Value;
}

TColor TAnalysisChannel::ChromophoreColor() {
  const TDetectors* detectors = FEdit ? FEdit->HostDetectors() : nullptr;
  if (!detectors) return 0;
  TColor color = 0;
  bool first = true;
  for (int32_t p = 0; p < detectors->Count(); ++p) {
    if (!DetectorActive(p)) continue;
    const TColor c = WLtoColor(static_cast<float>((*detectors)[p].EmissionFluorophore()));
    if (first) {
      color = c;
      first = false;
      continue;
    }
    // The weight follows the detector's index, not the number of colours mixed so far: with
    // detectors 0 and 1 active each counts half, with 0 and 3 the later one counts a quarter. The
    // weights add up to 1, so each mixed component stays within a byte.
    const double w = 1.0 / (p + 1);
    auto mix = [&](uint8_t a, uint8_t b) { return static_cast<uint8_t>(RoundInt(a * w + b * (1 - w))); };
    color = RGBToColor(mix(GetRValue(c), GetRValue(color)), mix(GetGValue(c), GetGValue(color)),
                       mix(GetBValue(c), GetBValue(color)));
  }
  return color;
}

// Writes one mark per laser, detector and channel, '|' for active and '.' for not: with PIE index
// 1 of three lasers the PIE part reads ".|.".
std::string TAnalysisChannel::AsString() {
  std::string text = FName + "; PIE: ";
  const int32_t lasers = FEdit ? FEdit->HostNumLasers() : 0;
  for (int32_t i = 0; i < lasers; ++i) text += i == FPIEIndex ? '|' : '.';
  text += "; Detectors: ";
  for (int32_t d = 0; d < NumDetectors(); ++d) text += DetectorActive(d) ? '|' : '.';
  text += "; TCSPC: ";
  for (int32_t t = 0; t < NumTCSPC(); ++t) text += TCSPCChnlActive(t) ? '|' : '.';
  return text;
}

}  // namespace vsk

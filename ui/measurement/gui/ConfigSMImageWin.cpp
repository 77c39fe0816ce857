/*
 * Builds the spot finder and attenuator controls of a measurement configuration window and carries
 * their values between the frames on the panel and the settings store. The frames hold the working
 * values: getters and setters act on them directly, reloading copies the store into them and
 * storing copies them back. Frames must exist before any of this runs, and settings must be
 * registered before a reload or store can use their handles. The derived window follows the same
 * path in each override, first the FLIM base, then the spot finder part, then its own two
 * settings. Without a store the settings steps return early, while the frames keep working.
 */
#include "ui/measurement/gui/ConfigSMImageWin.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

#include "foundation/CommonFunctions.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "foundation/widgets/gui/NumericFrames.h"

namespace vsk {
namespace {

// Panel heading the spot finder frames are shown under; it is separate from the Group argument,
// under which the settings are registered.
constexpr const char* kGroup = "VeskFinder";

// Values set from code keep within the frame's limits, so that the frame shows what it gives.
void SetClamped(TDragIntEditFrame* f, int64_t v) {
  // Limits count only when the frame uses them. The minimum is applied first, so the maximum would
  // win if the two ever crossed.
  if (f->UseMin()) v = std::max<int64_t>(v, f->Min());
  if (f->UseMax()) v = std::min<int64_t>(v, f->Max());
  // The value is 64 bits wide up to here, so a frame without a used maximum still gets a defined
  // cast: 3000000000 ends as 2147483647 instead of wrapping to a negative number.
  f->SetValue(static_cast<int32_t>(std::clamp<int64_t>(v, -2147483647, 2147483647)));
}
void SetClamped(TDragFloatEditFrame* f, double v) {
  if (f->UseMin()) v = std::max(v, f->Min());
  if (f->UseMax()) v = std::min(v, f->Max());
  f->SetValue(v);
}

// A filter limit with two decimals in the range -10 to 10. It starts disabled and stays so until
// the matching SetHasFS method enables it; loading, storing and resetting its value do not depend
// on that state.
TDragFloatEditFrame* FilterFrame(QWidget* parent, double value) {
  auto* f = new TDragFloatEditFrame(parent);
  f->SetDigits(2);
  f->SetMin(-10);
  f->SetMax(10);
  f->SetUseMin(true);
  f->SetUseMax(true);
  f->SetIncrement(0.1);
  f->SetValue(value);
  f->SetIsEnabled(false);
  return f;
}

// A length in micrometres that starts in automatic mode with the given value already entered. No
// limits are set here, so callers that need a lower bound apply AtLeastOne themselves.
TDragScalingFrame* SizeFrame(QWidget* parent, double value) {
  auto* f = new TDragScalingFrame(parent);
  f->SetDigits(1);
  f->SetValueUnit("µm");
  f->SetValue(value);
  f->SetIsAuto(true);
  return f;
}

// Brings a stored number into the positive int32_t range: 0 and -5 become 1, and anything above
// 2147483647 becomes 2147483647.
int32_t AtLeastOne(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, 1, 2147483647));
}

}  // namespace

// The minimum always applies, the maximum only with useMax; callers without an upper limit pass 0
// for max, which SetClamped then ignores. The value is set directly, so it has to lie within the
// limits given.
TDragIntEditFrame* LimitedIntFrame(QWidget* parent, int32_t value, const QString& unit, int32_t min, int32_t max,
                                   bool useMax) {
  auto* f = new TDragIntEditFrame(parent);
  f->SetValueUnit(unit);
  f->SetMin(min);
  f->SetUseMin(true);
  f->SetMax(max);
  f->SetUseMax(useMax);
  f->SetValue(value);
  return f;
}

// Creates no frames itself. A derived constructor has to call CreateSpotFinderFrames before any
// other spot finder method, because those use the frame pointers without checking them.
TSpotFinderConfigWin::TSpotFinderConfigWin(QWidget* Parent, TKeys Keys, int32_t CountMaxStart)
    : TConfigFLIMWin(Parent), FKeys(Keys), FCountMaxStart(CountMaxStart) {}

void TSpotFinderConfigWin::CreateSpotFinderFrames() {
  const QString maxHint = "Maximum intensity for VeskFinder|VESKFINDER_Intensity@@MAIN";
  const QString minHint = "Minimum intensity for VeskFinder|VESKFINDER_Intensity@@MAIN";
  FindSpotIntensPercentMax = LimitedIntFrame(ConfigPanel, 100, "%", 0, 100, true);
  AddFrame(FindSpotIntensPercentMax, kGroup, "Maximum rel. Intensity", maxHint);
  FindSpotIntensPercentMin = LimitedIntFrame(ConfigPanel, 10, "%", 1, 100, true);
  AddFrame(FindSpotIntensPercentMin, kGroup, "Minimum rel. Intensity", minHint);
  // Counts have no fixed upper limit, so the start value comes from the derived window through the
  // constructor.
  FindSpotIntensCountMax = LimitedIntFrame(ConfigPanel, FCountMaxStart, "cnts", 0, 0, false);
  AddFrame(FindSpotIntensCountMax, kGroup, "Maximum abs. Intensity", maxHint);
  FindSpotIntensCountMin = LimitedIntFrame(ConfigPanel, 1, "cnts", 1, 0, false);
  AddFrame(FindSpotIntensCountMin, kGroup, "Minimum abs. Intensity", minHint);
  FindSpotDistance = SizeFrame(ConfigPanel, 10);
  AddFrame(FindSpotDistance, kGroup, "Min. Spot Distance", "Minimum distance between two spots for VeskFinder|VESKFINDER_SpotDist@@MAIN");
  FindSpotSize = SizeFrame(ConfigPanel, 7);
  AddFrame(FindSpotSize, kGroup, "Spot Diameter", "Diameter of a spots for VeskFinder|VESKFINDER_SpotSize@@MAIN");
  FindSpotFRETEffMax = FilterFrame(ConfigPanel, 1);
  AddFrame(FindSpotFRETEffMax, kGroup, "FRET-Eff Filter Max",
           "Maximum FRET efficiency for VeskFinder|VESKFINDER_FRETEfficiency@@MAIN");
  FindSpotFRETEffMin = FilterFrame(ConfigPanel, 0);
  AddFrame(FindSpotFRETEffMin, kGroup, "FRET-Eff Filter Min",
           "Minimum FRET efficiency for VeskFinder|VESKFINDER_FRETEfficiency@@MAIN");
  FindSpotFRETStoiMax = FilterFrame(ConfigPanel, 1);
  AddFrame(FindSpotFRETStoiMax, kGroup, "Stoichiometry Filter Max",
           "Maximum FRET stoichiometry for VeskFinder|VESKFINDER_FRETStoichiometry@@MAIN");
  FindSpotFRETStoiMin = FilterFrame(ConfigPanel, 0);
  AddFrame(FindSpotFRETStoiMin, kGroup, "Stoichiometry Filter Min",
           "Minimum FRET stoichiometry for VeskFinder|VESKFINDER_FRETStoichiometry@@MAIN");
}

// Registers the settings and keeps the handles that reloading and storing need later; AddSett also
// puts each handle in the caller's list. The names of the two percentage settings come from FKeys,
// so derived windows can choose their own, while the other names are fixed.
void TSpotFinderConfigWin::InitSpotFinderConfig(const std::string& Group, THandleList& List) {
  TSettingsManager* store = SettingsStore();
  if (store == nullptr) return;
  SettFindSpotIntensPercentMax = AddSett(List, store->RegisterInteger(Group, FKeys.PercentMax, 100));
  SettFindSpotIntensPercentMin = AddSett(List, store->RegisterInteger(Group, FKeys.PercentMin, 30));
  SettFindSpotIntensCountMax = AddSett(List, store->RegisterInteger(Group, "FindSpotIntensCountsMax", 100000));
  SettFindSpotIntensCountMin = AddSett(List, store->RegisterInteger(Group, "FindSpotIntensCountsMin", 0));
  SettFindSpotSizeAuto = AddSett(List, store->RegisterBool(Group, "FindSpotSizeAuto", true));
  SettFindSpotSize = AddSett(List, store->RegisterInteger(Group, "FindSpotSize", 7));
  SettFindSpotDistanceAuto = AddSett(List, store->RegisterBool(Group, "FindSpotDistanceAuto", true));
  SettFindSpotDistance = AddSett(List, store->RegisterInteger(Group, "FindSpotDistance", 10));
  SettFindSpotFRETMax = AddSett(List, store->RegisterFloat(Group, "FindSpotFRETMax", 1));
  SettFindSpotFRETMin = AddSett(List, store->RegisterFloat(Group, "FindSpotFRETMin", 0));
  SettFindSpotStoiMax = AddSett(List, store->RegisterFloat(Group, "FindSpotStoiMax", 1));
  SettFindSpotStoiMin = AddSett(List, store->RegisterFloat(Group, "FindSpotStoiMin", 0));
}

// Each read passes the frame's present value along as the fallback, so the frames must have been
// created first.
void TSpotFinderConfigWin::ReloadSpotFinderSettings() {
  TSettingsManager* store = SettingsStore();
  if (store == nullptr) return;
  auto integer = [&](uint64_t h, TDragIntEditFrame* f) {
    // The floor of 1 comes before the frame's own limits. A stored 0 for the maximum percentage
    // therefore loads as 1, although that frame accepts 0, and a stored 250 loads as 100.
    SetClamped(f, AtLeastOne(store->GetInteger(h, f->Value())));
  };
  integer(SettFindSpotIntensPercentMax, FindSpotIntensPercentMax);
  integer(SettFindSpotIntensPercentMin, FindSpotIntensPercentMin);
  integer(SettFindSpotIntensCountMax, FindSpotIntensCountMax);
  integer(SettFindSpotIntensCountMin, FindSpotIntensCountMin);
  FindSpotSize->SetIsAuto(store->GetBool(SettFindSpotSizeAuto, FindSpotSize->UseAuto()));
  // Sizes are kept in the store as whole micrometres, so the fallback taken from the frame is
  // rounded as well; a tie goes to the even number, 6.5 to 6 and 7.5 to 8.
  FindSpotSize->SetValue(
      AtLeastOne(store->GetInteger(SettFindSpotSize, static_cast<int64_t>(RoundHalfEven(FindSpotSize->Value())))));
  FindSpotDistance->SetIsAuto(store->GetBool(SettFindSpotDistanceAuto, FindSpotDistance->UseAuto()));
  FindSpotDistance->SetValue(AtLeastOne(
      store->GetInteger(SettFindSpotDistance, static_cast<int64_t>(RoundHalfEven(FindSpotDistance->Value())))));
  // A maximum below 0 or a minimum above 1 cannot pass any spot.
  SetClamped(FindSpotFRETEffMax, std::max(0.0, store->GetFloat(SettFindSpotFRETMax, FindSpotFRETEffMax->Value())));
  // The cap at 1 works together with the frame's own range: a stored 1.5 loads as 1, a stored -12
  // as -10.
  SetClamped(FindSpotFRETEffMin, std::min(1.0, store->GetFloat(SettFindSpotFRETMin, FindSpotFRETEffMin->Value())));
  SetClamped(FindSpotFRETStoiMax, std::max(0.0, store->GetFloat(SettFindSpotStoiMax, FindSpotFRETStoiMax->Value())));
  SetClamped(FindSpotFRETStoiMin, std::min(1.0, store->GetFloat(SettFindSpotStoiMin, FindSpotFRETStoiMin->Value())));
}

// Rounding to whole micrometres loses the fraction: a spot size of 7.4 is stored as 7. A size of
// 0.4 is stored as 0 and comes back as 1 on the next reload.
void TSpotFinderConfigWin::StoreSpotFinderConfig() {
  TSettingsManager* store = SettingsStore();
  if (store == nullptr) return;
  store->SetInteger(SettFindSpotIntensPercentMax, FindSpotIntensPercentMax->Value());
  store->SetInteger(SettFindSpotIntensPercentMin, FindSpotIntensPercentMin->Value());
  store->SetInteger(SettFindSpotIntensCountMax, FindSpotIntensCountMax->Value());
  store->SetInteger(SettFindSpotIntensCountMin, FindSpotIntensCountMin->Value());
  store->SetBool(SettFindSpotSizeAuto, FindSpotSize->UseAuto());
  store->SetInteger(SettFindSpotSize, static_cast<int64_t>(RoundHalfEven(FindSpotSize->Value())));
  store->SetBool(SettFindSpotDistanceAuto, FindSpotDistance->UseAuto());
  store->SetInteger(SettFindSpotDistance, static_cast<int64_t>(RoundHalfEven(FindSpotDistance->Value())));
  store->SetFloat(SettFindSpotFRETMax, FindSpotFRETEffMax->Value());
  store->SetFloat(SettFindSpotFRETMin, FindSpotFRETEffMin->Value());
  store->SetFloat(SettFindSpotStoiMax, FindSpotFRETStoiMax->Value());
  store->SetFloat(SettFindSpotStoiMin, FindSpotFRETStoiMin->Value());
}

// Changes the frames only; the store keeps its old values until StoreSpotFinderConfig runs.
// Whether the filter frames are enabled is left as it is.
void TSpotFinderConfigWin::ResetSpotFinder() {
  SetClamped(FindSpotIntensPercentMax, 100);
  SetClamped(FindSpotIntensPercentMin, 30);
  SetClamped(FindSpotIntensCountMax, 100000);
  // Ends as 1, the minimum of this frame, just as a stored 0 does on reload.
  SetClamped(FindSpotIntensCountMin, 0);
  FindSpotSize->SetIsAuto(true);
  FindSpotSize->SetValue(7);
  FindSpotDistance->SetIsAuto(true);
  FindSpotDistance->SetValue(10);
  SetClamped(FindSpotFRETEffMax, 1);
  SetClamped(FindSpotFRETEffMin, 0);
  SetClamped(FindSpotFRETStoiMax, 1);
  SetClamped(FindSpotFRETStoiMin, 0);
}

int32_t TSpotFinderConfigWin::GetFSIntensMax() const {
  return FindSpotIntensPercentMax->Value();
}
int32_t TSpotFinderConfigWin::GetFSIntensMin() const {
  return FindSpotIntensPercentMin->Value();
}
double TSpotFinderConfigWin::GetFSIntensCountMax() const {
  return FindSpotIntensCountMax->Value();
}
double TSpotFinderConfigWin::GetFSIntensCountMin() const {
  return FindSpotIntensCountMin->Value();
}
double TSpotFinderConfigWin::GetFSFRETEffMax() const {
  return FindSpotFRETEffMax->Value();
}
double TSpotFinderConfigWin::GetFSFRETEffMin() const {
  return FindSpotFRETEffMin->Value();
}
double TSpotFinderConfigWin::GetFSFRETStoiMax() const {
  return FindSpotFRETStoiMax->Value();
}
double TSpotFinderConfigWin::GetFSFRETStoiMin() const {
  return FindSpotFRETStoiMin->Value();
}
double TSpotFinderConfigWin::GetFSSize() const {
  // The frame holds micrometres and callers work in metres: 7 in the frame is returned as
  // 0.000007.
  return FindSpotSize->Value() * 1e-6;
}
bool TSpotFinderConfigWin::GetFSSizeAuto() const {
  return FindSpotSize->UseAuto();
}
double TSpotFinderConfigWin::GetFSDistance() const {
  return FindSpotDistance->Value() * 1e-6;
}
bool TSpotFinderConfigWin::GetFSDistanceAuto() const {
  return FindSpotDistance->UseAuto();
}
void TSpotFinderConfigWin::SetFSSize(double Value) {
  // Converts metres back to the frame's micrometres, 0.000007 to 7. The automatic mode is not
  // switched here, so a caller that wants a manual size has to deal with it separately.
  FindSpotSize->SetValue(Value * 1e6);
}
void TSpotFinderConfigWin::SetFSDistance(double Value) {
  FindSpotDistance->SetValue(Value * 1e6);
}
void TSpotFinderConfigWin::SetFSIntensCountMax(int32_t Value) {
  SetClamped(FindSpotIntensCountMax, Value);
}
void TSpotFinderConfigWin::SetFSIntensCountMin(int32_t Value) {
  // Values below 1 end as 1, the lower limit of the frame.
  SetClamped(FindSpotIntensCountMin, Value);
}
void TSpotFinderConfigWin::SetHasFSFRETEffMax(bool Value) {
  // Switches the control only; the limit's value is kept, and its getter returns it whether or not
  // the frame is enabled.
  FindSpotFRETEffMax->SetIsEnabled(Value);
}
void TSpotFinderConfigWin::SetHasFSFRETEffMin(bool Value) {
  FindSpotFRETEffMin->SetIsEnabled(Value);
}
void TSpotFinderConfigWin::SetHasFSFRETStoiMax(bool Value) {
  FindSpotFRETStoiMax->SetIsEnabled(Value);
}
void TSpotFinderConfigWin::SetHasFSFRETStoiMin(bool Value) {
  FindSpotFRETStoiMin->SetIsEnabled(Value);
}

// Passes the largest int32_t as the starting maximum count, so the absolute limit excludes nothing
// until a reload, reset or edit lowers it. The base constructor has to provide ConfigPanel and
// ChooseScannerDir, which are used here straight away.
TConfigSMImageWin::TConfigSMImageWin(QWidget* Parent)
    : TSpotFinderConfigWin(Parent, {"FindSpotIntensPercentMax", "FindSpotIntensPercentMin"}, 2147483647) {
  setWindowTitle("smImaging measurement extension");
  UseAttforPoint = new TDragCheckFrame(ConfigPanel);
  AddFrame(UseAttforPoint, "Tiling Automatic Point measurement", "Attenuator adjustment", "");
  ChangeAttenuationforPoint = LimitedIntFrame(ConfigPanel, 0, "%", -100, 100, true);
  AddFrame(ChangeAttenuationforPoint, "Tiling Automatic Point measurement", "Change Attenuator by", "");
  CreateSpotFinderFrames();
  // The single-molecule types image in XY only.
  ChooseScannerDir->SetItemIndex(0);
  // The index is set before the frame and its group are hidden, since the user can no longer
  // correct it afterwards.
  ChooseScannerDir->SetIsVisible(false);
  ConfigPanel->HideGroup("Image direction");
}

// The percentage stays in its frame while the box is unchecked, but counts as 0: with -20 entered
// the result is -20 when checked and 0 otherwise.
int32_t TConfigSMImageWin::GetAttenuatorDelta() const {
  return UseAttforPoint->IsChecked() ? ChangeAttenuationforPoint->Value() : 0;
}

// Has to run before ReloadSettings and StoreConfig, which use the handles set here.
void TConfigSMImageWin::InitConfig(const std::string& Group, THandleList& List) {
  TConfigFLIMWin::InitConfig(Group, List);
  InitSpotFinderConfig(Group, List);
  TSettingsManager* store = SettingsStore();
  if (store == nullptr) return;
  SettUseAttChange = AddSett(List, store->RegisterBool(Group, "UseAttChange", false));
  SettAttChange = AddSett(List, store->RegisterInteger(Group, "AttChange", 0));
}

void TConfigSMImageWin::ReloadSettings() {
  TConfigFLIMWin::ReloadSettings();
  ReloadSpotFinderSettings();
  TSettingsManager* store = SettingsStore();
  if (store == nullptr) return;
  UseAttforPoint->SetIsChecked(store->GetBool(SettUseAttChange, UseAttforPoint->IsChecked()));
  // Skips AtLeastOne, since 0 and negative changes are valid here; only the frame's range applies,
  // so a stored -150 loads as -100.
  SetClamped(ChangeAttenuationforPoint, store->GetInteger(SettAttChange, ChangeAttenuationforPoint->Value()));
}

void TConfigSMImageWin::StoreConfig() {
  TConfigFLIMWin::StoreConfig();
  StoreSpotFinderConfig();
  TSettingsManager* store = SettingsStore();
  if (store == nullptr) return;
  store->SetBool(SettUseAttChange, UseAttforPoint->IsChecked());
  store->SetInteger(SettAttChange, ChangeAttenuationforPoint->Value());
}

// Needs no store and writes none; StoreConfig makes the reset values lasting. The 0 is set without
// clamping because it lies within -100 to 100.
void TConfigSMImageWin::ResetAll() {
  TConfigFLIMWin::ResetAll();
  ResetSpotFinder();
  UseAttforPoint->SetIsChecked(false);
  ChangeAttenuationforPoint->SetValue(0);
}

TConfigSMImageWin& ConfigSMImageWin() {
  // Qt frees it with the application.
  static QPointer<TConfigSMImageWin> win;
  // The window is built on first use. QPointer turns null when the window is destroyed, so a later
  // call builds a new one, which needs InitConfig again, instead of returning a dangling
  // reference. References from earlier calls do not survive that, so callers should ask again
  // rather than keep one.
  if (!win) win = new TConfigSMImageWin;
  return *win;
}

}  // namespace vsk

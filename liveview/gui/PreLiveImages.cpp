/*
 * Builds the panel frames of the image live-view entries and carries their values between the
 * edits, the settings store and the running view. CreateConfigFrames makes the frames and
 * registers the settings, StoreSettings and RestoreSettings copy between edits and store,
 * SettingsToLiveView writes the edits into a view, and DestroyConfigFrames forgets frames and
 * handles. The create, destroy, store, restore and reset overrides run their base version first. A
 * null frame pointer means that the frame is not on the panel, so methods test it before use.
 * TImageEntryChecks holds the logic of the export and last-frame checks for the entries that own
 * one.
 */
#include "liveview/gui/PreLiveImages.h"
#include "liveview/gui/PreLiveSupport.h"

#include <QComboBox>

#include <cmath>
#include <memory>

#include "devices/ScannerHelper.h"
#include "devices/ScannerInterface.h"
#include "foundation/CommonFunctions.h"
#include "foundation/SettingsManager.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "foundation/widgets/gui/TextFrames.h"
#include "liveview/CalcImageLive.h"
#include "liveview/LiveAnisoFRETHisto.h"
#include "liveview/LiveAnisotropyImage.h"
#include "liveview/LiveContext.h"
#include "liveview/LiveFastFLIMImage.h"
#include "liveview/LiveLTFRETImage.h"
#include "liveview/LiveRGBImage.h"
#include "liveview/RainbowLockSettings.h"

namespace vsk {

using namespace prelive;

namespace {

const QString kHintBmp = "Automatically export the Image to a Bitmap file after the measurement|ONLINECONFIG_ImgBmpExport@@MAIN";
const QString kHintTiff =
    "Automatically export the Images to a OME-TIFF file after the measurement|ONLINECONFIG_ImgTiffExport@@MAIN";
const QString kHintLast = "While measuring, this view shows only the last frame.";

// A float edit of three digits stepped by 0.005, without limits.
TDragFloatEditFrame* NewFactorEdit(TPreLiveBase& Owner, const std::string& Group, const QString& Name,
                                   const QString& Hint, double Value) {
  // The edit is neither hooked up nor put on the panel here: the caller sets the change handler
  // and calls AddConfigFrame, which fixes its place in the order.
  auto* f = NewFrame<TDragFloatEditFrame>(Owner, Group, Name, Hint);
  f->SetUseMin(false);
  f->SetUseMax(false);
  f->SetDigits(3);
  f->SetIncrement(0.005);
  f->SetValue(Value);
  return f;
}

}  // namespace

// ---- the shared checks of the image entries ----

void TImageEntryChecks::Create(bool Exports, const std::function<void(QObject*)>& Change) {
  // Without Exports both pointers stay null and both handles stay kNoSetting, and the other
  // methods then skip the exports.
  if (Exports) {
    FBmp = FOwner.NewCheckFrame("Auto Export Bitmap", kHintBmp);
    FTiff = FOwner.NewCheckFrame("Auto Export OME-Tiff", kHintTiff);
  }
  FLast = FOwner.NewCheckFrame("Show only last frame", kHintLast);
  // The order of this list is the order on the panel. The check is cleared before the handler is
  // attached, so setting the initial state cannot call back into an entry that is still being
  // built.
  for (TDragCheckFrame* f : {FBmp, FTiff, FLast}) {
    if (!f) continue;
    f->SetIsChecked(false);
    f->SetOnContentChange(Change);
    FOwner.AddConfigFrame(f);
  }
  if (Exports) {
    SettBmp = FOwner.RegisterBool("AutoExpBmp", false);
    SettTiff = FOwner.RegisterBool("AutoExpOMETiff", false);
  }
  SettLast = FOwner.RegisterBool("OnlyLastFrame", false);
}

// Call it after Create with Exports, as both frames are handed on for removal. The loop runs over
// the addresses of the members, so that the members themselves become null and Store, Restore,
// ApplyEnabling and ToView pass over the exports from then on.
void TImageEntryChecks::DropExports() {
  for (TDragCheckFrame** f : {&FBmp, &FTiff}) {
    FOwner.RemoveConfigFrame(*f);
    *f = nullptr;
  }
  SettBmp = SettTiff = kNoSetting;
}

// Only forgets the frames and handles and deletes nothing. The entries call it after their base
// has run its own DestroyConfigFrames.
void TImageEntryChecks::Destroy() {
  FBmp = FTiff = FLast = nullptr;
  SettBmp = SettTiff = SettLast = kNoSetting;
}

// A check that is not on the panel writes nothing, so a value stored earlier under its name is
// left as it was.
void TImageEntryChecks::Store() {
  if (FBmp) StoreBool(SettBmp, FBmp->IsChecked());
  if (FTiff) StoreBool(SettTiff, FTiff->IsChecked());
  if (FLast) StoreBool(SettLast, FLast->IsChecked());
}

void TImageEntryChecks::Restore() {
  // The present state of the check is the fallback, so a setting without a stored value leaves the
  // check unchanged.
  if (FBmp) FBmp->SetIsChecked(StoredBool(SettBmp, FBmp->IsChecked()));
  if (FTiff) FTiff->SetIsChecked(StoredBool(SettTiff, FTiff->IsChecked()));
  if (FLast) FLast->SetIsChecked(StoredBool(SettLast, FLast->IsChecked()));
  // Has to follow the restore of FLast, because the enabling is derived from that check and not
  // stored itself.
  ApplyEnabling();
}

void TImageEntryChecks::Reset() {
  for (TDragCheckFrame* f : {FBmp, FTiff, FLast})
    if (f) f->SetIsChecked(false);
  // "Show only last frame" went off without a report: no export may stay disabled behind it.
  ApplyEnabling();
}

// Changes only whether the export checks can be used, not their tick. A ticked "Auto Export
// Bitmap" keeps its tick while "Show only last frame" is on and counts again once that goes off.
void TImageEntryChecks::ApplyEnabling() {
  const bool on = !OnlyLastFrame();
  if (FBmp) FBmp->SetIsEnabled(on);
  if (FTiff) FTiff->SetIsEnabled(on);
}

// The tick and the last-frame state are combined here, so a disabled but still ticked export never
// reaches the view. Example: bitmap ticked, TIFF not, last frame on gives false and false; with
// last frame off it gives true and false. A missing export check leaves the view's flag untouched.
void TImageEntryChecks::ToView(TImageLive& View) const {
  const bool last = OnlyLastFrame();
  if (FBmp) View.SetDoAutoExpBmp(!last && FBmp->IsChecked());
  if (FTiff) View.SetDoAutoExpTiff(!last && FTiff->IsChecked());
}

bool TImageEntryChecks::OnlyLastFrame() const { return FLast && FLast->IsChecked(); }

// ---- fast-FLIM image ----

TPreLiveFLIM::TPreLiveFLIM(QWidget* Owner) : TPreLiveOneDetChan(Owner) {}

// The panel order is the saturation limit, then the three checks. The lock record has no frame: it
// lives only in the settings store and is filled from the view by FLIMSettingsChange.
void TPreLiveFLIM::CreateConfigFrames() {
  TPreLiveOneDetChan::CreateConfigFrames();
  FSaturation = NewFrame<TDragFloatEditFrame>(
      *this, FLiveName, "Saturation Limit",
      "System emits a warning when the countrate in a pixel is over the saturation limit|ONLINECONFIG_SaturationLimit@@MAIN");
  FSaturation->SetValueUnit("Mcps");
  FSaturation->SetDigits(1);
  FSaturation->SetUseMin(false);
  FSaturation->SetUseMax(false);
  FSaturation->SetValue(0);
  FSaturation->SetOnContentChange([this](QObject* s) { ContentChangeEvent(s); });
  AddConfigFrame(FSaturation);
  FChecks.Create(true, [this](QObject* s) { ContentChangeEvent(s); });
  SettSaturationLimit = RegisterFloat("SaturationLimit", 5);
  // One lock record per group: an entry finding the group's "FLIMLock" taken works without one.
  if (TSettingsManager* settings = PreLiveSettings()) {
    // kNoSetting as the answer means that the group has no lock record yet, so this entry creates
    // it and becomes the one that reads and writes it.
    const uint64_t existing = settings->GetSettingsHandle(SettingsGroup(), "FLIMLock");
    if (existing == kNoSetting) {
      std::unique_ptr<TSettingsClass> lock = std::make_unique<TRainbowLockSettings>();
      // The plain pointer is taken before the registration because the smart pointer is passed by
      // reference and may be emptied by the call. It is kept in FLock only if a handle came back,
      // so a failed registration leaves FLock null.
      TSettingsClass* raw = lock.get();
      const uint64_t h = settings->RegisterSettingsObject(SettingsGroup(), "FLIMLock", lock);
      if (h != kNoSetting) {
        FLock = static_cast<TRainbowLockSettings*>(raw);
        FSettHandles.push_back(h);
      }
    } else {
      // The handle of the existing record is noted as well, but FLock stays null. This entry
      // therefore neither applies the lock to a view nor changes it.
      FSettHandles.push_back(existing);
    }
  }
}

void TPreLiveFLIM::DestroyConfigFrames() {
  TPreLiveOneDetChan::DestroyConfigFrames();
  FSaturation = nullptr;
  SettSaturationLimit = kNoSetting;
  FChecks.Destroy();
  // The record belongs to the settings store, so the pointer is dropped and not deleted.
  FLock = nullptr;
}

void TPreLiveFLIM::StoreSettings() {
  TPreLiveOneDetChan::StoreSettings();
  if (FSaturation) StoreFloat(SettSaturationLimit, FSaturation->Value());
  FChecks.Store();
}

void TPreLiveFLIM::RestoreSettings() {
  TPreLiveOneDetChan::RestoreSettings();
  if (FSaturation) FSaturation->SetValue(StoredFloat(SettSaturationLimit, FSaturation->Value()));
  FChecks.Restore();
}

void TPreLiveFLIM::ResetSettings() {
  TPreLiveOneDetChan::ResetSettings();
  if (FSaturation) FSaturation->SetValue(5);
  FChecks.Reset();
  if (FChecks.AutoExpBmp()) FChecks.AutoExpBmp()->SetIsEnabled(true);
  if (FChecks.AutoExpTiff()) FChecks.AutoExpTiff()->SetIsEnabled(true);
  // Only the entry that created the lock record resets it; for the others FLock is null.
  if (FLock) FLock->Reset();
}

// Does nothing for a view of another class. Without a lock record the view's lock state is not
// touched at all.
void TPreLiveFLIM::SettingsToLiveView(TLiveViewBase* LV) {
  auto* view = dynamic_cast<TLiveFastFLIMImage*>(LV);
  if (!view) return;
  // The edit is in Mcps and the view takes counts per second: 5 in the edit becomes 5,000,000.
  if (FSaturation) view->SetSaturationLimit(FSaturation->Value() * 1e6);
  if (FLock) view->SetRainbowLocked(FLock->Locked);
  FChecks.ToView(*view);
  // Colour mode and range are handed over only for a locked scale; otherwise the view keeps its
  // own.
  if (FLock && FLock->Locked) {
    view->SetColorEnabled(FLock->WithRainbowColors);
    view->SetMinRainbow(FLock->MinValue);
    view->SetMaxRainbow(FLock->MaxValue);
  }
  // Attached after the values are set. Were it attached first, a setter that reports could copy
  // the view's old range into FLock before the stored one had been applied. The handler captures
  // this entry, so the entry has to exist whenever the view calls it.
  view->OnSettingsChange = [this](TLiveViewBase* Sender) { FLIMSettingsChange(Sender); };
}

// The way back from the view to the record. Unlocking clears only the Locked flag: the last colour
// mode and range stay in the record but are not applied while it is unlocked.
void TPreLiveFLIM::FLIMSettingsChange(TLiveViewBase* Sender) {
  auto* view = dynamic_cast<TLiveFastFLIMImage*>(Sender);
  if (!view || !FLock) return;
  FLock->Locked = view->RainbowLocked();
  if (FLock->Locked) {
    FLock->WithRainbowColors = view->ColorEnabled();
    FLock->MinValue = view->MinRainbow();
    FLock->MaxValue = view->MaxRainbow();
  }
}

// The enabling is updated even without a running view. The lock is left out on purpose of the
// flow: edits on the panel push the limit and the export flags, while the lock travels from the
// view through FLIMSettingsChange.
void TPreLiveFLIM::ContentChangeEvent(QObject*) {
  FChecks.ApplyEnabling();
  auto* view = dynamic_cast<TLiveFastFLIMImage*>(LiveView());
  if (!view) return;
  if (FSaturation) view->SetSaturationLimit(FSaturation->Value() * 1e6);
  FChecks.ToView(*view);
}

// ---- lifetime-FRET image ----

void TPreLiveLTFRET::CreateConfigFrames() {
  TPreLiveOneDetChan::CreateConfigFrames();
  // Here the three checks come before the lifetime edit on the panel, as the frames appear in the
  // order they are added.
  FChecks.Create(true, [this](QObject* s) { ContentChangeEvent(s); });
  FDonOnlyLT = NewFrame<TDragFloatEditFrame>(*this, FLiveName, "Donor only LT", "Donor only life time|ONLINECONFIG_FRETDonorOnlyLT@@MAIN");
  FDonOnlyLT->SetValueUnit("ns");
  FDonOnlyLT->SetMin(0.1);
  FDonOnlyLT->SetUseMin(true);
  FDonOnlyLT->SetUseMax(false);
  FDonOnlyLT->SetDigits(1);
  FDonOnlyLT->SetIncrement(0.1);
  FDonOnlyLT->SetValue(1);
  FDonOnlyLT->SetOnContentChange([this](QObject* s) { ContentChangeEvent(s); });
  AddConfigFrame(FDonOnlyLT);
  // The setting is kept in seconds while the edit shows nanoseconds, so this default of 1e-9
  // equals the 1 shown in the edit.
  SettDonOnlyLT = RegisterFloat("Donor-only LT", 1e-9);
}

void TPreLiveLTFRET::DestroyConfigFrames() {
  TPreLiveOneDetChan::DestroyConfigFrames();
  FChecks.Destroy();
  FDonOnlyLT = nullptr;
  SettDonOnlyLT = kNoSetting;
}

double TPreLiveLTFRET::DonorOnlyLT() const { return FDonOnlyLT ? FDonOnlyLT->Value() * 1e-9 : 0.0; }

// Converts seconds to the edit's nanoseconds, the inverse of DonorOnlyLT: 2.5e-9 shows as 2.5 and
// reads back as 2.5e-9. Without the edit the value is dropped.
void TPreLiveLTFRET::SetDonorOnlyLT(double Seconds) {
  if (FDonOnlyLT) FDonOnlyLT->SetValue(Seconds * 1e9);
}

void TPreLiveLTFRET::StoreSettings() {
  TPreLiveOneDetChan::StoreSettings();
  FChecks.Store();
  if (FDonOnlyLT) StoreFloat(SettDonOnlyLT, DonorOnlyLT());
}

void TPreLiveLTFRET::RestoreSettings() {
  TPreLiveOneDetChan::RestoreSettings();
  FChecks.Restore();
  if (FDonOnlyLT) SetDonorOnlyLT(StoredFloat(SettDonOnlyLT, 0));
  FChecks.ApplyEnabling();
}

void TPreLiveLTFRET::ResetSettings() {
  TPreLiveOneDetChan::ResetSettings();
  FChecks.Reset();
  SetDonorOnlyLT(1e-9);
}

// Shared by the start of a view and by edits made while it runs, so both hand over the same
// values. A null view or one of another class is ignored.
void TPreLiveLTFRET::ToView(TLiveViewBase* LV) {
  auto* view = dynamic_cast<TLiveLTFRETImage*>(LV);
  if (!view) return;
  view->SetDonorOnlyLT(DonorOnlyLT());
  FChecks.ToView(*view);
}

void TPreLiveLTFRET::SettingsToLiveView(TLiveViewBase* LV) { ToView(LV); }

void TPreLiveLTFRET::ContentChangeEvent(QObject*) {
  FChecks.ApplyEnabling();
  ToView(LiveView());
}

// Takes the lifetime from the view back into the edit, the opposite direction of ToView, so a
// value changed in the view is what StoreSettings later writes.
void TPreLiveLTFRET::ProcessChanges(TLiveViewBase* LV) {
  if (auto* view = dynamic_cast<TLiveLTFRETImage*>(LV)) SetDonorOnlyLT(view->DonorOnlyLT());
}

// ---- RGB/CMY image ----

TPreLiveRGB::TPreLiveRGB(QWidget* Owner)
    : TPreLiveRoles(Owner,
                    {{"Red", "Drop \"Red\" ch."},
                     {"Green", "Drop \"Green\" ch."},
                     {"Blue", "Drop \"Blue\" ch."},
                     {"Cyan", "Drop \"Cyan\" ch."},
                     {"Magenta", "Drop \"Magenta\" ch."},
                     {"Yellow", "Drop \"Yellow\" ch."}},
                    2) {
  // Called again from this constructor because a virtual call made while the base is being
  // constructed does not reach this override.
  SetHints();
}

void TPreLiveRGB::SetHints() {
  setToolTip("Live view depicting intensities of analysis channels as RGB image|LIVEVIEW_TLiveRGBImage@@MAIN");
}

void TPreLiveRGB::CreateConfigFrames() {
  TPreLiveRoles::CreateConfigFrames();
  FChecks.Create(true, [this](QObject* s) { ContentChangeEvent(s); });
}

void TPreLiveRGB::DestroyConfigFrames() {
  TPreLiveRoles::DestroyConfigFrames();
  FChecks.Destroy();
}

void TPreLiveRGB::StoreSettings() {
  TPreLiveRoles::StoreSettings();
  FChecks.Store();
}

void TPreLiveRGB::RestoreSettings() {
  TPreLiveRoles::RestoreSettings();
  FChecks.Restore();
}

void TPreLiveRGB::ResetSettings() {
  TPreLiveRoles::ResetSettings();
  FChecks.Reset();
}

// Hands over only the export flags; the colour roles are not passed on here.
void TPreLiveRGB::SettingsToLiveView(TLiveViewBase* LV) {
  if (auto* view = dynamic_cast<TLiveRGBImage*>(LV)) FChecks.ToView(*view);
}

void TPreLiveRGB::ContentChangeEvent(QObject*) {
  FChecks.ApplyEnabling();
  SettingsToLiveView(LiveView());
}

// ---- calculated image ----

TPreLiveCalc::TPreLiveCalc(QWidget* Owner)
    : TPreLiveRoles(Owner, {{"Intensity 1", "Drop for \"Value 1\" ch."}, {"Intensity 2", "Drop for \"Value 2\" ch."}}, 1,
                    72) {}

void TPreLiveCalc::CreateConfigFrames() {
  TPreLiveRoles::CreateConfigFrames();
  // Neither frame reports its changes: a change during the measurement stays in the entry.
  FChooseOperation = NewFrame<TDragComboFrame>(*this, FLiveName, "Operation", "");
  // The position of an item is the operation code: it is stored, restored and given to the view as
  // it is. Reordering the items would change the meaning of stored settings, and new operations
  // belong at the end.
  FChooseOperation->ComboBox()->addItems({"Intensity 1 + Intensity 2", "Intensity 1 - Intensity 2",
                                          "Intensity 1 x Intensity 2", "Intensity 1 / Intensity 2"});
  // The items went straight into the inner combo box, past the frame, so the frame is told about
  // them before an index is selected.
  FChooseOperation->ItemStringsChanged();
  FChooseOperation->SetItemIndex(0);
  AddConfigFrame(FChooseOperation);
  FOnlyLastFrame = NewCheckFrame("Show only last frame", kHintLast);
  FOnlyLastFrame->SetIsChecked(false);
  AddConfigFrame(FOnlyLastFrame);
  SettOperation = RegisterInteger("Operation", 0);
  SettOnlyLastFrame = RegisterBool("OnlyLastFrame", false);
}

void TPreLiveCalc::DestroyConfigFrames() {
  TPreLiveRoles::DestroyConfigFrames();
  FChooseOperation = nullptr;
  FOnlyLastFrame = nullptr;
  SettOperation = SettOnlyLastFrame = kNoSetting;
}

int32_t TPreLiveCalc::Operation() const { return FChooseOperation ? FChooseOperation->ItemIndex() : 0; }
bool TPreLiveCalc::OnlyLastFrame() const { return FOnlyLastFrame && FOnlyLastFrame->IsChecked(); }

void TPreLiveCalc::StoreSettings() {
  TPreLiveRoles::StoreSettings();
  if (FChooseOperation) StoreInteger(SettOperation, FChooseOperation->ItemIndex());
  if (FOnlyLastFrame) StoreBool(SettOnlyLastFrame, FOnlyLastFrame->IsChecked());
}

void TPreLiveCalc::RestoreSettings() {
  TPreLiveRoles::RestoreSettings();
  if (FChooseOperation) {
    const int64_t op = StoredInteger(SettOperation, FChooseOperation->ItemIndex());
    // The range is tested on the 64-bit value before it is narrowed, so a large number cannot wrap
    // into a valid index. With four items, 3 is kept, while 4 and -1 both become 0, the sum.
    FChooseOperation->SetItemIndex(op >= 0 && op < FChooseOperation->ComboBox()->count() ? static_cast<int32_t>(op) : 0);
  }
  if (FOnlyLastFrame) FOnlyLastFrame->SetIsChecked(StoredBool(SettOnlyLastFrame, FOnlyLastFrame->IsChecked()));
}

void TPreLiveCalc::ResetSettings() {
  TPreLiveRoles::ResetSettings();
  if (FChooseOperation) FChooseOperation->SetItemIndex(0);
  if (FOnlyLastFrame) FOnlyLastFrame->SetIsChecked(false);
}

// Passes only the operation. "Show only last frame" is not written to the view here; it can be
// read through OnlyLastFrame.
void TPreLiveCalc::SettingsToLiveView(TLiveViewBase* LV) {
  auto* view = dynamic_cast<TCalcImageLive*>(LV);
  if (view && FChooseOperation) view->SetOperation(FChooseOperation->ItemIndex());
}

// ---- steady-state anisotropy image and histogram ----

TPreLiveStStAniso::TPreLiveStStAniso(QWidget* Owner)
    : TPreLiveRoles(Owner, {{"Para:", "Drop \"Parallel\""}, {"Perp:", "Drop \"Perpendicular\""}}) {}

void TPreLiveStStAniso::CreateConfigFrames() {
  TPreLiveRoles::CreateConfigFrames();
  // ContentChangeEvent is virtual in this class, so the same handler reaches the histogram's
  // override when the entry is a histogram. One handler serves the checks, the threshold and the
  // three factors.
  const auto change = [this](QObject* s) { ContentChangeEvent(s); };
  FChecks.Create(true, change);
  FIntThresholdEdit = NewFrame<TDragIntEditFrame>(*this, FLiveName, "Intensity threshold",
                                                  "Anisotropy intensity threshold for Anisotropy analyses|ONLINECONFIG_AnisoThreshold@@MAIN");
  FIntThresholdEdit->SetValueUnit("counts");
  FIntThresholdEdit->SetMin(0);
  FIntThresholdEdit->SetUseMin(true);
  FIntThresholdEdit->SetUseMax(false);
  FIntThresholdEdit->SetValue(100);
  FIntThresholdEdit->SetOnContentChange(change);
  AddConfigFrame(FIntThresholdEdit);
  FGFactor = NewFactorEdit(*this, FLiveName, "G-Factor", "G-Factor setting for Anisotropy analyses|ANISOTROPY_Formula@@MAIN", 1);
  FL1 = NewFactorEdit(*this, FLiveName, "L1", "L1-Factor setting for Anisotropy analyses|ANISOTROPY_Formula@@MAIN", 0);
  FL2 = NewFactorEdit(*this, FLiveName, "L2", "L2-Factor setting for Anisotropy analyses|ANISOTROPY_Formula@@MAIN", 0);
  // Hooked up and added in this order, which puts the G-Factor above L1 and L2 on the panel.
  for (TDragFloatEditFrame* f : {FGFactor, FL1, FL2}) {
    f->SetOnContentChange(change);
    AddConfigFrame(f);
  }
  SettIntThreshold = RegisterInteger("IntThreshold", 1);
  SettGFactor = RegisterFloat("G-Factor", 1);
  SettL1 = RegisterFloat("L1", 0);
  SettL2 = RegisterFloat("L2", 0);
}

void TPreLiveStStAniso::DestroyConfigFrames() {
  TPreLiveRoles::DestroyConfigFrames();
  FChecks.Destroy();
  FIntThresholdEdit = nullptr;
  FGFactor = FL1 = FL2 = nullptr;
  SettGFactor = SettL1 = SettL2 = SettIntThreshold = kNoSetting;
}

double TPreLiveStStAniso::GFactor() const { return FGFactor ? FGFactor->Value() : 0.0; }
double TPreLiveStStAniso::L1() const { return FL1 ? FL1->Value() : 0.0; }
double TPreLiveStStAniso::L2() const { return FL2 ? FL2->Value() : 0.0; }
int32_t TPreLiveStStAniso::Threshold() const { return FIntThresholdEdit ? FIntThresholdEdit->Value() : 0; }

void TPreLiveStStAniso::StoreSettings() {
  TPreLiveRoles::StoreSettings();
  FChecks.Store();
  if (FIntThresholdEdit) StoreInteger(SettIntThreshold, FIntThresholdEdit->Value());
  StoreFloat(SettGFactor, GFactor());
  StoreFloat(SettL1, L1());
  StoreFloat(SettL2, L2());
}

void TPreLiveStStAniso::RestoreSettings() {
  TPreLiveRoles::RestoreSettings();
  // Unlike the shared checks, these four fall back to fixed values, the same as the registered
  // defaults, and not to what the edits show.
  if (FIntThresholdEdit) FIntThresholdEdit->SetValue(static_cast<int32_t>(StoredInteger(SettIntThreshold, 1)));
  if (FGFactor) FGFactor->SetValue(StoredFloat(SettGFactor, 1));
  if (FL1) FL1->SetValue(StoredFloat(SettL1, 0));
  if (FL2) FL2->SetValue(StoredFloat(SettL2, 0));
  FChecks.Restore();
}

void TPreLiveStStAniso::ResetSettings() {
  TPreLiveRoles::ResetSettings();
  FChecks.Reset();
  if (FIntThresholdEdit) FIntThresholdEdit->SetValue(1);
  if (FGFactor) FGFactor->SetValue(1);
  if (FL1) FL1->SetValue(0);
  if (FL2) FL2->SetValue(0);
}

// Writes the complete set of values, whichever edit changed, so the view does not depend on the
// order of the edits.
void TPreLiveStStAniso::SettingsToLiveView(TLiveViewBase* LV) {
  auto* view = dynamic_cast<TLiveAnisotropyImage*>(LV);
  if (!view) return;
  view->SetThreshold(Threshold());
  view->SetGFac(GFactor());
  view->SetL1(L1());
  view->SetL2(L2());
  FChecks.ToView(*view);
}

void TPreLiveStStAniso::ContentChangeEvent(QObject*) {
  FChecks.ApplyEnabling();
  SettingsToLiveView(LiveView());
}

void TPreLiveStStAnisoHisto::CreateConfigFrames() {
  TPreLiveStStAniso::CreateConfigFrames();
  // The base has just created both export checks; the histogram takes them off again and keeps
  // "Show only last frame". This must come after the base call, as there is nothing to remove
  // before it.
  FChecks.DropExports();
  FIntWeight = NewCheckFrame("Intensity Weighted",
                             "Show the Anisotropy histogram as intensity weighted|ONLINECONFIG_AnisoHistIntWeighted@@MAIN");
  FIntWeight->SetIsChecked(true);
  FIntWeight->SetOnContentChange([this](QObject* s) { ContentChangeEvent(s); });
  AddConfigFrame(FIntWeight);
  SettIntWeight = RegisterBool("IntensityWeighted", true);
}

void TPreLiveStStAnisoHisto::DestroyConfigFrames() {
  TPreLiveStStAniso::DestroyConfigFrames();
  FIntWeight = nullptr;
  SettIntWeight = kNoSetting;
}

// A missing check counts as weighted, which agrees with the initial tick, the registered default
// and the reset value.
bool TPreLiveStStAnisoHisto::IntensityWeighted() const { return !FIntWeight || FIntWeight->IsChecked(); }

void TPreLiveStStAnisoHisto::StoreSettings() {
  TPreLiveStStAniso::StoreSettings();
  if (FIntWeight) StoreBool(SettIntWeight, FIntWeight->IsChecked());
}

void TPreLiveStStAnisoHisto::RestoreSettings() {
  TPreLiveStStAniso::RestoreSettings();
  if (FIntWeight) FIntWeight->SetIsChecked(StoredBool(SettIntWeight, true));
}

void TPreLiveStStAnisoHisto::ResetSettings() {
  TPreLiveStStAniso::ResetSettings();
  if (FIntWeight) FIntWeight->SetIsChecked(true);
}

// The histogram's view is a different class from the anisotropy image, with its own setter names,
// so the base's version cannot serve it and is not called.
void TPreLiveStStAnisoHisto::ToView(TLiveViewBase* LV) {
  auto* view = dynamic_cast<TLiveViewAniso*>(LV);
  if (!view) return;
  view->SetGFactor(GFactor());
  view->SetFL1(L1());
  view->SetFL2(L2());
  view->SetThreshold(Threshold());
  view->SetUseWeight(IntensityWeighted());
}

void TPreLiveStStAnisoHisto::SettingsToLiveView(TLiveViewBase* LV) { ToView(LV); }
// Replaces the base handler completely. ApplyEnabling is not needed, since this entry has no
// export checks left to enable or disable.
void TPreLiveStStAnisoHisto::ContentChangeEvent(QObject*) { ToView(LiveView()); }

// ---- kymograph ----

void TPreLiveKymograph::CreateConfigFrames() {
  TPreLiveOneDetChan::CreateConfigFrames();
  FLineBin = NewFrame<TDragIntEditFrame>(*this, FLiveName, "Line Binning", "Number of line binned together.|ONLINECONFIG_LineBinning@@MAIN");
  FLineBin->SetValueUnit("Lines");
  FLineBin->SetUseMin(false);
  FLineBin->SetUseMax(false);
  FLineBin->SetValue(100);
  // A change of the binning only refreshes the time text; this class pushes nothing to a view, and
  // the value is read through LineBinning.
  FLineBin->SetOnContentChange([this](QObject*) { UpdateLineTimeView(); });
  AddConfigFrame(FLineBin);
  FLineBinTime = NewFrame<TDragEditFrame>(*this, FLiveName, "Time in View",
                                          "Total time in the view of the kymograph window.|ONLINECONFIG_LineBinning@@MAIN");
  FLineBinTime->SetText("1.0 s");
  FLineBinTime->SetReadOnly(true);
  AddConfigFrame(FLineBinTime);
  SettLineScanBinning = RegisterInteger("LineBinning", 100);
  // Replaces the placeholder text at once if a scanner is present; without one "1.0 s" stays.
  UpdateLineTimeView();
}

void TPreLiveKymograph::DestroyConfigFrames() {
  TPreLiveOneDetChan::DestroyConfigFrames();
  FLineBin = nullptr;
  FLineBinTime = nullptr;
  SettLineScanBinning = kNoSetting;
}

int32_t TPreLiveKymograph::LineBinning() const { return FLineBin ? FLineBin->Value() : 100; }

void TPreLiveKymograph::SetLineBinning(int32_t Value) {
  if (FLineBin) FLineBin->SetValue(Value);
}

// The text is a snapshot: it does not follow the scanner by itself. Here it is refreshed on
// creation, on an edit of the binning, on restore and on reset; after a change of the scan
// parameters it has to be called again.
void TPreLiveKymograph::UpdateLineTimeView() {
  TScanner* scanner = LiveScanner();
  if (!FLineBin || !FLineBinTime || !scanner) return;
  const TScanParameter& scan = scanner->ScanParameter();
  // The cast comes first so that the whole product is computed in double and not in the integer
  // type of a factor.
  const double time = static_cast<double>(scan.TimePerLine) * LineBinning() * scan.FastPixels;
  FLineBinTime->SetText(QString::fromStdString(FormatFloatFixed(time, 8, 1) + " s"));
}

void TPreLiveKymograph::StoreSettings() {
  TPreLiveOneDetChan::StoreSettings();
  if (FLineBin) StoreInteger(SettLineScanBinning, FLineBin->Value());
}

void TPreLiveKymograph::RestoreSettings() {
  TPreLiveOneDetChan::RestoreSettings();
  // With nothing stored the binning in the edit stays as it is, so the fallback of 100 is not
  // forced on it.
  if (FLineBin && Stored(SettLineScanBinning)) SetLineBinning(static_cast<int32_t>(StoredInteger(SettLineScanBinning, 100)));
  // Called explicitly, so the text is right even if setting the value in code does not report a
  // change, and also when no binning was restored.
  UpdateLineTimeView();
}

void TPreLiveKymograph::ResetSettings() {
  TPreLiveOneDetChan::ResetSettings();
  SetLineBinning(100);
  UpdateLineTimeView();
}

}  // namespace vsk

// The FRAP frame's bleaching set-up: the bleach and imaging lasers around bleaching, the major
// dichroic for their combination, the bleach scan of the bleach area, and the scan parameters
// and galvo program kept across it.

#include <QCheckBox>
#include <QComboBox>

#include <algorithm>
#include <cmath>

#include "data/TextFormats.h"
#include "devices/ScannerInterface.h"
#include "devices/ScannerTovasel.h"
#include "foundation/CommonFunctions.h"
#include "foundation/DVDCImport.h"
#include "foundation/Logging.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/Prompt.h"
#include "instrument/automation/Transactions.h"
#include "instrument/devices/BeamPathDevices.h"
#include "instrument/devices/BeamPathSystem.h"
#include "instrument/devices/DetectionDevices.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/devices/LaserDriverModules.h"
#include "instrument/devices/Polarisation.h"
#include "instrument/model/FilterList.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/system/System.h"
#include "overview/Selections.h"
#include "ui/measurement/gui/InstrumentParts.h"
#include "ui/measurement/gui/MeasFRAPFrame.h"
#include "ui/measurement/gui/OverviewHost.h"
#include "ui/optical/VirtualChannels.h"

namespace vsk {

namespace {

void ShowError(const std::string& Text, QWidget* Parent) {
  PromptMessage(mtError, QString::fromStdString(Text), Parent);
}

// Maps a field kind to the device field of one laser. A null result means that the laser lacks
// that part, and the callers rely on it: FieldValue reads it as 0 and ApplyLaserWrites skips it.
TField* LaserField(TLaserAssembly* Laser, TBleachLaserField Field) {
  if (Laser == nullptr) return nullptr;
  TLaserHead* head = Laser->GetLaserHead();
  switch (Field) {
    case blfEnabled:
      return head != nullptr ? head->GetLaserEnabled() : nullptr;
    case blfAttenuator:
      return Laser->GetAttenuator() != nullptr ? Laser->GetAttenuator()->GetPosition() : nullptr;
    case blfMainAttenuator:
      return Laser->GetMainAttenuator() != nullptr ? Laser->GetMainAttenuator()->GetPosition() : nullptr;
    case blfIntensity:
      return head != nullptr ? head->GetLaserIntensity() : nullptr;
    case blfCW:
      // The field is offered only by heads that report a continuous-wave mode, so no such write
      // reaches other heads.
      return head != nullptr && head->GetHasCW() ? head->GetLaserCW() : nullptr;
  }
  return nullptr;
}

int32_t FieldValue(TField* Field) {
  return Field != nullptr ? static_cast<int32_t>(FieldInt(Field->GetValue(-1))) : 0;
}

// The prepare-system window's transaction: its open one (the writes join it), or a new one of
// the caller's, which the caller executes.
bool TakeTransaction(TPrepareSystem& Window) {
  // Handle 0 means that no transaction is open. The result tells the caller whether it has to
  // execute: false leaves that to whoever opened the transaction. Read TransactionHandle only
  // after this call, since it may be created here.
  if (Window.TransactionHandle != 0) return false;
  Window.CreateTransaction();
  Window.AutoDestroyTransaction = true;
  return true;
}

}  // namespace

// ---- the lasers --------------------------------------------------------------------------------

std::vector<TLaserAssembly*> TMeasFRAPFrame::ImagingLasers() {
  std::vector<TLaserAssembly*> lasers;
  // Entries without an assembly are dropped, so the list holds no null pointers. Its order
  // matters, because the laser writes address imaging lasers by their position in it.
  for (const TLaserChromophore& l : VCS().SelectedLasers.Items)
    if (l.LA != nullptr) lasers.push_back(l.LA);
  return lasers;
}

void TMeasFRAPFrame::GetCurLasList(std::vector<TLaserAssembly*>& List) const {
  // The const_cast is needed only because ImagingLasers is not const; that method just reads the
  // selection.
  List = CurLasList(BleachLaser(), const_cast<TMeasFRAPFrame*>(this)->ImagingLasers());
}

bool TMeasFRAPFrame::SetControllerModule(bool Enabled) {
  TSystem* system = InstrumentSystem();
  TLaserDriver* driver = system != nullptr ? system->GetLaserDriver() : nullptr;
  TVCY* module = driver != nullptr ? driver->GetVCY() : nullptr;
  if (module == nullptr || module->GetEnabled() == nullptr) {
    LogInfo(GUILogSource(), "FRAP: No controller module of the laser driver; it is not switched.");
    // A missing module counts as success, so instruments without one can still bleach.
    return true;
  }
  // Waits for the switch to finish, up to kTransactionTimeoutMs, because the laser writes that
  // follow depend on it. This write is not part of the prepare-system transaction.
  return module->GetEnabled()->SetValueAndWait(TVariant(Enabled), kTransactionTimeoutMs);
}

// Must run before the set-up writes, which change these same fields. A field the laser lacks is
// stored as 0, and that 0 is not written back, since ApplyLaserWrites finds no field for it
// either.
void TMeasFRAPFrame::SaveBleachLaserState(TLaserAssembly& Laser) {
  FLasPreBleachState.AttPos = FieldValue(LaserField(&Laser, blfAttenuator));
  FLasPreBleachState.MainAttPos = FieldValue(LaserField(&Laser, blfMainAttenuator));
  FLasPreBleachState.Intensity = FieldValue(LaserField(&Laser, blfIntensity));
  FLasPreBleachState.IsCW = FieldValue(LaserField(&Laser, blfCW)) != 0;
  FLaserStateSaved = true;
}

void TMeasFRAPFrame::ApplyLaserWrites(const std::vector<TBleachLaserWrite>& Writes, TLaserAssembly* Bleach,
                                      const std::vector<TLaserAssembly*>& Imaging, uint64_t Transaction) {
  for (const TBleachLaserWrite& w : Writes) {
    // Laser 0 is the bleach laser and higher numbers count the imaging lasers from 1, so 2 means
    // Imaging[1]. The list must therefore be the one whose size was used to make the writes.
    TLaserAssembly* laser = w.Laser == 0 ? Bleach : Imaging[static_cast<size_t>(w.Laser - 1)];
    TField* field = LaserField(laser, w.Field);
    if (field == nullptr) continue;
    // The enable and continuous-wave fields take a boolean, the positions and the intensity a
    // double.
    if (w.Field == blfEnabled || w.Field == blfCW)
      field->SetValue(TVariant(w.Value != 0), Transaction);
    else
      field->SetValue(TVariant(static_cast<double>(w.Value)), Transaction);
  }
}

// Prepares the lasers in a fixed order: controller module on, current state saved, writes
// collected in one transaction, transaction executed, module set back. After the module has been
// switched on, a failure is remembered in ok instead of returned at once, so that the module is
// still set back at the end.
bool TMeasFRAPFrame::SetUpLasersForBleaching() {
  if (TSystem* system = InstrumentSystem()) system->SetBlockAiryAdjustment(true);
  TLaserAssembly* bleach = BleachLaser();
  if (bleach == nullptr) {
    const std::string text = "FRAP: No bleaching laser selected.";
    LogError(GUILogSource(), text);
    ShowError(text + "\r\n\r\nAborting FRAP measurement.", this);
    return false;
  }
  bool ok = SetControllerModule(true);
  TPrepareSystem& window = PrepareSystemWin();
  // When a transaction was already open, own is false: the writes are only added to it, and errors
  // from executing it show up at its owner, not here.
  const bool own = TakeTransaction(window);
  const uint64_t transaction = window.TransactionHandle;
  TMOU* mou = InstrumentMOU();
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  if (TPinholeLED* led = confocal != nullptr ? confocal->GetPinholeLED() : nullptr;
      led != nullptr && led->GetInPath())
    led->GetInPath()->SetValue(TVariant(true), transaction);
  // Kept in a member because RestoreLaserSetup must address the same lasers in the same order,
  // even if the selection changes in the meantime.
  FRestoreLasList = ImagingLasers();
  const auto it = std::find(FRestoreLasList.begin(), FRestoreLasList.end(), bleach);
  // Zero-based position of the bleach laser among the imaging lasers, or -1 when it does not
  // image. For the lasers A, B, C with B bleaching it is 1, whereas the writes would number B as
  // 2.
  const int32_t bleachIsImaging =
      it == FRestoreLasList.end() ? -1 : static_cast<int32_t>(it - FRestoreLasList.begin());
  SaveBleachLaserState(*bleach);
  TLaserHead* head = bleach->GetLaserHead();
  // The check box counts only if the head has a continuous-wave mode.
  FBleachLasCW = head != nullptr && head->GetHasCW() && ChBxBleachUseCW->isChecked();
  FBleachLasWL = bleach->Wavelength(wtNominal);
  // Every write joins the transaction, the continuous-wave one of a bleach laser that also images
  // included: a cancelled transaction then leaves none of them behind.
  ApplyLaserWrites(
      BleachSetupWrites(static_cast<int32_t>(FRestoreLasList.size()), bleachIsImaging, FBleachLasCW), bleach,
      FRestoreLasList, transaction);
  if (own && !window.Execute()) {
    const std::string error = window.ErrMsg();
    LogError(GUILogSource(), "FRAP: When setting up lasers for bleaching an error occurred: " + error);
    ShowError("FRAP: When setting up lasers for bleaching an error occurred: \r\n" + error +
                  "\r\n\r\nAborting FRAP measurement.",
              this);
    ok = false;
  }
  if (!SetControllerModule(false)) {
    LogError(GUILogSource(), "FRAP: Could not reenable VCY.");
    ok = false;
  }
  return ok;
}

// Counterpart of SetUpLasersForBleaching, with the same order of module, transaction and module.
// It relies on the laser list and the state saved there.
bool TMeasFRAPFrame::RestoreLaserSetup() {
  bool ok = SetControllerModule(true);
  TLaserAssembly* bleach = BleachLaser();
  TPrepareSystem& window = PrepareSystemWin();
  const bool own = TakeTransaction(window);
  const uint64_t transaction = window.TransactionHandle;
  // Searched in the saved list, not in the current selection, so the index fits the list passed to
  // ApplyLaserWrites.
  const auto it = std::find(FRestoreLasList.begin(), FRestoreLasList.end(), bleach);
  const int32_t bleachIsImaging =
      it == FRestoreLasList.end() ? -1 : static_cast<int32_t>(it - FRestoreLasList.begin());
  // Without a saved state nothing is written to the lasers; the initial values of
  // FLasPreBleachState would otherwise reach the hardware.
  if (bleach != nullptr && FLaserStateSaved)
    ApplyLaserWrites(BleachRestoreWrites(static_cast<int32_t>(FRestoreLasList.size()), bleachIsImaging,
                                         FLasPreBleachState),
                     bleach, FRestoreLasList, transaction);
  TMOU* mou = InstrumentMOU();
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  if (TPinholeLED* led = confocal != nullptr ? confocal->GetPinholeLED() : nullptr;
      led != nullptr && led->GetInPath())
    led->GetInPath()->SetValue(TVariant(false), transaction);
  if (own && !window.Execute()) {
    const std::string error = window.ErrMsg();
    LogError(GUILogSource(), "FRAP: When restoring lasers for post-bleaching an error occurred: " + error);
    ShowError("FRAP: When restoring lasers for post-bleaching an error occurred: \r\n" + error +
                  "\r\n\r\nAborting FRAP measurement.",
              this);
    ok = false;
  }
  if (!SetControllerModule(false)) {
    LogError(GUILogSource(), "FRAP: Failed to enable VCY when restoring the laser setup for post-bleaching.");
    ok = false;
  }
  // Cleared even after a failure, so a second call does not write the old state again.
  FLaserStateSaved = false;
  // An error ends the FRAP sequence, as the message says; on success the state is left to the
  // caller.
  if (!ok) FFRAPState = fmsNone;
  return ok;
}

// ---- the major dichroic ------------------------------------------------------------------------

int32_t TMeasFRAPFrame::FindMajDichroic(const std::vector<TLaserAssembly*>* Lasers, std::string& Name,
                                        int32_t& CurrentPos) {
  // Looks for dichroic positions that reflect all the given lasers and lets ChooseMajDichroic pick
  // one. Returns -10 without a list, 0 for an empty list and -1 when the dichroic position or the
  // filter list is missing. CurrentPos is not written on the -10 path or the missing-device path,
  // so the caller should initialise it.
  Name.clear();
  if (Lasers == nullptr) return -10;
  if (Lasers->empty()) {
    // Equal to the returned 0, so a caller comparing the two sees no need to move the dichroic.
    CurrentPos = 0;
    return 0;
  }
  TMOU* mou = InstrumentMOU();
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  TMajorDichroic* dichroic = confocal != nullptr ? confocal->GetMajorDichroic() : nullptr;
  TPosition* position = dichroic != nullptr ? dichroic->GetPosition() : nullptr;
  TFilterList* filters = FilterList();
  if (position == nullptr || filters == nullptr) return -1;
  const std::string device = dichroic->GetDBDeviceName();
  const TField* namesField = dichroic->GetArrayField(position);
  // Falls back to a fixed field name when the position has no array field to supply one.
  const std::string nameField = namesField != nullptr ? namesField->FieldName() : "PositionNames";
  // Uses the real wavelengths, while the bleach set-up stores the nominal one.
  std::vector<int32_t> wavelengths;
  for (TLaserAssembly* l : *Lasers)
    if (l != nullptr) wavelengths.push_back(l->Wavelength(wtReal));
  TPolController* controller = confocal->GetPolController();
  std::vector<TDichroicCandidate> suitable;
  const auto first = static_cast<int32_t>(RoundHalfEven(position->MinValue()));
  const auto last = static_cast<int32_t>(RoundHalfEven(position->MaxValue()));
  // Both limits are included. A position without a stored name, or whose name is not in the filter
  // list, is passed over rather than treated as an error.
  for (int32_t p = first; p <= last; ++p) {
    std::string name;
    if (DVDC_GetValueAsString(device, nameField, p, name) != 0) continue;
    TBaseFilter* filter = filters->GetFilterByName(name, ftUnknown);
    if (filter == nullptr) continue;
    // The filter is asked in metres: 488 becomes 4.88e-7. For lasers at 488 and 640 it must
    // reflect both 4.88e-7 and 6.4e-7; one miss rules the position out.
    if (!std::all_of(wavelengths.begin(), wavelengths.end(),
                     [&](int32_t wl) { return filter->IsWLReflected(static_cast<float>(wl * 1e-9), pNone); }))
      continue;
    // The last value tells ChooseMajDichroic whether a polarisation calibration exists for these
    // wavelengths. Its absence does not exclude the position here, and without a controller it
    // counts as present.
    suitable.push_back(
        {name, p, controller == nullptr || controller->HasCalib(name, ptCircularR, wavelengths)});
  }
  if (DVDC_GetValueAsInt(device, position->FieldName(), -1, CurrentPos) != 0) CurrentPos = -1;
  return ChooseMajDichroic(suitable, CurrentPos, Name);
}

void TMeasFRAPFrame::ChangeMajDichroic(int32_t Position) {
  TMOU* mou = InstrumentMOU();
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  TMajorDichroic* dichroic = confocal != nullptr ? confocal->GetMajorDichroic() : nullptr;
  TPosition* position = dichroic != nullptr ? dichroic->GetPosition() : nullptr;
  if (position == nullptr) return;
  TPrepareSystem& window = PrepareSystemWin();
  const bool own = TakeTransaction(window);
  int32_t request = -1;
  // The write belongs to the window's transaction and takes effect when that is executed: below if
  // it was opened here, otherwise by its owner.
  DVDC_SetValueAsInt(dichroic->GetDBDeviceName(), position->FieldName(), -1, Position,
                     window.TransactionHandle, request);
  if (own) window.Execute();
}

// Checks the dichroic as soon as another bleach laser is chosen. It either accepts the position,
// possibly with an alignment warning, or reports that none fits, or offers to move to a better
// one.
void TMeasFRAPFrame::CbxBleachLaserChange() {
  std::vector<TLaserAssembly*> lasers;
  GetCurLasList(lasers);
  // A single laser is not checked; the question here is whether a combination works.
  if (lasers.size() <= 1) return;
  std::string name;
  int32_t current = 0;
  const int32_t r = FindMajDichroic(&lasers, name, current);
  if (r == current) {
    // The right dichroic stands in the beam; the bleach laser's coupling unit may still have been
    // aligned for another one.
    const TLCU* lcu = lasers.front() != nullptr ? lasers.front()->GetLCU() : nullptr;
    // -1 stands for no coupling unit. The range test on the next line must come first, since slot
    // is the argument to AlignedDichroic.
    const int32_t slot = lcu != nullptr ? lcu->GetLCUIndex() : -1;
    if (slot >= 0 && slot < kAlignedDichroicChannels && AlignedDichroic(slot) != name)
      PromptMessage(mtWarning,
                    QString::fromUtf8("The bleaching laser is not aligned for the current major dichroic.\r\nPlease make sure "
                    "that the autoalignment procedure is performed for the bleaching laser with the current "
                    "major dichroic."),
                    this);
    return;
  }
  // Covers the -10 for a missing list; -1 has its own message below because the user can respond
  // to it by choosing another laser.
  if (r < -1) {
    LogInfo(GUILogSource(),
            "FRAP: Find major dichroic returned with an error. Error value: " + std::to_string(r));
    return;
  }
  if (r == -1) {
    ShowError(
        "No suitable major dichroic found for selected laser combination.\r\nPlease select a different "
        "bleaching laser.",
        this);
    return;
  }
  TPromptRequest request;
  request.Type = mtConfirmation;
  request.Text = QString::fromStdString(
      "The currently selected major dichroic is not suitable for the selected laser combination.\r\nThe "
      "major "
      "dichroic " +
      name +
      " would work. Switching position can take several seconds.\r\n\r\nChange position now?\r\n\r\nNote: "
      "After "
      "changing the major dichroic position autoalignment procedures need to be performed for all relevant "
      "LCUs.");
  request.Buttons = mbYes | mbNo;
  request.Parent = this;
  // The dichroic moves only after an explicit Yes; otherwise the laser choice and the position
  // both stay as they are.
  if (Prompt(request) == ModalResultOf(mbYes)) ChangeMajDichroic(r);
}

// ---- the bleach scan ---------------------------------------------------------------------------

void TMeasFRAPFrame::BackupRefScanPar() {
  // Copies the whole parameter set by value, so later changes in the scanner do not affect the
  // copy. Needed before StartBleaching, which overwrites the scanner's own set.
  if (TScanner* scanner = CurrentScanner()) *FScanParCopy = scanner->ScanParameter();
}

void TMeasFRAPFrame::RestoreRefScanPar() {
  // No flag records whether a copy was taken, so call this only after BackupRefScanPar.
  if (TScanner* scanner = CurrentScanner()) scanner->ScanParameter() = *FScanParCopy;
}

void TMeasFRAPFrame::BackupRefScanPrg() {
  // Reset first, so that a scanner of another type does not inherit the flag from an earlier
  // backup.
  FScanPrgBackedUp = false;
  if (auto* tovasel = dynamic_cast<TTovaselScanner*>(CurrentScanner())) {
    tovasel->BackupScanPrg();
    FScanPrgBackedUp = true;
  }
}

void TMeasFRAPFrame::RestoreRefScanPrg() {
  auto* tovasel = dynamic_cast<TTovaselScanner*>(CurrentScanner());
  // Only a backup made by BackupRefScanPrg is restored, and only once: the flag is cleared below,
  // so a repeated call does nothing.
  if (tovasel == nullptr || !FScanPrgBackedUp) return;
  tovasel->RestoreScanPrg();
  tovasel->DeleteBackupScanPrg();
  FScanPrgBackedUp = false;
}

// Sets the scanner to the bleach area, then switches the lasers, then starts the scan and the
// timer. The selection, scanner and parameter checks come before the laser step, so a failure in
// them leaves the lasers untouched.
bool TMeasFRAPFrame::StartBleaching() {
  FFRAPState = fmsBleaching;
  IOverviewPanel* overview = OverView();
  TSelectionEntries* list = overview != nullptr ? overview->ImageSelectionList() : nullptr;
  if (list == nullptr || list->Count() == 0) {
    LogError(GUILogSource(),
             "FRAP StartBleaching: No image selections in overview. This should not happen at this stage.");
    return false;
  }
  auto* scanner = dynamic_cast<TTovaselScanner*>(CurrentScanner());
  if (scanner == nullptr) {
    LogError(GUILogSource(),
             "FRAP StartBleaching: Main scanner is not a Tovasel. This should not happen at this stage.");
    return false;
  }
  // Stay 0 unless SampleStagePos fills them in, and are passed to BleachScanOf either way; an
  // unknown stage position is not an error.
  double sx = 0, sy = 0;
  if (overview->SampleStagePos(sx, sy))
    LogDebug(GUILogSource(),
             "Sample Stage position " + FormatFixedFloat(sx, 1) + ", " + FormatFixedFloat(sy, 1));
  if (CurrentBleachSelection() == nullptr) {
    LogError(GUILogSource(),
             "FRAP StartBleaching: Selection for bleaching area invalid (<0 or out of range). This should "
             "not happen "
             "at this stage.");
    return false;
  }
  const TBleachScanGeometry g = BleachScanOf(CurrentBleachArea(), sx, sy);
  // A reference into the scanner, not a copy: the assignments below replace the reference scan's
  // values until RestoreRefScanPar puts them back.
  TScanParameter& p = scanner->ScanParameter();
  p.StartPoint.x = g.StartX;
  p.StartPoint.y = g.StartY;
  p.FastLength = g.FastLength;
  p.SlowLength = g.SlowLength;
  p.FastPixels = g.FastPixels;
  p.SlowPixels = g.SlowPixels;
  p.TimePerPixel = 0;
  if (!scanner->CheckScanParameter()) {
    const std::string text = "Scanner check parameter failed: " + scanner->LastError();
    LogError(GUILogSource(), text);
    ShowError(text, this);
    return false;
  }
  // Set after the check has accepted the geometry, because the count depends on the time per frame
  // of the bleach scan and not of the previous scan.
  p.NumberOfFrames = BleachFrames(BleachingTimeEdt->Value(), p.TimePerFrame);
  // Set before the call, so that a set-up that fails halfway is also recorded as having touched
  // the lasers.
  FLasersTouched = true;
  if (!SetUpLasersForBleaching()) return false;
  // Taken after the laser set-up and before the scanner is prepared, so it excludes the time for
  // switching lasers but includes the preparation.
  FBleachStartTime = NowAsDateTime();
  if (!scanner->PrepareScan({})) {
    LogError(GUILogSource(), "Unable to prepare scanner: " + scanner->LastError());
    return false;
  }
  if (!scanner->ScanStart()) {
    LogError(GUILogSource(), "Unable to start scanner: " + scanner->LastError());
    return false;
  }
  LogTime("Start Bleaching");
  // Started last, so none of the failing paths above sets the timer running without a bleach scan.
  TmrBleachingTimer->start();
  return true;
}

}  // namespace vsk

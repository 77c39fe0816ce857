// The auto-alignment takes the instrument out of its measurement state for a run and gives it
// back: the device state remembered, detectors off, cameras taken, one transaction through the
// prepare-system window into the alignment configuration, and everything but the aligned
// mirrors restored at the end.

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "calibration/AutoAlignment.h"
#include "calibration/AutoAlignmentSupport.h"
#include "devices/ScannerInterface.h"
#include "foundation/Logging.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/model/FilterList.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/system/FieldValues.h"

namespace vsk {

namespace {

// The position of the wheel whose filter's first parameter is an optical density that `Better`
// prefers to every other (the first of equal ones) among those `Admit` lets in; -1 for none.
template <class Admit, class Better>
int32_t ODPosition(TPositionDevice& Wheel, Admit admit, Better better) {
  TFilterList* catalogue = FilterList();
  TPosition* position = Wheel.GetPosition();
  TDeviceFilterList filters;
  if (catalogue == nullptr || position == nullptr ||
      !catalogue->DeviceFilterList(Wheel.GetDBDeviceName(), position->FieldName(), filters))
    return -1;
  // Positions count from the field's MinIndex, the filter list from 0: with MinIndex 1 the entry i
  // = 2 is position 3.
  const int32_t first = filters.FieldDesc != nullptr ? filters.FieldDesc->MinIndex : 0;
  int32_t best = -1;
  float bestOD = 0;
  for (size_t i = 0; i < filters.FilterList.size(); ++i) {
    const TBaseFilter* filter = filters.FilterList[i];
    // Empty places and filters whose first parameter is no optical density are passed over but
    // keep their index, so the positions after them stay right.
    const auto* od = filter != nullptr && !filter->Params.empty()
                         ? dynamic_cast<const TODParam*>(filter->Params.front().get())
                         : nullptr;
    if (od == nullptr || !admit(od->ODValue)) continue;
    if (best < 0 || better(od->ODValue, bestOD)) {
      best = first + static_cast<int32_t>(i);
      bestOD = od->ODValue;
    }
  }
  return best;
}

}  // namespace

// The step after Start: remembers the field values, takes detectors and cameras, lets PrepareLaser
// settle laser and channel, then calls PreAlign. An exception on the way is logged and returned as
// false.
bool TAutoAlignment::PrepareAfterLaserSelect(std::string& ErrMsg, TLaserWithAux* ForceSelectedLA) {
  ErrMsg.clear();
  FIsPrepared = false;
  LogInfoText("Autoalignment: Laser selection by user");
  try {
    FMDLaserList->InitNextGetter();
    // Must come before PrepareLaser and PreAlign move anything, since the values in this list are
    // the ones written back later.
    FFieldValueList.GetAllFieldValues();
    DisableAllDetectors();
    BindAllCameras();
    FInterlockTimer->start();
    // Set before the laser is prepared, so that Finish gives back detectors and cameras even when
    // PrepareLaser or PreAlign fails.
    FIsPrepared = true;
    std::string msg;
    bool newLaser = false;
    if (!PrepareLaser(msg, newLaser, ForceSelectedLA)) {
      ErrMsg = "  " + msg;
      return false;
    }
    WriteMsg("Setting up system for alignment...");
    LogInfoText("Autoalignment: Prealign");
    if (!PreAlign()) {
      ErrMsg = "  Pre-alignment failed\r\n  Aborting alignment procedure\r\n";
      LogErrorText("Autoalignment aborted: " + ErrMsg);
      // The field values go back at once; cameras, detectors and the interlock timer wait for
      // Finish, which still finds FIsPrepared set.
      FFieldValueList.SetAllFieldValues();
      return false;
    }
    if (FInputChannelSelected != nullptr)
      SetAlignedForDichroic("", FInputChannelSelected->GetInputChannelIndex());
    WriteMsg("  System prepared for alignment");
    return true;
  } catch (const std::exception& e) {
    ExceptionToLog("PrepareAfterLaserSelect", e, FAlignLogHandle);
    return false;
  }
}

// Sets the profile threshold of the run, then gathers the device settings in one transaction; the
// galvo scanner moves last, outside it. False when the transaction cannot be made or executed, or
// when the galvo refuses its move.
bool TAutoAlignment::PreAlign() {
  const bool below450 =
      FLaserAssemblySelected != nullptr && FLaserAssemblySelected->Wavelength(wtNominal) < 450;
  // In the sample method a 405 nm laser takes ProfThres450 and a 488 nm one ProfThres; the
  // set-point method has one threshold for every wavelength.
  FProfThreshold = FAlignMethod == amSample
                       ? (below450 ? FAlignParams.FocSample.ProfThres450 : FAlignParams.FocSample.ProfThres)
                       : FAlignParams.FocSetPnt.ProfThres;
  // GetOptimizedSnapshot reads a CameraGain above 0 as a gain already raised, so a value left from
  // the last run would end its search too early.
  FAlignFocusSettings = TAlignDeviceSettings();
  FAlignPinholeSettings = TAlignDeviceSettings();
  FCameraExposureLED = -1;
  FAlignPinholeLEDIntensity = -1;

  TPrepareSystem& window = PrepareSystemWin();
  if (window.CreateTransaction() != 0) return false;
  window.AutoDestroyTransaction = true;
  const uint64_t t = window.TransactionHandle;

  // Every shutter closes and every laser goes off before anything else moves.
  for (int32_t i = 0; i < FFieldValueList.Count(); ++i) {
    // The loop goes over the value list only, so what is switched off here has an entry there. A
    // laser switch counts only when its device is a laser head.
    TField* field = FFieldValueList.Items(i).Field();
    TDevice* device = field != nullptr ? field->ParentDevice() : nullptr;
    if (auto* shutter = dynamic_cast<TShutter*>(device); shutter != nullptr && field == shutter->GetEnabled())
      field->SetValue(TVariant(false), t);
    else if (dynamic_cast<TLaserEnabled*>(field) != nullptr && dynamic_cast<TLaserHead*>(device) != nullptr)
      field->SetValue(TVariant(false), t);
  }
  if (TVUXD* oscillator = GetVUXD()) {
    TField* extSync = oscillator->GetExternSync();
    TField* frequency = oscillator->GetLaserFrequency();
    // Left alone under external synchronisation. Otherwise 4e7 is held within the field's range: a
    // maximum of 2e7 gives 2e7.
    if ((extSync == nullptr || !align::ReadSwitch(extSync)) && frequency != nullptr)
      frequency->SetValue(
          TVariant(std::clamp(4e7, double(frequency->MinValue()), double(frequency->MaxValue()))), t);
  }
  const int32_t irises = GetIrisCount();
  // Without irises the pinhole is only narrowed: 800 goes to 500, 300 stays. With irises it is not
  // touched here, and each iris goes to its maximum.
  if (irises == 0) {
    if (TPinhole* pinhole = GetPinhole();
        pinhole != nullptr && align::Round(pinhole->PositionGetValueInMu(-1)) > 500)
      pinhole->PositionSetValueInMu(500, t);
    if (TTubeLens* tube = GetTubeLens())
      if (TField* optimal = tube->GetOptimalPosition(); optimal != nullptr && tube->GetPosition() != nullptr)
        tube->GetPosition()->SetValue(TVariant(align::Read(optimal)), t);
  } else {
    for (int32_t i = 0; i < irises; ++i)
      if (TPosition* position = GetIris(i)->GetPosition())
        position->SetValue(TVariant(double(position->MaxValue())), t);
  }
  if (TPinholeLED* led = GetPinholeLED()) {
    if (led->GetBrightness() != nullptr) led->GetBrightness()->SetValue(TVariant(int64_t{0}), t);
    if (led->GetInPath() != nullptr) led->GetInPath()->SetValue(TVariant(true), t);
  }
  if (TBeamBlanking* blanking = GetBeamBlanking(); blanking != nullptr && blanking->GetEnabled() != nullptr)
    blanking->GetEnabled()->SetValue(TVariant(false), t);
  TSlipMirrorCalib* calib = GetSlipMirrorCalib();
  if (FAlignMethod == amSample) {
    if (calib != nullptr) calib->GetPosition()->SetValue(TVariant(int64_t{1}), t);
    if (TFilterTurret* turret = GetFilterTurret(); turret != nullptr && turret->GetPosition() != nullptr)
      turret->GetPosition()->SetValue(TVariant(int64_t{1}), t);
    if (TEpiIllumination* epi = GetShutterEpi())
      if (TField* shutter = FirstFieldOf<TEnabled>(epi)) shutter->SetValue(TVariant(false), t);
  } else if (calib != nullptr) {
    calib->GetPosition()->SetValue(TVariant(int64_t{0}), t);
  }
  if (TFilterWheelEmission* wheel = GetFilterWheelEmission()) {
    // The densest filter wins: of the densities 0, 2 and 4 the wheel goes to 4. With none above 0
    // it stays where it is.
    const int32_t p = ODPosition(
        *wheel, [](float OD) { return OD > 0; }, [](float OD, float Best) { return OD > Best; });
    if (p >= 0) wheel->GetPosition()->SetValue(TVariant(int64_t{p}), t);
  }
  if (TFilterWheel* wheel = GetFilterFocusCamera(); wheel != nullptr && FAlignMethod == amSample) {
    // Here the lightest filter below 1000 wins: of 1000, 3 and 1 the wheel goes to 1.
    const int32_t p = ODPosition(
        *wheel, [](float OD) { return OD < 1000; }, [](float OD, float Best) { return OD < Best; });
    if (p >= 0) wheel->GetPosition()->SetValue(TVariant(int64_t{p}), t);
  }
  if (!window.Execute()) return false;

  if (FAlignMethod == amSample) {
    TSlipMirrorFB* slip = GetSlipMirrorTovasel();
    TScanner* galvo = GalvoScannerOf();
    // Slip mirror position 0 is the case in which Start stored FTovaselPos. X and Y go to the
    // offset itself, not to the stored place plus the offset; z keeps its stored value.
    if (slip != nullptr && galvo != nullptr && align::ReadInt(slip->GetPosition()) == 0 &&
        !galvo->GotoPos(FAlignParams.FocSample.TovaselOffset.X, FAlignParams.FocSample.TovaselOffset.Y,
                        FTovaselPos.z))
      return false;
  }
  return true;
}

// Each step is called on the left of &&, so a failure is kept in the result without stopping the
// steps that follow.
bool TAutoAlignment::PostAlign() {
  bool result = PostProcess();
  if (FAlignMethod == amSample) {
    TSlipMirrorFB* slip = GetSlipMirrorTovasel();
    TScanner* galvo = GalvoScannerOf();
    if (slip != nullptr && galvo != nullptr && align::ReadInt(slip->GetPosition()) == 0)
      result = galvo->GotoPos(FTovaselPos.x, FTovaselPos.y, FTovaselPos.z) && result;
    result = !std::isnan(SetFocusZPos(FFocusZPos)) && result;
  }
  return ResetPinholeWithWait() && result;
}

void TAutoAlignment::DisableAllDetectors() {
  // Emptied first, so that without a detection unit there is nothing to restore. Each state is
  // read before its detector is switched off; a second call before the restore would record the
  // states as the first one left them.
  FGlobalStateDetectors.clear();
  TMOU* mou = FSystem != nullptr ? FSystem->GetMOU() : nullptr;
  TDetectionUnit* detection = mou != nullptr ? mou->GetDetectionUnit() : nullptr;
  if (detection == nullptr) return;
  for (int32_t g = 0; g < detection->GetDetectorGroupCount(); ++g) {
    TDetectorGroup* group = detection->GetDetectorGroupByIdx(g);
    for (int32_t a = 0; group != nullptr && a < group->GetDetectorAssemblyCount(); ++a) {
      TDetectorAssembly* assembly = group->GetDetectorAssemblyByIdx(a);
      TDetector* detector = assembly != nullptr ? assembly->GetDetector() : nullptr;
      if (detector == nullptr) continue;
      FGlobalStateDetectors.push_back({detector, detector->GetGlobalState()});
      detector->SetGlobalState(false, 0);
    }
  }
}

// The entries hold plain pointers, so the detectors must live until the restore. The list is not
// emptied: a repeated call writes the same states again.
void TAutoAlignment::RestoreAllDetectors() {
  for (const TGlobalStateDetectorEntry& entry : FGlobalStateDetectors)
    entry.Detector->SetGlobalState(entry.GlobalState, 0);
}

// Waits until the pinhole position is confirmed, then writes the remembered value if the reading
// differs from it. False without a pinhole or when the wait runs out.
bool TAutoAlignment::ResetPinholeWithWait() {
  TPinhole* pinhole = GetPinhole();
  TPosition* position = pinhole != nullptr ? pinhole->GetPosition() : nullptr;
  bool result = false;
  const TGUIWait& clock = GUIWait();
  const uint64_t start = clock.TickCount ? clock.TickCount() : 0;
  while (position != nullptr) {
    if (position->FieldState() == fsCurrent) {
      for (int32_t i = 0; i < FFieldValueList.Count(); ++i) {
        // A laser switch not yet confirmed gets a single short wait here, not a wait until it is
        // confirmed.
        TField* field = FFieldValueList.Items(i).Field();
        if (dynamic_cast<TLaserEnabled*>(field) != nullptr && field->FieldState() != fsCurrent) Wait(48);
      }
      result = true;
      break;
    }
    // After 30000 ticks the result stays false, yet the loop below still compares the pinhole
    // position and writes it back.
    if ((clock.TickCount ? clock.TickCount() : 0) - start > 30000) break;
    Wait(48);
  }
  for (int32_t i = 0; position != nullptr && i < FFieldValueList.Count(); ++i) {
    const TFieldValueListEntry& entry = FFieldValueList.Items(i);
    if (entry.Field() != position || std::holds_alternative<std::monostate>(entry.Value())) continue;
    if (align::Number(entry.Value()) != align::Read(position)) align::WriteAndWait(position, entry.Value());
  }
  return result;
}

}  // namespace vsk

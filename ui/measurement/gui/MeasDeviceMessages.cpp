// The frame's answers to the device-control library's field messages: detector limits, the
// alignment reminder, detector switches, the focus camera's OD buttons, the iris, and the TCSPC
// sync divider and resolution that follow the laser driver's rate.
#include <algorithm>
#include <string>
#include <vector>

#include "devices/TCSPCInterface.h"
#include "foundation/DVDCImport.h"
#include "foundation/Logging.h"
#include "foundation/gui/GlowButton.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "instrument/devices/BeamSwitches.h"
#include "instrument/devices/DetectionDevices.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/PinholeIris.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/system/AutomationProc.h"
#include "instrument/system/System.h"
#include "ui/measurement/MeasStartRules.h"
#include "ui/measurement/gui/InstrumentParts.h"
#include "ui/measurement/gui/MeasFrames.h"

namespace vsk {

namespace {

// Device names whose field messages change the detector limits; filled on first use.
std::vector<std::string>& DevsOfInterest() {
  static std::vector<std::string> names;
  return names;
}

void InitDevsOfInterest() {
  std::vector<std::string>& names = DevsOfInterest();
  names.clear();
  const TDetectionIdents& ids = DetectionIdents();
  for (const TDBIdent* id : {&ids.GroupDichroic1, &ids.GroupDichroic2, &ids.ISMDichroic, &ids.Beamsplitter12_34,
                             &ids.Beamsplitter1234_56, &ids.BeamsplitterExit, &ids.FilterWheelEmission})
    if (!id->Device.empty()) names.push_back(id->Device);
  for (const TDBIdent& id : ids.DetectorFilter)
    if (!id.Device.empty()) names.push_back(id.Device);
}

std::string Text(const char* S) {
  return S != nullptr ? std::string(S) : std::string();
}

bool SameName(const std::string& A, const std::string& B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// The device's name and its position field's name match the message.
bool IsPositionOf(TPositionDevice* Device, const std::string& DeviceName, const std::string& FieldName) {
  if (Device == nullptr || Device->GetPosition() == nullptr) return false;
  return SameName(Device->GetDBDeviceName(), DeviceName) && SameName(Device->GetPosition()->FieldName(), FieldName);
}

}  // namespace

void TMeasBaseFrame::AutoEvent(PDVDCMessage Msg) {
  if (Msg == nullptr || FBare) return;
  const std::string device = Text(Msg->Device);
  const std::string field = Text(Msg->Field);
  // 1. The detection path's filters and splitters.
  if (DevsOfInterest().empty()) InitDevsOfInterest();
  if (std::any_of(DevsOfInterest().begin(), DevsOfInterest().end(),
                  [&](const std::string& n) { return SameName(n, device); }))
    UpdateDetectorLimits();
  TMOU* mou = InstrumentMOU();
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  // 2. The major dichroic: the alignment reminder.
  if (TMajorDichroic* dichroic = confocal != nullptr ? confocal->GetMajorDichroic() : nullptr;
      dichroic != nullptr && SameName(dichroic->GetDBDeviceName(), device))
    CheckNeedAlignment();
  // 3. A detector switched at the instrument: the arranger's detector follows.
  try {
    if (SetupArranger != nullptr)
      for (int32_t i = 0; i < SetupArranger->NumDetectors(); ++i) {
        TDetectorSettings& entry = SetupArranger->Detectors(i);
        auto* assembly = static_cast<TDetectorAssembly*>(entry.ObjectLink());
        if (assembly == nullptr ||
            std::find(DetectorList.begin(), DetectorList.end(), assembly) == DetectorList.end())
          continue;
        TDetector* detector = assembly->GetDetector();
        if (detector == nullptr || !SameName(detector->GetDBDeviceName(), device)) continue;
        TField* enabled = detector->GetEnabled();
        auto* hpd = dynamic_cast<THPDDetector*>(detector);
        TField* shutter = hpd != nullptr ? static_cast<TField*>(hpd->GetShutterState()) : nullptr;
        if ((enabled != nullptr && SameName(enabled->FieldName(), field)) ||
            (shutter != nullptr && SameName(shutter->FieldName(), field))) {
          entry.SetIsOn(detector->GetGlobalState());
          break;
        }
      }
  } catch (...) {
    // A detector that cannot tell its state ends the search; the arranger keeps what it shows.
  }
  // 4. The focus camera's OD filter: the button of its position glows.
  if (auto* wheel = confocal != nullptr ? confocal->GetFilterFocusCamera() : nullptr;
      wheel != nullptr && IsPositionOf(wheel, device, field)) {
    const int64_t position = FieldInt(wheel->GetPosition()->GetValue(-1));
    for (size_t i = 0; i < FODGlowButtons.size(); ++i)
      if (FODGlowButtons[i] != nullptr) FODGlowButtons[i]->SetGlowing(static_cast<int64_t>(i) == position);
    return;
  }
  // 5. The iris of an input channel: the focus position follows.
  if (TSystem* system = InstrumentSystem(); system != nullptr && system->AutoAlignment() != nullptr) {
    TAutomationProc* proc = system->AutoAlignment();
    for (int32_t i = 0; i < proc->GetIrisCount(); ++i)
      if (IsPositionOf(proc->GetIris(i), device, field)) {
        UpdateFocusPos();
        break;
      }
  }
  // 6. The laser driver's rate.
  if (device == "Morvi2" && (field == "Mode" || field == "AlexPeriod" || field == "Frequency")) {
    if (RunHoldsTheUnitSettings()) {
      // A divider or resolution changed under a running or starting measurement would corrupt
      // its photon times: the change waits for the run's end (or for the failed start's).
      FLaserRatePending = true;
      return;
    }
    ApplyLaserRate();
  }
}

bool TMeasBaseFrame::RunHoldsTheUnitSettings() const {
  // A stop asked of a live run (or of a start) leaves it live until the timer's next tick ends it.
  return IsMeasurementRunning() || RunStartUnderWay() || MeasTimerRunning();
}

// The driver's fields are read from the device-control library's own store of the values its
// devices last reported: no device is asked. The unit's settings are queued from the GUI thread.
void TMeasBaseFrame::ApplyLaserRate() {
  FLaserRatePending = false;
  TLaserRateReading reading;
  int32_t mode = 1;
  if (DVDC_GetValueAsInt("Morvi2", "Mode", -1, mode) == 0) reading.Mode = mode;
  int32_t frequency = 0;
  if (DVDC_GetValueAsInt("Morvi2", "Frequency", -1, frequency) == 0) reading.Frequency = frequency;
  float period = 0;
  if (DVDC_GetValueAsFloat("Morvi2", "AlexPeriod", -1, period) == 0) reading.AlexPeriod = period;
  TTCSPCDevice* tcspc = ActiveTCSPC();
  if (tcspc == nullptr) return;
  const std::optional<TLaserRateSettings> settings = LaserRateSettings(reading, tcspc->SyncDivider());
  if (!settings) return;
  if (settings->SyncDivider) tcspc->SetSyncDivider(*settings->SyncDivider);
  tcspc->SetResolution(settings->Resolution);
  LogDebug(GUILogSource(), "Laser rate: sync divider " + std::to_string(tcspc->SyncDivider()) + ", resolution " +
                               std::to_string(tcspc->GetResolution()) + " s");
}

}  // namespace vsk

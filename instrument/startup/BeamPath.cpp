#include "instrument/startup/BeamPath.h"

#include <array>
#include <cctype>
#include <chrono>
#include <thread>

#include "foundation/DVDCImport.h"
#include "foundation/Logging.h"
#include "instrument/automation/AutomationDevice.h"
#include "instrument/automation/AutomationField.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/system/DVAI.h"

namespace vsk {

std::function<void()> OnAlignedDichroicChange;

namespace {

std::array<std::string, 3> GAligned;
TDetectionIdents GIdents;

// The identity of a position device; unchanged without device or position field.
void Ident(TDBIdent& Target, TPositionDevice* Device) {
  if (Device == nullptr || Device->GetPosition() == nullptr) return;
  Target = {Device->GetDBDeviceName(), Device->GetPosition()->FieldName()};
}

TSystem* Root() {
  return DVAI() != nullptr ? &DVAI()->System() : nullptr;
}

TConfocalUnit* Confocal() {
  TSystem* system = Root();
  TMOU* mou = system != nullptr ? system->GetMOU() : nullptr;
  return mou != nullptr ? mou->GetConfocalUnit() : nullptr;
}

TVUXD* Oscillator() {
  TSystem* system = Root();
  TLaserDriver* driver = system != nullptr ? system->GetLaserDriver() : nullptr;
  return driver != nullptr ? driver->GetVUXD() : nullptr;
}

int64_t PositionOf(TPositionDevice& Device) {
  TPosition* position = Device.GetPosition();
  if (position == nullptr) return -1;
  const TVariant value = position->GetValue(-1);
  if (const auto* i = std::get_if<int64_t>(&value)) return *i;
  return -1;
}

void Write(TPositionDevice* Device, int32_t Value, uint64_t Transaction) {
  if (Device != nullptr && Device->GetPosition() != nullptr)
    Device->GetPosition()->SetValue(TVariant(int64_t{Value}), Transaction);
}

void SwitchScanner(uint64_t Transaction, int32_t Mirror, int32_t SidePort, int32_t Marker, bool ScannerOpen) {
  TConfocalUnit* confocal = Confocal();
  TSlipMirrorFB* mirror = confocal != nullptr ? confocal->GetSlipMirrorTovasel() : nullptr;
  if (mirror == nullptr) return;
  Write(mirror, Mirror, Transaction);
  TSystem* system = Root();
  TMicBody* body = system->GetMicBody();
  if (TSidePort* side = body != nullptr ? body->GetSidePort() : nullptr; side != nullptr && PositionOf(*side) != SidePort)
    Write(side, SidePort, Transaction);
  TMicControl* control = system->GetMicControl();
  if (ScannerOpen && control != nullptr && control->GetMicController() != nullptr)
    Write(control->GetMarkerSwitch(), Marker, Transaction);
}

}  // namespace

void SwitchToTovasel(uint64_t TransactionHandle) {
  SwitchScanner(TransactionHandle, kSlipMirrorTovaselIn, kSidePortTovasel, kMarkerSwitchTovasel,
                GalvoScanner() != nullptr);
}

void SwitchToPiezo(uint64_t TransactionHandle) {
  SwitchScanner(TransactionHandle, kSlipMirrorTovaselOut, kSidePortPiezo, kMarkerSwitchPiezo,
                PiezoScanner() != nullptr);
}

bool IsTovaselInBeam() {
  TConfocalUnit* confocal = Confocal();
  TSlipMirrorFB* mirror = confocal != nullptr ? confocal->GetSlipMirrorTovasel() : nullptr;
  return mirror != nullptr && PositionOf(*mirror) == kSlipMirrorTovaselIn;
}

float GetNearestFreq(float Freq, uint32_t TimeoutMs) {
  TVUXD* module = Oscillator();
  if (module == nullptr) return 0;
  const std::string device = module->GetDBDeviceName();
  int32_t request = -1;
  if (DVDC_SetValueAsFloat(device, "TestFrequency", -1, Freq, 0, request) != 0) return 0;
  // The module answers within moments; a request that stays open must not hold the GUI.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  for (;;) {
    TRequestStatus status = rsRunning;
    if (DVDC_GetRequestStatus(request, status) != 0 || status == rsDone) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      LogWarn(GUILogSource(), "GetNearestFreq: no answer of " + device + " within " + std::to_string(TimeoutMs) + " ms");
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  float value = 0;
  if (DVDC_GetValueAsFloat(device, "TestFrequency", -1, value) != 0) return 0;
  return value;
}

std::string SidePortModeToStr(TSidePortMode Mode) {
  switch (Mode) {
    case smTransmission:
      return "Transmission";
    case smEpi:
      return "Epi";
    case smDIC:
      return "DIC";
    case smDICPoint:
      return "DIC point detector";
  }
  return {};
}

void SetAlignedForDichroic(const std::string& Name, int32_t Slot) {
  if (Slot < 0 || Slot > 2) return;
  std::string& stored = GAligned[static_cast<size_t>(Slot)];
  if (stored == Name) return;
  stored = Name;
  if (OnAlignedDichroicChange) OnAlignedDichroicChange();
}

std::string AlignedDichroic(int32_t Slot) {
  return Slot >= 0 && Slot <= 2 ? GAligned[static_cast<size_t>(Slot)] : std::string();
}

void ClearBeamPathNames() {
  GAligned = {};
  GIdents = {};
}

const TDetectionIdents& DetectionIdents() {
  return GIdents;
}

TDetectorType DetectorToType(const TDevice* Detector) {
  if (dynamic_cast<const THPDDetector*>(Detector) != nullptr) return dtHPD;
  if (dynamic_cast<const TGRX23Array*>(Detector) != nullptr) return dtISM;
  return dtSPAD;
}

void GetIdentsfromDB() {
  TSystem* system = Root();
  TMOU* mou = system != nullptr ? system->GetMOU() : nullptr;
  if (mou == nullptr) return;
  Ident(GIdents.MajorDichroic, mou->GetMajorDichroic());
  TDetectionUnit* detection = mou->GetDetectionUnit();
  if (detection == nullptr) return;
  auto group = [&](int32_t g) { return detection->GetDetectorGroupByIdx(g); };
  if (TDetectorGroup* g0 = group(0)) Ident(GIdents.GroupDichroic1, g0->GetDichroic());
  if (TDetectorGroup* g1 = group(1)) {
    if (dynamic_cast<TDetectorGroupISM*>(g1) != nullptr)
      Ident(GIdents.ISMDichroic, g1->GetDichroic());
    else
      Ident(GIdents.GroupDichroic2, g1->GetDichroic());
  }
  if (TDetectorGroup* g2 = group(2)) Ident(GIdents.ISMDichroic, g2->GetDichroic());
  Ident(GIdents.Beamsplitter12_34, detection->GetBeamsplitter12_34());
  Ident(GIdents.Beamsplitter1234_56, detection->GetBeamsplitter1234_56());
  Ident(GIdents.BeamsplitterExit, detection->GetBeamsplitterExit());
  Ident(GIdents.FilterWheelEmission, detection->GetFilterWheelEmission());
  for (int32_t g = 0; g < 3; ++g) {
    TDetectorGroup* dg = group(g);
    for (int32_t a = 0; dg != nullptr && a < 2; ++a) {
      TDetectorAssembly* assembly = dg->GetDetectorAssemblyByIdx(a);
      if (assembly == nullptr) continue;
      const size_t k = static_cast<size_t>(2 * g + a);
      Ident(GIdents.DetectorFilter[k], assembly->GetFilter());
      if (TDetector* detector = assembly->GetDetector()) GIdents.DetectorType[k] = DetectorToType(detector);
    }
  }
}

bool IsSidePortModeAvailable(TSidePortMode Mode) {
  TSystem* system = Root();
  TMicBody* body = system != nullptr ? system->GetMicBody() : nullptr;
  if (body == nullptr) return false;
  auto dic = [&] {
    TFilterTurret* turret = body->GetFilterTurret();
    if (body->GetDicPrism() == nullptr || turret == nullptr || body->GetTransIllumination() == nullptr) return false;
    std::string name;
    if (DVDC_GetValueAsString(turret->GetDBDeviceName(), "PositionNames", 2, name) != 0 || name.empty()) return false;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name.find("empty") == std::string::npos;
  };
  switch (Mode) {
    case smTransmission:
      return body->GetTransIllumination() != nullptr;
    case smEpi:
      return body->GetFilterTurret() != nullptr && body->GetEpiIllumination() != nullptr &&
             body->GetShutterEpi() != nullptr;
    case smDIC:
      return dic();
    case smDICPoint:
      return dic() && GalvoScanner() != nullptr;
  }
  return false;
}

void EnableLaseratScanner(bool Enable) {
  if (TScanner* scanner = CurrentScanner()) scanner->SetLaserEnabled(Enable);
  if (!Enable) return;
  if (TVUXD* module = Oscillator()) {
    int32_t request = -1;
    DVDC_SetValueAsBool(module->GetDBDeviceName(), "SoftLock", -1, false, 0, request);
  }
}

void LCUShutterOperation(bool Open) {
  TSystem* system = Root();
  if (system == nullptr) return;
  for (int32_t u = 0; u < system->GetLCUCount(); ++u) {
    TLCU* lcu = system->GetLCUByIdx(u);
    TShutter* shutter = lcu != nullptr ? lcu->GetShutter() : nullptr;
    if (shutter != nullptr && shutter->GetEnabled() != nullptr) shutter->GetEnabled()->SetValue(TVariant(Open), 0);
  }
  TMOU* mou = system->GetMOU();
  TExcitationUnit* excitation = mou != nullptr ? mou->GetExcitationUnit() : nullptr;
  for (int32_t i = 0; excitation != nullptr && i < excitation->GetAUXChannelCount(); ++i) {
    TAuxChannel* channel = excitation->GetAUXChannelByIdx(i);
    TShutter* shutter = channel != nullptr ? channel->GetShutter() : nullptr;
    TEnabled* enabled = shutter != nullptr ? shutter->GetEnabled() : nullptr;
    if (enabled == nullptr) continue;
    const TVariant value = enabled->GetValue(-1);
    const bool* on = std::get_if<bool>(&value);
    if (on != nullptr && *on) enabled->SetValue(TVariant(Open), 0);
  }
}

std::optional<std::string> MissingInterlockNodes(TSystem& System) {
  TMicControl* control = System.GetMicControl();
  TSecureBusMaster* master = control != nullptr ? control->GetSecureBusMaster() : nullptr;
  TNodeExistMask* field = master != nullptr ? master->GetNodeExistMask() : nullptr;
  if (field == nullptr) return std::nullopt;
  const int64_t mask = static_cast<int64_t>(DeviceNumber(field));
  std::string lines;
  // A real device of the configuration whose node bits (any of them) are all missing in the mask.
  const auto check = [&](const TDevice* Device, std::initializer_list<int> Bits, const char* Line) {
    if (Device == nullptr || Device->IsFake()) return;
    for (const int bit : Bits)
      if ((mask >> bit) & 1) return;
    lines += std::string("\r\n") + Line;
  };
  TLCU* lcu1 = System.GetLCUByIdx(0);
  TLCU* lcu2 = System.GetLCUByIdx(1);
  check(lcu1 != nullptr ? lcu1->GetShutter() : nullptr, {5}, "Shutter LCU1");
  check(lcu2 != nullptr ? lcu2->GetShutter() : nullptr, {6}, "Shutter LCU2");
  TMOU* mou = System.GetMOU();
  TExcitationUnit* excitation = mou != nullptr ? mou->GetExcitationUnit() : nullptr;
  const auto auxShutter = [&](int32_t Idx) -> TDevice* {
    if (excitation == nullptr || excitation->GetInputChannelCount() <= Idx) return nullptr;
    auto* aux = dynamic_cast<TAuxChannel*>(excitation->GetInputChannelByIdx(Idx));
    return aux != nullptr ? aux->GetShutter() : nullptr;
  };
  check(auxShutter(1), {7, 10}, "Shutter1 MOU1");
  check(auxShutter(2), {10}, "Shutter2 MOU1");
  TDetectionUnit* detection = mou != nullptr ? mou->GetDetectionUnit() : nullptr;
  check(detection != nullptr ? detection->GetShutterExitPort() : nullptr, {11}, "Shutter Exitport");
  check(control->GetWatermonitor(), {0}, "Watermonitor MOU1");
  check(control->GetSecureBox(), {8}, "Stativ box");
  TMicBody* body = System.GetMicBody();
  check(body != nullptr ? body->GetSidePort() : nullptr, {9}, "Sideport");
  return lines;
}

void CheckMissingInterlockNodes() {
  TSystem* system = Root();
  if (!IsProdMode() || system == nullptr) return;
  const std::optional<std::string> missing = MissingInterlockNodes(*system);
  std::string text;
  if (!missing)
    text =
        "PROD mode check: NodeExistMask missing in config. Cannot check for missing devices in "
        "NodeExistMask.";
  else if (!missing->empty())
    text = "PROD mode check: Existing device missing in NodeExistMask:" + *missing;
  if (text.empty()) return;
  LogWarn(GUILogSource(), text);
  if (OnBootMessageBox) OnBootMessageBox(text);
}

}  // namespace vsk

#include "instrument/system/System.h"

#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

#include "foundation/ColorHelper.h"
#include "foundation/DVDCImport.h"
#include "foundation/Logging.h"
#include "instrument/automation/AutomationUI.h"
#include "instrument/automation/Transactions.h"
#include "instrument/devices/InstrumentChecks.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/startup/SecureBusMasterThread.h"
#include "instrument/system/AlignmentFile.h"
#include "instrument/system/Autofocus.h"
#include "instrument/system/AutomationProc.h"
#include "instrument/system/DVAI.h"
#include "platform/Text.h"

namespace vsk {

std::function<void(bool Busy)> OnBusyDeviceChange;
std::function<void(TSystem&)> TSystem::BuildExpertView;

namespace {

TOpenedHardwareQuery GOpenedHardwareQuery;

TOpenedHardware DefaultOpenedHardware() {
  TOpenedHardware opened;
  opened.TCSPC = ActiveTCSPC() != nullptr;
  opened.PiezoScanner = ConfocalScanner() != nullptr;
  opened.GalvoScanner = GalvoScanner() != nullptr;
  return opened;
}

bool BoolValue(TField* Field) {
  return Field != nullptr && std::get<bool>(ConvertFieldValue(Field->Value(), vtBool, false));
}

// A throw-away element "TOpPath" with "To", from which a laser path is built.
TOpPath* CreateLaserPath(TDevice& Owner, const std::string& To) {
  pugi::xml_document doc;
  pugi::xml_node node = doc.append_child("TOpPath");
  node.append_attribute("To") = To.c_str();
  TOpPath* path = TBDObj::Create<TOpPath>(Owner, node);
  path->SetPathType(ptLaser);
  return path;
}

uint32_t NowTick() {
  return static_cast<uint32_t>(AutomationWait().TickCount());
}

// The system whose microscope control answers the safety check: the last one built.
TSystem* GInterlockSystem = nullptr;

// The integer value of the device's first field of exactly class T; none without such a field.
template <class T>
std::optional<int32_t> IntFieldOf(const TDevice* Device) {
  if (Device == nullptr) return std::nullopt;
  for (const auto& child : Device->ChildList())
    if (IsExactly<T>(child.get())) {
      const auto value =
          std::get<int64_t>(ConvertFieldValue(static_cast<TField*>(child.get())->Value(), vtInt, int64_t{0}));
      return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    }
  return std::nullopt;
}

TInterlockState InterlockStateOf(TSystem& System) {
  TInterlockState state;
  TMicControl* control = System.GetMicControl();
  if (control == nullptr) return state;
  if (TSecureBusMaster* master = control->GetSecureBusMaster()) {
    state.HasMaster = true;
    state.HeartbeatLost = master->HeartbeatLost();
    state.MasterIsFake = master->IsFake();
    if (const int64_t last = HeartbeatTime(); last != kNoHeartbeat) state.LastHeartbeatMs = last;
    state.NowMs = MonotonicMs();
    state.Mode = IntFieldOf<TSafetyMode>(master);
    state.Mask = IntFieldOf<TCombiEventMask>(master);
  }
  if (TWatermonitor* monitor = control->GetWatermonitor()) {
    state.HasWaterMonitor = true;
    state.WaterError = IntFieldOf<TWaterError>(monitor);
  }
  return state;
}

std::vector<TBeamLaser> BeamLasersOf(const std::vector<TSetpointInfo>& Lasers) {
  std::vector<TBeamLaser> out;
  out.reserve(Lasers.size());
  for (const TSetpointInfo& laser : Lasers) out.push_back({laser.WL, laser.Channel});
  return out;
}

}  // namespace

void SetOpenedHardwareQuery(TOpenedHardwareQuery Query) {
  GOpenedHardwareQuery = std::move(Query);
}

TOpenedHardware OpenedHardware() {
  return GOpenedHardwareQuery ? GOpenedHardwareQuery() : DefaultOpenedHardware();
}

TSystem::TSystem(const TBDCreateArgs& Args)
    : TContainer(Args), FAlignParams(std::make_unique<TAlignParams>()) {
  GOnLaserOutputChange = [](TLaserHead& Head, TField& Output) {
    if (auto* system = dynamic_cast<TSystem*>(Head.GetTopParent())) system->LaserOutputChanged(Head, Output);
  };
  FBusyDevTimer = std::make_unique<QTimer>();
  FBusyDevTimer->setInterval(kBusyDevTimerMs);
  QObject::connect(FBusyDevTimer.get(), &QTimer::timeout, [this] { OnBusyDevTimer(); });
  FBusyDevTimer->start();
  GOnSafetyBusLost = [](TSecureBusMaster& Master) {
    if (auto* system = dynamic_cast<TSystem*>(Master.GetTopParent())) system->SwitchLasersOff();
  };
  GInterlockSystem = this;
  SetInterlockStateQuery(
      [] { return GInterlockSystem != nullptr ? InterlockStateOf(*GInterlockSystem) : TInterlockState{}; });
}

TSystem::~TSystem() {
  if (GInterlockSystem == this) {
    GInterlockSystem = nullptr;
    SetInterlockStateQuery(nullptr);
  }
  FPowerMeasurementAUX.reset();
  FPowerMeasurement.reset();
  FCalibration.reset();
  FAutoAlignment.reset();
  FBusyDevTimer.reset();
  if (PrepareSystemWin().OnStartTransaction) PrepareSystemWin().OnStartTransaction = nullptr;
}

void TSystem::ClearChilds() {
  FPowerMeasurementAUX.reset();
  FPowerMeasurement.reset();
  FCalibration.reset();
  FAutoAlignment.reset();
  TContainer::ClearChilds();
  FLaserDriver = nullptr;
  FMOU = nullptr;
  FMicBody = nullptr;
  FMicControl = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Units

TLaserDriver* TSystem::GetLaserDriver() {
  return CachedExactContainer(*this, FLaserDriver);
}
TMOU* TSystem::GetMOU() {
  return CachedExactContainer(*this, FMOU);
}
TMicBody* TSystem::GetMicBody() {
  return CachedExactContainer(*this, FMicBody);
}
TMicControl* TSystem::GetMicControl() {
  return CachedExactContainer(*this, FMicControl);
}
int32_t TSystem::GetLCUCount() const {
  return ContainerCountOf<TLCU, true>(*this);
}
TLCU* TSystem::GetLCUByIdx(int32_t Idx) const {
  return ContainerByIdxOf<TLCU, true>(*this, Idx);
}
int32_t TSystem::GetCustomLaserCount() const {
  return ContainerCountOf<TCustomLaserContainer, true>(*this);
}
TCustomLaserContainer* TSystem::GetCustomLaserByIdx(int32_t Idx) const {
  return ContainerByIdxOf<TCustomLaserContainer, true>(*this, Idx);
}

std::string TSystem::GetScanner() {
  TMOU* mou = GetMOU();
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  TSlipMirrorFB* mirror = confocal != nullptr ? confocal->GetSlipMirrorTovasel() : nullptr;
  TPosition* position = mirror != nullptr ? mirror->GetPosition() : nullptr;
  if (position != nullptr && std::get<double>(ConvertFieldValue(position->Value(), vtFloat, 1.0)) == 0.0)
    return "Tovasel";
  return "Piezo";
}

bool TSystem::GetHWInitStatus() {
  TMicControl* control = GetMicControl();
  TMicController* controller = control != nullptr ? control->GetMicController() : nullptr;
  TSystemInitStatus* status = controller != nullptr ? controller->GetSystemInitStatus() : nullptr;
  if (status == nullptr) return false;
  return std::get<bool>(ConvertFieldValue(status->GetValue(-1), vtBool, false));
}

void TSystem::SetHWInitStatus(bool Value) {
  TMicControl* control = GetMicControl();
  TMicController* controller = control != nullptr ? control->GetMicController() : nullptr;
  if (TSystemInitStatus* status = controller != nullptr ? controller->GetSystemInitStatus() : nullptr)
    status->SetValueAndWait(Value, 60000);
}

void TSystem::SwitchLasersOff() {
  for (TDevice* device : AllDeviceList()) {
    if (auto* head = dynamic_cast<TLaserHead*>(device)) {
      TLaserEnabled* output = head->GetLaserEnabled();
      if (output != nullptr && FieldNumber(output) != 0) output->SetValue(TVariant(false), 0);
    } else if (auto* laser = dynamic_cast<TCustomLaser*>(device); laser != nullptr && laser->Enabled()) {
      laser->SetEnabled(false);
      laser->DisableInBD();
    }
  }
}

std::function<void()> TSystem::LaserOutputsOffAction() {
  std::vector<std::pair<std::string, std::string>> outputs;  // device and field of the library
  for (TDevice* device : AllDeviceList())
    if (auto* head = dynamic_cast<TLaserHead*>(device))
      if (TLaserEnabled* output = head->GetLaserEnabled(); output != nullptr && !output->FieldName().empty())
        outputs.emplace_back(output->GetDBDeviceName(), output->FieldName());
  return [outputs = std::move(outputs)] {
    for (const auto& [device, field] : outputs) {
      int32_t requestID = -1;
      DVDC_SetValueAsBool(device, field, -1, 0, 0, requestID);  // not awaited
    }
  };
}

void TSystem::LaserOutputChanged(TLaserHead&, TField& Output) {
  if (!FBeamPath.BlockAiryAdjustment())
    SetTubeLensAndPinhole(&Output);
  else
    LogInfo(DVAILog(), "Position of tube lens and pinhole not adjusted. BlockAiryAdjustment = true.");
  TogglePolControllerDefPos();
  SetISMMotorizedLens();
}

// ---------------------------------------------------------------------------------------------
// Beam path

TConfocalUnit* TSystem::ConfocalUnit() {
  TMOU* mou = GetMOU();
  return mou != nullptr ? mou->GetConfocalUnit() : nullptr;
}

TExcitationUnit* TSystem::ExcitationUnit() {
  TMOU* mou = GetMOU();
  return mou != nullptr ? mou->GetExcitationUnit() : nullptr;
}

void TSystem::CloseShutter(TField*) {
  CloseAllShutters(*this);
}

void TSystem::DisableDetectors(TField*) {
  SwitchOffInOneTransaction(*this, [](TDevice& Device) -> TEnabled* {
    auto* detector = dynamic_cast<TDetector*>(&Device);
    return detector != nullptr ? detector->GetEnabled() : nullptr;
  });
}

void TSystem::TogglePolControllerDefPos() {
  TConfocalUnit* confocal = ConfocalUnit();
  if (TPolController* controller = confocal != nullptr ? confocal->GetPolController() : nullptr)
    controller->ToggleDefPolPos();
}

namespace {

// Single-precision values compare equal within a relative 1e-4 (at least 1e-4).
bool SameValue(float A, float B) {
  return std::fabs(A - B) <= std::max(1e-4f * std::min(std::fabs(A), std::fabs(B)), 1e-4f);
}

bool IsSettled(const TPositionDevice* Device) {
  const TPosition* position =
      Device != nullptr ? const_cast<TPositionDevice*>(Device)->GetPosition() : nullptr;
  return position != nullptr && position->FieldState() == fsCurrent;
}

}  // namespace

std::function<TAutoAlignmentMade(TSystem&)> TSystem::MakeAutoAlignment;
std::function<std::unique_ptr<TAutomationProc>(TSystem&)> TSystem::MakeCalibration;
std::function<void(TAutomationProc& Calibration)> TSystem::OnShowCalibrationDlg;
std::function<std::unique_ptr<TAutomationProc>(TSystem&)> TSystem::MakePowerMeasurement;
std::function<std::unique_ptr<TAutomationProc>(TSystem&)> TSystem::MakePowerMeasurementAUX;

void TSystem::ShowCalibrationDlg() {
  if (FCalibration != nullptr && OnShowCalibrationDlg) OnShowCalibrationDlg(*FCalibration);
}

void TSystem::CreateAutoAlignment() {
  *FAlignParams = TAlignParams();
  FAutoAlignment.reset();
  TAlignParams* params = FAlignParams.get();
  if (MakeAutoAlignment) {
    TAutoAlignmentMade made = MakeAutoAlignment(*this);
    FAutoAlignment = std::move(made.Object);
    if (FAutoAlignment != nullptr && made.Params != nullptr) params = made.Params;
  }
  FAlignmentFile =
      std::make_unique<TAlignmentFile>(GetDataFolder(), [this] { return CurrentAlignConfiguration(*this); });
  std::string error;
  if (!FAlignmentFile->Load(*params, error)) ShowAutomationMessage(error);
  if (params != FAlignParams.get()) *FAlignParams = *params;
}

void TSystem::SetBeamAlign(TField* AFld) {
  auto* device = AFld != nullptr ? dynamic_cast<TAutomationDevice*>(AFld->GetParent()) : nullptr;
  if (device == nullptr || FHasError || device->HasError() || FAlignmentFile == nullptr) return;
  TMicBody* body = GetMicBody();
  TObjective* objective = body != nullptr ? body->GetObjective() : nullptr;
  if (objective == nullptr || dynamic_cast<TPosition*>(AFld) == nullptr) return;
  if (dynamic_cast<TMajorDichroic*>(device) == nullptr && dynamic_cast<TSlipMirrorFB*>(device) == nullptr &&
      dynamic_cast<TObjective*>(device) == nullptr)
    return;
  TConfocalUnit* confocal = ConfocalUnit();
  TSlipMirrorFB* slip = confocal != nullptr ? confocal->GetSlipMirrorTovasel() : nullptr;
  if (!IsSettled(confocal != nullptr ? confocal->GetMajorDichroic() : nullptr) || !IsSettled(objective) ||
      (slip != nullptr && !IsSettled(slip)))
    return;

  uint64_t transaction = 0;
  if (DVDC_CreateTransaction(transaction, false) != 0) return;
  TExcitationUnit* excitation = ExcitationUnit();
  for (int32_t i = 0; excitation != nullptr && i < excitation->GetInputChannelCount(); ++i) {
    TInputChannel* channel = excitation->GetInputChannelByIdx(i);
    const int32_t key = channel->GetInputChannelIndex();
    int32_t tx = 0, ty = 0;
    TTiltMirror* tilt = channel->GetTiltMirror();
    if (tilt != nullptr && FAlignmentFile->GetAlignTiltmirror(tx, ty, key))
      for (const auto& [field, target] :
           {std::pair<TField*, int32_t>{tilt->GetPositionX(), tx}, {tilt->GetPositionY(), ty}})
        if (field != nullptr && std::lround(FieldNumber(field)) != target)
          field->SetValue(TVariant(int64_t{target}), transaction);
    float bx = 0, by = 0;
    TBeamDisplacer* beam = channel->GetBeamDisplacer();
    if (beam != nullptr && FAlignmentFile->GetAlignBeamdisplacer(bx, by, key))
      for (const auto& [field, target] :
           {std::pair<TField*, float>{beam->GetPositionX(), bx}, {beam->GetPositionY(), by}})
        if (field != nullptr && !SameValue(static_cast<float>(FieldNumber(field)), target))
          field->SetValue(TVariant(static_cast<double>(target)), transaction);
  }
  int32_t request = -1;
  if (DVDC_StartTransaction(transaction, request) == 0) {
    AddBusyDevByID("", "", request);
    WaitForTransaction(request, kTransactionTimeoutMs);
  }
  DVDC_DestroyTransaction(transaction);
}

void TSystem::SetAutofocus(TField* AFld) {
  vsk::SetAutofocus(*this, AFld);
}

bool TSystem::EnableAutofocus(bool Enable, std::string& Msg) {
  return vsk::EnableAutofocus(*this, Enable, Msg);
}

std::vector<int32_t> TSystem::BeamPathAllLaserWavelengths() {
  return GetAllLaserWavelengths(wtNominal);
}

std::vector<TBeamLaser> TSystem::BeamPathActiveLasers() {
  return ActiveLasers();
}

std::function<std::string(int32_t)> TSystem::AlignedDichroicRecord;

std::string TSystem::AlignedDichroicPosition(int32_t Channel) {
  return AlignedDichroicRecord ? AlignedDichroicRecord(Channel) : std::string();
}

bool TSystem::IsISMDetectorActive() {
  TMOU* mou = GetMOU();
  TDetectionUnit* detection = mou != nullptr ? mou->GetDetectionUnit() : nullptr;
  if (detection == nullptr) return false;
  for (TDevice* device : detection->AllDeviceList()) {
    auto* array = dynamic_cast<TGRX23Array*>(device);
    if (array != nullptr && !array->HasError() && array->GetGlobalState()) return true;
  }
  return false;
}

std::vector<TBeamPathTree::TChannelIris> TSystem::InputChannelIrises() {
  std::vector<TChannelIris> irises;
  TExcitationUnit* excitation = ExcitationUnit();
  if (excitation == nullptr) return irises;
  for (int32_t i = 0; i < excitation->GetInputChannelCount(); ++i)
    if (TIris* iris = excitation->GetInputChannelByIdx(i)->GetIris()) irises.push_back({iris, i});
  return irises;
}

bool TSystem::IsAuxChannel(int32_t Channel) {
  TExcitationUnit* excitation = ExcitationUnit();
  if (excitation == nullptr || Channel < 0 || Channel >= excitation->GetInputChannelCount()) return false;
  return dynamic_cast<TAuxChannel*>(excitation->GetInputChannelByIdx(Channel)) != nullptr;
}

TField* TSystem::TubeLensPosition() {
  TConfocalUnit* confocal = ConfocalUnit();
  TTubeLens* lens = confocal != nullptr ? confocal->GetTubeLens() : nullptr;
  return lens != nullptr ? lens->GetPosition() : nullptr;
}

TPinhole* TSystem::Pinhole() {
  TConfocalUnit* confocal = ConfocalUnit();
  return confocal != nullptr ? confocal->GetPinhole() : nullptr;
}

TField* TSystem::GalvoSlipMirrorPosition() {
  TConfocalUnit* confocal = ConfocalUnit();
  TSlipMirrorFB* mirror = confocal != nullptr ? confocal->GetSlipMirrorTovasel() : nullptr;
  return mirror != nullptr ? mirror->GetPosition() : nullptr;
}

TField* TSystem::SidePortPosition() {
  TMicBody* body = GetMicBody();
  TSidePort* port = body != nullptr ? body->GetSidePort() : nullptr;
  return port != nullptr ? port->GetPosition() : nullptr;
}

std::vector<TBeamLaser> TSystem::ActiveLasers() {
  return BeamLasersOf(GetActiveLaserWavelengthsAndIndex(wtNominal));
}

std::vector<TBeamLaser> TSystem::AllLasers() {
  return BeamLasersOf(GetAllLaserWavelengthsAndIndex(wtNominal));
}

TAutomationField* TSystem::PinholeLEDInPath() {
  TConfocalUnit* confocal = ConfocalUnit();
  TPinholeLED* led = confocal != nullptr ? confocal->GetPinholeLED() : nullptr;
  return led != nullptr ? led->GetEnabled() : nullptr;
}

void TSystem::Log(TBeamPathLogLevel Level, const std::string& Text) {
  switch (Level) {
    case blWarning:
      LogWarn(DVAILog(), Text);
      break;
    case blInfo:
      LogInfo(DVAILog(), Text);
      break;
    case blDebug:
      LogDebug(DVAILog(), Text);
      break;
  }
}

namespace {

// The lens of the array detector as the beam-path rule drives it.
class TSystemISMLens : public TBeamPathTree::TISMLens {
 public:
  explicit TSystemISMLens(TISMLensBase& Lens) : FLens(Lens) {}
  bool IsMotorized() override { return dynamic_cast<TISMMotorizedLens*>(&FLens) != nullptr; }
  bool GetCheckSelectedLens() override { return FLens.GetCheckSelectedLens(); }
  bool GetMotorPositionLocked() override {
    auto* motorized = dynamic_cast<TISMMotorizedLens*>(&FLens);
    return motorized != nullptr && motorized->GetMotorPositionLocked();
  }
  void MoveToCalibPos(const std::string& Scanner, const std::string& Objective, float WL) override {
    if (auto* motorized = dynamic_cast<TISMMotorizedLens*>(&FLens))
      motorized->MoveToCalibPos(Scanner, Objective, WL);
  }

 private:
  TISMLensBase& FLens;
};

}  // namespace

TBeamPathTree::TISMLens* TSystem::ISMLens() {
  FISMLens.reset();
  TMOU* mou = GetMOU();
  TDetectionUnit* detection = mou != nullptr ? mou->GetDetectionUnit() : nullptr;
  if (detection == nullptr) return nullptr;
  for (int32_t g = 0; g < detection->GetDetectorGroupCount(); ++g) {
    TDetectorGroup* group = detection->GetDetectorGroupByIdx(g);
    for (int32_t a = 0; a < group->GetDetectorAssemblyCount(); ++a) {
      auto* assembly = dynamic_cast<TGRX23ArrayAssembly*>(group->GetDetectorAssemblyByIdx(a));
      if (assembly == nullptr) continue;
      TISMLensBase* lens = assembly->GetISMLens();
      if (lens == nullptr) return nullptr;
      FISMLens = std::make_unique<TSystemISMLens>(*lens);
      return FISMLens.get();
    }
  }
  return nullptr;
}

bool TSystem::IsTovaselInBeam() {
  return GetScanner() == "Tovasel";
}

std::string TSystem::ObjectivePositionText() {
  TMicBody* body = GetMicBody();
  TObjective* objective = body != nullptr ? body->GetObjective() : nullptr;
  return objective != nullptr ? objective->GetCurrentPositionString() : std::string();
}

bool GetValidExtLasers(TSystem* System, TExtLasWrapper* Wrapper) {
  if (System == nullptr || Wrapper == nullptr) return false;
  TMOU* mou = System->GetMOU();
  TExcitationUnit* excitation = mou != nullptr ? mou->GetExcitationUnit() : nullptr;
  if (excitation == nullptr) return false;
  bool found = false;
  for (int32_t i = 0; i < excitation->GetAUXChannelCount(); ++i) {
    TAuxChannel* channel = excitation->GetAUXChannelByIdx(i);
    if (channel == nullptr || channel->GetAttenuator() == nullptr || channel->GetShutter() == nullptr)
      continue;
    TCustomLaserContainer* container =
        i < System->GetCustomLaserCount() ? System->GetCustomLaserByIdx(i) : nullptr;
    TCustomLaser* laser = container != nullptr ? container->GetCustomLaser() : nullptr;
    if (laser == nullptr || laser->GetWavelength() == nullptr) continue;
    Wrapper->ExtLas.push_back(laser);
    Wrapper->AuxChan.push_back(channel);
    found = true;
  }
  return found;
}

// ---------------------------------------------------------------------------------------------
// Lasers

void TSystem::ForEachCoupledLaser(bool ActiveOnly,
                                  const std::function<void(TLaserAssembly&, int32_t)>& Visit) {
  for (int32_t u = 0; u < GetLCUCount(); ++u) {
    TLCU* lcu = GetLCUByIdx(u);
    for (int32_t a = 0; a < lcu->GetLaserAssemblyCount(); ++a) {
      TLaserAssembly* assembly = lcu->GetLaserAssemblyByIdx(a);
      if (ActiveOnly) {
        TLaserHead* head = assembly->GetLaserHead();
        if (head == nullptr || !BoolValue(head->GetLaserEnabled())) continue;
      }
      Visit(*assembly, u);
    }
  }
}

std::vector<TSetpointInfo> TSystem::LaserWavelengthsAndIndex(TWavelengthType WLtype, bool ActiveOnly) {
  std::vector<TSetpointInfo> lasers;
  ForEachCoupledLaser(ActiveOnly, [&](TLaserAssembly& assembly, int32_t unit) {
    lasers.push_back({assembly.Wavelength(WLtype), unit});
  });
  TMOU* mou = GetMOU();
  TExcitationUnit* excitation = mou != nullptr ? mou->GetExcitationUnit() : nullptr;
  for (int32_t i = 0; i < GetCustomLaserCount(); ++i) {
    TCustomLaser* laser = GetCustomLaserByIdx(i)->GetCustomLaser();
    // The external laser feeds the auxiliary channel of the same index of the excitation unit.
    TAuxChannel* channel = excitation != nullptr ? excitation->GetAUXChannelByIdx(i) : nullptr;
    if (laser == nullptr || channel == nullptr) continue;
    TAUXWavelength* wavelength = laser->GetWavelength();
    if (wavelength == nullptr || (ActiveOnly && !laser->Enabled())) continue;
    const auto wl = std::get<int64_t>(ConvertFieldValue(wavelength->Value(), vtInt, int64_t{0}));
    lasers.push_back({static_cast<int32_t>(wl), channel->GetInputChannelIndex()});
  }
  std::stable_sort(lasers.begin(), lasers.end(), [](const TSetpointInfo& l, const TSetpointInfo& r) {
    return l.WL != r.WL ? l.WL < r.WL : l.Channel < r.Channel;
  });
  return lasers;
}

std::vector<int32_t> TSystem::LaserWavelengths(TWavelengthType WLtype, bool ActiveOnly) {
  std::vector<int32_t> wavelengths;
  ForEachCoupledLaser(ActiveOnly, [&](TLaserAssembly& assembly, int32_t) {
    wavelengths.push_back(assembly.Wavelength(WLtype));
  });
  std::sort(wavelengths.begin(), wavelengths.end());
  return wavelengths;
}

std::vector<int32_t> TSystem::GetAllLaserWavelengths(TWavelengthType WLtype) {
  return LaserWavelengths(WLtype, false);
}
std::vector<int32_t> TSystem::GetActiveLaserWavelengths(TWavelengthType WLtype) {
  return LaserWavelengths(WLtype, true);
}
std::vector<TSetpointInfo> TSystem::GetAllLaserWavelengthsAndIndex(TWavelengthType WLtype) {
  return LaserWavelengthsAndIndex(WLtype, false);
}
std::vector<TSetpointInfo> TSystem::GetActiveLaserWavelengthsAndIndex(TWavelengthType WLtype) {
  return LaserWavelengthsAndIndex(WLtype, true);
}

// ---------------------------------------------------------------------------------------------
// Checks

void TSystem::CheckMandatoryContainer() {
  TMOU* mou = GetMOU();
  TExcitationUnit* excitation = mou != nullptr ? mou->GetExcitationUnit() : nullptr;
  TDetectionUnit* detection = mou != nullptr ? mou->GetDetectionUnit() : nullptr;
  const int32_t lcus = GetLCUCount();
  const bool complete = GetLaserDriver() != nullptr && mou != nullptr && GetMicBody() != nullptr &&
                        GetMicControl() != nullptr && excitation != nullptr &&
                        mou->GetConfocalUnit() != nullptr && detection != nullptr && lcus >= 1 &&
                        GetLCUByIdx(0)->GetLaserAssemblyCount() >= 1 &&
                        excitation->GetInputChannelCount() >= 1 &&
                        excitation->GetInputChannelCount() >= lcus && detection->GetDetectorGroupCount() >= 1;
  if (!complete) FHasError = true;
}

void TSystem::Missing(const std::string& Line) {
  FLastErrorMsg += Line + "\r\n";
  FHasError = true;
}

void TSystem::CheckMandatoryDevices() {
  FLastErrorMsg = "Missing components:\r\n";
  const bool hadError = FHasError;
  FHasError = false;
  CheckMandatoryContainer();
  if (FHasError) {
    FLastErrorMsg += "Container";
    return;
  }
  CheckUnits(OpenedHardware());
  FHasError = FHasError || hadError;
}

void TSystem::CheckUnits(const TOpenedHardware& Opened) {
  const auto n = [](int32_t index) { return std::to_string(index + 1); };
  TLaserDriver* driver = GetLaserDriver();
  if (driver->GetVCY() == nullptr) Missing("VCY");
  if (driver->GetVUXD() == nullptr) Missing("VUXD");

  for (int32_t u = 0; u < GetLCUCount(); ++u) {
    TLCU* lcu = GetLCUByIdx(u);
    for (int32_t a = 0; a < lcu->GetLaserAssemblyCount(); ++a) {
      TLaserAssembly* assembly = lcu->GetLaserAssemblyByIdx(a);
      const std::string where = "(LCU " + n(u) + "; LaserAssembly " + n(a) + ")";
      if (assembly->GetLaserHead() == nullptr) Missing("LaserHead " + where);
      if (assembly->GetAttenuator() == nullptr) Missing("LaserAttenuator " + where);
    }
    if (lcu->GetMainAttenuator() == nullptr) Missing("MainAttenuator (LCU " + n(u) + ")");
    if (lcu->GetShutter() == nullptr) Missing("Shutter (LCU " + n(u) + ")");
  }

  TMOU* mou = GetMOU();
  TExcitationUnit* excitation = mou->GetExcitationUnit();
  for (int32_t i = 0; i < excitation->GetInputChannelCount(); ++i) {
    TInputChannel* channel = excitation->GetInputChannelByIdx(i);
    if (channel->GetBeamDisplacer() == nullptr)
      Missing("BeamDisplacer (InputChannel " + std::to_string(i) + ")");
    if (channel->GetTiltMirror() == nullptr) Missing("TiltMirror (InputChannel " + std::to_string(i) + ")");
  }

  TConfocalUnit* confocal = mou->GetConfocalUnit();
  if (confocal->GetFilterFocusCamera() == nullptr) Missing("FilterFocusCamera");
  if (confocal->GetMajorDichroic() == nullptr) Missing("MajorDichroic");
  if (confocal->GetTubeLens() == nullptr) Missing("TubeLens");
  if (confocal->GetPinhole() == nullptr) Missing("Pinhole");
  if (confocal->GetPinholeLED() == nullptr) Missing("PinholeLED");
  if (confocal->GetSlipMirrorCalib() == nullptr) Missing("SlipMirrorCalib");
  if (confocal->GetPowerDiode() == nullptr) Missing("PowerDiode");
  if (confocal->GetFocusCamera() == nullptr || !Opened.FocusCamera) Missing("FocusCamera");
  if (confocal->GetPinholeCamera() == nullptr || !Opened.PinholeCamera) Missing("PinholeCamera");
  if (confocal->GetLaserbeamCamera() == nullptr || !Opened.LaserbeamCamera) Missing("LaserbeamCamera");
  if (confocal->GetTovasel() != nullptr && !Opened.GalvoScanner) Missing("Tovasel");

  TDetectionUnit* detection = mou->GetDetectionUnit();
  const int32_t groups = detection->GetDetectorGroupCount();
  for (int32_t i = 0; i < groups; ++i) {
    TDetectorGroup* group = detection->GetDetectorGroupByIdx(i);
    const int32_t assemblies = group->GetDetectorAssemblyCount();
    for (int32_t j = 0; j < assemblies; ++j) {
      TDetectorAssembly* assembly = group->GetDetectorAssemblyByIdx(j);
      const std::string where =
          "(DetectorGroup " + std::to_string(i) + "; DetectorAssembly " + std::to_string(j) + ")";
      if (assembly->GetFilter() == nullptr) Missing("EmissionFilter " + where);
      if (assembly->GetDetector() == nullptr) Missing("Detector " + where);
    }
    if (assemblies > 1 && group->GetDichroic() == nullptr)
      Missing("Beamsplitter (DetectorGroup " + std::to_string(i) + ")");
  }
  if (detection->GetFilterWheelEmission() == nullptr) Missing("EmissionFilter");
  if (groups > 1 && detection->GetBeamsplitter12_34() == nullptr) {
    const bool ismPair = groups == 2 && IsExactly<TDetectorGroupISM>(detection->GetDetectorGroupByIdx(1)) &&
                         detection->GetBeamsplitter1234_56() != nullptr;
    if (!ismPair) Missing("Beamsplitter12_34");
  }
  if (groups > 2 && detection->GetBeamsplitter1234_56() == nullptr) Missing("Beamsplitter1234_56");

  TMicBody* body = GetMicBody();
  if (body->GetSidePort() == nullptr) Missing("SidePort");
  if (TObjective* objective = body->GetObjective(); objective == nullptr || objective->GetPositionCount() < 1)
    Missing("Objective");
  if (body->GetTransIllumination() == nullptr) Missing("TransIllumination");
  if (body->GetPiezoScanner() != nullptr && !Opened.PiezoScanner) Missing("PIScanner");

  TMicControl* control = GetMicControl();
  if (control->GetMicController() == nullptr) Missing("MicController");
  if (control->GetBeamBlanking() == nullptr) Missing("BeamBlanking");
  if (control->GetMarkerSwitch() == nullptr) Missing("MarkerSwitch");
  if (control->GetSecureBox() == nullptr) Missing("SecureBox");
  if (control->GetSecureBusMaster() == nullptr) Missing("SecureBusMaster");
  if (control->GetWatermonitor() == nullptr) Missing("Watermonitor");
  if (control->GetTCSPC() == nullptr || !Opened.TCSPC) Missing("TCSPC");

  if (!Opened.PiezoScanner && !Opened.GalvoScanner) Missing("Scanner");
}

// ---------------------------------------------------------------------------------------------
// Paths and update

void TSystem::UpdateOpPahts() {
  TContainer::UpdateOpPahts();
  // The laser paths follow the system paths downstream: along a cycle they would never end.
  if (!FOpPathError.empty()) return;
  // Built once per load; a second update (Reinit) keeps those already there.
  for (TDevice* device : FAllDeviceList)
    for (TOpPath* path : device->OpPathList())
      if (path->PathType() == ptLaser) return;
  int32_t index = 0;
  std::vector<TLaserHead*> heads;
  for (TDevice* device : FAllDeviceList) {
    auto* head = dynamic_cast<TLaserHead*>(device);
    if (head == nullptr) continue;
    heads.push_back(head);
    if (head->OpPathCount() == 0) continue;
    TOpPath* first = head->GetOpPathByIdx(0);
    TOpPath* path = CreateLaserPath(*head, first->ToDevName());
    path->SetToDev(first->ToDev());
    path->SetFromDev(nullptr);
    path->SetPathIdx(index);
    path->SetPathColor(WLtoColor(static_cast<float>(head->Wavelength(wtNominal))));
    path->SetPathShow(true);
    AddLaserPath(*path);
    ++index;
  }
  for (TLaserHead* head : heads) head->UpdateOpPaths();
}

void TSystem::AddLaserPath(TOpPath& Path) {
  if (Path.ToDevName().empty()) return;
  TDevice* device = GetDeviceByName(Path.ToDevName());
  if (device == nullptr) return;
  // The list grows with the paths added here.
  const TOpPathList paths = device->OpPathList();
  for (TOpPath* next : paths) {
    if (next->PathType() == ptLaser || next->PathType() == ptFluorescence || next->ToDev() == nullptr)
      continue;
    TOpPath* laser = CreateLaserPath(*device, next->ToDev()->GetName());
    laser->SetToDev(next->ToDev());
    laser->SetFromDev(Path.Dev());
    laser->SetPathIdx(Path.PathIdx());
    laser->SetPathColor(Path.PathColor());
    laser->SetPathShow(Path.PathShow());
    AddLaserPath(*laser);
  }
}

void TSystem::Update() {
  TContainer::Update();
  if (!FOpPathError.empty()) {
    SetError(FOpPathError);
    return;
  }
  CheckMandatoryDevices();
  if (FHasError) return;
  TSecureBusMasterThread* keepAlive = SecureBusMasterThread();
  if (keepAlive == nullptr) {
    ShowAutomationMessage("SecureBusMasterThread not assigned");
    return;
  }
  keepAlive->SetOnBusLost(LaserOutputsOffAction());
  if (!keepAlive->Started()) keepAlive->Start();
  if (FAlignmentFile == nullptr || (FAutoAlignment == nullptr && MakeAutoAlignment)) CreateAutoAlignment();
  if (FCalibration == nullptr && MakeCalibration) FCalibration = MakeCalibration(*this);
  if (FPowerMeasurement == nullptr && MakePowerMeasurement) FPowerMeasurement = MakePowerMeasurement(*this);
  if (FPowerMeasurementAUX == nullptr && MakePowerMeasurementAUX)
    FPowerMeasurementAUX = MakePowerMeasurementAUX(*this);
  if (BDDisplay() == nullptr && BuildExpertView) BuildExpertView(*this);
  TogglePolControllerDefPos();
}

void TSystem::ShowBlockDiagram(QWidget*) {
  if (BDDisplay() != nullptr) TContainer::ShowBlockDiagram(nullptr);
}

void TSystem::OnCloseBD() {}

void TSystem::Reinit() {
  TContainer::Reinit();
  Update();
  if (FMainBD != nullptr) FMainBD->ReInit();
}

// ---------------------------------------------------------------------------------------------
// Busy devices

void TSystem::InitBusyDevsOfInterest() {
  PrepareSystemWin().OnStartTransaction = [this](const std::string& DevName, const std::string& FldName,
                                                 int32_t RequestID) {
    AddBusyDevByID(DevName, FldName, RequestID);
  };
  FBusyDevsOfInterest.clear();
  const auto add = [this](TAutomationDevice* device) {
    if (device != nullptr) FBusyDevsOfInterest.push_back(device->GetDBDeviceName());
  };
  for (int32_t u = 0; u < GetLCUCount(); ++u) {
    TLCU* lcu = GetLCUByIdx(u);
    add(lcu->GetMainAttenuator());
    for (int32_t a = 0; a < lcu->GetLaserAssemblyCount(); ++a)
      add(lcu->GetLaserAssemblyByIdx(a)->GetAttenuator());
  }
  TMOU* mou = GetMOU();
  TExcitationUnit* excitation = mou != nullptr ? mou->GetExcitationUnit() : nullptr;
  for (int32_t i = 0; excitation != nullptr && i < excitation->GetInputChannelCount(); ++i) {
    TInputChannel* channel = excitation->GetInputChannelByIdx(i);
    add(channel->GetIris());
    if (auto* aux = dynamic_cast<TAuxChannel*>(channel)) add(aux->GetAttenuator());
  }
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  if (confocal != nullptr) {
    add(confocal->GetPolController());
    add(confocal->GetMajorDichroic());
    add(confocal->GetSlipMirrorCalib());
    add(confocal->GetSlipMirrorTovasel());
  }
  if (TMicBody* body = GetMicBody()) {
    add(body->GetSidePort());
    add(body->GetFilterTurret());
    add(body->GetAutofocus());
  }
  if (confocal != nullptr) {
    add(confocal->GetTubeLens());
    add(confocal->GetPinhole());
  }
  if (TDetectionUnit* detection = mou != nullptr ? mou->GetDetectionUnit() : nullptr) {
    add(detection->GetFilterWheelEmission());
    add(detection->GetBeamsplitter1234_56());
    add(detection->GetBeamsplitter12_34());
    add(detection->GetBeamsplitterExit());
    for (int32_t i = 0; i < detection->GetDetectorGroupCount(); ++i) {
      TDetectorGroup* group = detection->GetDetectorGroupByIdx(i);
      add(group->GetDichroic());
      for (int32_t j = 0; j < group->GetDetectorAssemblyCount(); ++j)
        add(group->GetDetectorAssemblyByIdx(j)->GetFilter());
    }
  }
}

void TSystem::AddBusyDev(const std::string& DevName, const std::string& FldName, int32_t RequestID) {
  const bool ofInterest =
      std::any_of(FBusyDevsOfInterest.begin(), FBusyDevsOfInterest.end(),
                  [&](const std::string& name) { return EqualsIgnoreCase(name, DevName); });
  if (ofInterest) AddBusyDevByID(DevName, FldName, RequestID);
}

void TSystem::AddBusyDevByID(const std::string& DevName, const std::string& FldName, int32_t RequestID) {
  if (RequestID < 0) return;
  TBusyDev entry{DevName, FldName, RequestID, NowTick()};
  {
    std::lock_guard lock(FBusyDevLock);
    auto same = FBusyDevList.end();
    if (!DevName.empty())
      same = std::find_if(FBusyDevList.begin(), FBusyDevList.end(), [&](const TBusyDev& busy) {
        return busy.DeviceName == DevName && busy.FieldName == FldName;
      });
    if (same != FBusyDevList.end())
      *same = std::move(entry);
    else
      FBusyDevList.push_back(std::move(entry));
  }
  if (OnBusyDeviceChange) OnBusyDeviceChange(true);
}

void TSystem::RemoveBusyDev(int32_t RequestID) {
  bool empty = false;
  {
    std::lock_guard lock(FBusyDevLock);
    const auto it = std::find_if(FBusyDevList.begin(), FBusyDevList.end(),
                                 [&](const TBusyDev& busy) { return busy.RequestID == RequestID; });
    if (it != FBusyDevList.end()) {
      FBusyDevList.erase(it);
    } else {
      for (size_t i = FBusyDevList.size(); i-- > 0;) {
        TRequestStatus status = rsRunning;
        if (DVDC_GetRequestStatus(FBusyDevList[i].RequestID, status) == 0 && status == rsDone)
          FBusyDevList.erase(FBusyDevList.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    empty = FBusyDevList.empty();
  }
  if (empty && OnBusyDeviceChange) OnBusyDeviceChange(false);
}

void TSystem::OnBusyDevTimer() {
  FBusyDevTimer->stop();
  bool empty = false;
  {
    std::lock_guard lock(FBusyDevLock);
    const uint32_t now = NowTick();
    std::erase_if(FBusyDevList,
                  [&](const TBusyDev& busy) { return now - busy.StartTick > kBusyDevTimeoutMs; });
    empty = FBusyDevList.empty();
  }
  if (empty && OnBusyDeviceChange) OnBusyDeviceChange(false);
  FBusyDevTimer->start();
}

bool TSystem::GetIsDevBusy() const {
  std::lock_guard lock(FBusyDevLock);
  return !FBusyDevList.empty();
}

std::vector<TBusyDev> TSystem::BusyDevList() const {
  std::lock_guard lock(FBusyDevLock);
  return FBusyDevList;
}

}  // namespace vsk

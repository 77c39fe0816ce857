/*
 * Gathers the fields that automation procedures may change, saves and restores their values, and
 * watches the laser interlock meanwhile. The constructor fills the field list once through the
 * device getters, and PreProcess and PostProcess then work on that same list. The getters walk
 * down from the system unit by unit and give null at the first missing link, which AddIf turns
 * into a skipped entry, so an instrument with fewer devices simply has a shorter list. The
 * interlock check itself is a single function shared by all procedures.
 */
#include "instrument/system/AutomationProc.h"

#include <vector>

#include "instrument/automation/AutomationUI.h"
#include "instrument/model/FilterList.h"
#include "instrument/system/FieldValues.h"

namespace vsk {
namespace {

TLiveInterlockCheck GLiveInterlockCheck;

int32_t IntOf(const TVariant& Value) {
  // The conversion to vtInt has to leave an int64_t in the variant, because std::get throws for
  // any other alternative.
  return static_cast<int32_t>(std::get<int64_t>(ConvertFieldValue(Value, vtInt, int64_t{0})));
}

// The catalogue filter of the dichroic's position `Index`, named fresh from the device.
TBaseFilter* PositionFilter(TField& Names, int32_t Index) {
  TFilterList* catalogue = FilterList();
  // Without a catalogue there is no filter, and both callers treat a null filter as one that does
  // not reflect.
  if (catalogue == nullptr) return nullptr;
  const TVariant name = ConvertFieldValue(Names.GetValue(Index), vtString, std::string());
  return catalogue->GetFilterByName(std::get<std::string>(name), ftUnknown);
}

void AddIf(TFieldValueList& List, TField* Field) {
  if (Field != nullptr) List.Add(Field);
}

}  // namespace

void SetLiveInterlockCheck(TLiveInterlockCheck Check) {
  // Replaces the check installed before; passing an empty function removes it, and the interlock
  // then counts as closed.
  GLiveInterlockCheck = std::move(Check);
}

bool CheckLiveInterlock(TSystem& System, std::string& Reason) {
  // Cleared first, so that a passed check leaves no text from an earlier round behind.
  Reason.clear();
  // The function is tested before the call, since calling an empty std::function throws.
  return !GLiveInterlockCheck || GLiveInterlockCheck(System, Reason);
}

TAutomationProc::TAutomationProc(TSystem* Sys) : FSystem(Sys), FInterlockTimer(std::make_unique<QTimer>()) {
  FInterlockTimer->setInterval(1000);
  // The lambda captures this without a guard, which holds because the timer belongs to this object
  // and its connection ends with it. The call is virtual, so an override in a derived class runs
  // on each tick. The timer is not started here.
  QObject::connect(FInterlockTimer.get(), &QTimer::timeout, [this] { OnInterlockTimer(); });
  // With no usable system the list stays empty and the object stays not ready; nothing here tries
  // again later.
  if (!Usable()) return;
  AddFields();
  FIsReady = true;
}

TAutomationProc::~TAutomationProc() = default;

void TAutomationProc::AddFields() {
  TFieldValueList& list = FFieldValueList;
  AddIf(list, FirstFieldOf<TLaserFrequency>(GetVUXD()));
  if (TMajorDichroic* md = GetMajorDichroic()) AddIf(list, md->GetPosition());
  if (TPinhole* pinhole = GetPinhole()) AddIf(list, pinhole->GetPosition());
  if (TPinholeLED* led = GetPinholeLED()) {
    AddIf(list, led->GetEnabled());
    AddIf(list, FirstFieldOf<TBrightness>(led));
  }
  if (TSlipMirrorCalib* calib = GetSlipMirrorCalib()) AddIf(list, calib->GetPosition());
  if (TSidePort* port = GetSidePort()) AddIf(list, port->GetPosition());
  if (TBeamBlanking* blanking = GetBeamBlanking()) AddIf(list, blanking->GetEnabled());
  for (int32_t u = 0; u < FSystem->GetLCUCount(); ++u) {
    TLCU* lcu = FSystem->GetLCUByIdx(u);
    // A null unit is skipped and does not end the walk, so the units after it are still listed;
    // the assemblies below are handled alike.
    if (lcu == nullptr) continue;
    for (int32_t a = 0; a < lcu->GetLaserAssemblyCount(); ++a) {
      TLaserAssembly* assembly = lcu->GetLaserAssemblyByIdx(a);
      if (assembly == nullptr) continue;
      if (TLaserHead* head = assembly->GetLaserHead()) {
        AddIf(list, head->GetLaserIntensity());
        AddIf(list, head->GetLaserEnabled());
        AddIf(list, head->GetLaserCW());
      }
      if (TAttenuator* attenuator = assembly->GetAttenuator()) AddIf(list, attenuator->GetPosition());
    }
    if (TMainAttenuator* main = lcu->GetMainAttenuator()) AddIf(list, main->GetPosition());
    if (TShutter* shutter = lcu->GetShutter()) AddIf(list, shutter->GetEnabled());
  }
  TMOU* mou = FSystem->GetMOU();
  if (TExcitationUnit* excitation = mou != nullptr ? mou->GetExcitationUnit() : nullptr)
    for (int32_t c = 0; c < excitation->GetAUXChannelCount(); ++c) {
      TAuxChannel* aux = excitation->GetAUXChannelByIdx(c);
      if (aux == nullptr) continue;
      if (TShutter* shutter = aux->GetShutter()) AddIf(list, shutter->GetEnabled());
      AddIf(list, FirstFieldOf<TPositionIntensity>(aux->GetAttenuator()));
    }
}

void TAutomationProc::OnInterlockTimer() {
  // Stopped for the whole round, so that a slow check or a message that stays open for longer than
  // the interval cannot bring in a second round on top of this one.
  FInterlockTimer->stop();
  std::string reason;
  if (FSystem == nullptr || CheckLiveInterlock(*FSystem, reason)) {
    FIsInterlock = false;
  } else {
    // Set before the message is shown, so code that runs while it is open already sees the
    // interlock as open. A later round that finds it closed clears the flag again.
    FIsInterlock = true;
    ShowAutomationMessage("Measurement stopped on Interlock. \r\n" + reason);
  }
  // Runs whatever the result, so a direct call also starts a timer that was not running. The next
  // round comes a full interval after this one has ended.
  FInterlockTimer->start();
}

bool TAutomationProc::PreProcess() {
  if (!FIsReady) return false;
  // Has to happen before the procedure's first change: a later capture would take the procedure's
  // own values as the ones to restore.
  FFieldValueList.GetAllFieldValues();
  return true;
}

bool TAutomationProc::PostProcess() {
  if (!FIsReady) return false;
  return FFieldValueList.SetAllFieldValues();
}

TConfocalUnit* TAutomationProc::ConfocalUnit() const {
  // Tests only for null and not for a system error, so the getters that rest on it alone still
  // work while the system is in error.
  TMOU* mou = FSystem != nullptr ? FSystem->GetMOU() : nullptr;
  return mou != nullptr ? mou->GetConfocalUnit() : nullptr;
}

TMajorDichroic* TAutomationProc::GetMajorDichroic() const {
  TConfocalUnit* confocal = ConfocalUnit();
  return confocal != nullptr ? confocal->GetMajorDichroic() : nullptr;
}
TPinhole* TAutomationProc::GetPinhole() const {
  TConfocalUnit* confocal = ConfocalUnit();
  return confocal != nullptr ? confocal->GetPinhole() : nullptr;
}
TPinholeLED* TAutomationProc::GetPinholeLED() const {
  TConfocalUnit* confocal = ConfocalUnit();
  return confocal != nullptr ? confocal->GetPinholeLED() : nullptr;
}
TPowerDiode* TAutomationProc::GetPowerDiode() const {
  TConfocalUnit* confocal = ConfocalUnit();
  return confocal != nullptr ? confocal->GetPowerDiode() : nullptr;
}
TObjective* TAutomationProc::GetObjective() const {
  TMicBody* body = FSystem != nullptr ? FSystem->GetMicBody() : nullptr;
  return body != nullptr ? body->GetObjective() : nullptr;
}

// Way is expanded after the Usable test, so it may dereference FSystem, and it is evaluated once
// through the local variable. Name serves both as the getter here and as the method called on the
// unit, so the two must be spelled alike.
#define VSK_GUARDED(Type, Name, Way)                 \
  Type* TAutomationProc::Name() const {              \
    if (!Usable()) return nullptr;                   \
    auto* unit = Way;                                \
    return unit != nullptr ? unit->Name() : nullptr; \
  }
VSK_GUARDED(TPowermeter, GetPowermeter, FSystem->GetMicBody())
VSK_GUARDED(TSidePort, GetSidePort, FSystem->GetMicBody())
VSK_GUARDED(TFilterTurret, GetFilterTurret, FSystem->GetMicBody())
VSK_GUARDED(TSlipMirrorCalib, GetSlipMirrorCalib, ConfocalUnit())
VSK_GUARDED(TSlipMirrorFB, GetSlipMirrorTovasel, ConfocalUnit())
VSK_GUARDED(TTubeLens, GetTubeLens, ConfocalUnit())
VSK_GUARDED(TFilterWheel, GetFilterFocusCamera, ConfocalUnit())
VSK_GUARDED(TVUXD, GetVUXD, FSystem->GetLaserDriver())
VSK_GUARDED(TBeamBlanking, GetBeamBlanking, FSystem->GetMicControl())
#undef VSK_GUARDED

TEpiIllumination* TAutomationProc::GetShutterEpi() const {
  TMicBody* body = Usable() ? FSystem->GetMicBody() : nullptr;
  return body != nullptr ? body->GetEpiIllumination() : nullptr;
}

TFilterWheelEmission* TAutomationProc::GetFilterWheelEmission() const {
  TMOU* mou = Usable() ? FSystem->GetMOU() : nullptr;
  TDetectionUnit* detection = mou != nullptr ? mou->GetDetectionUnit() : nullptr;
  return detection != nullptr ? detection->GetFilterWheelEmission() : nullptr;
}

int32_t TAutomationProc::GetIrisCount() const {
  // Works because GetIris numbers the irises without gaps: the first null marks the end.
  int32_t count = 0;
  while (GetIris(count) != nullptr) ++count;
  return count;
}

TIris* TAutomationProc::GetIris(int32_t Idx) const {
  TMOU* mou = Usable() ? FSystem->GetMOU() : nullptr;
  TExcitationUnit* excitation = mou != nullptr ? mou->GetExcitationUnit() : nullptr;
  if (excitation == nullptr || Idx < 0) return nullptr;
  for (int32_t c = 0; c < excitation->GetInputChannelCount(); ++c) {
    TInputChannel* channel = excitation->GetInputChannelByIdx(c);
    TIris* iris = channel != nullptr ? channel->GetIris() : nullptr;
    // Idx counts down only on channels that have an iris. With irises on channels 0 and 2, an Idx
    // of 1 drops to 0 at channel 0, passes over channel 1 and matches at channel 2. A negative Idx
    // would never reach zero, hence the test above.
    if (iris != nullptr && Idx-- == 0) return iris;
  }
  return nullptr;
}

int32_t TAutomationProc::GetMajorDichroicPosition(int32_t WL) const {
  TMajorDichroic* md = GetMajorDichroic();
  TField* names = md != nullptr ? md->GetArrayField(md->GetPosition()) : nullptr;
  if (names == nullptr) return -1;
  std::vector<int32_t> reflecting;
  for (int32_t p = names->MinIndex(); p <= names->MaxIndex(); ++p)
    if (TBaseFilter* filter = PositionFilter(*names, p);
        filter != nullptr && filter->IsWLReflected(WL * 1e-9f, pNone))
      reflecting.push_back(p);
  if (reflecting.empty()) return -1;
  // Preferring the current position avoids a needless move. If 1, 3 and 4 reflect, a current
  // position of 3 is kept, while a current position of 2 leads to 1.
  const int32_t current = IntOf(md->GetPosition()->Value());
  for (int32_t p : reflecting)
    if (p == current) return p;
  return reflecting.front();
}

bool TAutomationProc::IsMajorDichroicReflecting(int32_t WL) const {
  TMajorDichroic* md = GetMajorDichroic();
  TField* names = md != nullptr ? md->GetArrayField(md->GetPosition()) : nullptr;
  // False also stands for a missing dichroic, catalogue or filter, so it does not prove that the
  // wavelength passes through. The wavelength is turned from nanometres into metres for the
  // filter, 488 becoming 4.88e-7.
  if (names == nullptr) return false;
  TBaseFilter* filter = PositionFilter(*names, IntOf(md->GetPosition()->GetValue(-1)));
  return filter != nullptr && filter->IsWLReflected(WL * 1e-9f, pNone);
}

}  // namespace vsk

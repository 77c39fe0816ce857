/*
 * Walks from the system held by reference down to the device concerned on each question, so no
 * answer is cached here. A device missing on the way ends the walk with a neutral answer: empty
 * text, false or no value. Position names go through one shared helper, while several methods
 * simply pass the question on to the system.
 */
#include "instrument/system/SystemContext.h"

#include <algorithm>

#include "instrument/devices/InstrumentClasses.h"
#include "instrument/system/System.h"

namespace vsk {

namespace {

// Searches the direct children only, in list order, and the first match wins. A null device gives
// null, so OscillatorSync can pass on a missing module unchecked.
template <class T>
T* FieldOf(const TDevice* Device) {
  if (Device == nullptr) return nullptr;
  for (const auto& child : Device->ChildList())
    if (IsExactly<T>(child.get())) return static_cast<T*>(child.get());
  return nullptr;
}

}  // namespace

std::string CurrentPositionText(TPositionDevice* Device) {
  TPosition* position = Device != nullptr ? Device->GetPosition() : nullptr;
  TField* names = position != nullptr ? Device->GetArrayField(position) : nullptr;
  return PositionNameAt(names, RoundEven(FieldNumber(position)));
}

// Compares addresses: the system counts as part of its own tree, and any other object counts when
// its parent list holds the system.
bool TSystemContext::InSystemTree(const TBDObj& Obj) const {
  const std::vector<TBDObj*>& parents = Obj.ParentList();
  return &Obj == &FSystem || std::find(parents.begin(), parents.end(), &FSystem) != parents.end();
}

std::vector<int32_t> TSystemContext::ActiveLaserWavelengths() const {
  return FSystem.GetActiveLaserWavelengths(wtNominal);
}

std::string TSystemContext::CurrentScanner() const {
  return FSystem.GetScanner();
}

std::string TSystemContext::MajorDichroicPosition() const {
  TMOU* mou = FSystem.GetMOU();
  return CurrentPositionText(mou != nullptr ? mou->GetMajorDichroic() : nullptr);
}

std::string TSystemContext::ObjectiveName() const {
  TMicBody* body = FSystem.GetMicBody();
  return CurrentPositionText(body != nullptr ? body->GetObjective() : nullptr);
}

bool TSystemContext::EnableAutofocus(bool Enable, std::string& Msg) {
  return FSystem.EnableAutofocus(Enable, Msg);
}

void TSystemContext::SetTubeLensAndPinhole() {
  // An external laser switched: adjusted as for the side port's current position.
  FSystem.SetTubeLensAndPinhole(FSystem.SidePortPosition());
}

bool TSystemContext::AnyInputChannelHasIris() const {
  TMOU* mou = FSystem.GetMOU();
  TExcitationUnit* excitation = mou != nullptr ? mou->GetExcitationUnit() : nullptr;
  if (excitation == nullptr) return false;
  for (int32_t i = 0; i < excitation->GetInputChannelCount(); ++i)
    if (excitation->GetInputChannelByIdx(i)->GetIris() != nullptr) return true;
  return false;
}

std::optional<std::pair<bool, bool>> TSystemContext::OscillatorSync() {
  TLaserDriver* driver = FSystem.GetLaserDriver();
  TVUXD* vuxd = driver != nullptr ? driver->GetVUXD() : nullptr;
  auto* sync = FieldOf<TExternSync>(vuxd);
  auto* synchronized = FieldOf<TTriggerSynchronized>(vuxd);
  // Both fields must exist, as half a pair would be no answer. Numbers 1 and 0 then give {true,
  // false}.
  if (sync == nullptr || synchronized == nullptr) return std::nullopt;
  return std::pair{DeviceNumber(sync) != 0, DeviceNumber(synchronized) != 0};
}

std::string TSystemContext::PolControllerPolarisation() {
  TMOU* mou = FSystem.GetMOU();
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  TPolController* controller = confocal != nullptr ? confocal->GetPolController() : nullptr;
  // Without a controller the text is empty, not the name of some default polarisation.
  return controller != nullptr ? PolTypeAsString(controller->GetCurrentPolarization(), false) : std::string();
}

}  // namespace vsk

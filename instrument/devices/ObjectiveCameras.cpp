/*
 * Connects the objective turret with the filter catalogue and binds camera devices to opened
 * cameras. A position index becomes a name read from the device, and the name leads to the
 * catalogue's optical data. A turn of the turret runs through the system root first and then
 * through a hook; a second hook supplies the cameras at construction.
 */
#include "instrument/devices/ObjectiveCameras.h"

#include <cmath>

#include "foundation/XMLHelper.h"
#include "instrument/devices/BeamPathSystem.h"
#include "instrument/devices/DeviceClassSupport.h"

namespace vsk {

std::function<void()> OnObjectiveChanged;
std::function<TCameraLink*(TCameraRole Role)> OnCameraOfRole;

const TObjectiveParam* ObjectiveParamOf(const std::string& Name) {
  TFilterList* catalogue = FilterList();
  TBaseFilter* filter = catalogue != nullptr ? catalogue->GetFilterByName(Name, ftUnknown) : nullptr;
  if (filter == nullptr || filter->Params.empty()) return nullptr;
  // The cast gives null when the entry's first parameter is of another kind. The result still
  // belongs to the catalogue entry, so callers must not delete it.
  return dynamic_cast<const TObjectiveParam*>(filter->Params.front().get());
}

int32_t TObjective::GetPositionCount() {
  TPosition* position = GetPosition();
  if (position == nullptr) return 0;
  // Both ends count: names indexed 1 to 6 make 6 positions.
  if (const TField* names = GetArrayField(position)) return names->MaxIndex() - names->MinIndex() + 1;
  // The fraction is cut off here, while GetObjectiveCount rounds: a range of 5.6 gives 6 here and
  // 7 there.
  return static_cast<int32_t>(position->MaxValue() - position->MinValue()) + 1;
}

int32_t TObjective::GetObjectiveCount() {
  const TPosition* position = GetPosition();
  if (position == nullptr) return 0;
  return static_cast<int32_t>(std::lround(position->MaxValue() - position->MinValue())) + 1;
}

bool TObjective::GetObjectiveNameByIdx(int32_t Idx, std::string& Name) {
  Name.clear();
  // The count is 0 without a position field, so this test also ensures that the position used
  // below is not null.
  if (Idx < 0 || Idx >= GetObjectiveCount()) return false;
  TField* names = GetArrayField(GetPosition());
  if (names == nullptr || Idx < names->MinIndex() || Idx > names->MaxIndex()) return false;
  const TVariant text = ConvertFieldValue(names->GetValue(Idx), vtString, std::string());
  Name = std::get<std::string>(text);
  return true;
}

std::string TObjective::GetObjectiveName(int32_t Idx) {
  std::string name;
  GetObjectiveNameByIdx(Idx, name);
  return name;
}

// The magnification, aperture and medium getters share this lookup, which reads the name from the
// device and searches the catalogue on each call.
const TObjectiveParam* TObjective::ParamByIdx(int32_t Idx) {
  std::string name;
  return GetObjectiveNameByIdx(Idx, name) ? ObjectiveParamOf(name) : nullptr;
}

int32_t TObjective::GetMagnification(int32_t Idx) {
  const TObjectiveParam* param = ParamByIdx(Idx);
  return param != nullptr ? static_cast<int32_t>(std::lround(param->Magnification)) : 0;
}

float TObjective::GetNA(int32_t Idx) {
  const TObjectiveParam* param = ParamByIdx(Idx);
  return param != nullptr ? param->NA : 0.0f;
}

TObjectiveMedium TObjective::GetMedium(int32_t Idx) {
  const TObjectiveParam* param = ParamByIdx(Idx);
  return param != nullptr ? param->Medium : omUnknown;
}

void TObjective::LoadAttributes(pugi::xml_node xn) {
  TKeepAttributes<TPositionDevice>::LoadAttributes(xn);
  // Set after the base has loaded, so that loading cannot leave the flag set.
  FIsFake = false;
}

void TObjective::AfterFieldChange(TField* Fld) {
  TPositionDevice::AfterFieldChange(Fld);
  // Only position fields matter here; changes of other fields end after the base's handling.
  if (dynamic_cast<TPosition*>(Fld) == nullptr) return;
  TBeamPathSystem* system = BeamPathSystemOf(*this);
  if (system == nullptr) return;
  system->SetAutofocus(Fld);
  system->SetBeamAlign(Fld);
  system->SetISMMotorizedLens();
  // Comes last, so the hook finds the system root's settings already re-applied; it is not reached
  // when the turret has no system root.
  if (OnObjectiveChanged) OnObjectiveChanged();
}

TRoleCamera::TRoleCamera(const TBDCreateArgs& Args, TCameraRole Role) : TGenericCamera(Args), FRole(Role) {
  // The role is asked for once. The hook must be set and the camera opened before the device is
  // created, or null is bound here.
  SetCamera(OnCameraOfRole ? OnCameraOfRole(Role) : nullptr);
}

void TFocusCamera::LoadAttributes(pugi::xml_node xn) {
  TRoleCamera::LoadAttributes(xn);
  FInvertX = GetBoolAttribute(xn, "InvertX", false);
}

pugi::xml_node TFocusCamera::PutToXML(pugi::xml_node xn) {
  pugi::xml_node node = TRoleCamera::PutToXML(xn);
  // The kept attributes would write back a false value; only true is written.
  node.remove_attribute("InvertX");
  if (FInvertX) SetAttribute(node, "InvertX", "True");
  return node;
}

}  // namespace vsk

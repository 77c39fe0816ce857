#pragma once
// The objective turret of the microscope body and the cameras of the instrument as devices of the
// block diagram.
//
// TObjective: its position field selects the objective; the names of its positions are looked up
// in the filter catalogue for magnification, numerical aperture and immersion medium. A new
// objective makes the system root re-apply autofocus, beam alignment and the ISM lens.
//
// The camera devices each bind, when they are created, to the camera of their role that the
// hardware start-up opened (none when it was not opened); the start-up provides them through
// OnCameraOfRole. The focus camera's picture can be mirrored in x ("InvertX").
// GUI thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "instrument/devices/KeepAttributes.h"
#include "instrument/devices/StageDevices.h"
#include "instrument/model/FilterList.h"

namespace vsk {

// The objective parameter of the catalogue entry `Name`: null when the catalogue does not know
// the name or the entry's first parameter is not an objective's.
const TObjectiveParam* ObjectiveParamOf(const std::string& Name);

class TObjective : public TKeepAttributes<TPositionDevice> {
 public:
  using TKeepAttributes<TPositionDevice>::TKeepAttributes;

  // The number of positions: the position names when there are any, else the range of the
  // position field; 0 without position field (what the mandatory check counts).
  int32_t GetPositionCount();
  // Round(maximum - minimum) + 1 of the position field; 0 without one.
  int32_t GetObjectiveCount();
  // The name of position Idx, read from the device: false (and empty) unless 0 <= Idx < the
  // objective count and Idx lies within the names' index range.
  bool GetObjectiveNameByIdx(int32_t Idx, std::string& Name);
  std::string GetObjectiveName(int32_t Idx);
  // From the catalogue entry of the name; 0 (omUnknown) when there is none.
  int32_t GetMagnification(int32_t Idx);
  float GetNA(int32_t Idx);
  TObjectiveMedium GetMedium(int32_t Idx);

  // A new position: the system root sets autofocus, beam alignment and ISM lens, in this order.
  void AfterFieldChange(TField* Fld) override;

 protected:
  // The turret counts as real even on a stand-in device of the database.
  void LoadAttributes(pugi::xml_node xn) override;

 private:
  const TObjectiveParam* ParamByIdx(int32_t Idx);
};

// The roles of the cameras the start-up opens.
enum TCameraRole : uint8_t { crSidePort, crFocus, crPinhole, crLaserbeam };
// The camera the start-up holds for the role now; null when it was not opened. Unset: none.
extern std::function<TCameraLink*(TCameraRole Role)> OnCameraOfRole;
// Called after the objective of the instrument's tree turned (the start-up applies the
// objective's camera and scanner calibrations); null: nothing more happens.
extern std::function<void()> OnObjectiveChanged;

class TRoleCamera : public TGenericCamera {
 public:
  TRoleCamera(const TBDCreateArgs& Args, TCameraRole Role);
  TCameraRole Role() const { return FRole; }

 private:
  TCameraRole FRole;
};

#define VSK_CAMERA_CLASS(Name, Role)                                      \
  class Name : public TRoleCamera {                                       \
   public:                                                                \
    explicit Name(const TBDCreateArgs& Args) : TRoleCamera(Args, Role) {} \
  };
VSK_CAMERA_CLASS(TSidePortCamera, crSidePort)
VSK_CAMERA_CLASS(TPinholeCamera, crPinhole)
VSK_CAMERA_CLASS(TLaserbeamCamera, crLaserbeam)
#undef VSK_CAMERA_CLASS

class TFocusCamera : public TRoleCamera {
 public:
  explicit TFocusCamera(const TBDCreateArgs& Args) : TRoleCamera(Args, crFocus) {}
  bool InvertX() const { return FInvertX; }
  // The highlight device's element, with "InvertX" only when it is true.
  pugi::xml_node PutToXML(pugi::xml_node xn) override;

 protected:
  // "InvertX" counts only when it holds a Boolean.
  void LoadAttributes(pugi::xml_node xn) override;

 private:
  bool FInvertX = false;
};

}  // namespace vsk

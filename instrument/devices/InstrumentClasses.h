#pragma once
// The classes of the instrument tree that a configuration names, beyond the model's core and the
// automation layer: the laser devices and units (LaserDevices.h, InstrumentUnits.h), the
// beam-path devices (PinholeIris.h, BeamSwitches.h, BeamPathDevices.h) and the
// device and field classes whose behaviour is still the base's. Those keep every attribute of
// their element and write it back, so that loading and saving a configuration loses nothing,
// and differ by class, so that the units find them by exact class.

#include <pugixml.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "instrument/devices/BeamPathDevices.h"
#include "instrument/devices/BeamSwitches.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/devices/PinholeIris.h"
#include "instrument/model/BDClassTable.h"

namespace vsk {

// Keeps the attributes of the object's element and writes those that its base did not write.
template <class Base>
class TKeepAttributes : public Base {
 public:
  using Base::Base;
  pugi::xml_node PutToXML(pugi::xml_node xn) override {
    pugi::xml_node node = Base::PutToXML(xn);
    for (const auto& [name, value] : FKeptAttributes)
      if (!node.attribute(name.c_str())) node.append_attribute(name.c_str()) = value.c_str();
    return node;
  }
  const std::vector<std::pair<std::string, std::string>>& KeptAttributes() const { return FKeptAttributes; }

 protected:
  void LoadAttributes(pugi::xml_node xn) override {
    Base::LoadAttributes(xn);
    FKeptAttributes.clear();
    for (pugi::xml_attribute attribute : xn.attributes())
      FKeptAttributes.emplace_back(attribute.name(), attribute.value());
  }

 private:
  std::vector<std::pair<std::string, std::string>> FKeptAttributes;
};

// A class that keeps its attributes, on a base with behaviour of its own.
#define VSK_KEEPING_CLASS(Name, Base)             \
  class Name : public TKeepAttributes<Base> {     \
   public:                                        \
    using TKeepAttributes<Base>::TKeepAttributes; \
  };
// A class that differs from its base by class only.
#define VSK_DERIVED_CLASS(Name, Base) \
  class Name : public Base {          \
   public:                            \
    using Base::Base;                 \
  };

// A device without binding to the device-control library that carries a serial number
// ("Serial"): the TCSPC unit, the scanners, the cameras and the external lasers.
class THighlightDevice : public TKeepAttributes<TDevice> {
 public:
  using TKeepAttributes<TDevice>::TKeepAttributes;
  void SetHighlight(bool Value) override { FIsHighlight = Value; }
  // The device's element with "Serial".
  pugi::xml_node PutToXML(pugi::xml_node xn) override;
  const std::string& Serial() const { return FSerial; }

 protected:
  void LoadAttributes(pugi::xml_node xn) override;
  std::string FSerial;
};

VSK_DERIVED_CLASS(TPiezoScanner, THighlightDevice)
VSK_DERIVED_CLASS(TTovasel, THighlightDevice)
VSK_DERIVED_CLASS(TTCSPC, THighlightDevice)
VSK_DERIVED_CLASS(TGenericCamera, THighlightDevice)
VSK_DERIVED_CLASS(TSidePortCamera, TGenericCamera)
VSK_DERIVED_CLASS(TFocusCamera, TGenericCamera)
VSK_DERIVED_CLASS(TPinholeCamera, TGenericCamera)
VSK_DERIVED_CLASS(TLaserbeamCamera, TGenericCamera)

// Fields.
VSK_KEEPING_CLASS(TUpdateRate, TAutomationField)
VSK_KEEPING_CLASS(TADC, TAutomationField)
VSK_KEEPING_CLASS(TPower, TAutomationField)
VSK_KEEPING_CLASS(TWavelength, TAutomationField)
VSK_KEEPING_CLASS(TAUXWavelength, TDragFrameField)
VSK_KEEPING_CLASS(TRange, TAutomationField)
VSK_KEEPING_CLASS(TSaturated, TAutomationField)
VSK_KEEPING_CLASS(TSystemInitStatus, TAutomationField)
VSK_KEEPING_CLASS(TLaserLocked, TAutomationField)
VSK_KEEPING_CLASS(TLaserFrequency, TAutomationField)
VSK_KEEPING_CLASS(TLaserMode, TAutomationField)
VSK_KEEPING_CLASS(TExternSync, TAutomationField)
VSK_KEEPING_CLASS(TTriggerSynchronized, TAutomationField)
VSK_KEEPING_CLASS(TOptimalPosition, TAutomationField)
VSK_KEEPING_CLASS(TOverloadError, TAutomationField)
VSK_KEEPING_CLASS(TResetOverload, TAutomationField)
VSK_KEEPING_CLASS(TOperationStatus, TAutomationField)
VSK_KEEPING_CLASS(TShutterState, TAutomationField)
VSK_KEEPING_CLASS(TSensorTempSetpoint, TAutomationField)
VSK_KEEPING_CLASS(TSensorTempDefault, TAutomationField)
VSK_KEEPING_CLASS(TFirstTCSPCChan, TAutomationField)
VSK_KEEPING_CLASS(TMotorPosition, TPosition)
VSK_KEEPING_CLASS(TLockPosition, TAutomationField)
VSK_KEEPING_CLASS(TWaterError, TAutomationField)
VSK_KEEPING_CLASS(TSampleStageInitCenter, TAutomationField)
VSK_KEEPING_CLASS(TSampleStageOperationMode, TAutomationField)
VSK_KEEPING_CLASS(TSampleStageJoystickMode, TAutomationField)
VSK_KEEPING_CLASS(TSampleStageHWMaxX, TAutomationField)
VSK_KEEPING_CLASS(TSampleStageHWMaxY, TAutomationField)
VSK_KEEPING_CLASS(TSampleStageRangeDefMinX, TAutomationField)
VSK_KEEPING_CLASS(TSampleStageRangeDefMaxX, TAutomationField)
VSK_KEEPING_CLASS(TSampleStageRangeDefMinY, TAutomationField)
VSK_KEEPING_CLASS(TSampleStageRangeDefMaxY, TAutomationField)
VSK_KEEPING_CLASS(TSampleStageRangeXMin, TAutomationField)
VSK_KEEPING_CLASS(TSampleStageRangeXMax, TAutomationField)
VSK_KEEPING_CLASS(TSampleStageRangeYMin, TAutomationField)
VSK_KEEPING_CLASS(TSampleStageRangeYMax, TAutomationField)
VSK_KEEPING_CLASS(TDICRetardation, TAutomationField)
VSK_KEEPING_CLASS(TAutofocusObjective, TPosition)
VSK_KEEPING_CLASS(TAutofocusZSetPoint, TAutomationField)
VSK_KEEPING_CLASS(TAutofocusZRead, TAutomationField)
VSK_KEEPING_CLASS(TAutofocusOutOfRange, TAutomationField)
VSK_KEEPING_CLASS(TSafetyMode, TAutomationField)
VSK_KEEPING_CLASS(TSignalEventMask, TAutomationField)
VSK_KEEPING_CLASS(TNodeExistMask, TAutomationField)
VSK_KEEPING_CLASS(TNodeErrorMask, TAutomationField)
VSK_KEEPING_CLASS(TCombiEventMask, TAutomationField)
VSK_KEEPING_CLASS(TKeySwitch, TAutomationField)

// An external laser: its wavelength field and whether it is switched on.
class TCustomLaser : public THighlightDevice {
 public:
  using THighlightDevice::THighlightDevice;
  // The first field of exactly class TAUXWavelength, cached; null without one.
  TAUXWavelength* GetWavelength();
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value) { FEnabled = Value; }

 private:
  TAUXWavelength* FWavelength = nullptr;
  bool FEnabled = false;
};

// Devices.
VSK_KEEPING_CLASS(TVCY, TEnabledDevice)
VSK_KEEPING_CLASS(TVUXD, TWheelDevice)
VSK_KEEPING_CLASS(TPolAttenuator, TAttenuator)
VSK_KEEPING_CLASS(TBeamSwitch, TPositionDevice)
VSK_KEEPING_CLASS(TPolController, TPositionXYDevice)
VSK_KEEPING_CLASS(TDichroicWheelExitPort, TDichroicWheel)
VSK_KEEPING_CLASS(TBeamsplitter12_34, TDichroicWheel)
VSK_KEEPING_CLASS(TBeamsplitter1234_56, TDichroicWheel)
VSK_KEEPING_CLASS(TPowerDiode, TAutomationDevice)
VSK_KEEPING_CLASS(TTubeLens, TSlideDevice)
VSK_KEEPING_CLASS(TPinholeLED, TEnabledDevice)
VSK_KEEPING_CLASS(TDetector, TEnabledDevice)
VSK_DERIVED_CLASS(THPDDetector, TDetector)
VSK_DERIVED_CLASS(TGRX23Array, TDetector)
VSK_KEEPING_CLASS(TISMLensBase, TAutomationDevice)
VSK_DERIVED_CLASS(TISMLens, TISMLensBase)
VSK_DERIVED_CLASS(TISMMotorizedLens, TISMLensBase)
VSK_KEEPING_CLASS(TAlignmentLED, TIllumination)
VSK_KEEPING_CLASS(TWatermonitor, TAutomationDevice)
VSK_KEEPING_CLASS(TSampleStage, TPositionXYDevice)
VSK_KEEPING_CLASS(TPowermeter, TAutomationDevice)
VSK_KEEPING_CLASS(TDicPrism, TEnabledDevice)
VSK_KEEPING_CLASS(TAutofocus, TEnabledDevice)
VSK_KEEPING_CLASS(TEpiIllumination, TEnabledDevice)
VSK_KEEPING_CLASS(TBeamBlanking, TEnabledDevice)
VSK_KEEPING_CLASS(TMarkerSwitch, TPositionDevice)
VSK_KEEPING_CLASS(TSecureBox, TEnabledDevice)
VSK_KEEPING_CLASS(TSecureBusMaster, TAutomationDevice)

// The objective turret: its number of positions is the number of position names, or the range
// of its position field without names; 0 without position field.
class TObjective : public TKeepAttributes<TPositionDevice> {
 public:
  using TKeepAttributes<TPositionDevice>::TKeepAttributes;
  int32_t GetPositionCount();
};

// The microscope's controller; its TSystemInitStatus field keeps whether the hardware was
// initialised already.
class TMicController : public TKeepAttributes<TAutomationDevice> {
 public:
  using TKeepAttributes<TAutomationDevice>::TKeepAttributes;
  TSystemInitStatus* GetSystemInitStatus();

 private:
  TSystemInitStatus* FSystemInitStatus = nullptr;
};

// Containers that are still plain containers.
VSK_KEEPING_CLASS(TGRX23ArrayAssembly, TDetectorAssembly)

#undef VSK_KEEPING_CLASS
#undef VSK_DERIVED_CLASS

// The names of the configuration's classes, in lookup order (139).
extern const char* const kInstrumentClassNames[139];
// The index of the name in kInstrumentClassNames (exact letter case), -1 when it is none of them.
int32_t GetBDObjClassIdx(std::string_view Name);

// Adds every class of the instrument tree: the model's core, the automation layer and the
// instrument's device, field and unit classes.
void AddInstrumentClasses(TBDClassTable& Table);
// The program's class table, filled on first use.
const TBDClassTable& InstrumentClassTable();

}  // namespace vsk

#pragma once
// The detection side of the instrument tree: the detection unit with its beam splitters, exit
// port dichroic, emission filter wheel and exit-port shutter; the detector groups behind each
// dichroic (the group of the ISM path with its tilt mirror and alignment LED); the detector
// assemblies (one detector with its filter); the detectors (generic, hybrid photo detectors and
// the 23-element detector array); the alignment LED of the array and the pinhole LED of the
// confocal unit.
//
// Switching the array on while its alignment LED burns, or the LED on while the array runs,
// asks first whether the other should be switched off; when that switch-off does not complete
// in time the requested change is not made, so the array never runs with the LED lit. GUI
// thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "instrument/automation/WheelDevices.h"
#include "instrument/devices/HotPixels.h"
#include "instrument/devices/PathDeviceClasses.h"
#include "instrument/model/Container.h"

namespace vsk {

class TISMLensBase;

#define VSK_FIELD_CLASS(Name)                                 \
  class Name : public TKeepAttributes<TAutomationField> {     \
   public:                                                    \
    using TKeepAttributes<TAutomationField>::TKeepAttributes; \
  };
VSK_FIELD_CLASS(TOverloadError)
VSK_FIELD_CLASS(TResetOverload)
VSK_FIELD_CLASS(TOperationStatus)
VSK_FIELD_CLASS(TShutterState)
VSK_FIELD_CLASS(TSensorTempSetpoint)
VSK_FIELD_CLASS(TSensorTempDefault)
VSK_FIELD_CLASS(TFirstTCSPCChan)
#undef VSK_FIELD_CLASS

class TDetector : public TKeepAttributes<TEnabledDevice> {
 public:
  using TKeepAttributes<TEnabledDevice>::TKeepAttributes;
  // The frame of the global state follows values that arrive from the device.
  void AfterFieldChange(TField* Fld) override;
  // Switches the detector on or off within the transaction (0: at once); switching on first
  // resets a reported overload and waits (at most a minute) for that.
  virtual void SetGlobalState(bool AState, uint64_t TransactionHandle);
  virtual bool GetGlobalState();

  TOverloadError* GetOverloadError();
  TResetOverload* GetResetOverload();
  TOperationStatus* GetOperationStatus();

  // Called with the global state whenever it may have changed; the widget layer's "Global state"
  // check box follows it.
  std::function<void(bool State)> OnGlobalStateChanged;

 protected:
  // The overload reset before a switch-on.
  void ResetOverloadBeforeOn(bool AState);

  TOverloadError* FOverloadError = nullptr;
  TResetOverload* FResetOverload = nullptr;
  TOperationStatus* FOperationStatus = nullptr;
};

// A hybrid photo detector: on means enabled with its detector shutter open (state 1).
class THPDDetector : public TDetector {
 public:
  using TDetector::TDetector;
  void SetGlobalState(bool AState, uint64_t TransactionHandle) override;
  bool GetGlobalState() override;
  TShutterState* GetShutterState();

 private:
  TShutterState* FShutterState = nullptr;
};

// The 23-element detector array of the ISM path, with its hot pixels.
class TGRX23Array : public TDetector {
 public:
  using TDetector::TDetector;
  ~TGRX23Array() override;
  // Switching on: offers to switch the alignment LED off first, and refuses the switch-on when
  // the LED's switch-off does not complete in time.
  void BeforeFieldChange(TField* Fld, const TVariant& Val, uint64_t TransactionHandle) override;
  // Every switch-on restores the sensor temperature set-point to its default.
  void AfterFieldChange(TField* Fld) override;
  bool AcceptFieldChange(TField* Fld, const TVariant& Val) override;
  TSensorTempSetpoint* GetSensorTempSetpoint();
  TSensorTempDefault* GetSensorTempDefault();
  TFirstTCSPCChan* GetFirstTCSPCChan();
  bool SettingTemperature() const { return FSetTemp; }
  // The hot pixels listed for this array's device-database name, read when the array's
  // element is loaded; null before.
  THotPixels* GetHotPixels() const { return FHotPixels.get(); }

 protected:
  void LoadAttributes(pugi::xml_node xn) override;

 private:
  std::unique_ptr<THotPixels> FHotPixels;
  bool FSetTemp = false;
  bool FRefuseChange = false;
  TSensorTempSetpoint* FSensorTempSetpoint = nullptr;
  TSensorTempDefault* FSensorTempDefault = nullptr;
  TFirstTCSPCChan* FFirstTCSPCChan = nullptr;
};

// The LED that lights the detector array for alignment; switched on at brightness 10.
class TAlignmentLED : public TIllumination {
 public:
  explicit TAlignmentLED(const TBDCreateArgs& Args);
  // Lighting the LED: offers to switch a running array off first, and does not light it when
  // the array's switch-off does not complete in time.
  void BeforeFieldChange(TField* Fld, const TVariant& Val, uint64_t TransactionHandle) override;
  bool AcceptFieldChange(TField* Fld, const TVariant& Val) override;

 private:
  bool FRefuseChange = false;
};

// The LED that lights the pinhole; its enabled field tells whether it is in the beam path.
class TPinholeLED : public TKeepAttributes<TEnabledDevice> {
 public:
  using TKeepAttributes<TEnabledDevice>::TKeepAttributes;
  // Toggles the in-path field (instead of the Boolean main field).
  void LeftMouseDown(TPoint ClickPnt) override;
  // One of four icons by brightness and in-path state.
  void DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) override;
  // "XML\r\nField\r\nmissing" also without a brightness field.
  void Check() override;
  TBrightness* GetBrightness() { return FBrightness; }
  TEnabled* GetInPath() { return GetEnabled(); }
  void Toggle();
  // The icon index for the state: 0 off and out, 1 lit in the path, 2 lit out of it, 3 off in it.
  static int32_t IconIndex(bool Lit, bool InPath);

 private:
  TBrightness* FBrightness = nullptr;
};

}  // namespace vsk

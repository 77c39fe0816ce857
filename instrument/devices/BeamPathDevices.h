#pragma once
// Devices in the laser beam path that decide what reaches the sample:
// - TShutter: a closed shutter hides every laser path through it and behind it;
// - TSlipMirrorFB: the galvo scanner's slip mirror; in the beam it hides the paths to its second
//   exit; it answers its transmission per wavelength ("TovaselTrans");
// - TMainAttenuator: the main attenuator of a laser coupling unit; it answers its transmission
//   per wavelength of the unit's lasers ("MainAttenuatorTrans");
// - TMajorDichroic: the major dichroic wheel; it answers its reflection per wavelength
//   ("MajorDichroicRefl") and tells whether a laser that is on needs a new alignment.
// Position changes of the mirror and the dichroic make the system re-apply the beam alignment,
// tube lens and pinhole, the polarisation controller's default and the array detector's lens.
// GUI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "instrument/devices/BeamSwitches.h"
#include "instrument/devices/CalibCurve.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/model/BDClassTable.h"

namespace vsk {

class TShutter : public TEnabledDevice {
 public:
  using TEnabledDevice::TEnabledDevice;
  // Open when its value is true.
  TEnabled* GetState() { return GetEnabled(); }
  void AfterFieldChange(TField* Fld) override;
  void UpdateOpPaths() override;
};

class TSlipMirrorFB : public TSlipMirror {
 public:
  explicit TSlipMirrorFB(const TBDCreateArgs& Args);
  ~TSlipMirrorFB() override;
  void AfterFieldChange(TField* Fld) override;
  // In the beam (position true) the paths to the second exit are hidden; out of it nothing.
  void UpdateOpPaths() override;
  // The factor at the current position; 1 and false when no curve gives one.
  virtual bool GetTransmission(int32_t WL, float& Trans);
  TCalibCurveList& TransCalib() { return *FTransCalib; }

 private:
  std::unique_ptr<TCalibCurveList> FTransCalib;
};

class TMainAttenuator : public TAttenuator {
 public:
  using TAttenuator::TAttenuator;
  // (Re)loads the curves of the nominal wavelengths of the laser assemblies of its coupling unit
  // (none under any other parent); the missing ones are shown once.
  void LoadCalib() override;
  // The factor at the current position; 1 and false when no curve gives one.
  bool GetTransmission(int32_t WL, float& Trans) override;
};

class TMajorDichroic : public TDichroicWheel {
 public:
  explicit TMajorDichroic(const TBDCreateArgs& Args);
  ~TMajorDichroic() override;
  void AfterFieldChange(TField* Fld) override;
  bool GetReflection(int32_t WL, float& Refl);
  // True when a laser that is on enters through an input channel aligned for another position
  // of the dichroic than the current one (or never aligned).
  bool CheckNeedAlignment();
  TCalibCurveList& TransCalib() { return *FReflCalib; }

 private:
  std::unique_ptr<TCalibCurveList> FReflCalib;
};

// The factor of `List` (of calibration type `Type`) at the field's current value for the
// wavelength: 1 and false when the type differs, there is no field or no curve gives a number.
bool CalibFactorAt(const TCalibCurveList& List, const char* Type, TField* Position, int32_t WL,
                   float& Factor);

// Loads the plain curves of each wavelength (all channels) into `List`; the text that names the
// device and the wavelengths without curve ("No calibration found for …"), empty when none is
// missing.
std::string LoadCalibForWavelengths(TCalibCurveList& List, const std::vector<int32_t>& Wavelengths,
                                    const std::string& DeviceName);

// Adds the beam-path classes: TLockPinhole, TPinhole, TIris, TSlipMirror, TSlipMirrorCalib,
// TSidePort, TFilterWheel, TFilterWheelEmission, TDichroicWheel, TFilterTurret, TBrightness,
// TIllumination, TShutter, TSlipMirrorFB and TMajorDichroic.
void AddBeamPathClasses(TBDClassTable& Table);

}  // namespace vsk

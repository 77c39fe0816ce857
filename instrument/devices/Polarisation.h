#pragma once
// The two motorised polarisation devices of the excitation path. The polarisation controller of
// the confocal unit drives two wave-plate axes to linear or circular polarisation, with the
// positions taken from its calibration per major dichroic, scanner and laser wavelength, and
// keeps its default-position field (whose position names are polarisation types) consistent
// with where the axes are. The polarisation attenuator sets the power of an external laser on
// an auxiliary input channel, converting between an intensity in percent and motor steps
// through a transmission calibration per wavelength and channel. GUI thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "instrument/automation/WheelDevices.h"
#include "instrument/devices/CalibCurve.h"
#include "instrument/devices/CalibPolController.h"
#include "instrument/devices/KeepAttributes.h"
#include "instrument/devices/LaserDevices.h"

namespace vsk {

// The wavelengths a polarisation type is calibrated for, from the sorted active ones: -1 alone
// for linear, the shortest for circular, all of them otherwise.
std::vector<int32_t> PolWavelengths(std::vector<int32_t> Active, TPolType Type);

class TPolController : public TKeepAttributes<TPositionXYDevice> {
 public:
  explicit TPolController(const TBDCreateArgs& Args);
  ~TPolController() override;
  // Keeps the default-position field consistent with the axes, and moves the axes to a chosen
  // default position.
  void AfterFieldChange(TField* Fld) override;

  TPositionDef* GetDefPolPos();
  TPositionStepsX* GetPositionStepsX();
  TPositionStepsY* GetPositionStepsY();
  TPolType GetCurrentPolarization();
  // The smallest default-position index named by the type; -1 when none.
  int32_t PosFromPolType(TPolType Type);
  bool IsCircularPossible();
  bool HasCalib(const std::string& MajorDichroic, TPolType Type, const std::vector<int32_t>& WLs);
  // Moves to the calibrated positions of the type: true when an axis was set.
  bool MoveToDefPol(TPolType Type, uint64_t Transaction);
  // Re-evaluates the default position after the set of active lasers changed.
  void ToggleDefPolPos();
  TCalibPolController* Calib() const { return FCalib.get(); }

 private:
  std::string PositionName(int32_t Index);
  // Sets the default position to the first index whose type's calibration at V equals the
  // axes, else to 0.
  void SearchDefPos(const std::string& D, const std::string& S, int32_t V);

  TPositionDef* FDefPolPos = nullptr;
  TPositionStepsX* FPositionStepsX = nullptr;
  TPositionStepsY* FPositionStepsY = nullptr;
  std::unique_ptr<TCalibPolController> FCalib;
};

class TPolAttenuator : public TKeepAttributes<TAttenuator> {
 public:
  explicit TPolAttenuator(const TBDCreateArgs& Args);
  ~TPolAttenuator() override;
  // A frame around the device while its steps field is pending.
  void Draw(QPainter& ACanvas, bool IncludeChilds, int32_t xOff, int32_t yOff) override;
  // Converts between intensity and steps.
  void AfterFieldChange(TField* Fld) override;
  // "XML\r\nField\r\nmissing" without a steps or an intensity field.
  void Check() override;
  // The wheel turns with the intensity over 270 degrees.
  void SetAngles() override;
  // Reloads the transmission calibration for the external laser's wavelength.
  void LoadCalib() override;
  void ExtWLChanged(TDevice* Sender, double NewWL);

  TPositionSteps* GetPositionSteps();
  TPositionIntensity* GetPositionIntensity();
  int32_t LastPosSteps() const { return FLastPosSteps; }

 private:
  // The external laser's wavelength (rounded) and channel index; false outside an auxiliary
  // channel with a laser and wavelength field.
  bool LaserOfChannel(int32_t& WL, int32_t& ChanIdx);
  // Whether a transmission calibration with curves was loaded.
  bool HasTransCalib() const { return FTransCalib != nullptr && FTransCalib->Count() > 0; }

  TPositionSteps* FPositionSteps = nullptr;
  TPositionIntensity* FPositionIntensity = nullptr;
  bool FSkipPositionSteps = false;
  int32_t FLastPosSteps = -1;
};

}  // namespace vsk

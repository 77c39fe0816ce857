#pragma once
// The rules that make the devices of the beam path follow each other, as the system root runs
// them when one of them changes:
// - tube lens and pinhole follow the iris diameter, the lasers in use and the scanner;
// - while filter wheels move, the pinhole LED is in the beam as a shutter, and it is restored
//   once the last of several overlapping moves has finished;
// - every shutter of the tree closes in one transaction before the side port steps.
// The rules never raise and never ask the user; they log why they did nothing. The parts of the
// tree they look at come through TBeamPathTree, which the system root answers from its units.
// GUI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "instrument/devices/BeamPathSystem.h"
#include "instrument/model/AutomationTypes.h"

namespace vsk {

class TAutomationDevice;
class TAutomationField;
class TContainer;
class TDevice;
class TEnabled;
class TField;
class TIris;
class TPinhole;

// The log levels of the rules: a line is written when the configured level admits it.
enum TBeamPathLogLevel : int8_t { blWarning = -1, blInfo = 0, blDebug = 1 };

class TBeamPathTree {
 public:
  virtual ~TBeamPathTree() = default;
  virtual bool HasError() = 0;
  // The array detector of the detection unit is active (its lens is adjusted instead).
  virtual bool IsISMDetectorActive() = 0;
  // The iris of every input channel that has one, in channel order, with the channel's index.
  struct TChannelIris {
    TIris* Iris = nullptr;
    int32_t Channel = -1;
  };
  virtual std::vector<TChannelIris> InputChannelIrises() = 0;
  virtual bool IsAuxChannel(int32_t Channel) = 0;
  // The confocal unit's tube lens position and pinhole; null when it has none.
  virtual TField* TubeLensPosition() = 0;
  virtual TPinhole* Pinhole() = 0;
  // The galvo slip mirror's position; null without galvo slip mirror.
  virtual TField* GalvoSlipMirrorPosition() = 0;
  virtual TField* SidePortPosition() = 0;
  // Nominal wavelengths with their input channels: the lasers that are on, and all of them.
  virtual std::vector<TBeamLaser> ActiveLasers() = 0;
  virtual std::vector<TBeamLaser> AllLasers() = 0;
  // The in-path (enabled) field of the pinhole LED; null without one.
  virtual TAutomationField* PinholeLEDInPath() = 0;
  virtual void Log(TBeamPathLogLevel Level, const std::string& Text) = 0;

  // The lens in front of the array detector, as the ISM rule drives it.
  class TISMLens {
   public:
    virtual ~TISMLens() = default;
    // Of the motorised lens class.
    virtual bool IsMotorized() = 0;
    // The selected lens fits the scanner in use.
    virtual bool GetCheckSelectedLens() = 0;
    virtual bool GetMotorPositionLocked() = 0;
    // Moves the motor to the position calibrated for scanner, objective and wavelength.
    virtual void MoveToCalibPos(const std::string& Scanner, const std::string& Objective, float WL) = 0;
  };
  // The lens of the first array-detector assembly over the detector groups; null without such an
  // assembly or lens.
  virtual TISMLens* ISMLens() = 0;
  // The galvo scanner is in the beam.
  virtual bool IsTovaselInBeam() = 0;
  // The name of the objective's current position; empty without objective.
  virtual std::string ObjectivePositionText() = 0;
};

// One pending filter-wheel move of the LED rule.
class TDepententDevice {
 public:
  TAutomationDevice* SourceDevice = nullptr;
  TAutomationField* SourceField = nullptr;
  TAutomationField* TargetField = nullptr;
  TVariant TargetValue;  // restored after the move
  uint64_t TransactionHandle = 0;
};

// How long the LED rule waits for the pinhole LED, in ms.
inline constexpr uint32_t kLEDShutterWaitMs = 60000;

class TBeamPathCoordinator {
 public:
  explicit TBeamPathCoordinator(TBeamPathTree& Tree) : FTree(Tree) {}

  void SetTubeLensAndPinhole(TField* AFld);
  // The ISM lens follows scanner, objective and the mean wavelength of the lasers that are on.
  void SetISMMotorizedLens();
  void SetLEDShutter(TAutomationField* AFld, uint64_t TransactionHandle);
  void ResetLEDShutter(TField* AFld);

  // While true, the laser heads leave tube lens and pinhole alone.
  bool BlockAiryAdjustment() const { return FBlockAiryAdjustment; }
  // Storing false adjusts tube lens and pinhole for the side port's position.
  void SetBlockAiryAdjustment(bool Value);

  const std::vector<std::unique_ptr<TDepententDevice>>& DepententDeviceList() const {
    return FDepententDeviceList;
  }

 private:
  TBeamPathTree& FTree;
  std::vector<std::unique_ptr<TDepententDevice>> FDepententDeviceList;
  bool FBlockAiryAdjustment = false;
};

// Sets the switch (`SwitchOf` answers it, or null) of every device below `Root` to false in one
// transaction of the prepare-system window and waits for it (or its cancel); the result of the
// window. The system's shutters close this way, and its detectors are switched off.
bool SwitchOffInOneTransaction(const TContainer& Root, const std::function<TEnabled*(TDevice&)>& SwitchOf);
// The enabled field of every TShutter.
bool CloseAllShutters(const TContainer& Root);

}  // namespace vsk

#pragma once
// The overview's link to the motorised sample stage: whether there is one, what it can reach,
// where it is, whether its joystick mode is on, and the move to a position. Positions are metres
// of the overview's sample frame; the device works in whole micrometres.

#include "overview/OverviewTypes.h"

namespace vsk {

class TOverviewSampleStage {
 public:
  virtual ~TOverviewSampleStage() = default;

  // (0, 0, 0, 0) without a stage.
  TMapRect GetMaxRange();
  // False when the position could not be read (Pos then is left as it was); (0, 0) without a
  // stage.
  bool GetPosition(TMapPoint& Pos);
  bool IsJoystickOn();
  // False and nothing moves without a stage. Only the waiting form knows whether the move
  // succeeded; the other one answers false at once.
  bool SetPosition(const TMapPoint& CurPos, bool WaitForDone, bool ReenableJoystick);

  virtual bool HasSampleStage() { return false; }

 protected:
  virtual TMapRect DoGetMaxRange() = 0;
  virtual bool DoGetPosition(TMapPoint& Pos) = 0;
  virtual bool DoSetPosition(const TMapPoint& CurPos, bool WaitForDone, bool ReenableJoystick) = 0;
  virtual bool DoGetIsJoystickOn() = 0;
};

// The stage as the device "SampleStage" of the device-control library; moves that wait run in
// the prepare-system window.
class TDVDCSampleStage : public TOverviewSampleStage {
 public:
  TDVDCSampleStage() = default;

  // Probed once: a stage that appears later is not noticed by this link.
  bool HasSampleStage() override;
  // Re-reads the travel limits; false (and the last good range kept) when a read fails.
  bool UpdateMaxScanRange();

 protected:
  TMapRect DoGetMaxRange() override;
  bool DoGetPosition(TMapPoint& Pos) override;
  bool DoSetPosition(const TMapPoint& CurPos, bool WaitForDone, bool ReenableJoystick) override;
  bool DoGetIsJoystickOn() override;

 private:
  bool FIsAvailableChecked = false;
  bool FHasSampleStage = false;
  TMapRect FMaxRange;
};

}  // namespace vsk

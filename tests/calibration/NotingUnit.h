#pragma once
// A simulated TCSPC unit that counts the steps of a run its caller makes on the GUI thread; off
// that thread its histogram read holds the unit until the test lets it go. What the calibrations'
// tests share to see that their unit steps run on the unit's thread while the window is answered.

#include <atomic>
#include <cstdint>

#include "devices/DeviceStrand.h"
#include "devices/TCSPCInterface.h"
#include "tests/devices/UnitHold.h"

namespace vsk::test {

template <class TUnit>
class TNotingUnit : public TUnit {
 public:
  static inline TUnitHold* Hold = nullptr;
  static inline std::atomic<int> GuiThreadSteps = 0;

 protected:
  bool DoReInitMeasMode(TTCSPCMeasMode Mode) override { return Noted() && TUnit::DoReInitMeasMode(Mode); }
  bool DoStartMeasurement() override { return Noted() && TUnit::DoStartMeasurement(); }
  bool DoGetIsRunning() override { return Noted() && TUnit::DoGetIsRunning(); }
  bool DoEndMeasurement() override { return Noted() && TUnit::DoEndMeasurement(); }
  bool DoGetHistogram(int32_t ChanIdx, uint32_t* Buffer, int32_t& HistoLength) override {
    if (Noted() && Hold != nullptr) Hold->Enter();
    return TUnit::DoGetHistogram(ChanIdx, Buffer, HistoLength);
  }

 private:
  // Counts a step on the GUI thread; true, so that the step goes on.
  static bool Noted() {
    if (TDeviceStrand::OnGuiThread()) ++GuiThreadSteps;
    return true;
  }
};

}  // namespace vsk::test

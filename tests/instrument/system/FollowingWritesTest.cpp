// The writes that follow a move of the sample instrument, as the program makes them with its
// device writer running: the autofocus takes the objective that the turret brought in, and the
// pinhole LED goes into the path before a filter wheel moves and back once it has. Each reaches
// the simulated CAN bus, and none of them from the thread that made the move (the GUI thread in
// the program): a bus that takes its time to answer would hold the window meanwhile.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "instrument/automation/DeviceWriter.h"
#include "instrument/devices/BeamSwitches.h"
#include "instrument/devices/DetectionDevices.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/StageDevices.h"
#include "instrument/model/AutomationTypes.h"
#include "tests/instrument/system/SystemFixture.h"
#include "tests/libs/simbench/WatchedCalls.h"

namespace vsk::test {
namespace {

class FollowingWrites : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    // The program's own waits, in real time: the writer's answers come back as events.
    SetAutomationWait(&RealGUIWait());
  }
  void TearDown() override {
    DeviceWriter().Stop();
    QCoreApplication::processEvents();
    SystemTest::TearDown();
  }
  void LoadSample() {
    ASSERT_NO_FATAL_FAILURE(StartSampleLibrary());
    FDVAI->LoadConfig(SampleConfigPath());
    ASSERT_FALSE(Sys().HasError()) << Sys().LastErrorMsg();
  }
  template <class T>
  T& Device(const std::string& name) {
    auto* device = dynamic_cast<T*>(&SysDev(name));
    EXPECT_NE(device, nullptr) << name;
    return *device;
  }
  // The library's value of a field, as the bus last reported it.
  static int32_t OnBus(TAutomationField* field) {
    int32_t value = -1;
    EXPECT_EQ(DVDC_GetValueAsInt(field->GetDBDeviceName(), field->FieldName(), -1, value), 0);
    return value;
  }
};

TEST_F(FollowingWrites, TheAutofocusAndThePinholeLEDFollowAMoveWithoutTheMovingThreadReachingTheBus) {
  ASSERT_NO_FATAL_FAILURE(LoadSample());
  MessageDispatch dispatch;
  TObjective& objective = Device<TObjective>("Objective");
  TAutofocusObjective* focusObjective = Device<TAutofocus>("Autofocus").GetObjective();
  TFilterWheel& wheel = Device<TFilterWheel>("EmissionFilter1");
  TAutomationField* led = Device<TPinholeLED>("PinholeLED").GetEnabled();
  ASSERT_TRUE(focusObjective != nullptr && led != nullptr);
  ASSERT_EQ(OnBus(led), 0) << "the LED starts out of the path";

  // The bench sees this thread's calls: without the writer a move reaches the bus from here.
  SimBench_WatchThread();
  const auto wheelAt = static_cast<int32_t>(FieldNumber(wheel.GetPosition()));
  wheel.GetPosition()->SetValue(int64_t{wheelAt == 1 ? 2 : 1}, 0);
  EXPECT_NE(WatchedCalls().find("bridge.ControlTransfer"), std::string::npos) << "the watch sees the bus";
  ASSERT_TRUE(dispatch.Until([&] { return wheel.GetPosition()->FieldState() == fsCurrent; }));

  DeviceWriter().Start();
  SimBench_WatchThread();
  // The turret brings in the other objective; the autofocus takes its entry of that name.
  const auto turretAt = static_cast<int32_t>(FieldNumber(objective.GetPosition()));
  const int32_t turretTo = turretAt == 1 ? 2 : 1;
  const int32_t focusBefore = OnBus(focusObjective);
  objective.GetPosition()->SetValue(int64_t{turretTo}, 0);
  ASSERT_TRUE(dispatch.Until([&] {
    return OnBus(objective.GetPosition()) == turretTo && objective.GetPosition()->FieldState() == fsCurrent &&
           focusObjective->FieldState() == fsCurrent && OnBus(focusObjective) != focusBefore;
  })) << "the autofocus did not follow the turret";

  // The wheel moves again: the LED is in the path before it moves and out again after.
  const int32_t wheelTo = wheelAt;
  wheel.GetPosition()->SetValue(int64_t{wheelTo}, 0);
  EXPECT_EQ(OnBus(led), 1) << "the LED shields the detector while the wheel moves";
  ASSERT_TRUE(dispatch.Until([&] {
    return OnBus(wheel.GetPosition()) == wheelTo && wheel.GetPosition()->FieldState() == fsCurrent &&
           led->FieldState() == fsCurrent && OnBus(led) == 0;
  })) << "the LED did not go back";

  EXPECT_EQ(WatchedCalls(), "") << "the moving thread reached the bus";
}

}  // namespace
}  // namespace vsk::test

// The device writer: the automation layer's writes at once and transaction starts leave the
// caller's thread and reach the library one after the other in the order they were made, the
// fields show the new values at once, refusals reach the log and the status line, callers that
// wait get the library's answer, and the session's end drops what is still queued.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <future>
#include <thread>

#include "instrument/automation/DeviceWriter.h"
#include "instrument/model/AutomationTypes.h"
#include "tests/instrument/automation/AutomationFixture.h"
#include "tests/platform/WaitUntil.h"

namespace vsk {
namespace {

using test::ChangeMessage;
using test::FakeAutoDevice;
using test::FakeAutomationLibrary;
using test::TCountingDevice;

// The program's writer running, and the program's own waits, which process the window messages
// that bring its answers: their caps count real time, which the writer's thread needs on a loaded
// machine (a simulated clock ran through a minute's cap in a few milliseconds of events).
class WriterTest : public test::AutomationTest {
 protected:
  void SetUp() override {
    AutomationTest::SetUp();
    SetAutomationWait(&RealGUIWait());
  }
  void TearDown() override {
    DeviceWriter().Stop();
    QCoreApplication::processEvents();
    ReleaseDeviceWritesHold();
    AutomationTest::TearDown();
  }
};

class DeviceWriterTest : public WriterTest {
 protected:
  void SetUp() override {
    WriterTest::SetUp();
    FLibrary = std::make_unique<FakeAutomationLibrary>();
    FakeAutoDevice& shutters = FLibrary->AddDevice("Shutters");
    FakeAutomationLibrary::AddField(shutters, "Excitation", ::vtBool);
    FakeAutoDevice& wheel = FLibrary->AddDevice("Wheel");
    FakeAutomationLibrary::AddField(wheel, "Position", ::vtInt, 0, 10);
    FLibrary->Bind();
    ASSERT_NO_FATAL_FAILURE(ReadRegistry());
    Load(
        "<TAutomationDevice Name='Shutter' DBDeviceName='Shutters'><TEnabled DBFieldName='Excitation'/>"
        "</TAutomationDevice>"
        "<TCountingDevice Name='Wheel' DBDeviceName='Wheel'><TPosition DBFieldName='Position'/>"
        "</TCountingDevice>");
    DeviceWriter().Start();
  }
  void TearDown() override {
    OpenGate();
    WriterTest::TearDown();
    FLibrary.reset();
  }

  // Keeps the writer busy until OpenGate: what is queued meanwhile waits behind it.
  void CloseGate() {
    FGate = std::promise<void>();
    DeviceWriter().Post([gate = FGate.get_future().share()] { test::WaitReady(gate); });
    FGateClosed = true;
  }
  void OpenGate() {
    if (FGateClosed) FGate.set_value();
    FGateClosed = false;
  }
  std::vector<test::FakeAutoWrite> Writes() {
    return FLibrary->Read<std::vector<test::FakeAutoWrite>>([](auto& s) { return s.Writes; });
  }
  std::vector<std::string> LogLines() {
    return FLibrary->Read<std::vector<std::string>>([](auto& s) { return s.LogLines; });
  }
  TPosition& Position() { return dynamic_cast<TPosition&>(AFld("Wheel", 0)); }
  TAutomationField& Shutter() { return AFld("Shutter", 0); }

  std::unique_ptr<FakeAutomationLibrary> FLibrary;
  std::promise<void> FGate;
  bool FGateClosed = false;
};

TEST_F(DeviceWriterTest, WritesLeaveTheCallerInOrderAndTheFieldsShowTheNewValuesAtOnce) {
  std::vector<int32_t> busy;
  Position().SetOnSetDVDCValue(
      [&](const std::string&, const std::string&, int32_t id) { busy.push_back(id); });
  CloseGate();
  Position().SetValue(int64_t{3}, 0);
  Shutter().SetValue(true, 0);
  Position().SetValue(int64_t{5}, 0);
  // Nothing has reached the library, yet the fields read back what was set.
  EXPECT_EQ(FLibrary->WriteCount(), 0u);
  EXPECT_EQ(Position().GetValue(-1), TVariant(int64_t{5}));
  EXPECT_EQ(Shutter().GetValue(-1), TVariant(true));
  EXPECT_EQ(Position().FieldState(), fsUpdating);
  EXPECT_EQ(Position().RequestID(), kWriteQueued);
  EXPECT_TRUE(busy.empty()) << "a write is busy only once it has a request";

  OpenGate();
  DeviceWriter().Flush();
  ASSERT_TRUE(test::EventsUntil([&] { return Position().RequestID() != kWriteQueued; }));
  const auto writes = Writes();
  ASSERT_EQ(writes.size(), 3u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Wheel.Position", "3"}, {"Shutters.Excitation", "True"}, {"Wheel.Position", "5"}};
  for (size_t i = 0; i < writes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(writes[i].Device + "." + writes[i].Field, expected[i].first);
    EXPECT_EQ(writes[i].Value, expected[i].second);
    EXPECT_NE(writes[i].Thread, std::this_thread::get_id()) << "the GUI thread wrote";
    EXPECT_EQ(writes[i].Thread, writes[0].Thread) << "one writer thread";
  }
  // Every write that entered the library made its device busy; the field waits for the last.
  EXPECT_EQ(busy, (std::vector<int32_t>{writes[0].RequestID, writes[2].RequestID}));
  EXPECT_EQ(Position().RequestID(), writes[2].RequestID);
  EXPECT_EQ(Position().FieldState(), fsUpdating);
}

TEST_F(DeviceWriterTest, AConfirmationBeforeTheWritersAnswerIsTakenWithIt) {
  auto& wheel = dynamic_cast<TCountingDevice&>(ADev("Wheel"));
  const int32_t request = FLibrary->Read<int32_t>([](auto& s) { return s.NextRequest; });
  CloseGate();
  Position().SetValue(int64_t{7}, 0);
  // The confirmation of an earlier write, then the write's own, both before its answer.
  Position().SetMessage(ChangeMessage("Wheel", "Position", 2, request - 1)->Rec);
  Position().SetMessage(ChangeMessage("Wheel", "Position", 7, request)->Rec);
  EXPECT_EQ(Position().Value(), TVariant(int64_t{7})) << "the value on its way stays shown";
  EXPECT_EQ(Position().FieldState(), fsUpdating);
  EXPECT_EQ(wheel.AfterChanges, 0);

  OpenGate();
  ASSERT_TRUE(test::EventsUntil([&] { return Position().FieldState() == fsCurrent; }));
  EXPECT_EQ(Position().Value(), TVariant(int64_t{7}));
  EXPECT_EQ(Position().RequestID(), kNoRequest);
  EXPECT_EQ(wheel.AfterChanges, 1);
}

TEST_F(DeviceWriterTest, ARefusedQueuedWriteIsLoggedAndShown) {
  test::RecordingFeed feed;
  FLibrary->State().WriteResult = -11;
  Shutter().SetValue(true, 0);
  ASSERT_TRUE(test::EventsUntil([&] { return !feed.Messages.empty(); }));
  EXPECT_EQ(feed.Messages[0].Type, hmtError);
  EXPECT_EQ(feed.Messages[0].ID, 2998);
  EXPECT_EQ(feed.Messages[0].Text, "Shutters -> Excitation: Fake error -11");
  const auto lines = LogLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "TAutomationField: not written: Shutters -> Excitation: Fake error -11"),
            lines.end());
  // As a refusal at once: the field's next change message confirms it.
  EXPECT_EQ(Shutter().RequestID(), kRequestWithoutID);
}

TEST_F(DeviceWriterTest, WaitingCallersGetTheLibrarysAnswer) {
  FLibrary->State().FinishAtOnce = true;
  EXPECT_TRUE(Shutter().SetValueAndWait(true, kTransactionTimeoutMs));
  ASSERT_EQ(FLibrary->WriteCount(), 1u);

  // A transaction starts on the writer, behind the write queued before it.
  TPrepareSystem& window = PrepareSystemWin();
  CloseGate();
  Position().SetValue(int64_t{4}, 0);
  ASSERT_EQ(window.CreateTransaction(), 0);
  Shutter().SetValue(false, window.TransactionHandle);
  OpenGate();
  EXPECT_TRUE(window.Execute()) << window.ErrMsg();
  const auto writes = Writes();
  ASSERT_EQ(writes.size(), 3u);
  // Collecting into the transaction sends nothing: it stays on the caller's thread.
  EXPECT_EQ(writes[1].Field, "Excitation");
  EXPECT_NE(writes[1].Transaction, 0u);
  EXPECT_EQ(writes[2].Field, "Position");
  const auto starts = FLibrary->Read<std::vector<std::thread::id>>([](auto& s) { return s.StartThreads; });
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0], writes[2].Thread) << "the start went out on the writer, after the write at once";
  EXPECT_NE(starts[0], std::this_thread::get_id());
  EXPECT_EQ(FLibrary->Read<std::vector<size_t>>([](auto& s) { return s.StartsAfterWrites; }),
            std::vector<size_t>{3u});

  // A refused start comes back with its reason.
  FLibrary->State().StartResult = -14;
  ASSERT_EQ(window.CreateTransaction(), 0);
  Shutter().SetValue(true, window.TransactionHandle);
  EXPECT_FALSE(window.Execute());
  EXPECT_EQ(window.ErrMsg(), "Fake error -14");
}

TEST_F(DeviceWriterTest, TheSessionsEndDropsWhatIsQueuedAndTheFieldsKeepTheDeviceValues) {
  CloseGate();
  Position().SetValue(int64_t{9}, 0);
  Shutter().SetValue(true, 0);
  HoldDeviceWritesForSessionEnd();
  OpenGate();
  DeviceWriter().Flush();
  // Released before the writer got to them: they stay dropped.
  ReleaseDeviceWritesHold();
  ASSERT_TRUE(test::EventsUntil([&] { return Shutter().FieldState() == fsCurrent; }));
  EXPECT_EQ(FLibrary->WriteCount(), 0u) << "nothing goes out after the instrument was made safe";
  EXPECT_EQ(Position().Value(), TVariant(int64_t{0}));
  EXPECT_EQ(Shutter().Value(), TVariant(false));
  const auto lines = LogLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Not written at the session's end: Wheel -> Position = 9"),
            lines.end());

  // Writes made after the release go out again.
  Shutter().SetValue(true, 0);
  DeviceWriter().Flush();
  EXPECT_EQ(FLibrary->WriteCount(), 1u);
}

TEST_F(DeviceWriterTest, StoppingTheWriterSendsWhatIsQueued) {
  CloseGate();
  Position().SetValue(int64_t{6}, 0);
  Shutter().SetValue(true, 0);
  OpenGate();
  DeviceWriter().Stop();
  EXPECT_EQ(FLibrary->WriteCount(), 2u);
  // Once stopped, a write runs on its caller's thread again.
  Position().SetValue(int64_t{1}, 0);
  const auto writes = Writes();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[2].Thread, std::this_thread::get_id());
}

// On the real library, whose wheel sits on the simulated CAN bus.
class DeviceWriterOnTheBus : public WriterTest {
 protected:
  void SetUp() override {
    WriterTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartRealLibrary());
    DeviceWriter().Start();
  }
};

TEST_F(DeviceWriterOnTheBus, QueuedPositionsReachTheWheelInTheirOrder) {
  Load(
      "<TPositionDevice Name='Wheel' DBDeviceName='FilterWheelEmission'><TPosition DBFieldName='Position'/>"
      "<TAutomationField DBFieldName='FilterNames'/></TPositionDevice>");
  test::MessageDispatch dispatch;
  auto& position = dynamic_cast<TPosition&>(AFld("Wheel", 0));
  std::vector<int32_t> busy;
  position.SetOnSetDVDCValue([&](const std::string&, const std::string&, int32_t id) { busy.push_back(id); });
  for (int64_t target : {4, 1, 3}) {
    position.SetValue(target, 0);
    EXPECT_EQ(position.GetValue(-1), TVariant(target)) << "the field reads back what was set";
  }
  ASSERT_TRUE(dispatch.Until([&] { return busy.size() == 3u && position.FieldState() == fsCurrent; }));
  EXPECT_TRUE(std::is_sorted(busy.begin(), busy.end())) << "the library took them in their order";
  int32_t read = 0;
  ASSERT_EQ(DVDC_GetValueAsInt("FilterWheelEmission", "Position", -1, read), 0);
  EXPECT_EQ(read, 3) << "the last write is the wheel's";
  EXPECT_EQ(position.Value(), TVariant(int64_t{3}));
}

}  // namespace
}  // namespace vsk

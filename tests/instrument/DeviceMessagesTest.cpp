// The device messages: the polling thread and the bounded FIFO, the handler registry with its
// filters and priorities, the dispatch and its replies, the GUI timer and the heartbeat seen on
// the polling thread; against a fake library with scripted messages and against the real one.

#include "instrument/startup/DeviceMessages.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "foundation/DVDCImport.h"
#include "instrument/startup/SecureBusMasterThread.h"
#include "tests/instrument/MessageFixture.h"
#include "tests/instrument/RealDeviceControl.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

using test::FakeMessageState;
using test::PollUntil;
using test::ProcessEventsUntil;

// Handlers that write down who saw which message ("name:id"), each registration's object being
// the handler's name.
struct Recorder {
  std::vector<std::string> Calls;
  std::function<void(const std::string& Name, PDVDCMessage Msg)> Extra;

  void Handle(void* Obj, PDVDCMessage Msg) {
    const std::string& name = *static_cast<std::string*>(Obj);
    Calls.push_back(name + ":" + std::to_string(Msg->RequestID));
    if (Extra) Extra(name, Msg);
  }
  TDVDCMsgEvent Event() { return TDVDCMsgEvent::Of<&Recorder::Handle>(this); }
};

class DeviceMessages : public ::testing::Test {
 protected:
  void SetUp() override { CreateMessageBox(Capacity()); }
  void TearDown() override {
    FreeTimerHold();
    DestroyMessageBox();
    ResetHeartbeatTime();
  }
  virtual size_t Capacity() const { return TMessageBox::kDefaultCapacity; }

  // Posts the messages with these ids and waits until the polling thread has queued them all.
  void Queue(std::initializer_list<int32_t> ids) {
    const int32_t before = MsgBoxPeekMessage();
    for (int32_t id : ids) FLib.Post(id);
    ASSERT_TRUE(PollUntil([&] { return MsgBoxPeekMessage() == before + static_cast<int32_t>(ids.size()); }));
  }

  test::FakeMessageLibrary FLib;
  Recorder FRec;
  std::string A = "A", B = "B", C = "C", D = "D";
};

TEST_F(DeviceMessages, HandlersRunInPriorityOrderAndEveryMessageIsRepliedOnceAfterThem) {
  RegisterAllDVDCMsgsEvent(FRec.Event(), &A, 5);
  RegisterAllDVDCMsgsEvent(FRec.Event(), &B, -1);
  RegisterAllDVDCMsgsEvent(FRec.Event(), &C, 3);
  RegisterAllDVDCMsgsEvent(FRec.Event(), &D, 3);  // equal priorities keep their order
  // Each handler sees that its message is not replied yet.
  FRec.Extra = [&](const std::string&, PDVDCMessage msg) {
    const std::vector<int32_t> replied = FLib.Replied();
    EXPECT_EQ(std::count(replied.begin(), replied.end(), int32_t{msg->RequestID}), 0);
  };
  StartMessageBox();
  Queue({1, 2, 3});
  CheckForDVDCMessages();
  EXPECT_EQ(FRec.Calls, (std::vector<std::string>{"B:1", "C:1", "D:1", "A:1", "B:2", "C:2", "D:2", "A:2",
                                                  "B:3", "C:3", "D:3", "A:3"}));
  EXPECT_EQ(FLib.Replied(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(MsgBoxPeekMessage(), 0);
  CheckForDVDCMessages();  // nothing twice
  EXPECT_EQ(FLib.Replied().size(), 3u);
  EXPECT_EQ(FLib.State().StrayReplies, 0);
}

TEST_F(DeviceMessages, MessagesNoHandlerTakesAreRepliedAllTheSame) {
  StartMessageBox();
  Queue({1});
  CheckForDVDCMessages();  // before any handler exists
  RegisterDVDCMsgsEvent(FRec.Event(), {MessageTypesOf({mtTransactionFinished}), "", ""}, &A, 0);
  Queue({2});
  CheckForDVDCMessages();  // no filter accepts a field change
  EXPECT_TRUE(FRec.Calls.empty());
  EXPECT_EQ(FLib.Replied(), (std::vector<int32_t>{1, 2}));
}

struct FilterCase {
  const char* Name;
  TDVDCFilter Filter;
  TMsgType Type;
  const char* Device;
  const char* Field;
  bool Accepted;
};

class DeviceMessageFilters : public ::testing::TestWithParam<FilterCase> {};

void Ignore(void*, PDVDCMessage) {}

TEST_P(DeviceMessageFilters, AcceptByTypeAndExactNamesInAnyCase) {
  const FilterCase& c = GetParam();
  const TAEventEntry entry(TDVDCMsgEvent::Of<&Ignore>(), true, c.Filter, nullptr, 0);
  std::string device = c.Device == nullptr ? "" : c.Device, field = c.Field == nullptr ? "" : c.Field;
  TDVDCMessage msg{};
  msg.MsgType = c.Type;
  msg.Device = c.Device == nullptr ? nullptr : device.data();
  msg.Field = c.Field == nullptr ? nullptr : field.data();
  EXPECT_EQ(entry.Accepts(msg), c.Accepted);
}

const TMessageTypes kAllTypes = 0xFF;
const FilterCase kFilterCases[] = {
    {"TypeInTheSet", {MessageTypesOf({mtError, mtAlarm}), "", ""}, mtAlarm, "Dev", "Fld", true},
    {"TypeNotInTheSet", {MessageTypesOf({mtError, mtAlarm}), "", ""}, mtFieldChange, "Dev", "Fld", false},
    {"TypeAboveSeven", {kAllTypes, "", ""}, static_cast<TMsgType>(9), "Dev", "Fld", false},
    {"DeviceInOtherCase", {kAllTypes, "FilterWheel", ""}, mtFieldChange, "FILTERWHEEL", "Position", true},
    {"LongerDeviceName", {kAllTypes, "FilterWheel", ""}, mtFieldChange, "FilterWheel2", "Position", false},
    {"ShorterDeviceName", {kAllTypes, "FilterWheel", ""}, mtFieldChange, "Filter", "Position", false},
    {"NoDeviceName", {kAllTypes, "FilterWheel", ""}, mtFieldChange, nullptr, "Position", false},
    {"FieldInOtherCase", {kAllTypes, "", "position"}, mtFieldChange, "Any", "Position", true},
    {"OtherField", {kAllTypes, "", "Position"}, mtFieldChange, "Any", "Positions", false},
    {"BothNames", {kAllTypes, "wheel", "pos"}, mtFieldChange, "Wheel", "POS", true},
    {"BothNamesOneWrong", {kAllTypes, "wheel", "pos"}, mtFieldChange, "Wheel", "Speed", false},
};
INSTANTIATE_TEST_SUITE_P(Cases, DeviceMessageFilters, ::testing::ValuesIn(kFilterCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(DeviceMessages, RegistrationsAndRemovals) {
  RegisterDVDCMsgsEvent(FRec.Event(), {0, "Dev", ""}, &A, 0);  // no message types: nothing
  RegisterAllDVDCMsgsEvent(TDVDCMsgEvent(), &A, 0);            // no handler: nothing
  EXPECT_EQ(DVDCMsgsEventCount(), 0);

  RegisterAllDVDCMsgsEvent(FRec.Event(), &A, 0);
  RegisterAllDVDCMsgsEvent(FRec.Event(), &A, 0);  // twice: called twice
  Recorder other;
  RegisterAllDVDCMsgsEvent(other.Event(), &A, 0);
  EXPECT_EQ(DVDCMsgsEventCount(), 3);
  RemoveDVDCMsgsEvent(FRec.Event(), &B);  // another object: no match
  RemoveDVDCMsgsEvent(FRec.Event(), &A);  // the first of the two
  EXPECT_EQ(DVDCMsgsEventCount(), 2);

  StartMessageBox();
  Queue({7});
  CheckForDVDCMessages();
  EXPECT_EQ(FRec.Calls, (std::vector<std::string>{"A:7"}));
  EXPECT_EQ(other.Calls, (std::vector<std::string>{"A:7"}));
}

TEST_F(DeviceMessages, AMessageArrivingDuringTheDispatchWaitsForTheNextOne) {
  FRec.Extra = [&](const std::string&, PDVDCMessage msg) {
    if (msg->RequestID != 1) return;
    FLib.Post(4);
    // Two of the first three are still queued; the fourth joins them.
    ASSERT_TRUE(PollUntil([] { return MsgBoxPeekMessage() == 3; }));
  };
  RegisterAllDVDCMsgsEvent(FRec.Event(), &A, 0);
  StartMessageBox();
  Queue({1, 2, 3});
  CheckForDVDCMessages();
  EXPECT_EQ(FRec.Calls, (std::vector<std::string>{"A:1", "A:2", "A:3"}));
  EXPECT_EQ(MsgBoxPeekMessage(), 1);
  CheckForDVDCMessages();
  EXPECT_EQ(FRec.Calls.back(), "A:4");
  EXPECT_EQ(FLib.Replied(), (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST_F(DeviceMessages, HandlersMayRegisterAndRemoveHandlersWhileAMessageIsDispatched) {
  FRec.Extra = [&](const std::string& name, PDVDCMessage msg) {
    if (msg->RequestID != 1) return;
    if (name == "A") {
      RemoveDVDCMsgsEvent(FRec.Event(), &A);  // itself
      RemoveDVDCMsgsEvent(FRec.Event(), &C);  // one not yet called for this message
    }
    if (name == "B") RegisterAllDVDCMsgsEvent(FRec.Event(), &D, 0);  // first from the next message on
  };
  RegisterAllDVDCMsgsEvent(FRec.Event(), &A, 1);
  RegisterAllDVDCMsgsEvent(FRec.Event(), &B, 2);
  RegisterAllDVDCMsgsEvent(FRec.Event(), &C, 3);
  StartMessageBox();
  Queue({1, 2});
  CheckForDVDCMessages();
  EXPECT_EQ(FRec.Calls, (std::vector<std::string>{"A:1", "B:1", "D:2", "B:2"}));
  EXPECT_EQ(FLib.Replied(), (std::vector<int32_t>{1, 2}));
}

TEST_F(DeviceMessages, HandlerExceptionsNeverLoseAReply) {
  FRec.Extra = [&](const std::string& name, PDVDCMessage msg) {
    if (name == "A" && msg->RequestID == 1) throw std::runtime_error("handler broke");
    if (name == "A" && msg->RequestID == 2) throw 42;  // not of the standard base class
  };
  RegisterAllDVDCMsgsEvent(FRec.Event(), &A, 0);
  RegisterAllDVDCMsgsEvent(FRec.Event(), &B, 1);
  StartMessageBox();
  Queue({1, 2, 3});

  // A standard exception is logged and the next handler still gets the message; another one
  // ends the dispatch, after the reply of its message.
  EXPECT_THROW(CheckForDVDCMessages(), int);
  EXPECT_EQ(FRec.Calls, (std::vector<std::string>{"A:1", "B:1", "A:2"}));
  EXPECT_EQ(FLib.Replied(), (std::vector<int32_t>{1, 2}));
  const std::vector<std::string> lines = FLib.LogLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("FireEvent.") == 0 && line.find("handler broke") != std::string::npos;
  }));

  // The timer's tick catches what a handler throws and keeps the timer running.
  CreateTimerHold();
  TimerHold()->SetEnabled(true);
  FRec.Calls.clear();
  Queue({2});
  TimerHold()->DVDCTimerEvent();
  EXPECT_EQ(FRec.Calls, (std::vector<std::string>{"A:3", "B:3", "A:2"}));
  EXPECT_EQ(FLib.Replied(), (std::vector<int32_t>{1, 2, 3, 2}));
  EXPECT_TRUE(TimerHold()->Enabled());
}

TEST_F(DeviceMessages, AtShutdownEveryMessageStillHeldIsReplied) {
  StartMessageBox();
  Queue({1, 2, 3});
  PDVDCMessage popped = MsgBoxPopMessage();  // taken by the GUI side, not replied yet
  ASSERT_NE(popped, nullptr);
  EXPECT_EQ(int32_t{popped->RequestID}, 1);
  DestroyMessageBox();
  std::vector<int32_t> replied = FLib.Replied();
  std::sort(replied.begin(), replied.end());
  EXPECT_EQ(replied, (std::vector<int32_t>{1, 2, 3}));
  MsgBoxReplyMessage(popped);  // no FIFO any more: nothing
  EXPECT_EQ(FLib.State().StrayReplies, 0);
}

TEST_F(DeviceMessages, ARecordIsRepliedOnlyWhileItWaitsForItsReply) {
  StartMessageBox();
  Queue({1});
  PDVDCMessage msg = MsgBoxPopMessage();
  ASSERT_NE(msg, nullptr);
  MsgBoxReplyMessage(msg);
  MsgBoxReplyMessage(msg);
  TDVDCMessage foreign{};
  MsgBoxReplyMessage(&foreign);
  EXPECT_EQ(FLib.Replied(), (std::vector<int32_t>{1}));
  EXPECT_EQ(FLib.State().StrayReplies, 0);
}

TEST_F(DeviceMessages, AFailingPopSkipsOnlyThatMessage) {
  {
    std::lock_guard lock(FLib.State().Lock);
    FLib.State().FailingPops = 1;
  }
  StartMessageBox();
  Queue({1, 2, 3});  // the first pop fails; the library keeps the message for the next round
  EXPECT_GE(FLib.Read<int32_t>([](FakeMessageState& s) { return s.Pops; }), 4);
  CheckForDVDCMessages();
  EXPECT_EQ(FLib.Replied(), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(DeviceMessages, AnalysisOnlyModeHandsEverythingBackAndStopsPolling) {
  StartMessageBox();
  ASSERT_TRUE(MessagePollingRuns());
  Queue({1, 2});
  DiscardDeviceMessages();
  EXPECT_FALSE(MessagePollingRuns());
  EXPECT_EQ(MsgBoxPeekMessage(), 0);
  EXPECT_EQ(FLib.Replied(), (std::vector<int32_t>{1, 2}));
}

class FullMessageFifo : public DeviceMessages {
 protected:
  size_t Capacity() const override { return 2; }
};

TEST_F(FullMessageFifo, LeavesFurtherMessagesInTheLibraryUntilTheGuiCatchesUp) {
  RegisterAllDVDCMsgsEvent(FRec.Event(), &A, 0);
  for (int32_t id = 1; id <= 5; ++id) FLib.Post(id);
  StartMessageBox();
  for (size_t dispatched = 0; dispatched < 5;) {
    ASSERT_TRUE(PollUntil(
        [&] { return MsgBoxPeekMessage() == static_cast<int32_t>(std::min<size_t>(2, 5 - dispatched)); }));
    // Never more records out of the library than the FIFO holds.
    EXPECT_LE(FLib.Read<size_t>([](FakeMessageState& s) { return s.Popped.size(); }), 2u);
    dispatched += static_cast<size_t>(MsgBoxPeekMessage());
    CheckForDVDCMessages();
  }
  EXPECT_EQ(FLib.Replied(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(FRec.Calls.size(), 5u);
}

TEST_F(DeviceMessages, TheTimerDispatchesOnlyWhileEnabled) {
  RegisterAllDVDCMsgsEvent(FRec.Event(), &A, 0);
  CreateTimerHold();  // starts the polling thread
  ASSERT_TRUE(MessagePollingRuns());
  EXPECT_FALSE(TimerHold()->Enabled());
  Queue({1});
  TimerHold()->SetEnabled(true);
  ASSERT_TRUE(ProcessEventsUntil([&] { return FLib.Replied().size() == 1; }));
  EXPECT_EQ(FRec.Calls, (std::vector<std::string>{"A:1"}));
  TimerHold()->SetEnabled(false);
  EXPECT_FALSE(TimerHold()->Enabled());
  FreeTimerHold();
  EXPECT_EQ(DVDCMsgsEventCount(), 0);  // the registry goes with it
}

TEST_F(DeviceMessages, TheHeartbeatIsTheCombinedEventFieldsChangeSeenOnThePollingThread) {
  int64_t now = 5000000000;  // beyond 32 bits of milliseconds
  CreateTimerHold([&] { return now; });
  struct Step {
    TMsgType Type;
    const char* Device;
    const char* Field;
    bool Beat;
  } steps[] = {
      {mtFieldChange, "SecureBusMaster", "CombiEventMask", true},
      {mtFieldChange, "SecureBusMaster", "NodeExistMask", false},
      {mtError, "SecureBusMaster", "CombiEventMask", false},
      {mtFieldChange, "securebusmaster", "CombiEventMask", false},  // case counts
      {mtFieldChange, "SecureBusMaster", "CombiEventMask", true},
  };
  // Until the tree hands the field's names over, nothing counts as a heartbeat; then the last
  // change of that field before it does (the bus beats from its own start, while a slow start
  // still builds the tree), and no other field's.
  FLib.Post(1, mtFieldChange, "SecureBusMaster", "CombiEventMask");
  ASSERT_TRUE(PollUntil([] { return MsgBoxPeekMessage() == 1; }));
  const int64_t early = now;
  now += 500;
  FLib.Post(2, mtFieldChange, "SecureBusMaster", "NodeExistMask");
  ASSERT_TRUE(PollUntil([] { return MsgBoxPeekMessage() == 2; }));
  EXPECT_EQ(HeartbeatTime(), kNoHeartbeat);
  now += 500;
  TimerHold()->SetCombiEventField("SecureBusMaster", "CombiEventMask");
  EXPECT_EQ(HeartbeatTime(), early);
  // A tree whose field never changed before has none.
  ResetHeartbeatTime();
  TimerHold()->SetCombiEventField("SecureBusMaster", "CombiEventMask");
  EXPECT_EQ(HeartbeatTime(), kNoHeartbeat);
  int32_t id = 3;
  for (const Step& step : steps) {
    ResetHeartbeatTime();
    now += 1000;
    FLib.Post(id, step.Type, step.Device, step.Field);
    ASSERT_TRUE(PollUntil([&] { return MsgBoxPeekMessage() == id; }));
    EXPECT_EQ(HeartbeatTime(), step.Beat ? now : kNoHeartbeat) << "message " << id;
    ++id;
  }
  // Without the timer object the hook is gone; the messages still queue.
  FreeTimerHold();
  ResetHeartbeatTime();
  FLib.Post(id, mtFieldChange, "SecureBusMaster", "CombiEventMask");
  ASSERT_TRUE(PollUntil([&] { return MsgBoxPeekMessage() == id; }));
  EXPECT_EQ(HeartbeatTime(), kNoHeartbeat);
}

// The real library on the sample database: a value written reaches a handler as a field change
// with the library's names.
TEST(DeviceMessagesOnTheRealLibrary, AWrittenValueComesBackAsAFieldChange) {
  test::ScopedEnv noRack("VESKARON_MORVI2_SIM", nullptr);
  ASSERT_NO_FATAL_FAILURE(test::StartRealDeviceControl());
  CreateMessageBox();
  struct Seen {
    std::vector<std::string> Changes;
    void Handle(void*, PDVDCMessage msg) {
      if (msg->VType == vtBool && msg->VSize == 4)
        Changes.push_back(std::string(msg->Device) + "." + msg->Field + "=" +
                          std::to_string(*static_cast<int32_t*>(msg->Value)));
    }
  } seen;
  RegisterDVDCMsgsEvent(TDVDCMsgEvent::Of<&Seen::Handle>(&seen),
                        {MessageTypesOf({mtFieldChange}), "shutters", "excitation"}, nullptr, 0);
  CreateTimerHold();
  TimerHold()->SetEnabled(true);
  int32_t request = 0;
  ASSERT_EQ(DVDC_SetValueAsBool("Shutters", "Excitation", -1, -1, 0, request), 0);
  EXPECT_TRUE(ProcessEventsUntil([&] { return !seen.Changes.empty(); }));
  EXPECT_EQ(seen.Changes, (std::vector<std::string>{"Shutters.Excitation=-1"}));
  FreeTimerHold();
  DestroyMessageBox();
  CloseLib();
}

}  // namespace
}  // namespace vsk

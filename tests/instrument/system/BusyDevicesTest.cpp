// The busy devices of the system root: entries of position writes and transactions, their
// replacement, their end by the library's messages and their expiry, on an injected clock.

#include <gtest/gtest.h>

#include <QTimer>

#include "tests/instrument/system/SystemFixture.h"

namespace vsk::test {
namespace {

// Every announcement of OnBusyDeviceChange is kept in FChanges in the order it came, so a test can
// check both the list of entries and what was told about it. The clock is moved by hand; no test
// waits for real time to pass.
class BusyDevices : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    OnBusyDeviceChange = [this](bool busy) { FChanges.push_back(busy); };
  }
  std::vector<int32_t> Ids() const {
    std::vector<int32_t> ids;
    for (const TBusyDev& busy : Sys().BusyDevList()) ids.push_back(busy.RequestID);
    return ids;
  }
  std::vector<bool> FChanges;
};

// Device and field name together form the key. Request 12 takes the place of 10 at the front,
// while 11 stays because its field differs. Five accepted requests give five announcements of
// true; the sixth, with id -1, gives none and leaves the four entries alone.
TEST_F(BusyDevices, ALaterWriteOfTheSameFieldReplacesItsEntry) {
  Sys().AddBusyDevByID("Wheel", "Position", 10);
  FClock.Now += 500;
  Sys().AddBusyDevByID("Wheel", "Speed", 11);
  Sys().AddBusyDevByID("Wheel", "Position", 12);
  // Empty names mark a transaction. Two of them have equal names but are separate requests, so the
  // second must not replace the first.
  Sys().AddBusyDevByID("", "", 20);
  Sys().AddBusyDevByID("", "", 21);
  EXPECT_EQ(Ids(), (std::vector<int32_t>{12, 11, 20, 21})) << "transactions are always appended";
  // A replaced entry keeps its place but starts its age anew: the tick is that of request 12, 500
  // ms after request 10 was added.
  EXPECT_EQ(Sys().BusyDevList()[0].StartTick, 100500u);
  Sys().AddBusyDevByID("Wheel", "Position", -1);
  EXPECT_EQ(Ids().size(), 4u);
  EXPECT_EQ(FChanges, (std::vector<bool>(5, true))) << "a refused id raises nothing";
}

// The limit itself still counts as busy: at 60000 ms the entry stays, at 60001 ms it goes. Entries
// are looked at only on a timer round, so with one round every 10 s an entry can outlive the
// minute by up to that interval.
TEST_F(BusyDevices, AnEntryExpiresAfterAMinute) {
  Sys().AddBusyDevByID("", "", 5);
  ASSERT_TRUE(Sys().BusyDevTimer()->isActive());
  EXPECT_EQ(Sys().BusyDevTimer()->interval(), 10000);
  FClock.Now += TSystem::kBusyDevTimeoutMs;
  Sys().OnBusyDevTimer();
  EXPECT_TRUE(Sys().GetIsDevBusy()) << "exactly 60 s old";
  FClock.Now += 1;
  Sys().OnBusyDevTimer();
  EXPECT_FALSE(Sys().GetIsDevBusy());
  EXPECT_TRUE(Sys().BusyDevTimer()->isActive());
  Sys().OnBusyDevTimer();
  // The first round found the entry still valid and announced nothing; the two rounds with an
  // empty list each announced false.
  EXPECT_EQ(FChanges, (std::vector<bool>{true, false, false})) << "idle is announced on every round";
}

TEST_F(BusyDevices, TheAgeIsCountedAcrossTheWrapOfTheTickCount) {
  // The entry starts at tick 4294967285. A hundred milliseconds later the low 32 bits read 89, and
  // the unsigned difference is still 100, so the entry stays. A plain comparison of the two ticks
  // would go wrong here.
  FClock.Now = 0xFFFFFFFFull - 10;
  Sys().AddBusyDevByID("", "", 5);
  FClock.Now += 100;  // the 32-bit tick has wrapped
  Sys().OnBusyDevTimer();
  EXPECT_TRUE(Sys().GetIsDevBusy());
  FClock.Now += TSystem::kBusyDevTimeoutMs;
  Sys().OnBusyDevTimer();
  EXPECT_FALSE(Sys().GetIsDevBusy());
}

TEST_F(BusyDevices, AFinishedMessageEndsItsEntryOrAllThatAreDone) {
  FakeAutomationLibrary& library = FFake.emplace();
  library.Bind();
  {
    std::lock_guard lock(library.State().Lock);
    // These are the requests the fake library reports as still running; 8 is left out and
    // therefore counts as done.
    library.State().Running = {7, 9};
  }
  Sys().AddBusyDevByID("A", "Position", 7);
  Sys().AddBusyDevByID("B", "Position", 8);
  Sys().AddBusyDevByID("C", "Position", 9);
  // The change message of a request in the list ends just that entry.
  auto change = MakeMessage(mtFieldChange, "Unknown", "Field", 9);
  // The match is by request id alone: the device name in the message fits no entry, and 9 is still
  // among the running requests, yet its entry goes.
  FDVAI->MsgArrived(nullptr, &change->Rec);
  EXPECT_EQ(Ids(), (std::vector<int32_t>{7, 8}));
  // One of a request not listed: every entry whose request is done goes (8), the running stays.
  auto finished = MakeMessage(mtTransactionFinished, "", "", 99);
  FDVAI->MsgArrived(nullptr, &finished->Rec);
  EXPECT_EQ(Ids(), (std::vector<int32_t>{7}));
  // Alarms do no bookkeeping.
  auto alarm = MakeMessage(mtAlarm, "A", "Position", 7);
  FDVAI->MsgArrived(nullptr, &alarm->Rec);
  EXPECT_EQ(Ids(), (std::vector<int32_t>{7}));
  auto error = MakeMessage(mtError, "A", "Position", 7);
  // An error ends the entry of its own request even though the library still lists 7 as running.
  // The list is then empty, and false is the last announcement.
  FDVAI->MsgArrived(nullptr, &error->Rec);
  EXPECT_TRUE(Ids().empty());
  EXPECT_EQ(FChanges.back(), false);
}

TEST_F(BusyDevices, OnlyPositionWritesOfDevicesOfInterestAreTracked) {
  FakeAutomationLibrary& library = FFake.emplace();
  FakeAutoDevice& wheel = library.AddDevice("AttenuatorWheel");
  FakeAutomationLibrary::AddField(wheel, "Position", vtInt, 0, 11);
  FakeAutoDevice& other = library.AddDevice("OtherWheel");
  FakeAutomationLibrary::AddField(other, "Position", vtInt, 0, 11);
  library.Bind();
  LoadSystem(
      "<TLCU Name=\"L\"><TMainAttenuator Name=\"Main\" DBDeviceName=\"AttenuatorWheel\">"
      "<TPosition DBFieldName=\"Position\"/></TMainAttenuator>"
      "<TFilterWheel Name=\"Other\" DBDeviceName=\"OtherWheel\"><TPosition DBFieldName=\"Position\"/>"
      "</TFilterWheel></TLCU>");
  Sys().InitBusyDevsOfInterest();
  // The list holds the names under which the library knows the devices, not their names in the
  // tree, and it takes in the main attenuator but not the plain filter wheel.
  ASSERT_EQ(Sys().BusyDevsOfInterest(), (std::vector<std::string>{"AttenuatorWheel"}));
  // The load hooks every position field to the list: a write at once of the device of interest
  // is tracked, one of the other device is not.
  dynamic_cast<TPositionDevice&>(SysDev("Other")).GetPosition()->SetValue(int64_t{2}, 0);
  EXPECT_TRUE(Ids().empty());
  auto* main = dynamic_cast<TPositionDevice&>(SysDev("Main")).GetPosition();
  main->SetValue(int64_t{2}, 0);
  ASSERT_EQ(Ids().size(), 1u);
  const int32_t first = Ids()[0];
  // The second write gets a request id of its own and replaces the entry of the first, so the id
  // changes while the count stays at one.
  main->SetValue(int64_t{3}, 0);
  ASSERT_EQ(Ids().size(), 1u) << "the same field keeps one entry";
  EXPECT_NE(Ids()[0], first);
  EXPECT_EQ(Sys().BusyDevList()[0].DeviceName, "AttenuatorWheel");

  // AddBusyDev filters by device only: the field "Speed" is accepted for a device of interest,
  // while a position write of the other wheel is dropped.
  Sys().AddBusyDev("attenuatorwheel", "Speed", 30);
  Sys().AddBusyDev("OtherWheel", "Position", 31);
  EXPECT_EQ(Ids().back(), 30) << "names of interest compare without case";
  EXPECT_EQ(Ids().size(), 2u);
}

TEST_F(BusyDevices, TransactionsOfThePrepareSystemWindowAreTracked) {
  ASSERT_NO_FATAL_FAILURE(StartEmptyFake());
  Sys().InitBusyDevsOfInterest();
  ASSERT_TRUE(PrepareSystemWin().OnStartTransaction);
  PrepareSystemWin().OnStartTransaction("", "", 42);
  EXPECT_EQ(Ids(), (std::vector<int32_t>{42}));
  // The window outlives the root. A handler left behind would call into a destroyed object at the
  // next transaction.
  FDVAI.reset();
  EXPECT_FALSE(PrepareSystemWin().OnStartTransaction) << "the root that goes unbinds itself";
}

}  // namespace
}  // namespace vsk::test

// Device-control transactions: the prepare-system window's Execute (empty, done at once, no
// library, refused, running with and without a window, the finishing message), the polling wait
// with its time-out, and the field value list that writes back what changed.

#include <gtest/gtest.h>

#include <optional>

#include "tests/instrument/automation/AutomationFixture.h"

namespace vsk {
namespace {

using test::AutomationTest;
using test::FakeAutoDevice;
using test::FakeAutomationLibrary;
using test::MakeMessage;

// A window that records how it is used; ShowModal runs `WhileShown` and answers `Answer`
// unless the finishing message closed it.
class ScriptedView : public TPrepareSystemView {
 public:
  bool ShowModal() override {
    ++Shown;
    FShowing = true;
    FClosed = false;
    if (WhileShown) WhileShown();
    FShowing = false;
    return FClosed || Answer;
  }
  bool IsShowing() const override { return FShowing; }
  void CloseOK() override { FClosed = true; }
  bool Closed() const { return FClosed; }
  int Shown = 0;
  bool Answer = false;
  std::function<void()> WhileShown;

 private:
  bool FShowing = false;
  bool FClosed = false;
};

class TransactionTest : public AutomationTest {
 protected:
  void SetUp() override {
    AutomationTest::SetUp();
    TPrepareSystem& w = PrepareSystemWin();
    w.SetView(&FView);
    w.TransactionHandle = 0;
    w.AutoDestroyTransaction = false;
    w.OnStartTransaction = nullptr;
  }
  void TearDown() override {
    PrepareSystemWin().SetView(nullptr);
    PrepareSystemWin().OnStartTransaction = nullptr;
    AutomationTest::TearDown();
  }
  ScriptedView FView;
};

class RealTransactions : public TransactionTest {
 protected:
  void SetUp() override {
    TransactionTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartRealLibrary());
    Load(
        "<TAutomationDevice Name='Shutter' DBDeviceName='Shutters'><TEnabled DBFieldName='Excitation'/>"
        "<TEnabled DBFieldName='Detection'/></TAutomationDevice>"
        "<TAutomationDevice Name='Focus' DBDeviceName='FocusDrive'><TAutomationField "
        "DBFieldName='Retracted'/>"
        "<TAutomationField DBFieldName='Position'/></TAutomationDevice>");
  }
};

TEST_F(RealTransactions, AnEmptyTransactionIsDoneAtOnceWithoutTheWindow) {
  TPrepareSystem& w = PrepareSystemWin();
  ASSERT_EQ(w.CreateTransaction(), 0);
  EXPECT_NE(w.TransactionHandle, 0u);
  EXPECT_TRUE(w.Execute()) << w.ErrMsg();
  EXPECT_EQ(w.ReqID(), -1);
  EXPECT_EQ(FView.Shown, 0);
  EXPECT_EQ(w.TransactionHandle, 0u) << "destroyed";
  EXPECT_TRUE(w.AutoDestroyTransaction) << "keeps its value";
}

TEST_F(RealTransactions, WritesThatFinishAtOnceNeedNoWindow) {
  TPrepareSystem& w = PrepareSystemWin();
  int started = 0;
  w.OnStartTransaction = [&](const std::string&, const std::string&, int32_t) { ++started; };
  ASSERT_EQ(w.CreateTransaction(), 0);
  AFld("Shutter", 0).SetValue(true, w.TransactionHandle);
  AFld("Shutter", 1).SetValue(true, w.TransactionHandle);
  EXPECT_TRUE(w.Execute()) << w.ErrMsg();
  EXPECT_GT(w.ReqID(), 0);
  EXPECT_EQ(FView.Shown, 0);
  EXPECT_EQ(started, 0);
  int32_t open = 0;
  ASSERT_EQ(DVDC_GetValueAsBool("Shutters", "Detection", -1, open), 0);
  EXPECT_NE(open, 0);
}

// The program without its library: the devices stay unbound, every call fails.
TEST_F(TransactionTest, WithoutTheLibraryEverythingFailsWithItsText) {
  Load(
      "<TAutomationDevice Name='Shutter' DBDeviceName='Shutters'><TEnabled DBFieldName='Excitation'/>"
      "<TEnabled DBFieldName='Detection'/></TAutomationDevice>");
  TPrepareSystem& w = PrepareSystemWin();
  EXPECT_EQ(w.CreateTransaction(), DVDC_NOT_LOADED);
  AFld("Shutter", 0).SetValue(true, w.TransactionHandle);
  EXPECT_FALSE(w.Execute());
  EXPECT_EQ(w.ErrMsg(), "DVDeviceControl.so not loaded");
  EXPECT_EQ(FView.Shown, 0);
  EXPECT_EQ(w.TransactionHandle, 0u);
  const uint64_t start = FClock.Now;
  EXPECT_FALSE(WaitForTransaction(5, 100, FClock.Wait)) << "the status never becomes done";
  EXPECT_GT(FClock.Now - start, 100u);
  EXPECT_FALSE(AFld("Shutter", 1).SetValueAndWait(true, 200));
}

TEST_F(RealTransactions, TheFieldValueListWritesBackWhatChanged) {
  TFieldValueList list;
  for (TAutomationField* field :
       {&AFld("Shutter", 0), &AFld("Shutter", 1), &AFld("Focus", 0), &AFld("Focus", 1)})
    list.Add(field);
  list.Add(nullptr);
  list.Add(&AFld("Shutter", 0)).SetValue(TVariant());  // never read
  list.GetAllFieldValues();
  EXPECT_EQ(list.Items(0).Value(), TVariant(false));
  EXPECT_EQ(list.Items(3).Value(), TVariant(100.0));
  EXPECT_EQ(list.Items(4).GetDevice(), nullptr);

  // Nothing changed: an empty transaction, done at once.
  EXPECT_TRUE(list.SetAllFieldValues());
  EXPECT_EQ(PrepareSystemWin().ReqID(), -1);

  AFld("Shutter", 0).SetValue(true, 0);
  AFld("Focus", 1).SetValue(50.0, 0);
  AFld("Focus", 0).SetFValue(false);  // read-only: never written back
  list.Items(5).SetValue(TVariant());
  EXPECT_TRUE(list.SetAllFieldValues());
  EXPECT_GT(PrepareSystemWin().ReqID(), 0);
  int32_t open = -1;
  float position = 0;
  ASSERT_EQ(DVDC_GetValueAsBool("Shutters", "Excitation", -1, open), 0);
  ASSERT_EQ(DVDC_GetValueAsFloat("FocusDrive", "Position", -1, position), 0);
  EXPECT_EQ(open, 0) << "back to the remembered value";
  EXPECT_EQ(position, 100.0f);
  EXPECT_EQ(AFld("Shutter", 0).Value(), TVariant(false));
  EXPECT_EQ(AFld("Focus", 0).Value(), TVariant(false)) << "left alone";
}

class FakeTransactions : public TransactionTest {
 protected:
  void SetUp() override {
    TransactionTest::SetUp();
    FLibrary = std::make_unique<FakeAutomationLibrary>();
    ASSERT_NO_FATAL_FAILURE(LoadShutter(*FLibrary));
  }
  void TearDown() override {
    TransactionTest::TearDown();
    FLibrary.reset();
  }
  // A transaction with one write, ready for Execute.
  void Prepare() {
    ASSERT_EQ(PrepareSystemWin().CreateTransaction(), 0);
    AFld("Shutter", 0).SetValue(true, PrepareSystemWin().TransactionHandle);
  }
  std::unique_ptr<FakeAutomationLibrary> FLibrary;
};

TEST_F(FakeTransactions, ARunningTransactionWaitsInTheWindowForItsFinishingMessage) {
  TPrepareSystem& w = PrepareSystemWin();
  std::vector<int32_t> started;
  w.OnStartTransaction = [&](const std::string& dev, const std::string& fld, int32_t id) {
    EXPECT_EQ(dev + fld, "");
    EXPECT_FALSE(FView.IsShowing()) << "before the window shows";
    started.push_back(id);
  };
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const uint64_t handle = w.TransactionHandle;
  FView.WhileShown = [&] {
    const int32_t id = w.ReqID();
    // Another request's end, and a field change, leave the window open.
    w.DVDCEvents(nullptr, &MakeMessage(mtTransactionFinished, "", "", id + 1)->Rec);
    w.DVDCEvents(nullptr, &MakeMessage(mtFieldChange, "Shutters", "Excitation", id)->Rec);
    EXPECT_TRUE(FView.IsShowing());
    w.DVDCEvents(nullptr, &MakeMessage(mtTransactionFinished, "", "", id)->Rec);
  };
  EXPECT_TRUE(w.Execute());
  EXPECT_EQ(FView.Shown, 1);
  EXPECT_EQ(started, std::vector<int32_t>{w.ReqID()});
  EXPECT_EQ(FLibrary->Read<std::vector<uint64_t>>([](auto& s) { return s.Destroyed; }),
            std::vector<uint64_t>{handle});
  EXPECT_EQ(w.TransactionHandle, 0u);

  // The end of a transaction that arrives while no window shows changes nothing.
  FView.WhileShown = nullptr;
  w.DVDCEvents(nullptr, &MakeMessage(mtTransactionFinished, "", "", w.ReqID())->Rec);
  ASSERT_NO_FATAL_FAILURE(Prepare());
  EXPECT_FALSE(w.Execute()) << "the window closed with Cancel";
  EXPECT_EQ(w.ErrMsg(), "");
}

TEST_F(FakeTransactions, TheFinishingMessageReachesTheWindowThroughTheDispatch) {
  TPrepareSystem& w = PrepareSystemWin();
  w.RegisterDVDCMsgHandler();
  CreateMessageBox();
  StartMessageBox();
  ASSERT_NO_FATAL_FAILURE(Prepare());
  bool posted = false;
  FView.WhileShown = [&] {
    FLibrary->PostFinished(w.ReqID() + 7);
    FLibrary->PostFinished(w.ReqID());
    posted = true;
    EXPECT_TRUE(test::EventsUntil([&] {
      CheckForDVDCMessages();
      return FView.Closed();
    }));
  };
  EXPECT_TRUE(w.Execute());
  EXPECT_TRUE(posted);
  w.UnregisterDVDCMsgHandler();
  KillMessageBox();
  DestroyMessageBox();
}

TEST_F(FakeTransactions, TheUserStopsTheWait) {
  TPrepareSystem& w = PrepareSystemWin();
  ASSERT_NO_FATAL_FAILURE(Prepare());
  FView.WhileShown = [&] { w.StoppedByUser(); };
  EXPECT_FALSE(w.Execute());
  EXPECT_EQ(w.ErrMsg(), "Stopped by User");
  EXPECT_EQ(w.TransactionHandle, 0u);
  EXPECT_EQ(FLibrary->Read<size_t>([](auto& s) { return s.Running.size(); }), 1u)
      << "the transaction is not aborted in the library";
}

TEST_F(FakeTransactions, ARefusedStartOrAMissingWindowFailsWithTheReason) {
  TPrepareSystem& w = PrepareSystemWin();
  FLibrary->State().StartResult = -14;
  ASSERT_NO_FATAL_FAILURE(Prepare());
  EXPECT_FALSE(w.Execute());
  EXPECT_EQ(w.ErrMsg(), "Fake error -14");
  EXPECT_EQ(w.TransactionHandle, 0u);
  FLibrary->State().StartResult = 0;

  w.SetView(nullptr);
  ASSERT_NO_FATAL_FAILURE(Prepare());
  EXPECT_FALSE(w.Execute());
  EXPECT_EQ(w.ErrMsg(), "The prepare-system window does not exist.");
  EXPECT_EQ(FView.Shown, 0);
}

TEST_F(FakeTransactions, WaitForTransactionPollsUntilDoneOrTimedOut) {
  ASSERT_EQ(PrepareSystemWin().CreateTransaction(), 0);
  uint64_t handle = PrepareSystemWin().TransactionHandle;
  AFld("Shutter", 0).SetValue(true, handle);
  int32_t id = -1;
  ASSERT_EQ(DVDC_StartTransaction(handle, id), 0);

  FClock.Rounds = 0;
  uint64_t start = FClock.Now;
  EXPECT_FALSE(WaitForTransaction(id, 100, FClock.Wait));
  EXPECT_EQ(FClock.Now - start, 125u) << "until more than the time-out has passed";
  FClock.Rounds = 0;
  EXPECT_FALSE(WaitForTransaction(id, 0, FClock.Wait));
  EXPECT_EQ(FClock.Rounds, 1) << "a time-out of 0 sleeps once";

  // The request ends while the wait processes the window messages.
  test::SimulatedClock clock;
  TGUIWait wait{[&] { return clock.Now; },
                [&](uint32_t ms) {
                  clock.Now += ms;
                  if (clock.Now == 75) FLibrary->Finish(id);
                }};
  EXPECT_TRUE(WaitForTransaction(id, kTransactionTimeoutMs, wait));
  EXPECT_EQ(clock.Now, 75u);
  DVDC_DestroyTransaction(handle);
}

// The session's end holds the device writes (and is always released again, even when a check
// fails).
struct SessionEndHold {
  SessionEndHold() { HoldDeviceWritesForSessionEnd(); }
  ~SessionEndHold() { ReleaseDeviceWritesHold(); }
};

// Every way the GUI thread writes to the devices, under the hold of the session's end: nothing
// reaches the library (no immediate write, no started transaction), each answer is false at once
// without a round of waiting, the field keeps the device's value; released, the same call writes.
TEST_F(FakeTransactions, HeldWritesReachNoDeviceAndNoWaitWaits) {
  TPrepareSystem& w = PrepareSystemWin();
  struct TCase {
    const char* Name;
    std::function<bool()> Write;  // the answer of the call; true where it has none
    bool ExecutesTransaction;
    bool WritesTheField;  // under the hold: Execute only starts what was added before
  };
  TFieldValueList list;
  list.Add(&AFld("Shutter", 0)).SetValue(TVariant(true));
  const std::vector<TCase> cases = {
      {"SetValue",
       [&] {
         AFld("Shutter", 0).SetValue(true, 0);
         return true;
       },
       false, true},
      {"SetValueAndWait", [&] { return AFld("Shutter", 0).SetValueAndWait(true, kTransactionTimeoutMs); },
       false, true},
      {"Execute", [&] { return w.Execute(); }, true, false},
      {"SetAllFieldValues", [&] { return list.SetAllFieldValues(); }, true, true},
  };
  FLibrary->State().FinishAtOnce = true;
  for (const TCase& c : cases) {
    auto running = [&] { return FLibrary->Read<int32_t>([](auto& s) { return s.NextRequest; }); };
    auto libraryOpen = [&] {
      return FLibrary->Read<bool>([](auto& s) { return s.Devices[0].Fields[0].Bool; });
    };
    // The shutter is closed; a transaction with its opening waits for Execute.
    AFld("Shutter", 0).SetValue(false, 0);
    ASSERT_FALSE(libraryOpen()) << c.Name;
    if (std::string(c.Name) == "Execute") {
      ASSERT_NO_FATAL_FAILURE(Prepare());
      FLibrary->State().Devices[0].Fields[0].Bool = false;  // the fake stores a transaction's value at once
    }
    const int32_t requestsBefore = running();
    const size_t writesBefore = FLibrary->WriteCount();
    const size_t logBefore = FLibrary->Read<size_t>([](auto& s) { return s.LogLines.size(); });
    {
      SessionEndHold hold;
      EXPECT_TRUE(DeviceWritesHeld());
      FClock.Rounds = 0;
      const bool answer = c.Write();
      if (c.ExecutesTransaction) {
        EXPECT_FALSE(answer) << c.Name;
        EXPECT_EQ(w.ErrMsg(), kSessionEndCancelText) << c.Name;
        EXPECT_EQ(w.TransactionHandle, 0u) << c.Name << ": destroyed all the same";
      } else if (std::string(c.Name) == "SetValueAndWait") {
        EXPECT_FALSE(answer);
      }
      EXPECT_EQ(FClock.Rounds, 0) << c.Name << ": no wait for a device";
      EXPECT_EQ(FView.Shown, 0) << c.Name;
      EXPECT_EQ(running(), requestsBefore) << c.Name << ": nothing started";
      EXPECT_EQ(FLibrary->WriteCount(), writesBefore) << c.Name << ": nothing written";
      EXPECT_FALSE(libraryOpen()) << c.Name;
      if (c.WritesTheField) {
        EXPECT_EQ(AFld("Shutter", 0).Value(), TVariant(false)) << c.Name << ": the device's value";
        EXPECT_EQ(AFld("Shutter", 0).FieldState(), fsCurrent) << c.Name;
        const auto lines = FLibrary->Read<std::vector<std::string>>([](auto& s) { return s.LogLines; });
        ASSERT_GT(lines.size(), logBefore) << c.Name;
        EXPECT_EQ(lines.back(), "Not written at the session's end: Shutters -> Excitation = True") << c.Name;
      }
    }
    EXPECT_FALSE(DeviceWritesHeld());
    // Released: the same call opens the shutter.
    if (std::string(c.Name) == "Execute") {
      ASSERT_NO_FATAL_FAILURE(Prepare());
    }
    EXPECT_TRUE(c.Write()) << c.Name << " " << w.ErrMsg();
    EXPECT_TRUE(libraryOpen()) << c.Name;
  }
}

// The session's end that comes while the window waits (the window is hidden by it) and while a
// polling wait runs: the answers are false at once, Execute with the end's reason.
TEST_F(FakeTransactions, TheSessionsEndCutsARunningWaitShort) {
  TPrepareSystem& w = PrepareSystemWin();
  ASSERT_NO_FATAL_FAILURE(Prepare());
  std::optional<SessionEndHold> hold;
  FView.WhileShown = [&] { hold.emplace(); };
  EXPECT_FALSE(w.Execute());
  EXPECT_EQ(w.ErrMsg(), kSessionEndCancelText);
  EXPECT_EQ(FView.Shown, 1);
  EXPECT_EQ(w.TransactionHandle, 0u);
  hold.reset();

  ASSERT_EQ(w.CreateTransaction(), 0);
  const uint64_t handle = w.TransactionHandle;
  AFld("Shutter", 0).SetValue(true, handle);
  int32_t id = -1;
  ASSERT_EQ(DVDC_StartTransaction(handle, id), 0);
  int rounds = 0;
  TGUIWait wait{[&] { return FClock.Now; },
                [&](uint32_t ms) {
                  FClock.Now += ms;
                  if (++rounds == 3) hold.emplace();
                }};
  EXPECT_FALSE(WaitForTransaction(id, kTransactionTimeoutMs, wait));
  EXPECT_EQ(rounds, 3) << "no round after the end";
  hold.reset();
  DVDC_DestroyTransaction(handle);
  w.TransactionHandle = 0;
}

}  // namespace
}  // namespace vsk

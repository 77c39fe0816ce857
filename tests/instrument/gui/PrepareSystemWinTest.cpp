// The prepare-system window on a fake library whose transactions keep running: its look, the
// finishing message that closes it through the program's message dispatch, the cancel question
// answered No and Yes, and its close box.

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "tests/instrument/gui/InstrumentGuiFixture.h"

namespace vsk {
namespace {

using test::FakeAutoDevice;
using test::FakeAutomationLibrary;
using test::WhenModalNamed;

class PrepareSystemWindow : public test::InstrumentGuiTest {
 protected:
  void SetUp() override {
    InstrumentGuiTest::SetUp();
    FLibrary = std::make_unique<FakeAutomationLibrary>();
    ASSERT_NO_FATAL_FAILURE(LoadShutter(*FLibrary));
    // The dispatch of the device messages runs on its 100 ms timer, also inside the window.
    CreateMessageBox();
    CreateTimerHold();
    TimerHold()->SetEnabled(true);
    // Registered after the window, so it sees each finishing message after the window did.
    TDVDCFilter filter;
    filter.MessageTypes = MessageTypesOf({mtTransactionFinished});
    RegisterDVDCMsgsEvent(TDVDCMsgEvent::Of<&PrepareSystemWindow::Seen>(this), filter, nullptr, 0);
  }
  void TearDown() override {
    RemoveDVDCMsgsEvent(TDVDCMsgEvent::Of<&PrepareSystemWindow::Seen>(this), nullptr);
    FreeTimerHold();
    DestroyMessageBox();
    InstrumentGuiTest::TearDown();
    FLibrary.reset();
  }
  // A transaction with one write that keeps running.
  void Prepare() {
    ASSERT_EQ(PrepareSystemWin().CreateTransaction(), 0);
    AFld("Shutter", 0).SetValue(true, PrepareSystemWin().TransactionHandle);
  }
  // A copy first: the message record is packed.
  void Seen(void*, PDVDCMessage Msg) { FSeen.push_back(int32_t{Msg->RequestID}); }
  // Whether the dispatch has handed the finishing message of that request to the handlers.
  bool Dispatched(int32_t RequestID) const {
    return std::find(FSeen.begin(), FSeen.end(), RequestID) != FSeen.end();
  }
  std::unique_ptr<FakeAutomationLibrary> FLibrary;
  std::vector<int32_t> FSeen;
};

TEST_F(PrepareSystemWindow, LooksAsDesigned) {
  ASSERT_NE(FPrepareWin, nullptr);
  EXPECT_EQ(FPrepareWin->windowTitle(), "Preparing System ...");
  EXPECT_EQ(FPrepareWin->size(), QSize(187, 86));
  EXPECT_EQ(FPrepareWin->minimumSize(), FPrepareWin->maximumSize()) << "not resizable";
  EXPECT_EQ(FPrepareWin->AI()->geometry(), QRect(16, 8, 64, 64));
  EXPECT_EQ(FPrepareWin->CancelButton()->geometry(), QRect(104, 29, 75, 25));
  EXPECT_EQ(FPrepareWin->CancelButton()->text(), "Cancel");
  EXPECT_EQ(PrepareSystemWin().View(), FPrepareWin);
}

TEST_F(PrepareSystemWindow, TheFinishingMessageOfItsTransactionClosesIt) {
  TPrepareSystem& w = PrepareSystemWin();
  ASSERT_NO_FATAL_FAILURE(Prepare());
  bool stepped = false;
  WhenModalNamed(QStringLiteral("PrepareSystemWin"), [&](QWidget* modal) {
    stepped = true;
    EXPECT_TRUE(FPrepareWin->AI()->Animate()) << "turning while shown";
    const int frame = FPrepareWin->AI()->Frame();
    FLibrary->PostFinished(w.ReqID() + 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Dispatched(w.ReqID() + 1); }, 600000));
    EXPECT_TRUE(modal->isVisible()) << "another request's end";
    EXPECT_TRUE(QTest::qWaitFor([&] { return FPrepareWin->AI()->Frame() != frame; }, 600000));
    const QImage shown = test::Grab(*modal);
    test::SaveRender(shown, "PrepareSystemWin");
    FLibrary->PostFinished(w.ReqID());
  });
  EXPECT_TRUE(w.Execute()) << w.ErrMsg();
  EXPECT_TRUE(stepped);
  EXPECT_FALSE(FPrepareWin->isVisible());
  EXPECT_FALSE(FPrepareWin->AI()->Animate());
  EXPECT_EQ(w.TransactionHandle, 0u);
}

// A transaction whose finishing message went by before the window showed (handed over while the
// program was busy between the start and the window): the window finds it done itself.
TEST_F(PrepareSystemWindow, ATransactionDoneWhoseMessageWentByClosesItAllTheSame) {
  TPrepareSystem& w = PrepareSystemWin();
  ASSERT_NO_FATAL_FAILURE(Prepare());
  WhenModalNamed(QStringLiteral("PrepareSystemWin"), [&](QWidget*) {
    FLibrary->Finish(w.ReqID());  // done, and no message comes
    // Without its own look the window would wait for ever: the test gives up after ten minutes.
    QTimer::singleShot(600000, FPrepareWin, [this] { FPrepareWin->reject(); });
  });
  EXPECT_TRUE(w.Execute()) << w.ErrMsg();
  EXPECT_FALSE(FPrepareWin->isVisible());
  EXPECT_FALSE(Dispatched(w.ReqID()));
}

TEST_F(PrepareSystemWindow, CancelThenNoKeepsWaiting) {
  TPrepareSystem& w = PrepareSystemWin();
  ASSERT_NO_FATAL_FAILURE(Prepare());
  std::string question;
  WhenModalNamed(QStringLiteral("PrepareSystemWin"), [&](QWidget* modal) {
    WhenModalNamed(QStringLiteral("AbortQuestion"), [&](QWidget* box) {
      question = qobject_cast<QMessageBox*>(box)->text().toStdString();
      qobject_cast<QMessageBox*>(box)->button(QMessageBox::No)->click();
    });
    QTest::mouseClick(FPrepareWin->CancelButton(), Qt::LeftButton);
    EXPECT_TRUE(modal->isVisible());
    FLibrary->PostFinished(w.ReqID());
  });
  EXPECT_TRUE(w.Execute()) << "closed by the finishing message";
  EXPECT_EQ(question,
            "Aborting the system preparation will leave the system in an undefined state, restart is "
            "recommended.\r\n\r\nAbort system preparation?");
}

TEST_F(PrepareSystemWindow, CancelThenYesStopsTheWait) {
  TPrepareSystem& w = PrepareSystemWin();
  ASSERT_NO_FATAL_FAILURE(Prepare());
  WhenModalNamed(QStringLiteral("PrepareSystemWin"), [&](QWidget*) {
    WhenModalNamed(QStringLiteral("AbortQuestion"),
                   [](QWidget* box) { qobject_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click(); });
    QTest::mouseClick(FPrepareWin->CancelButton(), Qt::LeftButton);
  });
  EXPECT_FALSE(w.Execute());
  EXPECT_EQ(w.ErrMsg(), "Stopped by User");
  EXPECT_EQ(w.TransactionHandle, 0u);
  EXPECT_EQ(FLibrary->Read<size_t>([](auto& s) { return s.Destroyed.size(); }), 1u);
}

TEST_F(PrepareSystemWindow, TheCloseBoxStopsTheWaitWithoutAsking) {
  TPrepareSystem& w = PrepareSystemWin();
  ASSERT_NO_FATAL_FAILURE(Prepare());
  WhenModalNamed(QStringLiteral("PrepareSystemWin"), [](QWidget* modal) { modal->close(); });
  EXPECT_FALSE(w.Execute());
  EXPECT_EQ(w.ErrMsg(), "");
}

}  // namespace
}  // namespace vsk

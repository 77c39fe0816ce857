// The dialog "Sample Stage CenterPoint": filled once from the stage (its position controls and
// the stored centre point), and its button's request, kept running by the fake library until
// the test's clock lets it finish.

#include <gtest/gtest.h>

#include <QTest>

#include "foundation/widgets/gui/DragFrame.h"
#include "instrument/devices/StageDevices.h"
#include "instrument/gui/AutomationWindows.h"
#include "instrument/gui/SampleStageCenterPointForm.h"
#include "tests/instrument/gui/InstrumentGuiFixture.h"
#include "tests/instrument/system/SystemFixture.h"

namespace vsk::test {
namespace {

class SampleStageCenterPointForm : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    InstallInstrumentGui();
    SetAutomationUI(&FUI);
  }
  void TearDown() override {
    FForm.reset();
    FDVAI.reset();
    FlushDeletes();
    RemoveInstrumentGui();
    FlushDeletes();
    SystemTest::TearDown();
  }
  // A microscope body with the stage (with or without its centre-point fields, or none at all).
  void LoadStage(bool Stage, bool CenterFields = true) {
    FakeAutomationLibrary& library = FFake.emplace();
    FakeAutoDevice& stage = library.AddDevice("SampleStage");
    FakeAutomationLibrary::AddField(stage, "Position_X", vtInt, -1250, 1250);
    FakeAutomationLibrary::AddField(stage, "Position_Y", vtInt, -1250, 1250);
    if (CenterFields) {
      FakeAutomationLibrary::AddField(stage, "CenterpointX", vtInt, -100000, 100000).Int = 12;
      FakeAutomationLibrary::AddField(stage, "CenterpointY", vtInt, -100000, 100000).Int = -7;
      FakeAutomationLibrary::AddField(stage, "SetCenterpoint", vtBool);
    }
    library.Bind();
    LoadSystem(std::string("<TMicBody Name=\"Body\">") +
               (Stage ? "<TSampleStage Name=\"Stage\" DBDeviceName=\"SampleStage\"><TPositionX "
                        "DBFieldName=\"Position_X\"/><TPositionY DBFieldName=\"Position_Y\"/></TSampleStage>"
                      : "") +
               "</TMicBody>");
    Sys().ClearError();  // the tree lacks the rest of an instrument
    // The expert view of a complete instrument makes the fields' frames; here the test does.
    if (Stage) {
      auto& stage = dynamic_cast<TSampleStage&>(SysDev("Stage"));
      ASSERT_NE(stage.GetPositionX()->CreateDragFrame(&FFrameOwner), nullptr);
      ASSERT_NE(stage.GetPositionY()->CreateDragFrame(&FFrameOwner), nullptr);
    }
    FForm = std::make_unique<TSampleStageCenterPointForm>(nullptr, [this] { return &Sys(); });
    // The stage finishes its request at FDoneAt ms with (40, 50) as its centre point.
    FForm->SetWait({[this] { return FNow; },
                    [this](uint32_t Ms) {
                      FNow += Ms;
                      if (!FDoneAt || FNow < *FDoneAt) return;
                      FFake->Read<int>([](FakeAutomationState& s) {
                        s.Running.clear();
                        s.Devices[0].Fields[2].Int = 40;
                        s.Devices[0].Fields[3].Int = 50;
                        return 0;
                      });
                    }});
  }
  std::string Memo() const { return FForm->Memo1->toPlainText().toStdString(); }
  void Click() {
    QTest::mouseClick(FForm->BtnCenterPoint, Qt::LeftButton, {}, FForm->BtnCenterPoint->rect().center());
  }
  int Writes() {
    test::SendQueuedWrites();
    return FFake->Read<int>([](FakeAutomationState& s) { return static_cast<int>(s.Writes.size()); });
  }

  QObject FFrameOwner;
  std::unique_ptr<TSampleStageCenterPointForm> FForm;
  uint64_t FNow = 0;
  std::optional<uint64_t> FDoneAt;
};

TEST_F(SampleStageCenterPointForm, FillsOnceAndTakesARequestDoneWithinThreeSeconds) {
  ASSERT_NO_FATAL_FAILURE(LoadStage(true));
  FForm->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get(), 5000));
  EXPECT_EQ(FForm->windowTitle(), "Sample Stage CenterPoint");
  EXPECT_EQ(Memo(), "Init done");
  EXPECT_TRUE(FForm->IsInit);
  EXPECT_EQ(FForm->EditCenterPointX->text(), "12");
  EXPECT_EQ(FForm->EditCenterPointY->text(), "-7");
  EXPECT_EQ(FForm->BtnCenterPoint->text(), "Use current stage position\nas center point");
  // Each panel holds a linked copy of its field's frame that cannot be dragged away.
  auto& stage = dynamic_cast<TSampleStage&>(SysDev("Stage"));
  const std::pair<QWidget*, TField*> panels[] = {{FForm->PnlStagePosX, stage.GetPositionX()},
                                                 {FForm->PnlStagePosY, stage.GetPositionY()}};
  for (auto [panel, field] : panels) {
    const QList<TDragFrame*> frames = panel->findChildren<TDragFrame*>();
    ASSERT_EQ(frames.size(), 1);
    EXPECT_FALSE(frames[0]->IsMain());
    EXPECT_EQ(frames[0]->MainFrame(), field->DragFrame());
    EXPECT_TRUE(frames[0]->ForbidRemove());
  }
  // A second show leaves everything as it was.
  FForm->hide();
  FFake->Read<int>([](FakeAutomationState& s) { return s.Devices[0].Fields[2].Int = 99; });
  FForm->show();
  EXPECT_EQ(Memo(), "Init done");
  EXPECT_EQ(FForm->EditCenterPointX->text(), "12");

  FDoneAt = 2900;
  Click();
  EXPECT_EQ(Memo(), "Init done\nCenterPoint updated");
  EXPECT_EQ(FForm->EditCenterPointX->text(), "40");
  EXPECT_EQ(FForm->EditCenterPointY->text(), "50");
  EXPECT_GE(FNow, 2900u);
  EXPECT_LT(FNow, 3000u);

  FNow = 0;
  FDoneAt.reset();  // still running at 3.0 s
  FFake->Read<int>([](FakeAutomationState& s) { return s.Devices[0].Fields[2].Int = 1; });
  Click();
  EXPECT_EQ(Memo(), "Init done\nCenterPoint updated\nFailed to set CenterPoint");
  EXPECT_EQ(FForm->EditCenterPointX->text(), "40") << "the old values stay";
  EXPECT_GT(FNow, 3000u);
}

TEST_F(SampleStageCenterPointForm, SaysWhereTheFillingStopped) {
  ASSERT_NO_FATAL_FAILURE(LoadStage(true, false));
  FForm->show();
  EXPECT_EQ(Memo(), "Init failed: Error getting SampleStage CenterPointX. Parameter in DVDevice.db?");
  EXPECT_FALSE(FForm->IsInit);
  EXPECT_EQ(FForm->PnlStagePosX->findChildren<TDragFrame*>().size(), 1) << "the controls are placed";
  // The next show tries again and places the controls only once.
  FForm->hide();
  FForm->show();
  EXPECT_EQ(FForm->PnlStagePosX->findChildren<TDragFrame*>().size(), 1);
}

TEST_F(SampleStageCenterPointForm, WithoutStageTheButtonDoesNothing) {
  ASSERT_NO_FATAL_FAILURE(LoadStage(false));
  FForm->show();
  EXPECT_EQ(Memo(), "Init failed: Error finding SampleStage");
  Click();
  EXPECT_EQ(Writes(), 0);
  EXPECT_EQ(Memo(), "Init failed: Error finding SampleStage");
}

}  // namespace
}  // namespace vsk::test

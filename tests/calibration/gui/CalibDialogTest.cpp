// The calibration dialog on the simulated instrument: its tabs and checklists, the cycle editor,
// the step count of a run, the abort during a laser's warm-up and the refused close while a run
// is in progress, all driven with mouse and key events.

#include <QTest>

#include "calibration/gui/CalibDialog.h"
#include "tests/calibration/CalibrationBench.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/instrument/gui/InstrumentGuiFixture.h"

namespace vsk::test {
namespace {

// Drives the calibration dialog on two setups: a bench whose power meter and lasers are simulated,
// and the sample instrument loaded from its configuration. Most bench tests build the dialog
// themselves through Open, while the abort test lets the calibration object create it, so that the
// link between the two can be checked after a close. A click on the calibrate button returns only
// when the run has ended, so results are read on the next line and anything done mid-run has to
// come from the OnRound hook. The dialog works on the calibration object and is therefore
// destroyed before it.
class CalibDialogTest : public CalibrationBench {
 protected:
  // The dialog was initialised with FCalib's bare pointer, so it goes before the base class tears
  // the bench down. MakeCalibrationDlg is static and would otherwise carry over into the next
  // test.
  void TearDown() override {
    FDialog.reset();
    TCalibration::MakeCalibrationDlg = nullptr;
    CalibrationBench::TearDown();
  }
  // An ASSERT leaves only the function it stands in, so callers wrap this in
  // ASSERT_NO_FATAL_FAILURE to stop as well. Waiting for exposure gives the rows their layout
  // before Cell computes click positions.
  void Open() {
    ASSERT_NO_FATAL_FAILURE(Load());
    FDialog = std::make_unique<TCalibDialog>();
    FDialog->Init(FCalib.get());
    FDialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FDialog.get()));
  }
  TCalibView& View(int tab = 0) { return *FDialog->CalibView(tab); }
  QStringList Names(int tab = 0) {
    QStringList names;
    for (int i = 0; i < View(tab).topLevelItemCount(); ++i) names << View(tab).topLevelItem(i)->text(0);
    return names;
  }
  // The point is in viewport coordinates, 40 pixels right of the column's left edge and halfway
  // down the row, so clicks must be sent to viewport() and not to the view itself.
  QPoint Cell(int row, int column, int tab = 0) {
    const QRect r = View(tab).visualItemRect(View(tab).topLevelItem(row));
    return {View(tab).columnViewportPosition(column) + 40, r.center().y()};
  }
  // Ticks a row as the user does: select it with a click on its name, then the space bar.
  void Tick(int row, int tab = 0) {
    // Expects an unticked row: Space toggles the check box, so a second call for the same row
    // would clear it and fail the assertion.
    QTest::mouseClick(View(tab).viewport(), Qt::LeftButton, {}, Cell(row, 0, tab));
    QTest::keyClick(&View(tab), Qt::Key_Space);
    ASSERT_EQ(View(tab).topLevelItem(row)->checkState(0), Qt::Checked);
  }
  void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }

  std::unique_ptr<TCalibDialog> FDialog;
};

TEST_F(CalibDialogTest, EachLaserHasATabWithTheCalibrationsItsDevicesAllow) {
  ASSERT_NO_FATAL_FAILURE(Open());
  QTabWidget* tabs = FDialog->PageControl1();
  ASSERT_EQ(tabs->count(), 4);
  EXPECT_EQ(tabs->tabText(0), "640 nm");
  // Only the six characters of the prefix are compared; what follows them is left open.
  EXPECT_EQ(tabs->tabText(3).left(6), "Ext.: ");
  EXPECT_EQ(Names(0),
            (QStringList{"Laser Attenuator", "Main Attenuator", "Major Dichroic", "Power Diode", "Tovasel"}));
  EXPECT_EQ(Names(3), (QStringList{"Ext. Laser Attenuator", "Power Diode"}));
  for (int i = 0; i < View(0).topLevelItemCount(); ++i) {
    EXPECT_EQ(View(0).topLevelItem(i)->text(1), "3");
    EXPECT_EQ(View(0).topLevelItem(i)->checkState(0), Qt::Unchecked);
  }
  EXPECT_TRUE(FDialog->Memo1()->toPlainText().startsWith("Laser head: "))
      << FDialog->Memo1()->toPlainText().toStdString();
  EXPECT_NE(FDialog->Memo1()->toPlainText().indexOf("Has cw: False"), -1);
  tabs->setCurrentIndex(3);
  EXPECT_TRUE(FDialog->Memo1()->toPlainText().startsWith("External laser: "));

  // Grabbed while tab 3 is current, so its list is the one visible. Pixel (2, 2) supplies the
  // background colour that the count below compares against.
  const QImage image = Grab(*FDialog);
  SaveRender(image, "calibration_dialog");
  // The list draws its rows over the tab's face.
  EXPECT_GT(CountPixelsIf(image, View(3).geometry().translated(View(3).mapTo(FDialog.get(), QPoint())),
                          [&](TColor c) { return !Near(c, PixelAt(image, 2, 2), 8); }),
            100);
}

TEST_F(CalibDialogTest, TheCycleEditorOpensOnlyOverTheCyclesColumn) {
  ASSERT_NO_FATAL_FAILURE(Open());
  QSpinBox* spin = View().SpinEdit();
  QTest::mouseClick(View().viewport(), Qt::LeftButton, {}, Cell(1, 0));
  EXPECT_FALSE(spin->isVisible()) << "the Device column edits nothing";

  QTest::mouseClick(View().viewport(), Qt::LeftButton, {}, Cell(1, 1));
  ASSERT_TRUE(spin->isVisible());
  EXPECT_EQ(spin->value(), 3);
  // The item's rectangle is in viewport coordinates, so this holds only if the editor is
  // positioned in the same coordinates.
  EXPECT_EQ(spin->geometry().top(), View().visualItemRect(View().topLevelItem(1)).top());
  // Without the selection the typed 7 would join the existing 3 instead of replacing it.
  spin->selectAll();
  QTest::keyClicks(spin, "7");
  QTest::keyClick(spin, Qt::Key_Return);
  EXPECT_FALSE(spin->isVisible());
  EXPECT_EQ(View().topLevelItem(1)->text(1), "7");

  QTest::mouseClick(View().viewport(), Qt::LeftButton, {}, Cell(1, 1));
  spin->selectAll();
  QTest::keyClicks(spin, "42");
  QTest::keyClick(spin, Qt::Key_Escape);
  EXPECT_FALSE(spin->isVisible());
  EXPECT_EQ(View().topLevelItem(1)->text(1), "7") << "Escape keeps the count";

  // Set directly because the spin box accepts only numbers. Text that is no number counts as one
  // cycle, not zero.
  View().topLevelItem(2)->setText(1, "many");
  EXPECT_EQ(TCalibView::Cycles(View().topLevelItem(2)), 1);
}

TEST_F(CalibDialogTest, ARunCountsAPreparationPerTickedLaserAndOneStepOverall) {
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_EQ(FDialog->GetNumCalibSteps(), 0);
  // Showings before the run are already in the counter, so only the difference is checked.
  const int shown = FView.Shown;
  FUI.Messages.clear();
  Click(FDialog->BtnCalibrate());
  // The step count is 0 here, yet the bar's maximum is 1: the overall step is added on top of
  // GetNumCalibSteps.
  EXPECT_EQ(FDialog->ProgressBar1()->maximum(), 1) << "nothing ticked";
  EXPECT_EQ(FView.Shown, shown + 2) << "the preparation and the restore ran";
  // The streamed front() is evaluated only when the check fails, so it is never called on an empty
  // list.
  EXPECT_TRUE(FUI.Messages.empty()) << FUI.Messages.front() << " and more";
  EXPECT_EQ(FDialog->BtnCalibrate()->text(), "Calibrate");

  ASSERT_NO_FATAL_FAILURE(Tick(0));
  ASSERT_NO_FATAL_FAILURE(Tick(4));
  ASSERT_NO_FATAL_FAILURE(Tick(0, 3));
  // Two rows on tab 0 and one on tab 3, plus one preparation for each of the two lasers, make 5.
  // The default of three cycles per row does not multiply the count.
  EXPECT_EQ(FDialog->GetNumCalibSteps(), 2 + 1 + 1 + 1);
}

TEST_F(CalibDialogTest, AbortInTheWarmUpEndsTheRunAndACloseDuringItIsRefused) {
  ASSERT_NO_FATAL_FAILURE(Load());
  InstallCalibDialog();
  FCalib->ShowCalibrationDlg();
  auto* dialog = dynamic_cast<TCalibDialog*>(FCalib->CalibrationDlg());
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  FDialog.reset();
  // View, Cell and Tick all go through FDialog, which is empty in this test, so the row is ticked
  // by hand.
  TCalibView& view = *dialog->CalibView(0);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                    QPoint(40, view.visualItemRect(view.topLevelItem(0)).center().y()));
  QTest::keyClick(&view, Qt::Key_Space);
  ASSERT_EQ(view.topLevelItem(0)->checkState(0), Qt::Checked);

  bool closeRefused = false, aborted = false;
  QString during;
  // Runs inside the click that starts the run and acts once, in the first round that shows the
  // warm-up text. The close is tried before the abort, while the run is still fully active, and
  // the flag is set before the click so that a nested round returns at once.
  OnRound = [&] {
    if (aborted || !dialog->Memo1()->toPlainText().contains("Warming up")) return;
    during = dialog->BtnCalibrate()->text();
    closeRefused = !dialog->close() && dialog->isVisible();
    aborted = true;
    Click(dialog->BtnCalibrate());
    EXPECT_FALSE(dialog->BtnCalibrate()->isEnabled()) << "until the run has ended";
  };
  // Kept to show that an aborted run leaves the calibration file unchanged.
  const std::string file = Text(FData.Path() / kCalibrationFileName);
  Click(dialog->BtnCalibrate());
  // The hook captures locals of this test by reference and must not outlive them.
  OnRound = nullptr;
  EXPECT_TRUE(aborted);
  EXPECT_EQ(during, "Abort");
  EXPECT_TRUE(closeRefused);
  ASSERT_FALSE(FUI.Messages.empty());
  // An abort during warm-up is reported the same way as a failed preparation.
  EXPECT_EQ(FUI.Messages.back(), "Preparing for laser failed");
  EXPECT_EQ(dialog->BtnCalibrate()->text(), "Calibrate");
  EXPECT_TRUE(dialog->BtnCalibrate()->isEnabled());
  EXPECT_TRUE(dialog->PageControl1()->isEnabled());
  EXPECT_FALSE(FCalib->IsRunning());
  EXPECT_EQ(Text(FData.Path() / kCalibrationFileName), file);

  // After the run the window closes and goes; the next request makes a new one.
  EXPECT_TRUE(dialog->close());
  EXPECT_EQ(FCalib->CalibrationDlg(), nullptr);
  // Deferred deletions need an event loop or this explicit call. The dialog pointer must not be
  // used afterwards.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  FCalib->ShowCalibrationDlg();
  EXPECT_NE(FCalib->CalibrationDlg(), nullptr);
}

}  // namespace
}  // namespace vsk::test

namespace vsk::test {
namespace {

// A whole run as the dialog starts it: calibration mode, the laser's preparation and the laser
// attenuator's sweep, every reading taken from the power meter's node, then the restore. The
// stored curve is the bench's transmission.
TEST_F(CalibDialogTest, ARunFromTheDialogStoresTheAttenuatorCurveTheMetersNodeRead) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(BeatSafetyBus());
  ASSERT_NO_FATAL_FAILURE(Tick(0));
  // One cycle instead of the default three keeps the sweep short.
  View().topLevelItem(0)->setText(1, "1");
  FUI.Messages.clear();
  Click(FDialog->BtnCalibrate());
  EXPECT_TRUE(FUI.Messages.empty()) << FUI.Messages.front();
  EXPECT_EQ(FDialog->BtnCalibrate()->text(), "Calibrate");
  EXPECT_FALSE(FCalib->IsRunning());
  EXPECT_GT(FCalib->MeterReadings, 2 * 101) << "a dark reading and a point per position and pass";

  const auto list = Stored("LaserAttenuatorTrans");
  const TCalibCurve* curve = Curve(*list, FWL);
  ASSERT_NE(curve, nullptr);
  // One point for each position from 0 to 100. The tolerance below is 0.2 percent of the expected
  // value plus 1e-6, so an expected 0.5 may be off by about 0.001, and the fixed part keeps values
  // near zero from demanding an exact match.
  ASSERT_EQ(curve->YData().size(), 101u);
  // Open, 0.36 mW reach the meter (below its full scale): the curve is the attenuator's own.
  for (size_t p = 0; p < 101; ++p)
    EXPECT_NEAR(curve->YData()[p], AttT(double(p)), AttT(double(p)) * 2e-3 + 1e-6) << p;
  EXPECT_EQ(Files("AttCalib_" + std::to_string(FWL) + "nm_up_").size(), 1u);
  // Calibration mode left as it was entered: the laser off, its attenuators at their minimum.
  EXPECT_FALSE(ShutterOpen());
  EXPECT_FALSE(align::ReadSwitch(FLA->GetLaserHead()->GetLaserEnabled()));
  EXPECT_EQ(align::ReadInt(FLA->GetAttenuator()->GetPosition()), 0);
}

}  // namespace
}  // namespace vsk::test

namespace vsk::test {
namespace {

// The shipped sample instrument as the program loads it, its windows installed: its external
// laser comes linked to its input channel, and the calibration dialog offers that laser's
// attenuator.
class SampleExternalLaser : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    InstallInstrumentGui();
    SetAutomationUI(&FUI);
  }
  // Users go before what they use: the dialog holds the calibration, which was built on the
  // system. Deletions are flushed both before and after the GUI is removed, since each stage can
  // leave some pending.
  void TearDown() override {
    FDialog.reset();
    FCalib.reset();
    FDVAI.reset();
    FlushDeletes();
    RemoveInstrumentGui();
    FlushDeletes();
    SystemTest::TearDown();
  }
  RecordingUI FUI;
  std::unique_ptr<TCalibration> FCalib;
  std::unique_ptr<TCalibDialog> FDialog;
};

TEST_F(SampleExternalLaser, BootsOnItsChannelAndTheCalibrationDialogOffersItsAttenuator) {
  ASSERT_NO_FATAL_FAILURE(StartSampleLibrary());
  FDVAI->LoadConfig(SampleConfigPath());
  ASSERT_FALSE(Sys().HasError()) << Sys().LastErrorMsg();
  for (TDevice* device : Sys().AllDeviceList())
    EXPECT_FALSE(device->HasError()) << device->GetName() << ": " << device->ErrorString();
  // The external laser is fetched by index 0 next, so a wrong count has to stop the test here.
  ASSERT_EQ(Sys().GetCustomLaserCount(), 1);
  TCustomLaser* laser = Sys().GetCustomLaserByIdx(0)->GetCustomLaser();
  ASSERT_NE(laser, nullptr);
  ASSERT_NE(laser->AuxCh(), nullptr) << "linked at the load";
  EXPECT_EQ(laser->AuxCh()->GetName(), "AuxChannel1");
  EXPECT_EQ(laser->AuxCh()->GetAttenuator()->GetName(), "ExtLaserAttenuator");
  EXPECT_EQ(laser->AuxCh()->GetShutter()->GetName(), "ExtLaserShutter");
  EXPECT_TRUE(TCalibration::CheckExternalLaser(laser));
  TExtLasWrapper offered;
  ASSERT_TRUE(GetValidExtLasers(&Sys(), &offered));
  // The wrapper must hold this very laser object and no other.
  EXPECT_EQ(offered.ExtLas, std::vector<TCustomLaser*>{laser});

  FCalib = std::make_unique<TCalibration>(&Sys());
  ASSERT_TRUE(FCalib->IsReady());
  FDialog = std::make_unique<TCalibDialog>();
  FDialog->Init(FCalib.get());
  FDialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(FDialog.get()));
  QTabWidget* tabs = FDialog->PageControl1();
  // Fatal on a mismatch because CalibView(3) is dereferenced below.
  ASSERT_EQ(tabs->count(), 4) << "three lasers and the external one";
  EXPECT_EQ(tabs->tabText(3).left(6), "Ext.: ");
  TCalibView& view = *FDialog->CalibView(3);
  QStringList names;
  for (int i = 0; i < view.topLevelItemCount(); ++i) names << view.topLevelItem(i)->text(0);
  EXPECT_EQ(names, (QStringList{"Ext. Laser Attenuator", "Power Diode"}));
}

}  // namespace
}  // namespace vsk::test

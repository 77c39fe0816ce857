// The simplified block diagram on the sample instrument: the real device-control library on the
// sample database with the simulated laser rack, its messages routed to the fields and then to
// the frame through the program's dispatch, and the frame driven by mouse events offscreen.

#include <gtest/gtest.h>

#include <QApplication>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

#include <cmath>
#include <map>

#include <filesystem>
#include <fstream>

#include "foundation/gui/ParamEdit.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/LaserEdit.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "instrument/devices/CalibCurve.h"
#include "instrument/gui/AutomationWindows.h"
#include "instrument/gui/FieldFrames.h"
#include "instrument/gui/PrepareSystemWin.h"
#include "instrument/model/FilterList.h"
#include "instrument/startup/DeviceMessages.h"
#include "instrument/startup/HardwareUnit.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/instrument/automation/FakeSampleDatabase.h"
#include "tests/instrument/gui/InstrumentGuiFixture.h"
#include "tests/instrument/system/SystemFixture.h"
#include "ui/optical/BDChromophores.h"
#include "ui/optical/VirtualChannels.h"
#include "ui/optical/gui/BlockDiagramFrame.h"

namespace vsk::test {
namespace {

constexpr TColor kBlue = 0xFF0000;
constexpr TColor kRed = 0x0000FF;
constexpr TColor kWhite = 0xFFFFFF;

class MainBD : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    FDVAI.reset();  // the frame shows the program's instrument object
    FPrepareWin = InstallInstrumentGui();
    SetAutomationUI(&FUI);  // messages for the user are kept, not shown
    CreateSampleLaserHeadList(FData);
    // The simulated instrument's filter catalogue names the objectives' optics.
    std::filesystem::copy_file(std::filesystem::path(VSK_BIN_DIR) / kFilterListFileName,
                               FData.Path() / kFilterListFileName);
    CreateFilterList(FData.Path().string() + "/");
    // And its calibration: the pinhole's diameters, the attenuators' transmissions.
    std::filesystem::copy_file(std::filesystem::path(VSK_BIN_DIR) / kCalibrationFileName,
                               FData.Path() / kCalibrationFileName);
    InitCalibrationFile(FData.Path().string() + "/");
  }
  void TearDown() override {
    FHost.reset();
    if (FDispatch) {
      FreeTimerHold();
      FDispatch.reset();
    }
    FreeDVAI();
    FlushDeletes();
    RemoveInstrumentGui();
    FlushDeletes();
    FreeFilterList();
    FreeCalibrationFile();
    SystemTest::TearDown();
  }
  // The sample instrument without its detector array (or the configuration text given) on the real library
  // (on the fake one serving the sample database), with the program's message dispatch (also inside modal
  // windows), and the frame in a shown host.
  void Open(const std::string& config = "", bool fake = false,
            const std::function<void(FakeAutomationLibrary&)>& more = {}) {
    if (fake) {
      ServeSampleDatabase(FFake.emplace());
      if (more) more(*FFake);
      FFake->State().FinishAtOnce = true;  // until the test holds the transactions
      FFake->Bind();
      ASSERT_NO_FATAL_FAILURE(ReadRegistry());
    } else {
      ASSERT_NO_FATAL_FAILURE(StartSampleLibrary());
    }
    InitDVAI();
    DVAI()->LoadConfig(Write(config.empty() ? SampleWithoutISM() : config));
    FDispatch.emplace();
    CreateTimerHold();
    TimerHold()->SetEnabled(true);
    FHost = ShownHost(1200, 760);
    FFrame = new TMainBDFrame(FHost.get(), DVAI());
    FFrame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FHost.get(), 5000));
  }
  TSystem& System() const { return DVAI()->System(); }
  TField& Field(const std::string& device, int32_t index = 0) const {
    TDevice* d = System().GetDeviceByName(device);
    if (d == nullptr || d->GetMainField(index) == nullptr) throw std::runtime_error("no field of " + device);
    return *d->GetMainField(index);
  }
  // Writes at once and lets the library's messages come back to fields and frame.
  void WriteAndWait(TField& field, TVariant value) {
    // The sample's pinhole and lenses move in simulated time, which runs with the real clock.
    SetAutomationWait(nullptr);
    const bool written = field.SetValueAndWait(value, 600000);
    SetAutomationWait(&FClock.Wait);
    ASSERT_TRUE(written);
    ASSERT_TRUE(FDispatch->Until([&] { return field.FieldState() == fsCurrent; }));
    for (int i = 0; i < 5; ++i) CheckForDVDCMessages();
  }
  // The colour of a bar at a point along it (0: its start, 1: its end), where nothing covers it.
  TColor BarColor(QWidget* bar, double along = 0.5) {
    const QImage img = Grab(*FFrame);
    const QRect r = bar->rect();
    const QPoint at = r.width() >= r.height() ? QPoint(static_cast<int>(r.width() * along), r.height() / 2)
                                              : QPoint(r.width() / 2, static_cast<int>(r.height() * along));
    const QPoint p = bar->mapTo(FFrame, at);
    return PixelAt(img, p.x(), p.y());
  }

  TempFolder FData;
  TPrepareSystemWin* FPrepareWin = nullptr;
  std::optional<MessageDispatch> FDispatch;
  std::unique_ptr<QWidget> FHost;
  TMainBDFrame* FFrame = nullptr;
};

TEST_F(MainBD, ShowsTheSampleInstrument) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_TRUE(FFrame->IsReady()) << ::testing::PrintToString(FUI.Messages);
  // Lasers, one fluorophore label per line.
  TLaserEdit* editor = FFrame->LaserEditSelect()->LaserEdit();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->parentWidget(), FFrame->Pnl_Lasers);
  ASSERT_EQ(editor->NumLasers(), 4) << "three lasers and the external one";
  EXPECT_EQ(editor->LaserData(0).Name(), "640 nm");
  ASSERT_EQ(FFrame->ChromophoreLabels().size(), 4u);
  EXPECT_EQ(FFrame->ChromophoreLabels()[1]->WL, 488);
  // Two detection groups behind the beam splitter 12_34, each with one reflected detector.
  ASSERT_EQ(FFrame->DetectionFrames().size(), 2u);
  EXPECT_TRUE(FFrame->Pnl_BeamsplitterDetGr2->isVisible());
  EXPECT_TRUE(FFrame->Pnl_BeamsplitterDetGr2->IsFilled());
  EXPECT_FALSE(FFrame->Pnl_Dichroic3->isVisible());
  TDetectionFrame* first = FFrame->DetectionFrames()[0];
  EXPECT_EQ(first->pos(), QPoint(FFrame->OpPath_Em->x() + FFrame->OpPath_Em->width() - 2,
                                 FFrame->OpPath_Em->y() - first->OpPath_Em0->y()));
  EXPECT_EQ(first->Lbl_Det2->text(), QStringLiteral("Detector 1"));
  EXPECT_TRUE(first->Pnl_EmFilter2->IsFilled());
  EXPECT_FALSE(first->Lbl_Det1->isVisible());
  EXPECT_EQ(first->OpPath_Em0->width(), first->Pnl_Dichroic->x() + first->Pnl_Dichroic->width() / 2)
      << "a reflected detector alone ends the bar at the dichroic";
  TDetectionFrame* second = FFrame->DetectionFrames()[1];
  EXPECT_EQ(second->x(), FFrame->OpPath_BeamSplitter2_1->x() + FFrame->OpPath_BeamSplitter2_1->width() - 2);
  // The sample lacks the exit port's third group; "missing" stays. Its autofocus and
  // polarisation controller show.
  EXPECT_FALSE(FFrame->Pnl_ExPort->isVisible());
  EXPECT_TRUE(FFrame->Pnl_PolController->isVisible());
  EXPECT_TRUE(FFrame->Pnl_PolController->IsFilled()) << "with its polarisation choice";
  EXPECT_TRUE(FFrame->Pnl_Autofocus->isVisible());
  EXPECT_TRUE(FFrame->Pnl_MajorDichroicControl->IsFilled());
  EXPECT_TRUE(FFrame->Pnl_PinholeSize_mu->IsFilled());
  // The objectives by the names of their positions, the current one selected.
  ASSERT_EQ(FFrame->CB_Objective->count(), 6);
  EXPECT_EQ(FFrame->CB_Objective->itemText(0), QStringLiteral("UPLSAPO 60XW"));
  EXPECT_EQ(FFrame->CB_Objective->currentIndex(), 0);
  // The sample stage with its range and default-range fields: the range choice shows the
  // current range of +-1250 um, the first item.
  EXPECT_TRUE(FFrame->CB_StageRange->isVisible());
  EXPECT_EQ(FFrame->CB_StageRange->currentIndex(), 0);
  // Observation: transmission and the sample's DIC prism on the eyepiece port, where the side
  // port is; epifluorescence with the epi lamp behind its shutter.
  EXPECT_TRUE(FFrame->Btn_Epi->isVisible());
  EXPECT_EQ(FFrame->Btn_TransDic->text(), QStringLiteral("Transm. / DIC"));
  EXPECT_EQ(FFrame->Btn_TransDicConf->text(), QStringLiteral("Transm. (confocal)"));
  EXPECT_TRUE(FFrame->Btn_TransDic->isChecked());
  EXPECT_FALSE(FFrame->Btn_Confocal->isChecked());
  EXPECT_TRUE(FFrame->Pnl_Ocular->isVisible());
  EXPECT_TRUE(FFrame->Pnl_TransLamp->isVisible());
  EXPECT_TRUE(FFrame->Btn_TransLamp->isChecked()) << "the lamp's brightness is 30";
  EXPECT_EQ(BarColor(FFrame->OpPath_Ex0, 0.95), kWhite);
  EXPECT_EQ(BarColor(FFrame->OpPath_Em, 0.7), kWhite);
  SaveRender(Grab(*FFrame), "MainBDFrame_sample");
}

// The diagram's number boxes are 22 pixels high: their edit boxes must fill them, arrows and
// all, without the empty strip the frames keep above their values elsewhere.
TEST_F(MainBD, TheNumberBoxesShowBothArrowsWhole) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const TColor glyph = StyleColors().ButtonFont;
  int boxes = 0;
  for (TBDValuePanel* panel : FFrame->findChildren<TBDValuePanel*>()) {
    if (!panel->isVisible()) continue;
    for (TParamEdit* edit : panel->findChildren<TParamEdit*>()) {
      if (!edit->isVisible() || !edit->UpDown()->isVisible()) continue;
      ++boxes;
      const std::string name = panel->objectName().toStdString();
      const QRect inside = panel->rect();  // the value covers the box's own border
      const QRect arrows(edit->UpDown()->mapTo(panel, QPoint(0, 0)), edit->UpDown()->size());
      EXPECT_TRUE(inside.contains(arrows)) << name << ": arrows at y " << arrows.top() << " to "
                                           << arrows.bottom() << " in " << inside.bottom();
      EXPECT_LE(edit->mapTo(panel, QPoint(0, 0)).y() - inside.top(),
                (inside.height() - edit->height()) / 2 + 1)
          << name << ": an empty strip above the edit box";
      // Both arrows' glyphs drawn whole: as many glyph pixels below the middle as above it.
      const QImage shot = Grab(*panel);
      const int middle = arrows.top() + arrows.height() / 2;
      const QRect up = QRect(QPoint(arrows.left(), arrows.top()), QPoint(arrows.right(), middle - 1));
      const QRect down = QRect(QPoint(arrows.left(), middle), QPoint(arrows.right(), arrows.bottom()));
      const int upPixels = CountPixels(shot, up.intersected(shot.rect()), glyph);
      EXPECT_GT(upPixels, 0) << name;
      EXPECT_EQ(CountPixels(shot, down.intersected(shot.rect()), glyph), upPixels) << name;
    }
  }
  EXPECT_GE(boxes, 2) << "the pinhole's diameter in µm and in Airy units";
  // The lists of names of the dichroic, the beam splitter and the filter wheels fit their boxes.
  int lists = 0;
  for (TBDValuePanel* panel : FFrame->findChildren<TBDValuePanel*>()) {
    if (!panel->isVisible()) continue;
    for (QComboBox* combo : panel->findChildren<QComboBox*>()) {
      if (!combo->isVisible()) continue;
      ++lists;
      const QRect r(combo->mapTo(panel, QPoint(0, 0)), combo->size());
      EXPECT_TRUE(panel->rect().contains(r)) << panel->objectName().toStdString();
    }
  }
  EXPECT_GE(lists, 4) << "the dichroic, the beam splitter and the two filter wheels";
}

TEST_F(MainBD, AThirdGroupSitsBehindItsSplitterAndTheExitPortMovesWithIt) {
  // A third group behind a beam splitter 1234_56 (on the library devices of the second).
  std::string text = SampleReplaced("</TBeamsplitter12_34>",
                                    "</TBeamsplitter12_34><TBeamsplitter1234_56 Name=\"Beamsplitter1234_56\" "
                                    "DBDeviceName=\"Beamsplitter12_34\">"
                                    "<TPosition DBFieldName=\"Position\"/></TBeamsplitter1234_56>",
                                    SampleWithoutISM());
  text.replace(
      text.find("</TDetectionUnit>"), 0,
      "<TDetectorGroup Name=\"DetectorGroup3\" Label=\"Detector group 3\"><TDetectorAssembly "
      "Name=\"DetectorAssembly3\"><TFilterWheel Name=\"EmissionFilter3\" DBDeviceName=\"EmissionFilter2\">"
      "<TPosition DBFieldName=\"Position\"/></TFilterWheel><TDetector Name=\"Detector3\" "
      "Label=\"Detector 3\" DBDeviceName=\"Detector2\"><TEnabled DBFieldName=\"Enabled\"/></TDetector>"
      "</TDetectorAssembly></TDetectorGroup>");
  ASSERT_NO_FATAL_FAILURE(Open(text));
  ASSERT_TRUE(FFrame->IsReady()) << System().LastErrorMsg();
  ASSERT_EQ(FFrame->DetectionFrames().size(), 3u);
  EXPECT_TRUE(FFrame->Pnl_Dichroic2->isVisible());
  EXPECT_TRUE(FFrame->Pnl_Dichroic3->isVisible());
  EXPECT_TRUE(FFrame->Pnl_BeamsplitterDetGr3->IsFilled());
  TDetectionFrame* third = FFrame->DetectionFrames()[2];
  EXPECT_EQ(third->Lbl_Det2->text(), QStringLiteral("Detector 3"));
  const QRect bar = FFrame->OpPath_BeamSplitter3_1->geometry();
  EXPECT_EQ(third->pos(), QPoint(bar.x() + bar.width() - 2, bar.y() - third->OpPath_Em0->y()));
  const int dy = bar.y() - FFrame->OpPath_Em->y();
  EXPECT_EQ(FFrame->Pnl_ExPort->x(), (FFrame->Pnl_Dichroic2->x() + FFrame->Pnl_Dichroic3->x()) / 2);
  EXPECT_EQ(FFrame->OpPath_ExitPort->y(), 257 + dy) << "the exit port's bar moves down with it";
  EXPECT_GE(FFrame->height(), third->y() + third->height()) << "the frame grows over its groups";
  EXPECT_EQ(FFrame->EmPathList().size(), 6u + 3 * 3) << "the bars of the three groups join the emission path";
  SaveRender(Grab(*FFrame), "MainBDFrame_three_groups");
}

TEST_F(MainBD, AFaultySystemSaysSo) {
  ASSERT_NO_FATAL_FAILURE(Open(SampleWithout({"MajorDichroic"})));
  ASSERT_TRUE(System().HasError());
  EXPECT_FALSE(FFrame->IsReady());
  ASSERT_GE(FUI.Messages.size(), 2u);
  EXPECT_EQ(FUI.Messages.back(), kBDInitFailed);
  EXPECT_EQ(FUI.Messages[FUI.Messages.size() - 2], System().LastErrorMsg());
  EXPECT_EQ(FFrame->LaserEditSelect(), nullptr);
}

TEST_F(MainBD, WithoutInstrumentOnlyTheEmptyFrame) {
  auto host = ShownHost(200, 200);
  TMainBDFrame frame(host.get(), nullptr);
  EXPECT_FALSE(frame.IsReady());
  EXPECT_EQ(frame.BDMenu(), nullptr);
  EXPECT_TRUE(FUI.Messages.empty());
}

TEST_F(MainBD, ATransmittedDetectorAloneShowsSideOne) {
  ASSERT_NO_FATAL_FAILURE(
      Open(SampleReplaced("<TDetectorAssembly Name=\"DetectorAssembly1\"",
                          "<TDetectorAssembly IsTrans=\"True\" Name=\"DetectorAssembly1\"")));
  TDetectionFrame* first = FFrame->DetectionFrames()[0];
  EXPECT_TRUE(first->Lbl_Det1->isVisible());
  EXPECT_EQ(first->Lbl_Det1->text(), QStringLiteral("Detector 1"));
  EXPECT_FALSE(first->Pnl_Dichroic->isVisible());
  EXPECT_FALSE(first->Lbl_Det2->isVisible());
  EXPECT_FALSE(first->OpPath_Em1->isVisible());
  EXPECT_TRUE(first->OpPath_Em0->isVisible());
  const QRect shape = first->Shp_Det1->geometry();
  EXPECT_EQ(first->Pnl_Detector1->geometry().right(), shape.right() - first->Shp_Det1->RightMargin());
}

TEST_F(MainBD, ADetectorWithoutFilterKeepsItsSideMissing) {
  // The second filter is a plain position device: its assembly has no filter.
  std::string text = ReadFileText(SampleConfigPath());
  const size_t at = text.find("<TFilterWheel Name=\"EmissionFilter2\"");
  ASSERT_NE(at, std::string::npos);
  const size_t close = text.find("</TFilterWheel>", at);
  text.replace(close, 15, "</TPositionDevice>");
  text.replace(at, 13, "<TPositionDevice");
  ASSERT_NO_FATAL_FAILURE(Open(text));
  EXPECT_TRUE(System().HasError()) << "the instrument misses the filter; the group is shown alone";
  TDetectionUnit* detection = System().GetMOU()->GetDetectionUnit();
  auto* second = new TDetectionFrame(FHost.get());
  second->Init(nullptr);  // nothing
  EXPECT_EQ(second->DetectorGroup(), nullptr);
  second->Init(detection->GetDetectorGroupByIdx(1));
  EXPECT_EQ(second->Lbl_Det2->text(), QStringLiteral("missing"));
  EXPECT_FALSE(second->Pnl_EmFilter2->IsFilled());
  EXPECT_EQ(second->Pnl_EmFilter2->CaptionLabel()->text(), QStringLiteral("missing"));
}

TEST_F(MainBD, LibraryMessagesMoveTheControls) {
  ASSERT_NO_FATAL_FAILURE(Open());
  // The objective chosen elsewhere.
  ASSERT_NO_FATAL_FAILURE(WriteAndWait(Field("Objective"), int64_t{3}));
  EXPECT_EQ(FFrame->CB_Objective->currentIndex(), 2);
  EXPECT_TRUE(FFrame->CB_Objective->isEnabled());
  // The side port to the confocal port: confocal, the widefield controls go.
  ASSERT_NO_FATAL_FAILURE(WriteAndWait(Field("TransIllumination", 1), int64_t{0}));
  EXPECT_FALSE(FFrame->Btn_TransLamp->isChecked());
  ASSERT_NO_FATAL_FAILURE(WriteAndWait(Field("SidePort"), int64_t{1}));
  EXPECT_TRUE(FFrame->Btn_Confocal->isChecked());
  EXPECT_FALSE(FFrame->Pnl_Ocular->isVisible());
  EXPECT_FALSE(FFrame->Pnl_TransLamp->isVisible());
  EXPECT_EQ(BarColor(FFrame->OpPath_Ex1), kBlue);
  EXPECT_EQ(BarColor(FFrame->OpPath_Em, 0.7), kRed);
  EXPECT_EQ(BarColor(FFrame->DetectionFrames()[1]->OpPath_Em0), kRed);
  EXPECT_TRUE(FFrame->Img_SideportConfocal->isVisible());
  EXPECT_FALSE(FFrame->Img_Sideport->isVisible());
  // The lamp on again on the confocal port: transmitted light with the confocal port.
  ASSERT_NO_FATAL_FAILURE(WriteAndWait(Field("TransIllumination", 1), int64_t{40}));
  EXPECT_TRUE(FFrame->Btn_TransLamp->isChecked());
  EXPECT_TRUE(FFrame->Btn_TransDicConf->isChecked());
  EXPECT_EQ(BarColor(FFrame->OpPath_Ex1), kWhite);
  EXPECT_EQ(BarColor(FFrame->OpPath_Em, 0.7), kRed);
  EXPECT_TRUE(FFrame->Pnl_TransLamp->isVisible());
}

TEST_F(MainBD, StageRangeMessagesSelectTheRangeAndWarnOutsideIt) {
  ASSERT_NO_FATAL_FAILURE(Open());
  RecordingFeed feed;
  auto& stage = dynamic_cast<TSampleStage&>(*System().GetDeviceByName("SampleStage"));
  ASSERT_NO_FATAL_FAILURE(WriteAndWait(*stage.GetSampleStageRangeXMin(), int64_t{-5000}));
  ASSERT_NO_FATAL_FAILURE(WriteAndWait(*stage.GetSampleStageRangeXMax(), int64_t{5000}));
  ASSERT_NO_FATAL_FAILURE(WriteAndWait(*stage.GetSampleStageRangeYMin(), int64_t{-5000}));
  ASSERT_NO_FATAL_FAILURE(WriteAndWait(*stage.GetSampleStageRangeYMax(), int64_t{5000}));
  EXPECT_EQ(FFrame->CB_StageRange->currentText(), QStringLiteral("10 × 10 mm"));
  EXPECT_TRUE(feed.Messages.empty());
  ASSERT_NO_FATAL_FAILURE(WriteAndWait(*stage.GetPositionX(), int64_t{1200}));
  ASSERT_NO_FATAL_FAILURE(WriteAndWait(*stage.GetSampleStageRangeXMax(), int64_t{1000}));
  EXPECT_EQ(FFrame->CB_StageRange->currentIndex(), -1) << "an asymmetric range selects nothing";
  ASSERT_FALSE(feed.Messages.empty());
  EXPECT_EQ(feed.Messages.back().ID, 9000);
  EXPECT_EQ(feed.Messages.back().Type, hmtWarning);
  EXPECT_EQ(feed.Messages.back().Text, kStageOutsideRange);
  EXPECT_FLOAT_EQ(feed.Messages.back().Seconds, 10.0f);
}

TEST_F(MainBD, AnObservationButtonAppliesItsMethodInOneTransaction) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_TRUE(FFrame->Btn_TransDic->isChecked());
  // The library finishes the transaction at once (so no window shows).
  QTest::mouseClick(FFrame->Btn_Confocal, Qt::LeftButton);
  EXPECT_TRUE(FFrame->Pnl_ObsMethod->isEnabled());
  EXPECT_EQ(DeviceNumber(&Field("SidePort")), 1);
  EXPECT_EQ(DeviceNumber(&Field("TransIllumination", 1)), 0);
  EXPECT_TRUE(FFrame->Btn_Confocal->isChecked());
  EXPECT_FALSE(FFrame->Btn_TransDic->isChecked());
  EXPECT_EQ(BarColor(FFrame->OpPath_Ex0, 0.95), kBlue);
  ASSERT_TRUE(FDispatch->Until([&] { return Field("SidePort").FieldState() == fsCurrent; }));
  EXPECT_TRUE(FFrame->Btn_Confocal->isChecked()) << "the devices' messages tell the same";
  // Back to widefield: the laser shutters close too.
  ASSERT_NO_FATAL_FAILURE(WriteAndWait(Field("LaserShutter1"), true));
  QTest::mouseClick(FFrame->Btn_TransDic, Qt::LeftButton);
  EXPECT_EQ(DeviceNumber(&Field("SidePort")), 0);
  EXPECT_EQ(DeviceNumber(&Field("LaserShutter1")), 0);
  EXPECT_TRUE(FFrame->Btn_TransDic->isChecked());
  EXPECT_TRUE(FFrame->Pnl_Ocular->isVisible());
}

TEST_F(MainBD, ClicksDuringATransactionDoNothingAndACancelShowsTheDevicesMethod) {
  ASSERT_NO_FATAL_FAILURE(Open("", true));
  ASSERT_TRUE(FFrame->IsReady()) << System().LastErrorMsg();
  ASSERT_TRUE(FFrame->Btn_TransDic->isChecked());
  auto transactions = [&] {
    return FFake->Read<size_t>(
        [](FakeAutomationState& s) { return s.Transactions.size() + s.Destroyed.size(); });
  };
  const size_t before = transactions();
  FFake->Read<int>([](FakeAutomationState& s) {
    s.FinishAtOnce = false;
    s.Writes.clear();
    return 0;
  });
  bool shown = false;
  WhenModalNamed(QStringLiteral("PrepareSystemWin"), [&](QWidget* modal) {
    shown = true;
    EXPECT_FALSE(FFrame->Pnl_ObsMethod->isEnabled());
    FFrame->ObsMethodClick(FFrame->Btn_Epi);  // ignored while the window shows
    FFrame->ObsMethodClick(FFrame->Btn_TransDicConf);
    modal->close();  // the close box: the wait ends unfinished
  });
  QTest::mouseClick(FFrame->Btn_Confocal, Qt::LeftButton);
  ASSERT_TRUE(shown);
  EXPECT_EQ(transactions(), before + 1) << "one transaction, none for the clicks meanwhile";
  EXPECT_TRUE(FFrame->Pnl_ObsMethod->isEnabled());
  const std::vector<std::string> writes = FFake->Read<std::vector<std::string>>([](FakeAutomationState& s) {
    std::vector<std::string> out;
    for (const FakeAutoWrite& w : s.Writes)
      if (w.Transaction != 0) out.push_back(w.Device + "." + w.Field + "=" + w.Value);
    return out;
  });
  EXPECT_EQ(writes, (std::vector<std::string>{"SidePort.Position=1", "TransIllumination.Brightness=0",
                                              "EpiLamp.Enabled=False", "Shutters.Epi=False",
                                              "FilterTurret.Position=1", "DicPrism.InPath=False"}));
  // Not finished: the side port still moves, nothing can be told, and the devices' method stays
  // shown instead of the one asked for.
  EXPECT_FALSE(FFrame->Btn_Confocal->isChecked());
  EXPECT_TRUE(FFrame->Btn_TransDic->isChecked());
  EXPECT_EQ(BarColor(FFrame->OpPath_Ex1), kWhite);
}

TEST_F(MainBD, ReInitTwiceKeepsOneSetOfLabelsAndOneEditor) {
  ASSERT_NO_FATAL_FAILURE(Open());
  FFrame->SetChromophore(488, "Alexa 488\r\nFITC", "A488\r\nFITC");
  const size_t controls = FFrame->ObsMethodControls().Count();
  FFrame->ReInit();
  FFrame->ReInit();
  EXPECT_EQ(FFrame->ChromophoreLabels().size(), 4u);
  EXPECT_EQ(FFrame->Pnl_Chromophores->findChildren<QLabel*>().size(), 5)
      << "\"Fluorophore\" and four lines, the external laser's among them";
  int editors = 0;
  for (QObject* child : FFrame->Pnl_Lasers->children())
    editors += dynamic_cast<TLaserEdit*>(child) != nullptr ? 1 : 0;
  EXPECT_EQ(editors, 1);
  EXPECT_EQ(FFrame->ObsMethodControls().Count(), controls);
  // The value panels of the earlier runs are gone.
  auto panelsIn = [](QWidget* w) {
    int n = 0;
    for (QObject* child : w->children()) n += qobject_cast<TMainBDCollectorPanel*>(child) != nullptr ? 1 : 0;
    return n;
  };
  EXPECT_EQ(panelsIn(FFrame->Pnl_MajorDichroicControl), 1);
  EXPECT_EQ(panelsIn(FFrame->Pnl_PinholeSize_mu), 1);
  EXPECT_EQ(panelsIn(FFrame->Pnl_BeamsplitterDetGr2), 1);
  EXPECT_EQ(panelsIn(FFrame->DetectionFrames()[0]->Pnl_EmFilter2), 1);
  EXPECT_EQ(panelsIn(FFrame->DetectionFrames()[0]->Pnl_Detector2), 1);
  EXPECT_EQ(FFrame->ChromophoreLabels()[1]->Lbl->text(), QString()) << "new labels";
  // The labels follow the planner.
  FFrame->SetChromophore(488, "Alexa 488\r\nFITC", "A488");
  EXPECT_EQ(FFrame->ChromophoreLabels()[1]->Lbl->text(), QStringLiteral("A488"));
  EXPECT_EQ(FFrame->ChromophoreLabels()[1]->Lbl->toolTip(), QStringLiteral("Alexa 488\r\nFITC"));
  FFrame->SetChromophore(405, "DAPI", "DAPI");  // no such line: nothing
  FFrame->DeleteChromophores();
  EXPECT_EQ(FFrame->ChromophoreLabels()[1]->Lbl->text(), QString());
  // The laser messages still reach the one editor.
  ASSERT_NO_FATAL_FAILURE(WriteAndWait(Field("LaserAttenuator485"), int64_t{4}));
  EXPECT_NE(FFrame->LaserEditSelect()->LaserEdit()->LaserData(1).AttenuatorPos(), 0);
}

TEST_F(MainBD, TheDiagramLeavesTheDispatchWhenItGoes) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const int32_t count = DVDCMsgsEventCount();
  ASSERT_TRUE(GLasers().FOnLaserChange);
  delete FFrame;
  EXPECT_EQ(DVDCMsgsEventCount(), count - 1);
  EXPECT_FALSE(GLasers().FOnLaserChange) << "the program's laser list no longer reaches the frame";
  ASSERT_NO_FATAL_FAILURE(WriteAndWait(Field("SidePort"), int64_t{1}));
}

TEST_F(MainBD, TheScannerChoiceStaysUsableAfterTheSwitch) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(FFrame->CB_Scanner->count(), 1);
  EXPECT_EQ(FFrame->CB_Scanner->itemText(0), QStringLiteral("No Scanner"));
  FFrame->CB_Scanner->activated(0);
  EXPECT_TRUE(FFrame->CB_Scanner->isEnabled());
  EXPECT_EQ(FFrame->CB_Scanner->currentText(), QStringLiteral("No Scanner"));
}

TEST_F(MainBD, TheScannerChoiceStaysUsableAfterAFailedSwitch) {
  ASSERT_NO_FATAL_FAILURE(Open("", true));
  FFake->Read<int>([](FakeAutomationState& s) {
    s.StartResult = -5;  // the library refuses to start the switch
    return 0;
  });
  emit FFrame->CB_Scanner->activated(0);
  EXPECT_EQ(PrepareSystemWin().ErrMsg().empty(), false) << "the start was refused";
  EXPECT_TRUE(FFrame->CB_Scanner->isEnabled());
  EXPECT_EQ(FFrame->CB_Scanner->currentText(), QStringLiteral("No Scanner")) << "the scanner in use";
}

TEST_F(MainBD, TheSamplesDetectorArraySitsInAThirdGroupWithItsMenuEntry) {
  ASSERT_NO_FATAL_FAILURE(Open(ReadFileText(SampleConfigPath())));
  ASSERT_TRUE(FFrame->IsReady()) << System().LastErrorMsg();
  ASSERT_EQ(FFrame->DetectionFrames().size(), 3u);
  EXPECT_TRUE(FFrame->Pnl_Dichroic3->isVisible());
  EXPECT_TRUE(FFrame->Pnl_BeamsplitterDetGr3->IsFilled());
  EXPECT_EQ(FFrame->DetectionFrames()[2]->Lbl_Det2->text(), QStringLiteral("Detector array"));
  TBDMenu* menu = FFrame->BDMenu();
  ASSERT_NE(menu, nullptr);
  menu->UpdateEntries();
  EXPECT_TRUE(menu->FMenuItemAlignISM->isVisible());
  // The entry opens the lens-change window for the instrument.
  std::vector<TSystem*> shown;
  OnShowISMAlignment = [&shown](TSystem* S) { shown.push_back(S); };
  menu->OnMenuItemClick(menu->FMenuItemAlignISM);
  OnShowISMAlignment = nullptr;
  EXPECT_EQ(shown, std::vector<TSystem*>{&System()});
  // The two alignment entries run the wizard from the sample and from the set-point.
  std::vector<std::pair<TSystem*, bool>> aligned;
  OnShowAutoAlign = [&aligned](TSystem* S, bool FromSample) { aligned.emplace_back(S, FromSample); };
  menu->OnMenuItemClick(menu->FMenuItemAutoAlignSample);
  menu->OnMenuItemClick(menu->FMenuItemAutoAlignSetPoint);
  OnShowAutoAlign = nullptr;
  menu->OnMenuItemClick(menu->FMenuItemAutoAlignSample);
  EXPECT_EQ(aligned, (std::vector<std::pair<TSystem*, bool>>{{&System(), true}, {&System(), false}}));
  SaveRender(Grab(*FFrame), "MainBDFrame_sample_with_array");
}

TEST_F(MainBD, TheMenuSavesFieldValuesAsXmlAndReportsAFailedLoad) {
  ASSERT_NO_FATAL_FAILURE(Open());
  TBDMenu* menu = FFrame->BDMenu();
  ASSERT_NE(menu, nullptr);
  std::string chosen;
  menu->RunFileDialog = [&](QFileDialog&) { return chosen; };
  chosen = (FFolder / "Values.txt").string();
  menu->OnMenuItemClick(menu->FMenuItemSaveVals);
  EXPECT_TRUE(std::filesystem::exists(FFolder / "Values.xml"));
  EXPECT_FALSE(std::filesystem::exists(FFolder / "Values.txt"));
  chosen = (FFolder / "Instrument").string();
  menu->OnMenuItemClick(menu->FMenuItemSaveConf);
  EXPECT_TRUE(std::filesystem::exists(FFolder / "Instrument.conf"));
  chosen = (FFolder / "Absent.xml").string();
  menu->OnMenuItemClick(menu->FMenuItemLoadVals);
  ASSERT_FALSE(FUI.Messages.empty());
  EXPECT_EQ(FUI.Messages.back(), "Could not load automation value file!\r\n" + chosen + " does not exist");
  const size_t messages = FUI.Messages.size();
  chosen.clear();  // cancelled
  menu->OnMenuItemClick(menu->FMenuItemLoadVals);
  EXPECT_EQ(FUI.Messages.size(), messages);
  // Without detector array no ISM entry.
  menu->UpdateEntries();
  EXPECT_FALSE(menu->FMenuItemAlignISM->isVisible());
  EXPECT_FALSE(menu->FMenuItemSeparator3->isVisible());
}

// Immediate writes of the fake library as "device.field=value", once the device writer has sent
// what the clicks queued.
std::vector<std::string> ImmediateWrites(FakeAutomationLibrary& library) {
  test::SendQueuedWrites();
  return library.Read<std::vector<std::string>>([](FakeAutomationState& s) {
    std::vector<std::string> out;
    for (const FakeAutoWrite& w : s.Writes)
      if (w.Transaction == 0) out.push_back(w.Device + "." + w.Field + "=" + w.Value);
    return out;
  });
}
std::vector<std::string> TransactionWrites(FakeAutomationLibrary& library) {
  test::SendQueuedWrites();
  return library.Read<std::vector<std::string>>([](FakeAutomationState& s) {
    std::vector<std::string> out;
    for (const FakeAutoWrite& w : s.Writes)
      if (w.Transaction != 0) out.push_back(w.Device + "." + w.Field + "=" + w.Value);
    return out;
  });
}

TEST_F(MainBD, TheControlsWriteTheirDevices) {
  // The stage with its default range, so that the range choice shows.
  const std::string config = SampleReplaced(
      "<TSampleStageRangeYMax DBFieldName=\"RangeYMax\"/>",
      "<TSampleStageRangeYMax DBFieldName=\"RangeYMax\"/><TSampleStageRangeDefMinX DBFieldName=\"DefMinX\"/>"
      "<TSampleStageRangeDefMaxX DBFieldName=\"DefMaxX\"/><TSampleStageRangeDefMinY DBFieldName=\"DefMinY\"/>"
      "<TSampleStageRangeDefMaxY DBFieldName=\"DefMaxY\"/>");
  ASSERT_NO_FATAL_FAILURE(Open(config, true, [](FakeAutomationLibrary& library) {
    FakeAutoDevice& stage = library.State().Devices.front();
    ASSERT_EQ(std::string(stage.Descriptor.Name), "SampleStage");
    for (const char* name : {"DefMinX", "DefMaxX", "DefMinY", "DefMaxY"})
      FakeAutomationLibrary::AddField(stage, name, vtInt, -100000, 100000, ftHidden).Int =
          name[3] == 'M' && name[4] == 'i' ? -40000 : 40000;
  }));
  ASSERT_TRUE(FFrame->IsReady()) << System().LastErrorMsg();
  ASSERT_TRUE(FFrame->CB_StageRange->isVisible());
  EXPECT_EQ(FFrame->CB_StageRange->currentIndex(), 0) << "the sample's range is ±1250";
  test::SendQueuedWrites();  // the open's own writes go before the list is cleared
  FFake->Read<int>([](FakeAutomationState& s) {
    s.Writes.clear();
    return 0;
  });
  // The transmission lamp toggles off, and waits disabled for the device's message.
  QTest::mouseClick(FFrame->Btn_TransLamp, Qt::LeftButton);
  EXPECT_FALSE(FFrame->Btn_TransLamp->isEnabled());
  EXPECT_TRUE(FFrame->Btn_TransLamp->isChecked()) << "until the message says otherwise";
  // The objective one down by the keyboard.
  FFrame->CB_Objective->setFocus();
  QTest::keyClick(FFrame->CB_Objective, Qt::Key_Down);
  EXPECT_FALSE(FFrame->CB_Objective->isEnabled());
  EXPECT_EQ(ImmediateWrites(*FFake),
            (std::vector<std::string>{"TransIllumination.Brightness=0", "ObjectiveTurret.Position=2"}));
  // A stage range: the joystick goes off around the transaction of the four range fields.
  FFake->Read<int>([](FakeAutomationState& s) {
    s.Writes.clear();
    return 0;
  });
  FFrame->CB_StageRange->setFocus();
  QTest::keyClick(FFrame->CB_StageRange, Qt::Key_Down);
  EXPECT_EQ(TransactionWrites(*FFake),
            (std::vector<std::string>{"SampleStage.RangeXMin=-5000", "SampleStage.RangeYMin=-5000",
                                      "SampleStage.RangeXMax=5000", "SampleStage.RangeYMax=5000"}));
  EXPECT_EQ(ImmediateWrites(*FFake),
            (std::vector<std::string>{"SampleStage.JoystickMode=False", "SampleStage.JoystickMode=True"}));
  // "full Range": the default range.
  FFake->Read<int>([](FakeAutomationState& s) {
    s.Writes.clear();
    return 0;
  });
  QTest::keyClick(FFrame->CB_StageRange, Qt::Key_End);
  EXPECT_EQ(TransactionWrites(*FFake),
            (std::vector<std::string>{"SampleStage.RangeXMin=-40000", "SampleStage.RangeYMin=-40000",
                                      "SampleStage.RangeXMax=40000", "SampleStage.RangeYMax=40000"}));
}

// The sample with a filter turret, a DIC prism, an epi lamp and its shutter of its own in the
// microscope body (in place of the sample's), on the fake library.
class MainBDBody : public MainBD {
 protected:
  static std::string BodyReplaced(const std::string& body) {
    std::string text = SampleWithout({"FilterTurret", "EpiIllumination", "EpiShutter", "DicPrism",
                                      "DetectorGroupISM", "Beamsplitter1234_56"});
    text.replace(text.find("</TMicBody>"), std::string("</TMicBody>").size(), body);
    return text;
  }
  void OpenWithBody() {
    const std::string body =
        "<TFilterTurret Name=\"Turret\" DBDeviceName=\"Turret\"><TPosition DBFieldName=\"Position\"/>"
        "</TFilterTurret><TDicPrism Name=\"Dic\" DBDeviceName=\"Dic\"><TEnabled "
        "DBFieldName=\"Enabled\"/></TDicPrism>"
        "<TEpiIllumination Name=\"EpiLamp\" DBDeviceName=\"EpiLamp\"><TEnabled DBFieldName=\"Enabled\"/>"
        "</TEpiIllumination><TShutter Name=\"EpiShutter\" DBDeviceName=\"EpiShutter\"><TEnabled "
        "DBFieldName=\"Enabled\"/></TShutter></TMicBody>";
    ASSERT_NO_FATAL_FAILURE(Open(BodyReplaced(body), true, [](FakeAutomationLibrary& library) {
      FakeAutoDevice& turret = library.AddDevice("Turret");
      FakeAutomationLibrary::AddField(turret, "Position", vtInt, 1, 6).Int = 1;
      FakeAutomationLibrary::AddNames(turret, "PositionNames", "Position", 1,
                                      {"BF", "DIC", "Empty", "EMPTY", "GFP", "TRITC"});
      FakeAutomationLibrary::AddField(library.AddDevice("Dic"), "Enabled", vtBool);
      FakeAutomationLibrary::AddField(library.AddDevice("EpiLamp"), "Enabled", vtBool);
      FakeAutomationLibrary::AddField(library.AddDevice("EpiShutter"), "Enabled", vtBool);
    }));
    ASSERT_TRUE(FFrame->IsReady()) << System().LastErrorMsg();
    ClearFakeWrites();
  }
  void ClearFakeWrites() {
    test::SendQueuedWrites();  // the open's own writes go before the list is cleared
    FFake->Read<int>([](FakeAutomationState& s) {
      s.Writes.clear();
      return 0;
    });
  }
};

TEST_F(MainBDBody, EpifluorescenceAndItsControls) {
  ASSERT_NO_FATAL_FAILURE(OpenWithBody());
  EXPECT_TRUE(FFrame->Btn_Epi->isVisible());
  EXPECT_EQ(FFrame->Btn_TransDic->text(), QStringLiteral("Transm. / DIC"));
  EXPECT_TRUE(FFrame->Btn_TransDic->isChecked());
  EXPECT_TRUE(FFrame->Pnl_DIC->isVisible());
  EXPECT_FALSE(FFrame->Pnl_FilterTurret->isVisible()) << "an epifluorescence control";
  // Epi-Widefield: one transaction, the turret to the first named position from 3 on.
  QTest::mouseClick(FFrame->Btn_Epi, Qt::LeftButton);
  EXPECT_EQ(TransactionWrites(*FFake),
            (std::vector<std::string>{"SidePort.Position=0", "TransIllumination.Brightness=0",
                                      "Dic.Enabled=False", "Turret.Position=5", "LaserShutters.LCU1=False",
                                      "LaserShutters.LCU2=False"}));
  EXPECT_TRUE(FFrame->Btn_Epi->isChecked());
  EXPECT_TRUE(FFrame->Pnl_FilterTurret->isVisible());
  EXPECT_TRUE(FFrame->Pnl_EpiLamp->isVisible());
  EXPECT_TRUE(FFrame->OpPath_EpiIllumination->isVisible());
  EXPECT_FALSE(FFrame->Pnl_DIC->isVisible());
  EXPECT_FALSE(FFrame->Pnl_TransLamp->isVisible());
  EXPECT_EQ(BarColor(FFrame->OpPath_Em, 0.7), kWhite);
  // The epi lamp on, with its shutter.
  ClearFakeWrites();
  QTest::mouseClick(FFrame->Btn_EpiLamp, Qt::LeftButton);
  EXPECT_FALSE(FFrame->Btn_EpiLamp->isEnabled());
  EXPECT_EQ(ImmediateWrites(*FFake),
            (std::vector<std::string>{"EpiLamp.Enabled=True", "EpiShutter.Enabled=True"}));
  // Transmitted light with DIC: the prism in, the turret to its DIC position.
  QTest::mouseClick(FFrame->Btn_TransDic, Qt::LeftButton);
  EXPECT_TRUE(FFrame->Pnl_DIC->isVisible());
  ClearFakeWrites();
  QTest::mouseClick(FFrame->CB_DIC, Qt::LeftButton, {}, QPoint(8, FFrame->CB_DIC->height() / 2));
  EXPECT_FALSE(FFrame->CB_DIC->isEnabled());
  EXPECT_EQ(ImmediateWrites(*FFake), (std::vector<std::string>{"Dic.Enabled=True", "Turret.Position=2"}));
}

TEST_F(MainBD, TheInstrumentObjectMakesOneDiagramAndReinitialisesIt) {
  ASSERT_NO_FATAL_FAILURE(Open());
  InstallMainBDFrame();
  auto panel = ShownHost(1200, 760);
  DVAI()->ShowBlockDiagram(panel.get());
  auto* made = dynamic_cast<TMainBDFrame*>(DVAI()->MainBlockDiagram());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->parentWidget(), panel.get());
  EXPECT_EQ(made->pos(), QPoint(0, 0));
  EXPECT_TRUE(made->IsReady());
  DVAI()->ShowBlockDiagram(panel.get());
  EXPECT_EQ(panel->findChildren<TMainBDFrame*>().size(), 1) << "one diagram";
  RemoveMainBDFrame();

  // The planner's fluorophores per laser line, names without repeats.
  TVirtualChannelSelector planner(TDetectionWheels{}, {}, nullptr);
  auto dye = [](const char* name, const char* shortName) {
    auto entry = std::make_shared<TChromophoreEntry>();
    entry->FName = name;
    entry->FShortName = shortName;
    return entry;
  };
  auto* la = static_cast<TLaserAssembly*>(made->LaserEditSelect()->LaserEdit()->LaserData(1).ObjectLink());
  planner.SelectedLasers.AddLaserChromophore(la, dye("Alexa Fluor 488", "AF488"));
  planner.SelectedLasers.AddLaserChromophore(la, dye("Fluorescein", "FITC"));
  planner.SelectedLasers.AddLaserChromophore(la, dye("Alexa Fluor 488", "AF488"));
  ASSERT_EQ(ChromophoreLinesOf(planner),
            (std::vector<TChromophoreLine>{{488, "Alexa Fluor 488\r\nFluorescein", "AF488\r\nFITC"}}));
  SetChromophores(*made, planner);
  EXPECT_EQ(made->ChromophoreLabels()[1]->Lbl->text(), QStringLiteral("AF488\r\nFITC"));

  // The system's re-initialisation reaches the diagram: new laser lines, empty labels.
  System().Reinit();
  EXPECT_EQ(made->ChromophoreLabels().size(), 4u);
  EXPECT_EQ(made->ChromophoreLabels()[1]->Lbl->text(), QString());

  // The instrument object goes first: the diagram stays, without it.
  FHost.reset();  // the test's own frame goes before
  FreeDVAI();
  EXPECT_FALSE(made->IsReady());
  EXPECT_EQ(made->LaserEditSelect(), nullptr);
  made->ReInit();  // nothing
  delete made;
}

}  // namespace
}  // namespace vsk::test

namespace vsk::test {
namespace {

// The frame of a value panel that the user sees (the panel's own copy of the device's frame).
template <class Frame>
Frame* ShownFrame(TBDValuePanel* Panel) {
  for (Frame* f : Panel->findChildren<Frame*>())
    if (f->isVisible()) return f;
  return nullptr;
}

// One control of the block diagram as the user drives it: what it writes to the library and
// what it shows once the device has answered.
struct ControlCase {
  const char* Name;
  std::function<void(TMainBDFrame&)> Drive;
  const char* Device;
  int32_t FieldIndex;
  double Written;  // the library's value after the answer
  std::function<QString(TMainBDFrame&)> Shown;
  QString Expected;
};

QString ComboText(TBDValuePanel* Panel) {
  auto* f = ShownFrame<TDragComboFrame>(Panel);
  return f != nullptr ? f->ComboBox()->currentText() : QStringLiteral("(no list)");
}
void PickByKey(TBDValuePanel* Panel, int Downs) {
  auto* f = ShownFrame<TDragComboFrame>(Panel);
  ASSERT_NE(f, nullptr) << Panel->objectName().toStdString() << " shows no list of names";
  f->ComboBox()->setFocus();
  for (int i = 0; i < Downs; ++i) QTest::keyClick(f->ComboBox(), Qt::Key_Down);
}
void Type(TBDValuePanel* Panel, const char* Text) {
  TParamEdit* edit = nullptr;
  for (TParamEdit* e : Panel->findChildren<TParamEdit*>())
    if (e->isVisible()) edit = e;
  ASSERT_NE(edit, nullptr);
  edit->Editor()->setFocus();
  edit->Editor()->selectAll();
  QTest::keyClicks(edit->Editor(), Text);
  QTest::keyClick(edit->Editor(), Qt::Key_Return);
}
QString EditText(TBDValuePanel* Panel) {
  for (TParamEdit* e : Panel->findChildren<TParamEdit*>())
    if (e->isVisible()) return e->Editor()->text();
  return QStringLiteral("(no box)");
}

// (On the piezo-only instrument, whose pinhole factor the Airy units below are reckoned with.)
TEST_F(MainBD, EachControlWritesItsDeviceAndShowsTheAnswer) {
  ASSERT_NO_FATAL_FAILURE(Open(SamplePiezoOnly()));
  ASSERT_TRUE(FFrame->IsReady()) << ::testing::PrintToString(FUI.Messages);
  auto det = [](TMainBDFrame& f) { return f.DetectionFrames()[0]; };
  const std::vector<ControlCase> cases = {
      {"emission filter 1 by name", [&](TMainBDFrame& f) { PickByKey(det(f)->Pnl_EmFilter2, 1); },
       "EmissionFilter1", 0, 2, [&](TMainBDFrame& f) { return ComboText(det(f)->Pnl_EmFilter2); },
       QStringLiteral("600/52")},
      {"beam splitter by name", [](TMainBDFrame& f) { PickByKey(f.Pnl_BeamsplitterDetGr2, 2); },
       "Beamsplitter12_34", 0, 3, [](TMainBDFrame& f) { return ComboText(f.Pnl_BeamsplitterDetGr2); },
       QStringLiteral("640LP")},
      {"major dichroic by name", [](TMainBDFrame& f) { PickByKey(f.Pnl_MajorDichroicControl, 1); },
       "MajorDichroic", 0, 2, [](TMainBDFrame& f) { return ComboText(f.Pnl_MajorDichroicControl); },
       QStringLiteral("488/640")},
      {"pinhole diameter in µm", [](TMainBDFrame& f) { Type(f.Pnl_PinholeSize_mu, "80"); }, "Pinhole", 0, 80,
       [](TMainBDFrame& f) { return EditText(f.Pnl_PinholeSize_mu); }, QStringLiteral("80")},
      {"pinhole diameter in Airy units", [](TMainBDFrame& f) { Type(f.Pnl_PinholeSize_au, "2"); }, "Pinhole",
       0,
       // 2 AU at 60×, NA 1.2 and 488 nm are 2 × 60 × 1.22 × 488 / 1200 µm = 59.5 µm
       60, [](TMainBDFrame& f) { return EditText(f.Pnl_PinholeSize_mu); }, QStringLiteral("60")},
      {"detector on",
       [&](TMainBDFrame& f) {
         auto* check = ShownFrame<TDragCheckFrame>(det(f)->Pnl_Detector2);
         ASSERT_NE(check, nullptr);
         // The pointer enters the box first (which shows the frame's drag handle); then the
         // widget on top at the box's centre takes the click.
         QEvent enter(QEvent::Enter);
         QApplication::sendEvent(check, &enter);
         const QPoint at = check->CheckBox()->mapTo(&f, check->CheckBox()->rect().center());
         QWidget* top = f.childAt(at);
         ASSERT_NE(top, nullptr);
         EXPECT_EQ(top, check->CheckBox())
             << top->metaObject()->className() << " " << top->objectName().toStdString();
         QTest::mouseClick(top, Qt::LeftButton, Qt::NoModifier, top->mapFrom(&f, at));
       },
       "Detector1", 0, 1,
       [&](TMainBDFrame& f) {
         auto* check = ShownFrame<TDragCheckFrame>(det(f)->Pnl_Detector2);
         return check != nullptr && check->CheckBox()->isChecked() ? QStringLiteral("on")
                                                                   : QStringLiteral("off");
       },
       QStringLiteral("on")},
  };
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TField& field = Field(c.Device, c.FieldIndex);
    ASSERT_NO_FATAL_FAILURE(c.Drive(*FFrame));
    const bool answered = FDispatch->Until([&] {
      CheckForDVDCMessages();
      return field.FieldState() == fsCurrent && std::abs(DeviceNumber(&field) - c.Written) < 0.5;
    });
    EXPECT_TRUE(answered) << "the library holds " << DeviceNumber(&field);
    for (int i = 0; i < 5; ++i) CheckForDVDCMessages();
    QApplication::processEvents();
    EXPECT_EQ(c.Shown(*FFrame), c.Expected);
  }
  SaveRender(Grab(*FFrame), "MainBDFrame_controls");
}

// The Airy-unit box follows the diameter and the objective: 1.22 λ / NA in the pinhole plane
// (the piezo-only instrument's pinhole factor).
TEST_F(MainBD, TheAiryUnitBoxFollowsDiameterAndObjective) {
  ASSERT_NO_FATAL_FAILURE(Open(SamplePiezoOnly()));
  auto airy = [&] { return EditText(FFrame->Pnl_PinholeSize_au).toDouble(); };
  // 100 µm at 60×, NA 1.2, 488 nm (the shortest line): 100 / (60 × 1.22 × 0.488 / 1.2) = 3.4
  EXPECT_NEAR(airy(), 3.4, 0.051);
  ASSERT_NO_FATAL_FAILURE(WriteAndWait(Field("Objective"), int64_t{3}));  // 20×, NA 0.75
  QApplication::processEvents();
  EXPECT_NEAR(airy(), 100 / (20 * 1.22 * 0.488 / 0.75), 0.051);
  ASSERT_NO_FATAL_FAILURE(WriteAndWait(Field("Pinhole"), 200.0));
  EXPECT_NEAR(airy(), 200 / (20 * 1.22 * 0.488 / 0.75), 0.051);
}

// The power slider of a line, dragged from end to end, writes the attenuator's positions within
// its range and comes to rest where the device's answer puts it.
TEST_F(MainBD, ThePowerSliderDrivesTheAttenuatorWithinItsRange) {
  ASSERT_NO_FATAL_FAILURE(Open());
  TLaserEdit* editor = FFrame->LaserEditSelect()->LaserEdit();
  TField& att = Field("LaserAttenuator485");
  const int32_t line = 1;
  ASSERT_EQ(editor->LaserData(line).Name(), "488 nm");
  const QRect slider = editor->SliderRect(line);
  ASSERT_TRUE(slider.isValid());
  QPoint at = slider.center();
  auto send = [&](QEvent::Type type, QPoint p, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(p), editor->mapToGlobal(QPointF(p)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(editor, &e);
  };
  send(QEvent::MouseMove, at, Qt::NoButton);
  send(QEvent::MouseButtonPress, at, Qt::LeftButton);
  std::vector<int32_t> seen;
  for (int x = at.x(); x <= editor->width(); x += 8) {
    send(QEvent::MouseMove, QPoint(x, at.y()), Qt::LeftButton);
    const int32_t pos = static_cast<int32_t>(FieldNumber(&att));
    if (seen.empty() || seen.back() != pos) seen.push_back(pos);
  }
  send(QEvent::MouseButtonRelease, QPoint(editor->width(), at.y()), Qt::NoButton);
  ASSERT_FALSE(seen.empty());
  for (int32_t p : seen) {
    EXPECT_GE(p, att.MinValue());
    EXPECT_LE(p, att.MaxValue());
  }
  ASSERT_TRUE(FDispatch->Until([&] {
    CheckForDVDCMessages();
    return att.FieldState() == fsCurrent;
  }));
  for (int i = 0; i < 5; ++i) CheckForDVDCMessages();
  const double percent = editor->LaserData(line).AttenuatorPos();
  const TAttenuatorScale scale = TAttenuatorScale::Of(
      &att, dynamic_cast<TAttenuator&>(*System().GetDeviceByName("LaserAttenuator485")).TransCalib(), 488);
  EXPECT_EQ(scale.ToPosition(percent), static_cast<int32_t>(DeviceNumber(&att)))
      << "the slider shows the device's position";
  EXPECT_DOUBLE_EQ(percent, 100) << "dragged to the end: full light";
}

// The smaller controls on the fake library, by their writes: the lamp switches with its
// brightness, the details of a laser write nothing until they are confirmed, "Measure Power"
// does nothing while the instrument has no power measurement, and the value files are looked
// for in the data folder.
TEST_F(MainBD, TheLampTheLaserDetailsAndTheMenuWriteOnlyWhatTheUserAsks) {
  // The transmitted-light lamp dark and switched off.
  ASSERT_NO_FATAL_FAILURE(Open("", true, [](FakeAutomationLibrary& library) {
    for (FakeAutoDevice& d : library.State().Devices)
      if (std::string(d.Descriptor.Name) == "TransIllumination")
        for (FakeAutoField& f : d.Fields)
          if (std::string(f.Descriptor.Name) == "Brightness") f.Int = 0;
  }));
  ASSERT_TRUE(FFrame->IsReady()) << System().LastErrorMsg();
  auto clear = [&] {
    test::SendQueuedWrites();  // the open's own writes go before the list is cleared
    FFake->Read<int>([](FakeAutomationState& s) {
      s.Writes.clear();
      return 0;
    });
  };
  ASSERT_FALSE(FFrame->Btn_TransLamp->isChecked());
  clear();
  QTest::mouseClick(FFrame->Btn_TransLamp, Qt::LeftButton);
  EXPECT_EQ(ImmediateWrites(*FFake),
            (std::vector<std::string>{"TransIllumination.Brightness=50", "TransIllumination.Enabled=True"}))
      << "the lamp dialog's \"Lamp on\" agrees with the button";

  // The details of the second line, opened with the mouse and cancelled.
  TLaserEdit* editor = FFrame->LaserEditSelect()->LaserEdit();
  clear();
  bool shown = false;
  editor->FOnDetailsShown = [&](QWidget* dialog) {
    shown = true;
    EXPECT_TRUE(ImmediateWrites(*FFake).empty()) << "opening the details writes nothing";
    static_cast<QDialog*>(dialog)->reject();
  };
  const QPoint button = editor->DetailsButtonRect(1).center();
  QTest::mouseMove(editor, button);
  QTest::mousePress(editor, Qt::LeftButton, Qt::NoModifier, button);
  QTest::mouseRelease(editor, Qt::LeftButton, Qt::NoModifier, button);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(ImmediateWrites(*FFake).empty());

  // "Measure Power" without the measurement procedures: no dialog, no message, no write.
  ASSERT_EQ(System().PowerMeasurement(), nullptr);
  const size_t messages = FUI.Messages.size();
  clear();
  QTest::mouseClick(editor->PowerButton(), Qt::LeftButton);
  EXPECT_EQ(FUI.Messages.size(), messages);
  EXPECT_TRUE(ImmediateWrites(*FFake).empty());

  // The menu's file dialogs open in the data folder.
  TBDMenu* menu = FFrame->BDMenu();
  std::vector<std::string> folders;
  menu->RunFileDialog = [&](QFileDialog& dialog) {
    folders.push_back(std::filesystem::path(dialog.directory().absolutePath().toStdString()).string());
    return std::string();
  };
  menu->OnMenuItemClick(menu->FMenuItemLoadVals);
  menu->OnMenuItemClick(menu->FMenuItemSaveVals);
  menu->OnMenuItemClick(menu->FMenuItemSaveConf);
  const std::string data = std::filesystem::path(GetDataFolder()).parent_path().string();
  EXPECT_EQ(folders, (std::vector<std::string>{data, data, data}));
  EXPECT_NE(data, std::filesystem::current_path().string());
}

// The contrast ratio of two colours as the accessibility guidelines define it.
double Contrast(QColor a, QColor b) {
  auto lum = [](QColor c) {
    auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
  };
  const double la = lum(a), lb = lum(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The captions read on their ground (4.5:1 at least, the glyphs' cores against the commonest
// colour of the caption's box), the names in the lists are whole, and no box lies under a
// dichroic or the pinhole.
TEST_F(MainBD, CaptionsReadAndBoxesShowTheirNamesWhole) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const QImage shot = Grab(*FFrame);
  SaveRender(shot, "MainBDFrame_captions");
  auto contrastOf = [&](QWidget* label) {
    const QRect r(label->mapTo(FFrame, QPoint(0, 0)), label->size());
    std::map<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) ++counts[shot.pixel(x, y)];
    const QColor ground(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                          return a.second < b.second;
                        })->first);
    double best = 1;
    for (const auto& [rgb, n] : counts) best = std::max(best, Contrast(QColor(rgb), ground));
    return best;
  };
  std::vector<QWidget*> captions;
  for (QLabel* label : FFrame->findChildren<QLabel*>()) {
    const QString text = label->text();
    if (!label->isVisible() || text.isEmpty()) continue;
    if (text == "Scanner" || text == "Fluorophore" || text.startsWith("Detector") ||
        text == "Observation Method" || text == "Ocular")
      captions.push_back(label);
  }
  EXPECT_GE(captions.size(), 7u)
      << "Scanner, Fluorophore, Observation Method, Ocular, two groups, two detectors";
  for (QWidget* label : captions)
    EXPECT_GE(contrastOf(label), 4.5) << static_cast<QLabel*>(label)->text().toStdString();
  // The names whole: the current name fits the list's text field.
  for (TBDValuePanel* panel : FFrame->findChildren<TBDValuePanel*>()) {
    if (!panel->isVisible()) continue;
    for (QComboBox* combo : panel->findChildren<QComboBox*>()) {
      if (!combo->isVisible()) continue;
      QStyleOptionComboBox option;
      option.initFrom(combo);
      const QRect field =
          combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
      EXPECT_LE(combo->fontMetrics().horizontalAdvance(combo->currentText()), field.width())
          << panel->objectName().toStdString() << ": " << combo->currentText().toStdString();
    }
    for (TBDPicture* picture : FFrame->findChildren<TBDPicture*>()) {
      if (!picture->isVisible()) continue;
      const QRect p(picture->mapTo(FFrame, QPoint(0, 0)), picture->size());
      const QRect b(panel->mapTo(FFrame, QPoint(0, 0)), panel->size());
      EXPECT_FALSE(p.intersects(b)) << panel->objectName().toStdString() << " under "
                                    << picture->objectName().toStdString();
    }
  }
}

}  // namespace
}  // namespace vsk::test

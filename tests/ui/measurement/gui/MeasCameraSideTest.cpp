// The frame's camera, focus and control-pad side: the OD button the focus picture asks for and
// the iris the focus control sets (tables), and on the block diagram tests' instrument the
// irises, the autofocus that cannot be switched on, the focus snapshot on the docked overview,
// the control pad without a game pad, and the side-port buttons that run the find-sample window.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "data/VMRCatalog.h"
#include "devices/FakeCamera.h"
#include "devices/gui/CameraView.h"
#include "foundation/gui/FocusControl.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/VirtualJoystick.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "overview/gui/FindSampleWin.h"
#include "overview/gui/MeasEntry.h"
#include "tests/data/TestFolder.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/platform/WaitUntil.h"
#include "tests/ui/measurement/gui/MeasTestFrame.h"
#include "tests/ui/optical/BDFixture.h"
#include "ui/measurement/gui/CameraSide.h"
#include "ui/measurement/gui/DockedOverview.h"
#include "ui/measurement/gui/InstrumentParts.h"
#include "ui/optical/gui/BlockDiagramFrame.h"

namespace vsk {
namespace {

// A picture of 100 pixels: `Saturated` white ones, the rest of grey `Grey`.
QImage Picture(int Saturated, int Grey) {
  QImage image(10, 10, QImage::Format_RGB32);
  image.fill(QColor(Grey, Grey, Grey));
  for (int i = 0; i < Saturated; ++i) image.setPixel(i % 10, i / 10, 0xFFFFFFFFu);
  return image;
}

TEST(MeasCameraSide, TheFocusPictureAsksForTheODFilterThatBringsItIntoRange) {
  struct Case {
    const char* Name;
    int Saturated, Grey;
    int Down;  // the OD button down
    bool LaserOn;
    int32_t Glow;
  } const cases[] = {
      {"a quarter saturated under OD 1: the denser OD 2", 25, 50, 1, false, 2},
      {"a fifth saturated is too bright already", 20, 50, 0, false, 1},
      {"too bright under the densest: nothing denser", 25, 50, 3, false, -1},
      {"exposure fine", 0, 120, 2, true, -1},
      {"too dark with every laser off: light is not the filter's fault", 0, 80, 2, false, -1},
      {"too dark with a laser on: the lighter OD 1", 0, 80, 2, true, 1},
      {"too dark under OD 0: nothing lighter", 0, 80, 0, true, -1},
  };
  for (const Case& c : cases) {
    std::array<bool, 4> down{};
    down[size_t(c.Down)] = true;
    EXPECT_EQ(ODGlowAdvice(Picture(c.Saturated, c.Grey), down, c.LaserOn), c.Glow) << c.Name;
  }
}

TEST(MeasCameraSide, TheFocusControlSetsTheIrisFromItsWidestEnd) {
  struct Case {
    double Position, Min, Max;
    int32_t Iris;
  } const cases[] = {{0.25, 1, 9, 7}, {0, 1, 9, 9},    {1, 1, 9, 1},  {1.5, 1, 9, 1},
                     {-1, 1, 9, 9},   {0.5, 0, 11, 6}, {0.5, 0, 9, 4}};
  for (const Case& c : cases) EXPECT_EQ(IrisTarget(c.Position, c.Min, c.Max), c.Iris) << c.Position;
}

// A job of the focus pictures' worker that waits until it is let go, then hands back a result.
class HeldJob {
 public:
  TFocusSnapWorker::TJob Job() {
    return [this]() -> TFocusSnapWorker::TShow {
      std::unique_lock lock(FLock);
      FRanOn = std::this_thread::get_id();
      FWake.wait_for(lock, std::chrono::minutes(10), [this] { return FGo; });
      return [this] {
        FShownOn = std::this_thread::get_id();
        ++Shown;
      };
    };
  }
  void Go() {
    {
      std::lock_guard lock(FLock);
      FGo = true;
    }
    FWake.notify_all();
  }
  std::thread::id RanOn() {
    std::lock_guard lock(FLock);
    return FRanOn;
  }
  std::thread::id ShownOn() const { return FShownOn; }
  int Shown = 0;

 private:
  std::mutex FLock;
  std::condition_variable FWake;
  bool FGo = false;
  std::thread::id FRanOn, FShownOn;
};

TEST(FocusSnapWorker, RunsOneJobAtATimeOffTheGUIThreadAndShowsItsResultOnIt) {
  QObject receiver;
  TFocusSnapWorker worker(&receiver);
  HeldJob first, second;
  std::vector<std::string> shown;
  ASSERT_TRUE(worker.Offer(first.Job()));
  EXPECT_FALSE(worker.Offer(second.Job())) << "a periodic picture while another one is in flight";
  // A user's picture waits for the one in flight.
  ASSERT_TRUE(worker.Queue([&]() -> TFocusSnapWorker::TShow {
    return [&] { shown.push_back(first.Shown == 1 ? "after the first" : "before the first"); };
  }));
  first.Go();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.empty(); }, 600000));
  EXPECT_EQ(shown, std::vector<std::string>{"after the first"});
  EXPECT_NE(first.RanOn(), std::this_thread::get_id());
  EXPECT_EQ(first.ShownOn(), std::this_thread::get_id());
  EXPECT_FALSE(worker.Busy());
  // A failing job lets the worker go on.
  ASSERT_TRUE(worker.Offer([]() -> TFocusSnapWorker::TShow { throw std::runtime_error("no camera"); }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !worker.Busy(); }, 600000));
  ASSERT_TRUE(worker.Offer(second.Job()));
  second.Go();
  ASSERT_TRUE(QTest::qWaitFor([&] { return second.Shown == 1; }, 600000));
}

TEST(FocusSnapWorker, ADrainWaitsForTheRunningJobAndDropsItsResultAStopRefusesMore) {
  QObject receiver;
  TFocusSnapWorker worker(&receiver);
  HeldJob held, next;
  ASSERT_TRUE(worker.Offer(held.Job()));
  // The waiting job tells when the drain has dropped it: only then is the running one let go, so
  // that the drain surely finds one job running and one waiting.
  struct Dropped {
    std::promise<void> Gone;
    ~Dropped() { Gone.set_value(); }
  };
  auto dropped = std::make_shared<Dropped>();
  std::future<void> gone = dropped->Gone.get_future();
  std::atomic<bool> queuedRan = false;
  ASSERT_TRUE(worker.Queue([&queuedRan, dropped = std::move(dropped)]() -> TFocusSnapWorker::TShow {
    queuedRan = true;
    return {};
  }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return held.RanOn() != std::thread::id(); }, 600000));
  std::thread letGo([&] {
    test::WaitReady(gone);
    held.Go();
  });
  worker.Drain();
  letGo.join();
  EXPECT_FALSE(worker.Busy());
  QCoreApplication::processEvents();
  EXPECT_EQ(held.Shown, 0) << "the result of a picture taken before the drain";
  EXPECT_FALSE(queuedRan) << "a picture still waiting at the drain";
  ASSERT_TRUE(worker.Offer(next.Job()));
  next.Go();
  ASSERT_TRUE(QTest::qWaitFor([&] { return next.Shown == 1; }, 600000));
  worker.Stop();
  EXPECT_FALSE(worker.Offer(next.Job()));
  EXPECT_FALSE(worker.Busy());
}

// The next message box's text, the box then answered.
void AnswerNextBox(QString& Text) {
  test::WhenModalShown([&Text](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    Text = box->text();
    box->accept();
  });
}

class MeasCameraSideOnInstrument : public test::BDLogicTest {
 protected:
  void SetUp() override {
    test::BDLogicTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Build(2));
    FFake->Read<int>([](test::FakeAutomationState& s) {
      s.FinishAtOnce = true;
      return 0;
    });
    SetCatalogWriting(true);
    FHost = test::ShownHost(1300, 1000);
    FFrame = test::MakeTestFrame(FHost.get());
    FFrame->setGeometry(FHost->rect());
    FFrame->show();
    ControlPadLink() = {[this] { return FHasPad; }, [this](int32_t c) { FContexts.push_back(c); },
                        [this] { FContexts.pop_back(); }};
  }
  void TearDown() override {
    delete FFrame;
    FHost.reset();
    ControlPadLink() = {};
    test::BDLogicTest::TearDown();
  }

  std::unique_ptr<QWidget> FHost;
  test::TMeasTestFrame* FFrame = nullptr;
  bool FHasPad = false;
  std::vector<int32_t> FContexts;
};

TEST_F(MeasCameraSideOnInstrument, TheFocusControlFollowsTheIrisesAndMovesThem) {
  // The opening shows the first iris's position without writing it back.
  Set(Field("Iris0"), TVariant(int64_t{3}));
  ClearWrites();
  FFrame->OpenMeasurementGUI();
  EXPECT_NEAR(FFrame->EditFocus->Position(), 1 - 3.0 / 11, 1e-9);
  for (const std::string& w : Writes(0)) EXPECT_EQ(w.find("Iris0"), std::string::npos) << w;
  ClearWrites();
  // Iris0 runs 0 to 11: a quarter of the way gives 8.25, written as 8.
  FFrame->EditFocus->SetPosition(0.25);
  EXPECT_EQ(Writes(0), std::vector<std::string>{"Iris0.Position=8"});
  EXPECT_TRUE(FFrame->EditFocus->Moving());
  EXPECT_TRUE(FFrame->IrisTimer->isActive());
  FFrame->CloseMeasurementGUI();
}

TEST_F(MeasCameraSideOnInstrument, AnAutofocusThatFailsSaysWhyAndUnticksTheBox) {
  FFrame->OpenMeasurementGUI();
  QString text;
  AnswerNextBox(text);
  FFrame->EnableAutoFocus->setChecked(true);
  FFrame->EnableAutoFocusClick();
  EXPECT_EQ(text, "Error enabling autofocus. \r\nNo autofocus found.");
  EXPECT_FALSE(FFrame->EnableAutoFocus->isChecked());
  EXPECT_TRUE(FFrame->EditZPos->isEnabled());
  FFrame->CloseMeasurementGUI();
}

TEST_F(MeasCameraSideOnInstrument, TheControlPadNeedsAGamePadAndAStageInJoystickMode) {
  TVirtualJoystick joy;
  FFrame->SetVirtualJoy(&joy);
  EXPECT_EQ(FContexts, std::vector<int32_t>{3});
  EXPECT_TRUE(FFrame->JoyEnabled->isEnabled());
  EXPECT_FALSE(joy.isEnabled()) << "the frame's joystick only shows the pad";
  // Without a game pad, and with one on a stage that has no joystick mode, the box unticks and
  // the stage is left alone.
  for (bool pad : {false, true}) {
    FHasPad = pad;
    ClearWrites();
    QTest::mouseClick(FFrame->JoyEnabled, Qt::LeftButton, {}, QPoint(8, FFrame->JoyEnabled->height() / 2));
    EXPECT_FALSE(FFrame->JoyEnabled->isChecked()) << pad;
    EXPECT_TRUE(Writes(0).empty()) << pad;
  }
  // Pad input without the box ticked moves nothing.
  FFrame->TMeasBaseFrame::JoyPosition(1, 0, 0, 0, 0);
  EXPECT_TRUE(Writes(0).empty());
  FFrame->SetVirtualJoy(nullptr);
  EXPECT_TRUE(FContexts.empty());
  EXPECT_FALSE(FFrame->JoyEnabled->isChecked());
}

TEST_F(MeasCameraSideOnInstrument, TheSidePortButtonsRunTheFindSampleWindowInTheirMode) {
  TFindSampleWin win;
  win.IsModeAvailable = [](TSidePortMode) { return true; };
  SetFindSampleWin(&win);
  FFrame->OpenMeasurementGUI();
  struct Case {
    QPushButton* Button;
    TSidePortMode Mode;
  } const cases[] = {
      {FFrame->EpiButton, smEpi}, {FFrame->DICButton, smDIC}, {FFrame->TransmissionButton, smTransmission}};
  for (const Case& c : cases) {
    TSidePortMode shown = smDICPoint;
    test::WhenModalShown([&](QWidget* w) {
      ASSERT_EQ(w, &win);
      shown = win.GetSidePortMode();
      win.close();
    });
    c.Button->setVisible(true);
    QTest::mouseClick(c.Button, Qt::LeftButton);
    EXPECT_EQ(shown, c.Mode);
  }
  // The window put the body back: the side port where it started, the lamp off.
  EXPECT_EQ(FieldInt(Field("TransLamp").GetValue(-1)), 0);
  FFrame->CloseMeasurementGUI();
  SetFindSampleWin(nullptr);
}

// The frame's side-port buttons open the window over the frame's action panel, with the main
// block diagram's stage-range selector in it; the selector goes home when the window closes.
TEST_F(MeasCameraSideOnInstrument, TheWindowOpensOverTheActionPanelWithTheDiagramsRangeSelector) {
  TFindSampleWin win;
  win.IsModeAvailable = [](TSidePortMode) { return true; };
  TMainBDFrame diagram(nullptr, nullptr);
  SetFindSampleWin(&win);
  DVAI()->SetMainBlockDiagram(&diagram);
  SetActiveMeasFrame(FFrame);
  struct TUnset {
    ~TUnset() {
      SetActiveMeasFrame(nullptr);
      DVAI()->SetMainBlockDiagram(nullptr);
      SetFindSampleWin(nullptr);
    }
  } unset;
  FFrame->OpenMeasurementGUI();
  QRect shownAt;
  int leastWidth = 0, clientWidth = 0;
  QWidget* selectorIn = nullptr;
  test::WhenModalShown([&](QWidget*) {
    shownAt = win.frameGeometry();
    leastWidth = win.minimumSizeHint().width();
    clientWidth = win.width();
    selectorIn = diagram.CB_StageRange->parentWidget();
    win.close();
  });
  FFrame->EpiButton->setVisible(true);
  QTest::mouseClick(FFrame->EpiButton, Qt::LeftButton);
  EXPECT_EQ(shownAt.topLeft(), FFrame->ActionPanel->mapToGlobal(QPoint(0, 0)));
  // The panel is narrower than the window's controls: the window keeps the width they need.
  ASSERT_LT(FFrame->ActionPanel->width(), leastWidth);
  EXPECT_EQ(clientWidth, leastWidth);
  EXPECT_EQ(selectorIn, win.SampleRangePanel);
  EXPECT_EQ(diagram.CB_StageRange->parentWidget(), diagram.Pnl_StageRange);
  EXPECT_EQ(diagram.CB_StageRange->geometry(), diagram.Pnl_StageRange->rect());
  FFrame->CloseMeasurementGUI();
}

// The focal-plane edit keeps its panel's width, and the excitation-beam settings stay at most
// 450 pixels wide, centred under the focus control, as the panels are resized.
TEST_F(MeasCameraSideOnInstrument, TheSamplePanelsKeepTheirControlsInPlaceAsTheyResize) {
  for (int width : {160, 80}) {
    FFrame->FocalPlanePanel->resize(width, FFrame->FocalPlanePanel->height());
    EXPECT_EQ(FFrame->EditZPos->geometry(), QRect(0, 0, width, FFrame->EditZPos->height())) << width;
  }
  struct Case {
    int Panel, Width, Left;
  } const cases[] = {{600, 450, 75}, {300, 300, 0}, {451, 450, 0}, {800, 450, 175}};
  for (const Case& c : cases) {
    FFrame->FocusGUIPanel->resize(c.Panel, FFrame->FocusGUIPanel->height());
    const QRect placed(FFrame->ConfigPanel->mapTo(FFrame->FocusGUIPanel, QPoint(0, 0)),
                       FFrame->ConfigPanel->size());
    EXPECT_EQ(placed.width(), c.Width) << c.Panel;
    EXPECT_EQ(placed.left(), c.Left) << c.Panel;
    EXPECT_EQ(placed.bottom(), FFrame->FocusGUIPanel->height() - 1) << c.Panel << ": at the panel's foot";
  }
}

// The frame's measurement settings take the find-sample window's along: registered with the
// frame's, stored, reloaded and reset with them.
TEST_F(MeasCameraSideOnInstrument, TheFramesMeasurementSettingsCarryTheFindSampleWindows) {
  test::TTempFolder folder;
  TSettingsManager store(folder.File("GUISettings.xml"));
  TFindSampleWin win;
  win.SetSettingsStore(&store);
  SetFindSampleWin(&win);
  struct TUnset {
    ~TUnset() { SetFindSampleWin(nullptr); }
  } unset;
  FFrame->InitConfig(uscMeasurement);
  const uint64_t invertX = store.GetSettingsHandle("GamePad", "InvertX");
  ASSERT_NE(invertX, kNoSetting) << "registered through the frame";
  win.InvertX->setChecked(true);
  FFrame->StoreConfig(uscMeasurement);
  EXPECT_TRUE(store.GetBool(invertX, false));
  win.InvertX->setChecked(false);
  FFrame->ReloadSettings(uscMeasurement, {});
  EXPECT_TRUE(win.InvertX->isChecked());
  FFrame->ResetSettings(uscMeasurement);
  EXPECT_FALSE(win.InvertX->isChecked());
}

class FailingCamera : public TFakeCamera {
 public:
  bool NoPicture = false;

 protected:
  bool DoSnapBitmap(QImage& Bitmap) override { return !NoPicture && TFakeCamera::DoSnapBitmap(Bitmap); }
};

TEST_F(MeasCameraSideOnInstrument, AFocusSnapshotGoesToTheOverviewAndAMissingOneIsSaid) {
  InstallCameraViews();
  FailingCamera camera;
  ASSERT_TRUE(camera.Connect("focus"));
  test::TTempFolder folder;
  TDockedOverview overview;
  overview.SetBaseFolder(folder.Folder());
  FFrame->SetOverViewPanel(&overview);
  FFrame->SetFocusCamera(&camera);
  EXPECT_TRUE(FFrame->CameraStartupTimer->isActive());
  FFrame->CameraStartupTimerTimer();
  // The camera goes live on the focus worker, the frame handing it the panel on the way.
  ASSERT_TRUE(QTest::qWaitFor([&] { return camera.IsLive(); }, 600000));
  EXPECT_EQ(camera.View().MainPanelParent(), FFrame->CamPanel);

  // Two quick clicks, two pictures: the second waits for the first.
  for (int i = 0; i < 2; ++i) QTest::mouseClick(FFrame->Snapshot, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return overview.GetMeasEntryCount() == 1 && overview.GetMeasEntry(0)->Entries().size() == 2u; },
      600000));
  const std::string path = overview.GetMeasEntry(0)->Path();
  EXPECT_EQ(overview.GetMeasEntry(0)->Entries().size(), 2u);
  EXPECT_NE(path.find("/Images_"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(path + "index.png"));
  TVMRCatalog catalog;
  ASSERT_TRUE(catalog.LoadFolder(path));
  ASSERT_EQ(catalog.Count(), 2);
  auto* image = dynamic_cast<TVMRCameraBitmap*>(catalog.GetVMRObject(catalog.CatEntry(1)->GUID()));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Name(), "Focus 2");
  std::string type;
  EXPECT_TRUE(image->GetParameterAsString("MeasurementType", type) && type == "Focus");
  double resol = 0, pixX = 0;
  EXPECT_TRUE(image->GetParameterAsFloat("ImgHdr_PixResol", resol) && resol == 1);
  EXPECT_TRUE(image->GetParameterAsFloat("ImgHdr_PixX", pixX) && pixX == 1024);
  EXPECT_EQ(image->GetBitmapRect().Right - image->GetBitmapRect().Left, 0) << "a focus picture is a point";

  camera.NoPicture = true;
  QString text;
  AnswerNextBox(text);
  QTest::mouseClick(FFrame->Snapshot, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !text.isEmpty(); }, 600000));
  EXPECT_EQ(text, "The focus camera delivered no picture: no snapshot was taken");
  EXPECT_EQ(overview.GetMeasEntry(0)->Entries().size(), 2u);
  FFrame->SetFocusCamera(nullptr);
  camera.SetIsLive(false);
  camera.View().SetMainPanelParent(nullptr);
  FFrame->SetOverViewPanel(nullptr);
}

}  // namespace
}  // namespace vsk

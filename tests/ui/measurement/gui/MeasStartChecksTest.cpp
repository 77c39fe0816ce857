// The frame's checks and settings before a run, on the offscreen platform: the refusals of the
// start checks as the user sees them, the docked overview's selections, the recommended size
// button and the dwell times the speed bar gives the scanner.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <QComboBox>
#include <QSlider>
#include <QTimer>
#include <QTest>

#include "foundation/gui/ControlHint.h"
#include "foundation/gui/GlowButton.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/Prompt.h"
#include "instrument/devices/InstrumentChecks.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/HardwareDevices.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/ui/measurement/gui/MeasTestDevices.h"
#include "tests/ui/measurement/gui/MeasTestFrame.h"
#include "tests/instrument/QuietInterlock.h"
#include "ui/measurement/gui/CustomSizeWin.h"
#include "ui/measurement/gui/OverviewHost.h"
#include "ui/measurement/gui/RunDeviceWork.h"

namespace vsk {
namespace {

// A scanner of the test's maximal speed and elements.
class TSpeedScanner : public test::TMeasTestScanner {
 public:
  TSpeedScanner(float MaxSpeed, bool XY) {
    FMaxScanSpeed = MaxSpeed;
    if (XY) FScannerProperties = {apHasX, apHasY};
  }
};

// A click on a glow button: the pointer enters it first, as a real one does.
void ClickGlow(TGlowButton* Glow) {
  QTest::mouseMove(Glow, Glow->rect().center());
  QCoreApplication::processEvents();
  QTest::mouseClick(Glow, Qt::LeftButton, {}, Glow->rect().center());
}

struct StartChecks : ::testing::Test {
  void SetUp() override {
    Host = test::ShownHost(1300, 1000);
    ASSERT_NE(Host, nullptr);
    Frame = test::MakeTestFrame(Host.get());
    Frame->setGeometry(Host->rect());
    Overview = new TStandInOverview(Host.get());
    Frame->SetOverViewPanel(Overview);
    Frame->show();
  }
  void TearDown() override {
    delete Frame;
    SetGalvoScanner(nullptr);
    SetActiveTCSPC(nullptr);
    SetInterlockStateQuery(nullptr);
  }
  TSpeedScanner* UseScanner(float MaxSpeed, bool XY = true) {
    auto scanner = std::make_unique<TSpeedScanner>(MaxSpeed, XY);
    TSpeedScanner* raw = scanner.get();
    SetGalvoScanner(std::move(scanner));
    return raw;
  }
  std::unique_ptr<QWidget> Host;
  test::TMeasTestFrame* Frame = nullptr;
  TStandInOverview* Overview = nullptr;
  std::vector<std::pair<TMsgDlgType, std::string>> Prompts;
  TPromptAnswerScope Answers{[this](const TPromptRequest& r) {
    Prompts.emplace_back(r.Type, r.Text.toStdString());
    return r.Buttons & mbYes ? ModalResultOf(mbNo) : ModalResultOf(mbOK);
  }};
};

TEST_F(StartChecks, TheRefusalsTheUserSees) {
  // No safety-bus master at all.
  EXPECT_FALSE(TMeasBaseFrame::CheckInterlockStatus());
  ASSERT_EQ(Prompts.size(), 1u);
  EXPECT_EQ(
      Prompts[0],
      std::make_pair(mtError, std::string("Measurement not possible: \r\nSecure bus master not available")));
  SetInterlockStateQuery(test::QuietInterlock);
  EXPECT_TRUE(TMeasBaseFrame::CheckInterlockStatus());
  EXPECT_TRUE(TMeasBaseFrame::CheckDeviceBusy()) << "no instrument, nothing busy";

  // T3 without sync is refused before the channels are looked at.
  auto device = std::make_unique<test::TMeasTestTCSPC>();
  device->Rates = {0, 100, 100};
  ASSERT_TRUE(device->Connect(0, T3));
  test::TMeasTestTCSPC* tcspc = device.get();
  SetActiveTCSPC(std::move(device));
  Prompts.clear();
  EXPECT_FALSE(Frame->IsImageMeasurementAllowed());
  ASSERT_EQ(Prompts.size(), 1u);
  EXPECT_EQ(Prompts[0].second,
            "There is no Sync signal detected on the TCSPC device. Measurement not possible. Check Settings "
            "and cables");
  // With the sync, the missing analysis channels.
  tcspc->Rates = {40000000, 100, 100};
  Prompts.clear();
  EXPECT_FALSE(Frame->IsPointMeasurementAllowed());
  ASSERT_EQ(Prompts.size(), 1u);
  EXPECT_EQ(
      Prompts[0].second,
      "No Analysis channels defined. Nothing to measure.\r\nSelect Fluorophore to create Analysis channels");
  // T2 does not need the sync.
  tcspc->Rates = {0, 100, 100};
  ASSERT_TRUE(tcspc->SetMeasMode(T2));
  Prompts.clear();
  EXPECT_FALSE(Frame->IsImageMeasurementAllowed());
  ASSERT_EQ(Prompts.size(), 1u);
  EXPECT_EQ(Prompts[0].second.rfind("No Analysis channels defined.", 0), 0u);
}

TEST_F(StartChecks, TheDockedOverviewMeasuresPointsAndAddPointArmsItsMouse) {
  EXPECT_EQ(Overview->ViewAspect(), 1);
  EXPECT_EQ(Overview->ImageScanDirection(), 0);
  EXPECT_TRUE(Overview->PointSelectionEnabled());
  EXPECT_FALSE(Overview->LineSelectionEnabled());
  EXPECT_FALSE(Overview->ImageSelectionEnabled());
  // A scanner without XY element: a warning, and the mouse armed all the same.
  UseScanner(0.1, false);
  QTest::mouseClick(Frame->SetPointsButton, Qt::LeftButton);
  ASSERT_EQ(Prompts.size(), 1u);
  EXPECT_EQ(Prompts[0],
            std::make_pair(
                mtWarning,
                std::string("Warning: Scanner has no XY-Element, setting a point selection has no effect")));
  EXPECT_EQ(Overview->Calls().back(), "StartMouseSelect 0");
  UseScanner(0.1, true);
  Prompts.clear();
  QTest::mouseClick(Frame->SetPointsButton, Qt::LeftButton);
  EXPECT_TRUE(Prompts.empty());
  EXPECT_EQ(Overview->Calls().back(), "StartMouseSelect 0");
}

TEST_F(StartChecks, TheSizeButtonThatSamplesAt125nmGlowsUnlessItIsDown) {
  TSpeedScanner* scanner = UseScanner(0.1);
  // Pressed through the glow button over "64", as the user does.
  TGlowButton* glow64 = Frame->GetPlastered(Frame->Size64);
  ASSERT_NE(glow64, nullptr);
  ClickGlow(glow64);
  EXPECT_TRUE(Frame->Size64->isChecked());
  EXPECT_EQ(Frame->GetImageSizeSettings(), (uint64_t{64} << 32) | 64u);
  EXPECT_EQ(scanner->ScanParameter().FastPixels, 64);
  EXPECT_EQ(scanner->ScanParameter().SlowPixels, 64);
  scanner->ScanParameter().FastAxis = aiX;
  scanner->ScanParameter().FastLength = 30e-6f;
  Frame->CheckNyquist();
  for (TGlowButton* g : Frame->FSizeGlowButtons)
    EXPECT_EQ(g->Glowing(), g->SpeedButton() == Frame->Size256) << g->objectName().toStdString();
  const QImage before = test::Grab(*Frame);
  ClickGlow(Frame->GetPlastered(Frame->Size256));
  for (TGlowButton* g : Frame->FSizeGlowButtons) EXPECT_FALSE(g->Glowing()) << "256 is down now";
  test::SaveRender(before, "measurement_size_glow");
  scanner->ScanParameter().FastLength = 8e-6f;
  Frame->CheckNyquist();
  EXPECT_TRUE(Frame->GetPlastered(Frame->Size64)->Glowing());
  EXPECT_EQ(Overview->ViewAspect(), 1);
}

// A scanner that neither a selection nor a view gave a scan yet (the piezo of a point type at its
// first start): the next image takes its whole field, whose pixel size the header shows, and the
// size that samples that field at 125 nm glows and says why.
TEST_F(StartChecks, AScanNotSetYetShowsTheWholeFieldsPixelSizeAndWhyASizeGlows) {
  TSpeedScanner* scanner = UseScanner(0.1);
  TScanParameter& p = scanner->ScanParameter();
  p.FastAxis = aiX;
  p.FastLength = 0;
  Frame->SpeedBarChange(nullptr);
  EXPECT_EQ(p.FastPixels, 256);
  EXPECT_EQ(Frame->ImgGUIHdr->Values(3), "391 nm") << "100 µm over 256 pixels";
  Frame->CheckNyquist();
  TGlowButton* recommended = Frame->GetPlastered(Frame->Size1024);  // 100 µm / 125 nm = 800
  ASSERT_TRUE(recommended->Glowing());
  EXPECT_TRUE(ControlHint(recommended).startsWith("1024 x 1024 pixels: the size recommended for the scan's width of "))
      << ControlHint(recommended).toStdString();
  EXPECT_EQ(ControlHint(Frame->GetPlastered(Frame->Size512)), "512 x 512 pixels|MEASGUI_ImageSize");
}

TEST_F(StartChecks, TheSpeedBarSetsTheDwellTimeOfTheScanner) {
  struct TCase {
    float MaxSpeed;
    TAxisIdent Slow;
    int32_t Position;
    double Seconds;
  };
  const TCase cases[] = {
      {1, aiY, 37, 3.7e-3}, {0.1f, aiZ, 16, 34e-6}, {0.1f, aiY, 50, 25e-6}, {0.1f, aiY, 76, 3196e-6}};
  for (const TCase& c : cases) {
    TSpeedScanner* scanner = UseScanner(c.MaxSpeed);
    // An XZ image: the overview scans a plane with Z, which leaves the axes to the scanner.
    Overview->SetImageScanDirection(c.Slow == aiZ ? 1 : 0);
    scanner->ScanParameter().SlowAxis = c.Slow;
    Frame->ImgGUIHdr->SetBarPosition(c.Position);
    Frame->SpeedBarChange(nullptr);
    EXPECT_NEAR(scanner->ScanParameter().TimePerPixel, c.Seconds, c.Seconds * 1e-5) << c.Position;
    EXPECT_EQ(scanner->ScanParameter().SlowAxis, c.Slow);
    EXPECT_EQ(scanner->ScanParameter().FastPixels, 256);
    EXPECT_NE(Frame->ImgGUIHdr->Values(0), "---");
  }
  Overview->SetImageScanDirection(0);
  // A line scan: 256 pixels along X, no slow axis, the driver's own dwell time.
  TSpeedScanner* scanner = UseScanner(0.1f);
  Frame->GetScannerOptions(ssLine);
  EXPECT_EQ(scanner->ScanParameter().FastAxis, aiX);
  EXPECT_EQ(scanner->ScanParameter().FastPixels, 256);
  EXPECT_EQ(scanner->ScanParameter().SlowAxis, aiNone);
  EXPECT_EQ(scanner->ScanParameter().TimePerPixel, 0);
  // A point leaves everything to the point start.
  scanner->ScanParameter().FastPixels = 7;
  Frame->GetScannerOptions(ssPoint);
  EXPECT_EQ(scanner->ScanParameter().FastPixels, 7);
}

// The speed bar moved while the GUI thread waits for a device job (a start's preparation reads
// the scanner's parameters on the run worker meanwhile): the job sees the scan it was given to the
// end, and the new dwell time reaches the scanner and the header once the job has run.
TEST_F(StartChecks, ASpeedChangeDuringADeviceJobIsMadeOnceTheJobHasRun) {
  TSpeedScanner* scanner = UseScanner(0.1f);
  Frame->ImgGUIHdr->SetBarPosition(50);
  Frame->SpeedBarChange(nullptr);
  const float given = scanner->ScanParameter().TimePerPixel;
  ASSERT_NEAR(given, 25e-6, 25e-6 * 1e-5);
  const QString shownBefore = Frame->ImgGUIHdr->Values(0);
  auto* bar = Frame->ImgGUIHdr->findChild<QSlider*>();
  ASSERT_NE(bar, nullptr);
  std::atomic<bool> moved{false};
  // The user's key on the bar, handled in the wait's event loop while the job runs.
  QTimer::singleShot(0, bar, [&] {
    bar->setFocus();
    QTest::keyClick(bar, Qt::Key_End);
    moved = true;
  });
  float seenFirst = 0, seenLast = 0;
  WaitForDeviceWork("prepare", [&] {
    seenFirst = scanner->ScanParameter().TimePerPixel;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!moved && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    seenLast = scanner->ScanParameter().TimePerPixel;
  });
  ASSERT_TRUE(moved) << "the key reached the bar during the job";
  EXPECT_EQ(seenFirst, given);
  EXPECT_EQ(seenLast, given) << "the scanner's parameters changed under the job";
  EXPECT_EQ(Frame->ImgGUIHdr->Values(0), shownBefore) << "the header waits with the scanner";
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (scanner->ScanParameter().TimePerPixel == given && std::chrono::steady_clock::now() < end)
    QTest::qWait(5);
  const float made = scanner->ScanParameter().TimePerPixel;
  EXPECT_NE(made, given) << "the bar's change was made after the job";
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_NE(Frame->ImgGUIHdr->Values(0), shownBefore);
  Frame->SpeedBarChange(nullptr);
  EXPECT_EQ(scanner->ScanParameter().TimePerPixel, made) << "what was made is the bar's own dwell time";
}

TEST_F(StartChecks, TheCustomSizeDialogSetsThePixelsAndTheOverviewsAspect) {
  TSpeedScanner* scanner = UseScanner(0.1);
  // The ratio chosen in the dialog (its list index) and the fast pixels typed.
  for (const auto& [ratio, x, y, aspect] : {std::tuple{1, 200, 100, 2.0}, std::tuple{4, 64, 256, 0.25}}) {
    test::WhenModalShown([ratio = ratio, x = x](QWidget* w) {
      auto* window = dynamic_cast<TCustomSizeWin*>(w);
      ASSERT_NE(window, nullptr);
      window->ChooseAspect()->setCurrentIndex(ratio);
      window->ChooseAspectClick();
      window->EPX()->SetValue(x);
      window->XValueChanged(window->EPX(), x);
      QTest::mouseClick(window->OKButton(), Qt::LeftButton);
    });
    ClickGlow(Frame->GetPlastered(Frame->SizeCustomButton));
    EXPECT_EQ(scanner->ScanParameter().FastPixels, x);
    EXPECT_EQ(scanner->ScanParameter().SlowPixels, y);
    EXPECT_DOUBLE_EQ(Overview->ViewAspect(), aspect);
    EXPECT_EQ(Frame->GetImageSizeSettings(), (uint64_t(y) << 32) | uint64_t(x));
  }
}

}  // namespace
}  // namespace vsk

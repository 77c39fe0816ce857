// The ISM-FLIM frame: the optimised resolution switched on by its box and following the scan's
// length, the start's pixel and lens checks with the user's answers, the advice on scanner and
// objective remembered for the frame's life, and the fine alignment's glow.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QEnterEvent>
#include <QTest>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "calibration/ISMDefaultReassignment.h"
#include "calibration/gui/ISMLensChangeDlg.h"
#include "engine/CurrentMeasurement.h"
#include "engine/PIEMaker.h"
#include "engine/SDVRWriterAnalysis.h"
#include "foundation/gui/GlowButton.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "instrument/devices/InstrumentChecks.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/ISMLens.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/HardwareDevices.h"
#include "liveview/LiveCountRates.h"
#include "liveview/LiveFastFLIMImage.h"
#include "liveview/LiveImageHistograms.h"
#include "engine/SeriesMeasurement.h"
#include "instrument/startup/HardwareUnit.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/platform/TempFolder.h"
#include "tests/ui/measurement/gui/MeasTestDevices.h"
#include "tests/instrument/QuietInterlock.h"
#include "ui/measurement/MeasISMRules.h"
#include "ui/measurement/gui/ConfigFLIMWin.h"
#include "ui/measurement/gui/MeasFCSFrame.h"
#include "ui/measurement/gui/MeasISMFrame.h"
#include "ui/measurement/gui/OverviewHost.h"
#include "ui/optical/gui/BDMenu.h"
#include "ui/optical/gui/ChromoForm.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;
// Lengths are in metres, so 5 * um is 5e-6 m. With the 20 nm pixel these tests expect, that is 250
// pixels.
constexpr float um = 1e-6f;

class MeasISMFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    auto scanner = std::make_unique<test::TMeasTestScanner>();
    // The raw pointer is taken before ownership moves away, so tests can read the scan parameters
    // the frame wrote. It is good until TearDown replaces the scanner.
    Scanner = scanner.get();
    SetGalvoScanner(std::move(scanner));
    Host = test::ShownHost(1300, 1000);
    ASSERT_NE(Host, nullptr);
    Overview = new TStandInOverview(Host.get());
    // The trailing slash matters: measurement names are expected to start with this folder
    // followed directly by "/ISM_".
    Overview->SetBaseFolder(Folder.Path().string() + "/");
    Overview->SetOverviewMode(omLiveView);
    Frame = NewFrame();
    ConfigFLIMWin().ResetAll();
    // With fast on X and slow on Y, FastPixels and FastLength can be compared with the image's X
    // size and the view's width.
    Scanner->ScanParameter().FastAxis = aiX;
    Scanner->ScanParameter().SlowAxis = aiY;
  }
  // The order matters. The active frame is unset before the frames go, and the frames go before
  // Host: they were created with Host as parent, so resetting Host first would delete them and the
  // loop would delete them a second time. The callbacks are cleared because tests store lambdas
  // there that capture their own locals by reference.
  void TearDown() override {
    SetActiveMeasFrame(nullptr);
    ConfigFLIMWin().ResetAll();
    for (TMeasISMFrame* f : Frames) delete f;
    Host.reset();
    CurrentSeries.reset();
    SetGalvoScanner(nullptr);
    SetConfocalScanner(nullptr);
    OnSwitchToConfiguration = nullptr;
    OnShowISMAlignment = nullptr;
    OnShowFineAlignment() = nullptr;
    FreeISMLensChangeDlg();
  }
  // Builds a frame the way the tests need it and makes it the active one. It may be called again
  // within a test: the earlier frame stays alive, Frame keeps pointing at the first, and TearDown
  // deletes each one through Frames.
  TMeasISMFrame* NewFrame() {
    auto* frame = new TMeasISMFrame(Host.get());
    frame->Construct();
    frame->setGeometry(Host->rect());
    frame->SetOverViewPanel(Overview);
    frame->show();
    SetActiveMeasFrame(frame);
    frame->SetupArranger->SetNumAnalysisChannels(1);
    Frames.push_back(frame);
    return frame;
  }
  // The map's view changed to a square of that side: the next image is that scan.
  void ScanLength(float Length) {
    // The square is centred on zero, so 5 um becomes a view from -2.5 um to 2.5 um on both axes.
    Overview->SetViewRect({-Length / 2, -Length / 2, Length / 2, Length / 2});
    // Shows that the frame has hooked the event; calling an empty std::function would throw. A
    // failed ASSERT leaves just this helper, not the calling test.
    ASSERT_TRUE(Overview->Events().OnScanRangeChange);
    Overview->Events().OnScanRangeChange();
    // The length must have reached the scanner before a test looks at the pixels derived from it.
    ASSERT_FLOAT_EQ(Scanner->ScanParameter().FastLength, Length);
  }
  // Toggles the box with a real click. A check box reacts on its indicator and text, not on its
  // whole width, so the click goes near the left edge; the centre of a wide box could miss.
  void ClickOptimized() {
    QCheckBox* box = Frame->ChooseOptimizedRes;
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  }
  // Returns the first checked size button, or null when none is checked. The custom button counts
  // as a size of its own.
  QToolButton* CheckedSizeButton() const {
    for (QToolButton* b : {Frame->Size64, Frame->Size128, Frame->Size256, Frame->Size512, Frame->Size1024,
                           Frame->SizeCustomButton})
      if (b->isChecked()) return b;
    return nullptr;
  }

  test::TempFolder Folder;
  test::TMeasTestScanner* Scanner = nullptr;
  std::unique_ptr<QWidget> Host;
  TStandInOverview* Overview = nullptr;
  TMeasISMFrame* Frame = nullptr;
  std::vector<TMeasISMFrame*> Frames;
  // What the user answers, and what was asked.
  TMsgDlgBtn Answer = mbAbort;
  // Collects each prompt in order. Tests that count questions clear it before the step they look
  // at.
  std::vector<TPromptRequest> Asked;
  // A plain OK message is acknowledged; any other prompt gets Answer, even if that button was not
  // offered. Declared after Answer and Asked, so it is destroyed before the members its lambda
  // uses.
  TPromptAnswerScope Answers{[this](const TPromptRequest& r) {
    Asked.push_back(r);
    return ModalResultOf(r.Buttons == mbOK ? mbOK : Answer);
  }};
};

TEST_F(MeasISMFrame, TheOptimizedResolutionSizesTheImageByTheScansLengthAndGivesTheOldSizeBack) {
  // A size other than the optimised one is chosen first, so that the end of the test can tell a
  // restored size from a leftover one.
  Frame->SizeButtonClick(Frame->Size128);
  ASSERT_EQ(Frame->ImagePixX(), 128);
  ScanLength(5 * um);
  ClickOptimized();
  ASSERT_TRUE(Frame->ChooseOptimizedRes->isChecked());
  EXPECT_FALSE(Frame->SizePanel->isVisible());
  // Pixels is what the scan uses, Caption what the length asks for at 20 nm. 5 um gives 250, which
  // moves to the 256 button while the caption keeps 250; 6 um gives 300, which has no button close
  // by and becomes a custom size. 0.1 um would be 5 pixels, but 10 is the expected result, and for
  // 90 um the caption shows the limited 4096.
  struct TCase {
    float Length;
    int32_t Pixels;
    QToolButton* Button;  // null: the custom size
    const char* Caption;
  } cases[] = {
      {5 * um, 256, Frame->Size256, "Optimized ISM Resolution (250 px)"},
      {6 * um, 300, nullptr, "Optimized ISM Resolution (300 px)"},
      {0.1f * um, 10, nullptr, "Optimized ISM Resolution (10 px)"},
      {20 * um, 1024, Frame->Size1024, "Optimized ISM Resolution (1000 px)"},
      // 4500 px are more than a scan takes.
      {90 * um, 4096, nullptr, "Optimized ISM Resolution (4096 px)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Caption);
    ScanLength(c.Length);
    EXPECT_EQ(Scanner->ScanParameter().FastPixels, c.Pixels);
    EXPECT_EQ(Scanner->ScanParameter().SlowPixels, c.Pixels);
    EXPECT_EQ(Frame->ImagePixX(), c.Pixels);
    EXPECT_EQ(Frame->ImagePixY(), c.Pixels);
    EXPECT_EQ(CheckedSizeButton(), c.Button != nullptr ? c.Button : Frame->SizeCustomButton);
    // The button plastered over the tool button has to look pressed too, as checking the tool
    // button alone would not prove what the user sees.
    EXPECT_TRUE(Frame->GetPlastered(CheckedSizeButton())->Down());
    EXPECT_EQ(Frame->ChooseOptimizedRes->text().toStdString(), c.Caption);
  }
  // Off again: the size kept when it went on, with the size buttons back.
  ClickOptimized();
  EXPECT_FALSE(Frame->ChooseOptimizedRes->isChecked());
  EXPECT_TRUE(Frame->SizePanel->isVisible());
  EXPECT_EQ(Frame->ChooseOptimizedRes->text(), "Optimized ISM Resolution");
  EXPECT_EQ(CheckedSizeButton(), Frame->Size128);
  EXPECT_EQ(Frame->ImagePixX(), 128);
  EXPECT_EQ(Scanner->ScanParameter().FastPixels, 128);
  // Without the box the length changes nothing.
  ScanLength(5 * um);
  EXPECT_EQ(Scanner->ScanParameter().FastPixels, 128);
}

TEST_F(MeasISMFrame, TheSizeRecommendationAndTheISMImagingButtonSampleAt20nm) {
  ScanLength(5 * um);  // 250 px at 20 nm
  EXPECT_TRUE(Frame->GetPlastered(Frame->Size256)->Glowing());
  EXPECT_FALSE(Frame->GetPlastered(Frame->Size64)->Glowing());
  EXPECT_EQ(Frame->ImagePixX(), 256) << "the recommendation presses nothing";
  // 11.22 um over 20 nm is 561 pixels. Size512 would sample at about 21.9 nm, coarser than wanted,
  // so the next larger button glows.
  ScanLength(11.22f * um);  // 561 px
  EXPECT_TRUE(Frame->GetPlastered(Frame->Size1024)->Glowing());
  EXPECT_EQ(Scanner->ScanParameter().FastPixels, 256);

  // Unlike the recommendation, this button applies the size: 561 becomes the even 560.
  Frame->ISMPxButton->click();
  EXPECT_EQ(CheckedSizeButton(), Frame->SizeCustomButton);
  EXPECT_EQ(Scanner->ScanParameter().FastPixels, 560);  // the custom size is even
  EXPECT_TRUE(Asked.empty());
  // 30 um gives 1500 pixels: more than 1024, so the user is warned, yet the size is still set.
  ScanLength(30 * um);
  Frame->ISMPxButton->click();
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Asked[0].Type, mtWarning);
  EXPECT_EQ(Asked[0].Text.toStdString(),
            "The current setting results in a very large image with more than 1024 pixels 1500. Consider to "
            "reduce the scan area.");
  EXPECT_EQ(Scanner->ScanParameter().FastPixels, 1500);
  // 90 um would need 4500 pixels. The button refuses and keeps 1500, whereas the optimised box in
  // the test above limits the size to 4096.
  ScanLength(90 * um);
  Frame->ISMPxButton->click();
  ASSERT_EQ(Asked.size(), 2u);
  EXPECT_EQ(Asked[1].Type, mtError);
  EXPECT_EQ(Asked[1].Text.toStdString(),
            "Optimal image size would be bigger than maximal number of pixels (4096), reduce scan area.");
  EXPECT_EQ(Scanner->ScanParameter().FastPixels, 1500) << "nothing changes";
  ScanLength(5 * um);
  Frame->ISMPxButton->click();
  EXPECT_EQ(CheckedSizeButton(), Frame->Size256);
}

TEST_F(MeasISMFrame, AStartWithTheOptimizedResolutionChecksItsPixels) {
  // The lens is reported as looked up and recommended. Otherwise the lens question would join the
  // pixel question in Asked and spoil the counts below.
  Frame->ISMLensRecommended = [](bool& Recommended) { return Recommended = true; };
  ScanLength(5 * um);
  ClickOptimized();
  // The first rows bracket where the question starts: 22.4 um is 1120 pixels at 20 nm and passes
  // silently, 22.6 um is 1130 and asks. In the last row the scripted answer is Ignore although
  // Abort alone is offered, so the refusal does not hang on the answer.
  struct TCase {
    float Length;
    TMsgDlgBtn Answer;
    bool Allowed;
    const char* Asked;  // null: nothing asked
    uint16_t Buttons;
  } cases[] = {
      {22.4f * um, mbAbort, true, nullptr, 0},  // 1024 px: silent
      {22.6f * um, mbAbort, false, kISMLongScan, mbAbort | mbIgnore},
      {22.6f * um, mbIgnore, true, kISMLongScan, mbAbort | mbIgnore},
      {90 * um, mbIgnore, false, kISMTooManyPixels, mbAbort},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Length);
    ScanLength(c.Length);
    Asked.clear();
    Answer = c.Answer;
    EXPECT_EQ(Frame->IsImageMeasurementAllowed(), c.Allowed);
    if (c.Asked == nullptr) {
      EXPECT_TRUE(Asked.empty());
      continue;
    }
    ASSERT_EQ(Asked.size(), 1u);
    EXPECT_EQ(Asked[0].Type, mtWarning);
    EXPECT_EQ(Asked[0].Text.toStdString(), c.Asked);
    EXPECT_EQ(Asked[0].Buttons, c.Buttons);
  }
  // Without the box the same pixels start silently.
  ClickOptimized();
  Asked.clear();
  EXPECT_TRUE(Frame->IsImageMeasurementAllowed());
  EXPECT_TRUE(Asked.empty());
}

TEST_F(MeasISMFrame, TheLensCheckAsksAndTheAnswerDecidesTheStart) {
  // The lens-change dialog of the program: without an instrument it tells that the safety bus did
  // not take the maintenance mode, which shows that Yes reached it.
  int lensChanges = 0;
  // The handler captures a local by reference and the dialog outlives the test body, so TearDown
  // frees the dialog.
  ISMLensChangeDlg().OnMessage = [&](const std::string& Text) {
    EXPECT_NE(Text.find("the lens cannot be changed"), std::string::npos) << Text;
    ++lensChanges;
  };
  // LookedUp is the hook's return value, Recommended its out parameter. A failed lookup and a
  // wrong lens can both be ignored. Yes goes to the lens change and still refuses this start, so
  // the user has to start again afterwards.
  struct TCase {
    bool LookedUp, Recommended;
    TMsgDlgBtn Answer;
    bool Allowed;
    int LensChanges;
  } cases[] = {
      {true, true, mbAbort, true, 0},    {false, false, mbIgnore, true, 0}, {false, false, mbAbort, false, 0},
      {true, false, mbIgnore, true, 0},  {true, false, mbAbort, false, 0},  {true, false, mbYes, false, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.LookedUp << c.Recommended << c.Answer);
    // The case is captured by value because the frame keeps the hook beyond this turn of the loop.
    Frame->ISMLensRecommended = [c](bool& Recommended) {
      Recommended = c.Recommended;
      return c.LookedUp;
    };
    Asked.clear();
    lensChanges = 0;
    Answer = c.Answer;
    EXPECT_EQ(Frame->IsImageMeasurementAllowed(), c.Allowed);
    EXPECT_EQ(lensChanges, c.LensChanges);
    if (c.LookedUp && c.Recommended) {
      EXPECT_TRUE(Asked.empty());
      continue;
    }
    ASSERT_EQ(Asked.size(), 1u);
    EXPECT_EQ(Asked[0].Type, mtError);
    EXPECT_EQ(Asked[0].Text.toStdString(), c.LookedUp ? kISMLensNotOptimal : kISMLensCheckFailed);
    // Yes, the offer to change the lens, appears just when the lookup succeeded; after a failed
    // one nothing is known about the lens.
    EXPECT_EQ(Asked[0].Buttons, c.LookedUp ? (mbYes | mbAbort | mbIgnore) : (mbAbort | mbIgnore));
  }
}

// The user's Start: a lens the user does not change now refuses the start before anything is made.
TEST_F(MeasISMFrame, AbortingTheLensQuestionStartsNothing) {
  SetInterlockStateQuery(test::QuietInterlock);
  // The assignment sets Recommended to false and the negation returns true: the lookup worked, but
  // the lens is not the recommended one.
  Frame->ISMLensRecommended = [](bool& Recommended) { return !(Recommended = false); };
  Answer = mbAbort;
  QTest::mouseClick(Frame->ImgGUIHdr->StartButton(), Qt::LeftButton);
  // Taken back right after the click, before an ASSERT can leave the test, since TearDown does not
  // reset this query.
  SetInterlockStateQuery(nullptr);
  ASSERT_FALSE(Asked.empty());
  EXPECT_EQ(Asked.back().Text.toStdString(), kISMLensNotOptimal);
  EXPECT_FALSE(Frame->IsMeasurementRunning());
  EXPECT_EQ(Frame->ImgGUIHdr->StartCaption(), "Start");
  // The base folder lies in this temporary folder, so an empty folder shows that the refused start
  // wrote no file and made no subfolder.
  EXPECT_TRUE(fs::is_empty(Folder.Path()));
}

// A click on a glow button: the pointer enters it first, as a real one does (told directly, as a
// pointer already standing there after an earlier test would not enter again).
void ClickGlow(TGlowButton* Glow) {
  const QPoint c = Glow->rect().center();
  QEnterEvent enter(c, Glow->mapTo(Glow->window(), c), Glow->mapToGlobal(c));
  // sendEvent delivers at once, so the button has seen the pointer enter before the click arrives.
  QCoreApplication::sendEvent(Glow, &enter);
  QTest::mouseClick(Glow, Qt::LeftButton, {}, c);
}

// Matches by part of the caption, which also finds texts with a mnemonic such as "&No"; the first
// match wins. Without a match the box is rejected, so that a modal box does not keep the test
// waiting.
void ClickButton(QMessageBox& Box, const QString& Caption) {
  for (QAbstractButton* b : Box.buttons())
    if (b->text().contains(Caption)) return QTest::mouseClick(b, Qt::LeftButton);
  ADD_FAILURE() << "no button " << Caption.toStdString();
  Box.reject();
}

TEST_F(MeasISMFrame, TheAdviceIsNotAskedAgainOnceTheUserSaidSoUntilTheFrameIsMadeAgain) {
  auto piezo = std::make_unique<test::TMeasTestScanner>();
  TScanner* p = piezo.get();
  SetConfocalScanner(std::move(piezo));
  // The advice depends on the current scanner, so the piezo must be both installed and selected
  // before CheckBestPerformance is called.
  SetCurrentScanner(p);
  ASSERT_EQ(PiezoScanner(), p);
  int configurations = 0;
  OnSwitchToConfiguration = [&] { ++configurations; };
  int shown = 0;
  std::string text;
  // Ticks "Don't show again" and answers No.
  auto dontShowNo = [&](QMessageBox& box) {
    ++shown;
    text = box.text().toStdString();
    ASSERT_NE(box.checkBox(), nullptr);
    EXPECT_EQ(box.checkBox()->text(), "Don't show again during this session");
    // The tick must come before the click, because the click closes the box.
    box.checkBox()->setChecked(true);
    ClickButton(box, "No");
  };
  Frame->OnBestPerformanceShown = dontShowNo;
  Frame->CheckBestPerformance();
  EXPECT_EQ(shown, 1);
  // rfind with position 0 tests for a prefix: the text must begin with the advice, and the
  // question about the configuration follows somewhere after it.
  EXPECT_EQ(text.rfind(ISMBestPerformanceText(true, false), 0), 0u) << text;
  EXPECT_NE(text.find("Go to Configuration in order to change ISM magnification?"), std::string::npos);
  Frame->CheckBestPerformance();
  EXPECT_EQ(shown, 1) << "the remembered No";
  EXPECT_EQ(configurations, 0);
  // A frame made again asks again; Yes without the tick opens the configuration, every time.
  TMeasISMFrame* again = NewFrame();
  again->OnBestPerformanceShown = [&](QMessageBox& box) {
    ++shown;
    ClickButton(box, "Yes");
  };
  again->CheckBestPerformance();
  again->CheckBestPerformance();
  // One box from the first frame plus two from this one. Yes without the tick is not remembered,
  // so both calls ask and both open the configuration.
  EXPECT_EQ(shown, 3);
  EXPECT_EQ(configurations, 2);
  // On the galvo scanner nothing is advised.
  SetCurrentScanner(GalvoScanner());
  again->CheckBestPerformance();
  EXPECT_EQ(shown, 3);
}

TEST_F(MeasISMFrame, TheFineAlignmentGlowsAfterTheAutoAlignmentAndIsBlockedDuringARun) {
  int fine = 0;
  OnShowFineAlignment() = [&] { ++fine; };
  ASSERT_NE(Frame->ISMFineAlignGlow, nullptr);
  EXPECT_EQ(Frame->ISMFineAlignGlow->Caption(), "Fine Align GRX-23");
  EXPECT_FALSE(Frame->ISMFineAlignGlow->Glowing());
  // The handler is called directly; what counts here is that it turns the glow on as a hint that
  // the fine alignment comes next.
  Frame->StartAutoAlignClick(Frame->StartAutoAlign);
  EXPECT_TRUE(Frame->ISMFineAlignGlow->Glowing());
  // One click does two things: it opens the fine alignment and ends the glow.
  ClickGlow(Frame->ISMFineAlignGlow);
  EXPECT_EQ(fine, 1);
  EXPECT_FALSE(Frame->ISMFineAlignGlow->Glowing());
  Frame->BlockGUIForMeas(true);
  EXPECT_FALSE(Frame->ISMFineAlignGlow->isEnabled());
  EXPECT_FALSE(Frame->ChooseOptimizedRes->isEnabled());
  // The same click on the blocked button must not reach the callback, so the count stays at 1.
  ClickGlow(Frame->ISMFineAlignGlow);
  EXPECT_EQ(fine, 1);
  Frame->BlockGUIForMeas(false);
  EXPECT_TRUE(Frame->ISMFineAlignGlow->isEnabled());
  EXPECT_TRUE(Frame->ChooseOptimizedRes->isEnabled());
}

// The polarisation's panel stands out from the sample box: a tenth of white over its colour.
TEST_F(MeasISMFrame, ThePolarisationPanelIsATouchLighterThanTheFrame) {
  const QColor frame = Frame->palette().color(QPalette::Window);
  const QImage shot = Frame->ISMPolPanel->grab().toImage();
  const QColor drawn = shot.pixelColor(shot.width() / 2, shot.height() / 2);
  // Blends a tenth of white over a channel: 200 becomes 25.5 + 180 = 205.5, rounded to 206. The
  // comparisons allow a difference of 1 for rounding in the drawing.
  auto lighter = [](int c) { return static_cast<int>(std::lround(0.1 * 255 + 0.9 * c)); };
  EXPECT_NEAR(drawn.red(), lighter(frame.red()), 1);
  EXPECT_NEAR(drawn.green(), lighter(frame.green()), 1);
  EXPECT_NEAR(drawn.blue(), lighter(frame.blue()), 1);
  EXPECT_GT(drawn.lightness(), frame.lightness());
  // Beside "New Sample", not over it.
  EXPECT_FALSE(Frame->ISMPolPanel->geometry().intersects(Frame->NewSampleButton->geometry()));
}

TEST_F(MeasISMFrame, TheTypesWordLimitsWindowsAndRegistration) {
  const std::string name = Frame->GetImageMeasurementName();
  EXPECT_EQ(name.rfind(Folder.Path().string() + "/ISM_", 0), 0u) << name;
  int32_t most = 0, mode = 0;
  Frame->GetChromophoreLimits(most, mode);
  EXPECT_EQ(most, 2);
  EXPECT_EQ(mode, csmISM);
  // The cast checks the concrete type of the window, as the frame might otherwise carry another
  // kind of online configuration.
  auto* online = dynamic_cast<TOnlineConfigISMWin*>(Frame->OnlineConfigGUIWin);
  ASSERT_NE(online, nullptr);
  EXPECT_EQ(online->windowTitle(), "Configure ISM Online Analyses");
  EXPECT_TRUE(online->GetUserDefaultRA());
  EXPECT_FALSE(online->OnSaturationChange) << "the saturation is not hooked";
  EXPECT_TRUE(online->OnHistSettingsChange);
  // Without an array there are no vectors: reassignment stays off.
  TReassignmentVector v;
  // Filled with ones first, so the zero checked below proves that the call cleared the vector even
  // though it returned false.
  v.fill({1, 1});
  EXPECT_FALSE(Frame->GetISMCalibration(v));
  EXPECT_EQ(v[0].X, 0.0f);
  TLiveFastFLIMImage image;
  EXPECT_FALSE(Frame->SetRAVectorToFastAnalysis(0, &image));
  EXPECT_FALSE(image.WithReassignment());

  // Creation by class name needs the registration first.
  RegisterImagingFrames();
  TMeasBaseFrame* made = CreateMeasFrame("TMeasISMFrame", "ISM-FLIM", Host.get());
  EXPECT_NE(dynamic_cast<TMeasISMFrame*>(made), nullptr);
  EXPECT_EQ(made->ClassName(), "TMeasISMFrame");
  // This frame did not come from NewFrame and is not in Frames, so the test deletes it itself.
  // Frame is then made active again, so that the active frame cannot be the deleted one.
  delete made;
  SetActiveMeasFrame(Frame);
}

}  // namespace
}  // namespace vsk

// The imaging frame: the series choice of the shared imaging window clicked as the user does and
// delivered to the frame that is shown, the series each choice sets up and the names it gives,
// the refusals of fast z-scans and z series, the colour-scale lock and its stored form.
#include <gtest/gtest.h>

#include <QRadioButton>
#include <QTest>

#include <filesystem>

#include "engine/CurrentMeasurement.h"
#include "engine/SeriesMeasurement.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/HardwareDevices.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/platform/TempFolder.h"
#include "tests/ui/measurement/gui/MeasTestDevices.h"
#include "ui/measurement/gui/ConfigFLIMWin.h"
#include "ui/measurement/gui/DockedOverview.h"
#include "ui/measurement/gui/MeasImaging.h"
#include "ui/measurement/gui/OverviewHost.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

class MeasImaging : public ::testing::Test {
 protected:
  void SetUp() override {
    auto scanner = std::make_unique<test::TMeasTestScanner>();
    // The raw pointer is taken before the move empties the local unique_ptr. It is for tests that
    // keep this scanner; one that installs its own must use its own pointer.
    Scanner = scanner.get();
    SetGalvoScanner(std::move(scanner));
    Host = test::ShownHost(1300, 1000);
    ASSERT_NE(Host, nullptr);
    Overview = new TStandInOverview(Host.get());
    Overview->SetBaseFolder(Folder.Path().string() + "/");
    Frame = NewFrame();
    Frame->SetOverViewPanel(Overview);
    SetActiveMeasFrame(Frame);
    ConfigFLIMWin().ResetAll();
  }
  void TearDown() override {
    // The order matters. The active frame is cleared first so that it never refers to a deleted
    // one. The frames go before Host, which they were given as parent: a Qt parent deletes its
    // remaining children, and the loop would then delete them a second time. Overview has no
    // delete of its own because it goes with Host.
    SetActiveMeasFrame(nullptr);
    ConfigFLIMWin().ResetAll();
    for (TMeasImagingFrame* f : Frames) delete f;
    Host.reset();
    CurrentSeries.reset();
    SetGalvoScanner(nullptr);
  }
  // Constructs the frame in two steps and enters it in Frames, so TearDown deletes it and a test
  // must not. A new frame has no overview panel and is not active until the caller sees to both.
  TMeasImagingFrame* NewFrame() {
    auto* frame = new TMeasFLIMFrame(Host.get());
    frame->Construct();
    Frames.push_back(frame);
    return frame;
  }
  // The radio button of the series type, clicked.
  static void ClickSeries(int Index) {
    // The window has to be shown before the click, since simulated mouse events are meant for
    // visible widgets.
    ConfigFLIMWin().show();
    QRadioButton* button =
        ConfigFLIMWin().ChooseSeriesMeasurement->RadioBoxList().at(static_cast<size_t>(Index));
    // Clicks 6 pixels from the left edge at half height, where the round indicator is. The centre
    // of a wide button can lie beyond its text, where Qt does not count a click.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
  }
  // Keeps the order in which the prompts came, so back() is the latest error. Prompts of other
  // types are left out.
  std::vector<std::string> ErrorsShown() const {
    std::vector<std::string> errors;
    for (const auto& [type, text] : Prompts)
      if (type == mtError) errors.push_back(text);
    return errors;
  }

  test::TempFolder Folder;
  test::TMeasTestScanner* Scanner = nullptr;
  std::unique_ptr<QWidget> Host;
  TStandInOverview* Overview = nullptr;
  TMeasImagingFrame* Frame = nullptr;
  std::vector<TMeasImagingFrame*> Frames;
  std::vector<std::pair<TMsgDlgType, std::string>> Prompts;
  // Answers each prompt with OK and records it, so no dialog waits for a user. It is declared
  // after Prompts because members are destroyed in reverse order: the callback is gone before the
  // list it writes to.
  TPromptAnswerScope Answers{[this](const TPromptRequest& r) {
    Prompts.emplace_back(r.Type, r.Text.toStdString());
    return ModalResultOf(mbOK);
  }};
};

// A scanner whose parameter check moves the map's view, as a map that follows its scanner does:
// the map then reports a new scan range (nested at most three deep).
class TFollowedScanner : public test::TMeasTestScanner {
 public:
  // Null switches the following off; the scanner then just accepts its parameters.
  TDockedOverview* Panel = nullptr;
  int Depth = 0;

 protected:
  // The map's event can make the frame change the scanner, which leads back into this check. Depth
  // counts the levels now open and ends that recursion at three.
  bool DoCheckScanParameter() override {
    if (Panel != nullptr && Depth < 3) {
      ++Depth;
      Panel->Map().DoScanRangeChange();
      --Depth;
    }
    return true;
  }
};

TEST_F(MeasImaging, TheNextImageFollowsTheMapsViewByItsSizeAndMode) {
  auto owned = std::make_unique<TFollowedScanner>();
  TFollowedScanner* scanner = owned.get();
  SetGalvoScanner(std::move(owned));
  SetCurrentScanner(scanner);
  // The real map docked in the frame; the field is -50 .. 50 µm on both axes.
  auto* docked = new TDockedOverview(Host.get());
  docked->SetScanner(scanner);
  Frame->SetOverViewPanel(docked);
  scanner->Panel = docked;
  int events = 0;
  // The handler installed by SetOverViewPanel is kept and called from the counting one, so the
  // frame still reacts while the events are counted.
  const std::function<void()> toFrame = docked->Map().OnScanRangeChange;
  ASSERT_TRUE(toFrame);
  docked->Map().OnScanRangeChange = [&] {
    ++events;
    toFrame();
  };
  constexpr float um = 1e-6f;
  struct TCase {
    const char* Name;
    int32_t Direction;
    TOverviewMode Mode;
    TMapRect View;
    float StartX, StartY;  // the scanner's start before
    float FastLength, SlowLength, ExpectX, ExpectY;
  };
  // The first view is 160 µm wide against a field of 100 µm, so the whole field is expected: 100 x
  // 100 µm from -50. In the fifth case the view is 40 x 20 µm and the start (20, 40): 20 + 40 and
  // 40 + 20 both give 60, past the edge at 50, so the start becomes minus half of each length,
  // (-20, -10). From (0, 0) the same image fits and the start stays.
  const TCase cases[] = {
      {"wider than the field",
       0,
       omDisplay,
       {-80 * um, -10 * um, 80 * um, 10 * um},
       5 * um,
       5 * um,
       100 * um,
       100 * um,
       -50 * um,
       -50 * um},
      {"higher than the field, live",
       0,
       omLiveView,
       {-10 * um, -60 * um, 10 * um, 60 * um},
       5 * um,
       5 * um,
       100 * um,
       100 * um,
       -50 * um,
       -50 * um},
      {"inside, map: the view is the image",
       0,
       omDisplay,
       {-10 * um, -20 * um, 30 * um, 20 * um},
       5 * um,
       5 * um,
       40 * um,
       40 * um,
       -10 * um,
       -20 * um},
      {"inside, live: the start stays",
       0,
       omLiveView,
       {-10 * um, 0, 30 * um, 20 * um},
       0,
       0,
       40 * um,
       20 * um,
       0,
       0},
      {"inside, live: a start past the field is centred",
       0,
       omLiveView,
       {-10 * um, 0, 30 * um, 20 * um},
       20 * um,
       40 * um,
       40 * um,
       20 * um,
       -20 * um,
       -10 * um},
      {"a plane with z: nothing of the view",
       1,
       omDisplay,
       {-80 * um, -10 * um, 80 * um, 10 * um},
       5 * um,
       5 * um,
       1 * um,
       2 * um,
       5 * um,
       5 * um},
  };
  for (const TCase& c : cases) {
    // The parameters outlast a case, so each one starts again from a z/x plane of 1 x 2 µm. No
    // view has these lengths, which shows whether the frame has written its own.
    TScanParameter& p = scanner->ScanParameter();
    p.FastAxis = aiZ;
    p.SlowAxis = aiX;
    p.FastLength = 1 * um;
    p.SlowLength = 2 * um;
    p.StartPoint.x = c.StartX;
    p.StartPoint.y = c.StartY;
    docked->SetImageScanDirection(c.Direction);
    docked->SetOverviewMode(c.Mode);
    docked->Map().AssignViewRect(c.View);
    // Reset after the setters, so that only the change fired on the next line is counted.
    events = 0;
    docked->Map().DoScanRangeChange();
    EXPECT_EQ(events, 1) << c.Name << ": the frame's own scanner changes do not call it back";
    EXPECT_FALSE(docked->EventsDisabled()) << c.Name;
    EXPECT_EQ(p.FastAxis, c.Direction == 0 ? aiX : aiZ) << c.Name;
    EXPECT_NEAR(p.FastLength, c.FastLength, 1e-9) << c.Name;
    EXPECT_NEAR(p.SlowLength, c.SlowLength, 1e-9) << c.Name;
    EXPECT_NEAR(p.StartPoint.x, c.ExpectX, 1e-9) << c.Name;
    EXPECT_NEAR(p.StartPoint.y, c.ExpectY, 1e-9) << c.Name;
  }
  docked->SetImageScanDirection(0);
  docked->SetOverviewMode(omDisplay);
  // The scanner lets go of the docked map before the frame changes panels, so later parameter
  // checks no longer fire its event. The current scanner is cleared while the object still exists,
  // as TearDown removes it afterwards.
  scanner->Panel = nullptr;
  Frame->SetOverViewPanel(Overview);
  SetCurrentScanner(nullptr);
}

TEST_F(MeasImaging, TheSeriesChoiceReachesTheShownFrameEvenWhenAnotherHookedTheWindowLast) {
  // A second imaging frame makes its windows after the shown one.
  TMeasImagingFrame* later = NewFrame();
  Frame->OpenMeasurementGUI();
  EXPECT_FALSE(Frame->ImgSeriesStatusVisible());
  ClickSeries(1);  // time series
  EXPECT_EQ(ConfigFLIMWin().GetCSMIdx(), 1);
  EXPECT_TRUE(Frame->ImgSeriesStatusVisible());
  EXPECT_EQ(Frame->ImgSeriesStatus(), "Series");
  EXPECT_FALSE(later->ImgSeriesStatusVisible()) << "only the shown frame follows the window";
  ClickSeries(0);
  EXPECT_FALSE(Frame->ImgSeriesStatusVisible());
}

TEST_F(MeasImaging, EachSeriesChoiceGivesItsFolderNameAndSeries) {
  TConfigFLIMWin& win = ConfigFLIMWin();
  // The positions are in µm: 0 to 10 is the stack length of 10e-6 m expected for the fast z-scan
  // below.
  win.ZSeriesStartPos->SetValue(0);
  win.ZSeriesStopPos->SetValue(10);
  struct TCase {
    int32_t Index;  // of the radio group: none, time, z, fast z
    int32_t Count;  // time points or z steps
    const char* Prefix;
    bool TimeSeries, ZSeries;
  };
  for (const TCase& c : {TCase{0, 5, "FLIM_", false, false}, TCase{1, 3, "FLIMts_", true, false},
                         TCase{2, 4, "FLIMzs_", false, true}, TCase{3, 4, "FLIMfastz_", false, false}}) {
    // Asking for the name also creates the series object, so the one from the previous case must
    // go first, or a choice without a series would seem to have made one.
    CurrentSeries.reset();
    win.ChooseSeriesMeasurement->SetItemIndex(c.Index);
    // Both edits get the count, though a choice uses at most one of them; with no series the 5 has
    // no effect.
    win.NumTimeSeries->SetValue(c.Count);
    win.ZSeriesNumSteps->SetValue(c.Count);
    const std::string name = Frame->GetImageMeasurementName2("FLIM");
    const std::string base = Folder.Path().string() + "/";
    // rfind with position 0 tests whether the name starts with the text. The size check then
    // leaves exactly 15 characters for the time stamp, so "FLIMts_" is followed by 15 more and
    // nothing else.
    ASSERT_EQ(name.rfind(base + c.Prefix, 0), 0u) << c.Index << " " << name;
    EXPECT_EQ(name.size(),
              base.size() + std::string(c.Prefix).size() + std::string("yyyymmdd-hhnnss").size());
    EXPECT_EQ(dynamic_cast<TTimeSeries*>(CurrentSeries.get()) != nullptr, c.TimeSeries) << c.Index;
    EXPECT_EQ(dynamic_cast<TZScanMeasurement*>(CurrentSeries.get()) != nullptr, c.ZSeries) << c.Index;
    if (CurrentSeries) {
      EXPECT_EQ(CurrentSeries->NumberOfMeasurements(), c.Count);
    }
    const TScanParameter& p = Scanner->ScanParameter();
    // A fast z-scan is a single measurement: the steps become the scanner's stack, with one frame,
    // and no series object is made.
    if (c.Index == 3) {
      EXPECT_EQ(p.StackAxis, aiZ);
      EXPECT_EQ(p.StackPixels, 4);
      EXPECT_NEAR(p.StackLength, 10e-6, 1e-9);
      EXPECT_EQ(p.NumberOfFrames, 1);
    } else {
      EXPECT_EQ(p.StackAxis, aiNone) << "the stack of an earlier fast z-scan is cleared";
    }
  }
  EXPECT_TRUE(ErrorsShown().empty());
}

TEST_F(MeasImaging, TheFolderGoesIntoABaseFolderGivenWithoutItsSeparator) {
  Overview->SetBaseFolder(Folder.Path().string());
  ConfigFLIMWin().ChooseSeriesMeasurement->SetItemIndex(0);
  const std::string name = Frame->GetImageMeasurementName();
  EXPECT_EQ(name.rfind(Folder.Path().string() + "/FLIM_", 0), 0u) << name;
}

TEST_F(MeasImaging, ZScansUnderTheAutofocusAndFastZOnAnotherScannerAreRefused) {
  TConfigFLIMWin& win = ConfigFLIMWin();
  win.ZSeriesNumSteps->SetValue(4);
  win.ZSeriesStopPos->SetValue(10);
  // The autofocus box visible and ticked: no z series, and no series object.
  Frame->EnableAutoFocus->setVisible(true);
  Frame->EnableAutoFocus->setChecked(true);
  win.ChooseSeriesMeasurement->SetItemIndex(2);
  // An empty name is how the refusal reaches the caller, along with the error prompt.
  EXPECT_EQ(Frame->GetImageMeasurementName2("FLIM"), "");
  EXPECT_EQ(CurrentSeries, nullptr);
  ASSERT_EQ(ErrorsShown().size(), 1u);
  EXPECT_EQ(ErrorsShown()[0], "Auto focus is enabled, no z scan possible");
  // Unticked so that the autofocus cannot be the cause of the next refusal.
  Frame->EnableAutoFocus->setChecked(false);
  // The test scanner is not the Tovasel: a fast z-scan is refused, even after the base refused.
  Prompts.clear();
  win.ChooseSeriesMeasurement->SetItemIndex(3);
  EXPECT_FALSE(Frame->IsImageMeasurementAllowed());
  const std::vector<std::string> errors = ErrorsShown();
  // The base class may add errors of its own first, so only the last one is compared.
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(
      errors.back(),
      "Fast Z-Scans are only supported with the Tovasel scanner.\r\nPlease switch to the Tovasel to perform "
      "a Fast Z-Scan.");
}

TEST(RainbowLockSettings, KeepsItsFourValuesAndReadsDefaultsWhereAttributesLack) {
  pugi::xml_document doc;
  pugi::xml_node node = doc.append_child("Setting");
  TRainbowLockSettings lock;
  lock.Locked = true;
  lock.WithRainbowColors = false;
  lock.MinValue = 0.5e-9;
  lock.MaxValue = 4.25e-9;
  lock.SaveToXML(node);
  TRainbowLockSettings back;
  ASSERT_TRUE(back.LoadFromXML(node, false));
  EXPECT_TRUE(back.Locked);
  EXPECT_FALSE(back.WithRainbowColors);
  // Compared as floats, which allows for the rounding of a number that has been through text.
  EXPECT_FLOAT_EQ(static_cast<float>(back.MinValue), 0.5e-9f);
  EXPECT_FLOAT_EQ(static_cast<float>(back.MaxValue), 4.25e-9f);
  // A bare node gives the read defaults; a hostile number keeps its default.
  pugi::xml_node bare = doc.append_child("Bare");
  // "nan" can be parsed as a floating-point number, so the reader has to reject it explicitly for
  // the maximum to come out as 0.
  bare.append_attribute("maxvalue").set_value("nan");
  // Reads into the object that still holds the locked values from above, which shows that missing
  // attributes are set to their defaults and not left as they were.
  ASSERT_TRUE(back.LoadFromXML(bare, false));
  EXPECT_FALSE(back.Locked);
  EXPECT_TRUE(back.WithRainbowColors);
  EXPECT_EQ(back.MinValue, 0);
  EXPECT_EQ(back.MaxValue, 0);
  // A null node makes the load return false, unlike an existing node without attributes.
  EXPECT_FALSE(back.LoadFromXML(pugi::xml_node(), false));
}

}  // namespace
}  // namespace vsk

// The single-molecule imaging frame without the instrument: its registration, the stop-condition
// controls and their windows, the names and series of a point start, the questions before a
// series, the bleaching checks of a point and its settings.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include "data/VMRCatalog.h"
#include "engine/CRMAnalysis.h"
#include "engine/CountRateAnalysis.h"
#include "engine/CurrentMeasurement.h"
#include "engine/PIEMaker.h"
#include "engine/SeriesMeasurement.h"
#include "engine/TileScanSeries.h"
#include "foundation/ColorHelper.h"
#include "foundation/gui/ControlHint.h"
#include "foundation/gui/NumEdit.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "liveview/SeriesHistoChan.h"
#include "liveview/SeriesTraceChan.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/platform/TempFolder.h"
#include "tests/ui/measurement/gui/MeasTestDevices.h"
#include "ui/measurement/MeasStartRules.h"
#include "ui/measurement/gui/BleachLimitWin.h"
#include "ui/measurement/gui/ConfigSMImageWin.h"
#include "ui/measurement/gui/MeasSingleMolFrame.h"
#include "ui/plot/Curve.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

// Selecting the whole text first makes the first key replace the old number; otherwise the new
// digits would join it. The keys go through the editor's own event handling, as a user's would,
// where SetValue would bypass it.
void TypeInto(TParamEdit* edit, const QString& text) {
  edit->Editor()->setFocus();
  edit->Editor()->selectAll();
  QTest::keyClicks(edit->Editor(), text);
}

// The point lies 6 pixels from the left edge at half height, which is where a check box draws its
// indicator. The middle of a check box stretched wider than its label does not react to a click,
// so the default centre position could miss.
void Click(QAbstractButton* b) {
  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
}

// The frame with its FRET flag open to the test (the chosen fluorophores set it).
struct TTestSingleMolFrame : TMeasSingleMolFrame {
  using TMeasSingleMolFrame::TMeasSingleMolFrame;
  void SetFRET(bool Value) { HasFRETChannels = Value; }
};

// Each test gets a fresh frame with one laser, one detector and two analysis channels. The
// scanner, the active frame, the current measurement and the parked series are reached through
// global functions, so TearDown has to clear them or they would leak into the next test.
class MeasSingleMol : public ::testing::Test {
 protected:
  void SetUp() override {
    auto scanner = std::make_unique<test::TMeasTestScanner>();
    // The raw pointer is taken before the move, since the unique_ptr is empty afterwards. It stays
    // usable until TearDown sets the scanner to null.
    Scanner = scanner.get();
    SetGalvoScanner(std::move(scanner));
    Host = test::ShownHost(1300, 1000);
    // A fatal failure here skips the test body, but TearDown still runs. Frame is then null, and
    // deleting null does nothing.
    ASSERT_NE(Host, nullptr);
    Overview = new TStandInOverview(Host.get());
    Overview->SetBaseFolder(Folder.Path().string() + "/");
    Frame = new TTestSingleMolFrame(Host.get());
    Frame->Construct();
    Frame->SetOverViewPanel(Overview);
    Frame->ScannerChanged();
    Frame->setGeometry(Host->rect());
    Frame->show();
    SetActiveMeasFrame(Frame);
    Frame->SetupArranger->SetNumLasers(1);
    Frame->SetupArranger->SetNumDetectors(1);
    Frame->SetupArranger->SetNumAnalysisChannels(2);
  }
  // The global pointer to the frame is cleared first, so nothing can reach the frame while it is
  // being destroyed. The frame is deleted before the host it has as parent, because a Qt parent
  // deletes the children it still has and a later delete would be a second one. The scanner goes
  // last, after the frame that uses it.
  void TearDown() override {
    SetActiveMeasFrame(nullptr);
    ReleaseCurrentMeasurement();
    PausedTiling().Free();
    PausedMultiPoint().Free();
    PausedMultiPoint().SeriesValueSave = {};
    delete Frame;
    Host.reset();
    SetGalvoScanner(nullptr);
  }
  // Counts only warnings that contain this phrase. Other prompts are recorded in Prompts as well,
  // but do not change the result.
  int Questions() const {
    int n = 0;
    for (const auto& [type, text] : Prompts)
      n += type == mtWarning && text.find("without a stop condition") != std::string::npos;
    return n;
  }

  // Declared first and so destroyed last, after the members that may still refer to the folder.
  test::TempFolder Folder;
  test::TMeasTestScanner* Scanner = nullptr;
  std::unique_ptr<QWidget> Host;
  TStandInOverview* Overview = nullptr;
  TTestSingleMolFrame* Frame = nullptr;
  // Each prompt gets this answer, No unless a test changes it, so no dialog waits for a user.
  int Answer = ModalResultOf(mbNo);
  std::vector<std::pair<TMsgDlgType, std::string>> Prompts;
  // The lambda uses Prompts and Answer through this. Declared after both, the scope is destroyed
  // before them, so it cannot write to a vector that is already gone.
  TPromptAnswerScope Answers{[this](const TPromptRequest& r) {
    Prompts.emplace_back(r.Type, r.Text.toStdString());
    return Answer;
  }};
};

TEST_F(MeasSingleMol, TheTypeTableOpensTheFrameWithItsSpotSearchAndStopConditions) {
  RegisterImagingFrames();
  // The frame is made from its class name as a string, so the cast below proves that the
  // registration links that name to the right type.
  std::unique_ptr<TMeasBaseFrame> made(CreateMeasFrame("TMeasSingleMolFrame", "SMD Imaging", Host.get()));
  ASSERT_NE(dynamic_cast<TMeasSingleMolFrame*>(made.get()), nullptr);
  made.reset();
  EXPECT_EQ(Frame->AutoSpotButton->text(), "VeskFinder");
  EXPECT_EQ(ControlHint(Frame->AutoSpotButton),
            "Search and mark  diffraction limited spots|MEASGUI_VeskFinder@@MAIN");
  EXPECT_EQ(ControlHint(Frame->UseMinLimitP),
            "Stops measurement after the intensity is falling|MEASGUI_StopIntRed");
  EXPECT_EQ(Frame->GetSetLaserPower(), lpFullPower);
  EXPECT_EQ(Frame->ConfigGUIWin, &ConfigSMImageWin());
  // isVisible is true only when all parents are shown too, so without this the checks of the limit
  // edits below would see false whatever the boxes say.
  Frame->PointPanel->show();
  test::SaveRender(test::Grab(*Frame->PointPanel), "smimaging_point_panel");
  // The limit edits show while their boxes are ticked.
  for (auto [box, edit] : {std::pair{Frame->UseBleachingLimitP, Frame->BleachLimitEditP},
                           std::pair{Frame->UseMinLimitP, Frame->MinLimitEditP}}) {
    // The starting state of the box is not assumed. The first click must flip the edit's
    // visibility, and the second must bring both box and edit back to where they were.
    const bool before = box->isChecked();
    Click(box);
    EXPECT_EQ(edit->isVisible(), !before) << box->text().toStdString();
    Click(box);
    EXPECT_EQ(edit->isVisible(), before) << box->text().toStdString();
  }
}

TEST_F(MeasSingleMol, TheLimitEditsAndTheirWindowsFollowEachOther) {
  // The box is ticked before typing because the edit is shown only while it is ticked.
  Frame->UseMinLimitP->setChecked(true);
  TypeInto(Frame->MinLimitEditP, "33.6");
  // The frame's edit holds thousands of counts per second and BleachValue single counts: 33.6 *
  // 1000 = 33600. The percentage further down is passed on unscaled, 64 as 64.
  EXPECT_EQ(BleachCountsWin().BleachValue(), 33600);
  Frame->UseBleachingLimitP->setChecked(true);
  TypeInto(Frame->BleachLimitEditP, "64");
  EXPECT_EQ(BleachLimitWin().BleachValue(), 64);
  // The "..." buttons show the windows; what is typed there comes back to the frame.
  Click(Frame->MinLimitButtonP);
  EXPECT_TRUE(BleachCountsWin().isVisible());
  EXPECT_EQ(BleachCountsWin().SetupArranger, Frame->SetupArranger);
  TypeInto(BleachCountsWin().BleachLimitEditP, "12.5");
  // The window's edit uses the same thousands as the frame's, so 12.5 arrives as 12.5 and not as
  // 12500.
  EXPECT_DOUBLE_EQ(Frame->MinLimitEditP->Value(), 12.5);
  Click(Frame->BleachLimitButtonP);
  TypeInto(BleachLimitWin().BleachLimitEditP, "45");
  EXPECT_DOUBLE_EQ(Frame->BleachLimitEditP->Value(), 45);
  // Closing the measurement GUI closes the reduced-intensity window only.
  Frame->CloseMeasurementGUI();
  EXPECT_FALSE(BleachLimitWin().isVisible());
  EXPECT_TRUE(BleachCountsWin().isVisible());
  // The window is reached through a global function and outlives this test, so it is closed here
  // rather than left open for the next one.
  BleachCountsWin().close();
}

TEST_F(MeasSingleMol, OneSelectionIsASinglePointAndMoreAreAMultiPointSeries) {
  const std::string one = Frame->GetPointMeasurementName();
  // rfind with position 0 can match only at the start of the string, so this is a "starts with"
  // test; a name that holds the word further on gives npos and fails.
  EXPECT_EQ(fs::path(one).filename().string().rfind("SingleMol_", 0), 0u) << one;
  EXPECT_EQ(CurrentSeries, nullptr);
  Overview->AddPoint(-5e-6, 3e-6);
  // The file's own name only: the folders above it may hold any word.
  const auto name = [&] { return fs::path(Frame->GetPointMeasurementName()).filename().string(); };
  EXPECT_EQ(name().find("MultiPoint"), std::string::npos) << "one point, no tiling";
  Overview->AddPoint(7e-6, -2e-6);
  // Asking for the name has a side effect: with two spots selected it also creates CurrentSeries
  // and sends the scanner to the first spot. Other tests here call it for that reason before
  // InitMeasurement.
  const std::string many = Frame->GetPointMeasurementName();
  EXPECT_EQ(fs::path(many).filename().string().rfind("MultiPoint_", 0), 0u) << many;
  auto* series = dynamic_cast<TMultiPointSeries*>(CurrentSeries.get());
  ASSERT_NE(series, nullptr);
  EXPECT_EQ(series->NumberOfMeasurements(), 2);
  EXPECT_TRUE(series->IsExpandable());
  EXPECT_EQ(series->DirName, many);
  EXPECT_EQ(series->SeriesValues.size(), 3u);
  EXPECT_NE(PausedMultiPoint().SeriesValueSave.SerHisto, nullptr);
  // The first point went to the scanner.
  EXPECT_FLOAT_EQ(Scanner->ScanParameter().StartPoint.x, -5e-6f);
  EXPECT_FLOAT_EQ(Scanner->ScanParameter().StartPoint.y, 3e-6f);
  // Stepping on moves the scanner to the second spot, so x goes from -5e-6 to 7e-6.
  ASSERT_EQ(series->NextMeasurementPoint(), srOK);
  EXPECT_FLOAT_EQ(Scanner->ScanParameter().StartPoint.x, 7e-6f);
  // While a tiling is parked, one spot is a series too, and its points are the tile's.
  CurrentSeries = std::make_unique<TTileScanSeries>();
  PausedTiling().Park(-1);
  // The two old spots have to go first. With them still selected the name would start with
  // MultiPoint_ anyway, and the parked tiling would prove nothing.
  Overview->ClearPointSelections();
  Overview->AddPoint(1e-6, 1e-6);
  EXPECT_EQ(name().rfind("MultiPoint_", 0), 0u) << name();
}

TEST_F(MeasSingleMol, FiveAnalysisChannelsGiveTwoIntensityTraceViews) {
  Frame->SetupArranger->SetNumAnalysisChannels(5);
  for (int32_t c = 0; c < 5; ++c) Frame->SetupArranger->AnalysisChannels(c).SetTCSPCChnlActive(0, true);
  // Two spots are needed, as a single one would create no series and there would be no series
  // values to show.
  Overview->AddPoint(0, 0);
  Overview->AddPoint(1e-6, 0);
  ASSERT_FALSE(Frame->GetPointMeasurementName().empty());
  Frame->InitMeasurement();
  Frame->CreateSeriesTrace(stmIntensity, true);
  std::vector<int32_t> channels;
  for (TLiveViewBase* v : Overview->ListedLiveViews())
    if (auto* trace = dynamic_cast<TSeriesTraceChan*>(v)) {
      EXPECT_EQ(trace->Name(), "Intensity");
      channels.push_back(trace->NumChannels());
    }
  // A view takes at most four channels here, so five are split into a full view and one with the
  // remaining channel.
  EXPECT_EQ(channels, (std::vector<int32_t>{4, 1}));
  // Hidden for the stop's storing; no laser is on, so no input has a logical channel and no
  // lifetime channel is listed.
  Frame->CreateSeriesTrace(stmFastLT, false);
  Frame->CreateSeriesHisto(false);
  EXPECT_TRUE(Overview->HiddenLiveViews().empty());
  ASSERT_NE(PausedMultiPoint().SeriesValueSave.SerTrInt, nullptr);
  ASSERT_FALSE(PausedMultiPoint().SeriesValueSave.SerTrInt->Values.empty());
  // The stored values are not split as the views are: all five analysis channels sit together in
  // the first entry.
  EXPECT_EQ(PausedMultiPoint().SeriesValueSave.SerTrInt->Values[0].size(), 5u);
}

// The lifetime views name each input by the analysis channel's laser and the input's detector,
// with its place on an array detector ("Ch. n" on the trace, "Ch.n" on the histogram), and take
// that detector's colour.
TEST_F(MeasSingleMol, TheLifetimeViewsNameTheirChannelsByLaserAndDetector) {
  Overview->AddPoint(0, 0);
  Overview->AddPoint(1e-6, 0);
  ASSERT_FALSE(Frame->GetPointMeasurementName().empty());
  Frame->InitMeasurement();
  ASSERT_NE(PausedMultiPoint().SeriesValueSave.SerTrLT, nullptr);
  ASSERT_NE(PausedMultiPoint().SeriesValueSave.SerHisto, nullptr);
  // The arranger and PIE windows as the run's start leaves them.
  TExDetArranger& a = *Frame->SetupArranger;
  a.SetNumLasers(2);
  a.Lasers(0).SetName("LDH-485");
  a.Lasers(1).SetName("LDH-640");
  a.Lasers(0).SetIsOn(true);
  a.Lasers(1).SetIsOn(true);
  // Detector 1 on input 0, the array (detector 2) on inputs 1 to 23.
  a.SetNumDetectors(2);
  a.Detectors(1).SetIsArray(true);
  a.Detectors(0).SetEmissionFluorophore(520);
  a.Detectors(1).SetEmissionFluorophore(680);
  a.SetNumAnalysisChannels(2);
  TAnalysisChannel& plain = a.AnalysisChannels(0);
  plain.SetPIEIndex(0);
  plain.SetDetectorActive(0, true);
  plain.SetTCSPCChnlActive(0, true);
  TAnalysisChannel& array = a.AnalysisChannels(1);
  array.SetPIEIndex(1);
  array.SetDetectorActive(1, true);
  // One input for the plain detector and 23 for the array make 24. The PIE maker below is given
  // the same number.
  ASSERT_EQ(a.NumTCSPCChannels(), 24);
  Frame->PIEMaker().SetNumPIEWindows(2);
  Frame->PIEMaker().SetMaxTCSPCChannel(24);
  // At 40 MHz the sync period is 25 ns, which is 1000 bins of 25 ps for the two PIE windows to
  // share.
  Frame->PIEMaker().SetSyncRate(40000000);
  Frame->PIEMaker().SetResolution(25e-12);
  ASSERT_TRUE(Frame->PIEMaker().MakePIESettings());
  // Input 3 belongs to the array, in the window of the second laser. Without a logical channel it
  // would be left out of the lifetime views, so this guards the name lists compared below.
  ASSERT_GE(Frame->PIEMaker().LogChannel(3, Frame->PIEIdxToRealPIE(1)), 0);
  Frame->CreateSeriesTrace(stmFastLT, true);
  Frame->CreateSeriesHisto(true);
  // The views in the order they were listed, four channels each.
  std::vector<std::string> traceNames, histoNames;
  std::vector<TColor> traceColours;
  for (TLiveViewBase* v : Overview->ListedLiveViews()) {
    // Intensity traces use the same view class, so the name is needed to keep them out of the
    // list.
    if (auto* t = dynamic_cast<TSeriesTraceChan*>(v); t && t->Name() == "Lifetime")
      for (int32_t i = 0; i < t->NumChannels(); ++i) {
        traceNames.push_back(t->MainCurve(i)->Name());
        traceColours.push_back(t->MainCurve(i)->Color());
      }
    if (auto* h = dynamic_cast<TSeriesHistoChan*>(v))
      for (int32_t i = 0; i < h->NumChannels(); ++i) histoNames.push_back(h->MainCurve(i)->Name());
  }
  // The array's detector, once active, takes all of its 23 inputs.
  std::vector<std::string> trace{"LDH-485; Det. 1"}, histo{"LDH-485; Det. 1"};
  // The number counts the place within the array from 1. As the plain detector holds input 0,
  // input 1 is "Ch. 1" and input 23 is "Ch. 23".
  for (int32_t n = 1; n <= 23; ++n) {
    trace.push_back("LDH-640; Det. 2 Ch. " + std::to_string(n));
    histo.push_back("LDH-640; Det. 2 Ch." + std::to_string(n));
  }
  EXPECT_EQ(traceNames, trace);
  EXPECT_EQ(histoNames, histo);
  // Each input in the PIE colour of its laser's window and its own detector's emission.
  ASSERT_EQ(traceColours.size(), 24u);
  EXPECT_EQ(traceColours[0], CalcPIEColor(Frame->PIEIdxToRealPIE(0), WLtoColor(520.0f)));
  // Index 5 is input 5, an array input, so it takes the second laser's window and the 680 nm
  // emission. The arranger counts detectors from 0 and the labels from 1, so "Det. 2" is
  // Detectors(1).
  EXPECT_EQ(traceColours[5], CalcPIEColor(Frame->PIEIdxToRealPIE(1), WLtoColor(680.0f)));
}

// The spot finder's FRET and stoichiometry filters are offered when the run measures FRET, or
// when the map's selected measurement (the first when none is) already holds a FRET result;
// the look at the measurement's catalog leaves it as it was.
TEST_F(MeasSingleMol, TheFRETFiltersFollowTheRunsChannelsAndTheMapsFRETResults) {
  SetCatalogWriting(true);
  // Adds one measurement to the map, with a catalog that holds a single result of the given class.
  // The entry moves to the map, while the catalog pointer is returned so that its use count can be
  // checked at the end.
  auto measurement = [&](const char* folder, const char* cls) {
    TVMRCatalog* catalog = NewVMRCatalog((Folder.Path() / folder).string());
    auto entry = std::make_unique<overview::TMeasEntry>();
    entry->AttatchCatalog(catalog);
    TVMRObject* result = catalog->NewObject(FindVMRClass(cls));
    result->SetName(cls);
    entry->AddVMRObject(result, cls);
    Overview->AddMeasEntry(std::move(entry));
    return catalog;
  };
  TVMRCatalog* flim = measurement("M1", "TVMROnlineFastFLIM");
  TVMRCatalog* fret = measurement("M2", "TVMROnlineFRET");
  TVMRCatalog* stoi = measurement("M3", "TVMROnlineStoi");
  TConfigSMImageWin& win = ConfigSMImageWin();
  // Returns true only if all four filters are enabled. A mixed state fails the expectation and
  // then counts as not offered.
  auto offered = [&win] {
    const bool all = win.FindSpotFRETEffMax->IsEnabled() && win.FindSpotFRETEffMin->IsEnabled() &&
                     win.FindSpotFRETStoiMax->IsEnabled() && win.FindSpotFRETStoiMin->IsEnabled();
    const bool none = !win.FindSpotFRETEffMax->IsEnabled() && !win.FindSpotFRETEffMin->IsEnabled() &&
                      !win.FindSpotFRETStoiMax->IsEnabled() && !win.FindSpotFRETStoiMin->IsEnabled();
    EXPECT_TRUE(all || none) << "the four filters go together";
    return all;
  };
  const struct {
    const char* Name;
    // The position in the order the measurements were added: 0 for the lifetime image, 1 for FRET,
    // 2 for stoichiometry. -1 means no selection, and 7 lies beyond the three entries.
    int32_t Selected;
    bool FRETChannels, Offered;
  } cases[] = {
      {"no selection: the first measurement, a lifetime image", -1, false, false},
      {"a lifetime image", 0, false, false},
      {"a FRET image", 1, false, true},
      {"a stoichiometry image, a FRET result too", 2, false, true},
      {"a lifetime image, but the run measures FRET", 0, true, true},
      {"no such measurement", 7, false, false},
  };
  for (const auto& c : cases) {
    Overview->SelectedEntry = c.Selected;
    // The flag is set before the event is raised, because the filters are updated in response to
    // that event.
    Frame->SetFRET(c.FRETChannels);
    // As the map tells the frame of a change of its selection.
    ASSERT_TRUE(Overview->Events().OnActiveEntryChanged);
    Overview->Events().OnActiveEntryChanged();
    EXPECT_EQ(offered(), c.Offered) << c.Name;
  }
  for (TVMRCatalog* catalog : {flim, fret, stoi}) {
    // Had one of the looks above kept its hold on the catalog, the count would be higher than 1.
    EXPECT_EQ(catalog->UseCounter(), 1) << "the look released what it took";
    ForgetVMRCatalog(catalog);
  }
  Frame->SetFRET(false);
}

TEST_F(MeasSingleMol, MinimumIntensityAloneStillAsksForAStopCondition) {
  struct TCase {
    bool Reduction, Minimum, Time;
    int Asked;
  };
  for (const TCase& c : {TCase{false, false, false, 1}, TCase{false, true, false, 1},
                         TCase{true, false, false, 0}, TCase{false, true, true, 0}}) {
    // Cleared for each case, so that Questions counts this case alone.
    Prompts.clear();
    Frame->UseBleachingLimitP->setChecked(c.Reduction);
    Frame->UseMinLimitP->setChecked(c.Minimum);
    const bool go = Frame->ContinueWithoutStopCondition({c.Time});
    EXPECT_EQ(Questions(), c.Asked) << c.Reduction << c.Minimum << c.Time;
    // The answer stays No throughout, so the result is true only when nothing was asked. Minimum
    // intensity alone asks once and returns false; with a time limit added it asks nothing and
    // returns true.
    EXPECT_EQ(go, c.Asked == 0) << "the answer was No";
  }
  // A tiling of points counts as stopping only when its tiles and its points both stop.
  struct TTiling {
    bool Frames, Reduction, Minimum, PointTime;
    bool Stops;
  };
  for (const TTiling& t :
       {TTiling{true, true, false, false, true}, TTiling{true, false, true, false, false},
        TTiling{false, true, false, true, false}, TTiling{true, false, false, true, true}}) {
    Frame->UseFrameLimit->setChecked(t.Frames);
    Frame->UseBleachingLimitP->setChecked(t.Reduction);
    Frame->UseMinLimitP->setChecked(t.Minimum);
    Frame->UseTimeLimitP->setChecked(t.PointTime);
    EXPECT_EQ(Frame->StopConditionsTiling(), std::vector<bool>{t.Stops});
  }
}

TEST_F(MeasSingleMol, BothStopConditionsBecomeBleachingChecksOfThePoint) {
  Frame->InitMeasurement();
  ASSERT_NE(CountRateMeter, nullptr);
  // The meter may already hold analyses of its own, so the new checks are found relative to this
  // count instead of at fixed positions.
  const int32_t before = CountRateMeter->CRMAnalysisCount();
  Frame->UseBleachingLimitP->setChecked(true);
  Frame->BleachLimitEditP->SetValue(75);
  BleachLimitWin().SetIntegrationTime(0.5);
  BleachLimitWin().SetDelayTime(3);
  BleachLimitWin().UseAllChannels->setChecked(true);
  Frame->UseMinLimitP->setChecked(true);
  Frame->MinLimitEditP->SetValue(2.5);
  BleachCountsWin().SetIntegrationTime(0.2);
  BleachCountsWin().SetDelayTime(0);
  BleachCountsWin().UseAllChannels->setChecked(false);
  BleachCountsWin().Channel = 7;  // no such analysis channel: no TCSPC channel counts
  Frame->GetSettingsForPointMeasurement();
  ASSERT_EQ(CountRateMeter->CRMAnalysisCount(), before + 2);
  // The order is fixed: the percentage check is added first, the absolute one after it.
  auto* percent = dynamic_cast<TBleachingCheck*>(CountRateMeter->CRMAnalysis(before));
  auto* absolute = dynamic_cast<TBleachingCheck*>(CountRateMeter->CRMAnalysis(before + 1));
  ASSERT_NE(percent, nullptr);
  ASSERT_NE(absolute, nullptr);
  EXPECT_TRUE(percent->UsePercentAsLimit());
  EXPECT_EQ(percent->ReducedIntensityLimitProcent(), 75);
  // The window takes seconds and the check reports milliseconds, so 0.5 becomes 500 and the 0.2 of
  // the other window 200. The delay is passed on unchanged.
  EXPECT_EQ(percent->IntegrationTime(), 500);
  EXPECT_EQ(percent->DelayTime(), 3u);
  EXPECT_TRUE(percent->AllChannels());
  EXPECT_TRUE(absolute->UseAbsoluteLimit());
  // The limit is a count per integration interval and not a rate: 2500 counts per second * 0.2 s =
  // 500. A change of the integration time therefore changes this number as well.
  EXPECT_EQ(absolute->ReducedIntensityLimitCounts(), 500) << "2.5 kcps over 0.2 s";
  EXPECT_EQ(absolute->IntegrationTime(), 200);
  EXPECT_FALSE(absolute->AllChannels());
  EXPECT_TRUE(absolute->Channels().none());
  // Unticked, or a limit of 0: no check.
  ReleaseCurrentMeasurement();
  Frame->InitMeasurement();
  Frame->UseBleachingLimitP->setChecked(false);
  // The minimum box is still ticked from above, so this covers the limit of 0, while the line
  // before covers the unticked box.
  Frame->MinLimitEditP->SetValue(0);
  const int32_t plain = CountRateMeter->CRMAnalysisCount();
  Frame->GetSettingsForPointMeasurement();
  EXPECT_EQ(CountRateMeter->CRMAnalysisCount(), plain);
  // The window is shared between tests, so the option is switched back on for those that follow.
  BleachCountsWin().UseAllChannels->setChecked(true);
}

// The settings steps the base frame runs, open to the test.
struct TOpenSingleMolFrame : TMeasSingleMolFrame {
  using TMeasSingleMolFrame::ReloadSettings;
  using TMeasSingleMolFrame::ResetSettings;
  using TMeasSingleMolFrame::StoreConfig;
  using TMeasSingleMolFrame::TMeasSingleMolFrame;
};

// Works without the fixture, because the settings manager has to exist before the frame is
// constructed and has to read from a folder of this test's own.
TEST(MeasSingleMolSettings, StoreResetAndReloadTheStopConditions) {
  test::TempFolder folder;
  test::ScopedEnv data("VESKARON_DATA", folder.Path().c_str());
  // The data folder is cached, so the cache is cleared after the variable is set and before the
  // manager is created; otherwise an earlier folder could still be used.
  ClearDataFolderCache();
  CreateSettingsManager();
  {
    auto host = test::ShownHost(1300, 1000);
    auto* frame = new TOpenSingleMolFrame(host.get());
    // The values before the settings (80 and 8), after a reset (90 and 9) and as stored (66 and
    // 4.2) all differ, so each check shows which step last wrote the edit.
    EXPECT_DOUBLE_EQ(frame->BleachLimitEditP->Value(), 80) << "before the settings";
    EXPECT_DOUBLE_EQ(frame->MinLimitEditP->Value(), 8);
    frame->Construct();
    TSettingsManager* store = GUISettings();
    ASSERT_NE(store, nullptr);
    const uint64_t limit = store->GetSettingsHandle("TMeasSingleMolFrame", "BleachLimitP");
    ASSERT_NE(limit, kNoSetting);
    EXPECT_NE(store->GetSettingsHandle("TMeasSingleMolFrame", "FindSpotIntensPercentMax"), kNoSetting)
        << "the settings window's keys in the frame's group";
    frame->UseBleachingLimitP->setChecked(true);
    frame->BleachLimitEditP->SetValue(66);
    frame->MinLimitEditP->SetValue(4.2);
    BleachCountsWin().Channel = 3;
    BleachCountsWin().SetDelayTime(7);
    frame->StoreConfig(uscMeasurement);
    EXPECT_EQ(store->GetInteger(limit, 0), 66);
    // The channel was set in the window, not in the frame, so this shows that the frame's
    // StoreConfig also saves the state of its limit windows.
    EXPECT_EQ(store->GetInteger(frame->SettMinChanP, 0), 3);
    // The reset changes the controls but not what is stored, which is why the reload below can
    // bring back 66 and 4.2.
    frame->ResetSettings(uscMeasurement);
    EXPECT_FALSE(frame->UseBleachingLimitP->isChecked());
    EXPECT_DOUBLE_EQ(frame->BleachLimitEditP->Value(), 90);
    EXPECT_DOUBLE_EQ(frame->MinLimitEditP->Value(), 9);
    EXPECT_EQ(BleachCountsWin().BleachValue(), 9000) << "the window follows the reset";
    frame->ReloadSettings(uscMeasurement, {});
    EXPECT_TRUE(frame->UseBleachingLimitP->isChecked());
    EXPECT_DOUBLE_EQ(frame->BleachLimitEditP->Value(), 66);
    EXPECT_DOUBLE_EQ(frame->MinLimitEditP->Value(), 4.2);
    // The reload reaches the window as well, again in single counts: 4.2 * 1000 = 4200.
    EXPECT_EQ(BleachCountsWin().BleachValue(), 4200);
    EXPECT_EQ(BleachCountsWin().Channel, 3);
    EXPECT_EQ(BleachCountsWin().GetDelayTime(), 7);
    // The frame goes before its parent host, and both are gone before the settings manager is
    // freed below.
    delete frame;
  }
  FreeSettingsManager();
  // Cleared once more, so that the next lookup does not return this test's folder, which is
  // removed when the test ends.
  ClearDataFolderCache();
}

}  // namespace
}  // namespace vsk

// The FCS in vitro type: the correlation choice and its label, the start check, the tags of its
// raw file, and whole point runs on the simulated instrument (the Zentavosk driver over the
// simulated TCSPC unit with molecules diffusing through the planted focus, the galvo scanner on
// the simulated DAQmx), whose stored correlation reopens in the FCS analysis window.
#include <gtest/gtest.h>

#include <QTest>

#include <filesystem>
#include <fstream>
#include <bitset>
#include <regex>

#include "analysis/gui/FCSAnalysisWin.h"
#include "data/VMRCatalog.h"
#include "data/VMRTCSPCResult.h"
#include "devices/ScannerTovasel.h"
#include "devices/ZentavoskDevice.h"
#include "engine/CurrentMeasurement.h"
#include "engine/PIEMaker.h"
#include "engine/SDVRWriterAnalysis.h"
#include "engine/SeriesMeasurement.h"
#include "foundation/gui/BrightGroupBox.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "instrument/devices/InstrumentChecks.h"
#include "instrument/startup/HardwareDevices.h"
#include "libs/simbench/SimBench.h"
#include "liveview/FCSFitLiveView.h"
#include "liveview/FCSLiveView.h"
#include "liveview/LiveCPMTrace.h"
#include "liveview/online/FCSTracer.h"
#include "liveview/online/OnlineCorrelator.h"
#include "tests/analysis/CorrelationPrograms.h"
#include "tests/devices/SimulatedDAQmx.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/ui/measurement/gui/PointRunFixture.h"
#include "ui/measurement/gui/ConfigFCSWin.h"
#include "ui/measurement/gui/FitterConfigFCSWin.h"
#include "ui/measurement/gui/MeasFCSFrame.h"
#include "ui/measurement/gui/OnlineConfigFCSWin.h"
#include "ui/measurement/gui/OverviewHost.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

TEST(FCSCorrelationLabel, TheLabelNamesTheCorrelationsOfTheChosenChannels) {
  struct TCase {
    int32_t A, B;
    const char* Text;
  };
  const TCase cases[] = {{-1, -1, "-"}, {-1, 0, "B×B"}, {0, -1, "A×A"}, {1, 1, "A×A"}, {0, 1, "A×A     B×B     A×B"}};
  for (const TCase& c : cases) EXPECT_EQ(ActiveCorrelationText(c.A, c.B), c.Text) << c.A << " " << c.B;
  std::bitset<256> set;
  set.set(1);
  set.set(255);
  const std::string map = ChannelMapText(set);
  ASSERT_EQ(map.size(), 256u);
  EXPECT_EQ(map.substr(0, 3), ".x.");
  EXPECT_EQ(map.back(), 'x');
  EXPECT_EQ(std::count(map.begin(), map.end(), 'x'), 2);
}

class TTestFCSFrame : public TMeasFCSFrame {
 public:
  using TMeasFCSFrame::AnalysisChannelsChanged;
  using TMeasFCSFrame::TMeasFCSFrame;
};

class MeasFCS : public test::PointRunFixture<TTestFCSFrame> {
 protected:
  static void SetUpTestSuite() { test::StartCorrelationPrograms(); }
  void SetUp() override {
    ZentavoskRunFixture::SetUp();
    if (HasFatalFailure()) return;
    SimSet(0, "seed", "9");
    // Molecules diffusing through the focus (τD = w0²/4D ≈ 156 µs).
    const char* sample =
        "[species dye]\nbrightness_cps = 1e5\ndecay = 3.5\n"
        "[diffusion solution]\nmolecules = 2\ndiffusion_um2_s = 100\nbrightness_cps = 1.5e5\nspecies = dye\n";
    char error[256];
    ASSERT_EQ(SimBench_LoadSampleText(sample, error, sizeof error), 0) << error;
    SimBench_SetDetector(0, 1, 400, 800, 0);
    SimBench_SetDetector(1, 1, 400, 800, 0);
    StartBench(T3);
    if (HasFatalFailure()) return;
    ConfigFCSWin().ChooseSeriesMeasurement->SetItemIndex(0);
    Online().FCSChoosePerformFit->SetIsChecked(false);
    Online().DoTCSPCFitting->SetIsChecked(false);
    Channels(2);
  }
  void TearDown() override {
    ConfigFCSWin().ChooseSeriesMeasurement->SetItemIndex(0);
    PointRunFixture::TearDown();
    SimBench_SetDetector(1, 0, 400, 800, 0);
  }
  // `N` analysis channels, channel k on TCSPC input k; then the lists as the preparation from
  // the fluorophores fills them.
  void Channels(int32_t N) {
    std::vector<int32_t> inputs;
    for (int32_t k = 0; k < N; ++k) inputs.push_back(k);
    PointRunFixture::Channels(inputs);
    Frame->Correlation().FillChannels(true);
  }
  TOnlineConfigFCSWin& Online() { return *Frame->OnlineConfigFCSWin; }
};

TEST_F(MeasFCS, TheLauncherGetsTheFrameOfItsClass) {
  RegisterPointFrames();
  for (const char* type : {"TMeasFCSFrame", "TMeasFCSInCellsFrame", "TMeasFRETBurstFrame"}) {
    std::unique_ptr<TMeasBaseFrame> frame(CreateMeasFrame(type, "A point type", Host.get()));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(dynamic_cast<TUnavailableMeasFrame*>(frame.get()), nullptr) << type;
    EXPECT_EQ(frame->ClassName(), type);
    UnregisterMeasFrameClass(type);
  }
}

TEST_F(MeasFCS, TheListsTakeTheAnalysisChannelsAndTheLabelFollowsTheUsersChoice) {
  EXPECT_EQ(Frame->AutoA->count(), 2);
  EXPECT_EQ(Frame->AutoA->currentIndex(), 0);
  EXPECT_EQ(Frame->AutoB->currentIndex(), 1);
  EXPECT_EQ(Frame->ActiveCorrLabel->text(), "A×A     B×B     A×B");
  EXPECT_EQ(Frame->AdditionalBox->title(), "  Correlation  ");
  test::SaveRender(Frame->grab().toImage(), "MeasFCSFrame");
  // The box holds its six controls inside its own area.
  for (QWidget* w : std::initializer_list<QWidget*>{Frame->AutoA, Frame->AutoB, Frame->ActiveCorrLabel})
    EXPECT_TRUE(Frame->AdditionalBox->rect().contains(w->geometry())) << w->objectName().toStdString();
  EXPECT_FALSE(Frame->ImagingPanel->isVisibleTo(Frame)) << "point measurements only";
  // The start box and the correlation box stand one below the other: neither hides the other's
  // caption.
  std::vector<QRect> boxes;
  for (TBrightGroupBox* box : Frame->MeasArranger->findChildren<TBrightGroupBox*>(QString(), Qt::FindDirectChildrenOnly))
    if (box->isVisibleTo(Frame)) boxes.push_back(box->geometry());
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_FALSE(boxes[0].intersects(boxes[1])) << boxes[0].top() << ".." << boxes[0].bottom() << " and " << boxes[1].top() << ".." << boxes[1].bottom();
  // The user picks Det1 for B with the keyboard: the same channel twice is one autocorrelation.
  Frame->AutoB->setFocus();
  QTest::keyClick(Frame->AutoB, Qt::Key_Up);
  EXPECT_EQ(Frame->AutoB->currentIndex(), 0);
  EXPECT_EQ(Frame->ActiveCorrLabel->text(), "A×A");
  // One channel: both lists take it.
  Channels(1);
  EXPECT_EQ(Frame->AutoA->currentIndex(), 0);
  EXPECT_EQ(Frame->AutoB->currentIndex(), 0);
  EXPECT_EQ(Frame->ActiveCorrLabel->text(), "A×A");
  // A change of the channels keeps the choices that still exist.
  Channels(2);
  Frame->AutoB->setCurrentIndex(1);
  Frame->SetupArranger->AnalysisChannels(1).SetName("Renamed");
  Frame->AnalysisChannelsChanged();
  EXPECT_EQ(Frame->AutoB->currentText(), "Renamed");
}

TEST_F(MeasFCS, WithoutAChosenChannelTheStartIsRefusedAndOnlyBSuffices) {
  Frame->AutoA->setCurrentIndex(-1);
  Frame->AutoB->setCurrentIndex(-1);
  ClickStart();
  EXPECT_FALSE(Frame->IsMeasurementRunning());
  EXPECT_EQ(LastPrompt(), "No correlation defined");
  EXPECT_TRUE(MeasFolders().empty());
  Frame->AutoB->setCurrentIndex(1);
  Frame->AutoAClick();
  EXPECT_EQ(Frame->ActiveCorrLabel->text(), "B×B");
  TimeLimit(0.3);
  ClickStart();
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << LastPrompt();
  ASSERT_NE(Frame->FCSTracer(), nullptr);
  // Only B: its channel in set B, none in A.
  EXPECT_TRUE(Frame->FCSTracer()->ChannelA.none());
  EXPECT_TRUE(Frame->FCSTracer()->ChannelB.test(2));
  EXPECT_EQ(Frame->FCSTracer()->ChannelB.count(), 1u);
  ASSERT_TRUE(WaitForIdle());
}

TEST_F(MeasFCS, APointRunCorrelatesStoresItsTagsAndReopensInTheFCSWindow) {
  Online().FCSChoosePerformFit->SetIsChecked(true);
  Online().MaxLag->SetValue(100);
  Frame->UseTimeLimitP->setChecked(false);
  ClickStart();
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << LastPrompt();
  const std::vector<std::string> views = ListedNames();
  ASSERT_GE(views.size(), 4u) << ::testing::PrintToString(views);
  EXPECT_EQ(views[0], "TFCSFitLiveView:FCS");
  EXPECT_NE(std::find(views.begin(), views.end(), "TLiveCPMTrace:Molecular brightness"), views.end());
  EXPECT_NE(std::find(views.begin(), views.end(), "TLiveHistograms:TCSPC"), views.end())
      << ::testing::PrintToString(views);
  EXPECT_EQ(Overview->LiveViewIndex(), 0) << "the default analysis FCS";
  TFCSTracer* tracer = Frame->FCSTracer();
  ASSERT_NE(tracer, nullptr);
  EXPECT_DOUBLE_EQ(tracer->MaxLagTime(), 0.1);
  EXPECT_FLOAT_EQ(tracer->IntegrationTime(), 1.0f);
  // The run goes on until the correlator has folded in its first job (a few one-second slices),
  // however slowly the machine runs; then the user stops it.
  EXPECT_TRUE(QTest::qWaitFor([&] {
    std::lock_guard lock(tracer->OFR()->CurveLock);
    return tracer->OFR()->NumCurves > 0;
  }, 120000));
  ClickStart();
  ASSERT_TRUE(WaitForIdle());
  for (const auto& [type, text] : Prompts) EXPECT_NE(type, mtError) << text;
  const std::vector<fs::path> folders = MeasFolders();
  ASSERT_EQ(folders.size(), 1u);
  const std::string name = folders[0].filename().string();
  EXPECT_TRUE(std::regex_match(name, std::regex("FCS_\\d{8}-\\d{6}"))) << name;
  const std::string raw = ReadAll(folders[0] / "RawData.wjf");
  ASSERT_FALSE(raw.empty());
  for (const char* tag : {"MeasurementType", "FCSCorrelationChannelName", "FCSCorrelationChannels", "FCSMaxLagTime",
                          "FCSNSub", "UseFLCSBkgr"})
    EXPECT_NE(raw.find(tag), std::string::npos) << tag;
  // Channel sets as maps: A the first input (logical 0, bit 1), B the second.
  std::string mapA(256, '.'), mapB(256, '.');
  mapA[1] = 'x';
  mapB[2] = 'x';
  EXPECT_NE(raw.find(mapA), std::string::npos);
  EXPECT_NE(raw.find(mapB), std::string::npos);
  // The stored correlation reopens in the FCS analysis window.
  TVMRCatalog* catalog = LoadVMRCatalog(folders[0].string());
  ASSERT_NE(catalog, nullptr);
  TVMRObject* result = FindResult(catalog, [](TVMRObject* o) { return TFCSAnalysisWin::CanHandleThisType(o); });
  ASSERT_NE(result, nullptr) << "no FCS result stored";
  TFCSAnalysisWin window;
  window.show();
  EXPECT_TRUE(window.LoadByVMR(result)) << window.LastError();
  window.close();
  ForgetVMRCatalog(catalog);
}

TEST_F(MeasFCS, InT2ModeFLCSIsForcedOffAndAZeroLagBecomesOneMillisecond) {
  SetActiveTCSPC(nullptr);
  ConnectTCSPC(T2);
  Online().FLCSBkgr->SetIsChecked(true);
  // A lag of 0 as a stored setting could hand it (the edit's own lower limit aside).
  Online().MaxLag->SetMin(0);
  Online().MaxLag->SetValue(0);
  TimeLimit(0.3);
  ClickStart();
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << LastPrompt();
  EXPECT_FALSE(Online().FLCSBkgr->IsChecked());
  ASSERT_NE(Frame->FCSTracer(), nullptr);
  EXPECT_FALSE(Frame->FCSTracer()->UseFLCS());
  EXPECT_DOUBLE_EQ(Frame->FCSTracer()->MaxLagTime(), 0.001);
  EXPECT_EQ(ListedNames()[0], "TFCSLiveView:FCS") << "no fit view with fitting off";
  ASSERT_TRUE(WaitForIdle());
}

// The series: the folder's default word follows the type, a single point stays "FCS", and z
// starts in metres.
TEST_F(MeasFCS, SeriesTypesNameTheirFoldersAndOnePointIsASingleMeasurement) {
  TConfigFCSWin& win = ConfigFCSWin();
  TimeLimit(0.2);
  struct TCase {
    int32_t Code;
    const char* Prefix;
    bool Series;
  };
  const TCase cases[] = {{1, "FCSts_", true}, {2, "FCS_", false}, {3, "FCSzs_", true}};
  win.NumTimeSeries->SetValue(2);
  win.TimeSeriesWait->SetValue(0);
  win.ZSeriesNumSteps->SetValue(2);
  win.ZSeriesStartPos->SetValue(12.5);
  win.ZSeriesStopPos->SetValue(13);
  Overview->AddPoint(0, 0);  // one point: no multi-point series
  for (const TCase& c : cases) {
    win.ChooseSeriesMeasurement->SetItemIndex(c.Code);
    EXPECT_TRUE(Frame->PointSeriesStatusVisible()) << c.Code;
    CurrentSeries.reset();
    const std::string folder = Frame->GetPointMeasurementName();
    EXPECT_EQ(fs::path(folder).filename().string().rfind(c.Prefix, 0), 0u) << folder;
    EXPECT_EQ(CurrentSeries != nullptr, c.Series) << c.Code;
    if (c.Code == 3) {
      auto* z = dynamic_cast<TZScanMeasurement*>(CurrentSeries.get());
      ASSERT_NE(z, nullptr);
      EXPECT_DOUBLE_EQ(z->zStart, 1.25e-5);
      EXPECT_DOUBLE_EQ(z->zStop, 1.3e-5);
    }
  }
  // Two points make the multi-point series.
  Overview->AddPoint(1e-6, 0);
  win.ChooseSeriesMeasurement->SetItemIndex(2);
  CurrentSeries.reset();
  EXPECT_EQ(fs::path(Frame->GetPointMeasurementName()).filename().string().rfind("FCSmp_", 0), 0u);
  ASSERT_NE(dynamic_cast<TMultiPointSeries*>(CurrentSeries.get()), nullptr);
  EXPECT_EQ(CurrentSeries->NumberOfMeasurements(), 2);
  Overview->ClearPointSelections();
  win.ChooseSeriesMeasurement->SetItemIndex(0);
  EXPECT_FALSE(Frame->PointSeriesStatusVisible());
  CurrentSeries.reset();
  // A time series of two points stores both steps into one "FCSts" folder.
  win.ChooseSeriesMeasurement->SetItemIndex(1);
  TimeLimit(0.3);
  ClickStart();
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << LastPrompt();
  ASSERT_TRUE(WaitForIdle(120000));
  const std::vector<fs::path> folders = MeasFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].filename().string().rfind("FCSts_", 0), 0u);
  ASSERT_NE(CurrentSeries, nullptr);
  EXPECT_EQ(CurrentSeries->CurrentMeasurement(), 1) << "both steps ran";
  // The series links the correlation results it stores, and nothing else.
  TVMRCatalog* catalog = LoadVMRCatalog(folders[0].string());
  ASSERT_NE(catalog, nullptr);
  const size_t before = CurrentSeries->VMRFileList.size();
  Frame->AddTagsToVMR(nullptr, catalog->NewObject<TVMROnlineFCS>());
  Frame->AddTagsToVMR(nullptr, catalog->NewObject<TVMROnlineTCSPC>());
  EXPECT_EQ(CurrentSeries->VMRFileList.size(), before + 1);
  ForgetVMRCatalog(catalog);
}

}  // namespace
}  // namespace vsk

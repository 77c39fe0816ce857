// The FRAP type on the simulated instrument: the Zentavosk driver over the simulated TCSPC unit,
// the galvo scanner on the simulated DAQmx and a planted dye that bleaches under the beam and
// recovers at a planted rate. The frame is shown offscreen and its start button clicked; the
// pre-bleach, bleaching and post-bleach stages run, the run is stored and its curve reopened in
// the FRAP window. Without an instrument the frame's laser set-up is the bench's attenuator of
// laser 0: full power while bleaching, 2 % for the images.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <thread>

#include "analysis/gui/FRAPAnalysisWin.h"
#include "data/VMRAnalysisResult.h"
#include "data/VMRCatalog.h"
#include "data/VMRCurve.h"
#include "devices/ScannerTovasel.h"
#include "devices/ZentavoskDevice.h"
#include "engine/CurrentMeasurement.h"
#include "engine/SDVRWriterAnalysis.h"
#include "engine/SeriesMeasurement.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "instrument/devices/InstrumentChecks.h"
#include "instrument/startup/HardwareDevices.h"
#include "libs/simbench/SimBench.h"
#include "liveview/FrameIntensityTrace.h"
#include "overview/Selections.h"
#include "tests/devices/SimulatedDAQmx.h"
#include "tests/engine/ZentavoskRunFixture.h"
#include "tests/foundation/Spread.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/instrument/QuietInterlock.h"
#include "tests/ui/measurement/gui/BenchLightPath.h"
#include "ui/measurement/gui/ConfigFLIMWin.h"
#include "ui/measurement/gui/MeasFRAPFrame.h"
#include "ui/measurement/gui/MeasFRAPWindows.h"
#include "ui/measurement/gui/OverviewHost.h"

namespace vsk {
namespace {

// How far the post-bleach stage's length may stray from its limit: under the address sanitizer
// on a loaded machine its first and last frames come up to a second late.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kStageSlack = 1.5;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr double kStageSlack = 1.5;
#else
constexpr double kStageSlack = 0.5;
#endif
#else
constexpr double kStageSlack = 0.5;
#endif

namespace fs = std::filesystem;

constexpr double kImagingTransmission = 0.02;
constexpr double kRecoveryPerS = 0.5;

// The stand-in map with the image selections that the FRAP type draws its bleach area in.
class TFRAPOverview : public TStandInOverview {
 public:
  using TStandInOverview::TStandInOverview;
  TSelectionEntries* ImageSelectionList() override { return &Selections; }
  TSelectionEntries Selections{ssImage};
};

// The FRAP frame whose lasers are the bench's laser 0; its set-up and restore can be made to fail.
class TTestFRAPFrame : public TMeasFRAPFrame {
 public:
  using TMeasFRAPFrame::TMeasFRAPFrame;
  bool SetUpLasersForBleaching() override {
    ++SetUps;
    if (FailSetUp) return false;
    SimBench_SetAttenuator(0, 1.0);
    return true;
  }
  bool RestoreLaserSetup() override {
    ++Restores;
    StateAtRestore = FRAPState();
    SimBench_SetAttenuator(0, kImagingTransmission);
    return !FailRestore;
  }
  int SetUps = 0, Restores = 0;
  TFRAPMeasState StateAtRestore = fmsNone;
  bool FailSetUp = false, FailRestore = false;
};

// The unit over the bench, whose preparation for a run can be made to take long, as on a loaded
// machine or with a slow device: the unit's macro times count from its start, after it.
class TSlowStartZentavosk : public TZentavoskDevice {
 public:
  // Counted on the run worker, read by the tests while the run starts.
  std::atomic<int> Prepares = 0;
  int SlowPrepare = 0;  // the preparation (1 the first) that takes long
  std::chrono::milliseconds Late{0};

 protected:
  bool DoPrepareMeasurement(const TOnAddHeaderEntry& OnAddHeaderEntry) override {
    if (++Prepares == SlowPrepare) std::this_thread::sleep_for(Late);
    return TZentavoskDevice::DoPrepareMeasurement(OnAddHeaderEntry);
  }
};

class MeasFRAP : public test::ZentavoskRunFixture {
 protected:
  void SetUp() override {
    ZentavoskRunFixture::SetUp();
    InstallSDVRWriter();
    SimSet(0, "bench", "1");
    SimSet(0, "seed", "5");
    test::ResetBenchLightPath();
    const std::string sample =
        "[bench]\ndark_cps = 0\nafterpulse = 0\ndead_time_ns = 0\nmax_cps = 1e9\n"
        "[species dye]\nbrightness_cps = 2.5e8\ndecay = 2.5\nbleach_per_s = 30000\nrecovery_per_s = " +
        std::to_string(kRecoveryPerS) + "\n[region all]\nshape = rect -100 -100 100 100\nspecies = dye\n";
    char error[256];
    ASSERT_EQ(SimBench_LoadSampleText(sample.c_str(), error, sizeof error), 0) << error;
    SimBench_SetAttenuator(0, kImagingTransmission);
    FSim.SetTimeScale(1.0);
    auto scanner = std::make_unique<TTovaselScanner>();
    ASSERT_TRUE(scanner->Connect("Dev1")) << scanner->LastError();
    Scanner = scanner.get();
    SetGalvoScanner(std::move(scanner));
    auto device = std::make_unique<TSlowStartZentavosk>();
    Device = device.get();
    ASSERT_TRUE(device->Connect(0, T3)) << device->LastError();
    SetActiveTCSPC(std::move(device));
    SetInterlockStateQuery(test::QuietInterlock);
    SetCatalogWriting(true);

    Host = test::ShownHost(1300, 1000);
    ASSERT_NE(Host, nullptr);
    Overview = new TFRAPOverview(Host.get());
    Overview->SetBaseFolder(Folder.Path().string());
    // The view and the scan: 20 µm from (-10 µm, -10 µm); the bleach area 2 µm across its centre.
    Overview->SetViewRect({-10e-6f, -10e-6f, 10e-6f, 10e-6f});
    const double scan[4] = {-10e-6, -10e-6, 20e-6, 20e-6};
    std::copy(std::begin(scan), std::end(scan), Overview->ImageSelection);
    Overview->Selections.AddImage(-1e-6f, -1e-6f, 1e-6f, 1e-6f);
    Frame = new TTestFRAPFrame(Host.get());
    Frame->Construct();
    Frame->MeasTimer->setInterval(100);
    Frame->setGeometry(Host->rect());
    Frame->SetOverViewPanel(Overview);
    SetActiveMeasFrame(Frame);
    Frame->ScannerChanged();
    Frame->show();
    Frame->SetupArranger->SetNumLasers(1);
    Frame->SetupArranger->SetNumDetectors(1);
    Frame->SetupArranger->SetNumAnalysisChannels(1);
    Frame->SetupArranger->Lasers(0).SetIsOn(true);
    TAnalysisChannel& channel = Frame->SetupArranger->AnalysisChannels(0);
    channel.SetName("Channel 1");
    channel.SetPIEIndex(0);
    channel.SetDetectorActive(0, true);
    channel.SetTCSPCChnlActive(0, true);
    Frame->SizeButtonClick(Frame->Size64);
    Frame->ImgGUIHdr->SetBarPosition(10);
    Frame->UseFrameLimit->setChecked(true);
    Frame->FrameLimitEdit->SetValue(3);
    Frame->ChbxPostBlTimeLim->setChecked(true);
    Frame->PostBleachTimeLimitEdit->SetValue(3);
    Frame->BleachingTimeEdt->SetValue(0.1);
    ConfigFRAP().ChooseSeriesMeasurement->SetItemIndex(0);
    ConfigFRAP().SetWriteWJF(true);
    Frame->OnlineConfigFRAPWin->DoTCSPCFitting->SetIsChecked(false);
    // The bench's laser stands for the bleach laser: an item without an assembly.
    Frame->CbxBleachLaser->addItem("485 nm");
    Frame->CbxBleachLaser->setCurrentIndex(0);
  }
  void TearDown() override {
    if (Catalog != nullptr) ForgetVMRCatalog(Catalog);
    if (Frame != nullptr && Frame->IsMeasurementRunning()) {
      ClickStart();
      WaitForIdle();
    }
    ConfigFRAP().SetWriteWJF(false);
    ConfigFRAP().ChooseSeriesMeasurement->SetItemIndex(0);
    SetActiveMeasFrame(nullptr);
    CurrentSeries.reset();
    delete Frame;
    Host.reset();
    ReleaseCurrentMeasurement();
    SetInterlockStateQuery(nullptr);
    SetGalvoScanner(nullptr);
    SetActiveTCSPC(nullptr);
    SetCatalogWriting(false);
    test::ResetBenchLightPath();
    char error[256];
    SimBench_LoadSampleText("[species dye]\ndecay = 3.5\n[region all]\nshape = all\nspecies = dye\n", error,
                            sizeof error);
    ZentavoskRunFixture::TearDown();
  }

  void ClickStart() { QTest::mouseClick(Frame->ImgGUIHdr->StartButton(), Qt::LeftButton); }
  bool WaitForIdle(int Ms = 600000) {
    return QTest::qWaitFor(
        [&] {
          return !Frame->IsMeasurementRunning() && !Frame->MeasTimer->isActive() &&
                 !Frame->TmrBleachingTimer->isActive();
        },
        Ms);
  }
  std::vector<fs::path> MeasFolders() const {
    std::vector<fs::path> folders;
    for (const auto& e : fs::directory_iterator(Folder.Path()))
      if (e.is_directory()) folders.push_back(e.path());
    return folders;
  }
  static std::vector<std::string> FileNames(const fs::path& Dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static bool Has(const std::vector<std::string>& Names, const std::string& Name) {
    return std::find(Names.begin(), Names.end(), Name) != Names.end();
  }
  static std::string ReadAll(const fs::path& File) {
    std::ifstream in(File, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string Shown() const {
    std::string all;
    for (const auto& [type, text] : Prompts) all += text + "\n";
    return all;
  }
  std::vector<std::string> ErrorsShown() const {
    std::vector<std::string> errors;
    for (const auto& [type, text] : Prompts)
      if (type == mtError) errors.push_back(text);
    return errors;
  }

  // The stored curve of the run's one folder: its times and counts, the pre-bleach mean.
  struct TStoredCurve {
    std::vector<double> X, Y;
    int32_t PreBleach = 0, Bleaching = 0, PostBleach = 0;
    double Pre = 0;
    TVMRObject* Result = nullptr;  // the online FRAP result, for the window
  };
  void ReadStoredCurve(TStoredCurve& Out) {
    const std::vector<fs::path> folders = MeasFolders();
    ASSERT_EQ(folders.size(), 1u);
    Catalog = LoadVMRCatalog(folders[0].string());
    ASSERT_NE(Catalog, nullptr);
    TVMRFRAPCurve* curve = nullptr;
    for (int32_t i = 0; i < Catalog->Count(); ++i) {
      TVMRObject* o = Catalog->GetVMRObject(Catalog->CatEntry(i)->GUID());
      if (auto* c = dynamic_cast<TVMRFRAPCurve*>(o)) curve = c;
      if (o != nullptr && o->ClassName() == "TVMROnlineFRAPResult") Out.Result = o;
    }
    ASSERT_NE(curve, nullptr);
    ASSERT_NE(Out.Result, nullptr);
    EXPECT_NE(curve->WJFPreBleach(), nullptr);
    EXPECT_NE(curve->SDVRPreBleach(), nullptr);
    EXPECT_NE(curve->SDVRPostBleach(), nullptr);
    Out.PreBleach = curve->PreBleachingPnts();
    Out.Bleaching = curve->BleachingPnts();
    Out.PostBleach = curve->PostBleachingPnts();
    for (int32_t i = 0; i < curve->NumPoints(); ++i) {
      Out.X.push_back(curve->GetXPoint(i));
      Out.Y.push_back(curve->GetCurvePoint(i));
    }
    ASSERT_EQ(Out.PreBleach, 3);
    ASSERT_EQ(Out.Bleaching, 2);
    ASSERT_EQ(static_cast<int32_t>(Out.Y.size()), 3 + 2 + Out.PostBleach);
    for (int i = 0; i < 3; ++i) Out.Pre += Out.Y[static_cast<size_t>(i)] / 3;
  }
  // The post-bleach points recover at the planted rate from the bleach: right after it at least
  // half the spot is bleached, as the planted recovery leaves it by the first post-bleach frame
  // (on a loaded machine that frame comes a second or more after the bleach), and the missing
  // share 1 - y / pre follows A·exp(-k·t), fitted by least squares over k (A linear for each k):
  // unlike a line through the logarithm of the points above a floor, this is not biased when the
  // first frame comes late and few points stand far above the noise. The last point is the frame
  // the time limit cut short (its bleach area may not have been scanned yet). The rate is measured
  // only while the planted recovery leaves a fifth of the spot bleached at the first frame: on a
  // machine so loaded that the post-bleach start takes seconds, the spot has recovered before the
  // first frame and its curve holds no rate, only the recovery's direction.
  static void ExpectRecoveryAtThePlantedRate(const TStoredCurve& C) {
    const std::vector<double>& x = C.X;
    const std::vector<double>& y = C.Y;
    const std::string shown =
        "times " + ::testing::PrintToString(x) + "\ncounts " + ::testing::PrintToString(y);
    const double first = y[5];
    const size_t complete = y.size() - 1;
    ASSERT_GT(complete, 15u) << shown;
    EXPECT_LT(first, C.Pre * (1 - 0.5 * std::exp(-kRecoveryPerS * (x[5] - x[4])))) << shown;
    EXPECT_GT(y[complete - 1], first) << shown;
    if (0.5 * std::exp(-kRecoveryPerS * (x[5] - x[4])) < 0.2) {
      std::cout << "The first post-bleach frame came " << x[5] - x[4]
                << " s after the bleach: the spot had recovered, its rate is not measured\n";
      return;
    }
    double bestK = 0, bestA = 0, bestResidual = std::numeric_limits<double>::infinity();
    for (double k = 0.05; k < 3; k += 0.001) {
      double me = 0, ee = 0;
      for (size_t i = 5; i < complete; ++i) {
        const double e = std::exp(-k * (x[i] - x[4]));
        me += (1 - y[i] / C.Pre) * e, ee += e * e;
      }
      const double a = me / ee;
      double residual = 0;
      for (size_t i = 5; i < complete; ++i) {
        const double r = 1 - y[i] / C.Pre - a * std::exp(-k * (x[i] - x[4]));
        residual += r * r;
      }
      if (residual < bestResidual) bestResidual = residual, bestK = k, bestA = a;
    }
    // The goal, the planted rate within 30 %, is the bench's, not the run's statistics: the run's
    // frames must leave the fitted rate's spread well inside it. Its standard error comes from the
    // points' scatter about the fitted recovery (s² = the residuals over n - 2 degrees of freedom,
    // times the rate's element of (JᵀJ)⁻¹ of the model's derivatives by A and k); at Student's t
    // of n - 2 degrees of freedom at 1e-4 on both sides (4.1 for 70 frames) a sound program misses
    // the goal in fewer than one run in 10,000, and a run whose frames fall short says so. Runs of
    // 71 frames gave 1.6 % (the first frame 0.35 s after the bleach) to 4.4 % (1.7 s after it). Six
    // runs spread the rate by 4.6 %, two or three times that (the frames' times on a loaded
    // machine scatter the rate more than the points' noise), and the goal holds 6.5 of those.
    const int32_t n = static_cast<int32_t>(complete - 5);
    double aa = 0, ak = 0, kk = 0;
    for (size_t i = 5; i < complete; ++i) {
      const double t = x[i] - x[4], e = std::exp(-bestK * t);
      aa += e * e, ak += -bestA * t * e * e, kk += bestA * bestA * t * t * e * e;
    }
    const double se = std::sqrt(bestResidual / (n - 2) * aa / (aa * kk - ak * ak));
    std::cout << "[ FIGURES  ] the first of " << n << " frames " << x[5] - x[4] << " s after the bleach\n";
    test::ExpectWithinGoal(bestK, kRecoveryPerS, 0.3 * kRecoveryPerS, se, test::StudentQuantile(1e-4, n - 2),
                           "the recovery rate (1/s)");
    if (HasFailure()) std::cout << shown << "\n";
  }

  TVMRCatalog* Catalog = nullptr;
  TSlowStartZentavosk* Device = nullptr;
  test::SimulatedDAQmx FSim;
  TTovaselScanner* Scanner = nullptr;
  std::unique_ptr<QWidget> Host;
  TTestFRAPFrame* Frame = nullptr;
  TFRAPOverview* Overview = nullptr;
  std::vector<std::pair<TMsgDlgType, std::string>> Prompts;
  TPromptAnswerScope Answers{[this](const TPromptRequest& r) {
    Prompts.emplace_back(r.Type, r.Text.toStdString());
    return r.Buttons & mbYes ? ModalResultOf(mbYes) : ModalResultOf(mbOK);
  }};
};

TEST_F(MeasFRAP, AWholeRunStoresItsStagesInOneFolderAndTheCurveRecoversAtThePlantedRate) {
  ClickStart();
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << Shown();
  EXPECT_EQ(Frame->FRAPState(), fmsPreBleach);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Frame->FRAPState() == fmsPostBleach; }, 600000)) << Shown();
  EXPECT_EQ(Frame->Restores, 1);
  EXPECT_EQ(Frame->StateAtRestore, fmsBleaching);
  ASSERT_TRUE(WaitForIdle());
  EXPECT_TRUE(ErrorsShown().empty()) << Shown();
  EXPECT_EQ(Frame->FRAPState(), fmsNone);

  // One folder with both stages' raw files, one entry.
  const std::vector<fs::path> folders = MeasFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].filename().string().rfind("FRAP_", 0), 0u);
  const std::vector<std::string> files = FileNames(folders[0]);
  for (const char* f :
       {"RawImage.wjf", "RawImage.sdvr", "RawImageFRAP.wjf", "RawImageFRAP.sdvr", "index.dvcat"})
    EXPECT_TRUE(Has(files, f)) << f << " " << ::testing::PrintToString(files);
  EXPECT_EQ(Overview->GetMeasEntryCount(), 1);
  // Only the post-bleach files carry the bleach laser; both the bleach area and the type.
  for (const char* f : {"RawImage.sdvr", "RawImageFRAP.sdvr"}) {
    const std::string raw = ReadAll(folders[0] / f);
    EXPECT_NE(raw.find("FLIM;FRAP"), std::string::npos) << f;
    EXPECT_NE(raw.find("FRAPBleachAreaL"), std::string::npos) << f;
    const bool post = std::string(f) == "RawImageFRAP.sdvr";
    EXPECT_EQ(raw.find("FRAPBleachLaserWL") != std::string::npos, post) << f;
    EXPECT_EQ(raw.find("FRAPBleachLaserCW") != std::string::npos, post) << f;
  }

  // The stored curve: the pre-bleach points, two bleach points of 0, the post-bleach points.
  TStoredCurve c;
  ASSERT_NO_FATAL_FAILURE(ReadStoredCurve(c));
  const std::vector<double>& x = c.X;
  const std::vector<double>& y = c.Y;
#if defined(__SANITIZE_THREAD__)
  EXPECT_GT(c.PostBleach, 0);  // the thread sanitizer slows the frames several times
#else
  EXPECT_GT(c.PostBleach, 20);
#endif
  EXPECT_EQ(y[3], 0);
  EXPECT_EQ(y[4], 0);
  for (size_t i = 1; i < x.size(); ++i) EXPECT_GE(x[i], x[i - 1]) << i;
  ASSERT_GT(c.Pre, 200);
#if !defined(__SANITIZE_THREAD__)
  // The post-bleach stage ran for its time limit.
  EXPECT_NEAR(x.back() - x[5], 3.0, kStageSlack);
  // Not under the thread sanitizer: slowed several times, the run's frames come so late after the
  // bleach that the spot has mostly recovered, and the rate has too few points.
  ExpectRecoveryAtThePlantedRate(c);
#endif

  // The curve reopens in the FRAP window with its bleach points.
  TFRAPAnalysisWin window;
  ASSERT_TRUE(TFRAPAnalysisWin::CanHandleThisType(c.Result));
  ASSERT_TRUE(window.LoadByVMR(c.Result)) << window.LastError();
  EXPECT_EQ(window.PreBleachingPnts(), 3);
  EXPECT_EQ(window.BleachingPnts(), 2);
  if (const char* dir = std::getenv("VSK_SAVE_RENDERS")) {
    window.resize(900, 600);
    window.show();
    QTest::qWait(50);
    window.grab().save(QString::fromStdString((fs::path(dir) / "FRAPRunWindow.png").string()));
    Frame->grab().save(QString::fromStdString((fs::path(dir) / "FRAPFrame.png").string()));
  }
}

#if !defined(__SANITIZE_THREAD__)
// The post-bleach frames' times count from the unit's start: a start whose preparation takes
// long (here a second) puts them that much later after the bleach, where the planted recovery
// has them. The run's timer, started again at the bleach's start, ticks while that preparation
// waits (the bleach takes 0.1 s of its 0.6 s): the tick belongs to no run yet and starts no
// second post-bleach stage over the first.
TEST_F(MeasFRAP, APostBleachStartThatTakesLongKeepsTheFramesAtTheirTimeAfterTheBleach) {
  // The first is the unit's short look at the decay before the session's first image (this
  // process may have run one already), the second the pre-bleach stage's.
  FirstMeasurement = true;
  Device->SlowPrepare = 3;
  Device->Late = std::chrono::milliseconds(1000);
  Frame->MeasTimer->setInterval(600);
  ClickStart();
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << Shown();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Frame->FRAPState() == fmsPostBleach; }, 600000)) << Shown();
  ASSERT_TRUE(WaitForIdle());
  EXPECT_TRUE(ErrorsShown().empty()) << Shown();
  EXPECT_EQ(Device->Prepares.load(), 3);
  EXPECT_EQ(Frame->Restores, 1);
  TStoredCurve c;
  ASSERT_NO_FATAL_FAILURE(ReadStoredCurve(c));
  ASSERT_GT(c.Pre, 200);
  EXPECT_GT(c.X[5] - c.X[4], 1.0);
  ExpectRecoveryAtThePlantedRate(c);
}
#endif

// A Stop clicked while the post-bleach stage waits for its devices ends the run at the run's next
// tick. Until then the button stays disabled: a click there would start a run over the ending one.
TEST_F(MeasFRAP, AStopClickedWhileAStageStartsLeavesTheButtonDisabledUntilTheRunHasEnded) {
  FirstMeasurement = true;
  Device->SlowPrepare = 3;
  Device->Late = std::chrono::milliseconds(2500);
  Frame->MeasTimer->setInterval(1500);
  // The stage's start waits for its devices in an event loop of its own: the click comes from a
  // timer there, as the user's would.
  bool clicked = false, offered = false, disabled = false;
  QString caption;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (clicked || Device->Prepares.load() != 3 || !Frame->RunStartUnderWay()) return;
    clicked = true;
    offered = Frame->ImgGUIHdr->StartEnabled();
    caption = Frame->ImgGUIHdr->StartButton()->text();
    ClickStart();
    disabled = !Frame->ImgGUIHdr->StartEnabled();
  });
  poll.start();
  ClickStart();
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << Shown();
  ASSERT_TRUE(QTest::qWaitFor([&] { return clicked || !Frame->IsMeasurementRunning(); }, 600000)) << Shown();
  poll.stop();
  ASSERT_TRUE(clicked) << "the post-bleach stage started without the timer's click";
  EXPECT_TRUE(offered) << "the stage's start offers its Stop";
  EXPECT_EQ(caption, "Stop");
  EXPECT_TRUE(disabled);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Frame->RunStartUnderWay(); }, 600000));
  // The stage has started; its run ends at the timer's next tick.
  if (Frame->MeasTimer->isActive()) {
    EXPECT_EQ(Frame->FRAPState(), fmsPostBleach);
    EXPECT_FALSE(Frame->ImgGUIHdr->StartEnabled());
    EXPECT_FALSE(Frame->ImgGUIHdr->PrevEnabled());
    ClickStart();
  } else {
    std::cout << "The run ended before the stage's start had returned: nothing to click\n";
  }
  ASSERT_TRUE(WaitForIdle());
  EXPECT_EQ(Device->Prepares.load(), 3) << "no run started over the ending one";
  EXPECT_EQ(Frame->FRAPState(), fmsNone);
  EXPECT_TRUE(Frame->ImgGUIHdr->StartEnabled());
  EXPECT_EQ(Frame->ImgGUIHdr->StartButton()->text(), "Start");
  EXPECT_EQ(MeasFolders().size(), 1u);
  EXPECT_EQ(Overview->GetMeasEntryCount(), 1);
  EXPECT_TRUE(ErrorsShown().empty()) << Shown();
}

TEST_F(MeasFRAP, AStopWhileBleachingRestoresTheLasersAtTheNextPollAndStoresThePreBleachData) {
  Frame->BleachingTimeEdt->SetValue(20);
  ClickStart();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Frame->FRAPState() == fmsBleaching; }, 600000)) << Shown();
  ASSERT_TRUE(Frame->TmrBleachingTimer->isActive());
  EXPECT_EQ(Frame->Restores, 0);
  ClickStart();
  ASSERT_TRUE(WaitForIdle(5000));
  EXPECT_EQ(Frame->Restores, 1);
  EXPECT_EQ(Frame->StateAtRestore, fmsBleaching);
  EXPECT_FALSE(Scanner->IsScanning());
  EXPECT_EQ(Frame->FRAPState(), fmsNone);
  const std::vector<fs::path> folders = MeasFolders();
  ASSERT_EQ(folders.size(), 1u);
  const std::vector<std::string> files = FileNames(folders[0]);
  EXPECT_TRUE(Has(files, "RawImage.sdvr"));
  EXPECT_FALSE(Has(files, "RawImageFRAP.sdvr"));
  EXPECT_TRUE(Has(files, "index.dvcat"));
  EXPECT_EQ(Overview->GetMeasEntryCount(), 1);
  EXPECT_TRUE(Frame->ImgGUIHdr->StartEnabled());
}

// A bleaching stage that cannot start (its lasers, scan preparation or scan start fail) and one
// whose lasers cannot be restored: the pre-bleach data are stored and the instrument and the
// frame are given back.
TEST_F(MeasFRAP, AFailedStageGivesBackTheScanAndTheLasersAndLeavesTheFrameIdleWithThePreBleachEntry) {
  struct TCase {
    const char* What;
    bool FailSetUp, FailRestore;
    int Restores;
  };
  const TCase cases[] = {{"laser set-up fails", true, false, 1}, {"laser restore fails", false, true, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    for (const fs::path& f : MeasFolders()) fs::remove_all(f);
    const int entries = Overview->GetMeasEntryCount();
    Frame->Restores = 0;
    Frame->FailSetUp = c.FailSetUp;
    Frame->FailRestore = c.FailRestore;
    ClickStart();
    ASSERT_TRUE(Frame->IsMeasurementRunning()) << Shown();
    ASSERT_TRUE(WaitForIdle(600000));
    EXPECT_EQ(Frame->Restores, c.Restores);
    // The pre-bleach scan as it was: the view at 64 pixels, not the bleach area.
    const TScanParameter& p = Scanner->ScanParameter();
    EXPECT_NEAR(p.FastLength, 20e-6, 1e-9);
    EXPECT_EQ(p.FastPixels, 64);
    EXPECT_EQ(Frame->FRAPState(), fmsNone);
    EXPECT_FALSE(Frame->IsMeasurementRunning());
    EXPECT_TRUE(Frame->ImgGUIHdr->StartEnabled());
    EXPECT_EQ(Frame->ImgGUIHdr->StartButton()->text(), "Start");
    EXPECT_EQ(Overview->GetMeasEntryCount(), entries + 1);
    const std::vector<fs::path> folders = MeasFolders();
    ASSERT_EQ(folders.size(), 1u);
    const std::vector<std::string> files = FileNames(folders[0]);
    EXPECT_TRUE(Has(files, "RawImage.sdvr"));
    EXPECT_TRUE(Has(files, "index.dvcat"));
    EXPECT_FALSE(Has(files, "RawImageFRAP.sdvr"));
    EXPECT_EQ(CurrentCatalog, nullptr) << "the catalog is released";
  }
}

TEST_F(MeasFRAP, StartsThatFRAPCannotRunAreRefusedWithoutAFolder) {
  struct TCase {
    const char* What;
    std::function<void()> Arrange;
    const char* Message;
  };
  const TCase cases[] = {
      {"a tiling",
       [&] {
         Overview->NextCoordsResult = stTile;
         Overview->NextTilingPlan.TilesX = 2;
         Overview->NextTilingPlan.TilesY = 2;
       },
       "Cannot combine a tiling measurement with FRAP."},
      {"no bleach laser", [&] { Frame->CbxBleachLaser->setCurrentIndex(-1); },
       "There is no bleaching laser selected."},
      {"a time series",
       [&] {
         ConfigFRAP().ChooseSeriesMeasurement->SetItemIndex(1);
         ConfigFRAP().NumTimeSeries->SetValue(3);
       },
       "Cannot combine a series measurement with FRAP."},
      {"the bleach area outside the view",
       [&] {
         Overview->Selections[0]->SelectionRect = {9e-6f, 9e-6f, 12e-6f, 12e-6f};
       },
       "The bleaching area is outside of the overview."},
      {"no bleach area", [&] { Overview->Selections.Clear(); }, "There is no valid bleaching area selected."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    Prompts.clear();
    c.Arrange();
    ClickStart();
    EXPECT_FALSE(Frame->IsMeasurementRunning());
    EXPECT_EQ(Frame->FRAPState(), fmsNone);
    EXPECT_NE(Shown().find(c.Message), std::string::npos) << Shown();
    EXPECT_TRUE(MeasFolders().empty());
    EXPECT_EQ(CurrentSeries, nullptr);
    // Back to a start that would run.
    Overview->NextCoordsResult = stStart;
    Frame->CbxBleachLaser->setCurrentIndex(0);
    ConfigFRAP().ChooseSeriesMeasurement->SetItemIndex(0);
    if (Overview->Selections.Count() == 0) Overview->Selections.AddImage(-1e-6f, -1e-6f, 1e-6f, 1e-6f);
    Overview->Selections[0]->SelectionRect = {-1e-6f, -1e-6f, 1e-6f, 1e-6f};
  }
}

// A preview needs neither beam blanking nor an area inside the view; it makes the FRAP traces
// without showing them and stays out of the stages.
TEST_F(MeasFRAP, APreviewStaysOutOfTheStagesAndStoresNothing) {
  Overview->Selections[0]->SelectionRect = {9e-6f, 9e-6f, 12e-6f, 12e-6f};
  QTest::mouseClick(Frame->ImgGUIHdr->PreviewButton(), Qt::LeftButton);
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << Shown();
  EXPECT_EQ(Frame->FRAPState(), fmsNone);
  EXPECT_EQ(Frame->FRAPTraces().size(), 1u);
  for (TLiveViewBase* v : Overview->ListedLiveViews()) EXPECT_NE(v->ClassName(), "TFRAPTrace");
  QTest::qWait(300);
  ClickStart();
  ASSERT_TRUE(WaitForIdle());
  EXPECT_EQ(Frame->FRAPState(), fmsNone);
  EXPECT_EQ(Frame->SetUps, 0);
  EXPECT_TRUE(MeasFolders().empty());
  EXPECT_TRUE(ErrorsShown().empty()) << Shown();
}

TEST_F(MeasFRAP, TheFrameOpensWithTheStoredAreaAndResetsOnlyThePostBleachLimits) {
  // A fresh map gets the stored (default) area: a 10 µm square on the origin.
  TFRAPOverview fresh(Host.get());
  Frame->SetOverViewPanel(&fresh);
  Frame->OpenMeasurementGUI();
  ASSERT_EQ(fresh.Selections.Count(), 1);
  EXPECT_FLOAT_EQ(fresh.Selections[0]->SelectionRect.Left, -5e-6f);
  EXPECT_FLOAT_EQ(fresh.Selections[0]->SelectionRect.Bottom, 5e-6f);
  EXPECT_TRUE(fresh.ImageSelectionEnabled()) << "the bleach area is drawn on the map";
  // The square box squares the current area on its longer side.
  fresh.Selections[0]->SelectionRect = {0, 0, 4e-6f, 1e-6f};
  QTest::mouseClick(Frame->ChBxSquareBlArea, Qt::LeftButton, {},
                    QPoint(5, Frame->ChBxSquareBlArea->height() / 2));
  EXPECT_TRUE(Frame->ChBxSquareBlArea->isChecked());
  EXPECT_FLOAT_EQ(fresh.Selections[0]->SelectionRect.Bottom, 4e-6f);
  EXPECT_EQ(fresh.Selections[0]->AspectRatio, 1);
  Frame->SetOverViewPanel(Overview);

  Frame->ChbxPostBlFramLim->setChecked(true);
  Frame->PostBleachFrameLimitEdit->SetValue(9);
  Frame->PostBleachTimeLimitEdit->SetValue(8);
  Frame->BleachingTimeEdt->SetValue(2.5);
  EXPECT_TRUE(Frame->PostBleachFrameLimitEdit->isVisibleTo(Frame));
  Frame->ResetUserSettingsClick(nullptr);
  EXPECT_FALSE(Frame->ChbxPostBlFramLim->isChecked());
  EXPECT_FALSE(Frame->PostBleachFrameLimitEdit->isVisibleTo(Frame));
  EXPECT_FALSE(Frame->PostBleachTimeLimitEdit->isVisibleTo(Frame));
  EXPECT_EQ(Frame->PostBleachFrameLimitEdit->Value(), 5);
  EXPECT_EQ(Frame->PostBleachTimeLimitEdit->Value(), 5);
  EXPECT_EQ(Frame->PostBleachPhotLimitEdit->Value(), 1000);
  EXPECT_DOUBLE_EQ(Frame->BleachingTimeEdt->Value(), 2.5);
}

TEST_F(MeasFRAP, TheLauncherMakesTheFRAPFrame) {
  RegisterImagingFrames();
  std::unique_ptr<TMeasBaseFrame> frame(CreateMeasFrame("TMeasFRAPFrame", "FRAP", Host.get()));
  ASSERT_NE(frame, nullptr);
  EXPECT_NE(dynamic_cast<TMeasFRAPFrame*>(frame.get()), nullptr);
  EXPECT_EQ(frame->ClassName(), "TMeasFRAPFrame");
}

}  // namespace
}  // namespace vsk

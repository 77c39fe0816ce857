// The FCS in cells type: images of the cells scanned one way with the long learning time and
// without FCS tags, point runs with the in-cells correlation (channels whatever the curves, the
// brightness always shown, the lag at least 1 ms), the question before a point series without a
// stop condition, and the shared FCS settings window storing under the shown frame's group; and a
// whole point run in a cell whose stored curve is a plain correlation of its stored photons and
// whose online fit, stored fit and the FCS window's fit of that curve meet the diffusion time and
// molecules the bench made.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTest>

#include <algorithm>
#include <cmath>

#include "analysis/gui/FCSAnalysisWin.h"
#include "data/VMRCatalog.h"
#include "data/VMRTCSPCResult.h"
#include "devices/ScannerInterface.h"
#include "fitting/FCSFit.h"
#include "foundation/SettingsManager.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/HardwareUnit.h"
#include "liveview/ImageLive.h"
#include "liveview/online/FCSTracer.h"
#include "tests/analysis/CorrelationPrograms.h"
#include "tests/platform/TempFolder.h"
#include "tests/ui/measurement/gui/PointRunFixture.h"
#include "tests/ui/measurement/gui/StoredPhotons.h"
#include "ui/measurement/gui/ConfigFCSWin.h"
#include "ui/measurement/gui/ConfigFLIMWin.h"
#include "ui/measurement/gui/MeasFCSFrame.h"
#include "ui/measurement/gui/MeasFCSInCellsFrame.h"
#include "ui/measurement/gui/OnlineConfigFCSWin.h"
#include "ui/plot/fitvis/FittedCurveStore.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

class MeasFCSInCells : public test::PointRunFixture<TMeasFCSInCellsFrame> {
 protected:
  static void SetUpTestSuite() { test::StartCorrelationPrograms(); }
  void SetUp() override {
    ZentavoskRunFixture::SetUp();
    if (HasFatalFailure()) return;
    SimSet(0, "seed", "3");
    char error[256];
    ASSERT_EQ(SimBench_LoadSampleText(Sample(), error, sizeof error), 0) << error;
    StartBench(T3);
    if (HasFatalFailure()) return;
    const double selection[4] = {-10e-6, -10e-6, 20e-6, 20e-6};
    std::copy(std::begin(selection), std::end(selection), Overview->ImageSelection);
    Frame->ScannerChanged();
    Frame->SizeButtonClick(Frame->Size64);
    Frame->ImgGUIHdr->SetBarPosition(10);
    ConfigFCSWin().ChooseSeriesMeasurement->SetItemIndex(0);
    ConfigFLIMWin().ChooseSeriesMeasurement->SetItemIndex(0);
    Online().FCSChoosePerformFit->SetIsChecked(false);
    Online().DoTCSPCFitting->SetIsChecked(false);
    Channels({0});
    Frame->Correlation().FillChannels(true);
  }
  void TearDown() override {
    if (Frame != nullptr && Frame->IsMeasurementRunning()) {
      QTest::mouseClick(Frame->ImgGUIHdr->StartButton(), Qt::LeftButton);
      WaitForIdle();
    }
    ConfigFCSWin().ChooseSeriesMeasurement->SetItemIndex(0);
    ConfigFCSWin().SetWriteWJF(false);
    ConfigFLIMWin().SetIsBidir(false);
    PointRunFixture::TearDown();
  }
  TOnlineConfigFCSInCellsWin& Online() { return *Frame->OnlineConfigFCSInCellsWin; }
  // A cell stained all over with a still dye.
  virtual const char* Sample() const {
    return "[species dye]\nbrightness_cps = 2e6\ndecay = 2.5\n[region all]\nshape = rect -100 -100 100 100\n"
           "species = dye\n";
  }
};

TEST_F(MeasFCSInCells, AnImageOfTheCellsScansOneWayAndCarriesNoFCSTags) {
  EXPECT_EQ(Frame->AdditionalBox->title(), "Correlation");
  EXPECT_TRUE(Frame->PointPanel->isVisibleTo(Frame));
  EXPECT_TRUE(Frame->ImagingPanel->isVisibleTo(Frame));
  EXPECT_EQ(Frame->GridButton->text(), "Define Grid");
  EXPECT_EQ(Frame->GetSetLaserPower(), lpFullPower);
  ConfigFLIMWin().SetIsBidir(true);
  ConfigFCSWin().SetWriteWJF(true);
  Frame->UseFrameLimit->setChecked(true);
  Frame->FrameLimitEdit->SetValue(1);
  QTest::mouseClick(Frame->ImgGUIHdr->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << LastPrompt();
  TScanner* scanner = CurrentScanner();
  ASSERT_NE(scanner, nullptr);
  EXPECT_FALSE(scanner->ScanParameter().IsBidirectional) << "whatever the imaging window asks";
  ASSERT_TRUE(WaitForIdle());
  for (const auto& [type, text] : Prompts) EXPECT_NE(type, mtError) << text;
  const std::vector<fs::path> folders = MeasFolders();
  ASSERT_EQ(folders.size(), 1u);
  // The raw photon file follows the FCS window's choice.
  ASSERT_TRUE(fs::exists(folders[0] / "RawImage.wjf"));
  for (const char* file : {"RawImage.sdvr", "RawImage.wjf"}) {
    const std::string raw = ReadAll(folders[0] / file);
    EXPECT_NE(raw.find("MeasurementType"), std::string::npos) << file;
    for (const char* tag : {"FCSCorrelationChannels", "FCSMaxLagTime", "FCSNSub", "UseFLCSBkgr"})
      EXPECT_EQ(raw.find(tag), std::string::npos) << file << " " << tag;
  }
}

TEST_F(MeasFCSInCells, DuringAnImagePreviewAnExportClickClearsTheImagesExports) {
  QTest::mouseClick(Frame->ImgGUIHdr->PreviewButton(), Qt::LeftButton);
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << LastPrompt();
  std::vector<TImageLive*> images;
  for (TLiveViewBase* v : Overview->ListedLiveViews())
    if (auto* image = dynamic_cast<TImageLive*>(v)) images.push_back(image);
  ASSERT_FALSE(images.empty()) << ::testing::PrintToString(ListedNames());
  for (TImageLive* image : images) {
    image->SetDoAutoExpBmp(true);
    image->SetDoAutoExpTiff(true);
  }
  Online().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Online(), 5000));
  QCheckBox* box = Online().DoAutoExpBmp->CheckBox();
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !images[0]->DoAutoExpBmp(); }, 600000));
  for (TImageLive* image : images) {
    EXPECT_FALSE(image->DoAutoExpBmp());
    EXPECT_FALSE(image->DoAutoExpTiff());
  }
  Online().hide();
  QTest::mouseClick(Frame->ImgGUIHdr->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitForIdle());
}

TEST_F(MeasFCSInCells, APointRunCorrelatesTheChosenChannelWhateverTheCurvesAndTagsItsFile) {
  // Every curve off, a lag of 0 and the default analysis "Image", which a point run does not have.
  for (int32_t i = 0; i < 3; ++i) Online().VisibleFCSCurves->SetIsChecked(i, false);
  Online().MaxLag->SetMin(0);
  Online().MaxLag->SetValue(0);
  Online().IsCPMVisible->SetIsChecked(false);
  Online().ChooseDefaultAnalysis->SetItemIndex(3);
  TimeLimit(0.3);
  ClickStart();
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << LastPrompt();
  TFCSTracer* tracer = Frame->FCSTracer();
  ASSERT_NE(tracer, nullptr);
  EXPECT_TRUE(tracer->ChannelA.test(1));
  EXPECT_TRUE(tracer->ChannelB.test(1));
  EXPECT_DOUBLE_EQ(tracer->MaxLagTime(), 0.001) << "at least 1 ms, as in vitro";
  const std::vector<std::string> views = ListedNames();
  EXPECT_NE(std::find(views.begin(), views.end(), "TLiveCPMTrace:Molecular brightness"), views.end())
      << ::testing::PrintToString(views);
  EXPECT_EQ(Overview->LiveViewIndex(), 0);
  ASSERT_TRUE(WaitForIdle());
  const std::vector<fs::path> folders = MeasFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].filename().string().rfind("FCS_", 0), 0u);
  const std::string raw = ReadAll(folders[0] / "RawData.wjf");
  std::string map(256, '.');
  map[1] = 'x';
  EXPECT_NE(raw.find(map), std::string::npos);
  EXPECT_NE(raw.find("FCSMaxLagTime"), std::string::npos);
}

TEST_F(MeasFCSInCells, APointSeriesWithoutAStopConditionAsksFirstAndOnlyYesGoesOn) {
  ConfigFCSWin().ChooseSeriesMeasurement->SetItemIndex(1);
  ConfigFCSWin().NumTimeSeries->SetValue(2);
  Frame->UsePhotonLimitP->setChecked(false);
  Frame->UseTimeLimitP->setChecked(false);
  AnswerNo = true;
  ClickStart();
  EXPECT_FALSE(Frame->IsMeasurementRunning());
  ASSERT_EQ(Prompts.size(), 1u);
  EXPECT_EQ(Prompts[0].first, mtWarning);
  EXPECT_EQ(Prompts[0].second, TMeasFCSInCellsFrame::kNoStopQuestion);
  EXPECT_TRUE(MeasFolders().empty());
  // Yes: the base frame's own question follows once the series exists.
  AnswerNo = false;
  Prompts.clear();
  EXPECT_TRUE(Frame->IsPointMeasurementAllowed());
  ASSERT_EQ(Prompts.size(), 1u);
  // With a stop condition nothing is asked.
  Prompts.clear();
  Frame->UseTimeLimitP->setChecked(true);
  EXPECT_TRUE(Frame->IsPointMeasurementAllowed());
  EXPECT_TRUE(Prompts.empty());
}

// A point in a cell's cytosol: two molecules of one species diffusing through the focus
// (τD = w0²/4D ≈ 156 µs).
class MeasFCSInCellsRun : public MeasFCSInCells {
 protected:
  const char* Sample() const override {
    return "[species dye]\nbrightness_cps = 1e5\ndecay = 3.5\n"
           "[diffusion cytosol]\nmolecules = 2\ndiffusion_um2_s = 100\nbrightness_cps = 1.5e5\nspecies = "
           "dye\n";
  }
};

// The diffusion time (µs) and molecules of the one-species model of `Fit` beside the bench's.
void ExpectTheBenchsDiffusion(TFitBase* Fit, double TauDUs, double N, const char* Which) {
  ASSERT_NE(Fit, nullptr) << Which;
  TModelDataBase* model = Fit->Items(FCSCandidateOf(1, 0));
  ASSERT_NE(model, nullptr) << Which;
  ASSERT_TRUE(model->IsPlotted()) << Which;
  EXPECT_NEAR(model->FitParam(TFCSData::kTau1)->FittedValue, TauDUs, 0.05 * TauDUs) << Which;
  EXPECT_NEAR(model->FitParam(TFCSData::kN)->FittedValue, N, 0.1 * N) << Which;
}

// A plain multiple-tau correlation G(τ) - 1 of photon time tags (in units of GlobRes seconds),
// normalised by the means of the overlapping parts: 1 µs bins and lags 1 … 16 of them, then at
// each level bins twice as wide and lags 8 … 15 of those, up to MaxLag seconds.
struct TCorrelationPoint {
  double Lag, Width, G;  // seconds, the bin width of its level, G(τ) - 1
};
std::vector<TCorrelationPoint> PlainMultipleTau(const std::vector<int64_t>& Times, double GlobRes,
                                                double MaxLag) {
  std::vector<TCorrelationPoint> points;
  if (Times.size() < 2) return points;
  const auto [first, last] = std::minmax_element(Times.begin(), Times.end());
  const double base = 1e-6;
  // Counts of 16 bits: the widest bins of a 100 ms lag hold some thousand photons of these runs.
  std::vector<uint16_t> bins(static_cast<size_t>(static_cast<double>(*last - *first) * GlobRes / base) + 1,
                             0);
  for (const int64_t t : Times)
    ++bins[std::min(bins.size() - 1, static_cast<size_t>(static_cast<double>(t - *first) * GlobRes / base))];
  const auto g = [&](size_t k) {
    const size_t n = bins.size() - k;
    double ab = 0, a = 0, b = 0;
    for (size_t i = 0; i < n; ++i) {
      ab += static_cast<double>(bins[i]) * static_cast<double>(bins[i + k]);
      a += bins[i];
      b += bins[i + k];
    }
    return ab * static_cast<double>(n) / (a * b) - 1;
  };
  for (size_t k = 1; k <= 16; ++k) points.push_back({static_cast<double>(k) * base, base, g(k)});
  for (double width = 2 * base; bins.size() > 32; width *= 2) {
    for (size_t i = 0; i + 1 < bins.size(); i += 2)
      bins[i / 2] = static_cast<uint16_t>(bins[i] + bins[i + 1]);
    bins.resize(bins.size() / 2);
    for (size_t k = 8; k < 16; ++k) {
      if (static_cast<double>(k) * width > MaxLag * (1 + 1e-9)) return points;
      points.push_back({static_cast<double>(k) * width, width, g(k)});
    }
  }
  return points;
}

// A 30 s run started from the frame with the online fit: its stored fit, reopened from the
// catalog and in the FCS window, and the window's new fit of the stored curve each meet the
// bench's diffusion time and mean number of molecules.
TEST_F(MeasFCSInCellsRun, APointRunsFitsMeetTheBenchsDiffusionTimeAndMoleculesStoredAndInTheWindow) {
  Online().FCSChoosePerformFit->SetIsChecked(true);
  Online().MaxLag->SetValue(100);
  TimeLimit(30);
  ClickStart();
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << LastPrompt();
  ASSERT_TRUE(WaitForIdle(1800000));
  for (const auto& [type, text] : Prompts) EXPECT_NE(type, mtError) << text;
  double N = 0, tauD = 0;
  ASSERT_NO_FATAL_FAILURE(SolutionTruth(N, tauD));
  EXPECT_NEAR(tauD, 156.25, 1e-6);

  const TRunCatalog catalog = LoadRunCatalog();
  ASSERT_NE(catalog, nullptr);
  auto* stored = static_cast<TVMRFCSFitResult*>(FindResult(catalog.get(), [](TVMRObject* o) {
    return o->InheritsFrom(TVMRFCSFitResult::StaticClass()) && o->Name() == " FCS Fit AA";
  }));
  ASSERT_NE(stored, nullptr) << "no online fit stored";
  ASSERT_GT(stored->FitCurveCount(), 0);
  std::vector<TVMRFittedCurve*> curves;
  for (int32_t k = 0; k < stored->FitCurveCount(); ++k) curves.push_back(stored->GetFittedCurve(k));
  const std::unique_ptr<TFitBase> online = LoadInitFCSGaussfromFittedCurve(ftFCS, curves);
  ExpectTheBenchsDiffusion(online.get(), tauD, N, "the stored online fit");

  // The stored curve, averaged over the bin of each lag of a plain correlation of the stored
  // photons, is that correlation within 1 % of its amplitude at 20 µs, from 20 µs to 100 ms.
  TVMRFCSCurve* curve = stored->FCSCurve();
  ASSERT_NE(curve, nullptr);
  auto* wjf = FindOf<TVMRWJFFile>(catalog.get());
  ASSERT_NE(wjf, nullptr) << "no photon file stored";
  std::vector<int64_t> times;
  double globRes = 0;
  std::string error;
  ASSERT_TRUE(test::ReadPhotonTimes(*wjf, times, globRes, error)) << error;
  const std::vector<TCorrelationPoint> plain = PlainMultipleTau(times, globRes, 0.1);
  double amplitude = 0;
  int32_t compared = 0;
  for (const TCorrelationPoint& p : plain) {
    if (p.Lag < 20e-6 * (1 - 1e-9)) continue;
    if (amplitude == 0) amplitude = p.G;
    double sum = 0;
    int32_t n = 0;
    for (int32_t i = 0; i < curve->NumPoints(); ++i) {
      const double lag = curve->GetXPoint(i) * 1e-3;  // ms
      if (lag >= p.Lag - p.Width / 2 && lag < p.Lag + p.Width / 2) {
        sum += curve->GetCurvePoint(i);
        ++n;
      }
    }
    if (n == 0) continue;
    ++compared;
    EXPECT_NEAR(sum / n, p.G, 0.01 * amplitude) << "at " << p.Lag * 1e6 << " µs";
  }
  EXPECT_NEAR(amplitude, 1 / N / (1 + 20 / tauD) / std::sqrt(1 + 20 / (25 * tauD)), 0.1 * amplitude)
      << "the bench's 3-D diffusion at 20 µs (its focus is 5 times as long as wide)";
  EXPECT_GT(compared, 90);

  std::vector<std::string> messages;
  const auto shown = TFCSAnalysisWin::ShowMessage();
  TFCSAnalysisWin::ShowMessage() = [&](const std::string& text) { messages.push_back(text); };
  {
    TFCSAnalysisWin window;
    window.show();
    ASSERT_TRUE(window.LoadByVMR(stored)) << window.LastError();
    ASSERT_TRUE(window.HasFit());
    EXPECT_EQ(window.FCSType(), fcsAA);
    ExpectTheBenchsDiffusion(window.FCSFit(), tauD, N, "the reopened fit");
    QTest::mouseClick(window.NewFitBtn(), Qt::LeftButton);
    ASSERT_TRUE(window.HasFit());
    ExpectTheBenchsDiffusion(window.FCSFit(), tauD, N, "the window's fit of the stored curve");
  }
  TFCSAnalysisWin::ShowMessage() = shown;
  EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);
}

// Both FCS frames on the program's GUI settings store: the shared settings window stores under
// the group of the frame that is shown, not the one that registered last.
class FCSSharedSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearDataFolderCache();
    CreateSettingsManager();
    Host = test::ShownHost(1300, 1000);
  }
  void TearDown() override {
    SetActiveMeasFrame(nullptr);
    InCells.reset();
    InVitro.reset();
    Host.reset();
    FreeSettingsManager();
    ClearDataFolderCache();
  }
  test::TempFolder Data;
  test::ScopedEnv DataEnv{"VESKARON_DATA", Data.Path().c_str()};
  std::unique_ptr<QWidget> Host;
  std::unique_ptr<TMeasFCSFrame> InVitro;
  std::unique_ptr<TMeasFCSInCellsFrame> InCells;
};

TEST_F(FCSSharedSettings, TheShownFrameStoresUnderItsOwnGroup) {
  InVitro = std::make_unique<TMeasFCSFrame>(Host.get());
  InVitro->Construct();
  InCells = std::make_unique<TMeasFCSInCellsFrame>(Host.get());
  InCells->Construct();  // registers last
  SetActiveMeasFrame(InVitro.get());
  InVitro->OpenMeasurementGUI();
  ConfigFCSWin().NumTimeSeries->SetValue(4);
  InVitro->CloseMeasurementGUI();
  TSettingsManager* store = GUISettings();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->GetInteger(store->GetSettingsHandle("TMeasFCSFrame", "TSeriesNumPoints"), 0), 4);
  EXPECT_EQ(store->GetInteger(store->GetSettingsHandle("TMeasFCSInCellsFrame", "TSeriesNumPoints"), 0), 10);
  // The in-cells frame opens: its group again.
  SetActiveMeasFrame(InCells.get());
  InCells->OpenMeasurementGUI();
  EXPECT_EQ(ConfigFCSWin().BoundGroup(), "TMeasFCSInCellsFrame");
  ConfigFCSWin().NumTimeSeries->SetValue(7);
  InCells->CloseMeasurementGUI();
  EXPECT_EQ(store->GetInteger(store->GetSettingsHandle("TMeasFCSInCellsFrame", "TSeriesNumPoints"), 0), 7);
  EXPECT_EQ(store->GetInteger(store->GetSettingsHandle("TMeasFCSFrame", "TSeriesNumPoints"), 0), 4);
}

}  // namespace
}  // namespace vsk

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
#include <iostream>
#include <vector>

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
#include "tests/export/H5Contents.h"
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

// The correlation G(τ) - 1 of photon time tags on given lag bins, counted pair by pair: for each
// leading photon the photons whose distance lies in each bin [Edges[i], Edges[i + 1]) (time
// tags), normalised by the bin's width, the leading photons and the run's mean rate. The leading
// photons are those with partners in every bin (the last Edges.back() of the run leads none).
// The run is cut into Segments of equal time by the leading photon's time; each segment's curve,
// normalised by its own mean rate (so that the slow changes of the intensity from segment to
// segment do not count as noise of the correlation), gives the spread: the standard error of the
// whole curve is their standard deviation over the square root of their number. The segments'
// rates give the relative standard error of the run's mean rate, by which a curve normalised on
// part of the run may stand apart from the whole run's at every lag.
struct TPairCorrelation {
  std::vector<double> G, StdErr;
  double RateStdErr = 0;
};
TPairCorrelation PairCorrelation(const std::vector<int64_t>& Times, const std::vector<int64_t>& Edges,
                                 int32_t Segments) {
  TPairCorrelation r;
  const size_t bins = Edges.size() - 1, n = Times.size();
  if (n < 2 || bins < 1) return r;
  const int64_t first = Times.front(), last = Times.back();
  const int64_t leadEnd = last - Edges.back();
  const double rate = static_cast<double>(n) / static_cast<double>(last - first);
  const double segment = static_cast<double>(leadEnd - first) / Segments;
  std::vector<std::vector<int64_t>> pairs(static_cast<size_t>(Segments), std::vector<int64_t>(bins, 0));
  std::vector<int64_t> leading(static_cast<size_t>(Segments), 0);
  std::vector<size_t> at(Edges.size(), 0);  // per edge: the first photon at or past it
  for (size_t j = 0; j < n && Times[j] < leadEnd; ++j) {
    const size_t k = std::min<size_t>(static_cast<size_t>(Segments) - 1,
                                      static_cast<size_t>(static_cast<double>(Times[j] - first) / segment));
    ++leading[k];
    for (size_t e = 0; e < Edges.size(); ++e)
      while (at[e] < n && Times[at[e]] < Times[j] + Edges[e]) ++at[e];
    for (size_t i = 0; i < bins; ++i) pairs[k][i] += static_cast<int64_t>(at[i + 1] - at[i]);
  }
  double all = 0, squares = 0;
  for (int64_t l : leading)
    all += static_cast<double>(l), squares += static_cast<double>(l) * static_cast<double>(l);
  const double meanLeading = all / Segments;
  r.RateStdErr = std::sqrt(std::max(0.0, squares / Segments - meanLeading * meanLeading) * Segments /
                           (Segments - 1.0) / Segments) /
                 meanLeading;
  r.G.assign(bins, 0);
  r.StdErr.assign(bins, 0);
  for (size_t i = 0; i < bins; ++i) {
    const double width = static_cast<double>(Edges[i + 1] - Edges[i]);
    double sum = 0, mean = 0;
    std::vector<double> g(static_cast<size_t>(Segments));
    for (size_t k = 0; k < g.size(); ++k) {
      const double own = static_cast<double>(leading[k]) / segment;
      g[k] = static_cast<double>(pairs[k][i]) / (width * static_cast<double>(leading[k]) * own) - 1;
      sum += static_cast<double>(pairs[k][i]);
      mean += g[k] / Segments;
    }
    r.G[i] = sum / (width * all * rate) - 1;
    double spread = 0;
    for (const double v : g) spread += (v - mean) * (v - mean);
    r.StdErr[i] = std::sqrt(spread / (Segments - 1.0) / Segments);
  }
  return r;
}

// A 30 s run started from the frame with the online fit: its stored fit, reopened from the
// catalog and in the FCS window, and the window's new fit of the stored curve each meet the
// bench's diffusion time and mean number of molecules.
TEST_F(MeasFCSInCellsRun, APointRunsFitsMeetTheBenchsDiffusionTimeAndMoleculesStoredAndInTheWindow) {
#if defined(VSK_SANITIZED_BUILD)
  // The frame's point run, its store and reopening go through the program in the shorter runs
  // above; what this one adds is statistics of 30 s of photons, the same in every build (and the
  // pair count of millions of photons): three and a half minutes under a sanitizer.
  GTEST_SKIP() << "the run's figures are checked in the default build";
#endif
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

  // The stored curve against a correlation of the stored photons counted here pair by pair on
  // the curve's own lag bins, from 20 µs to 100 ms. Both estimate the same correlation from the
  // same photons, so their difference spreads less than either curve; the bound is the spread of
  // the counted curve over 30 segments of the run, with the offset of the stored curve's
  // normalisation: it leaves the run's last slices, the correlator's slices after its last job
  // (at most 2 s of the 30), out of its rates, which shifts G + 1 by twice the relative offset of
  // the rest's rate; for a left-out share f the offset's standard error is sqrt(f) / (1 - f), 0.35
  // at f = 0.1, of the run's rate's. The difference over that standard error is at
  // most as wide as Student's t of 29 degrees of freedom, whose two-sided quantile at 1e-4 / 320
  // is 6.6: a sound program fails this check in fewer than one run in 10,000, over up to 320
  // points. The curve's own error bars are held to the same spread.
  TVMRFCSCurve* curve = stored->FCSCurve();
  ASSERT_NE(curve, nullptr);
  auto* wjf = FindOf<TVMRWJFFile>(catalog.get());
  ASSERT_NE(wjf, nullptr) << "no photon file stored";
  test::ExportPhotonHDF5(*wjf, (Folder.Path() / "cells.h5").string());  // held to the format
  std::vector<int64_t> times;
  double globRes = 0;
  std::string error;
  ASSERT_TRUE(test::ReadPhotonTimes(*wjf, times, globRes, error)) << error;
  std::sort(times.begin(), times.end());
  // The bins of the curve's lags (ms): contiguous, each centred on its lag, the first two of
  // one width.
  const int32_t points = curve->NumPoints();
  ASSERT_GT(points, 2);
  std::vector<double> edges{curve->GetXPoint(0) - (curve->GetXPoint(1) - curve->GetXPoint(0)) / 2};
  for (int32_t i = 0; i < points; ++i) edges.push_back(2 * curve->GetXPoint(i) - edges.back());
  std::vector<int32_t> compared;
  std::vector<int64_t> tagEdges;
  for (int32_t i = 0; i < points; ++i) {
    ASSERT_GT(edges[i + 1], edges[i]) << "the lags' bins at " << curve->GetXPoint(i) << " ms";
    if (curve->GetXPoint(i) < 0.02 || curve->GetXPoint(i) > 100) continue;
    const int64_t from = std::llround(edges[i] * 1e-3 / globRes),
                  to = std::llround(edges[i + 1] * 1e-3 / globRes);
    if (!tagEdges.empty() && tagEdges.back() != from) break;  // the compared bins are contiguous
    if (tagEdges.empty()) tagEdges.push_back(from);
    tagEdges.push_back(to);
    compared.push_back(i);
  }
  ASSERT_GT(compared.size(), 90u);
  ASSERT_LE(compared.size(), 320u);
  const TPairCorrelation counted = PairCorrelation(times, tagEdges, 30);
  ASSERT_EQ(counted.G.size(), compared.size());
  double worst = 0, worstLag = 0;
  std::vector<double> errorBarRatios;
  for (size_t k = 0; k < compared.size(); ++k) {
    const int32_t i = compared[k];
    const double se = std::hypot(counted.StdErr[k], 2 * (1 + counted.G[k]) * 0.35 * counted.RateStdErr);
    const double lagUs = curve->GetXPoint(i) * 1e3;
    EXPECT_NEAR(curve->GetCurvePoint(i), counted.G[k], 6.6 * se) << "at " << lagUs << " µs";
    if (const double z = std::abs(curve->GetCurvePoint(i) - counted.G[k]) / se; z > worst)
      worst = z, worstLag = lagUs;
    errorBarRatios.push_back(curve->Weighting(i) / counted.StdErr[k]);
  }
  // The error bars: their median over the lags within the range that 30 segments' spread allows
  // at 1e-6 on either side (chi-square of 29 degrees of freedom: 0.20 to 2.8 in variance).
  std::nth_element(errorBarRatios.begin(), errorBarRatios.begin() + errorBarRatios.size() / 2,
                   errorBarRatios.end());
  const double medianRatio = errorBarRatios[errorBarRatios.size() / 2];
  std::cout << "[ FIGURES  ] the stored curve within " << worst << " standard errors of the counted one (at "
            << worstLag << " µs), over " << compared.size() << " lags; its error bars " << medianRatio
            << " times the segments' spread (median); the run's rate within " << counted.RateStdErr << "\n";
  EXPECT_GT(medianRatio, std::sqrt(0.20)) << "the stored curve's error bars against the segments' spread";
  EXPECT_LT(medianRatio, std::sqrt(2.8)) << "the stored curve's error bars against the segments' spread";
  const double amplitude = counted.G.front();
  EXPECT_NEAR(amplitude, 1 / N / (1 + 20 / tauD) / std::sqrt(1 + 20 / (25 * tauD)), 0.1 * amplitude)
      << "the bench's 3-D diffusion at 20 µs (its focus is 5 times as long as wide)";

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

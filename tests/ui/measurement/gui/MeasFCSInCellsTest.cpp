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
#include "tests/ui/measurement/gui/FCSRunSpread.h"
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
  // The stored photons correlated here pair by pair on the curve's own lag bins from 1 µs to
  // 100 ms, over 30 segments of the run, and the spread of the bench's model fitted to them; each
  // fit's diffusion time and molecules are held to the bench's within it.
  TVMRFCSCurve* curve = stored->FCSCurve();
  ASSERT_NE(curve, nullptr);
  auto* wjf = FindOf<TVMRWJFFile>(catalog.get());
  ASSERT_NE(wjf, nullptr) << "no photon file stored";
  test::ExportPhotonHDF5(*wjf, (Folder.Path() / "cells.h5").string());  // held to the format
  test::TDiffusion truth;
  truth.N = N, truth.TauD = tauD;
  test::TRunSpread spread;
  ASSERT_NO_FATAL_FAILURE(test::CountRunSpread(*curve, *wjf, 1, 1e-3, truth, spread));
  const test::TPairCorrelation& counted = spread.Counted;
  const test::TLagBins& bins = spread.Bins;
  std::vector<TVMRFittedCurve*> curves;
  for (int32_t k = 0; k < stored->FitCurveCount(); ++k) curves.push_back(stored->GetFittedCurve(k));
  const std::unique_ptr<TFitBase> online = LoadInitFCSGaussfromFittedCurve(ftFCS, curves);
  test::ExpectFitMeetsTheTruth(online.get(), FCSCandidateOf(1, 0), truth, spread, "the stored online fit");

  // The stored curve against the counted one from 20 µs to 100 ms. Both estimate the same
  // correlation from the same photons, so their difference spreads less than either curve; the
  // bound is the spread of the counted curve over the segments, with the offset of the stored
  // curve's normalisation: it leaves the run's last slices, the correlator's slices after its last
  // job (at most 2 s of the 30), out of its rates, which shifts G + 1 by twice the relative offset
  // of the rest's rate; for a left-out share f the offset's standard error is sqrt(f) / (1 - f),
  // 0.35 at f = 0.1, of the run's rate's. The difference over that standard error is at most as
  // wide as Student's t of 29 degrees of freedom, whose two-sided quantile at 7e-5 / 320 is 6.7: a
  // sound program fails this check in fewer than 7 runs in 100,000 over up to 320 points, and with
  // the fits' two figures and the amplitude below in fewer than one in 10,000. The curve's own
  // error bars are held to the same spread.
  const double pointT = test::StudentQuantile(7e-5 / 320, 29);
  size_t compared = 0;
  double worst = 0, worstLag = 0;
  std::vector<double> errorBarRatios;
  for (size_t k = 0; k < bins.Points.size(); ++k) {
    if (bins.Lags[k] < 0.02) continue;
    ++compared;
    const int32_t i = bins.Points[k];
    const double se = std::hypot(counted.StdErr[k], 2 * (1 + counted.G[k]) * 0.35 * counted.RateStdErr);
    const double lagUs = bins.Lags[k] * 1e3;
    EXPECT_NEAR(curve->GetCurvePoint(i), counted.G[k], pointT * se) << "at " << lagUs << " µs";
    if (const double z = std::abs(curve->GetCurvePoint(i) - counted.G[k]) / se; z > worst)
      worst = z, worstLag = lagUs;
    errorBarRatios.push_back(curve->Weighting(i) / counted.StdErr[k]);
  }
  ASSERT_GT(compared, 90u);
  ASSERT_LE(compared, 320u);
  // The error bars: their median over the lags within the range that 30 segments' spread allows
  // at 1e-6 on either side (chi-square of 29 degrees of freedom: 0.20 to 2.8 in variance).
  std::nth_element(errorBarRatios.begin(), errorBarRatios.begin() + errorBarRatios.size() / 2,
                   errorBarRatios.end());
  const double medianRatio = errorBarRatios[errorBarRatios.size() / 2];
  std::cout << "[ FIGURES  ] the stored curve within " << worst << " standard errors of the counted one (at "
            << worstLag << " µs), over " << compared << " lags; its error bars " << medianRatio
            << " times the segments' spread (median); the run's rate within " << counted.RateStdErr << "\n";
  EXPECT_GT(medianRatio, std::sqrt(0.20)) << "the stored curve's error bars against the segments' spread";
  EXPECT_LT(medianRatio, std::sqrt(2.8)) << "the stored curve's error bars against the segments' spread";
  // The counted curve at 20 µs against the bench's 3-D diffusion, within the figures' bound of its
  // spread over the segments (the box's fixed number of molecules lowers it by 0.14 %).
  const auto at20 =
      static_cast<size_t>(std::lower_bound(bins.Lags.begin(), bins.Lags.end(), 0.02) - bins.Lags.begin());
  ASSERT_LT(at20, bins.Lags.size());
  const double amplitude = counted.G[at20], lag20 = bins.Lags[at20] * 1e3;
  const double diffusion = 1 / N / (1 + lag20 / tauD) / std::sqrt(1 + lag20 / (25 * tauD));
  std::cout << "[ FIGURES  ] the counted curve at " << lag20 << " µs "
            << (amplitude - diffusion) / counted.StdErr[at20] << " standard errors ("
            << 100 * counted.StdErr[at20] / amplitude << " %) off the bench's\n";
  EXPECT_NEAR(amplitude, diffusion, test::kFiguresT * counted.StdErr[at20])
      << "the bench's 3-D diffusion at " << lag20 << " µs (its focus is 5 times as long as wide)";

  std::vector<std::string> messages;
  const auto shown = TFCSAnalysisWin::ShowMessage();
  TFCSAnalysisWin::ShowMessage() = [&](const std::string& text) { messages.push_back(text); };
  {
    TFCSAnalysisWin window;
    window.show();
    ASSERT_TRUE(window.LoadByVMR(stored)) << window.LastError();
    ASSERT_TRUE(window.HasFit());
    EXPECT_EQ(window.FCSType(), fcsAA);
    test::ExpectFitMeetsTheTruth(window.FCSFit(), FCSCandidateOf(1, 0), truth, spread, "the reopened fit");
    QTest::mouseClick(window.NewFitBtn(), Qt::LeftButton);
    ASSERT_TRUE(window.HasFit());
    test::ExpectFitMeetsTheTruth(window.FCSFit(), FCSCandidateOf(1, 0), truth, spread,
                                 "the window's fit of the stored curve");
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

// The smFRET type: the FRET pair check, the burst finder with its stops, the live burst views
// and their default, the correction factors between window and analysis, the raw-data tag and
// the frame's own settings; whole point runs on the simulated bench's two FRET populations,
// whose stored burst FRET result reopens in the burst FRET window and whose stored photon file
// gives the live bursts again in the offline burst finder; and a run over planted backgrounds,
// whose stored backgrounds are the planted rates, whose background-corrected E in the window
// shows the planted efficiencies over the bursts of a plain sliding-window search of its
// photons, and through which the factors the user set stay the user's.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>

#include <atomic>
#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <vector>

#include "analysis/BurstFinder.h"
#include "analysis/OfflineBurstFinder.h"
#include "analysis/gui/BurstFRETAnalysisWin.h"
#include "data/VMRBurstFRETResult.h"
#include "data/VMRCatalog.h"
#include "data/VMRPixelatedValue.h"
#include "data/VMRRawDataFile.h"
#include "foundation/SettingsManager.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "instrument/startup/HardwareUnit.h"
#include "libs/simbench/SimBench.h"
#include "liveview/BurstFRETCorrections.h"
#include "liveview/LiveBurstAnalysis.h"
#include "liveview/LiveBurstTrace.h"
#include "tests/analysis/FRETBenchSample.h"
#include "tests/export/H5Contents.h"
#include "tests/foundation/Spread.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/platform/TempFolder.h"
#include "tests/ui/measurement/gui/PointRunFixture.h"
#include "tests/ui/measurement/gui/StoredPhotons.h"
#include "ui/measurement/gui/MeasFRETBurstFrame.h"
#include "ui/measurement/gui/OnlineConfigBurstFRETWin.h"
#include "ui/optical/gui/ChromoForm.h"
#include "ui/plot/Histogrammer.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

class MeasFRETBurst : public test::PointRunFixture<TMeasFRETBurstFrame> {
 protected:
  void SetUp() override {
    ZentavoskRunFixture::SetUp();
    if (HasFatalFailure()) return;
    SimSet(0, "seed", "5");
    std::string error;
    ASSERT_TRUE(LoadSample(error)) << error;
    StartBench(T2);
    if (HasFatalFailure()) return;
    Online().DoTCSPCFitting->SetIsChecked(false);
    // Donor and FRET light on the bench's two detectors; no alternating excitation, so the
    // acceptor channel's input stays dark.
    Channels({0, 1, 2}, {ctDonorOnly, ctFRET, ctAcceptorOnly});
  }
  void TearDown() override {
    PointRunFixture::TearDown();
    test::ResetFRETBenchDetectors();
  }
  TOnlineConfigBurstFRETWin& Online() { return *Frame->OnlineConfigBurstFRETWin; }
  virtual bool LoadSample(std::string& Error) { return test::LoadFRETBenchSample(Error); }
  // The ended run's catalog with its live burst FRET result and photon file; no error was shown.
  void TakeStoredRun(TRunCatalog& Catalog, TVMRBurstFRETResult*& Live, TVMRWJFFile*& Wjf) {
    for (const auto& [type, text] : Prompts) EXPECT_NE(type, mtError) << text;
    Catalog = LoadRunCatalog();
    ASSERT_NE(Catalog, nullptr);
    Live = FindOf<TVMROnlineBurstFRETResult>(Catalog.get());
    ASSERT_NE(Live, nullptr) << "no live burst FRET result stored";
    Wjf = FindOf<TVMRWJFFile>(Catalog.get());
    ASSERT_NE(Wjf, nullptr) << "no photon file stored";
  }
};

TEST_F(MeasFRETBurst, WithoutAFRETPairTheStartIsRefusedWithThePartsText) {
  int32_t limit = 0, mode = 0;
  Frame->GetChromophoreLimits(limit, mode);
  EXPECT_EQ(limit, 1);
  EXPECT_EQ(mode, csmFRETPair);
  Channels({0, 1}, {ctDonorOnly, ctFRET});
  ClickStart();
  EXPECT_FALSE(Frame->IsMeasurementRunning());
  ASSERT_FALSE(Prompts.empty());
  EXPECT_EQ(Prompts.back().first, mtError);
  EXPECT_EQ(LastPrompt(),
            "No suitable FRET Pair defined as fluorophore, no FRET measurement possible.\r\nSelect FRET Pair "
            "to create "
            "Analysis channels for FRET");
  EXPECT_TRUE(MeasFolders().empty());
}

TEST_F(MeasFRETBurst, ABurstRunStopsAtItsBurstLimitStoresItsTagAndReopensInTheBurstFRETWindow) {
  Frame->UsePhotonLimitP->setChecked(true);
  Frame->PhotonsLimitEditP->SetValue(1.5);
  Frame->UseBurstredlimitP->setChecked(true);
  Frame->BurstRedLimitEditP->SetValue(60);
  TimeLimit(2.5);
  ClickStart();
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << LastPrompt();
  ASSERT_NE(Frame->BurstFinder, nullptr);
  EXPECT_EQ(Frame->BurstFinder->NumBurstsStop, 1500);
  EXPECT_EQ(Frame->BurstFinder->BurstReductionLimit, 60);
  const std::vector<std::string> views = ListedNames();
  ASSERT_GE(views.size(), 3u) << ::testing::PrintToString(views);
  EXPECT_EQ(views[0], "TLiveBurstAnalysis:FRET");
  EXPECT_EQ(views[1], "TLiveBurstTrace:Burst");
  EXPECT_EQ(Overview->LiveViewIndex(), 0) << "the default analysis FRET Hist.";
  // The live analysis has every role's fast analysis.
  ASSERT_NE(Frame->LiveBurstAnalysis, nullptr);
  EXPECT_GE(Frame->LiveBurstAnalysis->DemDexIdx(), 0);
  EXPECT_GE(Frame->LiveBurstAnalysis->AemDexIdx(), 0);
  EXPECT_GE(Frame->LiveBurstAnalysis->AemAexIdx(), 0);
  EXPECT_TRUE(Frame->BurstNum->isVisibleTo(Frame));
  // Before the first full minute there is no reduction to show.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Frame->BurstRedLabelP->text() == "-"; }, 600000));
  ASSERT_TRUE(WaitForIdle());
  for (const auto& [type, text] : Prompts) EXPECT_NE(type, mtError) << text;
  EXPECT_FALSE(Frame->BurstNum->isVisibleTo(Frame));
  EXPECT_FALSE(Frame->BurstRedLabelP->isVisibleTo(Frame));
  const std::vector<fs::path> folders = MeasFolders();
  ASSERT_EQ(folders.size(), 1u);
  const std::string name = folders[0].filename().string();
  EXPECT_TRUE(std::regex_match(name, std::regex("FRET_\\d{8}-\\d{6}"))) << name;
  EXPECT_NE(ReadAll(folders[0] / "RawData.wjf").find("FRET;BenchmarkStudy"), std::string::npos);
  TVMRCatalog* catalog = LoadVMRCatalog(folders[0].string());
  ASSERT_NE(catalog, nullptr);
  TVMRObject* result =
      FindResult(catalog, [](TVMRObject* o) { return TBurstFRETAnalysisWin::CanHandleThisType(o); });
  ASSERT_NE(result, nullptr) << "no burst FRET result stored";
  {
    TBurstFRETAnalysisWin window;
    window.show();
    EXPECT_TRUE(window.LoadByVMR(result));
    window.close();
  }
  ForgetVMRCatalog(catalog);
}

// The raw FRET efficiency of the bursts of at least MinPhotons photons, split at 0.5 into the
// bench's two populations, with the standard error of each mean from its bursts' spread.
struct TTwoPopulations {
  int64_t Low = 0, High = 0;
  double LowE = 0, HighE = 0;
  double LowStdErr = 0, HighStdErr = 0;
};
TTwoPopulations SplitByEfficiency(TVMRPixelatedValue& AemDex, TVMRPixelatedValue& DemDex, double MinPhotons) {
  TTwoPopulations p;
  double squares[2] = {0, 0};
  for (int64_t b = 0; b < AemDex.GetNumPixel(); ++b) {
    const double f = AemDex.GetPPixelValue(b), d = DemDex.GetPPixelValue(b);
    if (!(f + d >= MinPhotons)) continue;
    const double e = f / (f + d);
    (e < 0.5 ? (p.LowE += e, ++p.Low) : (p.HighE += e, ++p.High));
    squares[e >= 0.5] += e * e;
  }
  const auto stdErr = [](double Sum, double Squares, int64_t N) {
    const auto n = static_cast<double>(N);
    return N > 1 ? std::sqrt(std::max(0.0, Squares - Sum * Sum / n) / (n - 1) / n) : INFINITY;
  };
  p.LowStdErr = stdErr(p.LowE, squares[0], p.Low);
  p.HighStdErr = stdErr(p.HighE, squares[1], p.High);
  if (p.Low > 0) p.LowE /= static_cast<double>(p.Low);
  if (p.High > 0) p.HighE /= static_cast<double>(p.High);
  return p;
}

TEST_F(MeasFRETBurst, TheLiveRunsBurstsComeBackFromItsStoredPhotonFileInTheOfflineFinder) {
  // A run as the user starts it, with the automatic threshold; its stored photon file searched
  // again at the threshold the run found gives the bursts the live finder stored.
  Frame->UsePhotonLimitP->setChecked(false);
  Frame->UseBurstredlimitP->setChecked(false);
  TimeLimit(4);
  ClickStart();
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << LastPrompt();
  ASSERT_NE(Frame->BurstFinder, nullptr);
  ASSERT_NE(Frame->LiveBurstAnalysis, nullptr);
  // The page and its FRET view while the bursts come in (saved when VSK_SAVE_RENDERS is set); a
  // loaded machine may end the run first.
  static_cast<void>(QTest::qWaitFor(
      [&] { return !Frame->IsMeasurementRunning() || Frame->BurstFinder->NumSelectedBursts() >= 50; },
      600000));
  if (Frame->IsMeasurementRunning()) {
    QImage view(600, 500, QImage::Format_RGB32);
    view.fill(Qt::white);
    QPainter painter(&view);
    Frame->LiveBurstAnalysis->RedrawMain(painter, view.rect());
    painter.end();
    test::SaveRender(view, "LiveFRETBurstRunView");
    test::SaveRender(Host->grab().toImage(), "LiveFRETBurstRunPage");
  }
  ASSERT_TRUE(WaitForIdle());
  TRunCatalog catalog;
  TVMRBurstFRETResult* live = nullptr;
  TVMRWJFFile* wjf = nullptr;
  ASSERT_NO_FATAL_FAILURE(TakeStoredRun(catalog, live, wjf));
  const TIntensValArr stored{live->BurstFRETIAemAex(),       live->BurstFRETIAemDex(),
                             live->BurstFRETIDemDex(),       live->BurstFRETBurstStartTimes(),
                             live->BurstFRETBurstEndTimes(), live->BurstFRETBurstLengths()};
  for (TVMRBurstFRETIntensityValue* v : stored) ASSERT_NE(v, nullptr);
  const int32_t threshold = static_cast<int32_t>(std::lround(live->Threshold()));
  // The automatic threshold: the mean rate of the run's first second, counted here from the
  // stored photons, and three deviations of a 10-photon window, r (1 + 3/sqrt(10)). The same
  // photons give the same rate; the photon that ends the first second may fall on either side,
  // so two photons of the second's rate and the rounding bound the difference.
  {
    std::vector<int64_t> times;
    double globRes = 0;
    std::string error;
    ASSERT_TRUE(test::ReadPhotonTimes(*wjf, times, globRes, error)) << error;
    const int64_t firstSecondEnd = std::llround(1.0 / globRes);
    int64_t n = 0, last = 0;
    for (const int64_t t : times) {
      ++n;
      last = t;
      if (t >= firstSecondEnd) break;
    }
    ASSERT_GT(last, 0);
    const double rate = static_cast<double>(n) / (static_cast<double>(last) * globRes);
    const double factor = 1.0 + 3.0 / std::sqrt(10.0);
    EXPECT_NEAR(threshold, rate * factor, 2.0 * rate / static_cast<double>(n) * factor + 1.0)
        << n << " photons in the first second";
  }
  const int64_t liveCount = stored[0]->GetNumPixel();
  ASSERT_GT(liveCount, 50);

  std::atomic<int> finished{0}, terminated{0};
  TOfflineBurstFinder offline(
      stored, [&](void*) { ++finished; }, nullptr, nullptr, [&](void*) { ++terminated; });
  offline.SetWJF(wjf);
  offline.SetDoBurstFinder(true);
  offline.SetThreshold(threshold);
  ASSERT_TRUE(offline.RunOfflineProcessing()) << offline.LastError();
  ASSERT_TRUE(QTest::qWaitFor([&] { return terminated.load() > 0 && !offline.IsProcessing(); }, 600000));
  ASSERT_EQ(finished, 1) << offline.LastError();
  const TIntensValArr found = offline.GetIntensValArr();
  const int64_t offlineCount = found[0]->GetNumPixel();
  // The same photons at the same threshold: the live bursts, one more or less at the ends of the
  // run at most.
  EXPECT_NEAR(static_cast<double>(offlineCount), static_cast<double>(liveCount), 1.0);
  // Burst by burst: the same start times and photons per channel, in the same order.
  std::map<int64_t, int64_t> byStart;
  for (int64_t b = 0; b < offlineCount; ++b) byStart[std::llround(found[3]->GetPPixelValue(b))] = b;
  int64_t same = 0;
  for (int64_t b = 0; b < liveCount; ++b) {
    const auto hit = byStart.find(std::llround(stored[3]->GetPPixelValue(b)));
    if (hit == byStart.end()) continue;
    bool equal = true;
    for (size_t i = 0; i < stored.size(); ++i)
      equal =
          equal &&
          (stored[i]->GetPPixelValue(b) == found[i]->GetPPixelValue(hit->second) ||
           (std::isnan(stored[i]->GetPPixelValue(b)) && std::isnan(found[i]->GetPPixelValue(hit->second))));
    same += equal ? 1 : 0;
  }
  EXPECT_GE(same, liveCount - 1) << "of " << liveCount << " live bursts";
  // Both show the two planted populations at their efficiencies.
  for (const TIntensValArr* set : {&stored, &found}) {
    const TTwoPopulations p = SplitByEfficiency(*(*set)[1], *(*set)[2], 40);
    SCOPED_TRACE(set == &stored ? "live" : "offline");
    // Both populations give bursts, each some twenty molecules of the bench's box that pass the
    // focus again and again, so that their shares spread twice as wide as a coin's: over twelve
    // seeds the low population's share of some 150 bursts spread by 0.077 about 0.53 (0.40 …
    // 0.68). A share below a sixth lies 4.7 of those out, 3.9 were the spread a fifth wider: a
    // sound program misses it in fewer than one run in 10,000.
    const double share = static_cast<double>(p.Low) / static_cast<double>(p.Low + p.High);
    std::cout << "[ FIGURES  ] " << (set == &stored ? "live" : "offline") << ": the low population's share "
              << share << " of " << p.Low + p.High << " bursts\n";
    EXPECT_GT(share, 1.0 / 6) << "both populations give bursts";
    EXPECT_LT(share, 5.0 / 6) << "both populations give bursts";
    // The planted efficiencies within 0.05: a goal the bursts' spread must leave well inside, at
    // Student's t at 1e-5 of their number (some 80 bursts each: 4.7 standard errors of 0.005).
    const std::string which = set == &stored ? "the live" : "the offline";
    test::ExpectWithinGoal(p.LowE, 0.3, 0.05, p.LowStdErr,
                           test::StudentQuantile(1e-5, static_cast<int>(p.Low) - 1),
                           which + " bursts' low efficiency over " + std::to_string(p.Low));
    test::ExpectWithinGoal(p.HighE, 0.7, 0.05, p.HighStdErr,
                           test::StudentQuantile(1e-5, static_cast<int>(p.High) - 1),
                           which + " bursts' high efficiency over " + std::to_string(p.High));
  }
  // The photon file as Photon-HDF5: a two-colour FRET run of one laser, whose two detectors that
  // saw light are the donor's and the acceptor's channel and its pixels; the dark third input
  // is none.
  const QJsonObject h5 = test::ExportPhotonHDF5(*wjf, (Folder.Path() / "fret.h5").string());
  EXPECT_EQ(test::H5Text(h5, "/photon_data/measurement_specs/measurement_type"), "smFRET");
  const QJsonObject objects = h5.value("objects").toObject();
  EXPECT_EQ(objects.value("/setup/num_pixels").toObject().value("value").toInt(), 2);
  for (const char* channel : {"spectral_ch1", "spectral_ch2"})
    EXPECT_EQ(objects.value(QString("/photon_data/measurement_specs/detectors_specs/") + channel)
                  .toObject()
                  .value("value")
                  .toArray()
                  .size(),
              1)
        << channel;
}

TEST_F(MeasFRETBurst, AMissingChannelAtTheStartIsAbsentForTheAnalysisAndAHiddenTraceSelectsViewZero) {
  // The acceptor channel has no detector input: the run starts with the FRET view, the acceptor
  // is absent (not a stale or made-up index) and the user is told.
  Channels({0, 1, -1}, {ctDonorOnly, ctFRET, ctAcceptorOnly});
  Online().IsHistogramVisible->SetIsChecked(false);
  Online().ChooseDefaultAnalysis->SetItemIndex(0);
  Frame->UsePhotonLimitP->setChecked(false);
  TimeLimit(0.3);
  ClickStart();
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << LastPrompt();
  EXPECT_EQ(LastPrompt(),
            "Error in creating FRET Burst Liveview: at least one mandatory channel is missing.");
  ASSERT_NE(Frame->LiveBurstAnalysis, nullptr);
  EXPECT_EQ(Frame->LiveBurstAnalysis->AemAexIdx(), kNoBurstChannel);
  EXPECT_GE(Frame->LiveBurstAnalysis->DemDexIdx(), 0);
  EXPECT_EQ(Frame->BurstFinder->NumBurstsStop, 0);
  EXPECT_EQ(Frame->BurstFinder->BurstReductionLimit, -1);
  EXPECT_EQ(Frame->LiveBurst, nullptr);
  for (const std::string& v : ListedNames()) EXPECT_EQ(v.find("TLiveBurstTrace"), std::string::npos) << v;
  EXPECT_EQ(Overview->LiveViewIndex(), 0);
  ASSERT_TRUE(WaitForIdle());
}

TEST_F(MeasFRETBurst, APreviewHasNoBurstFinderOnlyTheTraceAndTheDecay) {
  ClickPreview();
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << LastPrompt();
  EXPECT_TRUE(Frame->IsOsciRun());
  const std::vector<std::string> views = ListedNames();
  EXPECT_FALSE(views.empty());
  EXPECT_EQ(Frame->BurstFinder, nullptr);
  EXPECT_EQ(Frame->LiveBurstAnalysis, nullptr);
  EXPECT_FALSE(Frame->BurstNum->isVisibleTo(Frame));
  for (const std::string& v : views) EXPECT_EQ(v.find("Burst"), std::string::npos) << v;
  // The preview's default "Time Trace" is the trace's index.
  EXPECT_EQ(Overview->LiveViewIndex(), Frame->Indices[2]);
  ClickStart();
  ASSERT_TRUE(WaitForIdle());
  EXPECT_TRUE(MeasFolders().empty());
}

TEST_F(MeasFRETBurst, TheCorrectionFactorsMoveBothWaysAtMostEveryHalfSecond) {
  // The periodic turn: strictly more than 500 ms since the last.
  Frame->LastLiveBurstAnalysisCall = 1000;
  struct TTick {
    uint32_t Now;
    bool Turn;
  };
  for (const TTick& t :
       {TTick{1200, false}, TTick{1500, false}, TTick{1501, true}, TTick{1900, false}, TTick{2002, true}})
    EXPECT_EQ(Frame->TakeSettingsTurn(t.Now), t.Turn) << t.Now;
  Frame->UsePhotonLimitP->setChecked(false);
  TimeLimit(1);
  ClickStart();
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << LastPrompt();
  TLiveBurstAnalysis* analysis = Frame->LiveBurstAnalysis;
  ASSERT_NE(analysis, nullptr);
  TOnlineConfigBurstFRETWin& w = Online();
  // Alpha automatic: the analysis' value reaches the window; gamma manual: the window's value
  // reaches the analysis and is held there.
  analysis->SetAlpha(0.125);
  w.Gamma->SetIsAuto(false);
  w.Gamma->SetValue(0.75);
  Frame->ProcessSettingsChanges(nullptr);
  EXPECT_DOUBLE_EQ(w.Alpha->Value(), 0.125);
  EXPECT_TRUE(w.Alpha->UseAuto());
  EXPECT_FALSE(analysis->Corrections().FAlphaFixed);
  EXPECT_DOUBLE_EQ(analysis->GetGamma(), 0.75);
  EXPECT_TRUE(analysis->Corrections().FGammaFixed);
  ASSERT_TRUE(WaitForIdle());
}

constexpr double kRunSeconds = 20;

// The bursts of at least MinPhotons photons of a plain sliding-window search: a photon is dense
// when it and the Window - 1 photons before it come within Window photons at the threshold
// rate; a burst is a run of dense photons with the photons of the window that found it (those
// not in the burst before).
int64_t PlainBurstCount(const std::vector<int64_t>& Times, double GlobRes, double Threshold, int64_t Window,
                        int64_t MinPhotons) {
  const auto span = static_cast<int64_t>(std::llround(static_cast<double>(Window) / Threshold / GlobRes));
  int64_t bursts = 0, photons = 0, counted = -1;
  bool inside = false;
  for (int64_t i = Window - 1; i < static_cast<int64_t>(Times.size()); ++i) {
    const size_t k = static_cast<size_t>(i);
    const bool dense = Times[k] - Times[k - static_cast<size_t>(Window - 1)] < span;
    if (dense && !inside) {
      photons = i - std::max(i - Window, counted);
      inside = true;
    } else if (dense) {
      ++photons;
    } else if (inside) {
      bursts += photons >= MinPhotons ? 1 : 0;
      counted = i - 1;
      inside = false;
    }
  }
  return bursts;
}

// The mean E of the histogram's bins below and above 0.45, and all its bursts, with the standard
// error of each mean from the spread of its bursts over the bins.
struct TPeaks {
  double Low = 0, High = 0, Total = 0;
  double LowStdErr = 0, HighStdErr = 0;
};
TPeaks PeaksOf(const THistogrammer& H) {
  const THistogramParameter* e = H.GetXPar(0);
  double sum[2] = {0, 0}, squares[2] = {0, 0}, weight[2] = {0, 0};
  for (int32_t b = 0; b < e->NumBins(); ++b) {
    const double x = e->BinToValue(b), c = e->GetMargDistr(b);
    if (x < -0.05 || x > 1.05) continue;
    sum[x > 0.45] += c * x;
    squares[x > 0.45] += c * x * x;
    weight[x > 0.45] += c;
  }
  const auto stdErr = [&](int k) {
    return std::sqrt(std::max(0.0, squares[k] - sum[k] * sum[k] / weight[k]) / (weight[k] - 1) / weight[k]);
  };
  return {sum[0] / weight[0], sum[1] / weight[1], weight[0] + weight[1], stdErr(0), stdErr(1)};
}

// The same runs over planted backgrounds, the windows' messages kept to the test.
class MeasFRETBurstBackground : public MeasFRETBurst {
 protected:
  bool LoadSample(std::string& Error) override { return test::LoadFRETBackgroundSample(Error); }
  void SetUp() override {
    MeasFRETBurst::SetUp();
    FShowMessage = TBurstFRETAnalysisWin::ShowMessage();
    TBurstFRETAnalysisWin::ShowMessage() = [](const std::string&) {};
  }
  void TearDown() override {
    if (FShowMessage) TBurstFRETAnalysisWin::ShowMessage() = FShowMessage;
    MeasFRETBurst::TearDown();
  }
  static void Type(TParamEdit* Edit, const QString& Text) {
    Edit->Editor()->selectAll();
    QTest::keyClicks(Edit->Editor(), Text);
    QTest::keyClick(Edit->Editor(), Qt::Key_Return);
  }
  static void Click(QWidget* W) { QTest::mouseClick(W, Qt::LeftButton, Qt::NoModifier, W->rect().center()); }
  static bool Settled(const TBurstFRETAnalysisWin& W) {
    return QTest::qWaitFor([&] { return !W.Processing(); }, 600000);
  }
  std::function<void(const std::string&)> FShowMessage;
};

TEST_F(MeasFRETBurstBackground, TheRunsBackgroundsCorrectEAndTheUsersFactorsStay) {
  // The user's factors, set before the start; none is found from the data.
  TOnlineConfigBurstFRETWin& online = Online();
  const double user[4] = {0.05, 1.1, 0.9, 0.02};  // alpha, beta, gamma, delta
  TDragScalingFrame* factors[4] = {online.Alpha, online.Beta, online.Gamma, online.Delta};
  for (int i = 0; i < 4; ++i) {
    factors[i]->SetIsAuto(false);
    factors[i]->SetValue(user[i]);
  }
  Frame->UsePhotonLimitP->setChecked(false);
  Frame->UseBurstredlimitP->setChecked(false);
  TimeLimit(kRunSeconds);
  ClickStart();
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << LastPrompt();
  ASSERT_TRUE(WaitForIdle(600000));
  TRunCatalog catalog;
  TVMRBurstFRETResult* live = nullptr;
  TVMRWJFFile* wjf = nullptr;
  ASSERT_NO_FATAL_FAILURE(TakeStoredRun(catalog, live, wjf));

  // The stored backgrounds: the planted rates within the deviation of the estimate, which rests
  // on the inter-photon times above the mean background time (a share of 1/e of them) in a quarter
  // of the run, n of them giving a relative standard error of 1/sqrt(n); at 4.4 of them (the
  // normal's two-sided quantile at 1e-5) a sound program misses each in fewer than one run in
  // 100,000. The molecules' light between bursts adds to the donor's and the FRET channel's (the
  // sample keeps it about 1 % of their backgrounds, 1.2 and 1.5 standard errors).
  const struct {
    const char* Name;
    double Stored, Planted, MoleculesLight;
  } backgrounds[] = {{"I_DemDex", live->IDemDexBkgr(), test::kPlantedDonorBackground, 0.01},
                     {"I_AemDex", live->IAemDexBkgr(), test::kPlantedFRETBackground, 0.01},
                     {"I_AemAex", live->IAemAexBkgr(), test::kPlantedAcceptorBackground, 0}};
  for (const auto& b : backgrounds) {
    const double stdErr = b.Planted / std::sqrt(b.Planted * kRunSeconds / 4 * std::exp(-1.0));
    std::cout << "[ FIGURES  ] " << b.Name << " " << (b.Stored - b.Planted) / stdErr
              << " standard errors off the planted background\n";
    EXPECT_GE(b.Stored, b.Planted - test::NormalQuantile(1e-5) * stdErr) << b.Name;
    EXPECT_LE(b.Stored, b.Planted * (1 + b.MoleculesLight) + test::NormalQuantile(1e-5) * stdErr) << b.Name;
  }
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(live->GetCorrFactor(i), user[i], 1e-6) << "factor " << i;

  // A plain search over the stored photons at the run's threshold finds the bursts the run did.
  std::vector<int64_t> times;
  double globRes = 0;
  std::string error;
  ASSERT_TRUE(test::ReadPhotonTimes(*wjf, times, globRes, error)) << error;
  ASSERT_GT(live->Threshold(), 0);
  const int64_t plain =
      PlainBurstCount(times, globRes, live->Threshold(), 10, std::llround(live->MinNumPhotons()));
  ASSERT_GT(plain, 50);

  // The window shows the stored values and the background-corrected E of the planted
  // populations over as many bursts; a background edit shows one decimal, so it may differ by half
  // of it (a background of 8039.25 reads 8039.2 as a double rounds it).
  const double kHalfDigit = 0.05 + 1e-9;
  auto window = std::make_unique<TBurstFRETAnalysisWin>();
  window->resize(1400, 900);
  window->show();
  ASSERT_TRUE(window->LoadByVMR(live)) << window->LastError();
  ASSERT_TRUE(Settled(*window));
  TParamEdit* edits[4] = {window->AlphaFPEdit(), window->BetaFPEdit(), window->GammaFPEdit(),
                          window->DeltaFPEdit()};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(edits[i]->Value(), user[i], 1e-6) << "factor " << i;
  EXPECT_NEAR(window->IDDBkgrFPEdit()->Value(), live->IDemDexBkgr(), kHalfDigit);
  EXPECT_NEAR(window->IADBkgrFPEdit()->Value(), live->IAemDexBkgr(), kHalfDigit);
  EXPECT_NEAR(window->IAABkgrFPEdit()->Value(), live->IAemAexBkgr(), kHalfDigit);
  // The planted efficiencies within 0.03, a goal the bursts' spread over the histogram's bins must
  // leave well inside (4.4 standard errors of some 0.004 over some 120 bursts each); the low peak
  // stands some 0.013 above its planted 0.2 (the high population's tail below the split), still
  // more than four standard errors inside the goal. The window's bursts are the plain search's,
  // which draws its bursts' edges its own way.
  const TPeaks raw = PeaksOf(window->RawHistogrammer());
  test::ExpectWithinGoal(raw.Low, 0.2, 0.03, raw.LowStdErr, test::NormalQuantile(1e-5),
                         "the corrected low efficiency");
  test::ExpectWithinGoal(raw.High, 0.7, 0.03, raw.HighStdErr, test::NormalQuantile(1e-5),
                         "the corrected high efficiency");
  std::cout << "[ FIGURES  ] " << raw.Total << " bursts in the window, " << plain << " in a plain search\n";
  EXPECT_NEAR(raw.Total, static_cast<double>(plain), 0.1 * static_cast<double>(plain));

  // Factors the user types in the window are saved with the run's backgrounds and come back
  // with them; "Reload" then brings back those of the run.
  Type(window->GammaFPEdit(), "0.8");
  Type(window->AlphaFPEdit(), "0.07");
  window->SaveData("Corrected");
  window.reset();
  auto* saved = static_cast<TVMRBurstFRETResult*>(FindResult(catalog.get(), [](TVMRObject* o) {
    return o->InheritsFrom(TVMROfflineBurstFRETResult::StaticClass()) && o->Name() == "Corrected";
  }));
  ASSERT_NE(saved, nullptr) << "no saved analysis";
  TBurstFRETAnalysisWin reopened;
  reopened.resize(1400, 900);
  reopened.show();
  ASSERT_TRUE(reopened.LoadByVMR(saved)) << reopened.LastError();
  ASSERT_TRUE(Settled(reopened));
  const double typed[4] = {0.07, user[1], 0.8, user[3]};
  TParamEdit* again[4] = {reopened.AlphaFPEdit(), reopened.BetaFPEdit(), reopened.GammaFPEdit(),
                          reopened.DeltaFPEdit()};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(again[i]->Value(), typed[i], 1e-6) << "factor " << i;
  EXPECT_NEAR(reopened.IDDBkgrFPEdit()->Value(), live->IDemDexBkgr(), kHalfDigit);
  EXPECT_NEAR(reopened.IADBkgrFPEdit()->Value(), live->IAemDexBkgr(), kHalfDigit);
  EXPECT_NEAR(reopened.IAABkgrFPEdit()->Value(), live->IAemAexBkgr(), kHalfDigit);
  EXPECT_NEAR(PeaksOf(reopened.RawHistogrammer()).Low, raw.Low, 1e-9);
  Click(reopened.ReloadButton());
  ASSERT_TRUE(Settled(reopened));
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(again[i]->Value(), user[i], 1e-6) << "factor " << i;
  EXPECT_NEAR(reopened.IADBkgrFPEdit()->Value(), live->IAemDexBkgr(), kHalfDigit);
}

// The frame's own settings on the program's GUI settings store in a data folder of the test's own.
class MeasFRETBurstSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearDataFolderCache();
    CreateSettingsManager();
    Host = test::ShownHost(1300, 1000);
  }
  void TearDown() override {
    Frame.reset();
    Host.reset();
    FreeSettingsManager();
    ClearDataFolderCache();
  }
  void NewFrame() {
    Frame = std::make_unique<TMeasFRETBurstFrame>(Host.get());
    EXPECT_EQ(Frame->BurstRedLimitEditP->Value(), 50) << "the constructor's value until settings load";
    Frame->Construct();
  }
  test::TempFolder Data;
  test::ScopedEnv DataEnv{"VESKARON_DATA", Data.Path().c_str()};
  std::unique_ptr<QWidget> Host;
  std::unique_ptr<TMeasFRETBurstFrame> Frame;
};

TEST_F(MeasFRETBurstSettings, TheReductionLimitDefaultsTo80AndComesBackWithItsBox) {
  NewFrame();
  EXPECT_EQ(Frame->BurstRedLimitEditP->Value(), 80);
  EXPECT_FALSE(Frame->UseBurstredlimitP->isChecked());
  EXPECT_FALSE(Frame->BurstRedLimitEditP->isVisibleTo(Frame.get()));
  EXPECT_EQ(Frame->UsePhotonLimitP->text(), "# bursts");
  QTest::mouseClick(Frame->UseBurstredlimitP, Qt::LeftButton, {},
                    QPoint(6, Frame->UseBurstredlimitP->height() / 2));
  EXPECT_TRUE(Frame->BurstRedLimitEditP->isVisibleTo(Frame.get()));
  Frame->BurstRedLimitEditP->SetValue(35);
  TSettingsManager* store = GUISettings();
  ASSERT_NE(store, nullptr);
  Frame->CloseMeasurementGUI();  // a closing frame stores its settings
  Frame.reset();
  FreeSettingsManager();
  CreateSettingsManager();
  NewFrame();
  EXPECT_TRUE(Frame->UseBurstredlimitP->isChecked());
  EXPECT_EQ(Frame->BurstRedLimitEditP->Value(), 35);
  // Fresh burst settings of the online window: 100 to 1000 counts, every factor automatic.
  TOnlineConfigBurstFRETWin& w = *Frame->OnlineConfigBurstFRETWin;
  EXPECT_EQ(w.BurstIntMinEdit->Value(), 100);
  EXPECT_EQ(w.BurstIntMaxEdit->Value(), 1000);
  for (TDragScalingFrame* f : {w.Alpha, w.Beta, w.Gamma, w.Delta}) EXPECT_TRUE(f->UseAuto());
}

}  // namespace
}  // namespace vsk

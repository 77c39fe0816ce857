// The online correlator behind a point measurement on the simulated instrument: the engine
// feeds the tracer the simulated unit's T3 and T2 records of the planted sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <numbers>
#include <thread>

#include "analysis/RecalcCorrelationThread.h"
#include "data/VMRCatalog.h"
#include "data/VMRCurve.h"
#include "data/VMRRawDataFile.h"
#include "data/VMRTCSPCResult.h"
#include "fitting/FCSFit.h"
#include "libs/simbench/SimBench.h"
#include "liveview/FCSFitLiveView.h"
#include "liveview/online/FCSTracer.h"
#include "liveview/online/OnlineCorrelator.h"
#include "liveview/online/OnlineFCSFit.h"
#include "liveview/online/OnlineFCSPool.h"
#include "tests/analysis/CorrelationPrograms.h"
#include "tests/engine/ZentavoskRunFixture.h"
#include "tests/foundation/Spread.h"
#include "tests/liveview/CatalogTestSupport.h"
#include "tests/liveview/LiveImageTestSupport.h"
#include "tests/liveview/LiveViewTestSupport.h"
#include "tests/liveview/OnlineErrorBars.h"
#include "tests/liveview/PlotViewTestSupport.h"
#include "ui/plot/fitvis/FittedCurveStore.h"
#include "ui/plot/fitvis/FittingVisualizer.h"

namespace vsk {
namespace {

class OnlineCorrelatorRun : public test::ZentavoskRunFixture {
 protected:
  static void SetUpTestSuite() { test::StartCorrelationPrograms(); }
  void SetUp() override {
    ZentavoskRunFixture::SetUp();
    SimSet(0, "bench", "1");
    SimSet(0, "seed", "9");
    const char* sample =
        "[species dye]\nbrightness_cps = 1e5\ndecay = 3.5\n[region all]\nshape = rect -1000 -1000 1000 "
        "1000\nspecies = dye\n";
    char error[256];
    ASSERT_EQ(SimBench_LoadSampleText(sample, error, sizeof error), 0) << error;
  }
  // A point measurement on the unit whose tracer takes every channel into both sets.
  TFCSTracer* AddTracer(TMeasurement& m, float integration, float maxLag) {
    m.SetTCSPC(&Dev);
    m.SetMeasMode(mmPoint);
    auto* tracer = m.AddAnalysis(std::make_unique<TFCSTracer>());
    for (size_t c = 1; c <= 8; ++c) {
      tracer->ChannelA.set(c);
      tracer->ChannelB.set(c);
    }
    tracer->SetIntegrationTime(integration);
    tracer->SetMaxLagTime(maxLag);
    return tracer;
  }
  // Runs the measurement to its end; its finish waits for the pool's jobs.
  static void RunToTheEnd(TMeasurement& m) {
    ASSERT_TRUE(m.PrepareMeasurement()) << m.LastError();
    ASSERT_TRUE(m.StartMeasurement()) << m.LastError();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (m.IsMeasurementRunning()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m.StopMeasurement();
    EXPECT_TRUE(AllThreadsFinished());
  }
  static void LoadSample(const char* sample) {
    char error[256];
    ASSERT_EQ(SimBench_LoadSampleText(sample, error, sizeof error), 0) << error;
  }
  // The share of a point's deviations beyond three of its error bars: those of a run of no more
  // than three curves are the correlator's estimate within its jobs (a normal's tail), those of
  // more the sample deviation of its curves' mean (Student's t of one degree of freedom fewer
  // than the curves, the smoothing of the bars over their neighbours left aside, which only
  // narrows the tail).
  static double BeyondThreeErrorBars(int32_t Curves) { return test::OnlineShareBeyond(3, Curves); }
  static void LoadDiffusionSample() {
    LoadSample(
        "[species dye]\nbrightness_cps = 1e5\ndecay = 3.5\n"
        "[diffusion solution]\nmolecules = 2\ndiffusion_um2_s = 100\nbrightness_cps = 1.5e5\nspecies = "
        "dye\n");
  }
};

TEST_F(OnlineCorrelatorRun, PointRunsFeedTheCorrelatorInBothModes) {
  for (const TTCSPCMeasMode mode : {T3, T2}) {
    ASSERT_TRUE(Dev.Connect(0, mode)) << Dev.LastError();
    ASSERT_TRUE(Dev.SetValue(dpAcqTime, 2600));
    TMeasurement m;
    auto* tracer = AddTracer(m, 0.5f, 0.01f);
    tracer->FDoFitting = false;
    ASSERT_TRUE(tracer->InitFCS(Dev)) << tracer->LastError();
    RunToTheEnd(m);
    if (HasFatalFailure()) return;
    TOnlineFCSResult& ofr = *tracer->OFR();
    std::lock_guard lock(ofr.CurveLock);
    EXPECT_GE(ofr.NumCurves, 2) << mode;
    EXPECT_GT(ofr.NumPhotonsA, 0) << mode;
    // The uncorrelated dye gives zero within three deviations at the lags that hold pairs (the
    // narrowest bins of the T2 unit's fine time tags hold none at this rate). In T2 only the
    // lags beyond 1 ms are held to it: the simulated T2 stream is not free of structure below.
    // The points beyond fail the check from as many as independent points with the tail of
    // their error bars reach in only 5e-5 of runs per mode (1e-4 for both): 8 of some 400 lags
    // in T3 with three curves, 4 of some 50 in T2 (where 3 once failed, in 3.5e-4 of runs); six
    // runs left at most two and one.
    int outside = 0, counted = 0;
    for (size_t i = 0; i < ofr.FinalCurve.size(); ++i) {
      if (!(ofr.FinalSTD[i].AA > 0) || (mode == T2 && ofr.RealXAxis[i] < 1)) continue;
      ++counted;
      outside += std::abs(ofr.FinalCurve[i].AA / ofr.NumCurves) > 3 * ofr.FinalSTD[i].AA;
    }
    const int allowed = test::BinomialUpperCount(counted, BeyondThreeErrorBars(ofr.NumCurves), 5e-5);
    std::cout << "[ FIGURES  ] " << (mode == T3 ? "T3" : "T2") << ": " << outside << " of " << counted
              << " lags beyond three error bars of " << ofr.NumCurves << " curves, " << allowed
              << " would fail\n";
    EXPECT_GT(counted, 40) << mode;
    EXPECT_LT(outside, allowed) << mode;
    Dev.Disconnect();
  }
}

// A planted dye that blinks with k_on = k_off = 1000/s: its emission is a telegraph signal, whose
// correlation is (k_off / k_on) exp(-(k_on + k_off) τ) = exp(-2000 τ), measured in a T3 run.
// Each point lies within its own error bars of the planted curve, and the curve's decay rate and
// amplitude meet the planted ones within 10 % and 0.12. Those goals need sixteen seconds: over
// runs of four (six curves) the amplitude spread by 0.045 and the rate by 3.2 %, which put the
// goals 2.7 and 3.2 spreads out (one run in six fell short of the amplitude's, at 1.094). Over
// nine runs of sixteen (30 curves, beside a load of 60) the rate spread by 31 /s about 2046, its
// goal 5 spreads out, and the error bars left the amplitude's goal 5.9 to 8.4 of them out, beyond
// the 4.8 that Student's t of 29 degrees of freedom takes at 5e-5. Six curves leave the points'
// own bounds at 38 error bars, 30 at 6.7 (the farthest point of nine runs lay at 3.8). The
// sanitizer trees, whose arithmetic is the same, run four seconds and check the points alone.
TEST_F(OnlineCorrelatorRun, ABlinkingDyeGivesTheTelegraphCurve) {
#if defined(VSK_SANITIZED_BUILD)
  constexpr bool kGoals = false;
  constexpr int32_t kMs = 4100;
#else
  constexpr bool kGoals = true;
  constexpr int32_t kMs = 16100;
#endif
  LoadSample(
      "[bench]\ndark_cps = 0\nafterpulse = 0\n[species dye]\nbrightness_cps = 4e5\ndecay = 3.5\n"
      "on_per_s = 1000\noff_per_s = 1000\n[region all]\nshape = rect -1000 -1000 1000 1000\nspecies = dye\n");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Dev.Connect(0, T3)) << Dev.LastError();
  ASSERT_TRUE(Dev.SetValue(dpAcqTime, kMs));
  TMeasurement m;
  auto* tracer = AddTracer(m, 0.5f, 0.01f);
  tracer->FDoFitting = false;
  ASSERT_TRUE(tracer->InitFCS(Dev)) << tracer->LastError();
  RunToTheEnd(m);
  if (HasFatalFailure()) return;
  Dev.Disconnect();
  TOnlineFCSResult& ofr = *tracer->OFR();
  std::lock_guard lock(ofr.CurveLock);
  ASSERT_GE(ofr.NumCurves, 4);
  // Each point against the planted curve within its error bars: the sample deviation of the mean
  // of the run's curves, so Student's t of one degree of freedom fewer, at 5e-5 over all the
  // points checked (their bound holds however the points' deviations hang together).
  std::vector<size_t> lags;
  for (size_t i = 0; i < ofr.FinalCurve.size(); ++i)
    if (const double tau = ofr.RealXAxis[i] * 1e-3; tau >= 10e-6 && tau <= 2e-3) lags.push_back(i);
  ASSERT_GT(lags.size(), 40u);
  const double pointT = test::StudentQuantile(5e-5 / static_cast<double>(lags.size()), ofr.NumCurves - 1);
  // And the decay rate and amplitude from ln G over the lags up to 1 ms, where the curve stands
  // well above its noise; the amplitude's standard error is that of the curve's first ten points
  // (which move together).
  int points = 0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0, worst = 0, amplitudeStdErr = 0;
  for (const size_t i : lags) {
    const double tau = ofr.RealXAxis[i] * 1e-3;  // the axis is in ms
    const double g = ofr.FinalCurve[i].AA / ofr.NumCurves, expected = std::exp(-2000 * tau);
    const double sd = ofr.FinalSTD[i].AA;
    ASSERT_GT(sd, 0) << "at " << tau * 1e6 << " µs";
    EXPECT_NEAR(g, expected, pointT * sd) << "at " << tau * 1e6 << " µs";
    worst = std::max(worst, std::abs(g - expected) / sd);
    if (tau > 1e-3) continue;
    ASSERT_GT(g, 0) << "at " << tau * 1e6 << " µs";
    if (points < 10) amplitudeStdErr += sd / expected / 10;
    sx += tau, sy += std::log(g), sxx += tau * tau, sxy += tau * std::log(g);
    ++points;
  }
  std::cout << "[ FIGURES  ] " << ofr.NumCurves << " curves: every point within " << worst
            << " of its error bars of the planted curve, the bound " << pointT << "\n";
  ASSERT_GT(points, 10);
  const double slope = (points * sxy - sx * sy) / (points * sxx - sx * sx);
  const double amplitude = std::exp((sy - slope * sx) / points);
  std::cout << "[ FIGURES  ] the decay rate " << -slope << " /s (the planted 2000)\n";
  if (!kGoals) return;
  EXPECT_NEAR(-slope, 2000, 0.1 * 2000) << "1/s";
  test::ExpectWithinGoal(amplitude, 1.0, 0.12, amplitudeStdErr, test::StudentQuantile(5e-5, ofr.NumCurves - 1),
                         "the amplitude k_off / k_on");
}

// Molecules diffusing through the focus (τD = w0²/4D = 156 µs) measured in T3 with the online fit
// on: the fit view follows the run on its redraw threads, stores its last fit, and the reopened
// fit gives the planted diffusion time.
TEST_F(OnlineCorrelatorRun, FitViewFollowsADiffusionRunAndItsStoredFitGivesTheDiffusionTime) {
  LoadDiffusionSample();
  ASSERT_TRUE(Dev.Connect(0, T3)) << Dev.LastError();
  ASSERT_TRUE(Dev.SetValue(dpAcqTime, 4100));
  TMeasurement m;
  auto* tracer = AddTracer(m, 0.5f, 0.05f);
  ASSERT_TRUE(tracer->InitFCS(Dev)) << tracer->LastError();
  tracer->GPUFit()->UseA = true;
  TFCSFitLiveView view;
  view.SetFCSTracer(tracer);
  view.SetShowB(false);
  view.SetShowAB(false);
  view.SetNameA("all");
  view.Restart();

  test::TScopedLiveMeasurement live(&m);
  ASSERT_TRUE(m.PrepareMeasurement()) << m.LastError();
  ASSERT_TRUE(m.StartMeasurement()) << m.LastError();
  std::atomic<bool> running{true};
  std::thread redraw([&] {
    while (running) {
      test::RenderView(view, QSize(400, 300));
      test::RenderIcon(view, QSize(64, 64));
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (m.IsMeasurementRunning() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  running = false;
  redraw.join();
  ASSERT_FALSE(m.IsMeasurementRunning());
  m.StopMeasurement();
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
       !AllThreadsFinished() && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(AllThreadsFinished());
  // The plot takes the newest fit when it draws: a last drawing, as the redraw thread may not
  // have come round since the fit (slow under the thread checker).
  test::RenderView(view, QSize(400, 300));
  EXPECT_NE(view.MainPlotOf()->GetLTFit(0), nullptr);

  test::TTempCatalog cat;
  const std::string folder = cat.Catalog->BaseFolder();
  TVMRObject* stored = view.AddDataToCatalog(cat.Catalog, 0, nullptr, nullptr, nullptr, "");
  ASSERT_NE(stored, nullptr);
  ForgetVMRCatalog(cat.Catalog);
  cat.Catalog = LoadVMRCatalog(folder);
  auto* result = dynamic_cast<TVMROnlineFCSFitResult*>(test::FindByName(cat.Catalog, " FCS Fit AA"));
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(result->FitCurveCount(), TFCSFit::kModelsPerCurve);
  // The stored curve falls to half its amplitude at τD (0.49 of G0 for κ = 5): read without a fit.
  TVMRFCSCurve* curve = result->FCSCurve();
  ASSERT_NE(curve, nullptr);
  std::vector<double> early;
  for (int32_t i = 0; i < curve->NumPoints() && curve->GetXPoint(i) < 0.02; ++i)
    early.push_back(curve->GetCurvePoint(i));
  ASSERT_GT(early.size(), 5u);
  std::nth_element(early.begin(), early.begin() + early.size() / 2, early.end());
  const double g0 = early[early.size() / 2];
  double half = -1;
  for (int32_t i = 0; i < curve->NumPoints() && half < 0; ++i)
    if (curve->GetXPoint(i) > 0.02 && curve->GetCurvePoint(i) < 0.49 * g0) half = curve->GetXPoint(i) * 1000;
  // Both are goals of the bench's truth that lie well outside the runs' spread: over six runs the
  // half point spread by 7 µs about 170 (the first lag past half, at steps of 6.4 µs), 4.9 spreads
  // inside its goal; the amplitude by 0.014 about 0.478, 9 spreads inside its own; the fit
  // below between 148 and 167 µs.
  EXPECT_NEAR(half, 156, 0.3 * 156) << "µs at half amplitude";
  EXPECT_NEAR(g0, 0.5, 0.15) << "1/N for two molecules";
  // The stored one-species fit is rebuilt without the device and lands near the same time (its
  // random starts scatter it more than the curve does).
  const std::unique_ptr<TFitBase> fit = LoadInitFCSGaussfromFittedCurve(ftFCS, {result->GetFittedCurve(0)});
  ASSERT_NE(fit, nullptr);
  const TModelDataBase* oneSpecies = fit->Items(0);
  ASSERT_NE(oneSpecies, nullptr);
  const int32_t tau = oneSpecies->FitParamIdx("Diffusion_tau_1");
  ASSERT_GE(tau, 0);
  EXPECT_GT(oneSpecies->FitParam(tau)->FittedValue, 156 / 3.0) << "µs";
  EXPECT_LT(oneSpecies->FitParam(tau)->FittedValue, 156 * 3.0) << "µs";
  Dev.Disconnect();
}

// A diffusion run in T3 that also writes its photon file: the online average over the jobs and
// the offline correlation of the engine-written ".wjf" on the same bins are two estimates of one
// curve and agree within their error bars.
TEST_F(OnlineCorrelatorRun, AverageAgreesWithTheOfflineCorrelationOfTheRunsPhotonFile) {
  LoadDiffusionSample();
  ASSERT_TRUE(Dev.Connect(0, T3)) << Dev.LastError();
  ASSERT_TRUE(Dev.SetValue(dpAcqTime, 4100));
  test::TTempCatalog cat;
  const std::string name = "Point.wjf";
  TMeasurement m;
  m.SetWriteWJF(true);
  m.SetWJFFilename(cat.Catalog->BaseFolder() + name);
  auto* tracer = AddTracer(m, 0.5f, 0.01f);
  tracer->FDoFitting = false;
  ASSERT_TRUE(tracer->InitFCS(Dev)) << tracer->LastError();
  RunToTheEnd(m);
  if (HasFatalFailure()) return;
  Dev.Disconnect();

  std::vector<double> lag, online, onlineSd;
  int32_t curves = 0;
  {
    TOnlineFCSResult& ofr = *tracer->OFR();
    std::lock_guard lock(ofr.CurveLock);
    ASSERT_GE(ofr.NumCurves, 4);
    curves = ofr.NumCurves;
    for (size_t i = 0; i < ofr.FinalCurve.size(); ++i) {
      lag.push_back(ofr.RealXAxis[i]);
      online.push_back(ofr.FinalCurve[i].AA / ofr.NumCurves);
      onlineSd.push_back(ofr.FinalSTD[i].AA);
    }
  }

  auto* wjf = cat.Catalog->NewObject<TVMRWJFFile>();
  wjf->AttachFile(cat.Catalog->BaseFolder() + name);
  TOfflineFCSResult offline;
  offline.NumCurvePoints = static_cast<int32_t>(lag.size());
  offline.MaxLagTime = 10;
  offline.GlobRes = static_cast<float>(tracer->GlobRes);
  for (size_t c = 0; c < 64; ++c) {
    offline.ChanA.set(c);
    offline.ChanB.set(c);
  }
  offline.PrepareSettings();
  // The online correlator's bins: widths of 2^(g / NSub) units, as the offline correlation lays
  // out its own from NSub.
  offline.NSub = tracer->NSub();
  offline.NumCurvePoints = static_cast<int32_t>(lag.size());
  TRecalcCorrelationThread thread;
  thread.FWJF = wjf;
  thread.FOFR = &offline;
  thread.Start();
  thread.WaitFor();
  ASSERT_TRUE(thread.Success) << thread.LastError();
  ASSERT_FALSE(offline.yAA.empty());

  ASSERT_EQ(offline.FxAxis.size(), lag.size());
  for (size_t i = 0; i < lag.size(); ++i) ASSERT_NEAR(offline.FxAxis[i], lag[i], 1e-6 * lag[i]) << "lag point " << i;

  // Each online point from 10 µs to 5 ms against the offline one of its bin, in both error bars
  // together (the online ones the spread of its curves, the offline ones of at most 20 segments:
  // the fewer degrees of freedom of the two). Two checks, each failing a sound correlator in 5e-5
  // of runs: every point within the bound that holds however the points hang together, which a
  // few curves' heavy tail puts far out; and the points beyond three bars no more than as many
  // independent points leave, which an offset of the whole curve by a bar or two would pass.
  std::vector<size_t> points;
  for (size_t i = 0; i < lag.size(); ++i)
    if (lag[i] >= 0.01 && lag[i] <= 5) points.push_back(i);
  ASSERT_GT(points.size(), 40u);
  const int32_t degrees = std::min(curves, 20);
  const double bound = test::OnlineErrorBarsAt(5e-5 / static_cast<double>(points.size()), degrees);
  double worst = 0;
  int beyondThree = 0;
  for (const size_t i : points) {
    const double bars = std::hypot(onlineSd[i], offline.yAAErr[i]);
    const double apart = std::abs(online[i] - offline.yAA[i]) / bars;
    worst = std::max(worst, apart);
    beyondThree += apart > 3;
    EXPECT_LE(apart, bound) << "error bars at " << lag[i] << " ms";
  }
  const int allowed =
      test::BinomialUpperCount(static_cast<int>(points.size()), test::OnlineShareBeyond(3, degrees), 5e-5);
  std::cout << "[ FIGURES  ] " << curves << " curves: the online points at most " << worst
            << " of both error bars from the offline ones (the bound " << bound << "), " << beyondThree << " of "
            << points.size() << " beyond three, " << allowed << " would fail\n";
  EXPECT_LT(beyondThree, allowed);
}

// A point FCS run at 1 M photons/s with the point frames' settings (1 s slices, lags up to 1 s, the
// online fit on), counted in the correlator's own ticks: every tick's job is handed over and done,
// with one curve each, however busy the machine. How many were handed over while an earlier one
// still ran is printed: whether a job ends within its tick depends on the free cores, which the
// online correlator's benchmark measures.
TEST_F(OnlineCorrelatorRun, EveryTicksJobIsHandedOverAndDoneAtAMillionPhotonsPerSecond) {
  LoadSample(
      "[species dye]\nbrightness_cps = 1e6\ndecay = 3.5\n[region all]\nshape = rect -1000 -1000 1000 "
      "1000\nspecies = dye\n");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Dev.Connect(0, T3)) << Dev.LastError();
  ASSERT_TRUE(Dev.SetValue(dpAcqTime, 7500));
  TMeasurement m;
  auto* tracer = AddTracer(m, 1.0f, 1.0f);
  ASSERT_TRUE(tracer->InitFCS(Dev)) << tracer->LastError();
  RunToTheEnd(m);
  if (HasFatalFailure()) return;
  TOnlineFCSResult& ofr = *tracer->OFR();
  const int64_t ticks = ofr.JobsHanded.load();
  // A job reads its slice and the next one: the last slice of the run starts none.
  EXPECT_GE(ticks, 5);
  EXPECT_EQ(ofr.JobsFinished.load(), ticks);
  {
    std::lock_guard lock(ofr.CurveLock);
    EXPECT_EQ(ofr.NumCurves, ticks);
    // Each job counts the photons of its first slice, one second of the stream.
    EXPECT_GT(ofr.NumPhotonsA / static_cast<double>(ticks), 0.9e6);
  }
  RecordProperty("TicksBehind", std::to_string(ofr.TicksBehind.load()));
  std::cout << "[ FIGURES  ] " << ofr.TicksBehind.load() << " of " << ticks
            << " ticks handed over behind an earlier job"
            << (tracer->GPUFit()->IsOverloadedShutDown.load() ? ", the online fit shut down as overloaded"
                                                              : "")
            << "\n";
}
}  // namespace
}  // namespace vsk

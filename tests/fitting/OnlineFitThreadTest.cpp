// The live decay fit thread on PoCL: a cycle over channels with and without signal, the smoothed
// scores, the cycle counter, the hand-over of copies while the thread is idle (also while a slow
// fit runs), and a thread without a device.

#include "fitting/OnlineFitThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "fitting/InitFLIM.h"
#include "tests/fitting/GPUFitTest.h"

namespace vsk {
namespace {

class OnlineFit : public test::GPUFitTest {
 protected:
  // Steps of 25 ms of a wait that ends when the thread is idle: ten seconds at most.
  static constexpr int32_t kDeadline = 400;
};

// A live histogram: n bins of 50 ps, IRF at bin 20, one component of `tau` bins.
std::vector<float> Histogram(size_t n, double counts, double tau, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<float> h(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) - 20;
    const double rise = 0.5 * std::erfc(-(t - 4 / tau) / std::sqrt(8.0));  // sigma 2 bins
    const double mean = 2 + counts / tau * std::exp(-t / tau + 2 / (tau * tau)) * rise;
    h[i] = static_cast<float>(std::poisson_distribution<int64_t>(mean)(random));
  }
  return h;
}

TEST(OnlineFitSettings, CreatedIdleWithTheLiveDefaults) {
  TOnlineFitThread thread;
  EXPECT_FALSE(thread.HasFit());
  EXPECT_EQ(thread.NumChannel(), 0);
  EXPECT_DOUBLE_EQ(thread.WaitingTime(), 0.5);
  EXPECT_DOUBLE_EQ(thread.DecayResolution(), 1.0);
  EXPECT_EQ(thread.FitModel(), fmtReconv);
  EXPECT_EQ(thread.GetCurveCRC(), 1u);
  EXPECT_TRUE(thread.GetWaitingTimeIsOver());  // no cycle has started yet
  EXPECT_EQ(thread.GetLTFit(0), nullptr);
  const struct { int32_t Set, Stored; } exps[] = {{3, 3}, {9, 6}, {-1, 0}, {6, 6}, {0, 0}};
  for (const auto& e : exps) {
    thread.SetFMaxNumExp(e.Set);
    EXPECT_EQ(thread.NumExp(), e.Stored) << e.Set;
  }
}

TEST(OnlineFitSettings, TheCycleCounterNeverTakesTheLargestValue) {
  const struct {
    uint32_t From, To;
  } steps[] = {{1, 2}, {0, 1}, {UINT32_MAX - 2, UINT32_MAX - 1}, {UINT32_MAX - 1, 0}, {UINT32_MAX, 0}};
  for (const auto& s : steps) EXPECT_EQ(TOnlineFitThread::NextCurveCrc(s.From), s.To) << s.From;
}

// The owner's side: the thread idle, the histograms set, one cycle run to its end.
bool RunCycle(TOnlineFitThread& thread, const std::vector<std::vector<float>>& histograms, int32_t deadline) {
  if (!thread.WaitForFitFinish(deadline)) return false;
  for (size_t c = 0; c < histograms.size(); ++c) thread.SetHistogram(static_cast<int32_t>(c), histograms[c]);
  thread.SetCurrentTime(1.5);
  thread.StartNextFit();
  return thread.WaitForFitFinish(deadline);
}

TEST_F(OnlineFit, EveryChannelIsRefittedAndEmptyOnesGetEmptyModels) {
  TOnlineFitThread thread;
  // The waiting time runs on the test's clock, however long the fits take on a loaded machine.
  std::atomic<int64_t> now{1'000'000};
  thread.SetClock([&now] { return now.load(); });
  thread.SetWaitingTime(2);
  thread.SetFMaxNumExp(2);
  thread.SetDecayResolution(50e-12);
  thread.SetNumChannel(4);
  thread.Start();
  const std::vector<std::vector<float>> histograms = {
      Histogram(128, 2e5, 12, 1), {1, 0, 2, 1, 0, 1}, {400, 900, 300}, Histogram(256, 2e5, 30, 2)};
  ASSERT_TRUE(RunCycle(thread, histograms, kDeadline));
  EXPECT_TRUE(thread.HasFit());
  EXPECT_EQ(thread.GetCurveCRC(), 2u);
  EXPECT_EQ(Log->Count("No Intensity or no Curve"), 2u);
  EXPECT_EQ(Log->Count("End OnlineFit"), 1u);
  EXPECT_FALSE(thread.GetWaitingTimeIsOver());
  now += 2000;
  EXPECT_FALSE(thread.GetWaitingTimeIsOver());  // over only after more than the waiting time
  now += 1;
  EXPECT_TRUE(thread.GetWaitingTimeIsOver());

  std::unique_ptr<TInitFLIMBase> fits[4];
  for (int32_t c = 0; c < 4; ++c) {
    fits[c] = thread.GetLTFit(c);
    ASSERT_NE(fits[c], nullptr) << c;
    EXPECT_TRUE(fits[c]->IsCalculated()) << c;
    EXPECT_STREQ(fits[c]->FitClassName(), "InitFlim");
    EXPECT_EQ(fits[c]->Count(), 2);
    EXPECT_EQ(fits[c]->GPUContext(), nullptr);
  }
  EXPECT_EQ(thread.GetLTFit(4), nullptr);
  for (int32_t c : {1, 2})
    for (int32_t m = 0; m < 2; ++m) {
      EXPECT_EQ(fits[c]->GetModelData(m)->NumPoints(), 0) << c;
      EXPECT_EQ(fits[c]->GetModelData(m)->Score(), 0) << c;
    }
  // The 128-point program: a longer histogram is smart-binned to 128 GPU points.
  EXPECT_EQ(fits[0]->DecayBinned().size(), 128u);
  EXPECT_EQ(fits[3]->DecayBinned().size(), 128u);
  EXPECT_NEAR(fits[0]->GetModelData(0)->GetFLifetime(0), 12 * 50e-12, 0.05 * 12 * 50e-12);
  EXPECT_NEAR(fits[3]->GetModelData(0)->GetFLifetime(0), 30 * 50e-12, 0.05 * 30 * 50e-12);
  // A first fit shows half its score; the next one half of that plus half its own.
  TModelDataExp& first = *fits[0]->GetModelData(0);
  const float shown = first.Score();
  first.CalcScore();
  EXPECT_FLOAT_EQ(shown, 0.5f * first.Score());

  ASSERT_TRUE(RunCycle(thread, histograms, kDeadline));
  EXPECT_EQ(thread.GetCurveCRC(), 3u);
  const std::unique_ptr<TInitFLIMBase> again = thread.GetLTFit(0);
  TModelDataExp& second = *again->GetModelData(0);
  const float smoothed = second.Score();
  second.CalcScore();
  EXPECT_NEAR(smoothed, 0.5f * shown + 0.5f * second.Score(), 1e-5);
}

TEST_F(OnlineFit, TheTailModelFitsWithTheTailFitter) {
  TOnlineFitThread thread;
  thread.SetFMaxNumExp(1);
  thread.SetDecayResolution(50e-12);
  thread.SetNumChannel(1);
  thread.SetFitModel(fmtTail);
  thread.Start();
  ASSERT_TRUE(RunCycle(thread, {Histogram(128, 2e5, 20, 3)}, kDeadline));
  const std::unique_ptr<TInitFLIMBase> fit = thread.GetLTFit(0);
  ASSERT_NE(fit, nullptr);
  EXPECT_STREQ(fit->FitClassName(), "InitFlimTail");
  EXPECT_NEAR(fit->GetModelData(0)->GetFLifetime(0), 20 * 50e-12, 0.05 * 20 * 50e-12);
}

// A thread whose fits wait at a gate the test closes and opens.
class TGatedThread : public TOnlineFitThread {
 public:
  ~TGatedThread() override {
    Open();
    Terminate();
    StartNextFit();
    WaitFor();
  }
  void Close() {
    std::lock_guard lock(FLock);
    FOpen = false;
  }
  void Open() {
    std::lock_guard lock(FLock);
    FOpen = true;
    FChanged.notify_all();
  }
  // Waits until a fit stands at the closed gate; false after the deadline.
  bool WaitAtGate() {
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, std::chrono::minutes(10), [this] { return FWaiting; });
  }

 protected:
  void RunFit(TInitFLIMBase& fit) override {
    {
      std::unique_lock lock(FLock);
      FWaiting = !FOpen;
      FChanged.notify_all();
      FChanged.wait_for(lock, std::chrono::minutes(10), [this] { return FOpen; });
      FWaiting = false;
    }
    TOnlineFitThread::RunFit(fit);
  }

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FWaiting = false;
  bool FOpen = true;
};

TEST_F(OnlineFit, AStoreDuringASlowFitTakesNothingUntilTheThreadIsIdle) {
  TGatedThread thread;
  thread.SetFMaxNumExp(2);
  thread.SetDecayResolution(50e-12);
  thread.SetNumChannel(1);
  thread.Start();
  ASSERT_TRUE(RunCycle(thread, {Histogram(128, 1e5, 15, 4)}, kDeadline));
  const std::unique_ptr<TInitFLIMBase> before = thread.GetLTFit(0);
  ASSERT_NE(before, nullptr);

  // The next fit is held at the gate: the store's wait gives up and nothing is handed out.
  thread.Close();
  thread.SetHistogram(0, Histogram(128, 1e5, 25, 5));
  thread.StartNextFit();
  ASSERT_TRUE(thread.WaitAtGate());
  Log->Clear();
  EXPECT_FALSE(thread.WaitForFitFinish(3));
  EXPECT_EQ(Log->Count("OnlineFit WFF3"), 1u);
  EXPECT_EQ(thread.Fitterstatus(), fsWorking);
  EXPECT_EQ(thread.GetLTFit(0), nullptr);
  // The copy taken before is the owner's own: whole while the thread replaces its fitter.
  thread.Open();
  for (int32_t m = 0; m < before->Count(); ++m) EXPECT_GT(before->GetModelData(m)->GetFLifetime(0), 0);
  ASSERT_TRUE(thread.WaitForFitFinish(kDeadline));
  const std::unique_ptr<TInitFLIMBase> after = thread.GetLTFit(0);
  ASSERT_NE(after, nullptr);
  EXPECT_NEAR(after->GetModelData(0)->GetFLifetime(0), 25 * 50e-12, 0.05 * 25 * 50e-12);
  EXPECT_NEAR(before->GetModelData(0)->GetFLifetime(0), 15 * 50e-12, 0.05 * 15 * 50e-12);
  EXPECT_EQ(thread.GetCurveCRC(), 3u);
}

TEST_F(OnlineFit, WithoutADeviceTheThreadEndsAndNeverFits) {
  TOnlineFitThread thread;
  thread.SetNumChannel(1);
  CloseOpenCL();
  thread.Start();
  thread.WaitFor();
  InitializeOpenCL();
  ASSERT_NE(OpenCLDevice(), nullptr);
  EXPECT_EQ(Log->Count("InitFit: OpenCL device is not initialized."), 1u);
  EXPECT_FALSE(thread.WaitForFitFinish(2));
  EXPECT_EQ(Log->Count("OnlineFit WFF2"), 1u);
  // A wait without a cap ends at once too: the ended thread never fits again.
  EXPECT_FALSE(thread.Running());
  EXPECT_FALSE(thread.WaitForFit());
  EXPECT_FALSE(thread.HasFit());
  EXPECT_EQ(thread.GetLTFit(0), nullptr);
}

}  // namespace
}  // namespace vsk

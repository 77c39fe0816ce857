// The analysis thread: every block to every analysis at once, failures, termination, finish.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "engine/AnalysisThread.h"
#include "engine/FiFoList.h"
#include "tests/engine/TestAnalyses.h"
#include "tests/platform/WaitUntil.h"

namespace vsk {
namespace {

using test::TBlockingAnalysis;
using test::TCopyAnalysis;
using test::TFailingAnalysis;

// A FIFO with `blocks` published blocks after the empty first one, block b holding the records
// b * 10 .. b * 10 + b % 3 (so some are empty too).
class Published {
 public:
  explicit Published(int blocks, int ring = 16) : Fifo(ring, 8) {
    PMemBlock w = nullptr;
    EXPECT_TRUE(Fifo.GetNewWriteBlock(w));
    for (int b = 1; b <= blocks; ++b) {
      w->Size = b % 3;
      for (int i = 0; i < w->Size; ++i) {
        w->Data[i] = static_cast<uint32_t>(b * 10 + i);
        Expected.push_back(w->Data[i]);
      }
      EXPECT_TRUE(Fifo.GetNewWriteBlock(w));
    }
  }
  TFiFoList Fifo;
  std::vector<uint32_t> Expected;
};

void RunToEnd(TAnalysisThread& thread) {
  thread.Start();
  ASSERT_TRUE(thread.WaitForEnd(std::chrono::minutes(10)));
  thread.WaitFor();
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_TRUE(thread.WasStarted());
}

TEST(AnalysisThread, WithoutAnalysesBlocksAreStillTakenAndGivenBack) {
  Published p(10);
  p.Fifo.SetStopIt(true);
  TAnalysisThread thread(&p.Fifo);
  RunToEnd(thread);
  EXPECT_EQ(thread.BlocksProcessed(), 11);
  EXPECT_EQ(thread.BlocksProcessed(), p.Fifo.BlocksPublished()) << "both ends count the same blocks";
  EXPECT_EQ(p.Fifo.GetBufferFill(), 0);
}

TEST(AnalysisThread, EveryAnalysisGetsEveryBlockThenFinishesOnceWithTheRecordedReason) {
  Published p(12);
  std::vector<std::unique_ptr<TCopyAnalysis>> analyses;
  TAnalysisThread thread(&p.Fifo);
  for (int i = 0; i < 3; ++i) {
    analyses.push_back(std::make_unique<TCopyAnalysis>());
    thread.AddAnalysis(analyses.back().get());
  }
  EXPECT_EQ(thread.GetAnalysisCount(), 3);
  EXPECT_EQ(thread.GetAnalysis(2), analyses[2].get());
  EXPECT_EQ(thread.GetAnalysis(-1), nullptr);
  EXPECT_EQ(thread.GetAnalysis(3), nullptr);

  p.Fifo.RecordStop(srUserStop);
  p.Fifo.SetStopIt(true);
  RunToEnd(thread);
  for (auto& a : analyses) {
    EXPECT_EQ(a->Records, p.Expected);
    ASSERT_FALSE(a->BlockSizes.empty());
    EXPECT_EQ(a->BlockSizes.front(), 0);
    EXPECT_EQ(a->BlockSizes.size(), 13u);
    EXPECT_EQ(a->Finishes, 1);
    EXPECT_EQ(a->FinishReason, srUserStop);
    EXPECT_TRUE(a->Stopped());  // the teardown marks every analysis stopped
  }
}

TEST(AnalysisThread, ARunThatEndsWithoutAReasonEndedByItself) {
  Published p(2);
  p.Fifo.SetStopIt(true);
  TCopyAnalysis a;
  TAnalysisThread thread(&p.Fifo);
  thread.AddAnalysis(&a);
  RunToEnd(thread);
  EXPECT_EQ(a.FinishReason, srEnded);
}

TEST(AnalysisThread, BlocksFlowWhileTheProducerRuns) {
  TFiFoList fifo(3, 64);
  TCopyAnalysis a, b;
  TAnalysisThread thread(&fifo);
  thread.AddAnalysis(&a);
  thread.AddAnalysis(&b);
  thread.Start();
  std::vector<uint32_t> expected;
  PMemBlock w = nullptr;
  ASSERT_TRUE(fifo.GetNewWriteBlock(w));
  uint32_t value = 0;
  for (int block = 0; block < 2000; ++block) {
    w->Size = block % 65;
    for (int i = 0; i < w->Size; ++i) expected.push_back(w->Data[i] = value++);
    ASSERT_TRUE(fifo.GetNewWriteBlock(w));
  }
  fifo.SetStopIt(true);
  ASSERT_TRUE(thread.WaitForEnd(std::chrono::minutes(10)));
  thread.WaitFor();
  EXPECT_EQ(a.Records, expected);
  EXPECT_EQ(b.Records, expected);
}

TEST(AnalysisThread, AnAnalysisWorksAheadOfASlowOneByAFewBlocksAndBlocksGoBackInOrder) {
  Published p(12);
  TBlockingAnalysis slow;  // holds on block 1, the first with records
  TCopyAnalysis fast;
  TAnalysisThread thread(&p.Fifo);
  thread.AddAnalysis(&slow);
  thread.AddAnalysis(&fast);
  const int fill = p.Fifo.GetBufferFill();
  thread.Start();
  slow.WaitUntilHolding();
  // Blocks 1 to kBlocksAhead are lent: the fast analysis works through them, and no further.
  const auto ahead = static_cast<size_t>(TAnalysisThread::kBlocksAhead);
  ASSERT_TRUE(test::WaitUntil([&] { return fast.Blocks() == 1 + ahead; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(fast.Blocks(), 1 + ahead);
  EXPECT_EQ(p.Fifo.BlocksHeld(), static_cast<int32_t>(ahead));
  // Only the empty block 0 went back: the slow analysis still holds block 1.
  EXPECT_EQ(thread.BlocksProcessed(), 1);
  EXPECT_LT(p.Fifo.GetBufferFill(), fill);

  slow.Release();
  p.Fifo.SetStopIt(true);
  ASSERT_TRUE(thread.WaitForEnd(std::chrono::minutes(10)));
  thread.WaitFor();
  EXPECT_EQ(slow.Records, p.Expected);
  EXPECT_EQ(fast.Records, p.Expected);
  EXPECT_EQ(thread.BlocksProcessed(), 13);
  EXPECT_EQ(p.Fifo.BlocksHeld(), 0);
  EXPECT_EQ(p.Fifo.GetBufferFill(), 0);
}

struct TFailureCase {
  const char* Name;
  bool Throw;
  const char* Error;
};

class AnalysisFailure : public ::testing::TestWithParam<TFailureCase> {};

TEST_P(AnalysisFailure, IsReportedOnceAndTheOthersGoOn) {
  Published p(6);
  p.Fifo.SetStopIt(true);
  TFailingAnalysis failing(2, GetParam().Throw);
  TCopyAnalysis other;
  TAnalysisThread thread(&p.Fifo);
  thread.AddAnalysis(&failing);
  thread.AddAnalysis(&other);
  std::vector<std::string> reports;
  thread.OnAnalysisError = [&](TBlockAnalysis& analysis, const std::string& error) {
    EXPECT_EQ(&analysis, &failing);
    reports.push_back(error);
  };
  test::TLogCapture log;
  RunToEnd(thread);

  EXPECT_EQ(reports, (std::vector<std::string>{GetParam().Error}));
  EXPECT_TRUE(log.Has(std::string("Analysis Thread: analysis failed, ") + GetParam().Error));
  EXPECT_EQ(p.Fifo.StopReason(), srAnalysisError);
  EXPECT_EQ(p.Fifo.StopError(), GetParam().Error);
  // The failed analysis got no block after the failing one, and still finished.
  EXPECT_EQ(failing.Blocks, 2);
  EXPECT_EQ(failing.Finishes, 1);
  EXPECT_EQ(failing.FinishReason, srAnalysisError);
  EXPECT_EQ(other.Records, p.Expected);
  EXPECT_EQ(other.FinishReason, srAnalysisError);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, AnalysisFailure,
    ::testing::Values(TFailureCase{"Raises", true,
                                   "TFailingAnalysis: std::runtime_error decoder lost its way"},
                      TFailureCase{"ReturnsFalse", false, "TFailingAnalysis: Error: disk gone"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(AnalysisThread, TerminatedWhileAWorkerHoldsABlock) {
  Published p(4);
  TBlockingAnalysis blocking;
  TCopyAnalysis other;
  TAnalysisThread thread(&p.Fifo);
  thread.AddAnalysis(&blocking);
  thread.AddAnalysis(&other);
  thread.Start();
  blocking.WaitUntilHolding();
  // The empty block 0 goes back once the other analysis is through with it too.
  ASSERT_TRUE(test::WaitUntil([&] { return thread.BlocksProcessed() == 1; }));

  // Only the busy worker is listed, once the other one is through with the block.
  for (int attempt = 0;; ++attempt) {
    test::TLogCapture log;
    thread.WhoIsStillRunning();
    EXPECT_TRUE(log.Has("Analysis Thread: 0 Thread still running: TBlockingAnalysis"));
    EXPECT_TRUE(log.Has("Analysis Thread: End of List"));
    if (!log.Has("Analysis Thread: 1 Thread still running: TCopyAnalysis")) break;
    ASSERT_LT(attempt, 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // The thread reads ahead of the busy worker up to its limit, later on a loaded machine: the
  // fill counts once it has stood still for a while.
  int fill = p.Fifo.GetBufferFill();
  for (int still = 0, i = 0; still < 5 && i < 2000; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const int now = p.Fifo.GetBufferFill();
    still = now == fill ? still + 1 : 0;
    fill = now;
  }

  thread.Terminate();
  ASSERT_TRUE(thread.WaitForEnd(std::chrono::minutes(10)));
  thread.WaitFor();
  // The held block was not given back, the busy analysis was asked to stop and finished only
  // after it had returned.
  EXPECT_EQ(p.Fifo.GetBufferFill(), fill);
  EXPECT_TRUE(blocking.SawStopped);
  EXPECT_FALSE(blocking.FinishedWhileHolding);
  EXPECT_EQ(blocking.FinishReason, srForcedStop);
  EXPECT_EQ(other.FinishReason, srForcedStop);
  EXPECT_EQ(other.Finishes, 1);
}

TEST(AnalysisThread, DestroyingAnUnstartedThreadLeavesItsAnalysesAlone) {
  TFiFoList fifo(2, 1);
  TCopyAnalysis a;
  {
    TAnalysisThread thread(&fifo);
    thread.AddAnalysis(&a);
  }
  EXPECT_EQ(a.Finishes, 0);
}

}  // namespace
}  // namespace vsk

// The reader thread between the TCSPC device and the block FIFO.

#include <gtest/gtest.h>

#include <thread>

#include "engine/AnalysisThread.h"
#include "engine/FiFoList.h"
#include "engine/MeasThread.h"
#include "tests/engine/SyntheticTCSPC.h"
#include "tests/engine/TestAnalyses.h"
#include "tests/platform/WaitUntil.h"

namespace vsk {
namespace {

using test::TCopyAnalysis;
using test::TSyntheticTCSPC;

// A device, a FIFO, the reader and an analysis thread with one copying analysis.
class Reader : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Dev.Connect(0, T3)); }
  // Builds the chain from the middle outwards: the FIFO comes first because both threads are given
  // its pointer, and the copying analysis is added before its thread starts.
  void Start() {
    Fifo = std::make_unique<TFiFoList>(8, Dev.TTTRRange().MaxValue);
    Analyses = std::make_unique<TAnalysisThread>(Fifo.get());
    Analyses->AddAnalysis(&Copy);
    Thread = std::make_unique<TMeasThread>(&Dev, Fifo.get());
    // The device is started ahead of the reader, whose main loop stops once the measurement is not
    // running.
    ASSERT_TRUE(Dev.StartMeasurement());
    Thread->Start();
    Analyses->Start();
  }
  void WaitForBoth() {
    // The waits with a limit come first, so a thread that hangs fails here before the waits
    // without one are reached.
    ASSERT_TRUE(Thread->WaitForEnd(std::chrono::minutes(10)));
    ASSERT_TRUE(Analyses->WaitForEnd(std::chrono::minutes(10)));
    Thread->WaitFor();
    Analyses->WaitFor();
    EXPECT_FALSE(Thread->IsRunning());
  }
  // The analysis received exactly the records the device delivered, in order.
  void ExpectEveryDeliveredRecord() {
    const uint64_t delivered = Dev.Delivered;
    // Catches lost or doubled records and keeps the index below within Copy.Records.
    ASSERT_EQ(Copy.Records.size(), delivered);
    for (uint64_t n = 0; n < delivered; ++n) ASSERT_EQ(Copy.Records[n], Dev.Stream.Record(n)) << n;
  }

  TSyntheticTCSPC Dev{1000};
  TCopyAnalysis Copy;
  test::TLogCapture Log;
  // Declared before the two threads that hold its pointer, so it is destroyed after them.
  std::unique_ptr<TFiFoList> Fifo;
  std::unique_ptr<TAnalysisThread> Analyses;
  std::unique_ptr<TMeasThread> Thread;
};

TEST_F(Reader, MovesEveryRecordUntilTheDeviceStops) {
  Dev.RecordsPerRead = 700;
  // Not a multiple of 700: 28 full reads give 19600, which leaves 400 for a shorter one.
  Dev.TotalRecords = 20000;
  Start();
  WaitForBoth();
  ExpectEveryDeliveredRecord();
  EXPECT_EQ(Dev.Delivered, 20000u);
  EXPECT_EQ(Copy.BlockSizes.front(), 0);
  EXPECT_EQ(Fifo->StopReason(), srEnded);
  EXPECT_EQ(Copy.FinishReason, srEnded);
  EXPECT_TRUE(Fifo->StopIt());
  EXPECT_TRUE(Log.Has("TMeasThread stopped main loop, because measurement is not running. "));
  EXPECT_TRUE(Log.Has("TCSPC End Measurement in TMeasThread"));
  EXPECT_TRUE(Log.Has("TMeasThread Terminated."));
  EXPECT_GE(Dev.Ends, 1);
}

TEST_F(Reader, AReadFailureEndsTheRunWithItsOwnReason) {
  Dev.RecordsPerRead = 300;
  Dev.TotalRecords = 5000;
  // 5000 records at 300 a read need 17 reads, so the failure comes well before the records run
  // out.
  Dev.FailRead = 3;
  Start();
  WaitForBoth();
  // Nothing of the failed read reaches the analyses; what was read before and after does.
  ExpectEveryDeliveredRecord();
  // The thread keeps the device's bare text; the log and the FIFO's stop error put "GetTTTRData
  // Error" in front of it.
  EXPECT_EQ(Thread->LastError(), "Synthetic read failure");
  EXPECT_TRUE(Log.Has("GetTTTRData Error Synthetic read failure"));
  EXPECT_EQ(Fifo->StopReason(), srDeviceError);
  EXPECT_EQ(Fifo->StopError(), "GetTTTRData Error Synthetic read failure");
  EXPECT_EQ(Copy.FinishReason, srDeviceError);
  EXPECT_FALSE(Dev.MeasurementRunning());
}

TEST_F(Reader, ADeviceThatKeepsDeliveringIsDrainedAtMostAHundredAndOneTimes) {
  Dev.RecordsPerRead = 10;
  Dev.RunMs = 5;  // the run ends by itself, but records keep coming
  Start();
  WaitForBoth();
  // The count is exact because the device never runs dry: only the limit ends the drain.
  EXPECT_EQ(Dev.ReadsAfterEnd, TMeasThread::kMaxDrainReads);
  ExpectEveryDeliveredRecord();
}

TEST_F(Reader, TerminationSkipsTheDrain) {
  Dev.RecordsPerRead = 10;
  Start();
  // Lets some reads happen first, so that the termination meets a reader at work.
  ASSERT_TRUE(test::WaitUntil([&] { return Dev.Reads >= 5; }, std::chrono::minutes(10), {}));
  Thread->Terminate();
  ASSERT_TRUE(Thread->WaitForEnd(std::chrono::minutes(10)));
  EXPECT_EQ(Dev.Ends, 1);
  EXPECT_EQ(Dev.ReadsAfterEnd, 0);
  // The analysis still has to empty the FIFO: termination loses no record already read.
  WaitForBoth();
  ExpectEveryDeliveredRecord();
}

TEST_F(Reader, AStoppedFifoFreesAStalledReader) {
  Dev.RecordsPerRead = 1000;
  // Built by hand instead of with Start, as no analysis thread may empty the ring.
  Fifo = std::make_unique<TFiFoList>(3, Dev.TTTRRange().MaxValue);
  Thread = std::make_unique<TMeasThread>(&Dev, Fifo.get());
  ASSERT_TRUE(Dev.StartMeasurement());
  Thread->Start();
  ASSERT_TRUE(Thread->WaitUntilStarted());
  // Nobody reads: the ring fills and the reader waits for a free block.
  ASSERT_TRUE(test::WaitUntil([&] { return Fifo->GetBufferFill() >= 67; }, std::chrono::minutes(10), {}));
  // Shows that the reader is stuck, so that its end below can be put down to SetStopIt.
  EXPECT_FALSE(Thread->WaitForEnd(std::chrono::milliseconds(20)));
  Fifo->SetStopIt(true);
  ASSERT_TRUE(Thread->WaitForEnd(std::chrono::minutes(10)));
  // Being freed this way counts as an error of the reader, which still ends the device's
  // measurement.
  EXPECT_EQ(Thread->LastError(), "Fifo Get new Write block ends with error");
  EXPECT_FALSE(Dev.MeasurementRunning());
}

}  // namespace
}  // namespace vsk

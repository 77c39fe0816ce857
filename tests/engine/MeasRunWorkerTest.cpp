// The run worker: its jobs run one at a time in the order asked on a thread of its own, and its
// watch keeps the state of a run that the GUI's timers read instead of asking the devices.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/MeasRunWorker.h"
#include "engine/Measurement.h"
#include "tests/engine/ZentavoskRunFixture.h"
#include "tests/platform/WaitUntil.h"

namespace vsk {
namespace {

// Runs Job on the worker and waits until it has run. A job that has not run within minutes ends
// the test program: it would otherwise run later on what the test has freed.
void RunOn(TMeasRunWorker& Worker, std::function<void()> Job) {
  std::promise<void> done;
  Worker.Post("test", [&] {
    Job();
    done.set_value();
  });
  if (!test::WaitReady(done.get_future())) {
    ADD_FAILURE() << "the worker did not run the job within minutes";
    std::abort();
  }
}

TEST(MeasRunWorker, RunsItsJobsInOrderOnItsOwnThreadAndGoesOnPastAJobThatThrows) {
  TMeasRunWorker worker;
  std::mutex lock;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  const auto job = [&](int n) {
    return [&, n] {
      std::lock_guard g(lock);
      order.push_back(n);
      threads.push_back(std::this_thread::get_id());
    };
  };
  for (int n = 0; n < 3; ++n) worker.Post("job", job(n));
  worker.Post("thrower", [] { throw std::runtime_error("the device is gone"); });
  for (int n = 3; n < 6; ++n) worker.Post("job", job(n));
  bool onWorker = false;
  RunOn(worker, [&] { onWorker = worker.OnWorkerThread(); });
  EXPECT_TRUE(onWorker);
  EXPECT_FALSE(worker.OnWorkerThread());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  for (const auto& id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(MeasRunWorker, RunsWhatWasAskedBeforeItIsFreed) {
  std::atomic<int> ran{0};
  {
    TMeasRunWorker worker;
    // The first job holds the worker while the others queue up behind it.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    worker.Post("hold", [released] { test::WaitReady(released); });
    for (int n = 0; n < 4; ++n) worker.Post("job", [&] { ++ran; });
    release.set_value();
  }
  EXPECT_EQ(ran.load(), 4);
}

TEST(MeasRunWorker, TheHookSeesEveryJobByNameBeforeItRuns) {
  std::vector<std::string> names;
  TMeasRunWorker::OnJobStarting = [&](const std::string& Name) { names.push_back(Name); };
  {
    TMeasRunWorker worker;
    worker.Post("prepare", [] {});
    worker.Post("start", [] {});
  }
  TMeasRunWorker::OnJobStarting = nullptr;
  EXPECT_EQ(names, (std::vector<std::string>{"prepare", "start"}));
}

class MeasRunWatch : public test::ZentavoskRunFixture {
 protected:
  // The unit streams records for runs of AcqMs milliseconds.
  void ConnectStreaming(int64_t AcqMs) {
    SimSet(0, "stream_rate", "2000000");
    ASSERT_TRUE(Dev.Connect(0, T2)) << Dev.LastError();
    ASSERT_TRUE(Dev.SetValue(dpAcqTime, AcqMs));
  }
  // A run of a minute on the unit, started on Worker and watched there.
  std::unique_ptr<TMeasurement> StartWatchedRun(TMeasRunWorker& Worker) {
    ConnectStreaming(60000);
    auto m = std::make_unique<TMeasurement>();
    m->SetTCSPC(&Dev);
    bool started = false;
    RunOn(Worker, [&] {
      started = m->PrepareDevices() && m->StartDevices();
      if (started) Worker.Watch(m.get());
    });
    // A fatal failure, which the test checks for: it ends when no run started.
    if (!started) [&] { FAIL() << "no run: " << m->LastError(); }();
    return m;
  }
};

// The watch alone sees a timed run end: nobody else asks the run or the unit meanwhile.
TEST_F(MeasRunWatch, KeepsARunRunningUntilItEndsByItselfAndKeepsTheUnitsFlags) {
  ConnectStreaming(300);
  if (HasFatalFailure()) return;
  TMeasurement m;
  m.SetTCSPC(&Dev);
  TMeasRunWorker worker;
  EXPECT_FALSE(worker.Watches(&m));
  bool started = false;
  RunOn(worker, [&] {
    started = m.PrepareDevices() && m.StartDevices();
    if (started) worker.Watch(&m);
  });
  ASSERT_TRUE(started) << m.LastError();
  EXPECT_TRUE(worker.Watches(&m));
  EXPECT_TRUE(worker.RunRunning()) << "running as soon as the start is done";
  // The unit's overflow bit.
  SimSet(0, "status_bits", "256");
  ASSERT_TRUE(test::WaitUntil([&] { return !worker.RunRunning(); })) << "the timed run did not end";
  EXPECT_FALSE(m.ReaderRunning());
  std::string debug;
  const TTCSPCFlags flags = worker.TakeFlags(debug);
  EXPECT_TRUE(flags.Contains(flOverflow));
  EXPECT_FALSE(worker.TakeFlags(debug).Contains(flOverflow)) << "taken once";
  RunOn(worker, [&] {
    m.StopDevices();
    worker.Unwatch(&m);
  });
  EXPECT_FALSE(worker.Watches(&m));
  EXPECT_EQ(m.StopReason(), srEnded);
}

// A stop that comes between the preparation and the start (a timer's, a user's) leaves a run
// that is prepared anew by the start, not one without its threads.
TEST_F(MeasRunWatch, AStartAfterAStopOfThePreparedRunPreparesItAgain) {
  ConnectStreaming(200);
  if (HasFatalFailure()) return;
  TMeasurement m;
  m.SetTCSPC(&Dev);
  TMeasRunWorker worker;
  bool started = false;
  RunOn(worker, [&] {
    ASSERT_TRUE(m.PrepareDevices()) << m.LastError();
    m.StopDevices();
    started = m.StartDevices();
    if (started) worker.Watch(&m);
  });
  ASSERT_TRUE(started) << m.LastError();
  const bool ended = test::WaitUntil([&] { return !worker.RunRunning(); });
  RunOn(worker, [&] { m.StopDevices(); });
  EXPECT_TRUE(ended) << "the timed run did not end";
  EXPECT_EQ(m.StopReason(), srEnded);
}

// The run's state is read on another thread (the GUI's timers) while the worker prepares,
// starts, stops and releases the run: it tells each stage as it is.
TEST_F(MeasRunWatch, TheRunsStateReadsOnAnotherThreadWhileTheWorkerPreparesStartsAndStopsIt) {
  ConnectStreaming(60000);
  if (HasFatalFailure()) return;
  TMeasurement m;
  m.SetTCSPC(&Dev);
  TMeasRunWorker worker;
  std::promise<void> seenRunning;
  std::shared_future<void> seen = seenRunning.get_future().share();
  std::atomic<bool> started{false}, done{false};
  worker.Post("prepare", [&] { EXPECT_TRUE(m.PrepareDevices()) << m.LastError(); });
  worker.Post("start", [&] {
    started = m.StartDevices();
    EXPECT_TRUE(started) << m.LastError();
  });
  worker.Post("stop", [&, seen] {
    if (started) test::WaitReady(seen);
    m.StopDevices();
  });
  worker.Post("release", [&] {
    m.ReleaseDevices();
    done = true;
  });
  bool sawRunning = false;
  int64_t lastRead = 0, lastAnalysed = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (!done) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the worker did not get through the run within minutes";
      std::abort();  // its jobs still hold this test's state
    }
    const bool running = m.ReaderRunning();
    // Analysed before read: the analyses never pass the reader, whose count only grows, so the
    // two read in this order are in order too. Each count falls to 0 when the release frees its
    // thread, and only then.
    const int64_t analysed = m.BlocksAnalysed(), read = m.BlocksRead();
    const int32_t fill = m.BufferStatus();
    if (read != 0) {
      EXPECT_LE(analysed, read);
      EXPECT_GE(read, lastRead) << "the blocks read went back";
    }
    if (analysed != 0) {
      EXPECT_GE(analysed, lastAnalysed) << "the blocks analysed went back";
    }
    EXPECT_TRUE(fill >= 0 && fill <= 100) << "fill " << fill << " %";
    lastRead = read;
    lastAnalysed = analysed;
    if (running && !sawRunning) {
      sawRunning = true;
      EXPECT_EQ(m.StopReason(), srNone);
      seenRunning.set_value();
    }
    std::this_thread::yield();
  }
  ASSERT_TRUE(started);
  EXPECT_TRUE(sawRunning);
  EXPECT_FALSE(m.ReaderRunning());
  EXPECT_FALSE(m.IsMeasurementRunning());
  EXPECT_EQ(m.BufferStatus(), 0);
  EXPECT_EQ(m.StopReason(), srUserStop);
}

// A measurement released on the worker is freed elsewhere without reaching the unit again.
TEST_F(MeasRunWatch, AReleasedRunIsFreedWithoutEndingTheUnitAgain) {
  TMeasRunWorker worker;
  std::unique_ptr<TMeasurement> m = StartWatchedRun(worker);
  if (HasFatalFailure()) return;
  RunOn(worker, [&] {
    worker.Unwatch(m.get());
    m->ReleaseDevices();
  });
  EXPECT_FALSE(worker.Watches(m.get()));
  EXPECT_FALSE(m->ReaderRunning());
  EXPECT_FALSE(Dev.GetIsRunning());
  // Ending the unit from here would be a second end: the log of the device shows none.
  std::vector<std::string> lines;
  RegisterTCSPCLogOutput([&](TTCSPCSev, const std::string& Msg) { lines.push_back(Msg); });
  m.reset();
  RegisterTCSPCLogOutput(nullptr);
  for (const auto& line : lines) EXPECT_EQ(line.find("End Measurement"), std::string::npos) << line;
}

// A measurement freed while watched (the next start frees the last run) is forgotten at once: a
// new run at its address is not taken for it.
TEST_F(MeasRunWatch, AFreedRunIsNoLongerWatched) {
  TMeasRunWorker worker;
  std::unique_ptr<TMeasurement> m = StartWatchedRun(worker);
  if (HasFatalFailure()) return;
  const TMeasurement* address = m.get();
  m.reset();
  EXPECT_FALSE(worker.Watches(address));
  EXPECT_FALSE(worker.RunRunning());
}

}  // namespace
}  // namespace vsk

// The terminate signals reach the watch's own thread: one that came before the thread started
// waits for it, each is handled there in its order, and the thread ends when stopped.

#include "app/TerminateWatch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vsk {
namespace {

TEST(TerminateWatch, HandsEverySignalToItsThreadEvenOneBeforeItStarted) {
  ASSERT_TRUE(TTerminateWatch::CatchSignals());
  // Caught before the watch runs: the program would have been killed half-started.
  ASSERT_EQ(::raise(SIGTERM), 0);
  std::mutex lock;
  std::condition_variable changed;
  std::vector<int> signals;
  std::vector<std::thread::id> threads;
  TTerminateWatch watch;
  watch.Start([&](int Signal) {
    std::lock_guard guard(lock);
    signals.push_back(Signal);
    threads.push_back(std::this_thread::get_id());
    changed.notify_all();
  });
  {
    std::unique_lock guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::minutes(10), [&] { return signals.size() == 1; }));
  }
  ASSERT_EQ(::raise(SIGHUP), 0);
  ASSERT_EQ(::raise(SIGINT), 0);
  {
    std::unique_lock guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::minutes(10), [&] { return signals.size() == 3; }));
  }
  watch.Stop();
  TTerminateWatch::ReleaseSignals();
  EXPECT_EQ(signals, (std::vector<int>{SIGTERM, SIGHUP, SIGINT}));
  for (const std::thread::id& id : threads)
    EXPECT_NE(id, std::this_thread::get_id()) << "the watch's own thread";
  EXPECT_EQ(threads.front(), threads.back());
}

// During the end a signal ends nothing while the end is within its patience; past it, one ends
// the program at once. Each case runs in a process of its own, which the signal would end.
TEST(TerminateWatch, SignalsDuringTheEndWaitForItUntilItTakesTooLong) {
  using namespace std::chrono_literals;
  const struct {
    const char* Name;
    std::chrono::milliseconds Patience;
    bool Ended;
  } cases[] = {
      {"within the end's patience", std::chrono::hours(1), false},
      {"past the end's patience", 1ms, true},
  };
  for (const auto& c : cases) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (!TTerminateWatch::CatchSignals()) ::_exit(2);
      TTerminateWatch::EnterEnd(c.Patience);
      ::usleep(20000);
      for (int s : {SIGTERM, SIGINT, SIGTERM}) ::raise(s);
      TTerminateWatch::ReleaseSignals();
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (c.Ended) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << c.Name << ": status " << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.Name << ": status " << status;
    }
  }
}

}  // namespace
}  // namespace vsk

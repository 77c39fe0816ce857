#include "app/TerminateWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace vsk {

namespace {

int GSignalPipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Monotonic nanoseconds from which a signal during the end ends the program at once; 0 before
// the end. Lock-free, so that the handler may read it.
std::atomic<int64_t> GEndImpatientFrom{0};
static_assert(std::atomic<int64_t>::is_always_lock_free);

int64_t MonotonicNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void OnTerminateSignal(int Signal) {
  const int savedErrno = errno;
  if (const int64_t from = GEndImpatientFrom.load(); from != 0) {
    // Only calls that are safe in a handler.
    if (MonotonicNs() >= from) {
      static constexpr char kText[] = "Veskaron: a terminate signal during an end that takes too long: ended at once\n";
      [[maybe_unused]] const ssize_t n = ::write(2, kText, sizeof kText - 1);
      ::signal(Signal, SIG_DFL);
      ::raise(Signal);
    }
    errno = savedErrno;
    return;
  }
  const unsigned char c = static_cast<unsigned char>(Signal);
  [[maybe_unused]] const ssize_t n = ::write(GSignalPipe[1], &c, 1);
  errno = savedErrno;
}

}  // namespace

bool TTerminateWatch::CatchSignals() {
  if (GSignalPipe[0] < 0 && ::pipe2(GSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction sa {};
  sa.sa_handler = OnTerminateSignal;
  sigemptyset(&sa.sa_mask);
  // Calls the handler interrupts go on by themselves (file copies among them).
  sa.sa_flags = SA_RESTART;
  for (int s : kSignals) sigaction(s, &sa, nullptr);
  return true;
}

void TTerminateWatch::EnterEnd(std::chrono::milliseconds Patience) {
  const int64_t patience = std::chrono::duration_cast<std::chrono::nanoseconds>(Patience).count();
  // Counted from the end's first step on.
  int64_t before = 0;
  GEndImpatientFrom.compare_exchange_strong(before, MonotonicNs() + (patience > 0 ? patience : 1));
}

void TTerminateWatch::ReleaseSignals() {
  for (int s : kSignals) signal(s, SIG_DFL);
  GEndImpatientFrom = 0;
}

TTerminateWatch::~TTerminateWatch() {
  Stop();
}

void TTerminateWatch::Start(std::function<void(int)> OnSignal) {
  if (GSignalPipe[0] < 0 || FThread.joinable() || ::pipe2(FStop, O_CLOEXEC) != 0) return;
  FThread = std::thread([this, OnSignal = std::move(OnSignal)] {
    for (;;) {
      pollfd fds[2] = {{GSignalPipe[0], POLLIN, 0}, {FStop[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) return;
      unsigned char c = 0;
      while (::read(GSignalPipe[0], &c, 1) > 0)
        if (OnSignal) OnSignal(c);
    }
  });
}

void TTerminateWatch::Stop() {
  if (!FThread.joinable()) return;
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(FStop[1], &c, 1);
  FThread.join();
  ::close(FStop[0]);
  ::close(FStop[1]);
  FStop[0] = FStop[1] = -1;
}

}  // namespace vsk

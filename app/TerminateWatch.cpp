#include "app/TerminateWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <utility>

namespace vsk {

namespace {

int GSignalPipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void OnTerminateSignal(int Signal) {
  const unsigned char c = static_cast<unsigned char>(Signal);
  [[maybe_unused]] const ssize_t n = ::write(GSignalPipe[1], &c, 1);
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

void TTerminateWatch::ReleaseSignals() {
  for (int s : kSignals) signal(s, SIG_DFL);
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

#pragma once
// The one way tests wait for something that happens on another thread or in another library:
// poll a condition until it holds or a cap of minutes passes, never without end.

#include <chrono>
#include <future>
#include <thread>

namespace vsk::test {

// Polls `done` every `pause` until it holds or `timeout` has passed; true when it held.
template <class Predicate>
bool WaitUntil(Predicate&& done, std::chrono::milliseconds timeout = std::chrono::minutes(10),
               std::chrono::microseconds pause = std::chrono::milliseconds(1)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    if (pause.count() > 0)
      std::this_thread::sleep_for(pause);
    else
      std::this_thread::yield();
  }
  return true;
}

// Waits for `future` (a std::future or std::shared_future) until it is ready or `timeout` has
// passed; true when it is ready.
template <class Future>
bool WaitReady(const Future& future, std::chrono::milliseconds timeout = std::chrono::minutes(10)) {
  return future.wait_for(timeout) == std::future_status::ready;
}

}  // namespace vsk::test

/*
 * Keeps a plain pointer to the installed wait window, without owning it, and offers a wait cut
 * into short steps.
 */
#include "devices/WaitWindow.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace vsk {

namespace {
TWaitWindow* GWaitWindow = nullptr;
}

void SetWaitWindow(TWaitWindow* Window) {
  GWaitWindow = Window;
}

TWaitWindow* WaitWindow() {
  return GWaitWindow;
}

void WaitInSteps(int64_t ms, const std::function<void()>& eachStep) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(std::max<int64_t>(ms, 0));
  for (auto now = Clock::now(); now < end; now = Clock::now()) {
    if (eachStep) eachStep();
    // The last step shrinks to the time left: 60 ms sleep as about 25, 25 and 10.
    std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(25), end - now));
  }
}

}  // namespace vsk

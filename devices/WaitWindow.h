#pragma once
// The program's wait window, as the device layer uses it during long preparations. The GUI
// installs its window here; without one (headless, tests) the waits show nothing.

#include <cstdint>
#include <functional>
#include <string>

namespace vsk {

class TWaitWindow {
 public:
  virtual ~TWaitWindow() = default;
  // Shows step `StepNum` of `maxStep` with the text and processes the pending GUI events once.
  virtual void SetStep(int32_t StepNum, int32_t maxStep, const std::string& Text) = 0;
  virtual void Close() = 0;
  // Processes the pending GUI events, so that the program stays responsive while it waits.
  virtual void ProcessMessages() = 0;
  // True once the user pressed the window's Stop button; SetStep clears it while the window is not
  // shown. Long operations poll it to give up.
  virtual bool Stopped() const { return false; }
  virtual void ClearStopped() {}
};

// The installed window, or none; written only during start-up and shutdown.
void SetWaitWindow(TWaitWindow* Window);
TWaitWindow* WaitWindow();

// Blocks for `ms` milliseconds in steps of 25 ms, calling `eachStep` before every step.
void WaitInSteps(int64_t ms, const std::function<void()>& eachStep);

// Closes the installed wait window when it goes out of scope, also on an exception.
class TWaitWindowCloser {
 public:
  TWaitWindowCloser() = default;
  ~TWaitWindowCloser() {
    if (TWaitWindow* w = WaitWindow()) w->Close();
  }
  TWaitWindowCloser(const TWaitWindowCloser&) = delete;
  TWaitWindowCloser& operator=(const TWaitWindowCloser&) = delete;
};

}  // namespace vsk

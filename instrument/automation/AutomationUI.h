#pragma once
// What the automation layer needs of the program's windows, and the clock of its waits. The
// widget layer installs the windows at start-up (SetAutomationUI); without them (headless use,
// tests of the logic) nothing is shown and messages for the user go to the log only. Tests
// replace the clock so that waits of seconds take no time. GUI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "instrument/model/AutomationTypes.h"

class QWidget;

namespace vsk {

class TAutomationDevice;
class TDevice;

// A window that the widget layer opened for a device (its field dialog); freeing it closes it.
class TDeviceWindow {
 public:
  virtual ~TDeviceWindow() = default;
  virtual void BringToFront() = 0;
};

// One entry of a device's popup menu.
struct TDeviceMenuItem {
  std::string Caption;
  std::function<void()> OnClick;
};

class TAutomationUI {
 public:
  virtual ~TAutomationUI() = default;
  // A message box with the text.
  virtual void ShowMessage(const std::string& Text) = 0;
  // The device's field dialog, shown; null when none could be made. The window calls the
  // device's OnClose when the user closes it.
  virtual std::unique_ptr<TDeviceWindow> CreateFieldDialog(TAutomationDevice& Device) = 0;
  // The same dialog for a device of the diagram that is no automation device (an external
  // laser): its width stays and it is not moved onto the screen; `OnClose` runs when the user
  // closes it. Null where there are no windows.
  virtual std::unique_ptr<TDeviceWindow> CreateDeviceFieldDialog(TDevice& Device, std::function<void()> OnClose) {
    (void)Device;
    (void)OnClose;
    return nullptr;
  }
  // Pops the device's menu up at a point in screen coordinates.
  virtual void PopupMenu(TAutomationDevice& Device, TPoint ScreenPnt) = 0;
};

// The windows stay the caller's; null removes them.
void SetAutomationUI(TAutomationUI* UI);
TAutomationUI* AutomationUI();

// A message box for the user, or, without windows, a line of the log.
void ShowAutomationMessage(const std::string& Text);

// A value that could not be read from the device-control library. Every failure is logged; the
// user is told once for all failures that come together (the reads of a whole configuration at
// start-up), by one message box after the current event has been handled.
void ReportReadFailure(const std::string& What, const std::string& ErrorText);
// The one message box for the failures reported since the last one, now; nothing when there
// were none. Runs by itself once events are processed.
void FlushReadFailures();

// The clock and pause of the automation layer's waits; the real ones unless a test sets its own
// (null restores them). The wait stays the caller's.
const TGUIWait& AutomationWait();
void SetAutomationWait(const TGUIWait* Wait);

}  // namespace vsk

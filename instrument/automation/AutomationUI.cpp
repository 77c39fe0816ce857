/*
 * Keeps the installed user interface and wait objects, and gathers failed reads into one message.
 * ReportReadFailure logs each failure at once and queues one flush on the application's event
 * loop; FlushReadFailures then shows the batch, or logs it when no interface is set.
 */
#include "instrument/automation/AutomationUI.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "foundation/HandOver.h"
#include "foundation/Logging.h"

namespace vsk {
namespace {

// Not owned: whoever installs an object keeps it alive until it is replaced or reset to null.
TAutomationUI* GUI = nullptr;
const TGUIWait* GWait = nullptr;

struct TReadFailures {
  int32_t Count = 0;
  std::string First;
  bool Scheduled = false;
};
TReadFailures GReadFailures;

}  // namespace

void SetAutomationUI(TAutomationUI* UI) {
  GUI = UI;
}

TAutomationUI* AutomationUI() {
  return GUI;
}

void ShowAutomationMessage(const std::string& Text) {
  if (GUI != nullptr)
    GUI->ShowMessage(Text);
  else
    LogWarn(GUILogSource(), Text);
}

void ReportReadFailure(const std::string& What, const std::string& ErrorText) {
  LogError(GUILogSource(), "TAutomationField.GetValue: " + What + ": " + ErrorText);
  TReadFailures& f = GReadFailures;
  if (f.Count++ == 0) f.First = What + ": " + ErrorText;
  if (f.Scheduled) return;
  QCoreApplication* app = QCoreApplication::instance();
  // Scheduled stays false, so a later failure tries to queue the flush again.
  if (app == nullptr) return;  // told by the next FlushReadFailures
  f.Scheduled = true;
  QMetaObject::invokeMethod(app, HandedOver([] { FlushReadFailures(); }), Qt::QueuedConnection);
}

void FlushReadFailures() {
  // Emptied before showing, which also clears Scheduled: a failure reported while the message is
  // up starts a new batch.
  TReadFailures f = std::exchange(GReadFailures, {});
  if (f.Count == 0) return;
  ShowAutomationMessage(f.Count == 1 ? f.First
                                     : std::to_string(f.Count) +
                                           " device values could not be read (the log lists them all). The "
                                           "first: " +
                                           f.First);
}

const TGUIWait& AutomationWait() {
  return GWait != nullptr ? *GWait : RealGUIWait();
}

void SetAutomationWait(const TGUIWait* Wait) {
  GWait = Wait;
}

}  // namespace vsk

/*
 * Links toggle buttons to the help system through notifiers that forward to callbacks; an unset
 * callback is skipped. The list holds plain pointers for broadcasting, while the help action is
 * one process-wide function that SetHelpAction must install before CallHelp can do more than log.
 */
#include "help/HelpInfoButtons.h"

#include <algorithm>

#include "foundation/HelpFeed.h"

namespace vsk {

void THelpInfoButtonNotifier::NotifyUp() {
  if (FOnNotifyUp) FOnNotifyUp(this);
}

void THelpInfoButtonNotifier::NotifyClick() {
  if (FOnNotifyClick) FOnNotifyClick(this);
}

bool THelpInfoButtonNotifier::GetDown() const {
  return FOnReadDown ? FOnReadDown() : false;
}

void THelpInfoButtonNotifier::SetDown(bool Value) {
  if (FOnWriteDown) FOnWriteDown(Value);
}

namespace {
// The local static is built on first use, so setting the action does not depend on the
// initialisation order of other source files.
THelpAction& HelpAction() {
  static THelpAction action;
  return action;
}
}  // namespace

void SetHelpAction(THelpAction Action) {
  HelpAction() = std::move(Action);
}

void THelpInfoButtonNotifier::CallHelp(QWidget* Sender) {
  if (!HelpAction()) {
    HelpLogMessage("THelpInfoButtonNotifier: help windows not available");
    return;
  }
  HelpAction()(*this, Sender);
}

std::unique_ptr<THelpInfoButtonNotifier> THelpInfoButtons::New() {
  auto notifier = std::make_unique<THelpInfoButtonNotifier>();
  FItems.push_back(notifier.get());
  return notifier;
}

void THelpInfoButtons::Remove(const THelpInfoButtonNotifier* Notifier) {
  const auto it = std::find(FItems.begin(), FItems.end(), Notifier);
  if (it != FItems.end()) FItems.erase(it);
}

void THelpInfoButtons::ButtonsUp(const THelpInfoButtonNotifier* ExceptThis) {
  // A handler may add or remove buttons: walk a copy and skip the ones that left meanwhile.
  const std::vector<THelpInfoButtonNotifier*> items = FItems;
  for (THelpInfoButtonNotifier* notifier : items) {
    if (notifier == ExceptThis) continue;
    // Compares addresses without dereferencing, because a notifier that an earlier handler removed
    // may already be freed.
    if (std::find(FItems.begin(), FItems.end(), notifier) == FItems.end()) continue;
    notifier->NotifyUp();
  }
}

THelpInfoButtons& HelpInfoButtons() {
  static THelpInfoButtons list;
  return list;
}

}  // namespace vsk

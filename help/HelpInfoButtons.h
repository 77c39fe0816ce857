#pragma once
// The help-info buttons: toggle buttons elsewhere in the user interface (the title icons of the
// main window's navigation pages) that switch the detailed help view on and off. The help
// system does not know the buttons; each button requests a notifier through which the help
// system reads and sets its pressed state and releases it. GUI thread only.

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace vsk {

class THelpInfoButtonNotifier;
using TNotifierEvent = std::function<void(THelpInfoButtonNotifier* Sender)>;
using TOnReadDown = std::function<bool()>;
using TOnWriteDown = std::function<void(bool Value)>;

class THelpInfoButtonNotifier {
 public:
  // The button is to show itself released.
  void NotifyUp();
  // The button was clicked.
  void NotifyClick();
  // The button's pressed state; false while no read-down event is set.
  bool GetDown() const;
  void SetDown(bool Value);
  // The help action of the button after its state changed (`Sender` is the button): opens, shows
  // or hides the help windows. Without the help windows' action it logs that they are not
  // available.
  void CallHelp(QWidget* Sender);

  void SetOnNotifyUp(TNotifierEvent Event) { FOnNotifyUp = std::move(Event); }
  void SetOnNotifyClick(TNotifierEvent Event) { FOnNotifyClick = std::move(Event); }
  void SetOnReadDown(TOnReadDown Event) { FOnReadDown = std::move(Event); }
  void SetOnWriteDown(TOnWriteDown Event) { FOnWriteDown = std::move(Event); }

 private:
  TNotifierEvent FOnNotifyUp;
  TNotifierEvent FOnNotifyClick;
  TOnReadDown FOnReadDown;
  TOnWriteDown FOnWriteDown;
};

// The program's notifiers in the order of creation. The list does not own them: a notifier
// belongs to the button that requested it, which removes it before freeing it.
class THelpInfoButtons {
 public:
  // A new notifier without events, appended to the list; the caller owns it.
  std::unique_ptr<THelpInfoButtonNotifier> New();
  void Remove(const THelpInfoButtonNotifier* Notifier);
  // NotifyUp on every notifier in list order but `ExceptThis`; on all when it is null.
  void ButtonsUp(const THelpInfoButtonNotifier* ExceptThis = nullptr);
  size_t Count() const { return FItems.size(); }

 private:
  std::vector<THelpInfoButtonNotifier*> FItems;
};

// The one list of the program.
THelpInfoButtons& HelpInfoButtons();

// The help windows live above this layer: they set the action that CallHelp runs.
using THelpAction = std::function<void(THelpInfoButtonNotifier& Notifier, QWidget* Sender)>;
void SetHelpAction(THelpAction Action);

}  // namespace vsk

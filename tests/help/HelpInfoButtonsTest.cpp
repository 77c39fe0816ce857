/*
 * Exercises a list of help button notifiers from both sides: the list's call that releases its
 * buttons, and the handlers a button hangs on its notifier. The notifier holds no state of its own
 * here; its clicks, reads and writes go through handlers to the button's own flag. The code that
 * asked the list for a notifier owns it and has to take it off the list before destroying it.
 */
#include "foundation/HelpFeed.h"
#include "help/HelpInfoButtons.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vsk {
namespace {

// A toggle button as the title icons wire one.
struct TFakeButton {
  explicit TFakeButton(THelpInfoButtons& list) : List(list), Notifier(list.New()) {
    // The handlers capture this, so a button must stay at its address while its notifier is
    // listed; the tests keep it on the heap or as an unmoved local.
    Notifier->SetOnNotifyUp([this](THelpInfoButtonNotifier*) { Down = false; });
    Notifier->SetOnNotifyClick([this](THelpInfoButtonNotifier*) { Down = !Down; });
    Notifier->SetOnReadDown([this] { return Down; });
    Notifier->SetOnWriteDown([this](bool value) { Down = value; });
  }
  // The destructor body runs before the members are destroyed, so Remove still gets the pointer of
  // a living notifier.
  ~TFakeButton() { List.Remove(Notifier.get()); }
  THelpInfoButtons& List;
  std::unique_ptr<THelpInfoButtonNotifier> Notifier;
  bool Down = false;
};

TEST(HelpInfoButtons, ButtonsUpReleasesAllOrAllButOne) {
  THelpInfoButtons list;
  std::vector<std::unique_ptr<TFakeButton>> buttons;
  for (int i = 0; i < 3; ++i) buttons.push_back(std::make_unique<TFakeButton>(list));
  for (auto& b : buttons) b->Notifier->NotifyClick();
  ASSERT_TRUE(buttons[1]->Notifier->GetDown());

  // The argument names the button to spare. Three clicks have put all three down, so 0 and 2 come
  // up and 1 stays.
  list.ButtonsUp(buttons[1]->Notifier.get());
  EXPECT_FALSE(buttons[0]->Down);
  EXPECT_TRUE(buttons[1]->Down);
  EXPECT_FALSE(buttons[2]->Down);

  list.ButtonsUp();
  EXPECT_FALSE(buttons[1]->Down);

  buttons[2]->Notifier->SetDown(true);
  EXPECT_TRUE(buttons[2]->Down);
}

TEST(HelpInfoButtons, DestroyedButtonIsNoLongerCalled) {
  THelpInfoButtons list;
  auto kept = std::make_unique<TFakeButton>(list);
  {
    TFakeButton gone(list);
    EXPECT_EQ(list.Count(), 2u);
  }
  EXPECT_EQ(list.Count(), 1u);
  kept->Down = true;
  list.ButtonsUp();  // would touch the freed button if it were still listed
  EXPECT_FALSE(kept->Down);
}

TEST(HelpInfoButtons, NotifierWithoutEventsIsInert) {
  THelpInfoButtons list;
  auto notifier = list.New();
  // Without a write handler the value has nowhere to go, so the later GetDown reads false.
  notifier->SetDown(true);
  notifier->NotifyClick();
  notifier->NotifyUp();
  EXPECT_FALSE(notifier->GetDown());
  list.Remove(notifier.get());
}

TEST(HelpInfoButtons, CallHelpSaysTheHelpWindowsAreNotAvailable) {
  std::vector<std::string> logged;
  SetHelpLogMessageHandler([&](const std::string& text) { logged.push_back(text); });
  THelpInfoButtons list;
  auto notifier = list.New();
  notifier->CallHelp(nullptr);
  // The handler refers to the local vector, so it is replaced before the test returns.
  SetHelpLogMessageHandler({});
  EXPECT_EQ(logged, std::vector<std::string>{"THelpInfoButtonNotifier: help windows not available"});
  list.Remove(notifier.get());
}

TEST(HelpInfoButtons, HandlerMayRemoveAnotherButtonDuringButtonsUp) {
  THelpInfoButtons list;
  auto first = std::make_unique<TFakeButton>(list);
  auto second = std::make_unique<TFakeButton>(list);
  // Resetting the second button runs its destructor, which calls Remove while ButtonsUp is still
  // going through the list. The release has to cope with an entry that vanishes under it.
  first->Notifier->SetOnNotifyUp([&](THelpInfoButtonNotifier*) { second.reset(); });
  list.ButtonsUp();
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(list.Count(), 1u);
}

}  // namespace
}  // namespace vsk

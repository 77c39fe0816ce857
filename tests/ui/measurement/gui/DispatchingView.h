#pragma once
// The prepare-system window of the measurement page's instrument tests: records that it showed
// and lets the library's messages run until the finishing one closes it.

#include "instrument/automation/Transactions.h"
#include "tests/instrument/automation/AutomationFixture.h"

namespace vsk::test {

class DispatchingView : public TPrepareSystemView {
 public:
  explicit DispatchingView(MessageDispatch& Dispatch) : FDispatch(Dispatch) {}
  bool ShowModal() override {
    ++Shown;
    FShowing = true;
    FClosed = false;
    FDispatch.Until([this] { return FClosed; });
    FShowing = false;
    return FClosed;
  }
  bool IsShowing() const override { return FShowing; }
  void CloseOK() override { FClosed = true; }
  int Shown = 0;

 private:
  MessageDispatch& FDispatch;
  bool FShowing = false;
  bool FClosed = false;
};

}  // namespace vsk::test

#pragma once
// The detector array's reassignment window (calibration/gui/ReassignmentInputWin.h) as the FLIM
// window's reassignment dialog: the entries and buttons of the window, the pixel size, hot pixels
// and revert of the one it opens from the viewer's "Reassignment ...".

#include <QPointer>

#include "calibration/gui/ReassignmentInputWin.h"
#include "ui/image/gui/FLIMAnalysisWin.h"

namespace vsk {

class TReassignmentWinInput : public IReassignmentInput {
 public:
  // The window is made as a child of the owner (the FLIM window), which frees it.
  explicit TReassignmentWinInput(QWidget* Owner);

  TReassignmentInputWin* Window() const { return FWin; }
  // The dialog's "Revert" (its add-on mode).
  std::function<void()> OnRevert;

  TDoublePoint GridFitValue(int32_t Entry) const override;
  void SetGridFitValue(int32_t Entry, TDoublePoint Value) override;
  void SetCorrelationValue(int32_t Entry, TDoublePoint Value) override;
  void UpdateEntries(int32_t FirstTCSPCChannel) override;
  void SetInputEnabled(bool Enabled) override;
  void CloseInput() override;

 private:
  QPointer<TReassignmentInputWin> FWin;
};

}  // namespace vsk

#pragma once
// The lifetime window's reassignment as the calibration layer gives it: the detector array's
// reassignment window as the window's dialog, the array's correlation that computes the vectors,
// and the stored default vectors of the data folder. InstallFLIMReassignment hands them to the
// window at start-up.

#include <QPointer>

#include "calibration/gui/ReassignmentInputWin.h"
#include "ui/image/gui/FLIMAnalysisWin.h"

namespace vsk {

// The reassignment window (a child of the owner, which frees it) with its entries, buttons,
// pixel size and hot pixels as the lifetime window drives them.
class TReassignmentWinInput : public IReassignmentInput {
 public:
  explicit TReassignmentWinInput(QWidget* Owner);

  TReassignmentInputWin* Window() const { return FWin; }

  TDoublePoint GridFitValue(int32_t Entry) const override;
  void SetGridFitValue(int32_t Entry, TDoublePoint Value) override;
  void SetCorrelationValue(int32_t Entry, TDoublePoint Value) override;
  void UpdateEntries(int32_t FirstTCSPCChannel) override;
  void SetInputEnabled(bool Enabled) override;
  void CloseInput() override;
  void SetResolution(double Nanometres) override;
  void SetHotPixels(const std::bitset<kISMDetectorCount>& Hot) override;
  void ShowInput() override;

 private:
  QPointer<TReassignmentInputWin> FWin;
};

// Sets the lifetime window's reassignment dialog, vectors' computation and default vectors.
void InstallFLIMReassignment();

}  // namespace vsk

#pragma once
// The small window of the ISM lens selection ("Select lens"): the current lens, the active
// wavelengths and the list of lenses to change to, with "Cancel" and "Next".

#include <QComboBox>
#include <QDialog>
#include <QPushButton>

#include <functional>

#include "calibration/ISMLensSelection.h"

namespace vsk {

class TISMLensSelectionDialog : public QDialog {
 public:
  // Next is asked with the chosen item; its answer is the window's result.
  TISMLensSelectionDialog(const TLensSelectionView& View, std::function<bool(int32_t Item)> Next,
                          QWidget* Parent = nullptr);
  // True after a "Next" that Next accepted.
  bool Continue() const { return FContinue; }
  QComboBox* LensCbox() const { return FLensCbox; }
  QPushButton* BtnCancel() const { return FBtnCancel; }
  QPushButton* BtnNext() const { return FBtnNext; }

 private:
  void BtnCancelClick();
  void BtnNextClick();

  std::function<bool(int32_t)> FNext;
  QComboBox* FLensCbox = nullptr;
  QPushButton* FBtnCancel = nullptr;
  QPushButton* FBtnNext = nullptr;
  bool FContinue = false;
};

// The selection's messages as message boxes and its window as the dialog above; installs itself
// while it lives.
class TISMLensSelectionWindows : public TISMLensSelectionUI {
 public:
  TISMLensSelectionWindows() { SetISMLensSelectionUI(this); }
  ~TISMLensSelectionWindows() override { SetISMLensSelectionUI(nullptr); }
  void ShowMessage(const std::string& Text) override;
  bool ShowSelection(const TLensSelectionView& View, const std::function<bool(int32_t Item)>& Next) override;
};

}  // namespace vsk

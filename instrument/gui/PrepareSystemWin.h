#pragma once
// The prepare-system window: a small modal window with a turning activity indicator and a
// "Cancel" button that stays open while a device-control transaction runs (Transactions.h). The
// finishing message of the transaction closes it; "Cancel" asks first, and on Yes stops the
// wait (the devices may still be moving). GUI thread only.

#include <QDialog>
#include <QPushButton>
#include <QTimer>

#include <cstdint>

#include "instrument/automation/Transactions.h"

namespace vsk {

// A ring of sectors, one of them lit after the other, turning while it is shown.
class TActivityIndicator : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSize = 64;  // extra large
  static constexpr int kSectors = 12;
  static constexpr int kFrameMs = 100;

  explicit TActivityIndicator(QWidget* parent = nullptr);
  bool Animate() const { return FTimer->isActive(); }
  int32_t Frame() const { return FFrame; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer* FTimer;
  int32_t FFrame = 0;
};

class TPrepareSystemWin : public QDialog, public TPrepareSystemView {
  Q_OBJECT
 public:
  explicit TPrepareSystemWin(QWidget* parent = nullptr);

  bool ShowModal() override;
  bool IsShowing() const override { return isVisible(); }
  void CloseOK() override { accept(); }

  // "Aborting the system preparation ..." asked with Yes and No; Yes stops the wait.
  void CancelButtonClick();

  QPushButton* CancelButton() const { return FCancelButton; }
  TActivityIndicator* AI() const { return FAI; }

 private:
  QPushButton* FCancelButton;
  TActivityIndicator* FAI;
};

// The text of the cancel question.
inline constexpr char kAbortPreparationQuestion[] =
    "Aborting the system preparation will leave the system in an undefined state, restart is "
    "recommended.\r\n\r\nAbort system preparation?";

}  // namespace vsk

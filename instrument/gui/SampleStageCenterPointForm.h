#pragma once
// The service dialog "Sample Stage CenterPoint": the stage's X and Y position controls, to drive
// it to the wanted centre, the centre point its device keeps, and the button that makes the
// current position the new centre point. Filled on its first successful show.

#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>
#include <string>

#include "instrument/startup/SampleStageCenterPoint.h"

namespace vsk {

class TSystem;

class TSampleStageCenterPointForm : public QDialog {
 public:
  // The instrument's system comes from `System` (the program's instrument object by default).
  explicit TSampleStageCenterPointForm(QWidget* Parent = nullptr, std::function<TSystem*()> System = {});

  // Fills the dialog when it is not filled yet; the memo tells how far it came.
  void FormShow();
  void BtnCenterPointClick();
  // The clock and pause of the request's wait; tests pass their own.
  void SetWait(TGUIWait Wait) { FWait = std::move(Wait); }

  bool IsInit = false;
  std::string LastError;
  QLineEdit* EditCenterPointX = nullptr;
  QLineEdit* EditCenterPointY = nullptr;
  QWidget* PnlStagePosX = nullptr;
  QWidget* PnlStagePosY = nullptr;
  QPushButton* BtnCenterPoint = nullptr;
  QPlainTextEdit* Memo1 = nullptr;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  bool Fill();
  void Log(const std::string& Text);
  TSystem* System() const;

  std::function<TSystem*()> FSystem;
  TGUIWait FWait;
};

}  // namespace vsk

#pragma once
// The shutdown notice: a borderless box in the middle of the screen with the closing program's
// name above "is shutting down / please wait", which ends the application as soon as the
// watched process has ended.

#include <QTimer>
#include <QWidget>

#include <memory>

#include "tools/parvane/ProcessWatch.h"

class QLabel;

namespace vsk {

class TEndMsgWin : public QWidget {
  Q_OBJECT
 public:
  // Takes the watch of the process; the notice checks it every 100 ms from now on.
  TEndMsgWin(const QString& SoftwareName, std::unique_ptr<TProcessWatch> Watch, QWidget* Parent = nullptr);

  QLabel* SoftwareLabel() const { return FSoftwareLabel; }
  QLabel* MessageLabel() const { return FMessageLabel; }
  QTimer* EndTimer() { return &FEndTimer; }
  bool Watching() const { return MainProg != nullptr; }

 private:
  void EndTimerTimer();

  std::unique_ptr<TProcessWatch> MainProg;  // null once the process has ended
  QLabel* FSoftwareLabel = nullptr;
  QLabel* FMessageLabel = nullptr;
  QTimer FEndTimer;
};

}  // namespace vsk

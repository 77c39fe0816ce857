#pragma once
// TLaserPowerDlg: the small modal window shown while the laser powers are measured. Its first
// tick runs the measurement and closes it; it refuses to close while the measurement runs.

#include <QDialog>

#include <functional>

class QTimer;

namespace vsk {

class TLaserPowerDlg : public QDialog {
  Q_OBJECT
 public:
  TLaserPowerDlg(std::function<bool()> Measure, std::function<bool()> Running, QWidget* Parent = nullptr);

  QTimer* Timer1() const { return FTimer1; }
  // What the measurement answered; false until it has run.
  bool Result() const { return FResult; }

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void reject() override;

 private:
  std::function<bool()> FMeasure, FRunning;
  QTimer* FTimer1 = nullptr;
  bool FResult = false;
};

// The procedures' modal dialog becomes this window.
void InstallLaserPowerDlg();

}  // namespace vsk

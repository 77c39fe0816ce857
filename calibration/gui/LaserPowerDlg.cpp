// The laser power measurement's window.

#include "calibration/gui/LaserPowerDlg.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "calibration/PowerMeasurement.h"

namespace vsk {

// Measure does the work and Running tells whether it is still under way; either may be empty.
TLaserPowerDlg::TLaserPowerDlg(std::function<bool()> Measure, std::function<bool()> Running, QWidget* Parent)
    : QDialog(Parent), FMeasure(std::move(Measure)), FRunning(std::move(Running)) {
  setWindowTitle("Measure Laser Power");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Measuring laser power.", this));
  layout->addWidget(new QLabel("Please wait.", this));
  // A busy bar: the measurement gives no steps to count.
  auto* busy = new QProgressBar(this);
  busy->setRange(0, 0);
  layout->addWidget(busy);
  FTimer1 = new QTimer(this);
  FTimer1->setInterval(100);
  FTimer1->setSingleShot(true);
  connect(FTimer1, &QTimer::timeout, this, [this] {
    FTimer1->stop();
    // Runs inside the timer handler, so the window stays open until Measure returns. The close
    // that follows is refused while Running still answers true, so Measure has to end that state
    // before it returns.
    FResult = FMeasure ? FMeasure() : false;
    close();
  });
}

void TLaserPowerDlg::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (QScreen* s = screen()) move(s->geometry().center() - rect().center());
  // The single shot of 100 ms lets the window appear before the measurement starts.
  FTimer1->start();
}

// Ignoring the event keeps the window open during a measurement.
void TLaserPowerDlg::closeEvent(QCloseEvent* Event) {
  if (FRunning && FRunning()) {
    Event->ignore();
    return;
  }
  QDialog::closeEvent(Event);
}

void TLaserPowerDlg::reject() {
  // Escape is a close request like any other.
  if (FRunning && FRunning()) return;
  QDialog::reject();
}

// Registers the window as a callback, so the measurement code needs no GUI class.
void InstallLaserPowerDlg() {
  SetShowLaserPowerDlg([](const std::function<bool()>& Measure, const std::function<bool()>& Running) {
    TLaserPowerDlg dialog(Measure, Running);
    dialog.exec();
  });
}

}  // namespace vsk

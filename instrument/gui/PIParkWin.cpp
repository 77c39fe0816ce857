/*
 * Builds the single window for parking the piezo scanner by hand and ties it to the park code
 * through two global callbacks. InstallParkWindow creates the window and sets OnShowParkWindow and
 * OnParkMessageBox; after that a click on the button goes to ParkScannerByHand, and park messages
 * come back as modal warning boxes. RemoveParkWindow takes the callbacks away before it deletes
 * the window.
 */
#include "instrument/gui/PIParkWin.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "foundation/gui/Align.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "instrument/startup/ParkTimer.h"

namespace vsk {
namespace {

// Becomes null by itself when the window is destroyed, also when its parent destroys it, so the
// callbacks can test it and a later InstallParkWindow builds a new window.
QPointer<TPIParkWin> GPIParkWin;
constexpr int kParkWinWidth = 260;
constexpr int kParkWinMargin = 12;

}  // namespace

TPIParkWin::TPIParkWin(QWidget* Parent) : QWidget(Parent, Qt::Window) {
  setObjectName(QStringLiteral("PIParkWin"));
  setWindowTitle(QStringLiteral("Park Piezo Scanner"));
  resize(kParkWinWidth, 100);
  FConfigPanel = new TConfigPanel(this);
  FConfigPanel->setObjectName(QStringLiteral("ConfigPanel"));
  FConfigPanel->SetBaseName(QStringLiteral("PiezoParking"));
  SetAlign(FConfigPanel, alTop);
  SetAutoHeight(FConfigPanel, true);
  FParkScannerButton = new TDragButtonFrame(this);
  FParkScannerButton->setObjectName(QStringLiteral("ParkScannerButton"));
  FParkScannerButton->SetGroupName(QStringLiteral("Piezo Scanner"));
  FParkScannerButton->SetValueName(QStringLiteral("Parking"));
  FParkScannerButton->Button1()->setText(QStringLiteral("Park"));
  FParkScannerButton->SetOnButtonClick([this](QObject*) { ParkScannerEvent(); });
  FConfigPanel->AddDragFrame(FParkScannerButton);
  // Must come before the resize below, which takes its height from the panel.
  FConfigPanel->ForceRecalcSize();
  // The window is as high as the panel that sizes itself to its group, and wide enough for the
  // button.
  resize(kParkWinWidth, FConfigPanel->height());
  QPushButton* button = FParkScannerButton->Button1();
  const int right = button->mapTo(this, QPoint(button->width(), 0)).x();
  // With the button's right edge at 255, 255 + 12 = 267 exceeds 260 and the window widens to 267;
  // an edge at 248 or less leaves the width alone.
  if (right + kParkWinMargin > width()) resize(right + kParkWinMargin, height());
}

void TPIParkWin::MakeVisible() {
  show();
  raise();
  activateWindow();
}

void TPIParkWin::ParkScannerEvent() {
  ParkScannerByHand();
}

TPIParkWin* InstallParkWindow(QWidget* MainWindow) {
  if (!GPIParkWin) GPIParkWin = new TPIParkWin(MainWindow);
  OnShowParkWindow = [] {
    if (GPIParkWin) GPIParkWin->MakeVisible();
  };
  OnParkMessageBox = [](const std::string& Text) {
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), QString::fromStdString(Text),
                    QMessageBox::Ok, GPIParkWin);
    // Blocks the caller until the user confirms, while events keep being processed.
    box.exec();
  };
  return GPIParkWin;
}

void RemoveParkWindow() {
  OnShowParkWindow = nullptr;
  OnParkMessageBox = nullptr;
  delete GPIParkWin.data();
}

TPIParkWin* PIParkWin() {
  return GPIParkWin;
}

}  // namespace vsk

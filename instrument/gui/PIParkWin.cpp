#include "instrument/gui/PIParkWin.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "instrument/startup/ParkTimer.h"
#include "ui/widgets/gui/ChoiceFrames.h"
#include "ui/widgets/gui/ConfigPanel.h"

namespace vsk {
namespace {

QPointer<TPIParkWin> GPIParkWin;

}  // namespace

TPIParkWin::TPIParkWin(QWidget* Parent) : QWidget(Parent, Qt::Window) {
  setObjectName(QStringLiteral("PIParkWin"));
  setWindowTitle(QStringLiteral("Park Piezo Scanner"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FConfigPanel = new TConfigPanel(this);
  FConfigPanel->setObjectName(QStringLiteral("ConfigPanel"));
  FConfigPanel->SetBaseName(QStringLiteral("PiezoParking"));
  layout->addWidget(FConfigPanel);
  layout->addStretch();
  FParkScannerButton = new TDragButtonFrame(this);
  FParkScannerButton->setObjectName(QStringLiteral("ParkScannerButton"));
  FParkScannerButton->SetGroupName(QStringLiteral("Piezo Scanner"));
  FParkScannerButton->SetValueName(QStringLiteral("Parking"));
  FParkScannerButton->Button1()->setText(QStringLiteral("Park"));
  FParkScannerButton->SetOnButtonClick([this](QObject*) { ParkScannerEvent(); });
  FConfigPanel->AddDragFrame(FParkScannerButton);
  adjustSize();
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

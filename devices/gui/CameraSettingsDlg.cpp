/*
 * Shows and changes the pixel clock of a uEye camera. FormShow, run at each show event, fills the
 * spin box and the range text from the camera; the two buttons act on the same camera pointer,
 * which UEye casts anew at each use. After a write the value is read back, so the message gives
 * what the camera reports and not what was typed.
 */
#include "devices/gui/CameraSettingsDlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QThread>
#include <QVBoxLayout>

#include <cmath>

#include "devices/UEyeCamera.h"

namespace vsk {

TCameraSettings::TCameraSettings(QWidget* parent) : QDialog(parent) {
  setWindowTitle("CameraSettings");
  Label1 = new QLabel("Transfer Rate:", this);
  Label2 = new QLabel("Label2", this);
  TransferEdit = new QSpinBox(this);
  TransferEdit->setRange(0, 1000);
  TransferEdit->setToolTip("Pixel clock in MHz");
  Btn_Optimize = new QPushButton("Optimize Transfer Rate", this);
  Btn_Optimize->setToolTip("Let the camera find its best pixel clock");
  Btn_Set = new QPushButton("Set", this);
  Btn_Set->setToolTip("Write the pixel clock to the camera");
  auto* row = new QHBoxLayout;
  row->addWidget(Label1);
  row->addWidget(TransferEdit);
  row->addWidget(Btn_Set);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(Label2);
  layout->addWidget(Btn_Optimize);
  connect(Btn_Optimize, &QPushButton::clicked, this, [this] { Btn_OptimizeClick(); });
  connect(Btn_Set, &QPushButton::clicked, this, [this] { Btn_SetClick(); });
  ShowMessage = [this](const std::string& Text) {
    QMessageBox::information(this, windowTitle(), QString::fromStdString(Text));
  };
}

TIDSuEyeCamera* TCameraSettings::UEye() const {
  return dynamic_cast<TIDSuEyeCamera*>(FCamera);
}

void TCameraSettings::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TCameraSettings::FormShow() {
  TIDSuEyeCamera* cam = UEye();
  if (cam == nullptr) return;
  // The camera's float is rounded to the nearest whole number, so 29.6 shows as 30, and the spin
  // box clamps it to its own 0 to 1000.
  TransferEdit->setValue(int(std::lround(cam->GetValue(cpTransferRate))));
  const cam::TValueRange r = cam->GetValueRange(cpTransferRate);
  Label2->setText(QString("(Min: %1 / Max: %2)").arg(std::lround(r.MinValue)).arg(std::lround(r.MaxValue)));
}

void TCameraSettings::Btn_OptimizeClick() {
  TIDSuEyeCamera* cam = UEye();
  if (cam == nullptr) return;
  cam->OpenExternalWindow();
  // The sleep blocks the GUI thread, so events queued by opening the window are handled just in
  // the two processEvents calls around it, before the timing search starts.
  QApplication::processEvents();
  QThread::msleep(100);
  QApplication::processEvents();
  TransferEdit->setValue(cam->OptimalCameraTiming());
}

void TCameraSettings::Btn_SetClick() {
  TIDSuEyeCamera* cam = UEye();
  if (cam == nullptr) return;
  cam->SetValue(cpTransferRate, float(TransferEdit->value()));
  ShowMessage("Actually set to Value: " + std::to_string(std::lround(cam->GetValue(cpTransferRate))));
}

}  // namespace vsk

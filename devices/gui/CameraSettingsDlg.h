#pragma once
// A small window to read, set and optimise the pixel clock (transfer rate) of a uEye camera; for
// any other camera, or none, it shows its default texts and its buttons do nothing.

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <functional>
#include <string>

namespace vsk {

class TCamera;
class TIDSuEyeCamera;

class TCameraSettings : public QDialog {
  Q_OBJECT
 public:
  explicit TCameraSettings(QWidget* parent = nullptr);

  TCamera* Camera() const { return FCamera; }
  void SetCamera(TCamera* Camera) { FCamera = Camera; }

  QLabel* Label1;
  QLabel* Label2;
  QSpinBox* TransferEdit;
  QPushButton* Btn_Optimize;
  QPushButton* Btn_Set;

  // Shows the result of a write; a message box unless a test replaces it.
  std::function<void(const std::string& Text)> ShowMessage;

  void FormShow();
  void Btn_OptimizeClick();
  void Btn_SetClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TIDSuEyeCamera* UEye() const;
  TCamera* FCamera = nullptr;
};

}  // namespace vsk

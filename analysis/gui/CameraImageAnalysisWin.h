#pragma once
// The window of a camera picture stored in a measurement folder: the picture scaled into the
// window, its metadata viewer, and its export as a PNG file with the metadata in text chunks.
// It only displays and exports: nothing is changed or saved. GUI thread only.

#include <QImage>
#include <QWidget>

#include <functional>
#include <string>

#include "analysis/gui/AnalysisBaseForm.h"

class QPushButton;

namespace vsk {

class THelpFrame;
class TVMRCameraBitmap;
class TVMRCatalog;

// Shows a picture as large as fits, keeping its proportions, centred.
class TProportionalImage : public QWidget {
  Q_OBJECT
 public:
  explicit TProportionalImage(QWidget* parent = nullptr) : QWidget(parent) {}
  const QImage& Picture() const { return FPicture; }
  void SetPicture(QImage Picture);
  // Where the picture is drawn in the widget.
  QRect PictureRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage FPicture;
};

class TCameraImageAnalysisWin : public TAnalysisBaseForm {
  Q_OBJECT

 public:
  // Asks for the file to save to; empty for a cancelled dialog.
  using TChooseSaveFile = std::function<std::string(QWidget* Parent)>;

  explicit TCameraImageAnalysisWin(QWidget* Owner = nullptr);
  ~TCameraImageAnalysisWin() override;

  std::string AnalysisClassName() const override { return "TCameraImageAnalysisWin"; }
  static bool CanHandleThisType(TVMRObject* VMR);
  bool LoadByVMR(TVMRObject* Analyse) override;

  // "Save Image": the picture with its metadata as a PNG file under the chosen name.
  void SaveImageButtonClick();
  void VMRBtnClick();
  // The file dialog by default ("PNG Images", ".png", asking before overwriting).
  void SetChooseSaveFile(TChooseSaveFile Value) { FChooseSaveFile = std::move(Value); }

  TProportionalImage* Image1() const { return FImage1; }
  QPushButton* SaveImageButton() const { return FSaveImageButton; }
  QPushButton* VMRBtn() const { return FVMRBtn; }
  TVMRCameraBitmap* VMRBit() const { return FVMRBit; }

 private:
  void FormCreate();

  TVMRCameraBitmap* FVMRBit = nullptr;
  TVMRCatalog* FCatalog = nullptr;
  TProportionalImage* FImage1 = nullptr;
  QWidget* FPnlSave = nullptr;
  QWidget* FPanel1 = nullptr;
  QPushButton* FSaveImageButton = nullptr;
  QPushButton* FVMRBtn = nullptr;
  THelpFrame* FHelpFrame1 = nullptr;
  TChooseSaveFile FChooseSaveFile;
};

// Makes the camera image window known to the analysis registry (module start-up).
void RegisterCameraImageAnalysisWindow();

}  // namespace vsk

#pragma once
// TCamCalibWin: calibrates the side-port camera's picture against the scanner's real space. A
// scanned image (origin and pixel size known) and a camera picture of the same area are dropped
// from the overview or snapped; a line over one feature length and a point on one feature are
// marked in both, which gives the camera's resolution and offset (um); an overlay blends the
// placed camera picture over the scan for fine adjustment by keys and mouse. The result goes to
// the side-port camera and is stored for the objective in use. GUI thread only.

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QWidget>

#include <functional>
#include <string>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QTimer;

namespace vsk {

class TCamera;
class TControlDragObject;

class TCamCalibWin : public QWidget {
  Q_OBJECT
 public:
  enum TMouseMode : uint8_t { mmNone, mmLine, mmPoint, mmMoveImage };

  explicit TCamCalibWin(QWidget* Parent = nullptr);
  ~TCamCalibWin() override;

  // The side-port camera (null: none); storing its calibration for the objective in use; a
  // message to the user. Default to the start-up's camera and store, and a message box.
  std::function<TCamera*()> OnSidePortCamera;
  std::function<void()> OnSaveCalibration;
  std::function<void(const std::string&)> ShowMessage;

  bool MainGFXDragOver(TControlDragObject* Source) const;
  void MainGFXDragDrop(TControlDragObject* Source);

  void ChooseScanImageClick();
  void ChooseCameraImageClick();
  void ChooseOverlayClick();
  void ResetLineClick();
  void ResetPointClick();
  void GetScanLineClick();
  void GetScanPointClick();
  void CamButtonClick();
  void SnapImageClick();
  void UseLiveCamClick();
  void SaveCalibrationClick();
  void LiveCamTimerTimer();
  void ApplyResolution();
  void ApplyLineLen();
  void ApplyXOffset();
  void ApplyYOffset();
  void ApplyXPos();
  void ApplyYPos();
  // The overlay's keys; true when the key was used.
  bool FormKeyDown(int Key, Qt::KeyboardModifiers Modifiers);
  // Back to the empty start: the calibration's offset and the scan's values stay.
  void FormClose();

  QWidget* MainGFX() const { return FMainGFX; }
  QRadioButton* ChooseScanImage() const { return FChooseScanImage; }
  QRadioButton* ChooseCameraImage() const { return FChooseCameraImage; }
  QRadioButton* ChooseOverlay() const { return FChooseOverlay; }
  QCheckBox* UseLiveCam() const { return FUseLiveCam; }
  QSlider* TrackBar1() const { return FTrackBar1; }
  QDoubleSpinBox* Edit(const std::string& Name) const;
  QLabel* Label(const std::string& Name) const;
  QPushButton* Button(const std::string& Name) const;
  QTimer* LiveCamTimer() const { return FLiveCamTimer; }

  const QImage& CamBitmap() const { return FCamBitmap; }
  const QImage& ScanBitmap() const { return FScanBitmap; }
  QPointF Offset() const { return FOffset; }
  double Resolution() const { return FResolution; }
  QPointF ScanOffset() const { return FScanOffset; }
  float ScanRes() const { return FScanRes; }
  QPoint DrawLineStart() const { return FDrawLineStart; }
  QPoint DrawLineEnd() const { return FDrawLineEnd; }
  QPoint DrawPoint() const { return FDrawPoint; }
  QPointF ScanLineStart() const { return FScanLineStart; }
  QPointF ScanLineEnd() const { return FScanLineEnd; }
  QPointF ScanPoint() const { return FScanPoint; }
  QRect ImgRect() const { return FImgRect; }
  TMouseMode MouseMode() const { return FMouseMode; }

  QPoint ImgPxToScreen(QPoint P) const;
  QPoint ScreenToImgPx(QPoint S) const;
  QPointF ImgPxToReal(QPoint P) const;
  QPoint RealToImgPx(QPointF R) const;

  // Called by the paint box.
  void MainGFXPaint(class QPainter& Canvas);
  void MainGFXMouseDown(QPoint S);
  void MainGFXMouseMove(QPoint S);
  void MainGFXMouseUp();

 protected:
  void keyPressEvent(class QKeyEvent* E) override;
  void closeEvent(class QCloseEvent* E) override;

 private:
  const QImage& Shown() const;
  void FitRect(const QImage& Image);
  void UpdateLineData();
  void UpdatePointData();
  void RecomputeReal();
  void PlaceFromReal();
  void AfterImagesChanged();
  double LineLength() const;

  QWidget* FMainGFX = nullptr;
  QRadioButton *FChooseScanImage = nullptr, *FChooseCameraImage = nullptr, *FChooseOverlay = nullptr;
  QCheckBox* FUseLiveCam = nullptr;
  QSlider* FTrackBar1 = nullptr;
  QTimer* FLiveCamTimer = nullptr;

  QImage FCamBitmap, FScanBitmap;
  QPointF FScanOffset;
  float FScanRes = 0;
  QPointF FOffset;
  double FResolution = 0;
  QRect FImgRect;
  QPoint FDrawLineStart{50, 50}, FDrawLineEnd{200, 200}, FDrawPoint{100, 100};
  QPointF FRealLineStart, FRealLineEnd, FRealPoint;
  QPointF FScanLineStart, FScanLineEnd, FScanPoint;
  TMouseMode FMouseMode = mmNone;
  QPoint FMoveStart;
  QPointF FMoveStartOffset;
};

}  // namespace vsk

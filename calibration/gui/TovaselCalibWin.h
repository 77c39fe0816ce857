#pragma once
// TTovaselCalibWin: the service window that calibrates the galvo scanner per objective from a
// lifetime image recorded with it. The user drops the image's overview entry, marks a line of
// known length and a point of known position, and stores resolution, offsets, Z calibration and
// voltage limits in the objective's scanner calibration set; the set of the objective in the
// beam is applied to the scanner at once. Lives for the whole run; GUI thread only.

#include <QImage>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calibration/TovaselCalibration.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;

namespace vsk {

class TControlDragObject;
class TScanCalib;

class TTovaselCalibWin : public QWidget {
  Q_OBJECT
 public:
  enum TMouseMode : uint8_t { mmNone, mmLine, mmLineY, mmPoint };

  explicit TTovaselCalibWin(QWidget* Parent = nullptr);
  ~TTovaselCalibWin() override;

  // The turret's objectives and the current position (-1 when it cannot be read); false without
  // an objective device. Defaults to the instrument's turret.
  std::function<bool(std::vector<TObjectiveItem>& Items, int32_t& Current)> OnReadObjectives;
  // The error and information boxes, and the confirmations (true for Yes).
  std::function<void(const std::string&)> ShowError;
  std::function<void(const std::string&)> ShowInfo;
  std::function<bool(const std::string&)> Confirm;

  // Drop handling of the paint box, for any drag object (null: none).
  bool MainGFXDragOver(TControlDragObject* Source) const;
  void MainGFXDragDrop(TControlDragObject* Source);

  void ResetLineClick();
  void SetResObjClick();
  void CalcAllResClick();
  void ChooseUseYResClick();
  void SetObjOffClick();
  void SetAllOffClick();
  void SetAllZClick();
  void Button1Click();
  void GetLimitsBuddyButtonClick();
  void UpdateObjectives();
  void LoadSettings();

  // The stored set of the objective (the list's text when the name is empty); the window's own
  // stand-in when there is none and none is to be made.
  TScanCalib* GetObjSetting(bool Create, const std::string& Name);

  QWidget* MainGFX() const { return FMainGFX; }
  QComboBox* ObjList() const { return FObjList; }
  QCheckBox* ChooseUseYRes() const { return FChooseUseYRes; }
  QPushButton* Button(const std::string& Caption) const;
  QLineEdit* Edit(const std::string& Name) const;
  QLabel* Label(const std::string& Name) const;
  QGroupBox* Group(const std::string& Title) const;
  QStatusBar* StatusBar() const { return FStatusBar; }
  TScanCalib* EmptyScan() const { return FEmptyScan.get(); }
  const QImage& ScanBitmap() const { return FScanBitmap; }

  TPixPos DrawLineStart() const { return FLineStart; }
  TPixPos DrawLineEnd() const { return FLineEnd; }
  TPixPos DrawLineYStart() const { return FLineYStart; }
  TPixPos DrawLineYEnd() const { return FLineYEnd; }
  TPixPos DrawPoint() const { return FDrawPoint; }
  QRect LimitRect() const { return FLimitRect; }
  QRect ImgRect() const { return FImgRect; }
  int32_t GrabLen() const { return FGrabLen; }
  TMouseMode MouseMode() const { return FMouseMode; }
  TPixPos ImgPxToScreen(TPixPos P) const;
  TPixPos ScreenToImgPx(QPoint S) const;

  // Called by the paint box.
  void MainGFXPaint(class QPainter& Canvas);
  void MainGFXMouseDown(QPoint S);
  void MainGFXMouseMove(QPoint S);
  void MainGFXMouseUp();

 private:
  TTovaselImageScan Scan() const;
  void DefaultLines();
  void UpdateLineData();
  void UpdatePointData();
  void OffsetEdited();
  void ProcessIntensityFrame();
  void ReLoadActive();
  bool DropImage(TControlDragObject* Source, std::string& Error);
  double EditValue(const char* Name) const;
  void SetEditValue(const char* Name, double V, int Decimals);
  bool SelectedName(std::string& Name) const;
  void CornerLabels(const TDiagonalProfiles& P);

  QWidget* FMainGFX = nullptr;
  QComboBox* FObjList = nullptr;
  QCheckBox* FChooseUseYRes = nullptr;
  QWidget* FYResPanel = nullptr;
  QStatusBar* FStatusBar = nullptr;
  std::vector<TObjectiveItem> FObjectives;

  std::unique_ptr<TScanCalib> FEmptyScan;
  QImage FScanBitmap;
  std::vector<std::vector<int64_t>> FIntImage;
  double FXCalib = 0, FYCalib = 0, FZCalib = 0;
  double FXCalibOffset = 0, FYCalibOffset = 0, FZCalibOffset = 0;
  float FScanRes = 1;
  float FScanOffsetX = 0, FScanOffsetY = 0, FOrigOffsetX = 0, FOrigOffsetY = 0;
  std::string FFileObjName;
  int32_t FXFactor = -1, FYFactor = 1;

  TPixPos FLineStart, FLineEnd, FLineYStart, FLineYEnd, FDrawPoint;
  QRect FLimitRect;
  QRect FImgRect;
  int32_t FGrabLen = 5;
  TMouseMode FMouseMode = mmNone;
};

}  // namespace vsk

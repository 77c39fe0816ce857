#pragma once
// The service window "BadMeasWindow": low-level tools for engineers that bypass the measurement
// windows: the main scanner's position, the piezo and galvo scanners' configuration parameters,
// the role cameras and the uEye transfer rate, the sample stage's homing and travel range, and
// the re-initialisation of one device of the device-control library. GUI thread only.

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <cstdint>
#include <functional>
#include <string>

#include "devices/CameraSettings.h"

namespace vsk {

class TFloatParamEdit;
class TScanner;
class TSystem;
class TCamera;
class TConfigParameter;

class TBadMeasWindow : public QWidget {
  Q_OBJECT
 public:
  // The instrument's system and the role cameras come from the getters (the program's
  // instrument object and the boot's cameras by default).
  explicit TBadMeasWindow(QWidget* Parent = nullptr, std::function<TSystem*()> System = {},
                          std::function<TCameraRoles()> Cameras = {});

  // After the hardware start-up: the position limits and both parameter grids.
  void HardwareInitialized();
  // Writes the stage's range (µm) in one transaction and says how it went.
  void SetSampleRange(int32_t MinX, int32_t MaxX, int32_t MinY, int32_t MaxY);

  void GetPosButtonClick();
  void GoToButtonClick();
  void Button1Click();
  void FocusCamButtonClick();
  void SidePortCamButtonClick();
  void CalibCam1ButtonClick();
  void CalibCam2ButtonClick();
  void GetTransferBtnClick();
  void SetTransferBtnClick();
  void OptimizeTransferClick();
  void SampleStageInitBtnClick();
  void RangeFullClick();
  void ReadRangeClick();
  void ReInitDeviceClick();
  // Re-initialises the device of the list entry and reports the outcome; closes the list.
  void ReInitListClick(QListWidgetItem* Item);

  // The warning question (Yes and No); tests answer it themselves.
  std::function<bool(const std::string& Text)> OnQuestion;

  QGroupBox* PositionGroup = nullptr;
  TFloatParamEdit* XPos = nullptr;
  TFloatParamEdit* YPos = nullptr;
  TFloatParamEdit* ZPos = nullptr;
  QLabel* ZLabel = nullptr;
  QLabel* ZRangeLabel = nullptr;
  QPushButton* GoToButton = nullptr;
  QPushButton* GetPosButton = nullptr;
  QTableWidget* ConfigParamsPI = nullptr;
  QTableWidget* ConfigParamsGalvo = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* FocusCamButton = nullptr;
  QPushButton* SidePortCamButton = nullptr;
  QPushButton* CalibCam1Button = nullptr;
  QPushButton* CalibCam2Button = nullptr;
  QComboBox* SelectCamera = nullptr;
  QSpinBox* TransferEdit = nullptr;
  QPushButton* GetTransferBtn = nullptr;
  QPushButton* SetTransferBtn = nullptr;
  QPushButton* OptimizeTransfer = nullptr;
  QPushButton* SampleStageInitBtn = nullptr;
  QPushButton* Range25 = nullptr;
  QPushButton* Range10 = nullptr;
  QPushButton* RangeOdd10 = nullptr;
  QPushButton* RangeFull = nullptr;
  QPushButton* ReadRange = nullptr;
  QPushButton* ReInitDevice = nullptr;
  // The list window of "ReInit Automation Device" while it is shown.
  QDialog* ReInitWindow = nullptr;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void FillGrids();
  void FillGrid(QTableWidget* Grid, TScanner* Scanner);
  void GridItemChanged(QTableWidget* Grid, QTableWidgetItem* Item);
  void ShowCamera(TCamera* Camera, bool SetDefaults);
  TCamera* SelectedCamera() const;
  TSystem* System() const;
  TCameraRoles Cameras() const;
  bool Ask(const std::string& Text) const;

  std::function<TSystem*()> FSystem;
  std::function<TCameraRoles()> FCameras;
  bool FFilling = false;
};

// The text a grid shows for a configuration parameter, and the parse of an edited text into it
// (false, and the parameter unchanged, when the text does not fit its class).
std::string ConfigParamText(const TConfigParameter& Config, int32_t Idx);
bool ApplyConfigParamText(TConfigParameter& Config, int32_t Idx, const std::string& Text);

}  // namespace vsk

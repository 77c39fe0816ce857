#pragma once
// TMainBDFrame: the simplified block diagram of the instrument for everyday work. It draws the
// optical path as coloured bars and pictures and puts the controls that matter on it: the lasers
// with their power at the sample and the fluorophore of each laser line, the major dichroic, the
// scanner, the pinhole, the microscope body (observation method, objective, filter turret, side
// port, lamps, DIC, autofocus, stage range, camera, eyepiece), the polarisation controller, up
// to three detection groups and the exit port. Every change goes to a device field of the
// instrument tree; the device-control library's messages bring the frame back in line. The
// observation buttons switch the microscope body into a method in one transaction of the
// prepare-system window and show the method the devices are in. GUI thread.

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <memory>
#include <string>
#include <vector>

#include "instrument/system/MainBlockDiagram.h"
#include "libs/devicecontrol/include/DVDCApi.h"
#include "ui/optical/ObservationMethods.h"
#include "ui/optical/gui/BDControls.h"
#include "ui/optical/gui/BDMenu.h"
#include "ui/optical/gui/DetectionFrame.h"
#include "ui/optical/gui/LaserEditSelect.h"

namespace vsk {

class TConfocalUnit;
class TDetectionUnit;
class TDVAI;
class TMicBody;
class TPinhole;
class TSampleStage;
class TSystem;

// A control shown only in some observation methods.
struct TObsMethodControl {
  QWidget* Control = nullptr;
  std::vector<TObsMethod> ObsMethods;
};
class TObsMethodControlList {
 public:
  void Clear() { FItems.clear(); }
  void Add(QWidget* Control, std::vector<TObsMethod> Methods) {
    FItems.push_back({Control, std::move(Methods)});
  }
  // Hides every control, then shows those of the method (none for omUnset).
  void SetControlState(TObsMethod Method) const;
  size_t Count() const { return FItems.size(); }

 private:
  std::vector<TObsMethodControl> FItems;
};

// The text shown when the frame could not be initialised.
inline constexpr char kBDInitFailed[] = "Could not initialize main block diagram";
inline constexpr char kStageRangeError[] = "Set sample stage range error.";
inline constexpr char kStageOutsideRange[] = "Position of sample stage is outside allowed range.";
inline constexpr char kStageRangeHidden[] =
    "Sample stage: hiding drop-down menu in block diagram. Check for missing fields in DVDevice.conf";

class TMainBDFrame : public QFrame, public TMainBlockDiagram {
  Q_OBJECT
 public:
  // Without an instrument object only the empty frame is built; otherwise the frame shows its
  // system at once (and says so when it cannot).
  TMainBDFrame(QWidget* AOwner, TDVAI* DVAI);
  ~TMainBDFrame() override;

  // After the instrument tree was re-initialised: the detection frames, then the devices.
  void ReInit() override;
  // The fluorophores planned for a laser line (several names separated by line breaks).
  void SetChromophore(int32_t WL, const std::string& CName, const std::string& CNameShort) override;
  void DeleteChromophores() override;
  // The instrument object goes: the frame keeps its controls and no longer reaches the tree.
  void DetachInstrument() override;
  void SetExitPortLaserWarn(bool Show);
  // The handler of every device-control message.
  void MsgArrived(void* Sender, PDVDCMessage Msg);
  // Applies a method (omUnset: derives it from the devices) and shows it.
  void SetObservationMethod(TObsMethod Method);
  // The observation buttons' click.
  void ObsMethodClick(QObject* Sender);

  bool IsReady() const { return FIsReady; }
  TSystem* GetSystem() const;
  TLaserEditSelect* LaserEditSelect() const { return FLaserEditSelect.get(); }
  const TChromophoreLabelList& ChromophoreLabels() const { return FChromophoreLabelList; }
  const std::vector<TDetectionFrame*>& DetectionFrames() const { return FDetectionFrames; }
  TBDMenu* BDMenu() const { return FBDMenu; }
  const TObsMethodControlList& ObsMethodControls() const { return FObsMethodControlList; }
  const std::vector<TBDBar*>& ExPathList() const { return FExPathList; }
  const std::vector<TBDBar*>& EmPathList() const { return FEmPathList; }

  // The designed controls.
  QWidget* Pnl_Lasers;
  QWidget* Pnl_Chromophores;
  QLabel* Label1;
  TBDBar *OpPath_Ex0, *OpPath_Ex1, *OpPath_Ex2, *OpPath_Em;
  QWidget* Pnl_MajorDichroic;
  TBDPicture* Img_MajorDichroic;
  TBDValuePanel* Pnl_MajorDichroicControl;
  QLabel* Lbl_Scanner;
  TBDShape* Shp_Scanner;
  QComboBox* CB_Scanner;
  TBDPicture* Img_Pinhole;
  TBDValuePanel *Pnl_PinholeSize_mu, *Pnl_PinholeSize_au;
  QLabel* Lbl_PolController;
  TBDValuePanel* Pnl_PolController;
  TBDShape* Shp_MicFrame;
  QLabel* Lbl_ObsMethod;
  QWidget* Pnl_ObsMethod;
  QToolButton *Btn_Confocal, *Btn_Epi, *Btn_TransDic, *Btn_TransDicConf;
  QWidget* Pnl_Objective;
  TBDPicture* Img_Objective;
  QComboBox* CB_Objective;
  QWidget* Pnl_FilterTurret;
  TBDPicture* Img_FilterTurret;
  TBDValuePanel* Pnl_FilterTurretControl;
  QWidget* Pnl_Sideport;
  TBDPicture *Img_SideportConfocal, *Img_Sideport;
  TBDBar *OpPath_MicBody_Ex, *OpPath_MicBody_Em;
  QFrame* Pnl_Ocular;
  TBDShape* Shape3;
  TBDBar* OpPath_Ocular;
  QPushButton* Btn_Camera;
  TBDBar* OpPath_SideportCamera;
  QWidget* Pnl_EpiLamp;
  QToolButton* Btn_EpiLamp;
  QPushButton* Btn_EpiLampSettings;
  TBDBar* OpPath_EpiIllumination;
  QWidget* Pnl_TransLamp;
  QToolButton* Btn_TransLamp;
  QPushButton* Btn_TransLampSettings;
  TBDBar* OpPath_TransIllumination;
  QWidget* Pnl_DIC;
  QCheckBox* CB_DIC;
  QPushButton* Btn_DICSettings;
  QWidget* Pnl_Autofocus;
  QLabel* Label4;
  TBDShape* Shape2;
  TBDValuePanel* Pnl_AutofocusControl;
  QPushButton* Btn_SampleStage;
  QWidget* Pnl_StageRange;
  QComboBox* CB_StageRange;
  QWidget* Pnl_Dichroic2;
  TBDPicture* Img_Dichroic2;
  TBDValuePanel* Pnl_BeamsplitterDetGr2;
  TBDBar *OpPath_BeamSplitter2_0, *OpPath_BeamSplitter2_1;
  QWidget* Pnl_Dichroic3;
  TBDPicture* Img_Dichroic3;
  TBDValuePanel* Pnl_BeamsplitterDetGr3;
  TBDBar *OpPath_BeamSplitter3_0, *OpPath_BeamSplitter3_1;
  TBDValuePanel* Pnl_EmFilter;
  QWidget* Pnl_DichroicExPort;
  TBDPicture* Img_ExPort;
  TBDValuePanel* Pnl_BeamsplitterExPort;
  TBDBar* OpPath_ExitPort;
  QWidget* Pnl_ExPort;
  TBDShape* Shape1;
  QLabel* Lbl_ExitPort;
  TBDValuePanel* Pnl_ExitPortCollector;
  TBDPicture* Img_ExitPortLaserWarn;
  TBDBar* OpPath_ExitPortLaserWarn;
  QPushButton* Btn_Menu;

 private:
  void BuildDesign();
  bool Init();
  void InitMOU3(TDetectionFrame* Frame);
  void CreateOpPathList();
  void DeviceInit();
  void ShowMessage(const std::string& Text);
  void ShowObservationMethod(TObsMethod Method);
  TObsDevices ObsDevices();
  void SelectStageRange();
  void SetSampleRange(int32_t XMin, int32_t XMax, int32_t YMin, int32_t YMax);
  // The scanner selection and pinhole factor for the galvo (true) or piezo path.
  void SelectScannerPath(bool Galvo);
  void SelectScannerItem(bool Galvo);
  // The pinhole's magnification factor (2 on the galvo path) and the marker switch.
  void SetPinholePath(bool Galvo);
  void UpdatePinholeObjective();
  // A lamp's switch reported by its device.
  void LampMessage(QToolButton* Button, bool On);
  // The units and devices of the system that the frame looks at; null without them.
  TMicBody* MicBody() const;
  TConfocalUnit* ConfocalUnit() const;
  TDetectionUnit* DetectionUnit() const;
  TPinhole* Pinhole() const;
  TSampleStage* SampleStage() const;

  void CB_StageRangeChange(int Index);
  void CB_ObjectiveChange(int Index);
  void CB_ScannerChange(int Index);
  void CB_DICClick();
  void Btn_EpiLampClick();
  void Btn_TransLampClick();
  void Btn_CameraClick();

  TDVAI* FDVAI = nullptr;
  std::vector<TDetectionFrame*> FDetectionFrames;
  std::vector<QLabel*> FDetectionLabels;
  bool FIsReady = false;
  bool FRegistered = false;
  bool FDisableDICEvent = false;
  bool FDisableComboEvents = false;
  int32_t FObjectiveFirst = 0;  // the objective position of the drop-down's first item
  std::unique_ptr<TLaserEditSelect> FLaserEditSelect;
  TChromophoreLabelList FChromophoreLabelList;
  TBDMenu* FBDMenu = nullptr;
  TObsMethodControlList FObsMethodControlList;
  std::vector<TBDBar*> FExPathList, FEmPathList;
  // Guards the external lasers' wavelength handlers of earlier laser selections.
  std::shared_ptr<TLaserEditSelect*> FWLHandlerTarget;
};

// Lets the instrument object make this frame as its simplified block diagram (start-up);
// RemoveMainBDFrame takes the factory out again.
void InstallMainBDFrame();
void RemoveMainBDFrame();

}  // namespace vsk

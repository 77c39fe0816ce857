#pragma once
// The modal window "ISM magnification" that guides the user through changing the ISM lens in
// front of the detector array and aligning the array to the pinhole image: page 1 tells how to
// exchange the lens, page 2 moves the array with the tilt mirror (buttons or arrow keys) and, for
// an exchangeable lens, rates the lens distance every 500 ms as an OK mark or a curved arrow.
// The safety bus stays in "Maintenance without laser" while it is shown. GUI thread only.

#include <QButtonGroup>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include "calibration/ISMAlign.h"
#include "calibration/ISMLensChange.h"

namespace vsk {

class TGRX23ArrayAssembly;
class TISMLensSelection;
class TSystem;

class TISMLensChangeDlg : public QDialog {
  Q_OBJECT
 public:
  enum TWizardPage : uint8_t { wpStep1, wpStep2 };

  explicit TISMLensChangeDlg(QWidget* Parent = nullptr);
  ~TISMLensChangeDlg() override;

  // The whole lens change for the instrument; the safety mode is back at "Normal" afterwards.
  void ShowAlignmentDlg(TSystem* System);
  // The lens-focus indicator: the curved arrow (mirrored for Direction false) or the OK mark.
  void DrawArrow(TIndicatorStyle Style, bool Direction);
  bool ShowLensSelectionDlg();
  void PrepareGUI();

  void BtnNextClick();
  void TimerFindSpotsTimer();
  void BtnMoveTiltMirrorClick(TISMLensChange::TTiltMove Move);
  void BtnSnapImageClick();
  void BtnShowPHCenterClick();

  // Tests replace these: the lens choice (the lens-selection dialog by default), the cameras of
  // the procedure (the boot's by default), the procedure's waits and the message box.
  std::function<bool()> OnLensSelection;
  std::function<TCameraRoles()> Cameras;
  std::function<void(TISMAlign&)> OnAlignCreated;
  std::function<void(const std::string&)> OnMessage;

  TWizardPage WizardPage() const { return FWizardPage; }
  TISMLensChange::TAlignMethod AlignMethod() const { return FAlignMethod; }
  TISMAlign* Align() const { return FISMAlign.get(); }
  const QImage& BmpArrow() const { return FBmpArrow; }
  const QImage& BmpOK() const { return FBmpOK; }
  const QImage& LensGuidePicture() const { return FLensGuide; }

  QPlainTextEdit* MemoHelpText = nullptr;
  QWidget* PnlCamera = nullptr;
  QLabel* LblSelectedLens = nullptr;
  QPushButton* BtnUp = nullptr;
  QPushButton* BtnDown = nullptr;
  QPushButton* BtnLeft = nullptr;
  QPushButton* BtnRight = nullptr;
  QRadioButton* RbCoarse = nullptr;
  QRadioButton* RbFine = nullptr;
  QLabel* LblLensGuide = nullptr;
  QLabel* ImageLensGuide = nullptr;
  QPushButton* BtnNext = nullptr;
  QWidget* PnlDebug = nullptr;
  QLineEdit* EditDebugFolder = nullptr;
  QPushButton* BtnSnapImage = nullptr;
  QPushButton* BtnShowPHCenter = nullptr;
  QWidget* Panel1 = nullptr;
  QListWidget* MemoDebug = nullptr;
  QTimer* TimerFindSpots = nullptr;

 protected:
  bool event(QEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void done(int Result) override;

 private:
  bool FormKeyDown(int Key);
  void FormClose();
  bool SetSafetyMode(int32_t Mode);
  void MeasurePinholeCenter();
  void Message(const std::string& Text);

  bool FPanelCreated = false;
  TGRX23ArrayAssembly* FGRX23ArrayAssembly = nullptr;
  bool FDetectorInMOU2 = false;
  std::string FStringMOU;
  bool FForMotorizedLens = false;
  std::unique_ptr<TISMLensSelection> FISMLensSelection;
  std::unique_ptr<TISMAlign> FISMAlign;
  TSystem* FSystem = nullptr;
  TISMLensChange::TAlignMethod FAlignMethod = TISMLensChange::amFine;
  QImage FBmpArrow;
  QImage FBmpOK;
  QImage FLensGuide;  // what ImageLensGuide shows
  TWizardPage FWizardPage = wpStep1;
};

// The program's one window; made on first use.
TISMLensChangeDlg& ISMLensChangeDlg();
void FreeISMLensChangeDlg();

}  // namespace vsk

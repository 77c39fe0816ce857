#pragma once
// The external camera window: a separate stay-on-top window into which a camera's live view
// moves, with frame-rate, exposure and gain controls that follow what the camera offers. It
// exists for the camera's whole life and is only shown and hidden. GUI thread only.

#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <QWidget>

#include "devices/CameraInterface.h"
#include "foundation/gui/ParamEdit.h"

namespace vsk {

class TCameraLiveView;

class TCameraExtWin : public QWidget {
  Q_OBJECT
 public:
  TCameraExtWin(TCameraLiveView& View, QWidget* Owner);

  // Shows the window with the live view in it and the camera live (brings a shown window to
  // the front); the camera must be connected.
  void Open();
  // Smaller where the screen's free area is smaller, and moved into it.
  void FitIntoScreen();
  // The controls follow the camera's values, after every SetValue while shown.
  void CheckExtWinParameter();

  TCamera* Camera;
  QTimer* UpdateTimer;
  QWidget* TopPanel;
  QWidget* LowerPanel;
  QLabel* FPSLabel;
  TFloatParamEdit* FPSEdit;
  QCheckBox* AutoFPS;
  QLabel* ExpLabel;
  QSlider* ExpTrack;
  cam::TValueRange ExpLimits;
  QCheckBox* AutoExp;
  QLabel* GainLabel;
  QSlider* GainTrack;
  cam::TValueRange GainLimits;
  QCheckBox* AutoGain;
  QCheckBox* GainBoost;
  bool OldIsLive = false;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // A check box counts as checked only while it is shown.
  static bool Checked(const QCheckBox* box) { return box->isVisible() && box->isChecked(); }
  static void ShowChecked(QCheckBox* box, bool checked);
  void ShowFPS(float value);
  // Positions the bar from the parameter's value (only when the position changes, unless forced).
  void PositionTrack(QSlider* track, const cam::TValueRange& limits, TCamParameter parameter, bool force);
  // On opening: shown or hidden by what the camera offers, and filled from it.
  void OpenTrack(QSlider* track, QLabel* label, cam::TValueRange& limits, TCamParameter parameter,
                 bool shown);
  void OpenSwitch(QCheckBox* box, TCamParameter parameter, bool shown);
  bool Active(const QWidget* control) const { return isVisible() && control->isVisible(); }

  void FPSChange();
  void ExpTrackChange();
  void GainTrackChange();
  void SwitchClick(QCheckBox* box, TCamParameter parameter);
  void AutoGainClick();
  void UpdateTimerTimer();

  TCameraLiveView& FView;
};

}  // namespace vsk

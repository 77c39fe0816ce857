#pragma once
// The windows of the device classes (DeviceClassSupport.h): the warning questions with the
// buttons OK and Ignore, warning message boxes, and the access-code dialog of the safety mode's
// maintenance mode with laser. GUI thread only.

#include <QDialog>

#include <optional>
#include <string>

#include "instrument/devices/DeviceClassSupport.h"

class QLineEdit;
class QPushButton;

namespace vsk {

class TAutofocus;
class TDetector;
class TDragCheckFrame;

// The "Global state" check box of a detector (group name: the device's label), checked as the
// detector is on; a click switches the detector at once, and the box follows values that arrive
// from the device. Null for a device in error. The caller owns the frame.
TDragCheckFrame* CreateDragFrameGlobalState(TDetector& Detector);
// The autofocus's "Turn on" switch, unchecked at first: a click asks the system to switch the
// autofocus, and the box is unticked when the device switched itself off. Null for a device in
// error. The caller owns the frame.
TDragCheckFrame* CreateDragFrameAutofocusEnable(TAutofocus& Autofocus);

// "Safety mode: Enter password": the typed code is shown as asterisks; "Set" or Enter confirms.
class TAccessCodeDialog : public QDialog {
 public:
  explicit TAccessCodeDialog(QWidget* Parent = nullptr);
  ~TAccessCodeDialog() override;
  // Opens the dialog modally at the mouse cursor, kept on the monitor under it; the typed code
  // only when the dialog was confirmed.
  static std::optional<std::string> Ask(QWidget* Parent = nullptr);
  // The typed code (of a confirmed dialog); the edit box is cleared.
  std::string TakeCode();
  QLineEdit* Edit() const { return FEdit; }
  QPushButton* SetButton() const { return FSetButton; }

 private:
  QLineEdit* FEdit;
  QPushButton* FSetButton;
};

// The top-left corner for a window of that size at the point, moved onto the monitor under it.
QPoint PlaceOnScreenAt(const QPoint& At, const QSize& Size);

class TDeviceClassWindows : public TDeviceClassUI {
 public:
  TQuestionAnswer AskWarning(const std::string& Text) override;
  void ShowWarning(const std::string& Text) override;
  std::optional<std::string> AskAccessCode() override;
  void WidenWindow(QWidget* Window, double Factor) override;
};

// Installs the windows above into the device classes (start-up); Remove takes them out again.
void InstallDeviceClassWindows();
void RemoveDeviceClassWindows();

}  // namespace vsk

#pragma once
// The windows the automation layer opens (AutomationUI.h): message boxes, the field dialog of a
// device (its fields' frames, beside nothing else, in a window at the mouse), the device's popup
// menu; and the installation of the instrument's widget layer into the model at start-up.
// GUI thread only.

#include <QPointer>

#include <memory>

#include "instrument/automation/AutomationUI.h"
#include "instrument/gui/BDWindows.h"

namespace vsk {

class TCollectorPanel;
class TPrepareSystemWin;

class TAutomationWindows : public TAutomationUI {
 public:
  void ShowMessage(const std::string& Text) override;
  std::unique_ptr<TDeviceWindow> CreateFieldDialog(TAutomationDevice& Device) override;
  std::unique_ptr<TDeviceWindow> CreateDeviceFieldDialog(TDevice& Device, std::function<void()> OnClose) override;
  void PopupMenu(TAutomationDevice& Device, TPoint ScreenPnt) override;
};

// A device's field dialog; freeing it closes the window.
class TFieldDialog : public TDeviceWindow {
 public:
  explicit TFieldDialog(TBDMainFrm* Form) : FForm(Form) {}
  ~TFieldDialog() override;
  void BringToFront() override;
  TBDMainFrm* Form() const { return FForm; }

 private:
  QPointer<TBDMainFrm> FForm;
};

// The dialog's client height: 75 pixels and the frames' heights.
inline constexpr int kFieldDialogMargin = 75;
inline constexpr int kFieldDialogWidth = 400;

// Connects the model to the widget layer: fields make their frames, containers show their
// diagrams, devices open their dialogs and menus here; and creates the prepare-system window,
// centred on `MainWindow`, for the transactions of the whole run. Called once at start-up.
TPrepareSystemWin* InstallInstrumentGui(QWidget* MainWindow = nullptr);
// Disconnects the model again and frees the prepare-system window (shutdown, tests).
void RemoveInstrumentGui();

}  // namespace vsk

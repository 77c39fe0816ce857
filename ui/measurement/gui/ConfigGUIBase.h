#pragma once
// The settings windows of the next measurement: the measurement configuration window (general
// information, series progress with its skip button, the TCSPC sync rate, resolution and input
// count rates, the blocking of unused channels, the scanner position, the running measurement's
// comment and the next measurement's name) and the empty fitter window. Both are draggable
// parameter frames on a configuration panel, with their settings in the GUI settings store under
// the group their frame passes (its class name). GUI thread only.

#include <QDialog>
#include <QScrollArea>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/SettingsManager.h"
#include "libs/devicecontrol/include/DVDCApi.h"

namespace vsk {

class TConfigPanel;
class TDragButtonFrame;
class TDragCheckFrame;
class TDragComboFrame;
class TDragDefEditFrame;
class TDragEditFrame;
class TDragFloatEditFrame;
class TDragFrame;
class TDragProgress;
class TFocusSnapWorker;

using TWindowEvent = std::function<void(QObject* Sender)>;

// Appends the handle to the caller's list and gives it back.
uint64_t AddSett(THandleList& List, uint64_t Handle);

class TConfigGUIBaseWin : public QDialog {
 public:
  explicit TConfigGUIBaseWin(QWidget* Parent = nullptr);
  ~TConfigGUIBaseWin() override;

  virtual void UpdateChannels(QObject* Sender);
  virtual void ResolutionChange(QObject* Sender);
  virtual void SeriesSkipEvent(QObject* Sender);
  // Adapts the controls to the active scanner; nothing in the base.
  virtual void MakeHardwareSettings() {}
  // Registers the window's settings under `Group` and appends their handles to `List`.
  virtual void InitConfig(const std::string& Group, THandleList& List);
  virtual void ResetAll();
  virtual void ReloadSettings();
  virtual void StoreConfig();

  // The next measurement's name, cleaned of what a file name cannot hold (the edit shows the
  // cleaned name).
  std::string GetMeasName(const std::string& DefaultName);
  // True runs the count rates at once and keeps them running; false closes the window.
  void SetEnableTimer(bool Value);
  bool EnableTimer() const { return FEnableTimer; }
  void ConfigProgress(int32_t Maximum, bool AutoText);
  void UpdateProgress(int32_t Position, const std::string& Text);
  void StopProgress();
  void UpdateScannerPos();
  void ApplyScannerPos(QObject* Sender);
  void CommentEditEvent(QObject* Sender);
  void ProcessInfoObjMsg(void* Obj, PDVDCMessage Msg);
  void ProcessInfoPHMsg(void* Obj, PDVDCMessage Msg);
  bool ResolutionSetable() const;
  void SetResolutionSetable(bool Value);
  void SetOnCommentEdit(TWindowEvent Event) { FOnCommentEdit = std::move(Event); }

  // The settings store of the window: the program's GUI settings unless given (tests).
  void SetSettingsStore(TSettingsManager* Store) { FStore = Store; }
  TSettingsManager* SettingsStore() const;
  // The error dialog of a failed scanner move; a message box through the prompt unless
  // replaced (tests).
  std::function<void(const std::string& Text)> FShowError;

  QTimer* TCSPCTimer = nullptr;
  QScrollArea* ScrollBox = nullptr;
  TConfigPanel* ConfigPanel = nullptr;
  uint64_t SettBlockTCSPCChan = kNoSetting;
  uint64_t SettUseDefName = kNoSetting;
  uint64_t SettMeasName = kNoSetting;
  int32_t NumChannels = 0;
  TDragButtonFrame* SeriesSkipButton = nullptr;
  TDragProgress* SeriesProgress = nullptr;
  TDragCheckFrame* ChooseChanBlock = nullptr;
  TDragFloatEditFrame* SetXPos = nullptr;
  TDragFloatEditFrame* SetYPos = nullptr;
  TDragComboFrame* ResEdit = nullptr;
  TDragEditFrame* SyncEdit = nullptr;
  std::vector<TDragEditFrame*> ChanEdits;
  TDragDefEditFrame* NameEdit = nullptr;
  TDragButtonFrame* CommentEdit = nullptr;
  TDragEditFrame* SumChannelEdit = nullptr;
  TDragEditFrame* InfoObjective = nullptr;
  TDragEditFrame* InfoPinhole = nullptr;

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // Shows a frame in the window's panel under its group and name, with its hint.
  void AddFrame(TDragFrame* Frame, const QString& Group, const QString& Name, const QString& Hint);
  // Names the input edits after the instrument's detectors.
  void NameChannelEdits();
  // The sync rate, the inputs' count rates and their sum, as read from the unit.
  void ShowCountRates(const std::vector<int32_t>& Rates);

  bool FEnableTimer = false;
  TWindowEvent FOnCommentEdit;

 private:
  TSettingsManager* FStore = nullptr;
  bool FMessagesRegistered = false;
  // Reads the count rates from the unit off the GUI thread, one read at a time: the timer's
  // next tick skips while one is in flight.
  std::unique_ptr<TFocusSnapWorker> FRateReader;
};

class TFitterConfigBaseWin : public QDialog {
 public:
  explicit TFitterConfigBaseWin(QWidget* Parent = nullptr);

  // Centred on the mouse, kept on the screen, not modal.
  virtual void ShowConfigWindow();
  virtual void InitConfig(const std::string& Group, THandleList& List);
  virtual void ResetAll() {}
  virtual void ReloadSettings() {}
  virtual void StoreConfig() {}

  TConfigPanel* ConfigPanel = nullptr;
};

// Where a window of that size goes centred on `Mouse`, within `Screen`.
QPoint PlaceCentredOn(const QPoint& Mouse, const QSize& Size, const QRect& Screen);
// Shows the window, not modal, centred on the mouse and kept on its screen.
void ShowNearMouse(QWidget& Window);
// Lays the panel's groups out and gives the panel the height they take, which a scroll box's
// layout cannot ask it for.
void FitPanelHeight(TConfigPanel& Panel);

}  // namespace vsk

#pragma once
// The cockpit, the game-pad window "Control Pad": on its left the frames offered for the pad
// (start and stop of the image, line and point previews and measurements, and the sample's z
// position), on its right the assignment panel (GamePadPanel.h) into whose docks the user drags
// them or any other parameter frame of the program. Game-pad input reaches it through the
// dispatcher (app/GamePad.h); it acts only in context 3 and while the pad is enabled: buttons
// light their controls in the drawing and click the frames docked on them, sticks and triggers
// move theirs, and a held hat direction steps its frame at once and then repeats (CockpitPad.h).
// The assignments are kept as the GUI setting "CockpitButtons". GUI thread only.

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <string>
#include <string_view>

#include "app/CockpitPad.h"
#include "app/gui/GamePadPanel.h"
#include "foundation/SettingsManager.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "foundation/widgets/gui/NumericFrames.h"

namespace vsk {

class TGamePadDispatcher;

// The context in which the cockpit takes the pad's input.
inline constexpr int32_t kCockpitJoyContext = 3;

class TCockpit : public QWidget {
  Q_OBJECT
 public:
  // A window of its own unless a parent is given.
  explicit TCockpit(QWidget* parent = nullptr);
  ~TCockpit() override;

  // The dispatcher whose input the cockpit takes; its handlers are registered on the first
  // show (or by ActivatePad). The dispatcher may outlive the cockpit.
  void SetGamePad(TGamePadDispatcher* pad) { FGamePad = pad; }
  // Registers the six handlers with the dispatcher, once; nothing without a dispatcher.
  void ActivatePad();

  // Registers the string setting "CockpitButtons" (empty by default) in group `grpName` of the
  // store and adds its handle to the list; the store must outlive the cockpit.
  void InitConfig(TSettingsManager* store, const std::string& grpName, THandleList& handleList);
  // Writes the assignments to the setting, or loads them from it.
  void StoreConfig();
  void ReloadSettings();
  // Empties every dock.
  void ResetAll();

  bool PadEnabled() const { return FPadEnabled; }
  void SetPadEnabled(bool value) { FPadEnabled = value; }
  // The value of the z-position frame.
  double ZPos() const { return FZDF->Value(); }
  void SetZPos(double value) { FZDF->SetValue(value); }

  // Raised by the frames' buttons and by applying the z position; the frame is the sender.
  void SetOnStartImgMeas(TNotifyEvent e) { FOnStartImgMeas = std::move(e); }
  void SetOnStartImgPrev(TNotifyEvent e) { FOnStartImgPrev = std::move(e); }
  void SetOnStartLineMeas(TNotifyEvent e) { FOnStartLineMeas = std::move(e); }
  void SetOnStartLinePrev(TNotifyEvent e) { FOnStartLinePrev = std::move(e); }
  void SetOnStartPointPrev(TNotifyEvent e) { FOnStartPointPrev = std::move(e); }
  void SetOnStartPointMeas(TNotifyEvent e) { FOnStartPointMeas = std::move(e); }
  void SetOnZChanged(TNotifyEvent e) { FOnZChanged = std::move(e); }

  // A small picture of the pad with its docks, drawn four times as large and shrunk smoothly
  // into drawRect's size at the canvas's top-left corner.
  void DrawToCanvas(QPainter& canvas, const QRect& drawRect, TColor bkGrColor);

  THMIPanel* PathPanel() const { return FPathPanel; }
  TConfigPanel* ConfigPanel() const { return FConfigPanel; }
  QWidget* Panel1() const { return FPanel1; }
  TDragFloatEditFrame* ZFrame() const { return FZDF; }
  QTimer* IncrementTimer() const { return FIncrementTimer; }
  // The frame docked on the control; null when none.
  TDragFrame* DockedFrame(std::string_view ident) const;

  // The dispatcher's events (context on top of its stack), and the repeat timer's tick.
  void JoyButtonDown(uint32_t buttons, int32_t context);
  void JoyButtonUp(uint32_t buttons, int32_t context);
  void JoyButtonClick(uint32_t buttons, int32_t context);
  void JoyPositions(double x, double y, double z, double r, double u, int32_t context);
  void JoyPOVX(int32_t increment, int32_t context);
  void JoyPOVY(int32_t increment, int32_t context);
  void IncrementTimerTimer();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool Acts(int32_t context) const { return context == kCockpitJoyContext && FPadEnabled; }
  void HighlightButtons(uint32_t buttons, bool on);
  void PovChange(uint32_t flag, int32_t increment, THatRepeat& repeat, QPointer<TDragFrame>& docked);
  TDragButtonFrame* AddButton(const char* group, const char* value, TNotifyEvent* event);
  void FitToPanel();

  QTimer* FIncrementTimer;
  QWidget* FPanel1;
  TConfigPanel* FConfigPanel;
  THMIPanel* FPathPanel;
  TSettingsManager* FSettings = nullptr;
  uint64_t SettButtons = 0;
  TGamePadDispatcher* FGamePad = nullptr;
  bool FHasInit = false;
  THatRepeat FRepeatX, FRepeatY;
  QPointer<TDragFrame> FDockedX, FDockedY;
  bool FPadEnabled = false;
  TNotifyEvent FOnStartImgMeas, FOnStartImgPrev, FOnStartLineMeas, FOnStartLinePrev, FOnStartPointPrev,
      FOnStartPointMeas, FOnZChanged;
  TDragFloatEditFrame* FZDF;
};

// The program's one cockpit, made at start-up on the main window's dispatcher; null before
// CreateCockpit and after FreeCockpit.
TCockpit* Cockpit();
// Makes the cockpit (hidden) on the dispatcher; a second call returns the one there is.
TCockpit* CreateCockpit(TGamePadDispatcher* pad);
void FreeCockpit();

}  // namespace vsk

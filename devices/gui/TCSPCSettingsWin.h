#pragma once
// The non-modal window "TCSPC Settings", in which the user edits the input settings of the
// active TCSPC device: per input channel the trigger level and edge (or CFD level), offset and
// dead time; for the sync input its level, edge, offsets and divider; and T2 or T3 mode. It
// shows the count rates of all channels twice a second and stores the channel settings in the
// program's settings (group "TCSPC") on request. Every value goes through the device's setters,
// so the edits show what the driver accepted. GUI thread only; the device calls take the
// device's lock, so the window may run while a measurement reads records.

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "devices/TCSPCInterface.h"

namespace vsk {

class TSettingsManager;

// What the window needs of the hardware start-up, asked afresh whenever it is used. A missing
// answer counts as none or false.
struct TTCSPCSettingsInputs {
  std::function<TTCSPCDevice*()> ActiveTCSPC;
  // A galvo (Tovasel) scanner is present.
  std::function<bool()> HasGalvoScanner;
  // The galvo scanner's mirror is in the beam.
  std::function<bool()> GalvoPathInUse;
  // The laser driver runs on external sync.
  std::function<bool()> ExternalSync;
  // The store of the hardware settings.
  std::function<TSettingsManager*()> Settings;
};

class TTCSPCSettingsWin : public QWidget {
  Q_OBJECT
 public:
  explicit TTCSPCSettingsWin(TTCSPCSettingsInputs Inputs, QWidget* parent = nullptr);

  // Shows the window centred on the mouse pointer, kept on the screen.
  void OpenMe();

  QGroupBox* ChanSettingsPanel;
  QComboBox* ChooseChan;
  QLabel* LevelLabel;
  QLineEdit* LevelEdit;
  QLabel* ZeroEdge;
  QComboBox* EdgeEdit;
  QLineEdit* ZeroCrossEdit;
  QLabel* OffsetLabel;
  QLineEdit* OffsetEdit;
  QLabel* DeadTimeLabel;
  QLineEdit* DeadTimeEdit;
  QPushButton* ApplyAllButton;

  QGroupBox* GroupBox1;
  QLineEdit* SyncLevelEdit;
  QLabel* SyncZeroEdge;
  QComboBox* SyncEdgeEdit;
  QLineEdit* SyncZeroCrossEdit;
  QLabel* SyncOffsetLabel;
  QLineEdit* SyncOffsetEdit;
  QLabel* SyncOffsetTovaselLabel;
  QLineEdit* SyncTovaselOffsetEdit;
  QLabel* SyncOffsetDiffLabel;
  QLineEdit* OffsetDiffEdit;
  QComboBox* ChooseSyncDiv;

  QListWidget* Chans;
  QPushButton* Button1;
  QCheckBox* IsT2Mode;
  QTimer* CountrateTimer;

  bool WTovasel = false;
  bool UseExtSync = false;
  int32_t CurChan = 0;
  int32_t SyncOffsetDiff = 4000;
  int32_t ExtSyncOffset = 0;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The active device when it is connected, else none.
  TTCSPCDevice* Device() const;
  bool GalvoPathInUse() const { return FInputs.GalvoPathInUse && FInputs.GalvoPathInUse(); }
  bool ExternalSyncOn() const { return FInputs.ExternalSync && FInputs.ExternalSync(); }

  void InitSettings();
  void ChooseChanChange();
  void LoadSyncDivider();
  void TovaselPathChange();
  void ExternalSyncChange();
  // The level, edge and zero-cross controls of one channel, by its properties.
  void ShowLevelControls(TTCSPCChannel& ch, QLineEdit* level, QLabel* zeroEdge, QComboBox* edge,
                         QLineEdit* zeroCross);

  // Enter in an edit.
  void LevelEditKeyDown();
  void OffsetEditKeyDown();
  void DeadTimeEditKeyDown();
  void SyncLevelEditKeyDown();
  void SyncOffsetEditKeyDown();
  void SyncTovaselOffsetEditKeyDown();
  void OffsetDiffEditKeyDown();
  void EnterLevel(TTCSPCChannel& ch, QLineEdit* edit);
  // Sets the parameter from the edit's number (the stored value when it is none) and shows what
  // the device kept.
  void EnterValue(TTCSPCChannel& ch, TChanParameter p, QLineEdit* edit);
  void EdgeClick(int32_t chanIdx, QComboBox* edge);
  void ApplyAllButtonClick();
  void ChooseSyncDivClick();
  void IsT2ModeClick();
  void Button1Click();
  void CountrateTimerTimer();
  // A printable character is taken only when the text it makes is "-" or a whole number.
  bool EditKeyPress(QLineEdit* edit, const QString& typed) const;

  TTCSPCChannel* CurrentChannel() const;
  // The stored offset of the sync input.
  int64_t SyncOffset() const;
  void SetSyncOffset(int64_t v);

  TTCSPCSettingsInputs FInputs;
};

}  // namespace vsk

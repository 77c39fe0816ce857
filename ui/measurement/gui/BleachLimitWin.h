#pragma once
// The two tool windows of the single-molecule point stop conditions: "Reduced Intensity
// Settings" (stop once the intensity has fallen to a percentage of its start) and "Minimum
// Intensity Settings" (stop below an absolute count rate). Each holds the limit, the integration
// time, the delay before the stop and the analysis channel, which is dropped onto the window from
// the frame's laser and detector arranger. GUI thread only.

#include <QCheckBox>
#include <QDialog>
#include <QLabel>

#include <cstdint>
#include <functional>

namespace vsk {

class TControlDragObject;
class TExDetArranger;
class TFloatParamEdit;
class TIntParamEdit;
class TBleachLimitWin;

// The box that names the chosen analysis channel and takes a dropped one.
class TChannelDropBox : public QWidget {
 public:
  explicit TChannelDropBox(TBleachLimitWin* Owner);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  TBleachLimitWin* FOwner;
};

class TBleachLimitWin : public QDialog {
 public:
  explicit TBleachLimitWin(QWidget* Parent = nullptr);

  virtual int32_t GetBleachValue() const;
  virtual void SetBleachValue(int32_t Value);
  int32_t BleachValue() const { return GetBleachValue(); }
  double GetIntegrationTime() const;
  void SetIntegrationTime(double Value);
  int32_t GetDelayTime() const;
  void SetDelayTime(int32_t Value);
  // Raised with the limit edit as sender when the user changes the limit.
  std::function<void(QObject* Sender)> OnBleachValueChange;

  // Next to the mouse (20 pixels to its right, centred on it vertically), not modal, in front.
  void ShowWindow(TExDetArranger* ASetupArranger);

  void UseAllChannelsClick();
  void StartedDragging(TControlDragObject* Sender);
  void StoppedDragging(TControlDragObject* Sender);
  bool PBDragOver(TControlDragObject* Source, bool Accepted) const;
  void PBDragDrop(TControlDragObject* Source);
  void PBPaint(QPainter& Canvas, const QRect& Box);
  // What the box shows: the drop hint, the channel's name or the unknown-channel text; empty
  // without an arranger.
  QString ShownText() const;

  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QWidget* BleachLimitPanelP = nullptr;
  QLabel* Label3 = nullptr;
  QCheckBox* UseAllChannels = nullptr;
  QLabel* Label4 = nullptr;
  QWidget* IntTimePanel = nullptr;
  QLabel* Label5 = nullptr;
  QWidget* DelayTimePanel = nullptr;
  QWidget* AnaChPanel = nullptr;
  QLabel* Label6 = nullptr;
  TChannelDropBox* PB = nullptr;

  bool ValidAim = false;
  TExDetArranger* SetupArranger = nullptr;
  TFloatParamEdit* BleachLimitEditP = nullptr;
  TFloatParamEdit* IntTimeEdit = nullptr;
  TIntParamEdit* DelayTimeEdit = nullptr;
  int32_t Channel = 0;

 protected:
  // The limit edit's value, clamped to the int32 range and rounded halves to even.
  int32_t RoundedLimit(double Factor) const;
  void BleachValueChange();
};

class TBleachCountsWin : public TBleachLimitWin {
 public:
  explicit TBleachCountsWin(QWidget* Parent = nullptr);

  // Counts per second: the limit (kcps) × 1000.
  int32_t GetBleachValue() const override;
  void SetBleachValue(int32_t Value) override;
};

// The program's two windows, made on first use.
TBleachLimitWin& BleachLimitWin();
TBleachCountsWin& BleachCountsWin();

}  // namespace vsk

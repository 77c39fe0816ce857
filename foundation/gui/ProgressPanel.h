#pragma once
// Progress display of long computations: a panel with title, bar, remaining-time estimate and
// Stop; the one stay-on-top window "Progress..." in which the open panels stack; the 100 ms
// timer that mirrors progress threads into their panels; and the simple wait window of
// step-by-step procedures on the GUI thread.

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vsk {

class TProgressPanel : public QFrame {
  Q_OBJECT

 public:
  explicit TProgressPanel(QWidget* parent = nullptr);
  ~TProgressPanel() override;

  void InitProgress(const QString& title, int64_t minV, int64_t maxV, bool withStopButton, uint32_t openAfter);
  void StartProgress();
  void UpdateProgress(int64_t position);
  void StopProgress();

  // The clock of the estimate (milliseconds; the steady clock unless replaced in tests).
  std::function<int64_t()> TickCount;
  // Runs the display step at once (the 500 ms timer's step).
  void TimerTick();

  bool IsStarted() const { return FIsStarted; }
  bool Opened() const { return FOpened; }
  bool StopPressed() const { return FStopPressed; }
  int64_t Scale() const { return FScale; }
  uint32_t Pos() const { return FPos; }
  uint32_t LastTA() const { return FLastTA; }
  QLabel* TitleText() const { return FTitleText; }
  QLabel* ProgressText() const { return FProgressText; }
  QProgressBar* Bar() const { return FProgress; }
  QPushButton* StopButton() const { return FStopButton; }

  QString ValueUnit;
  uint32_t Decimals = 1;
  bool AutoScaleUnit = false;
  bool ThreadMode = false;
  std::function<void(TProgressPanel*)> OnStop;

 private:
  void Open();

  bool FIsStarted = false;
  int64_t FTStart = 0;
  QLabel* FTitleText;
  QLabel* FProgressText;
  QProgressBar* FProgress;
  QPushButton* FStopButton;
  uint32_t FPos = 0;
  bool FOpened = false;
  uint32_t FOpenAfter = 0;
  QTimer FTimer;
  int64_t FScale = 1;
  uint32_t FLastTA = 0;
  bool FStopPressed = false;
};

// The one window "Progress..." of the program in which the open panels stack in order.
class TGlobalProgress {
 public:
  static TGlobalProgress& Instance();
  void AddProgress(TProgressPanel* panel);
  void RemoveProgress(TProgressPanel* panel);
  QWidget* Win();
  const std::vector<TProgressPanel*>& List() const { return FList; }

 private:
  QWidget* FWin = nullptr;
  std::vector<TProgressPanel*> FList;
};

// The timer of the progress threads: every 100 ms (while threads live) each thread's panel
// (created on the first tick for a thread with a title) takes its progress, a Stop click aborts
// the thread, and threads that ended get their end event, their panel stopped, and are freed.
// Installed once by the program; `Tick` runs the step at once.
class TGlobalProgTimer : public QObject {
  Q_OBJECT

 public:
  static TGlobalProgTimer& Instance();
  void Tick();
  bool Active() const { return FTimer.isActive(); }
  // The panel of a live thread, null when it has none.
  TProgressPanel* PanelOf(uint64_t threadId) const;

 private:
  TGlobalProgTimer();
  QTimer FTimer;
  std::vector<std::pair<uint64_t, TProgressPanel*>> FPanels;
};

// The wait window of step-by-step procedures: "Wait until action is finished".
class TfrmWaitWin : public QWidget {
  Q_OBJECT

 public:
  TfrmWaitWin();
  static TfrmWaitWin& Instance();
  void SetStep(int32_t step, int32_t maxStep, const QString& text);
  bool Stopped = false;
  QProgressBar* Bar() const { return FBar; }
  QLabel* CurStep() const { return FCurStep; }
  QPushButton* StopButton() const { return FStop; }

 private:
  QLabel* FCurStep;
  QPushButton* FStop;
  QProgressBar* FBar;
};

// A plain message box, centred.
void ShowMsg(const QString& text);

}  // namespace vsk

/*
 * Shows the progress of long work in panels stacked in one shared window. A panel is set up by
 * InitProgress, started by StartProgress or the first UpdateProgress, and closed by StopProgress;
 * TimerTick computes the estimate and refreshes text and bar. Work on the GUI thread updates its
 * panel directly, while TGlobalProgTimer polls the progress threads and feeds their panels.
 * TGlobalProgress keeps plain pointers to the open panels and deletes none of them. TfrmWaitWin is
 * independent of all this and handles pending events at every step.
 */
#include "foundation/gui/ProgressPanel.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "foundation/CommonFunctions.h"
#include "foundation/HandOver.h"
#include "foundation/ProgressThread.h"

namespace vsk {

namespace {
// The steady clock does not jump when the system time is changed. Its epoch is arbitrary, so only
// differences between two readings mean anything.
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
// Sizes are given for 96 dpi: at 120 dpi 500 becomes 625. Without a screen the value is used as it
// is.
int Scaled(int pixels) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? static_cast<int>(std::lround(pixels * screen->logicalDotsPerInch() / 96.0)) : pixels;
}
}  // namespace

// --- panel ------------------------------------------------------------------------------------

TProgressPanel::TProgressPanel(QWidget* parent) : QFrame(parent), TickCount(SteadyMs) {
  setFixedSize(Scaled(500), Scaled(57));
  FTitleText = new QLabel("Title", this);
  FTitleText->move(8, 2);
  FProgressText = new QLabel("0/0 Time:", this);
  FProgressText->move(8, 21);
  FProgressText->setMinimumWidth(Scaled(380));
  FProgress = new QProgressBar(this);
  FProgress->setTextVisible(false);
  // Placed from the panel's own height and width, so the fixed size must be set before this.
  FProgress->setGeometry(0, height() - 17, width(), 17);
  FStopButton = new QPushButton("Stop", this);
  FStopButton->setGeometry(400, 9, 75, 25);
  // A click only records the wish to stop; the running work has to look at StopPressed() or be
  // told through OnStop. The button stays disabled until StopProgress.
  connect(FStopButton, &QPushButton::clicked, this, [this] {
    FStopPressed = true;
    FStopButton->setEnabled(false);
    if (OnStop) OnStop(this);
  });
  FTimer.setInterval(500);
  connect(&FTimer, &QTimer::timeout, this, &TProgressPanel::TimerTick);
}

TProgressPanel::~TProgressPanel() {
  FTimer.stop();
  // Takes the panel out of the shared list, which would otherwise keep a dangling pointer. Does
  // nothing if the panel was not open.
  TGlobalProgress::Instance().RemoveProgress(this);
}

void TProgressPanel::InitProgress(const QString& title, int64_t minV, int64_t maxV, bool withStopButton,
                                  uint32_t openAfter) {
  FLastTA = 0;
  FIsStarted = false;
  FTitleText->setText(title);
  FProgressText->clear();
  // QProgressBar works with int, so large ranges are divided by 1000 until the maximum fits:
  // 5,000,000,000 gives a scale of 1000 and a bar maximum of 5,000,000. FPos is kept in these
  // scaled units too.
  FScale = 1;
  while (maxV / FScale > 2147483647) FScale *= 1000;
  FProgress->setRange(static_cast<int>(minV / FScale), static_cast<int>(maxV / FScale));
  FProgress->setValue(static_cast<int>(minV / FScale));
  FPos = static_cast<uint32_t>(std::max<int64_t>(0, minV / FScale));
  FStopButton->setVisible(withStopButton);
  FOpened = false;
  FOpenAfter = openAfter;
  // With a delay of 0 the window opens at once; otherwise TimerTick decides when it is worth
  // showing.
  if (openAfter == 0) Open();
}

void TProgressPanel::Open() {
  FOpened = true;
  TGlobalProgress::Instance().AddProgress(this);
}

void TProgressPanel::StartProgress() {
  FStopPressed = false;
  FTStart = TickCount();
  FTimer.start();
  FIsStarted = true;
}

void TProgressPanel::UpdateProgress(int64_t position) {
  // The first update starts the clock by itself. After a Stop click it does not, so late updates
  // cannot revive a stopped run; only an explicit StartProgress clears FStopPressed.
  if (!FIsStarted && !FStopPressed) StartProgress();
  FPos = static_cast<uint32_t>(std::clamp<int64_t>(position / FScale, 0, UINT32_MAX));
  // Without ThreadMode the display is refreshed here, because timer events cannot arrive while the
  // work keeps the GUI thread busy.
  if (!ThreadMode) TimerTick();
}

// FStopPressed is left as it is, so the caller can still ask afterwards whether the user stopped
// the run.
void TProgressPanel::StopProgress() {
  FTimer.stop();
  TGlobalProgress::Instance().RemoveProgress(this);
  FOpened = false;
  FStopButton->setEnabled(true);
  FIsStarted = false;
}

void TProgressPanel::TimerTick() {
  // Stopped here and restarted at the end, so the 500 ms count from the end of one refresh. A
  // panel that is not started does not get its timer back.
  FTimer.stop();
  // With no progress yet there is nothing to base an estimate on.
  if (FPos == 0) return;
  const int64_t elapsed = TickCount() - FTStart;
  const TProgressEstimate e = EstimateProgress(elapsed, FPos, FProgress->minimum(), FProgress->maximum(), FLastTA);
  // Kept as input for the next estimate.
  FLastTA = static_cast<uint32_t>(std::clamp<int64_t>(e.Total, 0, UINT32_MAX));
  // Opens as soon as the estimate leaves at least FOpenAfter to go, or once that time has already
  // passed. With a value of 5 the second case begins after 5000 ms, even if the estimate is low.
  if (!FOpened && (e.ToGo >= FOpenAfter || elapsed > static_cast<int64_t>(FOpenAfter) * 1000)) Open();
  QString pos, max;
  // Scaled back for display, which loses the digits below the scale: position 1,234,567,890 at
  // scale 1000 is shown as 1234567000.
  const int64_t shownPos = static_cast<int64_t>(FPos) * FScale, shownMax = static_cast<int64_t>(FProgress->maximum()) * FScale;
  if (ValueUnit.isEmpty()) {
    pos = QString::number(shownPos);
    max = QString::number(shownMax);
  } else if (AutoScaleUnit) {
    pos = QString::fromStdString(FormatFixedFloatWithUnit(static_cast<float>(shownPos), Decimals, ValueUnit.toStdString()));
    max = QString::fromStdString(FormatFixedFloatWithUnit(static_cast<float>(shownMax), Decimals, ValueUnit.toStdString()));
  } else {
    pos = QString::number(shownPos) + " " + ValueUnit;
    max = QString::number(shownMax) + " " + ValueUnit;
  }
  // Without a unit and without auto scaling the short text is used; it lacks #POSI, #MAX and
  // #RUNTIME, so those replacements find nothing.
  QString text = !ValueUnit.isEmpty() || AutoScaleUnit
                     ? QStringLiteral("#POSI / #MAX (Run: #RUNTIME Approx: #APPROX To go: #TOGO)")
                     : QStringLiteral("Approx: #APPROX To go: #TOGO");
  text.replace("#POSI", pos).replace("#MAX", max);
  text.replace("#RUNTIME", QString::fromStdString(FormatHMS(e.Run)));
  text.replace("#APPROX", QString::fromStdString(FormatHMS(e.Total)));
  text.replace("#TOGO", QString::fromStdString(FormatHMS(e.ToGo)));
  FProgressText->setText(text);
  // QProgressBar ignores values outside its range, so an overshoot is clamped to the end. The cap
  // at INT32_MAX comes before the cast, which would otherwise turn a large FPos negative.
  FProgress->setValue(std::clamp(static_cast<int>(std::min<uint32_t>(FPos, INT32_MAX)), FProgress->minimum(),
                                 FProgress->maximum()));
  // Paints immediately instead of waiting for the event loop, which busy work may not reach for a
  // long time.
  FProgress->repaint();
  if (FIsStarted) FTimer.start();
}

// --- global window ------------------------------------------------------------------------------

TGlobalProgress& TGlobalProgress::Instance() {
  static TGlobalProgress instance;
  return instance;
}

QWidget* TGlobalProgress::Win() {
  if (!FWin) {
    FWin = new QWidget(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
    FWin->setWindowTitle("Progress...");
    auto* column = new QVBoxLayout(FWin);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Lets the window grow and shrink with the number of stacked panels.
    column->setSizeConstraint(QLayout::SetFixedSize);
    // Closing the window only hides it, so FWin stays valid and the next AddProgress can show it
    // again.
    FWin->setAttribute(Qt::WA_DeleteOnClose, false);
  }
  return FWin;
}

void TGlobalProgress::AddProgress(TProgressPanel* panel) {
  if (std::find(FList.begin(), FList.end(), panel) != FList.end()) return;
  FList.push_back(panel);
  QWidget* win = Win();
  // Reparenting hides a widget, hence the show() below. The panel leaves its former parent for
  // good: RemoveProgress sets it free without one, and whoever created it must delete it.
  panel->setParent(win);
  win->layout()->addWidget(panel);
  panel->show();
  win->show();
  win->raise();
}

void TGlobalProgress::RemoveProgress(TProgressPanel* panel) {
  const auto it = std::find(FList.begin(), FList.end(), panel);
  if (it == FList.end()) return;
  FList.erase(it);
  if (FWin) {
    FWin->layout()->removeWidget(panel);
    panel->hide();
    panel->setParent(nullptr);
    if (FList.empty()) FWin->hide();
  }
}

// --- thread timer -------------------------------------------------------------------------------

TGlobalProgTimer& TGlobalProgTimer::Instance() {
  static TGlobalProgTimer* instance = new TGlobalProgTimer;  // owned by the application object
  return *instance;
}

// Needs an existing application object as its parent. The timer is single-shot: it is started when
// a thread is added and again at the end of a tick while threads remain.
TGlobalProgTimer::TGlobalProgTimer() : QObject(qApp) {
  FTimer.setInterval(100);
  FTimer.setSingleShot(true);
  connect(&FTimer, &QTimer::timeout, this, &TGlobalProgTimer::Tick);
  // A thread may be added from any thread: the timer is started on the GUI thread.
  SetOnProgressThreadAdded([this] {
    QMetaObject::invokeMethod(this, HandedOver([this] { FTimer.start(); }), Qt::QueuedConnection);
  });
}

TProgressPanel* TGlobalProgTimer::PanelOf(uint64_t threadId) const {
  for (const auto& [id, panel] : FPanels)
    if (id == threadId) return panel;
  return nullptr;
}

void TGlobalProgTimer::Tick() {
  FTimer.stop();
  // A copy of the shared pointers keeps every thread alive through both loops, although
  // RemoveProgressThread changes the list meanwhile.
  std::vector<std::shared_ptr<TProgressThread>> threads = ProgressThreadList();
  for (auto it = threads.rbegin(); it != threads.rend(); ++it) {
    TProgressThread& t = **it;
    TProgressPanel* panel = PanelOf(t.Id());
    // A thread without a title gets no panel, but is still ended and removed below.
    if (!panel && !t.Title().empty()) {
      // The panel belongs to the application, as the threads' panels do.
      panel = new TProgressPanel;
      panel->InitProgress(QString::fromStdString(t.Title()), 0, 100, t.WithStopButton(),
                          static_cast<uint32_t>(std::max(0, t.OpenAfter())));
      panel->ValueUnit = "%";
      panel->Decimals = 0;
      panel->AutoScaleUnit = false;
      // UpdateProgress then only stores the position and does not redraw on each 100 ms tick.
      panel->ThreadMode = true;
      panel->StartProgress();
      FPanels.emplace_back(t.Id(), panel);
    }
    if (panel) panel->UpdateProgress(t.GetProgress());
    if (t.Finished()) {
      if (panel) panel->StopProgress();
    } else if (panel && panel->StopPressed() && !t.Terminated()) {
      t.DoAborted();
    }
  }
  // Finished() is asked again, so a thread that ended since the first loop is handled here without
  // a StopProgress; its panel then leaves the window in its destructor. The end event runs while
  // PanelOf still finds the panel.
  for (const auto& t : threads) {
    if (!t->Finished()) continue;
    t->CallOnThreadEnd();
    for (auto p = FPanels.begin(); p != FPanels.end(); ++p)
      if (p->first == t->Id()) {
        // Deletion waits for the event loop, so a handler of the panel still on the stack can
        // return first. The break is needed because erase invalidates the iterator.
        p->second->deleteLater();
        FPanels.erase(p);
        break;
      }
    RemoveProgressThread(t->Id());
  }
  if (!ProgressThreadList().empty()) FTimer.start();
}

// --- wait window ----------------------------------------------------------------------------------

TfrmWaitWin::TfrmWaitWin() : QWidget(nullptr, Qt::Dialog) {
  setWindowTitle("Wait until action is finished");
  auto* column = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Current Step: ", this));
  FCurStep = new QLabel(this);
  row->addWidget(FCurStep, 1);
  FStop = new QPushButton("Stop", this);
  row->addWidget(FStop);
  column->addLayout(row);
  FBar = new QProgressBar(this);
  column->addWidget(FBar);
  connect(FStop, &QPushButton::clicked, this, [this] { Stopped = true; });
}

TfrmWaitWin& TfrmWaitWin::Instance() {
  static TfrmWaitWin* instance = new TfrmWaitWin;
  return *instance;
}

void TfrmWaitWin::SetStep(int32_t step, int32_t maxStep, const QString& text) {
  // A hidden window means a new procedure, so an earlier Stop is forgotten. While the window stays
  // visible the flag is kept.
  if (!isVisible()) Stopped = false;
  FBar->setMaximum(maxStep);
  // A step beyond the end shows as full: 12 of 10 is set as 10, where QProgressBar would ignore
  // the 12.
  FBar->setValue(std::clamp(step, FBar->minimum(), std::max(FBar->minimum(), maxStep)));
  FCurStep->setText(text);
  show();
  // Lets the window paint and a Stop click arrive, so callers should read Stopped after each step.
  // Other pending events are handled here as well, before SetStep returns.
  QApplication::processEvents();
}

void ShowMsg(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
  box.exec();
}

}  // namespace vsk

/*
 * Shows the views as a column of icons and shares them between the GUI thread and the icon
 * threads. FLiveLock is held exclusively while the list changes and shared while it is read; the
 * icon threads do not take it but work on plain view pointers, so they must be joined before a
 * view is freed. An icon round goes from UpdateAllIcons through the threads back to RedrawFinish,
 * which repaints. Selection by mouse or key runs through SetItemIndex, whose signal tells the
 * outside.
 */
#include "liveview/gui/OverviewLiveMenu.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <climits>

#include "foundation/HandOver.h"

namespace vsk {

TRedrawIconThread::TRedrawIconThread(TLiveViewBase* LiveListToDraw, std::function<void()> AOnFinish)
    : FLiveListToDraw(LiveListToDraw) {
  FThread = std::thread([this, finish = std::move(AOnFinish)] {
    if (FLiveListToDraw) {
      // An exception leaving a thread function would end the program through std::terminate, so a
      // failed drawing simply counts as finished.
      try {
        const QSize s = FLiveListToDraw->IconSize();
        FLiveListToDraw->DrawIcon(s.width(), s.height(), true);
      } catch (...) {
      }
    }
    // Set before the finish call, because RedrawFinish asks for this flag: the last thread of a
    // round must already count as done when its call arrives.
    FIsDone = true;
    if (finish) finish();
  });
}

// Destroying a std::thread that is still joinable terminates the program. Join may be called
// repeatedly, so an earlier join does no harm.
TRedrawIconThread::~TRedrawIconThread() { Join(); }

void TRedrawIconThread::Join() {
  if (FThread.joinable()) FThread.join();
}

TOverviewLiveMenu::TOverviewLiveMenu(QWidget* Parent) : QWidget(Parent) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, ToQColor(kLivePanelColor));
  setPalette(pal);
  FScrollBar = new QScrollBar(Qt::Vertical, this);
  FScrollBar->setRange(0, 0);
  FScrollBar->setPageStep(100);
  connect(FScrollBar, &QScrollBar::valueChanged, this, [this] { update(); });
}

TOverviewLiveMenu::~TOverviewLiveMenu() {
  FDestroying = true;
  // The views are freed only after the threads that draw them ended.
  for (auto& t : FIconThreads) t->Join();
  FIconThreads.clear();
  std::unique_lock<std::shared_mutex> g(FLiveLock);
  FLiveList.clear();
}

// Returns the index of the new entry, or -1 for a null view, which is not added.
int32_t TOverviewLiveMenu::AddLiveView(std::unique_ptr<TLiveViewBase> ALiveView) {
  int32_t idx = -1;
  {
    std::unique_lock<std::shared_mutex> g(FLiveLock);
    if (ALiveView) {
      FLiveList.push_back(std::move(ALiveView));
      idx = static_cast<int32_t>(FLiveList.size()) - 1;
    }
  }
  // Must stay outside the locked block: UpdateScrollBar calls LiveViewCount, which locks FLiveLock
  // again, and std::shared_mutex is not recursive.
  UpdateScrollBar();
  update();
  return idx;
}

// Takes the views over and leaves AList empty; null entries are dropped.
void TOverviewLiveMenu::GetFromList(std::vector<std::unique_ptr<TLiveViewBase>>& AList) {
  {
    std::unique_lock<std::shared_mutex> g(FLiveLock);
    for (auto& v : AList)
      if (v) FLiveList.push_back(std::move(v));
    AList.clear();
  }
  UpdateScrollBar();
}

void TOverviewLiveMenu::ClearLiveList() {
  QElapsedTimer t;
  t.start();
  // Sleeps at least once, then waits about a second at most. This is only the patient part; the
  // joins below are what guarantees that no thread still draws.
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  } while (LiveThreadsRunning() && t.elapsed() <= 1000);
  // An icon thread still drawing after the second is waited for: its view must outlive it.
  for (auto& th : FIconThreads) th->Join();
  FIconThreads.clear();
  {
    std::unique_lock<std::shared_mutex> g(FLiveLock);
    try {
      FLiveList.clear();
    } catch (...) {
    }
  }
  FItemIndex = -1;
  UpdateScrollBar();
  update();
}

int32_t TOverviewLiveMenu::LiveViewCount() const {
  std::shared_lock<std::shared_mutex> g(FLiveLock);
  return static_cast<int32_t>(FLiveList.size());
}

// The lock covers only the lookup. The returned pointer holds until the list is cleared, and an
// index outside the list gives null.
TLiveViewBase* TOverviewLiveMenu::LiveView(int32_t Idx) const {
  std::shared_lock<std::shared_mutex> g(FLiveLock);
  return Idx >= 0 && Idx < static_cast<int32_t>(FLiveList.size()) ? FLiveList[static_cast<size_t>(Idx)].get() : nullptr;
}

TLiveViewBase* TOverviewLiveMenu::MainLiveView() const { return LiveView(FItemIndex); }

// Compares addresses without touching the view, so it can be asked about a pointer whose view is
// already gone.
bool TOverviewLiveMenu::IsLiveViewValid(const TLiveViewBase* View) const {
  std::shared_lock<std::shared_mutex> g(FLiveLock);
  return std::any_of(FLiveList.begin(), FLiveList.end(), [&](const auto& v) { return v.get() == View; });
}

// FIconThreads is not covered by FLiveLock, so the functions that use it have to stay on the GUI
// thread.
bool TOverviewLiveMenu::LiveThreadsRunning() const {
  return std::any_of(FIconThreads.begin(), FIconThreads.end(), [](const auto& t) { return !t->IsDone(); });
}

// With entries 300 high and the bar at 450, a click at y 200 gives 650 / 300, entry 2. Before the
// first layout the entry size is invalid and the result is -1, as it is below the last entry.
int32_t TOverviewLiveMenu::LiveIdxByPos(QPoint P) const {
  const int h = FEntrySize.height();
  if (h <= 0) return -1;
  const int idx = (P.y() + FScrollBar->value()) / h;
  return idx >= 0 && idx < LiveViewCount() ? idx : -1;
}

TLiveViewBase* TOverviewLiveMenu::LiveViewByPos(QPoint P) const {
  if (FEntrySize.height() < 1) return nullptr;
  return LiveView(LiveIdxByPos(P));
}

// The index is stored before the signal goes out, so a receiver already gets the new view from
// MainLiveView. Setting the same index again signals nothing; -1 clears the selection, as a click
// below the last entry does.
void TOverviewLiveMenu::SetItemIndex(int32_t Value) {
  if (Value == FItemIndex) return;
  FItemIndex = Value;
  update();
  ScrollIdxToView(Value);
  emit OnItemIndexChange(this);
}

// Moves only as far as needed. With entries 300 high, a page of 500 and the bar at 0, entry 2
// spans 600 to 900, so the bar goes to 400 and the entry ends at the lower edge.
void TOverviewLiveMenu::ScrollIdxToView(int32_t Idx) {
  if (Idx < 0 || Idx >= LiveViewCount()) return;
  const int h = FEntrySize.height();
  const int top = Idx * h, pos = FScrollBar->value(), page = FScrollBar->pageStep();
  const int maximum = FScrollBar->maximum() + page;
  if (top < pos)
    FScrollBar->setValue(std::min(top, maximum - page));
  else if (top + h <= pos + page)
    return;
  else
    FScrollBar->setValue(std::max(top + h - page, 0));
}

// An entry is a square of the free width plus two and a half text lines and 2 pixels. Width 280,
// bar 16 and font height 16 give 264 by 306; four entries in a height of 600 make 1224 in total
// and a range of 0 to 624.
void TOverviewLiveMenu::UpdateScrollBar() {
  const int w = width() - FScrollBar->width();
  const int h = static_cast<int>(std::lround(fontMetrics().height() * 2.5)) + w + 2;
  FEntrySize = QSize(w, h);
  const int n = LiveViewCount();
  if (n == 0) {
    // Qt's scroll bar counts its maximum without the page: 100 with a page of 100 is 0 here.
    FScrollBar->setPageStep(100);
    FScrollBar->setRange(0, 0);
    FScrollBar->setSingleStep(1);
  } else {
    // Multiplied in 64 bits and capped, since the scroll bar counts in int.
    const int64_t total = std::min<int64_t>(int64_t{h} * n, INT_MAX);
    const int page = static_cast<int>(std::min<int64_t>(height(), total));
    FScrollBar->setPageStep(std::clamp(page, 1, 32767));
    FScrollBar->setRange(0, static_cast<int>(total - page));
    FScrollBar->setSingleStep(std::clamp(h, 1, 32767));
    ScrollIdxToView(FItemIndex);
  }
  FScrollBar->update();
}

void TOverviewLiveMenu::UpdateMain() {
  std::shared_lock<std::shared_mutex> g(FLiveLock);
  if (FItemIndex >= 0 && FItemIndex < static_cast<int32_t>(FLiveList.size()))
    FLiveList[static_cast<size_t>(FItemIndex)]->ForceRedrawMain();
}

void TOverviewLiveMenu::ReapIconThreads() {
  for (auto& t : FIconThreads) t->Join();
  FIconThreads.clear();
}

// A busy round is left alone and the request dropped, so two threads never draw the same icon.
// Reaping is quick here because every thread has already reported done.
void TOverviewLiveMenu::UpdateAllIcons() {
  if (LiveThreadsRunning()) return;
  ReapIconThreads();
  std::shared_lock<std::shared_mutex> g(FLiveLock);
  QPointer<TOverviewLiveMenu> self(this);
  for (const auto& v : FLiveList)
    FIconThreads.push_back(std::make_unique<TRedrawIconThread>(v.get(), [self] {
      // This runs on the icon thread; the queued call moves the repaint to the GUI thread, and the
      // QPointer turns it into nothing if the menu is gone by then.
      QMetaObject::invokeMethod(self.data(), HandedOver([self] {
                                  if (self) self->RedrawFinish();
                                }),
                                Qt::QueuedConnection);
    }));
}

// Each thread of a round posts one call; those arriving while others still draw are ignored.
void TOverviewLiveMenu::RedrawFinish() {
  if (FDestroying) return;
  if (!LiveThreadsRunning()) update();
}

void TOverviewLiveMenu::RestartLiveViews() {
  std::shared_lock<std::shared_mutex> g(FLiveLock);
  for (const auto& v : FLiveList) v->Restart();
}

void TOverviewLiveMenu::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), ToQColor(kLivePanelColor));
  const int w = FEntrySize.width(), h = FEntrySize.height();
  if (w <= 0 || h <= 0) return;
  QRect r(0, -FScrollBar->value(), w, h);
  const QRect client(0, 0, w, height());
  std::shared_lock<std::shared_mutex> g(FLiveLock);
  // The rectangle moves on in the loop header, so entries skipped by continue still take up their
  // height.
  for (size_t i = 0; i < FLiveList.size(); ++i, r.translate(0, h)) {
    if (!client.contains(QPoint(1, r.top())) && !client.contains(QPoint(1, r.bottom()))) continue;
    TLiveViewBase* v = FLiveList[i].get();
    v->SetBackgroundColor(static_cast<int32_t>(i) == FItemIndex
                              ? kLiveSelectionColor
                              : IntermediateColor(clWhite, kLivePanelColor, 0.1));
    p.fillRect(r, Qt::black);
    // Asks for one pixel less than the entry each way, leaving a line of the black fill as a
    // border. Unlike in the icon threads, the drawing is not forced.
    v->DrawIcon(r.width() - 1, r.height() - 1, false);
    p.drawImage(r.topLeft(), v->Icon());
  }
}

void TOverviewLiveMenu::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  const int sw = FScrollBar->sizeHint().width();
  // The bar needs its final width first, because UpdateScrollBar derives the entry size from it.
  FScrollBar->setGeometry(width() - sw, 0, sw, height());
  UpdateScrollBar();
  update();
}

void TOverviewLiveMenu::mousePressEvent(QMouseEvent* e) {
  setFocus();
  SetItemIndex(LiveIdxByPos(e->position().toPoint()));
}

void TOverviewLiveMenu::mouseMoveEvent(QMouseEvent* e) {
  FMousePos = e->position().toPoint();
  const int idx = LiveIdxByPos(FMousePos);
  if (idx < 0) {
    QToolTip::hideText();
    setToolTip({});
  } else {
    if (idx != LastHintIdx) QToolTip::hideText();
    const std::string hint = LiveView(idx)->GetMenuHint();
    // Only the part before '|' is shown; without one, find returns npos and substr keeps the whole
    // text.
    setToolTip(QString::fromStdString(hint.substr(0, hint.find('|'))));
  }
  LastHintIdx = idx;
}

void TOverviewLiveMenu::mouseDoubleClickEvent(QMouseEvent* e) {
  FMousePos = e->position().toPoint();
  TLiveViewBase* v = LiveViewByPos(FMousePos);
  if (v && v->MeasEntrySaveIdx() >= 0) emit OnDblClickLiveView(v);
}

void TOverviewLiveMenu::wheelEvent(QWheelEvent* e) {
  // Turning the wheel up gives a positive angle and lowers the value: 100 with an angle of 120
  // would be -20 and is held at 0.
  FScrollBar->setValue(std::clamp(FScrollBar->value() - e->angleDelta().y(), 0, FScrollBar->maximum()));
  e->accept();
}

// Up and Down wrap around: with four entries, Down on entry 3 selects 0. Without a selection, keys
// go to the base class, Home and End included.
void TOverviewLiveMenu::keyPressEvent(QKeyEvent* e) {
  const int n = LiveViewCount();
  if (FItemIndex < 0 || n == 0) return QWidget::keyPressEvent(e);
  switch (e->key()) {
    case Qt::Key_End: SetItemIndex(n - 1); break;
    case Qt::Key_Home: SetItemIndex(0); break;
    case Qt::Key_Up: SetItemIndex(FItemIndex == 0 ? n - 1 : FItemIndex - 1); break;
    case Qt::Key_Down: SetItemIndex(FItemIndex == n - 1 ? 0 : FItemIndex + 1); break;
    default: return QWidget::keyPressEvent(e);
  }
  e->accept();
}

}  // namespace vsk

#pragma once
// The vertical, scrollable list of the icons of the running measurement's live views, beside
// the sample overview. It owns its views; one entry is selected, and the selected view is the
// one whose large picture the overview shows. Icons are redrawn in rounds of short-lived threads,
// one per view, started by the overview's live timer; a round still busy makes the next one be
// skipped.

#include <QWidget>

#include <atomic>
#include <memory>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "liveview/LiveViewBase.h"

class QScrollBar;

namespace vsk {

// One view's icon drawing of a round.
class TRedrawIconThread {
 public:
  // Starts at once: the view's icon at its current size, forced; then the finish call on the
  // GUI thread.
  TRedrawIconThread(TLiveViewBase* LiveListToDraw, std::function<void()> AOnFinish);
  ~TRedrawIconThread();
  bool IsDone() const { return FIsDone.load(); }
  TLiveViewBase* View() const { return FLiveListToDraw; }
  void Join();

 private:
  TLiveViewBase* FLiveListToDraw;
  std::atomic<bool> FIsDone{false};
  std::thread FThread;
};

class TOverviewLiveMenu : public QWidget {
  Q_OBJECT
 public:
  explicit TOverviewLiveMenu(QWidget* Parent = nullptr);
  ~TOverviewLiveMenu() override;

  int32_t AddLiveView(std::unique_ptr<TLiveViewBase> ALiveView);
  void GetFromList(std::vector<std::unique_ptr<TLiveViewBase>>& AList);
  // Frees the views, each only once no icon thread draws it any more.
  void ClearLiveList();
  int32_t LiveViewCount() const;
  TLiveViewBase* LiveView(int32_t Idx) const;
  TLiveViewBase* MainLiveView() const;
  bool IsLiveViewValid(const TLiveViewBase* View) const;
  bool LiveThreadsRunning() const;
  int32_t LiveIdxByPos(QPoint P) const;
  TLiveViewBase* LiveViewByPos(QPoint P) const;
  int32_t ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int32_t Value);
  void ScrollIdxToView(int32_t Idx);
  void UpdateScrollBar();
  void UpdateMain();
  void UpdateAllIcons();
  void RestartLiveViews();
  QSize EntrySize() const { return FEntrySize; }
  QScrollBar* ScrollBar() const { return FScrollBar; }

 signals:
  void OnItemIndexChange(TOverviewLiveMenu* Sender);
  void OnDblClickLiveView(TLiveViewBase* View);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void RedrawFinish();
  // Joins and frees the threads of the finished round.
  void ReapIconThreads();

  QScrollBar* FScrollBar;
  std::vector<std::unique_ptr<TLiveViewBase>> FLiveList;
  mutable std::shared_mutex FLiveLock;
  int32_t FItemIndex = -1;
  QSize FEntrySize;
  QPoint FMousePos;
  int32_t LastHintIdx = -1;
  std::vector<std::unique_ptr<TRedrawIconThread>> FIconThreads;
  bool FDestroying = false;
};

}  // namespace vsk

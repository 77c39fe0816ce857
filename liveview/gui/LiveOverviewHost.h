#pragma once
// Stands in for the sample overview's live panel until it lands: the icon list beside a main
// panel that shows the selected view's paint box, the live timer of 100 ms (the selected view's
// redraw every tick, an icon round after more than 900 ms), entering and leaving the live mode,
// and the list of views kept hidden.

#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

#include "liveview/LiveViewBase.h"

namespace vsk {

class TOverviewLiveMenu;
class TWheelPaintBox;

class TLiveOverviewHost : public QWidget {
  Q_OBJECT
 public:
  explicit TLiveOverviewHost(QWidget* Parent = nullptr);
  ~TLiveOverviewHost() override;

  // A visible view joins the icon list, a hidden one the host's own list; both own their views.
  void AddLiveImage(std::unique_ptr<TLiveViewBase> View, bool IsVisible);
  void EnterLive();
  void LeaveLive();
  bool IsLive() const { return FLive; }
  // One tick of the live timer (the timer calls it; tests call it with their own clock).
  void LiveTick();
  TOverviewLiveMenu* Menu() const { return FMenu; }
  QWidget* MainPanel() const { return FMainPanel; }
  TWheelPaintBox* PaintBoxOf(TLiveViewBase* View) const;
  const std::vector<std::unique_ptr<TLiveViewBase>>& HiddenViews() const { return FHidden; }
  QTimer& LiveTimer() { return FTimer; }

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void ShowSelected();

  TOverviewLiveMenu* FMenu;
  QWidget* FMainPanel;
  QTimer FTimer;
  bool FLive = false;
  uint32_t FLastIconUpdate = 0;
  std::vector<std::unique_ptr<TLiveViewBase>> FHidden;
  std::map<TLiveViewBase*, TWheelPaintBox*> FBoxes;
};

}  // namespace vsk

/*
 * Keeps the live display going from one timer on the GUI thread: a tick redraws the selected view
 * and, when enough time has passed, starts an icon round in the menu. The menu owns the visible
 * views and decides the selection; its index signal makes the host show the paint box stored under
 * that view's pointer. Restarting the views and starting the timer belong together on entering,
 * and one last tick runs on leaving.
 */
#include "liveview/gui/LiveOverviewHost.h"

#include <QHBoxLayout>

#include "liveview/LiveContext.h"
#include "liveview/gui/OverviewLiveMenu.h"
#include "liveview/gui/WheelPaintBox.h"

namespace vsk {

TLiveOverviewHost::TLiveOverviewHost(QWidget* Parent) : QWidget(Parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FMenu = new TOverviewLiveMenu(this);
  FMenu->setFixedWidth(280);
  FMainPanel = new QWidget(this);
  layout->addWidget(FMainPanel, 1);
  layout->addWidget(FMenu);
  FTimer.setInterval(100);
  connect(&FTimer, &QTimer::timeout, this, &TLiveOverviewHost::LiveTick);
  connect(FMenu, &TOverviewLiveMenu::OnItemIndexChange, this, [this] { ShowSelected(); });
}

TLiveOverviewHost::~TLiveOverviewHost() {
  FTimer.stop();
  // The paint boxes go before the views they show.
  for (auto& [view, box] : FBoxes) delete box;
  FBoxes.clear();
}

void TLiveOverviewHost::AddLiveImage(std::unique_ptr<TLiveViewBase> View, bool IsVisible) {
  if (!View) return;
  if (!IsVisible) {
    FHidden.push_back(std::move(View));
    return;
  }
  TLiveViewBase* v = View.get();
  v->OnForceLeaveLive = [this](TLiveViewBase*) {
    if (!FLive) LeaveLive();
  };
  auto* box = new TWheelPaintBox(v, FMainPanel);
  box->hide();
  FBoxes[v] = box;
  FMenu->AddLiveView(std::move(View));
}

TWheelPaintBox* TLiveOverviewHost::PaintBoxOf(TLiveViewBase* View) const {
  auto it = FBoxes.find(View);
  return it == FBoxes.end() ? nullptr : it->second;
}

// With nothing selected MainLiveView is null, so no key matches and the boxes are all hidden.
// FMainPanel has no layout, so the shown box gets its geometry here.
void TLiveOverviewHost::ShowSelected() {
  TLiveViewBase* selected = FMenu->MainLiveView();
  for (auto& [view, box] : FBoxes) {
    box->setVisible(view == selected);
    if (view == selected) box->setGeometry(FMainPanel->rect());
  }
}

void TLiveOverviewHost::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  ShowSelected();
}

void TLiveOverviewHost::EnterLive() {
  FLive = true;
  FMenu->RestartLiveViews();
  for (auto& v : FHidden) v->Restart();
  FTimer.start();
}

void TLiveOverviewHost::LeaveLive() {
  FLive = false;
  FLastIconUpdate = 0;
  LiveTick();
}

void TLiveOverviewHost::LiveTick() {
  // The timer is restarted only after the work, so slow redraws cannot pile up ticks.
  FTimer.stop();
  FMenu->UpdateMain();
  const uint32_t now = LiveTickCount();
  // The unsigned difference survives a wrap of the counter: last 4294967000 and now 700 give 996,
  // so a round is due.
  if (static_cast<uint32_t>(now - FLastIconUpdate) > 900) {
    FMenu->UpdateAllIcons();
    FLastIconUpdate = now;
  }
  if (FLive) FTimer.start();
}

}  // namespace vsk

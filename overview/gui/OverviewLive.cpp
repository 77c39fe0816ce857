// The overview panel's live images: the icon list of the running measurement's views, the one
// shown in the map area, the 100 ms redraw timer, and the way back to the map and to live display.

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPushButton>

#include "liveview/LiveContext.h"
#include "liveview/LiveViewBase.h"
#include "liveview/gui/OverviewLiveMenu.h"
#include "liveview/gui/WheelPaintBox.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/OverviewMenu.h"
#include "overview/gui/OverviewPanel.h"

namespace vsk {

// A return of -1 need not mean failure: a hidden image is kept in HiddenLiveList and has no index
// in the live menu, so it gets the same -1 as a null pointer.
int32_t TOverviewPanel::AddLiveImage(std::unique_ptr<TLiveViewBase> AImage, bool IsVisible) {
  if (!AImage) return -1;
  if (!IsVisible) {
    HiddenLiveList.push_back(std::move(AImage));
    CheckBackToLiveView();
    return -1;
  }
  // The raw pointer is taken before the unique_ptr moves into the live menu. It stays the key
  // under which LiveItemIndexChange finds the view's paint box.
  TLiveViewBase* v = AImage.get();
  v->OnForceLeaveLive = [this](TLiveViewBase*) { SwitchBackFromLiveView(); };
  auto* box = new TWheelPaintBox(v, FMainPanel);
  box->hide();
  // Laid out as the map is, so that the image shown in the map's place follows the panel's size.
  FMainPanel->layout()->addWidget(box);
  // The box must be in the map before an index is set, since LiveItemIndexChange gives up on a
  // view that has no box.
  FLiveBoxes[v] = box;
  const int32_t idx = FLiveMenu->AddLiveView(std::move(AImage));
  // The first visible image becomes the main one; later additions leave the choice alone.
  if (FLiveMenu->ItemIndex() < 0) FLiveMenu->SetItemIndex(0);
  CheckBackToLiveView();
  return idx;
}

// The boxes were built on the views, so they go before the menu drops its list, and FCurLiveDraw
// is nulled first because it points at one of them. With it null, ShowModeArea brings the map
// back.
void TOverviewPanel::ClearLiveImages() {
  HiddenLiveList.clear();
  FCurLiveDraw = nullptr;
  for (auto& [view, box] : FLiveBoxes) delete box;
  FLiveBoxes.clear();
  FLiveMenu->ClearLiveList();
  FLiveMeasurement = nullptr;
  ShowModeArea();
  CheckBackToLiveView();
}

int32_t TOverviewPanel::GetLiveItemIndex() const {
  return FLiveMenu->ItemIndex();
}

void TOverviewPanel::SetLiveItemIndex(int32_t Value) {
  FMainPanel->setFocus();
  FLiveMenu->SetItemIndex(Value);
}

int32_t TOverviewPanel::GetLiveImageCount() const {
  return FLiveMenu->LiveViewCount();
}

TLiveViewBase* TOverviewPanel::GetLiveImage(int32_t Idx) const {
  return Idx >= 0 && Idx < GetLiveImageCount() ? FLiveMenu->LiveView(Idx) : nullptr;
}

TLiveViewBase* TOverviewPanel::GetHiddenImage(int32_t Idx) const {
  return Idx >= 0 && size_t(Idx) < HiddenLiveList.size() ? HiddenLiveList[size_t(Idx)].get() : nullptr;
}

bool TOverviewPanel::IsLiveViewValid(const TLiveViewBase* AImage) const {
  return FLiveMenu->IsLiveViewValid(AImage);
}

// The map's flag changes before anything else because LiveTimerEvent and CheckBackToLiveView work
// with the new state. Setting the same value again does nothing, so running views are not
// restarted.
void TOverviewPanel::SetLiveActive(bool Value) {
  if (Value == FMap->LiveActive()) return;
  FMap->SetLiveActive(Value);
  if (Value) {
    FLiveTimer.start();
    SetCurrentMeasurement(nullptr);
    FLiveMenu->RestartLiveViews();
    for (auto& v : HiddenLiveList) v->Restart();
  } else {
    FLiveTimer.stop();
    // Zero forces an icon refresh in the direct call below, which draws the final state once; the
    // timer is not started again since the map is no longer live.
    LastIconUpdate = 0;
    LiveTimerEvent();
  }
  CheckBackToLiveView();
}

// The timer is stopped during the drawing and started again at the end, so slow redraws cannot
// pile up.
void TOverviewPanel::LiveTimerEvent() {
  FLiveTimer.stop();
  FLiveMenu->UpdateMain();
  const uint32_t now = LiveTickCount();
  // Icons refresh about once a second, the main image on each tick. The unsigned difference
  // survives a wrap of the counter: from 4294967000 to 704 it gives 1000, which is above 900.
  if (LastIconUpdate == 0 || uint32_t(now - LastIconUpdate) > 900) {
    FLiveMenu->UpdateAllIcons();
    LastIconUpdate = now;
  }
  if (FMap->LiveActive()) FLiveTimer.start();
}

void TOverviewPanel::LiveItemIndexChange() {
  TLiveViewBase* v = FLiveMenu->MainLiveView();
  if (v == nullptr) return;
  const auto it = FLiveBoxes.find(v);
  if (it == FLiveBoxes.end()) return;
  // The old box is hidden here because ShowModeArea handles only the current one.
  if (FCurLiveDraw != nullptr && FCurLiveDraw != it->second) FCurLiveDraw->hide();
  FCurLiveDraw = it->second;
  ShowModeArea();
  FCurLiveDraw->update();
}

// Live mode without a current box still shows the map, yet the live icons already replace the
// results' list.
void TOverviewPanel::ShowModeArea() {
  const bool liveMode = FMap->OverviewMode() == omLiveView;
  const bool live = liveMode && FCurLiveDraw != nullptr;
  FMain->setVisible(!live);
  if (FCurLiveDraw != nullptr) FCurLiveDraw->setVisible(live);
  // The live views' icons take the place of the results' list while live display shows.
  FLiveMenu->setVisible(liveMode);
  FSubMenu->setVisible(!liveMode);
}

// Leads from a live view to the entry it was saved as, once the measurement has stopped. A
// negative index means there is none. An index past the stored entries selects nothing, but the
// panel still leaves live mode.
void TOverviewPanel::LiveViewDblClicked(TLiveViewBase* Sender) {
  if (Sender == nullptr || FMap->LiveActive()) return;
  const int32_t k = Sender->MeasEntrySaveIdx();
  if (k < 0) return;
  if (FLiveMeasurement != nullptr && int32_t(FLiveMeasurement->Entries().size()) > k) {
    overview::TObjectEntry* e = FLiveMeasurement->Entries()[size_t(k)].get();
    EntryDblClicked(e);
    SelectEntry(e);
  }
  if (FMap->OverviewMode() == omLiveView) FMap->SetOverviewMode(omDisplay);
}

void TOverviewPanel::BackToLiveViewClick() {
  if (GetLiveImageCount() == 0) return;
  if (TScanner* scanner = FMap->ScannerLink()) {
    if (FLiveMeasurement == nullptr || FMap->ImageScanDirection() != 0) {
      FMap->CoordsToScanner(ssImage, TCoordsMode{});
    } else {
      // The scan range is taken from the live measurement's frame, less the stage position: a left
      // edge of 120 with the stage at 100 gives a start of 20.
      const TMapRect r = FLiveMeasurement->GetEntryRect();
      const float sx = FMap->HasSampleStage() ? FMap->SampleStageX() : 0,
                  sy = FMap->HasSampleStage() ? FMap->SampleStageY() : 0;
      TScanParameter& p = scanner->ScanParameter();
      p.StartPoint.x = r.Left - sx;
      p.StartPoint.y = r.Top - sy;
      p.FastLength = r.Width();
      // Keeps the pixels square: a width of 10 with 200 fast and 100 slow pixels gives a slow
      // length of 5. Without fast pixels the old slow length stays, which avoids a division by
      // zero.
      if (p.FastPixels > 0) p.SlowLength = r.Width() / float(p.FastPixels) * float(p.SlowPixels);
    }
  }
  FMap->SetOverviewMode(omLiveView);
}

void TOverviewPanel::CheckBackToLiveView() {
  const overview::TBaseEntry* current = FMainMenu->CurrentEntry();
  // The button is offered only while nothing else is selected, that is with no current entry or
  // with the live measurement itself.
  FBackToLiveView->setVisible(GetLiveImageCount() > 0 && (current == nullptr || current == FLiveMeasurement));
  FBackToLiveView->setEnabled(FMap->OverviewMode() == omDisplay);
  FMeasurementNameLabel->setVisible(FMap->OverviewMode() == omDisplay);
}

void TOverviewPanel::SwitchBackFromLiveView() {
  if (FMap->LiveActive()) return;
  // The view range is fetched before the mode changes, as the test needs the old mode.
  if (FMap->OverviewMode() == omLiveView) FMap->ViewRangeFromScanner();
  SetItemIndex(0);
  FMap->SetOverviewMode(omDisplay);
  // Pending show and layout events run now, so that the visibility and position tested below are
  // those of the map back in its place.
  QCoreApplication::processEvents();
  // The click that asked goes to the map, and only while the cursor is on it: a click replayed
  // to whatever lies under the cursor could press a button the user never meant.
  const QPoint at = FMain->mapFromGlobal(QCursor::pos());
  if (!FMain->isVisible() || !FMain->rect().contains(at)) return;
  const QPointF global = FMain->mapToGlobal(QPointF(at));
  // Qt takes ownership of posted events, hence the plain new. They are delivered after this method
  // returns, and the release reports no button as held.
  QCoreApplication::postEvent(FMain, new QMouseEvent(QEvent::MouseButtonPress, QPointF(at), global,
                                                     Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(FMain, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(at), global,
                                                     Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

}  // namespace vsk

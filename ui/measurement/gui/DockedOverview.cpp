/*
 * Adapts the overview map panel to the interface through which the measurement frames drive it.
 * Calls from a frame go down to the map or the panel, and the map's events come back through the
 * stored set of callbacks. Clearing selections also redraws, and a new workspace folder makes the
 * panel load its entries. A separate function opens the shared grid window on such a panel.
 */
#include "ui/measurement/gui/DockedOverview.h"

#include <QPointer>

#include <utility>

#include "liveview/LiveViewBase.h"
#include "overview/gui/GridWin.h"

namespace vsk {

TDockedOverview::TDockedOverview(QWidget* Parent, TTilingPreviewWin* TilingPreview)
    : TOverviewPanel(Parent, TilingPreview) {
  setObjectName("OverviewTopPanel");
}

void TDockedOverview::SetOverviewEvents(TOverviewEvents Events) {
  FEvents = std::move(Events);
  Map().OnScanRangeChange = FEvents.OnScanRangeChange;
  Map().OnSelectionChanged = FEvents.OnSelectionChanged;
  // The panel's own events pass a sender the frames do not take, so they go through wrappers that
  // look up FEvents when they fire and skip an unset callback.
  OnDeleteCurrentMeasurement = [this](TOverviewPanel*) {
    if (FEvents.OnDeleteCurrentMeasurement) FEvents.OnDeleteCurrentMeasurement();
  };
  OnActiveEntryChanged = [this](TOverviewPanel*) {
    if (FEvents.OnActiveEntryChanged) FEvents.OnActiveEntryChanged();
  };
}

void TDockedOverview::ClearPointSelections() {
  Map().PointSelections().Clear();
  RedrawOverview();
}

bool TDockedOverview::SelectedIsLine() const {
  // Map() is not const, hence the cast; the selection is only read. With nothing selected the
  // answer is false.
  const TSelectionEntry* current = const_cast<TDockedOverview*>(this)->Map().LineSelections().Current();
  return current != nullptr && current->Style() == ssLine;
}

void TDockedOverview::ClearLineSelections() {
  TSelectionEntries& lines = Map().LineSelections();
  lines.Clear();
  // The frames follow the selection: its change is announced even though nothing is left.
  lines.SetItemIndex(-1);
  RedrawOverview();
}

void TDockedOverview::SetBaseFolder(const std::string& Folder) {
  TOverviewHostParts::SetBaseFolder(Folder);
  // The panel keeps a folder of its own; comparing with it avoids a second load of the same
  // workspace. It is set before LoadFromHD, which takes no folder argument.
  if (TOverviewPanel::BaseFolder == Folder) return;
  TOverviewPanel::BaseFolder = Folder;
  LoadFromHD();
}

void TDockedOverview::ShowEntryArea(overview::TMeasEntry* Entry) {
  if (Entry == nullptr) return;
  SetViewRect(Entry->GetEntryRect());
  RedrawOverview();
}

int32_t TDockedOverview::AddLiveImage(std::unique_ptr<TLiveViewBase> View, bool Visible) {
  return TOverviewPanel::AddLiveImage(std::move(View), Visible);
}

std::vector<TLiveViewBase*> TDockedOverview::ListedLiveViews() const {
  std::vector<TLiveViewBase*> views;
  for (int32_t i = 0; i < GetLiveImageCount(); ++i) views.push_back(GetLiveImage(i));
  return views;
}

std::vector<TLiveViewBase*> TDockedOverview::HiddenLiveViews() const {
  std::vector<TLiveViewBase*> views;
  // The hidden views have no count here: the first null ends the list.
  for (int32_t i = 0; TLiveViewBase* v = GetHiddenImage(i); ++i) views.push_back(v);
  return views;
}

TGridWin* ShowGridWin(QWidget* OverviewPanel) {
  auto* panel = dynamic_cast<TOverviewPanel*>(OverviewPanel);
  if (panel == nullptr) return nullptr;
  // Kept by the panel's window, so it goes with the measurement page.
  static QPointer<TGridWin> window;
  if (window == nullptr) {
    window = new TGridWin(panel->window());
    // Set before show(), because changing the window flags of a widget hides it.
    window->setWindowFlag(Qt::Tool);
  }
  // An existing window is reused and pointed at the panel of this call.
  window->OpenGridWin(panel);
  window->show();
  window->raise();
  return window;
}

}  // namespace vsk

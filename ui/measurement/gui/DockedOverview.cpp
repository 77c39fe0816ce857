#include "ui/measurement/gui/DockedOverview.h"

#include <utility>

namespace vsk {

TDockedOverview::TDockedOverview(QWidget* Parent, TTilingPreviewWin* TilingPreview)
    : TOverviewPanel(Parent, TilingPreview) {
  setObjectName("OverviewTopPanel");
}

void TDockedOverview::SetOverviewEvents(TOverviewEvents Events) {
  FEvents = std::move(Events);
  Map().OnScanRangeChange = FEvents.OnScanRangeChange;
  Map().OnSelectionChanged = FEvents.OnSelectionChanged;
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

void TDockedOverview::SetBaseFolder(const std::string& Folder) {
  TOverviewHostParts::SetBaseFolder(Folder);
  if (TOverviewPanel::BaseFolder == Folder) return;
  TOverviewPanel::BaseFolder = Folder;
  LoadFromHD();
}

void TDockedOverview::ShowEntryArea(overview::TMeasEntry* Entry) {
  if (Entry == nullptr) return;
  SetViewRect(Entry->GetEntryRect());
  RedrawOverview();
}

}  // namespace vsk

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
}

void TDockedOverview::ClearPointSelections() {
  Map().PointSelections().Clear();
  RedrawOverview();
}

}  // namespace vsk

#pragma once
// The overview map panel as the measurement frames dock it: the map's view, scanner link and
// scan transfer answer the frames' calls, and the live views and measurement entries are kept
// beside the map until the overview's entry lists take them over.

#include "overview/gui/OverviewPanel.h"
#include "ui/measurement/gui/OverviewHost.h"

namespace vsk {

class TDockedOverview : public TOverviewPanel, public TOverviewHostParts {
 public:
  // Until the frames take the panel's own entries, their calls keep going to the stand-in parts.
  using TOverviewHostParts::AddLiveImage;
  using TOverviewHostParts::AddMeasEntry;
  using TOverviewHostParts::BaseFolder;
  using TOverviewHostParts::ClearLiveImages;
  using TOverviewHostParts::RefreshSubMenu;
  using TOverviewHostParts::SaveToHD;

  // The tiling preview is the caller's and outlives the panel (null: tilings are declined).
  explicit TDockedOverview(QWidget* Parent = nullptr, TTilingPreviewWin* TilingPreview = nullptr);

  void SetScanner(TScanner* Scanner) override { TOverviewPanel::SetScanner(Scanner); }
  void SetViewAspect(double Aspect) override { TOverviewPanel::SetViewAspect(Aspect); }
  double ViewAspect() const override { return TOverviewPanel::ViewAspect(); }
  void SetLiveActive(bool Active) override {
    TOverviewPanel::SetLiveActive(Active);
    if (Active) RestartLiveViews();
  }
  void SetOverviewEvents(TOverviewEvents Events) override;
  void SetImageScanDirection(int32_t Direction) override { TOverviewPanel::SetImageScanDirection(Direction); }
  int32_t ImageScanDirection() const override { return TOverviewPanel::ImageScanDirection(); }
  void SetSelectionsEnabled(bool Point, bool Line, bool Image) override {
    TOverviewPanel::SetSelectionsEnabled(Point, Line, Image);
  }
  void StartMouseSelect(TSelectionStyle Style) override { TOverviewPanel::StartMouseSelect(Style); }
  void ClearPointSelections() override;
  int32_t NumPointSelections() const override {
    return const_cast<TDockedOverview*>(this)->Map().PointSelections().Count();
  }
  void SetPointSelectionIndex(int32_t Index) override { Map().PointSelections().SetItemIndex(Index); }
  void AddPointSelection(double X, double Y) override {
    Map().PointSelections().AddPoint(static_cast<float>(X), static_cast<float>(Y));
  }
  void SetOverviewMode(TOverviewMode Mode) override { TOverviewPanel::SetOverviewMode(Mode); }
  TOverviewMode OverviewMode() { return Map().OverviewMode(); }
  using TOverviewPanel::CoordsToScanner;
  TCoordsResult CoordsToScanner(TSelectionStyle Style, TCoordsOptions Options, TTilingPlan& Plan) override {
    return TOverviewPanel::CoordsToScanner(Style, Options, Plan);
  }
  void ViewRangeFromScanner() override { TOverviewPanel::ViewRangeFromScanner(); }

  // The events the map has no place for, as the docking frame set them.
  const TOverviewEvents& Events() const { return FEvents; }

 private:
  TOverviewEvents FEvents;
};

}  // namespace vsk

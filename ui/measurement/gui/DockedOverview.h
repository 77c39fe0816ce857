#pragma once
// The overview map panel as the measurement frames dock it: the map's view, scanner link and
// scan transfer answer the frames' calls, the runs become its measurement entries, kept in the
// workspace's overview file, and the live views are kept beside the map.

#include "overview/gui/OverviewPanel.h"
#include "ui/measurement/gui/LineSelections.h"
#include "ui/measurement/gui/OverviewHost.h"

namespace vsk {

class TGridWin;

class TDockedOverview : public TOverviewPanel, public TOverviewHostParts, public ILineSelections {
 public:
  using TOverviewHostParts::BaseFolder;
  // The live views of a run are the panel's own: its list, and the one shown in the map's place.
  int32_t AddLiveImage(std::unique_ptr<TLiveViewBase> View, bool Visible) override;
  void ClearLiveImages() override { TOverviewPanel::ClearLiveImages(); }
  std::vector<TLiveViewBase*> ListedLiveViews() const override;
  std::vector<TLiveViewBase*> HiddenLiveViews() const override;
  int32_t LiveViewIndex() const override { return GetLiveItemIndex(); }
  void SetLiveViewIndex(int32_t Index) override { SetLiveItemIndex(Index); }

  // The tiling preview is the caller's and outlives the panel (null: tilings are declined).
  explicit TDockedOverview(QWidget* Parent = nullptr, TTilingPreviewWin* TilingPreview = nullptr);

  void SetScanner(TScanner* Scanner) override { TOverviewPanel::SetScanner(Scanner); }
  void SetViewAspect(double Aspect) override { TOverviewPanel::SetViewAspect(Aspect); }
  double ViewAspect() const override { return TOverviewPanel::ViewAspect(); }
  void SetLiveActive(bool Active) override { TOverviewPanel::SetLiveActive(Active); }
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
  TSelectionEntries* ImageSelectionList() override { return &Map().ImageSelections(); }
  void RedrawSelections() override { RedrawOverview(); }
  bool SampleStagePos(double& X, double& Y) const override {
    TOverviewMap& map = const_cast<TDockedOverview*>(this)->Map();
    if (!map.HasSampleStage()) return false;
    X = map.SampleStageX();
    Y = map.SampleStageY();
    return true;
  }
  void SetOverviewMode(TOverviewMode Mode) override { TOverviewPanel::SetOverviewMode(Mode); }
  TOverviewMode OverviewMode() const override {
    return const_cast<TDockedOverview*>(this)->Map().OverviewMode();
  }
  TMapRect ViewRect() const override { return TOverviewPanel::ViewRect(); }
  void SetEventsDisabled(bool Disabled) override { Map().DisableEvents = Disabled; }
  bool EventsDisabled() const override { return const_cast<TDockedOverview*>(this)->Map().DisableEvents; }
  using TOverviewPanel::CoordsToScanner;
  TCoordsResult CoordsToScanner(TSelectionStyle Style, TCoordsOptions Options, TTilingPlan& Plan) override {
    return TOverviewPanel::CoordsToScanner(Style, Options, Plan);
  }
  void ViewRangeFromScanner() override { TOverviewPanel::ViewRangeFromScanner(); }

  // The workspace: its overview file is read when it changes, and written with every entry.
  void SetBaseFolder(const std::string& Folder);
  void AddMeasEntry(std::unique_ptr<overview::TMeasEntry> Entry) override {
    TOverviewPanel::AddMeasEntry(std::move(Entry));
  }
  void ShowEntryArea(overview::TMeasEntry* Entry) override;
  int32_t GetMeasEntryCount() const override { return TOverviewPanel::GetMeasEntryCount(); }
  overview::TMeasEntry* GetMeasEntry(int32_t Idx) const override { return TOverviewPanel::GetMeasEntry(Idx); }
  int32_t GetItemIndex() const override { return TOverviewPanel::GetItemIndex(); }
  void RefreshSubMenu() override { TOverviewPanel::RefreshSubMenu(); }
  bool SaveToHD() override { return TOverviewPanel::SaveToHD(); }

  // The map's line selections, for the line runs.
  int32_t NumLineSelections() const override {
    return const_cast<TDockedOverview*>(this)->Map().LineSelections().Count();
  }
  int32_t SelectedLineIndex() const override {
    return const_cast<TDockedOverview*>(this)->Map().LineSelections().ItemIndex();
  }
  void SetSelectedLineIndex(int32_t Index) override { Map().LineSelections().SetItemIndex(Index); }
  bool SelectedIsLine() const override;
  void ClearLineSelections() override;

  // The events the map has no place for, as the docking frame set them.
  const TOverviewEvents& Events() const { return FEvents; }

 private:
  TOverviewEvents FEvents;
};

// The "Define Grid" buttons of the frames that measure point lists: opens the program's one grid
// window for the panel (nothing when the panel is no overview map) and answers it.
TGridWin* ShowGridWin(QWidget* OverviewPanel);

}  // namespace vsk

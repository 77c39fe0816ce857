#pragma once
// What the measurement frames call of the sample overview: the panel's operations and its
// events, as one interface, so that the frames need no more of it. The docked overview
// (DockedOverview.h) is the map panel behind it, listing the runs as its measurement entries;
// the stand-in map is an empty map whose view is the active scanner's field and which answers
// the transfer of a selection as it is told, for the frames' tests and a program without
// settings. Both keep the live views of a run and record the calls they are given.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/Guid.h"
#include "overview/OverviewMap.h"
#include "overview/gui/MeasEntry.h"

namespace vsk {

class TScanner;
class TSelectionEntries;
class TLiveViewBase;
class TVMRCatalog;
class TVMRObject;

// The names the frames give the overview's transfer of a selection to the scanner.
using TCoordsResult = TScanTransferResult;
using TCoordsOptions = TCoordsMode;

// The panel's events the frames answer.
struct TOverviewEvents {
  std::function<void()> OnScanRangeChange;
  std::function<void()> OnSelectionChanged;
  std::function<void()> OnDeleteCurrentMeasurement;
  std::function<void()> OnActiveEntryChanged;
};

class IOverviewPanel {
 public:
  virtual ~IOverviewPanel() = default;
  // The scanner whose field the view shows (null: none).
  virtual void SetScanner(TScanner* Scanner) = 0;
  // The width / height of the view, from the next image's pixel counts.
  virtual void SetViewAspect(double Aspect) = 0;
  virtual double ViewAspect() const = 0;
  virtual void ClearLiveImages() = 0;
  virtual void SetLiveActive(bool Active) = 0;
  // The frame that docks the panel sets its events; empty ones unhook it.
  virtual void SetOverviewEvents(TOverviewEvents Events) = 0;
  // The map's view (metres) and whether it shows the map or the run's live images.
  virtual TMapRect ViewRect() const = 0;
  virtual TOverviewMode OverviewMode() const = 0;
  // Holds back the panel's scan-range event while the frame changes the scanner itself, so that
  // the change does not call the frame back.
  virtual void SetEventsDisabled(bool Disabled) = 0;
  virtual bool EventsDisabled() const = 0;
  // The plane an image of the view scans: 0 XY, else a plane with Z.
  virtual void SetImageScanDirection(int32_t Direction) = 0;
  virtual int32_t ImageScanDirection() const = 0;
  // Which selections the user may draw.
  virtual void SetSelectionsEnabled(bool Point, bool Line, bool Image) = 0;
  // Arms the mouse for a new selection of that style.
  virtual void StartMouseSelect(TSelectionStyle Style) = 0;
  virtual void ClearPointSelections() = 0;
  // The point selections: their number, the current one (whose place a point transfer takes)
  // and a new one at that map position (metres).
  virtual int32_t NumPointSelections() const { return 0; }
  virtual void SetPointSelectionIndex(int32_t Index) { (void)Index; }
  virtual void AddPointSelection(double X, double Y) { (void)X, (void)Y; }
  // The image selections the user draws (the FRAP type's bleach areas); null where the panel
  // keeps none. The map is drawn again after a change.
  virtual TSelectionEntries* ImageSelectionList() { return nullptr; }
  virtual void RedrawSelections() {}
  // The sample stage's position (metres) that the map places the scans by; false without a stage.
  virtual bool SampleStagePos(double& X, double& Y) const {
    (void)X, (void)Y;
    return false;
  }

  // The folder new measurements go into (the sample's).
  virtual std::string BaseFolder() const = 0;
  virtual void SetOverviewMode(TOverviewMode Mode) = 0;
  // Hands the selection of that style to the scanner (a point run without selection gets one at
  // the view's centre); for stTile, `Plan` is the tiling the user accepted.
  virtual TCoordsResult CoordsToScanner(TSelectionStyle Style, TCoordsOptions Options, TTilingPlan& Plan) = 0;
  // The view follows the scanner's field.
  virtual void ViewRangeFromScanner() = 0;
  // Takes a live view of the run: a visible one is listed, a hidden one kept apart. Answers its
  // index among the listed (or hidden) views.
  virtual int32_t AddLiveImage(std::unique_ptr<TLiveViewBase> View, bool Visible) = 0;
  virtual std::vector<TLiveViewBase*> ListedLiveViews() const = 0;
  virtual std::vector<TLiveViewBase*> HiddenLiveViews() const = 0;
  // The listed view shown (-1: none).
  virtual int32_t LiveViewIndex() const = 0;
  virtual void SetLiveViewIndex(int32_t Index) = 0;
  // Takes the entry of a stored measurement and shows it.
  virtual void AddMeasEntry(std::unique_ptr<overview::TMeasEntry> Entry) = 0;
  // The view shows the whole area of the entry.
  virtual void ShowEntryArea(overview::TMeasEntry* Entry) = 0;
  // The measurement entries, the newest first, and the selected one's index (-1: none).
  virtual int32_t GetMeasEntryCount() const = 0;
  virtual overview::TMeasEntry* GetMeasEntry(int32_t Idx) const = 0;
  virtual int32_t GetItemIndex() const = 0;
  // The current entry's sub-entries changed: its list is built again.
  virtual void RefreshSubMenu() = 0;
  // The entries into the workspace's overview file; false when nothing was written.
  virtual bool SaveToHD() = 0;
};

// What both overview panels keep beside the map: the live views of a run, the workspace folder
// and a record of the calls.
class TOverviewHostParts : public IOverviewPanel {
 public:
  TOverviewHostParts();
  ~TOverviewHostParts() override;
  TOverviewHostParts(const TOverviewHostParts&) = delete;
  TOverviewHostParts& operator=(const TOverviewHostParts&) = delete;

  // The last run's views go; a new run adds its own.
  void ClearLiveImages() override;
  std::string BaseFolder() const override;
  void SetBaseFolder(const std::string& Folder) { FBaseFolder = Folder; }
  int32_t AddLiveImage(std::unique_ptr<TLiveViewBase> View, bool Visible) override;
  std::vector<TLiveViewBase*> ListedLiveViews() const override;
  std::vector<TLiveViewBase*> HiddenLiveViews() const override;
  int32_t LiveViewIndex() const override { return FLiveViewIndex; }
  void SetLiveViewIndex(int32_t Index) override { FLiveViewIndex = Index; }
  // Every view starts afresh, as the live display does when it turns on.
  void RestartLiveViews();
  // The calls so far, as "SetViewAspect 2" and the like.
  const std::vector<std::string>& Calls() const { return FCalls; }

 protected:
  void Record(std::string Call) { FCalls.push_back(std::move(Call)); }

 private:
  std::vector<std::string> FCalls;
  std::string FBaseFolder;
  std::vector<std::unique_ptr<TLiveViewBase>> FListed;
  std::vector<std::unique_ptr<TLiveViewBase>> FHidden;
  int32_t FLiveViewIndex = -1;
};

// Every overview panel of the frames that is open, in the order they were made.
std::vector<TOverviewHostParts*>& OverviewHosts();

// The panel behind a docked widget, or null.
inline IOverviewPanel* OverviewOf(QWidget* Panel) {
  return dynamic_cast<IOverviewPanel*>(Panel);
}

// The empty map in the overview's place.
class TStandInOverview : public QWidget, public TOverviewHostParts {
 public:
  explicit TStandInOverview(QWidget* Parent = nullptr);

  void SetScanner(TScanner* Scanner) override;
  void SetViewAspect(double Aspect) override;
  double ViewAspect() const override { return FViewAspect; }
  void SetLiveActive(bool Active) override;
  void SetOverviewEvents(TOverviewEvents Events) override;
  void SetImageScanDirection(int32_t Direction) override { FImageScanDirection = Direction; }
  int32_t ImageScanDirection() const override { return FImageScanDirection; }
  void SetSelectionsEnabled(bool Point, bool Line, bool Image) override;
  void StartMouseSelect(TSelectionStyle Style) override;
  void ClearPointSelections() override {
    Record("ClearPointSelections");
    FPointSelections.clear();
    FPointIndex = -1;
  }
  // A point selection at that map position (metres).
  void AddPoint(double X, double Y) { FPointSelections.push_back({X, Y}); }
  const std::vector<std::pair<double, double>>& PointSelections() const { return FPointSelections; }
  int32_t NumPointSelections() const override { return static_cast<int32_t>(FPointSelections.size()); }
  void SetPointSelectionIndex(int32_t Index) override { FPointIndex = Index; }
  int32_t PointSelectionIndex() const { return FPointIndex; }
  void AddPointSelection(double X, double Y) override { AddPoint(X, Y); }
  void SetOverviewMode(TOverviewMode Mode) override;
  TOverviewMode OverviewMode() const override { return FMode; }
  // The view is the scanner's field unless a test sets one.
  TMapRect ViewRect() const override;
  void SetViewRect(const TMapRect& View) { FView = View; }
  void SetEventsDisabled(bool Disabled) override { FEventsDisabled = Disabled; }
  bool EventsDisabled() const override { return FEventsDisabled; }
  TCoordsResult CoordsToScanner(TSelectionStyle Style, TCoordsOptions Options, TTilingPlan& Plan) override;
  // What the next transfers answer, and the tiling they offer.
  TCoordsResult NextCoordsResult = stStart;
  TTilingPlan NextTilingPlan;
  // The drawn image selection (metres: left, top, width, height); none (width 0) is the whole
  // field.
  double ImageSelection[4] = {0, 0, 0, 0};
  void ViewRangeFromScanner() override { Record("ViewRangeFromScanner"); }
  bool PointSelectionEnabled() const { return FEnablePointSelection; }
  bool LineSelectionEnabled() const { return FEnableLineSelection; }
  bool ImageSelectionEnabled() const { return FEnableImageSelection; }

  // The entries it was given, in that order; none is written anywhere.
  void AddMeasEntry(std::unique_ptr<overview::TMeasEntry> Entry) override;
  void ShowEntryArea(overview::TMeasEntry* Entry) override;
  const std::vector<std::unique_ptr<overview::TMeasEntry>>& Entries() const { return FEntries; }
  int32_t GetMeasEntryCount() const override { return static_cast<int32_t>(FEntries.size()); }
  overview::TMeasEntry* GetMeasEntry(int32_t Idx) const override;
  int32_t GetItemIndex() const override { return SelectedEntry; }
  // The selected measurement entry (-1: none).
  int32_t SelectedEntry = -1;
  void RefreshSubMenu() override { Record("RefreshSubMenu"); }
  bool SaveToHD() override {
    Record("SaveToHD");
    return false;  // it has no file
  }

  TScanner* Scanner() const { return FScanner; }
  const TOverviewEvents& Events() const { return FEvents; }
  // The map rectangle the scanner's field fills (the whole panel less a margin, at the field's
  // aspect); empty without a scanner.
  QRect FieldRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TScanner* FScanner = nullptr;
  double FViewAspect = 1;
  int32_t FImageScanDirection = 0;
  bool FEnablePointSelection = false;
  bool FEnableLineSelection = false;
  bool FEnableImageSelection = false;
  TOverviewEvents FEvents;
  TOverviewMode FMode = omDisplay;
  std::optional<TMapRect> FView;
  bool FEventsDisabled = false;
  std::vector<std::pair<double, double>> FPointSelections;
  int32_t FPointIndex = -1;
  std::vector<std::unique_ptr<overview::TMeasEntry>> FEntries;
};

}  // namespace vsk

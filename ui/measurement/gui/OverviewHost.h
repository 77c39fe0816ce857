#pragma once
// What the measurement frames call of the sample overview: the panel's operations and its
// events, as one interface, so that the frames need no more of it. The docked overview
// (DockedOverview.h) is the map panel behind it; the stand-in map is an empty map whose view is
// the active scanner's field and which answers the transfer of a selection as it is told, for
// the frames' tests and a program without settings. Both keep the live views of a run and the
// measurement entries they are given, and record the calls that the overview's own entries and
// file will answer.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/Guid.h"
#include "overview/OverviewMap.h"

namespace vsk {

class TScanner;
class TLiveViewBase;
class TVMRCatalog;
class TVMRObject;

// The names the frames give the overview's transfer of a selection to the scanner.
using TCoordsResult = TScanTransferResult;
using TCoordsOptions = TCoordsMode;

// The overview's entry of one measurement folder, until the overview's own entry takes its
// place: the catalog it shows, the stored results listed under their names.
class TMeasEntry {
 public:
  // Remembers the catalog's folder and GUID; the entry holds no reference to it.
  void AttatchCatalog(TVMRCatalog* Catalog);
  // Lists an analysis result under its own name; answers its sub-entry index.
  int32_t AddVMRObject(TVMRObject* Object);
  // The sub-entry of the object with that GUID, or -1.
  int32_t FindEntryByGUID(const TGUID& Object) const;
  const TGUID& GUID() const { return FGUID; }
  const std::vector<TGUID>& SubGUIDs() const { return FSubGUIDs; }
  // The sub-entry selected (-1: none).
  int32_t SelectedSubEntry = -1;
  // The top left corner of the measured area on the map (metres).
  double MapLeft = 0, MapTop = 0;
  // A tiled series' images to one scale, once the series is complete.
  void RescaleSeriesImages() { ++FRescaled; }

  const std::string& Folder() const { return FFolder; }
  const std::vector<std::string>& SubEntries() const { return FSubEntries; }
  int32_t Rescaled() const { return FRescaled; }

 private:
  std::string FFolder;
  TGUID FGUID{};
  std::vector<std::string> FSubEntries;
  std::vector<TGUID> FSubGUIDs;
  int32_t FRescaled = 0;
};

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
  // The plane an image of the view scans: 0 XY, else a plane with Z.
  virtual void SetImageScanDirection(int32_t Direction) = 0;
  virtual int32_t ImageScanDirection() const = 0;
  // Which selections the user may draw.
  virtual void SetSelectionsEnabled(bool Point, bool Line, bool Image) = 0;
  // Arms the mouse for a new selection of that style.
  virtual void StartMouseSelect(TSelectionStyle Style) = 0;
  virtual void ClearPointSelections() = 0;
  // How many points are marked on the map (a multi-point series visits them).
  virtual int32_t NumPointSelections() const { return 0; }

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
  virtual void AddMeasEntry(std::unique_ptr<TMeasEntry> Entry) = 0;
  // The view shows the whole area of the entry.
  virtual void ShowEntryArea(TMeasEntry* Entry) = 0;
};

// What both overview panels keep beside the map until the overview's entries, lists and file
// take it over: the live views of a run, the measurement entries, the workspace folder, and a
// record of the calls those will answer.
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
  void AddMeasEntry(std::unique_ptr<TMeasEntry> Entry) override;
  void ShowEntryArea(TMeasEntry* Entry) override;
  const std::vector<std::unique_ptr<TMeasEntry>>& Entries() const { return FEntries; }
  std::vector<std::unique_ptr<TMeasEntry>>& MutableEntries() { return FEntries; }
  // The selected measurement entry (-1: none).
  int32_t SelectedEntry = -1;

  // Its entries' lists changed and are written to the workspace's overview file.
  void RefreshSubMenu() { FCalls.push_back("RefreshSubMenu"); }
  void SaveToHD() { FCalls.push_back("SaveToHD"); }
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
  std::vector<std::unique_ptr<TMeasEntry>> FEntries;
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
  }
  // A point selection at that map position (metres).
  void AddPoint(double X, double Y) { FPointSelections.push_back({X, Y}); }
  const std::vector<std::pair<double, double>>& PointSelections() const { return FPointSelections; }
  int32_t NumPointSelections() const override { return static_cast<int32_t>(FPointSelections.size()); }
  void SetOverviewMode(TOverviewMode Mode) override;
  TOverviewMode OverviewMode() const { return FMode; }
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
  std::vector<std::pair<double, double>> FPointSelections;
};

}  // namespace vsk

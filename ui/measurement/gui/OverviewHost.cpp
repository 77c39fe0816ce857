/*
 * Keeps a process-wide list of overview panels and provides a simple panel that logs calls, holds
 * live views and measurement entries, and draws the scanner's field as an empty frame. Callers set
 * the scanner, the selections and the next coordinate answer beforehand; CoordsToScanner then
 * turns them into scan parameters. Views and entries are owned by the panel and handed out as
 * plain pointers.
 */
#include "ui/measurement/gui/OverviewHost.h"

#include <QPainter>

#include <algorithm>

#include "data/VMRCatalog.h"
#include "data/VMRObject.h"
#include "devices/ScannerHelper.h"
#include "devices/ScannerInterface.h"
#include "foundation/CommonFunctions.h"
#include "liveview/LiveViewBase.h"
#include "platform/DataFolder.h"

namespace vsk {

// The list is created on first use, so a host can register at any time. It holds plain pointers
// and owns none of the panels.
std::vector<TOverviewHostParts*>& OverviewHosts() {
  static std::vector<TOverviewHostParts*> panels;
  return panels;
}

TOverviewHostParts::TOverviewHostParts() {
  OverviewHosts().push_back(this);
}

// Takes the panel out of the list again, so that nobody walking the list meets a destroyed host.
TOverviewHostParts::~TOverviewHostParts() {
  std::erase(OverviewHosts(), this);
}

// An explicitly set folder wins; otherwise the data folder is looked up anew on each call.
std::string TOverviewHostParts::BaseFolder() const {
  return FBaseFolder.empty() ? FindDataFolder() : FBaseFolder;
}

TStandInOverview::TStandInOverview(QWidget* Parent) : QWidget(Parent) {
  setObjectName("OverviewTopPanel");
  setMinimumSize(200, 200);
}

// The pointer is kept and used later for painting and for coordinates, so the scanner must outlive
// its use here or be replaced by null.
void TStandInOverview::SetScanner(TScanner* Scanner) {
  FScanner = Scanner;
  Record(std::string("SetScanner ") + (Scanner != nullptr ? Scanner->ScannerTypeIdent() : "none"));
  update();
}

void TStandInOverview::SetViewAspect(double Aspect) {
  FViewAspect = Aspect;
  Record("SetViewAspect " + SafeFloatToStr(Aspect));
  update();
}

// Activation restarts the held views; deactivation is just logged.
void TStandInOverview::SetLiveActive(bool Active) {
  Record(std::string("SetLiveActive ") + (Active ? "true" : "false"));
  if (Active) RestartLiveViews();
}

void TStandInOverview::SetOverviewEvents(TOverviewEvents Events) {
  FEvents = std::move(Events);
  // Tests the member, because the parameter has already been moved from.
  Record(FEvents.OnScanRangeChange ? "SetOverviewEvents" : "SetOverviewEvents none");
}

void TStandInOverview::SetSelectionsEnabled(bool Point, bool Line, bool Image) {
  FEnablePointSelection = Point;
  FEnableLineSelection = Line;
  FEnableImageSelection = Image;
}

void TStandInOverview::StartMouseSelect(TSelectionStyle Style) {
  Record("StartMouseSelect " + std::to_string(static_cast<int>(Style)));
}

void TStandInOverview::SetOverviewMode(TOverviewMode Mode) {
  FMode = Mode;
  Record(Mode == omDisplay ? "SetOverviewMode omDisplay" : "SetOverviewMode omLiveView");
}

TCoordsResult TStandInOverview::CoordsToScanner(TSelectionStyle Style, TCoordsOptions Options,
                                                TTilingPlan& Plan) {
  // Logged ahead of the early return, so refused requests appear in the record too.
  Record("CoordsToScanner " + std::to_string(static_cast<int>(Style)) + " " +
         std::to_string(static_cast<int>(Options.ToBits())));
  // The plan is filled for a tiled answer; with other answers the caller's plan stays as it was.
  if (NextCoordsResult == stTile) Plan = NextTilingPlan;
  // Any answer other than start or tile leaves the scanner's parameters untouched.
  if (NextCoordsResult != stStart && NextCoordsResult != stTile) return NextCoordsResult;
  // The map shows the scanner's field: an image scans all of it, a point sits at its centre.
  if (FScanner != nullptr) {
    const TScanRange range = FScanner->GetScanRange();
    // A reference, so the assignments below change the scanner's own parameters. A style other
    // than point or image changes nothing.
    TScanParameter& p = FScanner->ScanParameter();
    // An index outside the list falls through to the centre of the field: a range of 0 to 200
    // gives 100.
    if (Style == ssPoint && FPointIndex >= 0 && FPointIndex < NumPointSelections()) {
      p.StartPoint.x = static_cast<float>(FPointSelections[static_cast<size_t>(FPointIndex)].first);
      p.StartPoint.y = static_cast<float>(FPointSelections[static_cast<size_t>(FPointIndex)].second);
    } else if (Style == ssPoint) {
      p.StartPoint.x = static_cast<float>((range.X.MinV + range.X.MaxV) / 2);
      p.StartPoint.y = static_cast<float>((range.Y.MinV + range.Y.MaxV) / 2);
    } else if (Style == ssImage && ImageSelection[2] > 0 && ImageSelection[3] > 0) {
      // The selection is ordered as x, y, fast length, slow length; without two positive lengths
      // the whole field is scanned instead.
      p.StartPoint.x = static_cast<float>(ImageSelection[0]);
      p.StartPoint.y = static_cast<float>(ImageSelection[1]);
      p.FastLength = static_cast<float>(ImageSelection[2]);
      p.SlowLength = static_cast<float>(ImageSelection[3]);
    } else if (Style == ssImage) {
      p.StartPoint.x = static_cast<float>(range.X.MinV);
      p.StartPoint.y = static_cast<float>(range.Y.MinV);
      p.FastLength = static_cast<float>(range.X.MaxV - range.X.MinV);
      p.SlowLength = static_cast<float>(range.Y.MaxV - range.Y.MinV);
    }
  }
  return NextCoordsResult;
}

// Clearing the lists destroys the views, so pointers obtained earlier from ListedLiveViews or
// HiddenLiveViews become invalid.
void TOverviewHostParts::ClearLiveImages() {
  Record("ClearLiveImages");
  FListed.clear();
  FHidden.clear();
  FLiveViewIndex = -1;
}

void TOverviewHostParts::RestartLiveViews() {
  for (const auto* list : {&FListed, &FHidden})
    for (const auto& v : *list) v->Restart();
}

// Takes ownership and returns the position within the chosen list, or -1 for null. Positions of
// the two lists overlap: two visible views and then a hidden one give 0, 1 and 0. The first
// visible view also becomes the current one.
int32_t TOverviewHostParts::AddLiveImage(std::unique_ptr<TLiveViewBase> View, bool Visible) {
  if (!View) return -1;
  auto& list = Visible ? FListed : FHidden;
  list.push_back(std::move(View));
  if (Visible && FLiveViewIndex < 0) FLiveViewIndex = 0;
  return static_cast<int32_t>(list.size()) - 1;
}

std::vector<TLiveViewBase*> TOverviewHostParts::ListedLiveViews() const {
  std::vector<TLiveViewBase*> views;
  for (const auto& v : FListed) views.push_back(v.get());
  return views;
}

std::vector<TLiveViewBase*> TOverviewHostParts::HiddenLiveViews() const {
  std::vector<TLiveViewBase*> views;
  for (const auto& v : FHidden) views.push_back(v.get());
  return views;
}

void TStandInOverview::AddMeasEntry(std::unique_ptr<overview::TMeasEntry> Entry) {
  if (!Entry) return;
  // The path has to be read before the entry is moved into the list.
  Record("AddMeasEntry " + Entry->Path());
  FEntries.push_back(std::move(Entry));
}

void TStandInOverview::ShowEntryArea(overview::TMeasEntry* Entry) {
  Record("ShowEntryArea " + (Entry != nullptr ? Entry->Path() : std::string()));
}

overview::TMeasEntry* TStandInOverview::GetMeasEntry(int32_t Idx) const {
  return Idx >= 0 && Idx < GetMeasEntryCount() ? FEntries[static_cast<size_t>(Idx)].get() : nullptr;
}

// An explicitly set view takes precedence over the scanner's full range; with neither, the
// rectangle is a default one.
TMapRect TStandInOverview::ViewRect() const {
  if (FView) return *FView;
  if (FScanner == nullptr) return {};
  const TScanRange range = FScanner->GetScanRange();
  return {static_cast<float>(range.X.MinV), static_cast<float>(range.Y.MinV),
          static_cast<float>(range.X.MaxV), static_cast<float>(range.Y.MaxV)};
}

QRect TStandInOverview::FieldRect() const {
  if (FScanner == nullptr) return {};
  const TScanRange range = FScanner->GetScanRange();
  const double w = range.X.MaxV - range.X.MinV;
  const double h = range.Y.MaxV - range.Y.MinV;
  // Written as negated comparisons so that a NaN extent is rejected along with zero and negative
  // ones.
  if (!(w > 0) || !(h > 0)) return {};
  const QRect area = rect().adjusted(10, 10, -10, -10);
  if (area.width() <= 0 || area.height() <= 0) return {};
  // The smaller scale keeps the proportions and fits both sides. A 220 by 320 widget leaves 200 by
  // 300 inside the margins; a 100 by 100 field gets scale 2 and lands at 10, 60 with a size of 200
  // by 200.
  const double scale = std::min(area.width() / w, area.height() / h);
  const int fw = static_cast<int>(w * scale);
  const int fh = static_cast<int>(h * scale);
  return QRect(area.x() + (area.width() - fw) / 2, area.y() + (area.height() - fh) / 2, fw, fh);
}

void TStandInOverview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0x20, 0x20, 0x20));
  const QRect field = FieldRect();
  if (field.isEmpty()) return;
  p.fillRect(field, Qt::black);
  p.setPen(QColor(0x80, 0x80, 0x80));
  // Qt draws a one-pixel outline one pixel beyond the rectangle's width and height, hence the
  // reduction by one.
  p.drawRect(field.adjusted(0, 0, -1, -1));
}

}  // namespace vsk

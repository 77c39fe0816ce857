/*
 * Draws a histogram of one value per burst and stores the bursts and their distribution as catalog
 * objects. Draw holds FPlotLock while Fill copies new bursts into FStore, takes the parameters and
 * updates the histogram, which pulls its values through the callback set in the constructor. The
 * main and icon sets share FStore but keep their own histogram, plot and parameters, so one may
 * lag behind the other. Storing takes the same lock to read the main histogram and to export the
 * icon plot.
 */
#include "liveview/BurstHistView.h"

#include <QPainter>

#include <limits>

#include "ui/plot/Histogrammer.h"
#include "data/VMRCatalog.h"
#include "data/VMRCurve.h"
#include "data/VMRPixelatedValue.h"
#include "liveview/LiveContext.h"
#include "liveview/LivePlotSupport.h"
#include "analysis/BurstFinder.h"
#include "ui/plot/HistogramPlot.h"
#include "ui/plot/HistogrammerPlot.h"

namespace vsk {

namespace {
constexpr TColor kHistColor = 0x3AA11E;  // RGB 30, 161, 58
}

// Values must hold at least as many objects as Columns, in the same order, since both are indexed
// by k.
void FillBurstColumns(const TBurstFinder& Finder, const std::vector<TBurstColumn>& Columns,
                      const std::vector<TVMRPixelatedValue*>& Values, const std::string& SeriesAdd) {
  const int64_t n = Finder.NumBursts();
  for (size_t k = 0; k < Columns.size(); ++k) {
    TVMRPixelatedValue* v = Values[k];
    v->SetName(SeriesAdd + Columns[k].Name);
    v->SetSize(n, TVMRPixelatedValue::kDefaultBlockSize);
    v->SetScaleMin(0);
    v->SetScaleMax(1);
    if (Columns[k].Role >= 0) {
      const TBurstFastAnalysis fa = Finder.GetFastAnalysis(Columns[k].Role);
      v->SetLogChannels(fa.Channels);
      v->SetAnalysisChannel(fa.AnalysisChannel);
    }
  }
  TBurstRecord b;
  for (int64_t i = 0; i < n; ++i) {
    // A burst that cannot be read is skipped, but index i stays reserved for it, so the pixels of
    // the columns remain aligned burst by burst.
    if (!Finder.GetOneBurst(i, b)) continue;
    for (size_t k = 0; k < Columns.size(); ++k) {
      const TBurstColumn& c = Columns[k];
      double value = 0;
      // A role beyond the analyses recorded for this burst counts as 0 photons.
      if (c.Role >= 0)
        value = static_cast<size_t>(c.Role) < b.Values.size()
                    ? static_cast<double>(b.Values[static_cast<size_t>(c.Role)].Intensity)
                    : 0.0;
      else if (c.Time == 0)
        value = static_cast<double>(b.EndTimeTag - b.StartTimeTag);
      else if (c.Time == 1)
        value = static_cast<double>(b.StartTimeTag);
      else
        value = static_cast<double>(b.EndTimeTag);
      Values[k]->SetPPixelValue(i, value);
    }
  }
}

TVMRCurve* NewMarginalCurve(TVMRCatalog& Catalog, const THistogrammer& H, const std::string& SeriesAdd) {
  auto* curve = Catalog.NewObject<TVMRCurve>();
  curve->SetName(SeriesAdd + "Marginal Distribution");
  curve->SetColor(0x008000);
  const THistogramParameter* p = H.GetXPar(0);
  // Without a parameter there are 0 bins, the loop does not run and the curve is empty, so the
  // division by bins is never reached with 0.
  const int32_t bins = p ? p->GetNumBins() : 0;
  std::vector<double> x(static_cast<size_t>(bins)), y(static_cast<size_t>(bins));
  for (int32_t k = 0; k < bins; ++k) {
    // For a range of 0 to 1 in 50 bins, k = 10 lies at 0.2, and the last point at 0.98 rather than
    // at the upper limit.
    x[static_cast<size_t>(k)] = p->FParFrom + k * (p->FParTo - p->FParFrom) / bins;
    y[static_cast<size_t>(k)] = p->GetMargDistr(k);
  }
  curve->SetCurve(x, y);
  return curve;
}

TBurstHistView::TBurstHistView(const std::string& HistName, const std::string& Title, double From, double To,
                               int32_t Bins) {
  for (TSet* s : {&FMain, &FIcon}) {
    s->Hist = std::make_unique<THistogrammer>(HistName);
    s->Hist->SetSmoothingInChannels(0);
    s->Plot = std::make_unique<THistogramPlot>(TPlotRect{0, 0, 10, 10}, nullptr);
    s->Plot->SetXTitle(Title);
    if (s == &FIcon) s->Plot->SetForceNoAxis(true);
    // The callback keeps this address. It points to a member of the view, so it lives as long as
    // the histogrammer that uses it.
    const TSet* set = s;
    s->Hist->AddParameter(
        Title, 0, From, To, Bins,
        [this, set](THistogrammer*, int32_t, int32_t Idx, double& V) {
          // Runs inside Fill, where FPlotLock is already held; locking it here would deadlock. The
          // range check turns an index outside the store into NaN, which stands for no value.
          V = Idx >= 0 && Idx < FStore.Count() ? BurstValue(FStore.Row(Idx), set->Params)
                                               : std::numeric_limits<double>::quiet_NaN();
        },
        axX, false, false, "", 0xFFFFFF, false);
    s->Hist->SetNumValues(0);
  }
}

// Defined here and not in the header because the unique_ptr members need the complete histogrammer
// and plot types to delete them.
TBurstHistView::~TBurstHistView() = default;

// Needs a burst finder, which is dereferenced unchecked. FPlotLock is taken for the curve alone,
// as the columns are read from the finder and not from the histogram.
TVMRCurve* TBurstHistView::StoreColumnObjects(TVMRCatalog& Catalog, const std::vector<TBurstColumn>& Columns,
                                              const std::string& SeriesAdd, TVMRObject* ParentWJF,
                                              const TOnGetTags& AOnGetTags,
                                              const std::vector<TVMRPixelatedValue*>& Values) {
  FillBurstColumns(*FBurstFinder, Columns, Values, SeriesAdd);
  TVMRCurve* marg;
  {
    std::lock_guard lock(FPlotLock);
    marg = NewMarginalCurve(Catalog, *FMain.Hist, SeriesAdd);
  }
  std::vector<TVMRObject*> objects(Values.begin(), Values.end());
  objects.push_back(marg);
  for (TVMRObject* o : objects) {
    if (ParentWJF) o->AddNewSource(ParentWJF);
    if (AOnGetTags) AOnGetTags(nullptr, o);
  }
  return marg;
}

// Call it without holding FPlotLock: the export below takes it, and std::mutex cannot be locked
// twice by one thread. The icon is drawn before the file is written, and the tag handler runs
// after that.
void TBurstHistView::FinishResult(TVMRCatalog& Catalog, TVMRObject& Result, const TOnGetTags& AOnGetTags) {
  DrawViewIcon(*this, Result.IconBitmap());
  LiveLogDebug("ADTC Saving " + Result.ClassName() + " - saving to file");
  Result.SaveToFile();
  if (AOnGetTags) AOnGetTags(this, &Result);
  if (!DoAutoExportASCII()) return;
  const std::string file = GetExportFileName(Catalog.BaseFolder(), Name(), ".dat");
  if (file.empty()) {
    LiveLogInfo("AutoExport: Export path not valid.");
  } else {
    std::lock_guard lock(FPlotLock);
    FIcon.Plot->ExportASCIIDefault(false, file);
  }
}

void TBurstHistView::Restart() {
  TLiveViewBase::Restart();
  // A new run's finder starts again from burst 0, and the histograms with it.
  FStore.Clear();
  // Equal parameters would otherwise let the next Fill extend a histogram that still contains the
  // previous run.
  FMain.Valid = FIcon.Valid = false;
}

// The caller holds FPlotLock. BeforeFill comes first so that a background it determines can
// already enter the snapshot.
void TBurstHistView::Fill(TSet& S) {
  BeforeFill();
  FStore.Follow(*FBurstFinder, Roles());
  TParams now{};
  Snapshot(now);
  const int32_t n = FStore.Count();
  S.Hist->SetNumValues(n);
  // Only the new bursts while the parameters the histogram was built with stay: the bins are
  // those of a rebuild.
  const int32_t last = S.Hist->LastCallNumValues();
  // With 200 values at the last call and 250 now, unchanged parameters lead to an update. A
  // changed parameter, no earlier values or a store shorter than before leads to a rebuild. A NaN
  // parameter compares unequal to itself and so forces a rebuild at each drawing.
  if (S.Valid && now == S.Params && last > 0 && last <= n) {
    S.Hist->UpdateHistogram();
  } else {
    // Must be set before the recalculation, because the callback reads the parameters from the set
    // and not from the local copy.
    S.Params = now;
    S.Valid = true;
    S.Hist->RecalcHistogram();
  }
}

void TBurstHistView::Draw(TSet& S, QPainter& Canvas, const QRect& Rect) {
  std::lock_guard lock(FPlotLock);
  Fill(S);
  try {
    S.Plot->SetDrawRect(ToPlotRect(Rect));
    PlotHistogrammer(*S.Hist, *S.Plot, kHistColor, true, true, 0, 0);
    DrawPlotInto(Canvas, *S.Plot, Rect);
  } catch (const std::exception&) {
    // A plot that cannot be drawn leaves the panel empty until the next redraw.
  }
}

void TBurstHistView::RedrawMain(QPainter& Canvas, const QRect& Rect) {
  // With FMainNeedsMeasurement set, the last picture stays untouched when no measurement is
  // running.
  if (!FBurstFinder || (FMainNeedsMeasurement && !LiveMeasurement())) return;
  if (!FMainNeedsMeasurement) TLiveViewBase::RedrawMain(Canvas, Rect);
  Canvas.fillRect(Rect, ToQColor(StyleColors().Panel));
  if (Rect.isEmpty()) return;
  Draw(FMain, Canvas, Rect);
}

void TBurstHistView::RedrawIcon(QPainter& Canvas, QRect& Rect) {
  if (!FBurstFinder) return;
  // The rectangle goes in by reference, so the fill and the plot below use it as the base class
  // leaves it.
  TLiveViewBase::RedrawIcon(Canvas, Rect);
  Canvas.fillRect(Rect, ToQColor(StyleColors().Panel));
  if (Rect.isEmpty()) return;
  Draw(FIcon, Canvas, Rect);
}

}  // namespace vsk

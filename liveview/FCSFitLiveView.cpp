/*
 * Shows the online fits of up to three correlation curves in a main plot and an icon plot, hands
 * them to scripts and turns them into catalog objects at the end of a run. Restart builds both
 * plots and gives the used curve sets their channels; after that the redraws copy the display fits
 * out of the tracer's shared fit state when the seed of display fit 0 has changed. Scripts read
 * the icon plot's copies and so lag behind the fit state until the icon is redrawn.
 * AddDataToCatalog refits the curves that rise above their noise, stores curves and results,
 * exports if wanted, and clears the fit state last.
 */
#include "liveview/FCSFitLiveView.h"

#include <QPainter>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "data/VMRCatalog.h"
#include "data/VMRCurve.h"
#include "data/VMRTCSPCResult.h"
#include "engine/PIEMaker.h"
#include "fitting/FCSFit.h"
#include "liveview/FCSLiveView.h"
#include "liveview/LiveContext.h"
#include "liveview/LivePlotSupport.h"
#include "liveview/online/FCSTracer.h"
#include "liveview/online/OnlineCorrelator.h"
#include "liveview/online/OnlineFCSFit.h"
#include "ui/plot/fitvis/FittedCurveStore.h"
#include "ui/plot/fitvis/FittingVisualizer.h"

namespace vsk {

namespace {

// Tables here and in AddDataToCatalog are indexed by set number, 0 AA, 1 BB, 2 AB, the order that
// SetUsed, Shown and ChannelIndex go by; reordering one means reordering them all.
const char* const kPyNames[3] = {"AA", "BB", "AB"};
const char* const kChannelNames[3] = {"A×A", "B×B", "A×B"};
const TColor kColors[3] = {kFCSColorA, kFCSColorB, kFCSColorAB};

// Draws 0 to 999, both ends included, so it cannot hit the -1000 that Restart puts into FSeed. The
// generator is per thread and needs no lock.
int32_t FinalSeed() {
  thread_local std::mt19937 gen{std::random_device{}()};
  return std::uniform_int_distribution<int32_t>(0, 999)(gen);
}

// A set number other than 0 and 1 is taken as AB.
bool SetUsed(const TFCSGPUFitResult& R, int32_t Set) { return Set == 0 ? R.UseA : Set == 1 ? R.UseB : R.UseAB; }

// The display fit at a channel index, or null.
TFCSFit* DisplayFit(const TFCSGPUFitResult& R, int32_t Idx) {
  // The lower bound matters: ChannelIndex gives -1 for a set that is not used, and the cast to
  // size_t comes after that test. The fit state keeps ownership of the returned fit.
  return Idx >= 0 && static_cast<size_t>(Idx) < R.GPUFitsave.size() ? R.GPUFitsave[static_cast<size_t>(Idx)].get()
                                                                     : nullptr;
}

}  // namespace

TFCSFitLiveView::TFCSFitLiveView() { SetName("FCS"); }

// Threads are stopped here and not left to the base class, because by then the plots and the
// overrides they call would already be destroyed.
TFCSFitLiveView::~TFCSFitLiveView() { StopThreads(); }

// Leaves both plots null when there is no tracer or fit state; the other methods test for that
// before they use a plot.
void TFCSFitLiveView::Restart() {
  TLiveViewBase::Restart();
  std::lock_guard<std::mutex> g(GlobalLock);
  FCSPlot.reset();
  IconPlot.reset();
  AAIdx = BBIdx = ABIdx = -1;
  // Forgets the seeds taken in the previous run, since a new fit with an equal seed would
  // otherwise be passed over and the fresh plots stay empty.
  FSeed = -1000;
  FseedIcon = 0;
  if (!FFCS || !FFCS->GPUFit()) return;
  const TFCSGPUFitResult& R = *FFCS->GPUFit();
  IconPlot = std::make_unique<TFittingVisualizerFCSGauss>(TFCSFit::kModelsPerCurve, TPlotRect{0, 0, 10, 10}, nullptr);
  IconPlot->SetForceNoAxis(true);
  FCSPlot = std::make_unique<TFittingVisualizerFCSGauss>(TFCSFit::kModelsPerCurve, TPlotRect{0, 0, 10, 10}, nullptr);
  FCSPlot->FittingRanges().SetActive(false);
  int32_t next = 0;
  for (int32_t s = 0; s < 3; ++s) {
    // Channels are numbered without gaps over the used sets: with AA and AB used but not BB, AAIdx
    // is 0, ABIdx is 1 and BBIdx stays -1. The same number addresses both plots and the display
    // fits in GPUFitsave, so the three must keep this order.
    if (!SetUsed(R, s)) continue;
    (s == 0 ? AAIdx : s == 1 ? BBIdx : ABIdx) = next++;
    FCSPlot->AddChannel(kColors[s], kChannelNames[s]);
    IconPlot->AddChannel(kColors[s], kChannelNames[s]);
  }
  FCSPlot->SetPlotHeadLine(true);
}

bool TFCSFitLiveView::TakeDisplayFits(TFittingVisualizerFCSGauss& Plot, int32_t& LastSeed, bool Always) {
  const TFCSGPUFitResult& R = *FFCS->GPUFit();
  const TFCSFit* first = DisplayFit(R, 0);
  // Without display fit 0 nothing is taken, even with Always; Always skips the seed and lock tests
  // alone. Display fit 0 thus stands for the whole group when deciding whether there is news.
  if (!first || (!Always && (first->Seed() == LastSeed || R.fitterstatus == fsLocked))) return false;
  for (int32_t s = 0; s < 3; ++s) {
    if (!SetUsed(R, s)) continue;
    const int32_t idx = ChannelIndex(s);
    // A used set that has no display fit yet is passed over and keeps what the plot held for it.
    if (const TFCSFit* fit = DisplayFit(R, idx)) {
      LastSeed = fit->Seed();
      Plot.SetLTFit(idx, fit);
    }
  }
  return true;
}

void TFCSFitLiveView::RedrawMain(QPainter& Canvas, const QRect& Rect) {
  if (!FFCS || !FFCS->OFR() || !FFCS->GPUFit()) return;
  TOnlineFCSResult& ofr = *FFCS->OFR();
  // This is a unique_lock so that it can be released before painting; the correlator then need not
  // wait for the drawing, while GlobalLock stays held to the end.
  std::unique_lock<std::mutex> curves(ofr.CurveLock);
  std::lock_guard<std::mutex> g(GlobalLock);
  if (!FCSPlot) return;
  // Taking over the fits and painting catch their exceptions separately, so after a failed
  // take-over the plot is still painted with what it holds.
  try {
    const TFCSGPUFitResult& R = *FFCS->GPUFit();
    TakeDisplayFits(*FCSPlot, FSeed);
    // What stands in place of the selected curve's fit, if anything.
    const TFCSFit* selected = DisplayFit(R, FCSPlot->SelectedChannel());
    const TCorrelationNoise& noise = DisplayNoise(selected);
    std::vector<std::string> lines;
    // The first match wins, going from causes that concern the whole run to those of the selected
    // curve. With FLCS filters missing and the curve below its noise as well, the FLCS text is
    // shown.
    if (R.IsOverloadedShutDown)
      lines.assign(std::begin(kOverloadLines), std::end(kOverloadLines));
    else if (ofr.UseFLCS && !ofr.FLCSFitready)
      lines.assign(std::begin(kNoFLCSLines), std::end(kNoFLCSLines));
    else if (!noise.AboveNoise)
      lines = NothingToFitLines(noise);
    else if (IsPendingDisplayFit(selected))
      lines.assign(std::begin(kPendingLines), std::end(kPendingLines));
    // Blank lines after the text, over what a longer text before it left.
    for (size_t i = 0; i < std::size(kNoFLCSLines); ++i)
      FCSPlot->SetExceptionstr(static_cast<int32_t>(i), i < lines.size() ? lines[i] : std::string());
    // Set at every redraw, so the notice gives way to the fits as soon as none of the reasons
    // holds.
    FCSPlot->SetFitnotAvailible(!lines.empty());
  } catch (const std::exception& e) {
    LiveLogError(std::string("Exception Main ") + e.what());
  }
  curves.unlock();
  // The plot is drawn under GlobalLock only: a Restart on the GUI thread must not free it meanwhile.
  try {
    Canvas.fillRect(Rect, ToQColor(StyleColors().Panel));
    DrawPlotInto(Canvas, *FCSPlot, Rect);
  } catch (const std::exception& e) {
    LiveLogError(std::string("Exception Main Plor: ") + typeid(e).name() + ": " + e.what());
  }
}

void TFCSFitLiveView::RedrawIcon(QPainter& Canvas, QRect& Rect) {
  TLiveViewBase::RedrawIcon(Canvas, Rect);
  if (!FFCS || !FFCS->OFR() || !FFCS->GPUFit()) return;
  TOnlineFCSResult& ofr = *FFCS->OFR();
  std::unique_lock<std::mutex> curves(ofr.CurveLock);
  std::lock_guard<std::mutex> g(GlobalLock);
  if (!IconPlot) return;
  try {
    const TFCSGPUFitResult& R = *FFCS->GPUFit();
    const TFCSFit* first = DisplayFit(R, 0);
    // Repeats the test in TakeDisplayFits, because the selection is to change together with new
    // fits: a click in the main plot reaches the icon when the next seed arrives. Change both
    // tests together.
    if (first && first->Seed() != FseedIcon && R.fitterstatus != fsLocked) {
      if (FCSPlot) {
        IconPlot->SetClickedModel(FCSPlot->GetFSelectedModel());
        IconPlot->SetSelectedChannel(FCSPlot->SelectedChannel());
      }
      TakeDisplayFits(*IconPlot, FseedIcon);
    }
  } catch (const std::exception& e) {
    LiveLogError(std::string("Exception Icon ") + e.what());
  }
  curves.unlock();
  try {
    DrawPlotInto(Canvas, *IconPlot, Rect);
  } catch (const std::exception& e) {
    LiveLogError(std::string("Exception Icon Plot: ") + typeid(e).name() + ": " + e.what());
  }
}

void TFCSFitLiveView::MouseMove(Qt::KeyboardModifiers Shift, QPoint P) {
  {
    std::lock_guard<std::mutex> g(GlobalLock);
    if (!FCSPlot) return;
    TMouseOver over;
    FCSPlot->ProcessMouseOver(P.x(), P.y(), ToShiftState(Shift), over, false);
  }
  // Called after the inner block has released GlobalLock: the mutex is not recursive and
  // RedrawMain takes it too, so a redraw begun earlier would have to wait for this method.
  ForceRedrawMain();
}

// The position is not used. PerformClick gets none either, so it depends on state the plot already
// has, such as what MouseMove passed to it before.
void TFCSFitLiveView::MouseClick(QPoint) {
  {
    std::lock_guard<std::mutex> g(GlobalLock);
    if (!FCSPlot) return;
    FCSPlot->PerformClick();
  }
  ForceRedrawMain();
}

void TFCSFitLiveView::MouseLeave() {
  {
    std::lock_guard<std::mutex> g(GlobalLock);
    if (!FCSPlot) return;
    FCSPlot->MouseLeave();
  }
  ForceRedrawMain();
}

// Counts the shown sets that have a fit in the icon plot. If AA has no fit yet but BB and AB have,
// index 0 gives set 1, index 1 gives set 2 and index 2 gives -1. The numbering can shift while
// fits arrive, so an index is not a lasting name for a curve.
int32_t TFCSFitLiveView::ScriptSet(int32_t Idx) const {
  if (!IconPlot) return -1;
  int32_t n = 0;
  for (int32_t s = 0; s < 3; ++s) {
    if (!Shown(s) || !IconPlot->GetLTFit(ChannelIndex(s))) continue;
    if (n++ == Idx) return s;
  }
  return -1;
}

// Takes GlobalLock once around the whole count, because ScriptSet itself does not lock; at most
// three sets can be found.
int32_t TFCSFitLiveView::GetNumItems4Py() {
  std::lock_guard<std::mutex> g(GlobalLock);
  int32_t n = 0;
  while (ScriptSet(n) >= 0) ++n;
  return n;
}

std::string TFCSFitLiveView::GetItemName4Py(int32_t Idx) {
  std::lock_guard<std::mutex> g(GlobalLock);
  const int32_t s = Idx >= 0 ? ScriptSet(Idx) : -1;
  return s >= 0 ? kPyNames[s] : std::string();
}

int32_t TFCSFitLiveView::CopyScriptFit(int32_t Idx, TFCSFit& Fit, TCurveData4Py* Axes) {
  if (!LiveMeasurement() || !FFCS) return -1;
  std::lock_guard<std::mutex> g(GlobalLock);
  const int32_t s = Idx >= 0 ? ScriptSet(Idx) : -1;
  if (s < 0) return -1;
  const TFitBase* shown = IconPlot->GetLTFit(ChannelIndex(s));
  if (!shown) return -1;
  // The copy lets the callers read the fit at leisure after GlobalLock is released, while an icon
  // redraw may already replace the one in the plot.
  Fit.Assign(shown);
  if (Axes) {
    Axes->AxisTitleX = IconPlot->XTitle();
    Axes->AxisTitleY = IconPlot->YTitle();
    Axes->UnitX = IconPlot->XUnit();
    Axes->UnitY = IconPlot->YUnit();
    Axes->DispPrefixX = IconPlot->XPrefix();
    Axes->DispPrefixY = IconPlot->YPrefix();
  }
  return s;
}

bool TFCSFitLiveView::GetCurveData4Py(int32_t Idx, TCurveData4Py& Data) {
  TFCSFit fit;
  const int32_t s = CopyScriptFit(Idx, fit, &Data);
  if (s < 0) return false;
  Data.Name = kPyNames[s];
  const std::vector<float>& axis = fit.TimeAxis();
  const std::vector<float> data = fit.GetDecay();
  const std::vector<float> sd = fit.GetStd();
  // The shorter of axis and data sets the length, and deviations are passed on when their count
  // equals it. With 200 lag times, 180 values and 200 deviations, n is 180 and there are no error
  // bars.
  const size_t n = std::min(axis.size(), data.size());
  Data.SetHasDY(sd.size() == n);
  Data.SetNumPoints(static_cast<int32_t>(n));
  for (size_t k = 0; k < n; ++k) {
    // Lag times are divided by 1000, so 2.5 becomes 0.0025. The fits below use the same factor,
    // without which they would not lie over the data.
    Data.DataX[k] = axis[k] / 1000.0;
    Data.DataY[k] = data[k];
    if (Data.HasDY()) Data.DataDY[k] = sd[k];
  }
  for (int32_t m = 0; m < fit.NumModels(); ++m) {
    const TModelDataBase* model = fit.Items(m);
    // GetParamData4Py filters the models by the same test, so fits and parameter sets come in the
    // same order.
    if (!model || !model->IsPlotted()) continue;
    Data.FitNames.push_back(model->ModelName());
    // The values start at 0, so a model curve shorter than n ends in zeros and still has as many
    // points as the data.
    std::vector<float> x(n), y(n, 0.0f);
    const std::vector<float>& curve = model->DecayFit();
    for (size_t k = 0; k < n; ++k) {
      x[k] = axis[k] / 1000.0f;
      if (k < curve.size()) y[k] = curve[k];
    }
    Data.FitsX.push_back(std::move(x));
    Data.FitsY.push_back(std::move(y));
  }
  return true;
}

bool TFCSFitLiveView::GetParamData4Py(int32_t Idx, TParamSets4Py& Data) {
  TFCSFit fit;
  // On failure the method returns before the clear, leaving the caller's earlier sets untouched.
  if (CopyScriptFit(Idx, fit, nullptr) < 0) return false;
  Data.clear();
  for (int32_t m = 0; m < fit.NumModels(); ++m) {
    const TModelDataBase* model = fit.Items(m);
    if (!model || !model->IsPlotted()) continue;
    auto set = std::make_unique<TParamSet4Py>();
    set->ParamSetName = model->ModelName();
    for (int32_t p = 0; p < model->NumPar(); ++p) {
      const TGPUFitParamObj* param = model->FitParam(p);
      if (!param || !param->IsPlotted) continue;
      set->Parameters.push_back({param->Name, param->FittedValue, param->StdDev, param->ParameterUnit, param->Prefix});
    }
    // Chi2 is appended as a last, unitless parameter with deviation 0, also for a model that has
    // no plotted parameter.
    set->Parameters.push_back({"Chi2", model->Chi2(), 0, "", pfNone});
    Data.push_back(std::move(set));
  }
  return true;
}

TVMRObject* TFCSFitLiveView::AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx, const TOnGetTags& AOnGetTags,
                                              TVMRObject* ParentWJF, TVMRObject*, const std::string& SeriesAdd) {
  LiveLogDebug("FCSFitLiveView: started add data to Catalog");
  TVMRObject* last = nullptr;
  if (!Catalog || !FFCS || !FFCS->OFR() || !FFCS->GPUFit()) {
    LiveLogDebug("FCSFitLiveView: add data to Catalog done");
    return last;
  }
  TOnlineFCSResult& ofr = *FFCS->OFR();
  TFCSGPUFitResult& R = *FFCS->GPUFit();
  bool fitsRan = false;
  {
    // A worker that still ends its pass writes the display fits under CurveLock.
    std::scoped_lock g(ofr.CurveLock, GlobalLock);
    // Both locks are held until the status is back at fsWaiting, so no redraw can take a
    // half-finished group of final fits.
    R.fitterstatus = fsLocked;
    // Without FLCS this is true; with FLCS it needs the filters. It is kept for the storing loop,
    // which then saves the curve but no fitted models.
    fitsRan = !ofr.UseFLCS || ofr.FLCSFitready;
    for (int32_t s = 0; s < 3; ++s) {
      TFCSFit* fit = SetUsed(R, s) ? DisplayFit(R, ChannelIndex(s)) : nullptr;
      // A curve that does not rise above its noise gets no final fit, though its data are still
      // stored further down.
      if (!fit || !fitsRan || !DisplayNoise(fit).AboveNoise) continue;
      try {
        // The final fit of the curve alone takes the same volume and count rate as the run's
        // fits did (a display fit that never took a fitted model has none of its own).
        GiveCurveTerms(*fit, CurveTerms(ofr, s));
        fit->EstimateInit();
        // The seed changes after EstimateInit has returned; if that throws, the fit keeps its old
        // seed and the loop goes on with the next curve.
        fit->SetSeed(FinalSeed());
      } catch (const std::exception& e) {
        LiveLogError(std::string("Exception final FCS fit: ") + typeid(e).name() + ": " + e.what());
      }
    }
    R.fitterstatus = fsWaiting;
  }

  static const TFCSCurveType kTypes[3] = {fcsAA, fcsBB, fcsAB};
  static const char* const kFitNames[3] = {" FCS Fit AA", " FCS Fit BB", " FCS Fit AB"};
  static const char* const kCurveNames[3] = {" FCS AA", " FCS BB", " FCS AB"};
  // Added to the view index, so view 3 stores AA under 10003, BB under 20003 and AB under 3.
  // FCSLiveView uses the same offsets.
  static const int32_t kGroups[3] = {10000, 20000, 0};
  const bool flcs = FFCS->UseFLCS();
  const std::shared_ptr<const std::vector<int32_t>> filter = ofr.Filter();
  const std::vector<double> bgFilter = filter ? std::vector<double>(filter->begin(), filter->end()) : std::vector<double>();
  for (int32_t s = 0; s < 3; ++s) {
    if (!Shown(s)) continue;
    // Each curve's own display fit, found by its channel: a shown curve the fit does not use has none.
    TFCSFit* fit = DisplayFit(R, ChannelIndex(s));
    if (!fit || fit->NumPoints() <= 0) continue;
    TVMROnlineFCSFitResult* result = Catalog->NewObject<TVMROnlineFCSFitResult>();
    try {
      result->SetName(SeriesAdd + kFitNames[s]);
      result->SetGroupIndex(LVIdx + kGroups[s]);
      if (s != 0) DrawViewIcon(*this, result->IconBitmap());
      TVMRFCSCurve* curve = Catalog->NewObject<TVMRFCSCurve>();
      curve->SetName(SeriesAdd + kCurveNames[s]);
      curve->SetFCSType(kTypes[s]);
      curve->SetMaxLagTime(static_cast<float>(FFCS->MaxLagTime()));
      curve->SetNSub(FFCS->NSub());
      curve->SetColor(kColors[s]);
      curve->SetUseFLCSBkgr(flcs);
      if (flcs) {
        if (filter) curve->SetBGFilter(bgFilter);
        // Held for this one read, because the correlator shares the background; the rest of the
        // settings is copied without it.
        std::lock_guard<std::mutex> c(ofr.CurveLock);
        curve->SetFLCSBkgr(ofr.FLCSBackground);
      }
      if (const TPIEMaker* pie = FFCS->PIEMaker()) pie->SaveSettings(*curve);
      // The first channel is B for BB alone and the second is A for AA alone, which gives A with
      // A, B with B and A with B. The names below follow the same rule.
      curve->SetCorrelationsChannels1(s == 1 ? FFCS->ChannelB : FFCS->ChannelA);
      curve->SetCorrelationsChannels2(s == 0 ? FFCS->ChannelA : FFCS->ChannelB);
      curve->SetCorrelationsChannelName1(s == 1 ? FNameB : FNameA);
      curve->SetCorrelationsChannelName2(s == 0 ? FNameA : FNameB);
      if (ParentWJF) curve->AddNewSource(ParentWJF);
      const std::vector<float>& axis = fit->TimeAxis();
      const std::vector<float> data = fit->GetDecay();
      const std::vector<float> sd = fit->GetStd();
      // All three columns get this length, with 0 where a source vector is shorter. The lag times
      // go in undivided, unlike those given to scripts.
      const size_t n = static_cast<size_t>(fit->NumPoints());
      std::vector<double> x(n), y(n), w(n);
      for (size_t k = 0; k < n; ++k) {
        x[k] = k < axis.size() ? axis[k] : 0.0;
        y[k] = k < data.size() ? data[k] : 0.0;
        w[k] = k < sd.size() ? sd[k] : 0.0;
      }
      curve->SetCurve(x, y);
      curve->SetWeighting(w);
      curve->ResetMinMax();
      // The callback gets a null view for the curve and this view for the result that holds it.
      if (AOnGetTags) AOnGetTags(nullptr, curve);
      result->SetFCSCurve(curve);
      result->SetFitCurveCount(0);
      // Models that never ran (FLCS filters still missing at the end, a curve below its noise)
      // are no fits to keep.
      if (fit->IsCalculated() && fitsRan) {
        std::vector<TVMRFittedCurve*> fitted;
        SaveInitFCSGauss(ftFCS, fitted, curve, fit, Catalog);
        result->SetFitCurveCount(static_cast<int32_t>(fitted.size()));
        for (size_t i = 0; i < fitted.size(); ++i) result->SetFittedCurve(static_cast<int32_t>(i), fitted[i]);
        if (s == 0) DrawViewIcon(*this, result->IconBitmap());
        std::lock_guard<std::mutex> g(GlobalLock);
        if (FCSPlot) result->SetEstIdx(FCSPlot->Recommendedmodel());
      }
    } catch (const std::exception& e) {
      LiveLogError(std::string("Exception storing FCS fit: ") + e.what());
      // The result is saved after a failure too, so the count returns to 0 and no partly filled
      // list of fits is kept.
      result->SetFitCurveCount(0);
    }
    result->SaveToFile();
    last = result;
    if (AOnGetTags) AOnGetTags(this, result);
  }

  if (DoAutoExportASCII()) {
    const std::string file = GetExportFileName(Catalog->BaseFolder(), Name(), ".dat");
    if (file.empty()) {
      LiveLogInfo("AutoExport: Export path not valid.");
    } else {
      // The plot holds copies of the fits it drew last, none when it was never drawn: it takes
      // the final ones, which the run stored.
      std::scoped_lock g(ofr.CurveLock, GlobalLock);
      if (FCSPlot) {
        // Forced, because a final seed may by chance equal the one the plot took last.
        TakeDisplayFits(*FCSPlot, FSeed, true);
        FCSPlot->ExportASCII(false, file);
      }
    }
  }
  LiveLogDebug("FCSFitLiveView: add data to Catalog done");
  {
    std::lock_guard<std::mutex> c(ofr.CurveLock);
    // Must come last: the fit pointers used above belong to this state, and the export reads it
    // once more. Scripts can still read the icon plot's own copies.
    R.Clear();
  }
  return last;
}

}  // namespace vsk

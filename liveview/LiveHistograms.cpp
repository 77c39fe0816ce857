/*
 * Reads decay histograms from a count-rate analysis, shows them as live curves, has a background
 * thread fit them and finally stores them in a catalog. Restart builds plots and curves from the
 * sorted channel list, so one index means the same channel in FChannels, MainCurves, IconCurves
 * and the fit plot. Either redraw refills its own curves, takes over a finished fit whose checksum
 * is new, and orders the next fit when one is due. GlobalLock guards the plots and curves that the
 * redraws, the mouse handlers, the storage and the script accessors share. AddDataToCatalog
 * freezes that exchange, runs one last fit, stores the results and gives up the fit thread.
 */
#include "liveview/LiveHistograms.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "data/VMRCatalog.h"
#include "data/VMRCurve.h"
#include "data/VMRTCSPCResult.h"
#include "engine/CRMAnalysis.h"
#include "engine/CountRateAnalysis.h"
#include "fitting/InitFLIMBase.h"
#include "foundation/Logging.h"
#include "liveview/LiveContext.h"
#include "liveview/LivePlotSupport.h"
#include "ui/plot/BASEFitted.h"
#include "ui/plot/fitvis/FittedCurveStore.h"
#include "ui/plot/fitvis/FittingVisualizerGPU.h"
#include "ui/plot/PlotCanvas.h"
#include "ui/plot/TimeTrace.h"

namespace vsk {

namespace {
constexpr int32_t kBins = TCountRateAnalysis::kDecayBins;
}  // namespace

// Counts has its full size from the start because GetHisto writes through its raw pointer. X and Y
// only reserve: their size is the number of points of the current fill, and a resize up to kBins
// then needs no new memory.
TFillBuffers::TFillBuffers() : Counts(kBins), Decay(std::make_unique<TChannelHistogram>()) {
  X.reserve(kBins);
  Y.reserve(kBins);
}
TFillBuffers::~TFillBuffers() = default;

// Main and Icon each serve one redraw. Other is used by both the storage and the script accessor,
// which is why it has FOtherBufferLock.
struct TLiveHistograms::TBuffers {
  TFillBuffers Main, Icon, Other;
};

// The order matters: NewFitThread asks the fit plot for its highest model, so NewPlots has to run
// first.
TLiveHistograms::TLiveHistograms() : FBuffers(std::make_unique<TBuffers>()) {
  SetName("TCSPC");
  SetDoFitting(true);
  NewPlots();
  NewFitThread();
}

// The view's threads have to end here and not in the base destructor: by then the plots, the
// buffers and the fit thread they use would already be destroyed. The fit thread follows once no
// redraw can hand it work.
TLiveHistograms::~TLiveHistograms() {
  StopThreads();
  StopFitThread();
}

// The curve lists hold raw pointers into the plots, so they are emptied together with the plots
// they point into. The checksum goes back to 0 so that the new, empty fit plot takes over the next
// fit it is offered. Once the view is running, callers hold GlobalLock.
void TLiveHistograms::NewPlots() {
  IconPlot = std::make_unique<TTCSPCPlot>(TPlotRect{0, 0, 10, 10}, nullptr);
  IconPlot->SetForceNoAxis(true);
  FFitPlot = std::make_unique<TFittingVisualizerGPU>(kFitModels, TPlotRect{0, 0, 10, 10}, nullptr);
  MainPlots.clear();
  MainCurves.clear();
  IconCurves.clear();
  FitCurve = ResidsCurve = nullptr;
  FFitCurveCrc = 0;
}

// Needs an existing fit plot. The number of channels and the fit model are not set here; Restart
// passes them on.
void TLiveHistograms::NewFitThread() {
  OnlineFit = std::make_unique<TOnlineFitThread>();
  OnlineFit->SetWaitingTime(2.0);
  OnlineFit->SetFMaxNumExp(FFitPlot->MaxModel());
  OnlineFit->Start();
}

// Resetting FRetiredFit first means that at most one retired thread exists at a time. Calling this
// without a current thread does no more than that, so a second call is harmless.
void TLiveHistograms::StopFitThread(bool Join) {
  FRetiredFit.reset();
  if (!OnlineFit) return;
  OnlineFit->Terminate();
  // The end is requested before the start signal, so a thread waiting for its next order wakes up
  // and finds that it should finish.
  OnlineFit->StartNextFit();
  if (!Join) {
    // Its fit ends on its own; the thread is joined when the view goes or makes its next one.
    FRetiredFit = std::move(OnlineFit);
    return;
  }
  OnlineFit->WaitFor();
  OnlineFit.reset();
}

void TLiveHistograms::SetDoFitting(bool Value) {
  FDoFitting = Value;
  if (FFitModelType == fmtNone) SetFitModelType(fmtReconv);
}

// The model type also switches the fitting: fmtNone turns it off, any other value turns it on. The
// fit thread learns of a new type only at the next Restart.
void TLiveHistograms::SetFitModelType(TFitModelType Value) {
  FFitModelType = Value;
  FDoFitting = Value != fmtNone;
}

// Custom decays are listed with channel -1, so they never count as a duplicate of a plain channel.
// The new entry gets its curves at the next Restart.
void TLiveHistograms::AddChannel(int32_t ChannelIdx, int32_t PIEIdx, TColor AColor, const std::string& AName) {
  if (ChannelIdx < 0) return;
  for (const THistChannels& e : FChannels)
    if (e.Channel == ChannelIdx) return;
  FChannels.push_back({nullptr, ChannelIdx, PIEIdx, AColor, AName});
}

// Only the pointer is kept, so the decay must outlive its entry in the list. Unlike AddChannel,
// this does not look for an entry that is already there.
void TLiveHistograms::AddCustomDecay(TCustomDecay* ACD, int32_t PIEIdx, TColor AColor, const std::string& AName) {
  FChannels.push_back({ACD, -1, PIEIdx, AColor, AName});
}

void TLiveHistograms::ClearChannels() {
  // Joining may have to wait for a running fit, so it happens before GlobalLock is taken and does
  // not hold up the redraws and mouse handlers for that time.
  StopFitThread();
  std::lock_guard<std::mutex> g(GlobalLock);
  FChannels.clear();
  NewPlots();
  // Nothing else lifts the freeze that AddDataToCatalog sets, so after a storage the view
  // exchanges fits again only once the channels have been cleared.
  FFitFrozen = false;
  NewFitThread();
}

std::vector<float> TLiveHistograms::FWHMValues() const {
  std::lock_guard<std::mutex> g(FFWHMLock);
  return FFWHMValues;
}

void TLiveHistograms::Restart() {
  TLiveViewBase::Restart();
  std::lock_guard<std::mutex> g(GlobalLock);
  // Sorting comes before any curve is made, since the curve lists copy this order. The key is PIE
  // index times 1000 plus channel: channel 2 of window 0 gives 2, a custom decay of window 1 gives
  // 999 and channel 3 of window 1 gives 1003. A custom decay thus leads its window, and entries
  // with equal keys stay in the order they were added.
  std::stable_sort(FChannels.begin(), FChannels.end(), TChannelCompare());
  // A restart at every activation of the live display builds the same plots again instead of
  // adding a second set of curves.
  NewPlots();
  for (const THistChannels& e : FChannels) {
    IconCurves.push_back(IconPlot->NewCurve(e.Color, e.Name, nullptr));
    FFitPlot->AddChannel(e.Color, e.Name);
    FFitPlot->SetDisablemarkermove(true);
  }
  // After a storage there is no fit thread, and Restart does not create one; ClearChannels does.
  if (OnlineFit) {
    OnlineFit->SetNumChannel(FFitPlot->NumChannel());
    OnlineFit->SetFitModel(FFitModelType);
  }
  // The fit plot received one channel per entry above, so a count over zero also guarantees that
  // FChannels.front() exists.
  if (FDoFitting && FFitPlot->NumChannel() > 0) {
    FitCurve = IconPlot->NewCurve(clWhite, "Fit", nullptr);
    ResidsCurve = IconPlot->NewResids(FChannels.front().Color, "Residual", nullptr);
  }
  // Entry k is the PIE index shown by MainPlots[k]. Channels with PIE indexes 0, 0 and 2 give two
  // plots: the first two share plot 0 and the third gets plot 1. Windows without a channel get no
  // plot.
  std::vector<int32_t> pieOfPlot;
  for (const THistChannels& e : FChannels) {
    auto it = std::find(pieOfPlot.begin(), pieOfPlot.end(), e.PIEIdx);
    TTimeTrace* plot = nullptr;
    if (it == pieOfPlot.end()) {
      auto p = std::make_unique<TTimeTrace>(TPlotRect{0, 0, 10, 10}, nullptr);
      p->SetXTitle(PIEWindowTitle(FPIEWindowNames, e.PIEIdx));
      p->SetHasLogIntAxis(true);
      p->SetXUnit("s");
      p->SetXPrefix(pfNano);
      p->SetXHasMinFixed(true);
      // A logarithmic axis has no place for zero. A floor of 0.9 keeps bins with a single count
      // just inside the plot.
      p->SetYMinFixed(0.9);
      p->SetYHasMinFixed(true);
      p->SetYTitle("Intensity");
      p->SetYUnit("Counts");
      plot = p.get();
      MainPlots.push_back(std::move(p));
      pieOfPlot.push_back(e.PIEIdx);
    } else {
      plot = MainPlots[static_cast<size_t>(it - pieOfPlot.begin())].get();
    }
    // The list stores a plain pointer that is not freed here and is valid only until NewPlots
    // replaces the plots.
    MainCurves.push_back(plot->NewCurve(e.Color, e.Name, nullptr));
  }
  for (auto& p : MainPlots) p->SetXMinFixed(0);
}

int32_t TLiveHistograms::FillBuffers(const THistChannels& E, const TDecayWindow& W, TFillBuffers& B) const {
  // The clamp keeps GetHisto within Counts and turns a negative window length into an empty fill.
  int32_t n = std::clamp(W.N, 0, kBins);
  if (E.CD) {
    // A custom decay ignores the window's length and uses only its resolution. If the highest bin
    // is 99, 100 points result; with top still at 0 there is one point.
    uint16_t top = 0;
    E.CD->GetDecay(*B.Decay, top);
    // Bins 0 to the highest one seen, that one included.
    n = std::min(top + 1, kBins);
  } else {
    FCRM->GetHisto(E.Channel, B.Counts.data(), static_cast<uint16_t>(n));
  }
  B.X.resize(static_cast<size_t>(n));
  B.Y.resize(static_cast<size_t>(n));
  for (int32_t j = 0; j < n; ++j) {
    const size_t u = static_cast<size_t>(j);
    B.X[u] = j * W.Res;
    B.Y[u] = E.CD ? static_cast<double>((*B.Decay)[u]) : static_cast<double>(B.Counts[u]);
  }
  return n;
}

// Returns the number of freshly read bins, without the kept tail. With 400 points in the curve and
// a window of 300 bins, points 300 to 399 are appended from the curve and Update receives 400, yet
// the result is 300. The tail has to be read before Update replaces the points.
int32_t TLiveHistograms::FillCurve(const THistChannels& E, TCurve& Curve, const TDecayWindow& W, bool OnlyGrow,
                                   TFillBuffers& B) {
  const int32_t n = FillBuffers(E, W, B);
  // A plain channel's icon curve keeps the points beyond a window that shrank.
  for (int32_t j = n; OnlyGrow && j < Curve.NumPoints(); ++j) {
    B.X.push_back(Curve.GetX(j));
    B.Y.push_back(Curve.GetY(j));
  }
  Curve.Update(B.X, B.Y);
  return n;
}

void TLiveHistograms::RedrawMain(QPainter& Canvas, const QRect& Rect) {
  if (!LiveMeasurement() || !FCRM) return;
  // The main plots meet the mouse handlers and the fit plot the fit exchange: one lock for all.
  std::lock_guard<std::mutex> g(GlobalLock);
  // At least 1, because the width of the canvas is divided by it further down.
  const int32_t P = std::max(NumMainPlots(), 1);
  // Time on the measurement's own clock, taken from the last time tag; it is handed to the fit
  // thread with each order.
  const double now = static_cast<double>(FCRM->GetLastTimeTag()) * FCRM->GlobalResolution();
  const TDecayWindow w = DecayDisplayWindow(*FCRM, FNumPIEWindows);
  // Both sizes are checked because channels added since the last Restart have no curve yet.
  for (size_t i = 0; i < MainCurves.size() && i < FChannels.size(); ++i)
    FillCurve(FChannels[i], *MainCurves[i], w, false, FBuffers->Main);
  if (FDoFitting) {
    try {
      if (OnlineFit && !FFitFrozen) {
        OnlineFit->SetDecayResolution(w.Res);
        // Results are fetched and histograms handed over only while the thread is ready, so a
        // running fit is not disturbed.
        if (OnlineFit->Fitterstatus() == fsReady) {
          const uint32_t crc = OnlineFit->GetCurveCRC();
          // The checksum is shared with RedrawIcon. Whichever redraw comes first moves the fit
          // into the one fit plot, and the other then finds nothing new.
          if (OnlineFit->HasFit() && crc != FFitCurveCrc) {
            FFitCurveCrc = crc;
            for (int32_t j = 0; j < static_cast<int32_t>(MainCurves.size()); ++j)
              if (auto fit = OnlineFit->GetLTFit(j); fit && fit->IsCalculated()) FFitPlot->SetLTFit(j, fit.get());
          }
        }
      }
      DrawPlotInto(Canvas, *FFitPlot, Rect);
      // The next order follows the drawing. The first fit does not wait, since HasFit is still
      // false; later ones start only when the waiting time is over.
      if (OnlineFit && !FFitFrozen && OnlineFit->Fitterstatus() == fsReady &&
          (!OnlineFit->HasFit() || OnlineFit->GetWaitingTimeIsOver())) {
        for (int32_t j = 0; j < static_cast<int32_t>(MainCurves.size()); ++j) {
          const auto y = MainCurves[static_cast<size_t>(j)]->YArray();
          OnlineFit->SetHistogram(j, std::vector<float>(y.begin(), y.end()));
        }
        OnlineFit->SetCurrentTime(now);
        OnlineFit->StartNextFit();
      }
    } catch (const std::exception&) {
      LiveLogWarn("OnlineFit-Exception: transfer Data from Fit to Visualizer");
    }
    // While fitting is on, the fit plot takes the whole area and the plots per PIE window are not
    // drawn.
    return;
  }
  // Whole pixels: 1000 pixels for three plots give 333 each, and the last pixel column stays
  // empty.
  const int32_t width = Rect.width() / P;
  try {
    for (int32_t k = 0; k < NumMainPlots(); ++k) {
      TTimeTrace& plot = *MainPlots[static_cast<size_t>(k)];
      plot.SetXMaxFixed(w.Window);
      plot.SetXHasMaxFixed(true);
      plot.SetXPrefix(PrefixFromWindow(w.Window));
      plot.Rescale();
      DrawPlotInto(Canvas, plot, QRect(Rect.left() + k * width, Rect.top(), width, Rect.height()));
    }
  } catch (const std::exception&) {
    LiveLogWarn("LiveView Exception: Draw Main Curve");
  }
}

// The caller holds GlobalLock; the fit plot's own lock is taken inside it. The other methods that
// need both use the same order, which has to stay so to avoid a deadlock.
void TLiveHistograms::FitDisplayOfSelected() {
  if (!FitCurve || !ResidsCurve) return;
  const int32_t channels = static_cast<int32_t>(IconCurves.size());
  // A negative selection falls back to channel 0. With no channels at all s is 0 too, and the test
  // against channels below then skips the display.
  const int32_t s = std::clamp(FFitPlot->SelectedChannel(), 0, std::max(channels - 1, 0));
  // Cleared before the fit is looked up, so a channel without a calculated fit shows no curves
  // left over from another one.
  FitCurve->Clear();
  ResidsCurve->Clear();
  std::lock_guard lock(FFitPlot->Lock());
  TInitFLIMBase* fit = FFitPlot->GetDecayFit(s);
  const int32_t m = FFitPlot->GetFSelectedModel();
  if (fit && fit->IsCalculated() && m < fit->NumModels() && s < channels)
    if (const TModelDataExp* model = fit->GetModelData(m)) {
      const auto& decayFit = model->DecayFit();
      const auto& resids = model->Resids();
      const int32_t P = static_cast<int32_t>(std::min(decayFit.size(), resids.size()));
      FitCurve->SetNumPoints(P);
      ResidsCurve->SetNumPoints(P);
      ResidsCurve->SetColor(FChannels[static_cast<size_t>(s)].Color);
      const std::vector<float> decay = fit->Decays().empty() ? std::vector<float>() : fit->Decays()[0];
      const auto& axis = fit->TimeAxis();
      const auto& mask = fit->DecayMask();
      const auto& widths = fit->SmartBinning();
      TCurve& icon = *IconCurves[static_cast<size_t>(s)];
      icon.SetNumPoints(static_cast<int32_t>(decay.size()));
      int32_t c = 0;
      for (int32_t j = 0; j < P; ++j) {
        const size_t u = static_cast<size_t>(j);
        const double x = u < axis.size() ? axis[u] : 0;
        // Only bins inside the fit mask go into the fit and residual curves, packed one after
        // another by c. The data curve below is indexed by j and keeps the masked bins too.
        if (u < mask.size() && mask[u] > 0) {
          FitCurve->SetX(c, x);
          FitCurve->SetY(c, decayFit[u]);
          ResidsCurve->SetX(c, x);
          ResidsCurve->SetY(c, resids[u]);
          ++c;
        }
        if (u < decay.size()) {
          // A merged bin holds the sum of several original bins, so it is divided by its width: 40
          // counts in a bin of width 4 are drawn as 10. The lower limit of 1 prevents a division
          // by zero.
          const int32_t bw = u < widths.size() ? std::max(widths[u], 1) : 1;
          icon.SetX(j, x);
          icon.SetY(j, decay[u] / bw);
        }
      }
      FitCurve->SetNumPoints(std::max(c - 1, 0));
      ResidsCurve->SetNumPoints(std::max(c - 1, 0));
      icon.RecalcStatistics();
    }
  FitCurve->RecalcStatistics();
  ResidsCurve->RecalcStatistics();
}

void TLiveHistograms::RedrawIcon(QPainter& Canvas, QRect& Rect) {
  if (!LiveMeasurement() || !FCRM) return;
  TLiveViewBase::RedrawIcon(Canvas, Rect);
  std::lock_guard<std::mutex> g(GlobalLock);
  const TDecayWindow w = DecayDisplayWindow(*FCRM, FNumPIEWindows);
  const double now = static_cast<double>(FCRM->GetLastTimeTag()) * FCRM->GlobalResolution();
  // A channel whose curve cannot be filled keeps a width of 0, while the others are still measured
  // because each has its own try block.
  std::vector<float> widths(IconCurves.size(), 0.0f);
  for (size_t i = 0; i < IconCurves.size() && i < FChannels.size(); ++i) {
    try {
      const int32_t n = FillCurve(FChannels[i], *IconCurves[i], w, !FChannels[i].CD, FBuffers->Icon);
      // Measured over the n fresh bins only, so the older points kept beyond a shrunken window do
      // not count.
      widths[i] = HalfMaxWidth(*IconCurves[i], n, w.Res);
    } catch (const std::exception&) {
      LiveLogWarn("OnlineFit-Exception: Draw IconCurve");
    }
  }
  {
    // The finished list is swapped in as a whole under its own lock, so FWHMValues never sees a
    // half-filled one and needs no GlobalLock.
    std::lock_guard<std::mutex> gw(FFWHMLock);
    FFWHMValues = std::move(widths);
  }
  Canvas.fillRect(Rect, ToQColor(StyleColors().Panel));
  Canvas.setPen(Qt::white);
  if (FDoFitting && OnlineFit && !FFitFrozen) {
    try {
      OnlineFit->SetDecayResolution(w.Res);
      if (OnlineFit->Fitterstatus() == fsReady) {
        const uint32_t crc = OnlineFit->GetCurveCRC();
        if (OnlineFit->HasFit() && crc != FFitCurveCrc) {
          FFitCurveCrc = crc;
          for (int32_t j = 0; j < static_cast<int32_t>(IconCurves.size()); ++j)
            if (auto fit = OnlineFit->GetLTFit(j); fit && fit->IsCalculated()) FFitPlot->SetLTFit(j, fit.get());
        }
        if (!OnlineFit->HasFit() || OnlineFit->GetWaitingTimeIsOver()) {
          for (int32_t j = 0; j < static_cast<int32_t>(IconCurves.size()); ++j) {
            const auto y = IconCurves[static_cast<size_t>(j)]->YArray();
            OnlineFit->SetHistogram(j, std::vector<float>(y.begin(), y.end()));
          }
          OnlineFit->SetCurrentTime(now);
          OnlineFit->StartNextFit();
        }
      }
    } catch (const std::exception&) {
      LiveLogWarn("OnlineFit-Exception: transfer Data from Fit to Visualizer");
    }
  }
  // This has to follow the width measurement and the handover to the fit thread. It overwrites the
  // selected channel's icon curve with the fitted, rebinned decay, which must not go back to the
  // thread as a histogram.
  if (FDoFitting) FitDisplayOfSelected();
  try {
    IconPlot->Rescale();
    DrawPlotInto(Canvas, *IconPlot, Rect);
  } catch (const std::exception&) {
    LiveLogWarn("LiveView Exception: Draw Icon Curve");
  }
}

void TLiveHistograms::StatusOut(QPainter& Canvas, const QRect& Rect) {
  std::vector<TColor> colors;
  {
    // The colours are copied and the lock is released before drawing, so painting the status line
    // does not hold up the other users of the plots.
    std::lock_guard<std::mutex> g(GlobalLock);
    for (const TCurve* c : MainCurves) colors.push_back(c->Color());
  }
  DrawFWHMCells(Canvas, Rect, colors, FWHMValues());
}

void TLiveHistograms::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, QPoint) {
  // MouseMove is not told about buttons, so the left one is remembered here for it.
  if (Button == Qt::LeftButton) FLeftDown = true;
}

void TLiveHistograms::MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers, QPoint) {
  if (Button == Qt::LeftButton) FLeftDown = false;
}

// With fitting on, the fit plot gets the position; otherwise only the first main plot reacts.
void TLiveHistograms::MouseMove(Qt::KeyboardModifiers, QPoint P) {
  {
    std::lock_guard<std::mutex> g(GlobalLock);
    TMouseOver over;
    const TShiftState shift = FLeftDown ? ShiftBit(ssLeft) : TShiftState{0};
    if (FDoFitting)
      FFitPlot->ProcessMouseOver(P.x(), P.y(), shift, over, false);
    else if (!MainPlots.empty())
      MainPlots.front()->ProcessMouseOver(P.x(), P.y(), shift, over, false);
  }
  // Called after the lock is released, because RedrawMain takes GlobalLock itself and a std::mutex
  // cannot be locked twice by one thread.
  ForceRedrawMain();
}

void TLiveHistograms::MouseClick(QPoint) {
  if (!FDoFitting) return;
  {
    std::lock_guard<std::mutex> g(GlobalLock);
    FFitPlot->PerformClick();
  }
  ForceRedrawMain();
}

// Works in stages: let a running fit end, freeze the exchange, store the decays and hand them to
// the thread, wait for the last fit, then attach the fits and save the results. Returns the first
// stored result, or null if there was no measurement, analysis, catalog or bin. The fit thread is
// given up in each of these cases.
TVMRObject* TLiveHistograms::AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx, const TOnGetTags& AOnGetTags,
                                              TVMRObject* ParentWJF, TVMRObject* ParentSDVR,
                                              const std::string& SeriesAdd) {
  LiveLogInfo("start: LiveView: AddDatatoCatalog");
  TVMRObject* first = nullptr;
  bool finished = true;
  if (LiveMeasurement() && FCRM && Catalog) {
    const bool fitting = FDoFitting && OnlineFit;
    if (fitting) {
      LiveLogDebug("Fit before waiting (1)");
      // A fit still under way ends before the stored histograms go to the thread.
      if (OnlineFit->Fitterstatus() == fsWorking) finished = OnlineFit->WaitForFit(OnWaitForFit);
      LiveLogInfo("Ready (1)");
      // The drawings leave the thread alone from now on: only this storage starts its last fit.
      FFitFrozen = true;
    }
    // Bins count from 0, so a highest bin of 999 gives 1000 points. The storage covers this full
    // range and not the window chosen for display.
    const int32_t n = FCRM->GetMaxDTime() + 1;
    const double res = FCRM->DecayResolution();
    std::vector<TVMROnlineTCSPC*> results;
    bool hasFit = false;  // the last fit of every stored histogram reached the fit plot
    if (n > 0) {
      if (fitting) OnlineFit->SetDecayResolution(res);
      // Held until the results are saved, including the wait for the last fit; GetCurveData4Py
      // waits for its buffers that long. GlobalLock is taken inside this lock, never the other way
      // round.
      std::lock_guard<std::mutex> gb(FOtherBufferLock);
      TFillBuffers& b = FBuffers->Other;
      for (size_t i = 0; i < IconCurves.size() && i < FChannels.size(); ++i) {
        const THistChannels& e = FChannels[i];
        auto* curve = Catalog->NewObject<TVMRTCSPCCurve>();
        curve->SetName("Ch." + std::to_string(e.Channel));
        curve->SetNumPoints(n);
        curve->SetColor(e.Color);
        // A custom decay brings its own set of channels. A plain channel sets its one bit, and a
        // number outside 0 to 255 leaves the set empty.
        curve->SetChannels(e.CD ? e.CD->Channels() : [&] {
          TChannelSet s;
          if (e.Channel >= 0 && e.Channel < 256) s.set(static_cast<size_t>(e.Channel));
          return s;
        }());
        curve->SetXAxis(0, res);
        curve->SetIsSmartBinned(false);
        std::vector<float> single(static_cast<size_t>(n));
        {
          std::lock_guard<std::mutex> g(GlobalLock);
          if (e.CD) {
            uint16_t top = 0;
            e.CD->GetDecay(*b.Decay, top);
            for (int32_t j = 0; j < n; ++j) b.Counts[static_cast<size_t>(j)] = std::llround((*b.Decay)[static_cast<size_t>(j)]);
          } else {
            FCRM->GetHisto(e.Channel, b.Counts.data(), static_cast<uint16_t>(std::min(n, kBins)));
          }
          b.X.resize(static_cast<size_t>(n));
          b.Y.resize(static_cast<size_t>(n));
          for (int32_t j = 0; j < n; ++j) {
            const double y = e.CD ? (*b.Decay)[static_cast<size_t>(j)] : static_cast<double>(b.Counts[static_cast<size_t>(j)]);
            b.X[static_cast<size_t>(j)] = j * res;
            b.Y[static_cast<size_t>(j)] = y;
            curve->SetBinningPoint(j, 1);
            curve->SetCurvePoint(j, y);
            single[static_cast<size_t>(j)] = static_cast<float>(y);
          }
          IconCurves[i]->Update(b.X, b.Y);
        }
        if (fitting) OnlineFit->SetHistogram(static_cast<int32_t>(i), std::move(single));
        // The block above has released GlobalLock by now, which matters because the view's own
        // drawing methods take it.
        DrawViewIcon(*this, curve->IconBitmap());
        if (ParentWJF) curve->AddNewSource(ParentWJF);
        if (ParentSDVR) curve->AddNewSource(ParentSDVR);
        if (AOnGetTags) AOnGetTags(this, curve);
        auto* result = Catalog->NewObject<TVMROnlineTCSPC>();
        result->SetName(SeriesAdd + "Decay Ch." + std::to_string(e.Channel));
        result->SetTCSPCCurve(curve);
        result->SetGroupIndex(LVIdx);
        // Stays false unless the models have been written successfully below, so a failed fit
        // still leaves a valid result with its decay.
        result->SetHasFit(false);
        results.push_back(result);
      }
      LiveLogDebug("Fit before waiting (2)");
      if (fitting && !finished) {
        // The user stopped the wait for the fit under way: the last fit is not waited for again.
        LiveLogWarn("LiveView: the last decay fit was stopped; the decays are stored without a fit");
      } else if (fitting) {
        try {
          OnlineFit->StartNextFit();
          // The last fit is waited for however long it takes (the user may stop the wait), and
          // stored only when it fitted every stored histogram: never a fit of the run before it.
          finished = OnlineFit->WaitForFit(OnWaitForFit);
          std::vector<std::unique_ptr<TInitFLIMBase>> fits;
          bool whole = finished && OnlineFit->HasFit();
          for (size_t j = 0; whole && j < IconCurves.size(); ++j) {
            fits.push_back(OnlineFit->GetLTFit(static_cast<int32_t>(j)));
            whole = fits.back() && fits.back()->IsCalculated();
          }
          // The fits are collected first and passed on only when complete, so the fit plot does
          // not end up with the last fit for some channels and an older one for others.
          if (whole) {
            std::lock_guard<std::mutex> g(GlobalLock);
            for (size_t j = 0; j < fits.size(); ++j)
              FFitPlot->SetLTFit(static_cast<int32_t>(j), fits[j].get());
            hasFit = true;
          } else {
            LiveLogWarn(
                finished ? "LiveView: the last decay fit failed; the decays are stored without a fit"
                         : "LiveView: the last decay fit was stopped; the decays are stored without a fit");
          }
        } catch (const std::exception&) {
          LiveLogWarn("LiveView Exception: AddDatatoCatalog");
        }
        LiveLogInfo("Fit ready (2)");
      }
      for (size_t i = 0; i < results.size(); ++i) {
        TVMROnlineTCSPC* result = results[i];
        if (fitting && hasFit) {
          try {
            std::lock_guard<std::mutex> g(GlobalLock);
            std::lock_guard lock(FFitPlot->Lock());
            if (TInitFLIMBase* fit = FFitPlot->GetDecayFit(static_cast<int32_t>(i))) {
              result->SetSelectedFitCurve(std::clamp(FFitPlot->GetFSelectedModel(), 0, std::max(fit->NumModels() - 1, 0)));
              // A fit may have fewer models than a result has slots: with 4 models, slots 0 to 3
              // are filled and slots 4 and 5 are set to null.
              const int32_t k = std::min(fit->NumModels(), kFitModels);
              std::vector<TVMRFittedCurveIRF*> fitted;
              for (int32_t m = 0; m < k; ++m) fitted.push_back(Catalog->NewObject<TVMRFittedCurveIRF>());
              if (SaveInitFLIM(fitted, result->TCSPCCurve(), fit)) {
                for (int32_t m = 0; m < kFitModels; ++m)
                  result->SetFitCurves(m, m < k ? fitted[static_cast<size_t>(m)] : nullptr);
                result->SetHasFit(true);
              }
            }
          } catch (const std::exception&) {
            LiveLogWarn("LiveView Exception: AddDatatoCatalog");
          }
        }
        if (TVMRTCSPCCurve* c = result->TCSPCCurve()) result->IconBitmap() = c->IconBitmap();
        // Saved after the fit curves and the icon are set, and also when attaching the fit failed,
        // so the decay itself is kept.
        result->SaveToFile();
        if (AOnGetTags) AOnGetTags(this, result);
        if (!first) first = result;
      }
    }
    if (DoAutoExportASCII()) ExportStoredDecays(Catalog->BaseFolder(), results, fitting && hasFit);
  }
  LiveLogInfo("End: LiveView: AddDatatoCatalog");
  // If the user stopped the wait, the thread is retired without joining; joining would block the
  // GUI thread on the very fit the user no longer wanted to wait for.
  StopFitThread(finished);
  return first;
}

void TLiveHistograms::ExportStoredDecays(const std::string& CatalogFolder,
                                         const std::vector<TVMROnlineTCSPC*>& Results, bool WithFit) {
  // No file at all rather than an empty one that passes for the run's histogram.
  if (Results.empty()) {
    LiveLogWarn("AutoExport: no decay was stored, nothing is exported.");
    return;
  }
  const std::string file = GetExportFileName(CatalogFolder, FExportPrefix + Name(), ".dat");
  if (file.empty()) {
    LiveLogInfo("AutoExport: Export path not valid.");
    return;
  }
  bool written = false;
  if (WithFit) {
    std::lock_guard<std::mutex> g(GlobalLock);
    written = FFitPlot->ExportASCII(false, file);
  } else {
    // A plot of the stored histograms of its own: the icon plot's curves follow the drawing (its
    // selected channel shows the fitted decay), and its fit curves are those of an older fit.
    TTCSPCPlot plot(TPlotRect{0, 0, 10, 10}, nullptr);
    std::vector<double> x, y;
    // Results were created in the order of FChannels, so the same index gives the colour and name
    // of a stored decay.
    for (size_t i = 0; i < Results.size() && i < FChannels.size(); ++i) {
      TVMRTCSPCCurve* stored = Results[i]->TCSPCCurve();
      if (!stored) continue;
      const std::vector<TCurvePoint>& points = stored->CurveData();
      x.resize(points.size());
      y.resize(points.size());
      for (size_t j = 0; j < points.size(); ++j) {
        x[j] = points[j].X;
        y[j] = points[j].Y;
      }
      plot.NewCurve(FChannels[i].Color, FChannels[i].Name, nullptr)->Update(x, y);
    }
    written = plot.ExportASCIIDefault(false, file);
  }
  if (!written) LiveLogWarn("AutoExport: the decays could not be written to \"" + file + "\".");
}

int32_t TLiveHistograms::GetNumCurves4Py() { return static_cast<int32_t>(FChannels.size()); }

std::string TLiveHistograms::GetCurveName4Py(int32_t Idx) {
  return Idx >= 0 && Idx < GetNumCurves4Py() ? FChannels[static_cast<size_t>(Idx)].Name : std::string();
}

// One parameter set per channel, but none while there is no running measurement or the fitting is
// off.
int32_t TLiveHistograms::GetNumParams4Py() {
  return LiveMeasurement() && FCRM && FDoFitting ? static_cast<int32_t>(FChannels.size()) : 0;
}

std::string TLiveHistograms::GetParamName4Py(int32_t Idx) {
  return Idx >= 0 && Idx < GetNumParams4Py() ? FChannels[static_cast<size_t>(Idx)].Name : std::string();
}

namespace {
// The caller holds GlobalLock, and the plot's lock is added here for the time of the copy. The
// script accessors can then read the copy without any lock. Null means that there is no calculated
// fit or that copying it failed.
std::unique_ptr<TInitFLIMBase> DeepCopyOfFit(TFittingVisualizerGPU& Plot, int32_t Idx, const TLiveViewBase& View) {
  try {
    std::lock_guard lock(Plot.Lock());
    if (TInitFLIMBase* f = Plot.GetDecayFit(Idx); f && f->IsCalculated()) return f->Copy();
  } catch (const std::exception& e) {
    View.LiveLogWarn("Getting deep-copy of fit raised exception. Class: " + ExceptionClassName(e) +
                     ", Message: " + e.what());
  }
  return nullptr;
}
}  // namespace

// True means that at least the decay was filled in; missing fits show as empty fit lists. False is
// returned for an index out of range or without a running measurement.
bool TLiveHistograms::GetCurveData4Py(int32_t Idx, TCurveData4Py& Data) {
  if (Idx < 0 || Idx >= GetNumCurves4Py() || !LiveMeasurement() || !FCRM) return false;
  const THistChannels& e = FChannels[static_cast<size_t>(Idx)];
  Data.Name = e.Name;
  Data.AxisTitleX = e.Name + ", PIE Window " + std::to_string(e.PIEIdx + 1) + ", Time";
  Data.AxisTitleY = "Intensity";
  std::unique_lock<std::mutex> g(GlobalLock);
  if (!MainPlots.empty()) {
    const TTimeTrace& p = *MainPlots.front();
    Data.UnitX = p.XUnit();
    Data.UnitY = p.YUnit();
    Data.DispPrefixX = p.XPrefix();
    Data.DispPrefixY = p.YPrefix();
  } else {
    // Before the first restart: the units the main plots will have.
    Data.UnitX = "s";
    Data.UnitY = "Counts";
    Data.DispPrefixX = pfNano;
    Data.DispPrefixY = pfNone;
  }
  // Released before FOtherBufferLock is requested. The storage takes GlobalLock while it holds
  // that lock, so keeping this one here could leave the two threads waiting for each other.
  g.unlock();
  const TDecayWindow w = DecayDisplayWindow(*FCRM, FNumPIEWindows);
  {
    std::lock_guard<std::mutex> gb(FOtherBufferLock);
    FillBuffers(e, w, FBuffers->Other);
    Data.DataX = FBuffers->Other.X;
    Data.DataY = FBuffers->Other.Y;
  }
  Data.FitNames.clear();
  Data.FitsX.clear();
  Data.FitsY.clear();
  if (!FDoFitting) return true;
  std::unique_ptr<TInitFLIMBase> copy;
  {
    std::lock_guard<std::mutex> gl(GlobalLock);
    copy = DeepCopyOfFit(*FFitPlot, Idx, *this);
  }
  if (!copy) return true;
  try {
    const int32_t M = copy->NumModels();
    // Limited to the bins that have both a time and a count; a fit without decays gives 0 points.
    const size_t P = std::min(copy->TimeAxis().size(), copy->Decays().empty() ? size_t{0} : copy->Decays()[0].size());
    // The instrument response is filled in only if the caller passed the TCSPC variant of the
    // structure; for any other the pointer is null.
    auto* tcspc = dynamic_cast<TCurveData4PyTCSPC*>(&Data);
    Data.FitNames.assign(static_cast<size_t>(M), std::string());
    Data.FitsX.assign(static_cast<size_t>(M), std::vector<float>(P));
    Data.FitsY.assign(static_cast<size_t>(M), std::vector<float>(P));
    if (tcspc) tcspc->IRF.assign(static_cast<size_t>(M), std::vector<float>(P));
    const auto& widths = copy->SmartBinning();
    for (int32_t j = 0; j < M; ++j) {
      const TModelDataExp* model = copy->GetModelData(j);
      // A missing model keeps its empty name and zero values, so the position in the lists remains
      // the model's index.
      if (!model) continue;
      const size_t u = static_cast<size_t>(j);
      Data.FitNames[u] = model->ModelName();
      for (size_t p = 0; p < P; ++p) {
        Data.FitsX[u][p] = copy->TimeAxis()[p];
        // Same scaling as in the icon plot: the fitted value of a merged bin is divided by its
        // width to match the unmerged decay in DataY.
        const float bw = p < widths.size() ? static_cast<float>(std::max(widths[p], 1)) : 1.0f;
        Data.FitsY[u][p] = p < model->DecayFit().size() ? model->DecayFit()[p] / bw : 0.0f;
        if (tcspc && p < model->IRF().size()) tcspc->IRF[u][p] = model->IRF()[p];
      }
    }
  } catch (const std::exception& ex) {
    LiveLogWarn("Filling data structure raised exception. Class: " + ExceptionClassName(ex) + ", Message: " + ex.what());
  }
  return true;
}

bool TLiveHistograms::GetParamData4Py(int32_t Idx, TParamSets4Py& Data) {
  if (Idx < 0 || Idx >= GetNumCurves4Py() || !LiveMeasurement() || !FCRM || !FDoFitting) return false;
  std::unique_ptr<TInitFLIMBase> copy;
  {
    std::lock_guard<std::mutex> g(GlobalLock);
    copy = DeepCopyOfFit(*FFitPlot, Idx, *this);
  }
  // Without a calculated fit the call still succeeds and leaves Data as it was.
  if (!copy) return true;
  Data.clear();
  for (int32_t j = 0; j < copy->NumModels(); ++j) {
    auto set = std::make_unique<TParamSet4Py>();
    if (const TModelDataExp* model = copy->GetModelData(j); model && model->IsPlotted()) {
      set->ParamSetName = model->ModelName();
      for (int32_t k = 0; k < model->NumPar(); ++k)
        if (const TGPUFitParamObj* p = model->GetFitParam(k); p && p->IsPlotted)
          set->Parameters.push_back({p->Name, p->FittedValue, p->StdDev, p->ParameterUnit, p->Prefix});
      set->Parameters.push_back({"Chi2", model->Chi2(), 0, "", pfNone});
    }
    // A model that is missing or not plotted adds an empty set, so that entry j still belongs to
    // model j.
    Data.push_back(std::move(set));
  }
  return true;
}

}  // namespace vsk

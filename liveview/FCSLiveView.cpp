/*
 * Shows the averaged correlation curves of a run in a main plot and an icon plot, serves them to
 * scripts and stores them in the catalog at the end. The correlator leaves a summed curve, its
 * deviations and the latest single curve in a shared result; the redraws copy from it when its
 * checksum has changed and divide the sum by the number of curves. Restart has to come first,
 * since it sizes the plot curves and writes their lag times. Each plot has its own lock, taken
 * before the result's CurveLock. The catalog gets its values from the shared result and not from
 * the plots, so a curve that was never drawn is stored too.
 */
#include "liveview/FCSLiveView.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "data/VMRCatalog.h"
#include "data/VMRCurve.h"
#include "data/VMRTCSPCResult.h"
#include "engine/PIEMaker.h"
#include "fitting/opencl/OpenCLDevice.h"
#include "liveview/LiveContext.h"
#include "liveview/LivePlotSupport.h"
#include "liveview/online/FCSTracer.h"
#include "liveview/online/OnlineCorrelator.h"
#include "ui/plot/BASEFitted.h"
#include "ui/plot/Curve.h"

namespace vsk {

namespace {

// The first lag points hold the shot-noise spike and are never shown or stored.
constexpr int32_t kSkip = 4;

// A set number other than 0 and 1 is read as AB.
float SetValue(const onlinefcs::TFCSValue& v, int32_t Set) { return Set == 0 ? v.AA : Set == 1 ? v.BB : v.AB; }

const char* const kPyNames[3] = {"AA", "BB", "AB"};

// Used for the main, the icon and the export plot, so their axes agree. The Y limits are left free
// for Rescale to follow the data.
void SetUpPlot(TFCSPlot& Plot) {
  Plot.SetYTitle("G(t)");
  Plot.SetXTitle("Correlation time");
  Plot.SetXUnit("s");
  Plot.SetXPrefix(pfMilli);
  Plot.SetYHasMinFixed(false);
  Plot.SetYHasMaxFixed(false);
}

}  // namespace

// Null entries are skipped and take no room. From left edge 0 the colour box covers pixels 5 to 14
// and the text starts at 20; a name 8 pixels wide puts the next entry's edge at 28. Save and
// restore keep the caller's pen and background mode.
void DrawCurveLegend(QPainter& Canvas, const QRect& Rect, std::initializer_list<const TCurve*> Curves) {
  Canvas.save();
  const QFontMetrics fm = Canvas.fontMetrics();
  int32_t left = Rect.left();
  for (const TCurve* c : Curves) {
    if (!c) continue;
    const QString name = QString::fromStdString(c->Name());
    Canvas.fillRect(QRect(QPoint(left + 5, Rect.top() + 1), QPoint(left + 15 - 1, Rect.bottom() - 1)), ToQColor(c->Color()));
    Canvas.setPen(ToQColor(kLiveTextColor));
    Canvas.setBackgroundMode(Qt::TransparentMode);
    Canvas.drawText(left + 20, Rect.top() + fm.ascent(), name);
    left += fm.horizontalAdvance(name) + 20;
  }
  Canvas.restore();
}

// The curves are created once and Restart merely resizes them, so the pointers kept here go on
// being used from run to run.
TFCSLiveView::TFCSLiveView() {
  SetName("FCS");
  FCSPlot = std::make_unique<TFCSPlot>(TPlotRect{0, 0, 10, 10}, nullptr);
  SetUpPlot(*FCSPlot);
  FCSPlot->SetHasGlidingMax(true);
  MainA = FCSPlot->NewCurve(kFCSColorA, "A", nullptr);
  MainB = FCSPlot->NewCurve(kFCSColorB, "B", nullptr);
  MainAB = FCSPlot->NewCurve(kFCSColorAB, "AB", nullptr);
  for (TCurve* c : {MainA, MainB, MainAB}) c->SetHasDY(true);
  IconPlot = std::make_unique<TFCSPlot>(TPlotRect{0, 0, 10, 10}, nullptr);
  SetUpPlot(*IconPlot);
  IconPlot->SetForceNoAxis(true);
  IconA = IconPlot->NewCurve(kFCSColorA, "A", nullptr);
  IconB = IconPlot->NewCurve(kFCSColorB, "B", nullptr);
  IconAB = IconPlot->NewCurve(kFCSColorAB, "AB", nullptr);
}

// The threads must end while the plots and this class's overrides still exist, which is no longer
// so in the base destructor.
TFCSLiveView::~TFCSLiveView() { StopThreads(); }

// Packs the shown sets to the front: with A and AB shown, Sets starts with 0, 2 and the result is
// 2. Entries past the count are not written and must not be read.
int32_t TFCSLiveView::ShownSets(int32_t (&Sets)[3]) const {
  int32_t n = 0;
  for (int32_t s = 0; s < 3; ++s)
    if (Shown(s)) Sets[n++] = s;
  return n;
}

void TFCSLiveView::Restart() {
  TLiveViewBase::Restart();
  // Both plot locks are taken in one step, which avoids a deadlock between them; CurveLock follows
  // further down, in the same order as in the redraws.
  std::scoped_lock g(FPlotLock, FIconLock);
  // Clearing the remembered checksums makes the next redraws copy the result afresh.
  MainCurveCRC = 0;
  IconCurveCRC = 0;
  // With FAsOszi the latest single curve is drawn, for which RedrawMain copies no deviations, so
  // the error bars are switched off.
  for (TCurve* c : {MainA, MainB, MainAB}) c->SetHasDY(!FAsOszi);
  if (!FFCS || !FFCS->OFR()) return;
  TOnlineFCSResult& ofr = *FFCS->OFR();
  std::lock_guard<std::mutex> c(ofr.CurveLock);
  // The shorter axis counts, so the loop below cannot read past RealXAxis.
  const int32_t n = static_cast<int32_t>(std::min(ofr.XAxis.size(), ofr.RealXAxis.size()));
  for (int32_t s = 0; s < 3; ++s) {
    for (TCurve* curve : {MainCurve(s), IconCurve(s)}) {
      // Hidden sets get no points. Shown ones start as a zero line over the real lag times until
      // the first data arrive.
      curve->SetNumPoints(Shown(s) ? n : 0);
      for (int32_t i = 0; i < curve->NumPoints(); ++i) {
        curve->SetX(i, ofr.RealXAxis[static_cast<size_t>(i)]);
        curve->SetY(i, 0);
        curve->SetDY(i, 0);
      }
    }
  }
}

void TFCSLiveView::RedrawMain(QPainter& Canvas, const QRect& Rect) {
  if (!LiveMeasurement() || !FFCS || !FFCS->OFR()) return;
  TOnlineFCSResult& ofr = *FFCS->OFR();
  const QColor panel = ToQColor(StyleColors().Panel);
  Canvas.fillRect(Rect, panel);
  std::lock_guard<std::mutex> g(FPlotLock);
  // The first shown curve serves as reference for the point limit and the left edge of the axis.
  // With none shown, an empty plot is painted.
  TCurve* ref = FShowA ? MainA : FShowB ? MainB : FShowAB ? MainAB : nullptr;
  if (ref) {
    int32_t sets[3];
    const int32_t ns = ShownSets(sets);
    for (int32_t j = 0; j < ns; ++j) {
      TCurve* c = MainCurve(sets[j]);
      // The copy loop starts behind these points; holding them at 0 keeps the spike out of the
      // statistics.
      for (int32_t i = 0; i < std::min(kSkip, c->NumPoints()); ++i) {
        c->SetY(i, 0);
        c->SetDY(i, 0);
      }
    }
    {
      std::lock_guard<std::mutex> c(ofr.CurveLock);
      // An unchanged checksum spares the copying at redraws without new data. The count test also
      // guards the division by num.
      if (ofr.NumCurves > 0 && MainCurveCRC != ofr.CurveCrc) {
        const double num = ofr.NumCurves;
        for (int32_t j = 0; j < ns; ++j) {
          TCurve* curve = MainCurve(sets[j]);
          // The plot curves were sized at Restart and the result's arrays are sized elsewhere, so
          // the shortest of them limits the loop.
          const int32_t top = std::min({ref->NumPoints(), curve->NumPoints(), static_cast<int32_t>(ofr.FinalCurve.size()),
                                        static_cast<int32_t>(ofr.FinalSTD.size()),
                                        static_cast<int32_t>(ofr.CurrentCurve.size())});
          for (int32_t i = kSkip; i < top; ++i) {
            const size_t k = static_cast<size_t>(i);
            if (FAsOszi) {
              const float v = SetValue(ofr.CurrentCurve[k], sets[j]);
              // A value that is not a number leaves the point as it was before, so a gap in the
              // data does not break the line.
              if (!std::isnan(v)) curve->SetY(i, v);
            } else {
              const float v = SetValue(ofr.FinalCurve[k], sets[j]);
              if (std::isnan(v)) continue;
              // FinalCurve is a sum over the curves: 5.0 from 4 curves is drawn as 1.25. FinalSTD
              // is taken as it stands, without division.
              curve->SetY(i, v / num);
              curve->SetDY(i, SetValue(ofr.FinalSTD[k], sets[j]));
            }
          }
        }
        // Remembered while CurveLock is still held, so the checksum belongs to the data just
        // copied.
        MainCurveCRC = ofr.CurveCrc;
      }
    }
    for (TCurve* c : {MainA, MainB, MainAB}) c->RecalcStatistics();
    if (ref->NumPoints() > kSkip) {
      // The axis begins at the fifth lag point, index 4, which puts the skipped ones outside the
      // picture.
      FCSPlot->SetXHasMinFixed(true);
      FCSPlot->SetXMinFixed(ref->GetX(kSkip));
    }
  }
  Canvas.fillRect(Rect, panel);
  FCSPlot->Rescale();
  DrawPlotInto(Canvas, *FCSPlot, Rect);
}

void TFCSLiveView::RedrawIcon(QPainter& Canvas, QRect& Rect) {
  if (!LiveMeasurement()) return;
  TLiveViewBase::RedrawIcon(Canvas, Rect);
  // A lock of its own lets the icon be drawn while the main plot is being painted.
  std::lock_guard<std::mutex> g(FIconLock);
  TCurve* ref = nullptr;
  // Unlike in RedrawMain, the reference must also have points, so before a Restart has sized the
  // curves the icon is drawn empty.
  for (int32_t s = 0; s < 3 && !ref; ++s)
    if (Shown(s) && IconCurve(s)->NumPoints() > 0) ref = IconCurve(s);
  if (ref && FFCS && FFCS->OFR()) {
    TOnlineFCSResult& ofr = *FFCS->OFR();
    {
      std::lock_guard<std::mutex> c(ofr.CurveLock);
      if (ofr.NumCurves > 0 && IconCurveCRC != ofr.CurveCrc) {
        if (ref->NumPoints() > kSkip) {
          const double num = ofr.NumCurves;
          for (int32_t s = 0; s < 3; ++s) {
            if (!Shown(s)) continue;
            TCurve* curve = IconCurve(s);
            const int32_t top = std::min({curve->NumPoints(), static_cast<int32_t>(ofr.FinalCurve.size()),
                                          static_cast<int32_t>(ofr.CurrentCurve.size())});
            for (int32_t i = kSkip; i < top; ++i) {
              const size_t k = static_cast<size_t>(i);
              const float v = FAsOszi ? SetValue(ofr.CurrentCurve[k], s) : SetValue(ofr.FinalCurve[k], s);
              // The latest curve is taken as it is and the summed one is averaged. No deviations
              // are copied, as the icon's curves are not set up to show them.
              if (!std::isnan(v)) curve->SetY(i, FAsOszi ? v : v / num);
            }
          }
        }
        IconCurveCRC = ofr.CurveCrc;
      }
    }
    for (int32_t s = 0; s < 3; ++s) {
      TCurve* c = IconCurve(s);
      if (!Shown(s)) continue;
      for (int32_t i = 0; i < std::min(kSkip, c->NumPoints()); ++i) {
        c->SetY(i, 0);
        c->SetDY(i, 0);
      }
    }
    for (TCurve* c : {IconA, IconB, IconAB}) c->RecalcStatistics();
    if (ref->NumPoints() > kSkip) {
      IconPlot->SetXHasMinFixed(true);
      IconPlot->SetXMinFixed(ref->GetX(kSkip));
    }
  }
  IconPlot->Rescale();
  DrawPlotInto(Canvas, *IconPlot, Rect);
}

void TFCSLiveView::StatusOut(QPainter& Canvas, const QRect& Rect) {
  TLiveViewBase::StatusOut(Canvas, Rect);
  // Hidden sets are passed as null, so the legend closes up around the shown ones.
  DrawCurveLegend(Canvas, Rect, {Shown(0) ? IconA : nullptr, Shown(1) ? IconB : nullptr, Shown(2) ? IconAB : nullptr});
}

// Hovering changes the plot's state under the lock but asks for no redraw here; the change shows
// at the next one.
void TFCSLiveView::MouseMove(Qt::KeyboardModifiers Shift, QPoint P) {
  std::lock_guard<std::mutex> g(FPlotLock);
  TMouseOver over;
  FCSPlot->ProcessMouseOver(P.x(), P.y(), ToShiftState(Shift), over, false);
}

int32_t TFCSLiveView::GetNumCurves4Py() {
  // Scripts get averaged curves or none: with FAsOszi the count is 0, and the name and data calls
  // give nothing either.
  if (FAsOszi) return 0;
  int32_t sets[3];
  return ShownSets(sets);
}

std::string TFCSLiveView::GetCurveName4Py(int32_t Idx) {
  if (FAsOszi) return {};
  int32_t sets[3];
  const int32_t n = ShownSets(sets);
  return Idx >= 0 && Idx < n ? kPyNames[sets[Idx]] : std::string();
}

bool TFCSLiveView::GetCurveData4Py(int32_t Idx, TCurveData4Py& Data) {
  if (FAsOszi || !LiveMeasurement() || !FFCS || !FFCS->OFR()) return false;
  // The index is turned into a set by way of the name, so it means the same curve as in
  // GetCurveName4Py. An index out of range matches no set and ends in false.
  const std::string name = GetCurveName4Py(Idx);
  int32_t set = -1;
  for (int32_t s = 0; s < 3; ++s)
    if (name == kPyNames[s]) set = s;
  if (set < 0) return false;
  TOnlineFCSResult& ofr = *FFCS->OFR();
  int32_t points = 0;
  {
    std::lock_guard<std::mutex> g(FPlotLock);
    Data.Name = name;
    Data.AxisTitleX = FCSPlot->XTitle();
    Data.AxisTitleY = FCSPlot->YTitle();
    Data.UnitX = FCSPlot->XUnit();
    Data.UnitY.clear();
    Data.DispPrefixX = FCSPlot->XPrefix();
    Data.DispPrefixY = FCSPlot->YPrefix();
    // The skipped points do not count: a curve of 200 points is given out with 196.
    points = std::max(0, MainCurve(set)->NumPoints() - kSkip);
  }
  Data.SetHasDY(true);
  Data.SetNumPoints(points);
  // Taken after FPlotLock has been released, so a long copy does not hold up the drawing of the
  // main plot.
  std::lock_guard<std::mutex> c(ofr.CurveLock);
  if (ofr.NumCurves > 0) {
    // The size becomes signed before the subtraction, so arrays with fewer than 4 entries give a
    // negative number and the loop does not run, where an unsigned difference would wrap around.
    const int32_t avail = static_cast<int32_t>(std::min({ofr.RealXAxis.size(), ofr.FinalCurve.size(), ofr.FinalSTD.size()})) - kSkip;
    for (int32_t k = 0; k < std::min(points, avail); ++k) {
      const size_t i = static_cast<size_t>(k + kSkip);
      // The index is shifted by kSkip, so script point 0 is lag point 4. The lag time is divided
      // by 1000: 2.5 becomes 0.0025.
      Data.DataX[static_cast<size_t>(k)] = ofr.RealXAxis[i] / 1000.0;
      Data.DataY[static_cast<size_t>(k)] = SetValue(ofr.FinalCurve[i], set) / static_cast<double>(ofr.NumCurves);
      Data.DataDY[static_cast<size_t>(k)] = SetValue(ofr.FinalSTD[i], set);
    }
  }
  return true;
}

void TFCSLiveView::ExportCurves(const std::string& CatalogFolder, TVMRFCSCurve* const (&Curves)[3]) {
  const std::string file = GetExportFileName(CatalogFolder, Name(), ".dat");
  if (file.empty()) {
    LiveLogInfo("AutoExport: Export path not valid.");
    return;
  }
  // The curves as the run stored them and the window shows them (the shot-noise points left
  // out), in a plot of their own: the view's plots hold them only once they were drawn.
  TFCSPlot plot(TPlotRect{0, 0, 10, 10}, nullptr);
  SetUpPlot(plot);
  int32_t sets[3];
  const int32_t ns = ShownSets(sets);
  for (int32_t j = 0; j < ns; ++j) {
    const int32_t s = sets[j];
    TVMRFCSCurve* stored = Curves[s];
    // Curves is indexed by set number, and a set without a stored curve is null.
    if (stored == nullptr) continue;
    TCurve* curve = plot.NewCurve(MainCurve(s)->Color(), MainCurve(s)->Name(), nullptr);
    curve->SetHasDY(true);
    // All stored points are taken, because AddDataToCatalog has already left out the first four;
    // skipping here again would lose real data.
    curve->SetNumPoints(stored->NumPoints());
    for (int32_t i = 0; i < stored->NumPoints(); ++i) {
      curve->SetX(i, stored->GetXPoint(i));
      curve->SetY(i, stored->GetCurvePoint(i));
      // The stored weights are the standard deviations, so they serve directly as error bars.
      curve->SetDY(i, stored->GetWeightPoint(i));
    }
  }
  plot.ExportASCIIDefault(false, file);
}

TVMRObject* TFCSLiveView::AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx, const TOnGetTags& AOnGetTags,
                                           TVMRObject* ParentWJF, TVMRObject*, const std::string& SeriesAdd) {
  LiveLogInfo("FCSLiveView: started add data to Catalog");
  TVMRObject* last = nullptr;
  if (Catalog && LiveMeasurement() && FFCS && FFCS->OFR()) {
    TOnlineFCSResult& ofr = *FFCS->OFR();
    static const TFCSCurveType kTypes[3] = {fcsAA, fcsBB, fcsAB};
    static const char* const kResultNames[3] = {"FCS AA", "FCS BB", "FCS AB"};
    static const int32_t kGroups[3] = {10000, 20000, 0};
    // Indexed by set number and not by position in sets, as ExportCurves expects; hidden sets stay
    // null.
    TVMRFCSCurve* curves[3] = {};
    const bool flcs = FFCS->UseFLCS();
    const std::shared_ptr<const std::vector<int32_t>> filter = ofr.Filter();
    const std::vector<double> bgFilter = filter ? std::vector<double>(filter->begin(), filter->end()) : std::vector<double>();
    int32_t sets[3];
    const int32_t ns = ShownSets(sets);
    for (int32_t j = 0; j < ns; ++j) {
      const int32_t s = sets[j];
      TVMRFCSCurve* curve = Catalog->NewObject<TVMRFCSCurve>();
      curves[s] = curve;
      curve->SetFCSType(kTypes[s]);
      curve->SetMaxLagTime(static_cast<float>(FFCS->MaxLagTime()));
      curve->SetNSub(FFCS->NSub());
      curve->SetColor(MainCurve(s)->Color());
      curve->SetUseFLCSBkgr(flcs);
      if (flcs) {
        if (filter) curve->SetBGFilter(bgFilter);
        // The background is shared with the correlator, so this one read is locked, and the lock
        // ends with the block.
        std::lock_guard<std::mutex> c(ofr.CurveLock);
        curve->SetFLCSBkgr(ofr.FLCSBackground);
      }
      if (const TPIEMaker* pie = FFCS->PIEMaker()) pie->SaveSettings(*curve);
      // B comes first for BB alone and A second for AA alone, so AB pairs A with B. The channel
      // names follow the same choice.
      const TChannelSet& ch0 = s == 1 ? FFCS->ChannelB : FFCS->ChannelA;
      const TChannelSet& ch1 = s == 0 ? FFCS->ChannelA : FFCS->ChannelB;
      curve->SetCorrelationsChannels1(ch0);
      curve->SetCorrelationsChannels2(ch1);
      curve->SetCorrelationsChannelName1(s == 1 ? FNameB : FNameA);
      curve->SetCorrelationsChannelName2(s == 0 ? FNameA : FNameB);
    }
    // Stays false when the run ended before its first curve; then no result objects are made and
    // the export just logs a message.
    bool any = false;
    {
      std::lock_guard<std::mutex> c(ofr.CurveLock);
      if (ofr.NumCurves > 0) {
        any = true;
        // Arrays of 204 entries give 200 stored points, and fewer than 4 give 0 and not a negative
        // vector size.
        const int32_t n = std::max<int32_t>(
            0, static_cast<int32_t>(std::min({ofr.FinalCurve.size(), ofr.FinalSTD.size(), ofr.RealXAxis.size()})) - kSkip);
        const double num = ofr.NumCurves;
        for (int32_t j = 0; j < ns; ++j) {
          const int32_t s = sets[j];
          TVMRFCSCurve* curve = curves[s];
          std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(n)), w(static_cast<size_t>(n));
          for (int32_t k = 0; k < n; ++k) {
            const size_t i = static_cast<size_t>(k + kSkip);
            const float v = SetValue(ofr.FinalCurve[i], s);
            const float sd = SetValue(ofr.FinalSTD[i], s);
            x[static_cast<size_t>(k)] = ofr.RealXAxis[i];
            // A value that is not a number is stored as 0, whereas the plots keep the point's
            // earlier value. The lag time goes in undivided.
            y[static_cast<size_t>(k)] = std::isnan(v) ? 0.0 : v / num;
            w[static_cast<size_t>(k)] = std::isnan(sd) ? 0.0 : sd;
          }
          curve->SetCurve(x, y);
          curve->SetWeighting(w);
          curve->ResetMinMax();
        }
      }
    }
    if (any) {
      TVMROnlineFCS* results[3] = {};
      for (int32_t j = 0; j < ns; ++j) {
        const int32_t s = sets[j];
        TVMRFCSCurve* curve = curves[s];
        if (ParentWJF) curve->AddNewSource(ParentWJF);
        if (AOnGetTags) AOnGetTags(nullptr, curve);
        TVMROnlineFCS* result = Catalog->NewObject<TVMROnlineFCS>();
        result->SetGroupIndex(LVIdx + kGroups[s]);
        result->SetName(SeriesAdd + kResultNames[s]);
        result->SetFCSCurve(curve);
        // Drawn before the show flags are touched below, so the icon of each result shows all the
        // shown curves together.
        DrawViewIcon(*this, result->IconBitmap());
        results[s] = result;
      }
      // The flags double as the user's choice and as what the icon drawing goes by, so they are
      // saved around the loop.
      const bool saved[3] = {FShowA, FShowB, FShowAB};
      for (int32_t j = 0; j < ns; ++j) {
        const int32_t s = sets[j];
        // The icon of each stored curve shows that curve alone.
        FShowA = s == 0;
        FShowB = s == 1;
        FShowAB = s == 2;
        DrawViewIcon(*this, curves[s]->IconBitmap());
        // Restored directly after the drawing, so that saving and the tag callback already run
        // with the user's choice.
        FShowA = saved[0];
        FShowB = saved[1];
        FShowAB = saved[2];
        results[s]->SaveToFile();
        last = results[s];
        if (AOnGetTags) AOnGetTags(this, results[s]);
      }
    }
    const QSize size = IconSize();
    // Draws the view's own icon again with the restored flags, after the loop drew single curves;
    // an empty size is skipped.
    if (size.width() > 0 && size.height() > 0) DrawIcon(size.width(), size.height(), true);
    // Drops the result's hold on the GPU context once the run's data have been read.
    ofr.FGPUContext.reset();
    if (DoAutoExportASCII()) {
      if (any)
        ExportCurves(Catalog->BaseFolder(), curves);
      else
        LiveLogInfo("AutoExport: No correlation yet, nothing exported.");
    }
  }
  LiveLogDebug("FCSLiveView: add data to Catalog done");
  return last;
}

}  // namespace vsk

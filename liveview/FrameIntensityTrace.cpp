/*
 * Plots one intensity value per recorded frame, pulled from the writer whenever a picture is
 * drawn. Both redraw paths end in DrawTrace, which holds the data lock while RefreshData tops up
 * the frame arrays, refills the curve if its point count differs from the trace's, then scales and
 * paints the plot. The trace is the pre-values followed by the frames, and the two GetCurve...Val
 * methods do that index arithmetic for drawing and storing alike. Restart copies the axis settings
 * to the icon plot, so SetXAxis has to come before it. The FRAP variant asks the writer for frame
 * times and stores a curve object plus a result that refers to it.
 */
#include "liveview/FrameIntensityTrace.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "data/Bitmap32.h"
#include "data/VMRCatalog.h"
#include "data/VMRRawDataFile.h"
#include "data/VMRSeriesResult.h"
#include "engine/SDVRWriterAnalysis.h"
#include "foundation/Logging.h"
#include "liveview/LivePlotSupport.h"
#include "ui/plot/TimeTrace.h"

namespace vsk {

TFrameIntensityTrace::TFrameIntensityTrace() {
  MainPlot = std::make_unique<TTimeTrace>(TPlotRect{0, 0, 10, 10}, nullptr);
  MainPlot->SetXTitle("Frame number");
  MainPlot->SetXUnit("");
  IconPlot = std::make_unique<TTimeTrace>(TPlotRect{0, 0, 10, 10}, nullptr);
  IconPlot->SetForceNoAxis(true);
  FMainCurve = MainPlot->NewCurve(0x00FF00, "Frame intensity", nullptr);
  FIconCurve = IconPlot->NewCurve(0x00FF00, "Frame intensity", nullptr);
}

// The drawing threads use the plots and the overridden redraw methods, so they stop here; by the
// time the base destructor runs, the plots are already gone.
TFrameIntensityTrace::~TFrameIntensityTrace() { StopThreads(); }

double TFrameIntensityTrace::XAxisOffset() {
  std::lock_guard g(FDataLock);
  return FXAxisOffset;
}

void TFrameIntensityTrace::SetXAxisOffset(double Value) {
  std::lock_guard g(FDataLock);
  FXAxisOffset = Value;
}

std::vector<double> TFrameIntensityTrace::XAxis() {
  std::lock_guard g(FDataLock);
  return FXAxis;
}

// DrawTrace and GetCurve call this with FDataLock already held, which works because the mutex is
// recursive. With 3 pre-values, index 5 gives j = 2, so the result is FXAxis[2] plus the offset;
// the pre-values themselves are not shifted.
double TFrameIntensityTrace::GetCurveXVal(int32_t Index) {
  std::lock_guard g(FDataLock);
  const int32_t pre = static_cast<int32_t>(FPreXVals.size());
  if (Index >= 0 && Index < pre) return FPreXVals[static_cast<size_t>(Index)];
  const int32_t j = Index - pre;
  if (j >= 0 && j < static_cast<int32_t>(FXAxis.size())) return FXAxis[static_cast<size_t>(j)] + FXAxisOffset;
  return Index + 1;
}

// An index beyond the known frames reads as 0, so GetCurve may ask for as many points as the x
// axis has even when fewer counts exist.
double TFrameIntensityTrace::GetCurveYVal(int32_t Index) {
  std::lock_guard g(FDataLock);
  const int32_t pre = static_cast<int32_t>(FPreYVals.size());
  if (Index >= 0 && Index < pre) return static_cast<double>(FPreYVals[static_cast<size_t>(Index)]);
  const int32_t j = Index - pre;
  if (j >= 0 && j < static_cast<int32_t>(FYAxis.size())) return static_cast<double>(FYAxis[static_cast<size_t>(j)]);
  return 0;
}

void TFrameIntensityTrace::SetXAxis(double AStart, double AEnd, int32_t ANumSteps, const std::string& ANewLabel,
                                    const std::string& ANewUnit) {
  std::lock_guard g(FDataLock);
  // Title and unit are set before the early return below, so they apply even when the axis ends up
  // empty.
  MainPlot->SetXTitle(ANewLabel.empty() ? "Frame number" : ANewLabel);
  MainPlot->SetXUnit(ANewUnit);
  FXAxis.clear();
  if (AStart == AEnd || ANumSteps <= 0) return;
  // A single plane sits at its start: there is no step to divide the range by.
  if (ANumSteps == 1) {
    FXAxis.push_back(AStart);
    return;
  }
  // Both ends are included, hence the division by ANumSteps - 1: 0 to 10 in 5 steps gives 0, 2.5,
  // 5, 7.5 and 10.
  for (int32_t i = 0; i < ANumSteps; ++i) FXAxis.push_back(AStart + (AEnd - AStart) / (ANumSteps - 1) * i);
}

bool TFrameIntensityTrace::SetPreVals(const std::vector<double>& AXVals, const std::vector<int64_t>& AYVals) {
  const bool same = AXVals.size() == AYVals.size();
  if (!same) LiveLogWarn("FRAP Trace: Mismatch of x and y array lengths.");
  // Both arrays are cut to one length because the x and y getters each split the index at the size
  // of their own pre-array; unequal sizes would pair an x with the count of another frame.
  const size_t n = std::min(AXVals.size(), AYVals.size());
  std::lock_guard g(FDataLock);
  FPreXVals.assign(AXVals.begin(), AXVals.begin() + static_cast<std::ptrdiff_t>(n));
  FPreYVals.assign(AYVals.begin(), AYVals.begin() + static_cast<std::ptrdiff_t>(n));
  return same;
}

void TFrameIntensityTrace::Restart() {
  TLiveViewBase::Restart();
  std::lock_guard g(FDataLock);
  if (FXAxis.empty()) {
    MainPlot->SetXHasMinFixed(false);
    MainPlot->SetXMin(0);
    MainPlot->SetXHasMaxFixed(false);
    MainPlot->SetXMax(1);
  } else {
    // The margin is 5 % of each end's own magnitude; the absolute value makes it point outwards
    // for negative positions too, so -20 to 40 becomes -21 to 42. An end at 0 gets no margin.
    const double first = FXAxis.front(), last = FXAxis.back();
    MainPlot->SetXHasMinFixed(true);
    MainPlot->SetXMinFixed(first - std::abs(first * 0.05));
    MainPlot->SetXHasMaxFixed(true);
    MainPlot->SetXMaxFixed(last + std::abs(last * 0.05));
  }
  MainPlot->SetYMinFixed(0.9);
  MainPlot->SetYHasMinFixed(false);
  MainPlot->SetYHasMaxFixed(false);
  MainPlot->SetYPrefix(pfKilo);
  MainPlot->SetYTitle("Intensity");
  MainPlot->SetYUnit("Cnts");
  // The icon plot takes its x settings, titles and units from the main plot, so this block has to
  // follow the main plot's setup.
  IconPlot->SetHasGlidingMax(true);
  IconPlot->SetXHasMinFixed(MainPlot->XHasMinFixed());
  IconPlot->SetXMinFixed(MainPlot->XMinFixed());
  IconPlot->SetXHasMaxFixed(MainPlot->XHasMaxFixed());
  IconPlot->SetXMaxFixed(MainPlot->XMaxFixed());
  IconPlot->SetXTitle(MainPlot->XTitle());
  IconPlot->SetXUnit(MainPlot->XUnit());
  IconPlot->SetYHasMaxFixed(false);
  IconPlot->SetYMinFixed(0.9);
  IconPlot->SetYHasMinFixed(false);
  IconPlot->SetYPrefix(MainPlot->YPrefix());
  IconPlot->SetYTitle(MainPlot->YTitle());
  IconPlot->SetYUnit(MainPlot->YUnit());
  FMainCurve->Clear();
  FIconCurve->Clear();
}

// The caller holds FDataLock. Without a writer or before the first frame the arrays stay as they
// are.
void TFrameIntensityTrace::RefreshData() {
  if (!FSDVRWriter) return;
  const int32_t F = FSDVRWriter->GetNumFrames();
  if (F <= 0) return;
  const size_t f = static_cast<size_t>(F);
  if (TakesFrameTimes() && FXAxis.size() < f) FSDVRWriter->GetFrameTimeArray(FXAxis);
  // Frames that still lack an x value get their number: 3 axis values and 5 frames append 4 and 5.
  // An axis set for more planes than recorded so far is left alone.
  for (size_t i = FXAxis.size(); i < f; ++i) FXAxis.push_back(static_cast<double>(i + 1));
  if (FYAxis.size() < f) FSDVRWriter->GetFrameIntArray(FFastAnaIdx, FYAxis);
}

void TFrameIntensityTrace::DrawTrace(QPainter& Canvas, const QRect& Rect, TTimeTrace& Plot, TCurve& Curve) {
  Canvas.fillRect(Rect, ToQColor(StyleColors().Panel));
  if (!FSDVRWriter) return;
  std::lock_guard g(FDataLock);
  RefreshData();
  // The counts decide the length, not the axis, so an axis prepared for 20 planes shows 6 points
  // after 6 frames (plus the pre-values).
  const int32_t count = static_cast<int32_t>(FYAxis.size() + FPreYVals.size());
  if (Curve.NumPoints() != count || count == 1) {
    Curve.SetNumPoints(count);
    for (int32_t k = 0; k < count; ++k) {
      Curve.SetX(k, GetCurveXVal(k));
      Curve.SetY(k, GetCurveYVal(k));
    }
    // A single frame still draws a short line.
    if (count == 1) {
      const double x0 = GetCurveXVal(0);
      Curve.SetNumPoints(2);
      Curve.SetX(1, x0 + 0.1 * (GetCurveXVal(1) - x0));
      Curve.SetY(1, Curve.GetY(0));
    }
  }
  Curve.RecalcStatistics();
  const int32_t last = std::max(count - 1, 0);
  if (count > 0) {
    Plot.SetXMin(GetCurveXVal(0));
    Plot.SetXMax(GetCurveXVal(last));
  }
  double top = 0;
  for (double y : Curve.YArray()) top = std::max(top, y);
  Plot.SetYMin(0);
  // The y axis starts at 0 and leaves 3 % of headroom: a peak of 1000 gives an upper end of 1030.
  Plot.SetYMax(1.03 * top);
  Plot.ResetZoom();
  DrawPlotInto(Canvas, Plot, Rect);
}

void TFrameIntensityTrace::RedrawMain(QPainter& Canvas, const QRect& Rect) {
  TLiveViewBase::RedrawMain(Canvas, Rect);
  DrawTrace(Canvas, Rect, *MainPlot, *FMainCurve);
}

void TFrameIntensityTrace::RedrawIcon(QPainter& Canvas, QRect& Rect) {
  TLiveViewBase::RedrawIcon(Canvas, Rect);
  DrawTrace(Canvas, Rect, *IconPlot, *FIconCurve);
}

void TFrameIntensityTrace::StorePlainTrace(TVMRCatalog* Catalog) {
  // The text export below reads the icon plot, so the icon is drawn once more into a throwaway
  // bitmap to bring that plot up to the last frame.
  TBitmap32 scratch(128, 128);
  DrawViewIcon(*this, scratch);
  if (!DoAutoExportASCII() || !Catalog) return;
  const std::string file = GetExportFileName(Catalog->BaseFolder(), Name(), ".dat");
  if (file.empty()) {
    LiveLogInfo("AutoExport: Export path not valid.");
    return;
  }
  std::lock_guard g(FDataLock);
  IconPlot->ExportASCIIDefault(false, file);
}

TVMRObject* TFrameIntensityTrace::AddDataToCatalog(TVMRCatalog* Catalog, int32_t, const TOnGetTags&, TVMRObject*,
                                                   TVMRObject*, const std::string&) {
  StorePlainTrace(Catalog);
  return nullptr;
}

// ---- FRAP ----

TFRAPTrace::TFRAPTrace() {
  FMainCurve->SetName("FRAP Trace");
  FIconCurve->SetName("FRAP Trace");
  MainPlot->SetXTitle("Time");
  MainPlot->SetXUnit("s");
}

void TFRAPTrace::SetXAxis(double AStart, double AEnd, int32_t ANumSteps, const std::string& ANewLabel,
                          const std::string& ANewUnit) {
  // The base call replaces an empty label by its own default and passes an empty unit on, so the
  // time defaults have to be set after it.
  TFrameIntensityTrace::SetXAxis(AStart, AEnd, ANumSteps, ANewLabel, ANewUnit);
  std::lock_guard g(FDataLock);
  if (ANewLabel.empty()) MainPlot->SetXTitle("Time");
  if (ANewUnit.empty()) MainPlot->SetXUnit("s");
}

// Counts the frames' x values without the pre-values. AddDataToCatalog calls GetCurve first, which
// refreshes the axis, so the stored number matches the stored curve.
int32_t TFRAPTrace::GetPostBleachingPnts() {
  std::lock_guard g(FDataLock);
  return static_cast<int32_t>(FXAxis.size());
}

void TFRAPTrace::GetCurve(std::vector<double>& AXArr, std::vector<int64_t>& AYArr) {
  std::lock_guard g(FDataLock);
  RefreshData();
  const size_t n = FXAxis.size() + FPreXVals.size();
  AXArr.resize(n);
  AYArr.resize(n);
  for (size_t k = 0; k < n; ++k) {
    AXArr[k] = GetCurveXVal(static_cast<int32_t>(k));
    AYArr[k] = std::llround(GetCurveYVal(static_cast<int32_t>(k)));
  }
}

TVMRObject* TFRAPTrace::AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx, const TOnGetTags& AOnGetTags,
                                         TVMRObject* ParentWJF, TVMRObject* ParentSDVR, const std::string&) {
  if (!FMainCurve || !FSDVRWriter || !Catalog) return nullptr;
  std::vector<double> x;
  std::vector<int64_t> y;
  GetCurve(x, y);
  // An empty trace returns before any object is created, so the catalog gains no empty curve.
  if (x.empty()) return nullptr;
  auto* curve = Catalog->NewObject<TVMRFRAPCurve>();
  curve->SetName(FMainCurve->Name());
  std::vector<double> values(y.begin(), y.end());
  curve->SetCurve(x, values);
  curve->SetBleachingPnts(FBleachingPnts);
  curve->SetPostBleachingPnts(GetPostBleachingPnts());
  curve->SetPreBleachingPnts(FPreBleachingPnts);
  curve->SetColor(FMainCurve->Color());
  curve->ResetMinMax();
  if (auto* wjf = dynamic_cast<TVMRWJFFile*>(ParentWJF)) curve->SetWJFPostBleach(wjf);
  if (auto* sdvr = dynamic_cast<TVMRSDVRFile*>(ParentSDVR)) curve->SetSDVRPostBleach(sdvr);
  // The tag callback runs twice: for the curve with a null view, later for the result with this
  // view.
  if (AOnGetTags) AOnGetTags(nullptr, curve);
  DrawViewIcon(*this, curve->IconBitmap());
  auto* result = Catalog->NewObject<TVMROnlineFRAPResult>();
  DrawViewIcon(*this, result->IconBitmap());
  result->SetName(FMainCurve->Name());
  result->SetIntPerFrameTrace(curve);
  result->SetGroupIndex(LVIdx);
  if (AOnGetTags) AOnGetTags(this, result);
  // Saving comes after the icon, the curve link, the group index and the tags are set, so that
  // they are in place when the file is written.
  result->SaveToFile();
  StorePlainTrace(Catalog);
  return result;
}

}  // namespace vsk

/*
 * Draws the recent count rate with bursts as bars, two burst histograms below it, and a separate
 * icon histogram. The histogrammers pull their data: SetNumValues tells them the number of bursts,
 * and a callback fetches each burst from the finder, yielding NaN below the threshold. BinsToCurve
 * then hands the bins to the plot curves. A range setter stores the limits and raises a flag,
 * which the next frame takes before it recalculates; a frame without changes only updates. The
 * main picture and the icon each have their own histogrammer, scratch record, buffers and flag,
 * since they run on different threads.
 */
#include "liveview/LiveBurstTrace.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "ui/plot/Histogrammer.h"
#include "engine/CRMAnalysis.h"
#include "liveview/LiveContext.h"
#include "liveview/LivePlotSupport.h"
#include "ui/plot/Curve.h"
#include "ui/plot/TimeTrace.h"

namespace vsk {

namespace {
constexpr TColor kGreen = 0x008000;
constexpr TColor kBurstBlue = 0x0000FF;  // $0000FF, red in RGB
constexpr TColor kTooLowGray = 0x808080;

// X and Y belong to the caller, so their capacity is reused from frame to frame. An empty P passes
// on empty arrays, which replaces the bars of the previous frame.
void FillCurve(TCurve& C, const std::vector<TBarPoint>& P, std::vector<double>& X, std::vector<double>& Y) {
  X.resize(P.size());
  Y.resize(P.size());
  for (size_t i = 0; i < P.size(); ++i) X[i] = P[i].X, Y[i] = P[i].Y;
  C.Update(X, Y);
}

std::string Fixed(double V, int Decimals) {
  char text[48];
  // snprintf cuts a text that is too long instead of writing past the buffer. Fixed(12.34, 1)
  // gives "12.3".
  std::snprintf(text, sizeof text, "%.*f", Decimals, V);
  return text;
}
}  // namespace

TLiveBurstTrace::TLiveBurstTrace() {
  SetName("Burst");
  FMainTrace = std::make_unique<TTimeTrace>(TPlotRect{0, 0, 10, 10}, nullptr);
  FMainTrace->SetYTitle("Intensity");
  FMainTrace->SetYUnit("cps");
  FMainTrace->SetYPrefix(pfKilo);
  FMainTrace->SetXTitle("Time");
  FMainTrace->SetXUnit("s");
  FIntTrace = FMainTrace->NewCurve(kGreen, "Intensity", nullptr);
  FBurstTraceOff = FMainTrace->NewCurve(kTooLowGray, "too low", nullptr);
  FBurstTrace = FMainTrace->NewCurve(kBurstBlue, "Burst", nullptr);
  FLengthHistPlot = std::make_unique<TTimeTrace>(TPlotRect{0, 0, 10, 10}, nullptr);
  FLengthHistPlot->SetXTitle("Length of Burst ");
  FLengthHistPlot->SetXUnit("ms");
  FLengthHistPlot->SetXPrefix(pfNone);
  FLength = FLengthHistPlot->NewCurve(kGreen, "Burst Length", nullptr);
  FIntensityHistPlot = std::make_unique<TTimeTrace>(TPlotRect{0, 0, 10, 10}, nullptr);
  FIntensity = FIntensityHistPlot->NewCurve(kGreen, "Intensity", nullptr);
  FIntensityHistPlot->SetXTitle("Counts per Burst");
  FIntensityHistPlot->SetXUnit("Counts");
  FHist = std::make_unique<THistogrammer>("");
  // Parameter 0 is the burst length and parameter 1 the photon count; Restart and RedrawMain
  // address them by these numbers. The callbacks capture this and write to FHistScratch, which
  // only this histogrammer uses.
  FHist->AddParameter(
      "Time", 0, 0, 10.0, 100,
      [this](THistogrammer*, int32_t Par, int32_t Idx, double& V) {
        GetTimeValue(FHistScratch, Par, Idx, V);
      },
      axX, false, false, "", 0xFFFFFF, false);
  FHist->AddParameter(
      "Intensity", 0, 0, 100.0, 101,
      [this](THistogrammer*, int32_t, int32_t Idx, double& V) { GetIntensityValue(FHistScratch, Idx, V); },
      axX, false, false, "", 0xFFFFFF, false);
  FHist->SetNumValues(0);
  FIconHist = std::make_unique<THistogrammer>("");
  // The same value as parameter 1 of FHist, but read through FIconScratch, so that an icon drawn
  // at the same time as the main picture does not overwrite its record.
  FIconHist->AddParameter(
      "Intensity", 0, 0, 100.0, 101,
      [this](THistogrammer*, int32_t, int32_t Idx, double& V) { GetIntensityValue(FIconScratch, Idx, V); },
      axX, false, false, "", 0xFFFFFF, false);
  FIconHist->SetNumValues(0);
  FIconHistPlot = std::make_unique<TTimeTrace>(TPlotRect{0, 0, 10, 10}, nullptr);
  FIconHistPlot->SetForceNoAxis(true);
  FIcon = FIconHistPlot->NewCurve(kGreen, "Intensity", nullptr);
}

TLiveBurstTrace::~TLiveBurstTrace() {
  StopThreads();
}

void TLiveBurstTrace::GetIntensityValue(TBurstRecord& Scratch, int32_t Idx, double& Value) const {
  // NaN means no value. It remains when there is no finder, the burst cannot be read, or it has
  // fewer photons than the threshold; a burst exactly at the threshold counts.
  Value = std::numeric_limits<double>::quiet_NaN();
  if (FBurstFinder && FBurstFinder->GetOneBurst(Idx, Scratch) && Scratch.FullIntensity >= FBurstThreshold)
    Value = static_cast<double>(Scratch.FullIntensity);
}

void TLiveBurstTrace::GetTimeValue(TBurstRecord& Scratch, int32_t ParIdx, int32_t Idx, double& Value) const {
  Value = std::numeric_limits<double>::quiet_NaN();
  // Tags times the resolution in seconds times 1000 gives milliseconds: 50000 tags of 20 ns are 1
  // ms.
  if (FBurstFinder && ParIdx == 0 && FBurstFinder->GetOneBurst(Idx, Scratch) &&
      Scratch.FullIntensity >= FBurstThreshold)
    Value = static_cast<double>(Scratch.EndTimeTag - Scratch.StartTimeTag) *
            FBurstFinder->GlobalResolution() * 1000;
}

void TLiveBurstTrace::SetBurstLength(float AMin, float AMax) {
  float lo, hi;
  BurstHistRange(AMin, AMax, lo, hi);
  // The limits are stored before the flag is raised. The other way round, a frame could take the
  // flag, apply the old limits and leave the new ones unused until the next change.
  FNewLengthMin = lo;
  FNewLengthMax = hi;
  FForceLengthRecalculate.exchange(1);
  ForceRedrawMain();
}

void TLiveBurstTrace::SetBurstIntensity(float AMin, float AMax) {
  float lo, hi;
  BurstHistRange(AMin, AMax, lo, hi);
  FNewIntMin = lo;
  FNewIntMax = hi;
  // Two flags, because two threads consume this range. With a single one, whichever picture came
  // first would clear it and the other would keep its old limits.
  FForceIntRecalculate.exchange(1);
  FForceIconRecalculate.exchange(1);
  ForceRedrawMain();
}

void TLiveBurstTrace::Restart() {
  TLiveViewBase::Restart();
  // The ranges and the threshold are brought up to date here and the flags cleared, so the first
  // frame of the new run needs no recalculation of its own.
  FUsedBurstThreshold = FUsedIconBurstThreshold = FBurstThreshold;
  FIconHist->GetXPar(0)->SetParFromTo(FNewIntMin, FNewIntMax);
  FHist->GetXPar(1)->SetParFromTo(FNewIntMin, FNewIntMax);
  FHist->GetXPar(0)->SetParFromTo(FNewLengthMin, FNewLengthMax);
  FForceLengthRecalculate = FForceIntRecalculate = FForceIconRecalculate = 0;
  // The next drawing starts from the first burst of the new run.
  FHist->RecalcHistogram();
  FIconHist->RecalcHistogram();
}

void TLiveBurstTrace::BinsToCurve(const THistogrammer& H, int32_t Par, TCurve& Curve, std::vector<double>& X,
                                  std::vector<double>& Y) {
  const THistogramParameter* p = H.GetXPar(Par);
  const int32_t bins = p->GetNumBins();
  X.resize(static_cast<size_t>(bins));
  Y.resize(static_cast<size_t>(bins));
  for (int32_t k = 0; k < bins; ++k) {
    // The step is the range divided by the bin count: with 0 to 10 in 100 bins, bin 25 lies at 2.5
    // and the last at 9.9, so FParTo itself is not reached.
    X[static_cast<size_t>(k)] = p->FParFrom + k * (p->FParTo - p->FParFrom) / bins;
    Y[static_cast<size_t>(k)] = p->GetMargDistr(k);
  }
  Curve.Update(X, Y);
}

void TLiveBurstTrace::RedrawMain(QPainter& Canvas, const QRect& Rect) {
  if (!LiveMeasurement() || !FBurstFinder || !FCRMAnalysis) return;
  Canvas.fillRect(Rect, ToQColor(StyleColors().Panel));
  const QFontMetrics fm(Canvas.font());
  // One text line plus 5 pixels, taken off the lower half for the averages. With a rectangle 400
  // high and h = 17, the trace gets 200 pixels and the histograms 183. The minimum of 1 below
  // keeps the height positive in a tiny window.
  const int h = fm.boundingRect('W').height() + 5;
  const QRect upper(Rect.left(), Rect.top(), Rect.width(), Rect.height() / 2);
  const int lowerTop = upper.bottom() + 1;
  const int lowerH = std::max(1, Rect.bottom() - lowerTop + 1 - h);
  const QRect left(Rect.left(), lowerTop, Rect.width() / 2, lowerH);
  // Takes what the left half leaves, including the odd pixel: a width of 401 splits into 200 and
  // 201.
  const QRect right(left.right() + 1, lowerTop, Rect.right() - left.right(), lowerH);

  // Read once and stored as used below. If the setter changes it during this frame, the next frame
  // sees a difference and recalculates.
  const int32_t threshold = FBurstThreshold;
  FHist->SetNumValues(static_cast<int32_t>(FBurstFinder->NumBursts()));
  // exchange reads and clears in one step, so a request arriving after it stays raised for the
  // next frame.
  const bool length = FForceLengthRecalculate.exchange(0) != 0;
  const bool intensity = FForceIntRecalculate.exchange(0) != 0;
  if (length) FHist->GetXPar(0)->SetParFromTo(FNewLengthMin, FNewLengthMax);
  if (intensity) FHist->GetXPar(1)->SetParFromTo(FNewIntMin, FNewIntMax);
  // A new range or threshold also changes where bursts already counted belong, so adding the new
  // ones is not enough then.
  if (length || intensity || threshold != FUsedBurstThreshold)
    FHist->RecalcHistogram();
  else
    FHist->UpdateHistogram();
  FUsedBurstThreshold = threshold;
  BinsToCurve(*FHist, 0, *FLength, FX, FY);
  BinsToCurve(*FHist, 1, *FIntensity, FX, FY);

  // The lower bound keeps the division by t below from dividing by zero.
  const double t = std::max<double>(FCRMAnalysis->IntegrationTime(), 1e-6);
  FCRMAnalysis->GetTrace(CrmBuffer.data(), static_cast<uint16_t>(CrmBuffer.size()));
  const int64_t last = FCRMAnalysis->LastTimeTag();
  const size_t n = CrmBuffer.size();
  FX.resize(n);
  FY.resize(n);
  for (size_t k = 0; k < n; ++k) {
    // Time runs back from now: 1000 points of 1 ms span -1 s to -0.001 s, and 5 counts in one of
    // them are 5000 cps.
    FX[k] = (static_cast<double>(k) - static_cast<double>(n)) * t;
    FY[k] = static_cast<double>(CrmBuffer[k]) / t;
  }
  FIntTrace->Update(FX, FY);

  const double g = FBurstFinder->GlobalResolution();
  // BurstBuffer keeps its full size, so taken, not the size, tells how many records belong to this
  // frame.
  const int32_t taken = CollectRecentBursts(*FBurstFinder, last, g, BurstBuffer);
  TBurstBarSums sums;
  BurstBars(BurstBuffer, taken, last, g, threshold, FCounted, FTooLow, sums);
  FillCurve(*FBurstTrace, FCounted, FX, FY);
  FillCurve(*FBurstTraceOff, FTooLow, FX, FY);
  double yMin = 0, yMax = 0;
  const bool fixed = BurstTraceYRange(FCounted, FTooLow, yMin, yMax);
  FMainTrace->SetYHasMinFixed(fixed);
  FMainTrace->SetYHasMaxFixed(fixed);
  if (fixed) {
    FMainTrace->SetYMinFixed(yMin);
    FMainTrace->SetYMaxFixed(yMax);
  }
  try {
    FMainTrace->Rescale();
    DrawPlotInto(Canvas, *FMainTrace, upper);
    FLengthHistPlot->Rescale();
    DrawPlotInto(Canvas, *FLengthHistPlot, left);
    Canvas.setPen(ToQColor(kLiveTextColor));
    const int j = sums.Bursts;
    if (j > 0) {
      const float v = static_cast<float>(sums.LengthTags / j * g * 1000);
      // An average of 0 means none yet and takes the first value whole; later ones weigh 1
      // percent, so 2.0 ms followed by 3.0 ms gives 2.01 ms. Frames without counted bursts leave
      // it alone.
      FAverTime = FAverTime == 0 ? v : 0.99f * FAverTime + 0.01f * v;
    }
    Canvas.drawText(QPoint(left.left() + 10, left.bottom() + fm.ascent()),
                    QString::fromStdString("average " + Fixed(FAverTime, 1) + " ms/burst"));
    FIntensityHistPlot->Rescale();
    DrawPlotInto(Canvas, *FIntensityHistPlot, right);
    if (j > 0) {
      const float v = static_cast<float>(sums.Counts / j);
      FAverCounts = FAverCounts == 0 ? v : 0.99f * FAverCounts + 0.01f * v;
      FAverBursts = FAverBursts == 0 ? static_cast<float>(j) : 0.99f * FAverBursts + 0.01f * j;
    }
    Canvas.drawText(QPoint(right.left() + 10, right.bottom() + fm.ascent()),
                    QString::fromStdString("average " + Fixed(FAverCounts, 0) + " counts/burst"));
    Canvas.drawText(QPoint(left.left() + 10, lowerTop - h + fm.ascent()),
                    QString::fromStdString("average: " + Fixed(FAverBursts, 1) + " bursts/s"));
  } catch (const std::exception&) {
    // The rest of this frame is dropped; what was painted and averaged before the exception stays.
    LiveLogWarn("Exception in BurstLiceTrace RedrawMain");
  }
}

void TLiveBurstTrace::RedrawIcon(QPainter& Canvas, QRect& Rect) {
  if (!FBurstFinder) return;
  TLiveViewBase::RedrawIcon(Canvas, Rect);
  Canvas.fillRect(Rect, ToQColor(StyleColors().Panel));
  const int32_t threshold = FBurstThreshold;
  FIconHist->SetNumValues(static_cast<int32_t>(FBurstFinder->NumBursts()));
  const bool range = FForceIconRecalculate.exchange(0) != 0;
  if (range) FIconHist->GetXPar(0)->SetParFromTo(FNewIntMin, FNewIntMax);
  if (range || threshold != FUsedIconBurstThreshold)
    FIconHist->RecalcHistogram();
  else
    FIconHist->UpdateHistogram();
  FUsedIconBurstThreshold = threshold;
  BinsToCurve(*FIconHist, 0, *FIcon, FIconX, FIconY);
  // Bursts per second: the counted bursts that started within the last second.
  const int64_t last = FCRMAnalysis ? FCRMAnalysis->LastTimeTag() : FBurstFinder->LastTimeTag();
  const double g = FBurstFinder->GlobalResolution();
  // One second in time tags, 50 million at 20 ns. An unknown resolution of 0 gives an empty window
  // instead of a division by zero.
  const double second = g > 0 ? 1 / g : 0;
  int32_t c = 0, seen = 0;
  TBurstRecord& b = FIconBuffer[0];
  // Walks back from the newest burst and stops at the first counted one older than a second, which
  // relies on bursts being stored in time order. Bursts below the threshold are skipped and do not
  // use up the kMaxTraceBursts limit.
  for (int64_t i = FBurstFinder->NumBursts() - 1; i >= 0 && seen < kMaxTraceBursts; --i) {
    if (!FBurstFinder->GetOneBurst(i, b) || b.FullIntensity < threshold) continue;
    ++seen;
    if (static_cast<double>(last - b.StartTimeTag) > second) break;
    ++c;
  }
  // A rate of 20 followed by 30 bursts gives 21. A round without counted bursts keeps the old
  // rate.
  if (c > 0) FDist = FDist == 0 ? c : 0.1 * c + 0.9 * FDist;
  try {
    FIconHistPlot->Rescale();
    DrawPlotInto(Canvas, *FIconHistPlot, Rect);
  } catch (const std::exception&) {
    // The next icon round draws afresh.
  }
}

void TLiveBurstTrace::StatusOut(QPainter& Canvas, const QRect& Rect) {
  TLiveViewBase::StatusOut(Canvas, Rect);
  Canvas.setPen(ToQColor(kLiveTextColor));
  // drawText takes the baseline, so the ascent is added to keep the text inside the rectangle.
  // FDist comes from the last RedrawIcon.
  Canvas.drawText(QPoint(Rect.left(), Rect.top() + QFontMetrics(Canvas.font()).ascent()),
                  QString::fromStdString(Fixed(FDist, 0) + " bursts/s"));
}

}  // namespace vsk

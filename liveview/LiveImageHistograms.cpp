/*
 * Turns the per-pixel values of a writer's fast analysis into plotted histograms, one view for
 * lifetimes and one for FRET efficiencies. Each redraw copies counts and values into the set's own
 * images, settles the range and lets the histogrammer pull pixel after pixel through a callback
 * that ends in THistoImages::Value. The resulting bins become the points of a curve drawn into the
 * panel. Restart derives the main channel from the analysis index, so the index has to be set
 * before it; the FRET view also takes its decay resolution there and draws nothing while that is
 * 0.
 */
#include "liveview/LiveImageHistograms.h"

#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "devices/TCSPCInterface.h"
#include "engine/CountRateAnalysis.h"
#include "engine/SDVRWriterAnalysis.h"
#include "liveview/LiveContext.h"
#include "liveview/LiveImageSupport.h"
#include "liveview/LivePlotSupport.h"
#include "ui/plot/Curve.h"
#include "ui/plot/TimeTrace.h"

namespace vsk {

namespace {
constexpr int32_t kHistoBins = 100;
constexpr TColor kHistoCurveColor = 255;

using liveimg::ChannelsOf;

// 1 + the lowest channel of the writer's fast analysis; -1 without one.
int32_t FirstChannelOf(TSDVRWriterAnalysis* W, int32_t Idx) {
  const std::vector<int32_t> channels = ChannelsOf(W, Idx);
  // ChannelsOf lists the channels in ascending order, so the front one is the lowest.
  return channels.empty() ? -1 : channels.front();
}

// -1 frees the limit; anything else fixes it at that value.
void SetLimit(std::atomic<float>& Field, std::atomic<bool>& Auto, float Value) {
  // Only the flag changes here; the old number stays in Field until the view's Range next runs and
  // replaces it.
  if (Value == -1.0f) {
    Auto = true;
    return;
  }
  // The value goes in before the flag is cleared: in the reverse order a concurrent drawing could
  // take the old number for the fixed limit.
  Field = Value;
  Auto = false;
}
}  // namespace

// Pixels are numbered row by row although the images are stored by column: with PixX = 4, index 9
// is x = 1, y = 2.
double THistoImages::Value(int32_t ParIdx, int32_t I, bool Weighted) const {
  if (Props.PixX <= 0 || I < 0) return 0;
  const int32_t x = I % Props.PixX, y = I / Props.PixX;
  // The bounds come from the images themselves and not from Props, so a missing or short column
  // yields 0 instead of a read past its end.
  if (x >= static_cast<int32_t>(Counts.size()) || x >= static_cast<int32_t>(Values.size())) return 0;
  const auto& c = Counts[static_cast<size_t>(x)];
  const auto& v = Values[static_cast<size_t>(x)];
  if (y >= static_cast<int32_t>(c.size()) || y >= static_cast<int32_t>(v.size())) return 0;
  if (ParIdx == 1) {
    const int64_t n = c[static_cast<size_t>(y)];
    // Without intensity weighting each pixel with photons counts once; a pixel without photons has
    // weight 0 either way and drops out of the histogram.
    return Weighted ? static_cast<double>(n) : n > 0 ? 1.0 : 0.0;
  }
  const double f = v[static_cast<size_t>(y)];
  // A value of 0 or less means no lifetime and is passed on as it is; subtracting the zero would
  // turn it into a negative lifetime.
  return SubtractZero && f > 0 ? f - TimeZero : f;
}

// The span from 0 to To is only a starting value, as HistogramToPlot sets a new one before each
// recalculation. Curve is a plain pointer obtained from Plot and is usable only as long as Plot
// exists.
THistoSet::THistoSet(const std::string& HistName, const std::string& ParName, double To, bool Icon)
    : Plot(std::make_unique<TTimeTrace>(TPlotRect{0, 0, 10, 10}, nullptr)),
      Hist(std::make_unique<THistogrammer>(HistName)) {
  if (Icon) Plot->SetForceNoAxis(true);
  Curve = Plot->NewCurve(kHistoCurveColor, "Histogram", nullptr);
  Hist->AddParameter(ParName, 0, 0, To, kHistoBins, nullptr, axX, false, false, "", 0xFFFFFF, false);
}

// Defined here because the header only forward-declares TTimeTrace, and the unique_ptr needs the
// complete type to delete it.
THistoSet::~THistoSet() = default;

// The histogram of the set's images over the range, as a curve of the bins' lower edges (times
// XFactor) and plotted.
static void HistogramToPlot(THistoSet& S, QPainter& Canvas, const QRect& Rect, const THistoRange& R,
                            double XFactor, double YFactor) {
  // The range has to be set before the recalculation, which sorts the pixels into bins between
  // these limits.
  THistogramParameter* par = S.Hist->GetXPar(0);
  par->SetParFromTo(R.Lower, R.Upper);
  S.Hist->RecalcHistogram();
  const int32_t bins = par->GetNumBins();
  S.Curve->SetNumPoints(bins);
  for (int32_t k = 0; k < bins; ++k) {
    // With a range of 0 to 200 decay bins, 100 histogram bins and an XFactor of 0.05, point 25
    // lies at 50 * 0.05 = 2.5 ns.
    S.Curve->SetX(k, (R.Lower + k * (R.Upper - R.Lower) / bins) * XFactor);
    S.Curve->SetY(k, par->GetMargDistr(k) * YFactor);
  }
  try {
    S.Curve->RecalcStatistics();
    S.Plot->Rescale();
    DrawPlotInto(Canvas, *S.Plot, Rect);
  } catch (const std::exception&) {
    // A plot that cannot be drawn leaves the panel empty until the next redraw.
  }
}

// ---- lifetime histogram ----

TImgHistoLiveView::TImgHistoLiveView()
    : FIcon(std::make_unique<THistoSet>("LT Histo", "Lifetime", 1e-7, true)),
      FMain(std::make_unique<THistoSet>("LT Histo", "Lifetime", 1e-7, false)) {
  TTimeTrace& p = *FMain->Plot;
  p.SetXTitle("Lifetime");
  p.SetXUnit("ns");
  p.SetXPrefix(pfNone);
  p.SetYTitle("Occur.");
  p.SetYUnit("Events");
  p.SetYPrefix(pfKilo);
  for (THistoSet* s : {FIcon.get(), FMain.get()}) {
    s->Images.SubtractZero = true;
    const THistoImages* images = &s->Images;
    // One callback serves both roles, told apart by ParIdx: 0 asks for the value, 1 for the
    // weight. It reads FIntensityWeighted at each call, so a changed setting acts on the next
    // recalculation. The captured pointer stays valid because the set lives on the heap for as
    // long as the view.
    auto value = [this, images](THistogrammer*, int32_t ParIdx, int32_t Idx, double& V) {
      V = images->Value(ParIdx, Idx, FIntensityWeighted);
    };
    s->Hist->GetXPar(0)->FGetValue = value;
    s->Hist->AddWeighting(1, value);
  }
}

TImgHistoLiveView::~TImgHistoLiveView() {
  // The threads have to end before the members go: the base class destructor runs only after FIcon
  // and FMain are destroyed, too late for a drawing still in progress.
  StopThreads();
}

void TImgHistoLiveView::SetMinLT(float Value) {
  SetLimit(FMinLT, FMinLTAuto, Value);
}
void TImgHistoLiveView::SetMaxLT(float Value) {
  SetLimit(FMaxLT, FMaxLTAuto, Value);
}

void TImgHistoLiveView::Restart() {
  TLiveViewBase::Restart();
  FMainChannel = FirstChannelOf(FSDVRWriter, FFastIdx);
}

// With R = 0.1 ns per bin and MaxDTime = 500, the automatic upper limit is 100 bins and FMaxLT
// becomes 10 ns. A fixed minimum of 2 ns gives a lower limit of 20 bins.
THistoRange TImgHistoLiveView::Range(double R, int32_t MaxDTime) {
  THistoRange range;
  if (FMinLTAuto) {
    FMinLT = 0;
  } else {
    range.Lower = R > 0 ? FMinLT / R : 0;
  }
  if (FMaxLTAuto) {
    range.Upper = MaxDTime / 5.0;
    FMaxLT = static_cast<float>(range.Upper * R);
  } else {
    // A fixed maximum stays at least one decay bin above the lower limit: with Lower = 20 and a
    // maximum of 10 bins, Upper becomes 21.
    range.Upper = std::max(range.Lower + 1, R > 0 ? FMaxLT / R : 0);
  }
  // Reached for instance before any photon, when MaxDTime and Lower are both 0; the width must not
  // be 0.
  if (range.Upper == range.Lower) range.Upper += 1;
  return range;
}

void TImgHistoLiveView::Draw(THistoSet& S, QPainter& Canvas, const QRect& Rect, bool IsMain) {
  const auto start = std::chrono::steady_clock::now();
  Canvas.fillRect(Rect, ToQColor(StyleColors().Panel));
  THistoImages& img = S.Images;
  // The pixels' means hold the photons of all the analysis' channels: so does the decay their
  // zero comes from (the first channel alone may be an array's outer element of a few photons).
  img.TimeZero = GetTimeZero(FCRM, ChannelsOf(FSDVRWriter, FFastIdx));
  FSDVRWriter->GetImages(FFastIdx, img.Counts, img.Values, img.Props);
  // The callback is asked for the indices below this number, so it has to follow GetImages, which
  // fills Props.
  S.Hist->SetNumValues(img.Props.PixX * img.Props.PixY);
  const double r = FCRM->DecayResolution() * 1e9;
  const THistoRange range = Range(r, FCRM->GetMaxDTime());
  if (IsMain) LiveLogDebug("Main ParTo = " + std::to_string(std::lround(range.Upper)));
  // The factor 0.001 belongs to the kilo prefix of the main plot's axis: 2500 events are plotted
  // as 2.5. The icon has no axis and takes plain counts.
  HistogramToPlot(S, Canvas, Rect, range, r, IsMain ? 0.001 : 1);
  if (IsMain) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    LiveLogDebug("Time to process histogram: " + std::to_string(ms.count()) + " ms");
  }
}

void TImgHistoLiveView::RedrawMain(QPainter& Canvas, const QRect& Rect) {
  if (!FSDVRWriter || !FCRM) return;
  Draw(*FMain, Canvas, Rect, true);
}

void TImgHistoLiveView::RedrawIcon(QPainter& Canvas, QRect& Rect) {
  if (!FSDVRWriter || !FCRM) return;
  TLiveViewBase::RedrawIcon(Canvas, Rect);
  Draw(*FIcon, Canvas, Rect, false);
}

// ---- lifetime-FRET histogram ----

TLTFRETHistoLiveView::TLTFRETHistoLiveView()
    : FIcon(std::make_unique<THistoSet>("Icon FRET Histo", "IconFRETEff", 1.0, true)),
      FMain(std::make_unique<THistoSet>("FRET Histo", "FRETEff", 1.0, false)) {
  TTimeTrace& p = *FMain->Plot;
  p.SetXTitle("FRET Efficiency");
  p.SetXUnit("");
  p.SetXPrefix(pfNone);
  p.SetYTitle("Occur.");
  p.SetYUnit("Events");
  p.SetYPrefix(pfKilo);
  // SubtractZero stays false for these sets, because Draw already takes the time zero off when it
  // computes the efficiencies.
  for (THistoSet* s : {FIcon.get(), FMain.get()}) {
    const THistoImages* images = &s->Images;
    auto value = [this, images](THistogrammer*, int32_t ParIdx, int32_t Idx, double& V) {
      V = images->Value(ParIdx, Idx, FIntensityWeighted);
    };
    s->Hist->GetXPar(0)->FGetValue = value;
    s->Hist->AddWeighting(1, value);
  }
}

TLTFRETHistoLiveView::~TLTFRETHistoLiveView() {
  StopThreads();
}

// Only the main view is redrawn at once; the icon picks up the new lifetime at its next drawing.
void TLTFRETHistoLiveView::SetDonorOnlyLT(double Value) {
  FDonorOnlyLT = Value;
  ForceRedrawMain();
}
void TLTFRETHistoLiveView::SetMinFRETEff(float Value) {
  SetLimit(FMinFRETEff, FMinFRETEffAuto, Value);
}
void TLTFRETHistoLiveView::SetMaxFRETEff(float Value) {
  SetLimit(FMaxFRETEff, FMaxFRETEffAuto, Value);
}

void TLTFRETHistoLiveView::Restart() {
  TLiveViewBase::Restart();
  // Without a device the resolution of the previous run stays in place.
  if (TTCSPCDevice* d = LiveTCSPC()) DecayRes = d->GetResolution();
  FMainChannel = FirstChannelOf(LiveMeasurement() ? LiveSDVRWriter() : nullptr, FastAnalysisIdx);
}

THistoRange TLTFRETHistoLiveView::Range() {
  THistoRange range;
  if (FMinFRETEffAuto) {
    FMinFRETEff = 0;
  } else {
    range.Lower = FMinFRETEff;
  }
  if (FMaxFRETEffAuto) {
    FMaxFRETEff = 1;
    range.Upper = 1;
  } else {
    // A fixed maximum is kept at least 0.01 above the lower limit: 0.5 and 0.3 give a range of 0.5
    // to 0.51.
    range.Upper = std::max(range.Lower + 0.01, static_cast<double>(FMaxFRETEff));
  }
  // Happens when the minimum is fixed at 1 and the maximum is automatic; the range then runs from
  // 1 to 2.
  if (range.Upper == range.Lower) range.Upper = range.Lower + 1;
  return range;
}

void TLTFRETHistoLiveView::Draw(THistoSet& S, QPainter& Canvas, const QRect& Rect, bool IsMain) {
  TSDVRWriterAnalysis* w = LiveMeasurement() ? LiveSDVRWriter() : nullptr;
  // The donor lifetime is divided by DecayRes below, so a resolution of 0 has to end the drawing
  // here.
  if (!w || DecayRes == 0) return;
  QRect area = Rect;
  if (!IsMain) {
    TLiveViewBase::RedrawIcon(Canvas, area);
    Canvas.fillRect(area, ToQColor(StyleColors().Panel));
  }
  THistoImages& img = S.Images;
  const double donor = FDonorOnlyLT / DecayRes;
  img.TimeZero = GetTimeZero(LiveCountRate(), ChannelsOf(w, FastAnalysisIdx));
  w->GetImages(FastAnalysisIdx, img.Counts, img.Values, img.Props);
  // As the lifetime-FRET image's efficiencies, whose helper's header clashes with the plot's.
  for (auto& column : img.Values)
    for (double& f : column) f = 1 - (f - img.TimeZero) / donor;
  S.Hist->SetNumValues(img.Props.PixX * img.Props.PixY);
  if (IsMain) Canvas.fillRect(area, ToQColor(StyleColors().Panel));
  HistogramToPlot(S, Canvas, area, Range(), 1, IsMain ? 0.001 : 1);
}

void TLTFRETHistoLiveView::RedrawMain(QPainter& Canvas, const QRect& Rect) {
  Draw(*FMain, Canvas, Rect, true);
}

void TLTFRETHistoLiveView::RedrawIcon(QPainter& Canvas, QRect& Rect) {
  Draw(*FIcon, Canvas, Rect, false);
}

}  // namespace vsk

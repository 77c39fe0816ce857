#include "liveview/LiveBurstAnalysis.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <limits>

#include "ui/plot/Histogrammer.h"
#include "data/VMRBurstFRETResult.h"
#include "data/VMRCatalog.h"
#include "liveview/BurstHistView.h"
#include "liveview/LiveContext.h"
#include "liveview/LivePlotSupport.h"
#include "analysis/BurstFinder.h"
#include "ui/plot/HistogramPlot.h"
#include "ui/plot/HistogrammerPlot.h"

namespace vsk {

namespace {
constexpr TColor kRawColor = 0x1656FF;        // RGB 255, 86, 22
constexpr TColor kCorrectedColor = 0x29A837;  // RGB 55, 168, 41
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double MarginalSum(const THistogramParameter* P) {
  double total = 0;
  if (P)
    for (int32_t b = 0; b < P->GetNumBins(); ++b) total += P->GetMargDistr(b);
  return total;
}

double CorrelogramSum(const THistogrammer& H) {
  const TCorrelogram* c = H.GetCorr(0, 0);
  double n = 0;
  if (c)
    for (int32_t x = 0; x < c->GetNumX(); ++x)
      for (int32_t y = 0; y < c->GetNumY(); ++y) n += c->GetBins(x, y);
  return n;
}
}  // namespace

TLiveBurstAnalysis::TLiveBurstAnalysis() {
  LiveLogDebug("Creating HistogramPlots and Histogrammer.");
  FBurstAnalysisHistoPlot = std::make_unique<THistogramPlot>(TPlotRect{0, 0, 10, 10}, nullptr);
  FBurstAnalysisHistoPlot->SetXTitle("FRET Efficiency");
  FFRETEfficiencyHist = std::make_unique<THistogrammer>("Corrected Data");
  FFRETEfficiencyHistRaw = std::make_unique<THistogrammer>("Raw Data");
  FIconHistPlot = std::make_unique<THistogramPlot>(TPlotRect{0, 0, 10, 10}, nullptr);
  FIconHistPlot->SetXTitle("FRET Efficiency");
  FIconHistPlot->SetForceNoAxis(true);
  FIconHist = std::make_unique<THistogrammer>("E/S");
  FCorrSource.Corrected = true;
  FCorrSource.Main = true;
  FIconSource.Corrected = true;
  FIconSource.Main = false;
  FRawSource.PresetBackgr = true;
  Bind(*FFRETEfficiencyHist, FCorrSource);
  Bind(*FFRETEfficiencyHistRaw, FRawSource);
  Bind(*FIconHist, FIconSource);
  FCorr.SetRawHistogrammer(FFRETEfficiencyHistRaw.get());
  FCorr.SetBackgroundSource([this](TBurstRole Role) { return Background(Role); });
  FCorr.SetBurstCount([this] { return FBurstFinder ? FBurstFinder->NumBursts() : int64_t{0}; });
  LiveLogDebug("Creating HistogramPlots and Histogrammer DONE.");
  LiveLogInfo("Created a new live burst FRET analysis.");
}

TLiveBurstAnalysis::~TLiveBurstAnalysis() {
  StopThreads();
}

void TLiveBurstAnalysis::Bind(THistogrammer& H, TESSource& Source) {
  H.SetSmoothingInChannels(2.5);
  TESSource* src = &Source;
  // E is asked for before S of every burst; the first burst of a rebuild takes the factors and
  // backgrounds once for the whole rebuild, so that no entry takes a lock.
  H.AddParameter(
      "FRET Efficiency", 0, -0.2, 1.2, 40,
      [this, src](THistogrammer*, int32_t, int32_t Idx, double& V) {
        if (Idx == 0) {
          Snapshot(*src);
          src->Cache.Invalidate();
          src->Valid = true;
          src->BuiltFactors = src->Factors;
          src->BuiltBackgr = src->Backgr;
          src->BuiltMinPhotons = src->MinPhotons;
          src->BuiltResolution = src->Resolution;
        }
        V = src->Cache.Get(0, Idx, [&](int32_t i, double& E, double& S) { Compute(*src, i, E, S); });
      },
      axX, false, false, "", 0xFFFFFF, false);
  H.AddParameter(
      "Stoichiometry", 0, -0.2, 1.2, 40,
      [this, src](THistogrammer*, int32_t, int32_t Idx, double& V) {
        V = src->Cache.Get(1, Idx, [&](int32_t i, double& E, double& S) { Compute(*src, i, E, S); });
      },
      axY, false, false, "", 0xFFFFFF, false);
  H.SetNumValues(0);
  H.SetEnabled(0, 0, true);
}

void TLiveBurstAnalysis::Snapshot(TESSource& Source) {
  Source.MinPhotons = FMinNumPhotons;
  Source.Resolution = FBurstFinder ? FBurstFinder->GlobalResolution() : 1;
  if (Source.PresetBackgr) {
    Source.Backgr = Source.Preset;
    return;
  }
  std::lock_guard lock(FCorr.BurstFRETCritSec);
  Source.Backgr = {FCorr.FAemAexBackgr, FCorr.FAemDexBackgr, FCorr.FDemDexBackgr};
  // A set is written only by the thread that rebuilds with it, and by it under this lock.
  if (Source.Corrected) Source.Factors = FCorr.Set(Source.Main);
}

void TLiveBurstAnalysis::Refill(THistogrammer& H, TESSource& Source) {
  const int32_t n = FStore.Count();
  H.SetNumValues(n);
  Snapshot(Source);
  const TBurstFRETFactors& f = Source.Factors;
  const TBurstFRETFactors& b = Source.BuiltFactors;
  const bool same = Source.Valid && H.LastCallNumValues() > 0 && H.LastCallNumValues() <= n &&
                    Source.MinPhotons == Source.BuiltMinPhotons &&
                    Source.Resolution == Source.BuiltResolution &&
                    Source.Backgr.AemAex == Source.BuiltBackgr.AemAex &&
                    Source.Backgr.AemDex == Source.BuiltBackgr.AemDex &&
                    Source.Backgr.DemDex == Source.BuiltBackgr.DemDex &&
                    (!Source.Corrected ||
                     (f.Alpha == b.Alpha && f.Beta == b.Beta && f.Gamma == b.Gamma && f.Delta == b.Delta));
  if (same)
    H.UpdateHistogram();
  else
    H.RecalcHistogram();
}

void TLiveBurstAnalysis::Compute(const TESSource& Source, int32_t Burst, double& E, double& S) const {
  if (Burst < 0 || Burst >= FStore.Count()) {
    E = S = kNaN;
    return;
  }
  const TBurstCountRow& r = FStore.Row(Burst);
  const TBurstCounts c{r.Counts[0], r.Counts[1], r.Counts[2], r.Length};
  BurstES(c, Source.Backgr, Source.Resolution, Source.MinPhotons,
          Source.Corrected ? &Source.Factors : nullptr, E, S);
}

std::optional<double> TLiveBurstAnalysis::Background(TBurstRole Role) const {
  const int32_t idx = Role == TBurstRole::AemAex   ? FAemAexIdx
                      : Role == TBurstRole::AemDex ? FAemDexIdx
                                                   : FDemDexIdx;
  return FBurstFinder ? FBurstFinder->GetBackgroundRate(idx) : std::nullopt;
}

void TLiveBurstAnalysis::SetAemAexIdx(int32_t Value) {
  if (FBurstFinder) FAemAexIdx = Value;
}
void TLiveBurstAnalysis::SetAemDexIdx(int32_t Value) {
  if (FBurstFinder) FAemDexIdx = Value;
}
void TLiveBurstAnalysis::SetDemDexIdx(int32_t Value) {
  if (FBurstFinder) FDemDexIdx = Value;
}

void TLiveBurstAnalysis::SetMinNumPhotons(int32_t Value) {
  FMinNumPhotons = BurstMinPhotons(Value);
  if (FBurstFinder) FBurstFinder->SetBurstThreshold(FMinNumPhotons);
}

bool TLiveBurstAnalysis::CorrHistVisible() const {
  std::lock_guard lock(FCorr.BurstFRETCritSec);
  return FCorrHistVisible;
}
void TLiveBurstAnalysis::SetCorrHistVisible(bool Value) {
  std::lock_guard lock(FCorr.BurstFRETCritSec);
  FCorrHistVisible = Value;
}

double TLiveBurstAnalysis::GetAlpha() const {
  return FCorr.Accepted().Alpha;
}
double TLiveBurstAnalysis::GetBeta() const {
  return FCorr.Accepted().Beta;
}
double TLiveBurstAnalysis::GetGamma() const {
  return FCorr.Accepted().Gamma;
}
double TLiveBurstAnalysis::GetDelta() const {
  return FCorr.Accepted().Delta;
}
void TLiveBurstAnalysis::SetAlpha(double Value) {
  FCorr.ModifyAccepted([&](TBurstFRETFactors& F) { F.Alpha = Value; });
}
void TLiveBurstAnalysis::SetBeta(double Value) {
  FCorr.ModifyAccepted([&](TBurstFRETFactors& F) { F.Beta = Value; });
}
void TLiveBurstAnalysis::SetGamma(double Value) {
  FCorr.ModifyAccepted([&](TBurstFRETFactors& F) { F.Gamma = Value; });
}
void TLiveBurstAnalysis::SetDelta(double Value) {
  FCorr.ModifyAccepted([&](TBurstFRETFactors& F) { F.Delta = Value; });
}

void TLiveBurstAnalysis::Restart() {
  TLiveViewBase::Restart();
  // A new run's finder starts again from burst 0, and the histograms with it.
  FStore.Clear();
  FRawSource.Valid = FCorrSource.Valid = FIconSource.Valid = false;
}

void TLiveBurstAnalysis::RebuildRaw(int32_t& Occurrence, double& Total) {
  // The backgrounds first: the correction-factor lock is never taken under the raw one.
  TBurstBackground backgr;
  {
    std::lock_guard lock(FCorr.BurstFRETCritSec);
    backgr = {FCorr.FAemAexBackgr, FCorr.FAemDexBackgr, FCorr.FDemDexBackgr};
  }
  std::lock_guard lock(FCorr.FRegionLock);
  FRawSource.Preset = backgr;
  FStore.Follow(*FBurstFinder, {FAemAexIdx, FAemDexIdx, FDemDexIdx});
  Refill(*FFRETEfficiencyHistRaw, FRawSource);
  Occurrence = FCorr.CheckDonAccOccurrenceLocked(*FFRETEfficiencyHistRaw);
  Total = MarginalSum(FFRETEfficiencyHistRaw->GetXPar(0));
}

void TLiveBurstAnalysis::ProcessHintMessages(int32_t Occurrence, double Total) {
  const double bps = FBurstFinder->BurstsPerSec();
  FHints.Sample(LiveTickCount(), bps);
  TBurstHints::Pass(FHints.Due(Total, bps, Occurrence));
}

void TLiveBurstAnalysis::RedrawMain(QPainter& Canvas, const QRect& Rect) {
  if (!LiveMeasurement() || !FBurstFinder) return;
  Canvas.fillRect(Rect, ToQColor(StyleColors().Panel));
  // The count of bursts takes a line of its own under the plot, clear of its axes' labels.
  const QFont font = Canvas.font();
  const QFontMetrics fm(font);
  const QRect plotRect = Rect.adjusted(0, 0, 0, -fm.height() - 2);
  if (plotRect.isEmpty()) return;
  int32_t occurrence = 0;
  double total = 0;
  RebuildRaw(occurrence, total);
  FFRETEfficiencyHist->SetNumValues(FStore.Count());
  ProcessHintMessages(occurrence, total);
  const uint32_t now = LiveTickCount();
  // The determination is the expensive part: at most once in 5 s for the main picture.
  if (!FCorrectedOnce || now - FLastCallPerfromCorrection > 5000) {
    FCorrectedOnce = true;
    FLastCallPerfromCorrection = now;
    FCorr.PerformCorrections(*FFRETEfficiencyHist, true);
  }
  Refill(*FFRETEfficiencyHist, FCorrSource);
  const bool corrVisible = CorrHistVisible();
  {
    std::lock_guard lock(PlottingCritSec);
    try {
      const double smoothing = FSmoothingFactor;
      FFRETEfficiencyHist->SetSmoothingInChannels(smoothing);
      FBurstAnalysisHistoPlot->SetDrawRect(ToPlotRect(plotRect));
      {
        std::lock_guard raw(FCorr.FRegionLock);
        FFRETEfficiencyHistRaw->SetSmoothingInChannels(smoothing);
        PlotHistogrammer(*FFRETEfficiencyHistRaw, *FBurstAnalysisHistoPlot, kRawColor, true, true, 0, 0);
      }
      if (corrVisible)
        PlotHistogrammer(*FFRETEfficiencyHist, *FBurstAnalysisHistoPlot, kCorrectedColor, false, true, 0, 0);
    } catch (const std::exception& e) {
      LiveLogDebug(std::string("BurstFRET PlotHistogrammer: Exception encountered - ") + typeid(e).name() +
                   ": " + e.what() + "\n\r");
    }
  }
  const double n = CorrelogramSum(*FFRETEfficiencyHist);
  FBurstsCounted = n;
  {
    std::lock_guard lock(PlottingCritSec);
    DrawPlotInto(Canvas, *FBurstAnalysisHistoPlot, plotRect);
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.1f Bursts counted", n);
  Canvas.setFont(font);
  Canvas.setPen(ToQColor(StyleColors().ButtonFont));
  Canvas.drawText(QPoint(Rect.left() + 3, plotRect.bottom() + 3 + fm.ascent()), QString::fromLatin1(text));
}

void TLiveBurstAnalysis::RedrawIcon(QPainter& Canvas, QRect& Rect) {
  if (!FBurstFinder) return;
  Canvas.fillRect(Rect, ToQColor(StyleColors().Panel));
  if (Rect.isEmpty()) return;
  TLiveViewBase::RedrawIcon(Canvas, Rect);
  int32_t occurrence = 0;
  double total = 0;
  RebuildRaw(occurrence, total);
  std::lock_guard icon(FIconHistLock);
  FIconHist->SetNumValues(FStore.Count());
  FCorr.PerformCorrections(*FIconHist, false);
  Refill(*FIconHist, FIconSource);
  std::lock_guard lock(PlottingCritSec);
  try {
    FIconHist->SetSmoothingInChannels(FSmoothingFactor);
    FIconHistPlot->SetDrawRect(ToPlotRect(Rect));
    PlotHistogrammer(*FIconHist, *FIconHistPlot, kCorrectedColor, true, true, 0, 0);
    DrawPlotInto(Canvas, *FIconHistPlot, Rect);
  } catch (const std::exception&) {
    // The next icon round draws afresh.
  }
}

bool TLiveBurstAnalysis::GetImageData4Py(int32_t, TImageData4Py& Data) {
  std::lock_guard icon(FIconHistLock);
  const THistogramParameter* e = FIconHist->GetXPar(0);
  const THistogramParameter* s = FIconHist->GetYPar(0);
  const TCorrelogram* c = FIconHist->GetCorr(0, 0);
  if (FIconHist->GetNumX() != 1 || FIconHist->GetNumY() != 1 || !e || !s || !c) return false;
  Data.ImgName = "SE hist (corr.)";
  Data.ImgUnit.clear();
  Data.ImgDispPrefix = pfNone;
  Data.PositionMin[0] = e->FParFrom;
  Data.PositionMin[1] = s->FParFrom;
  Data.PositionMin[2] = 0;
  Data.PositionMax[0] = e->FParTo;
  Data.PositionMax[1] = s->FParTo;
  Data.PositionMax[2] = 0;
  Data.PositionTitle[0] = "FRET Efficiency";
  Data.PositionTitle[1] = "Stoichiometry";
  Data.PositionTitle[2].clear();
  Data.PositionUnit[0] = e->FParUnit;
  Data.PositionUnit[1] = s->FParUnit;
  Data.PositionUnit[2].clear();
  for (TPrefix& p : Data.PositionDispPrefix) p = pfNone;
  Data.Img.assign(static_cast<size_t>(c->GetNumX()), std::vector<double>(static_cast<size_t>(c->GetNumY())));
  for (int32_t x = 0; x < c->GetNumX(); ++x)
    for (int32_t y = 0; y < c->GetNumY(); ++y)
      Data.Img[static_cast<size_t>(x)][static_cast<size_t>(y)] = c->GetBins(x, y);
  return true;
}

bool TLiveBurstAnalysis::GetParamData4Py(int32_t Idx, TParamSets4Py& Data) {
  if (Idx != 0) return false;
  Data.clear();
  auto set = std::make_unique<TParamSet4Py>();
  const TBurstFRETFactors f = FCorr.Accepted();
  for (const auto& [name, value] :
       {std::pair{"Alpha", f.Alpha}, {"Beta", f.Beta}, {"Gamma", f.Gamma}, {"Delta", f.Delta}})
    set->Parameters.push_back({name, value, 0, "", pfNone});
  Data.push_back(std::move(set));
  return true;
}

void TLiveBurstAnalysis::StoreRegions(TVMRBurstFRETResult& R) {
  std::lock_guard lock(FCorr.FRegionLock);
  const TBurstRegion& a = FCorr.FAlphaRegion;
  const TBurstRegion& d = FCorr.FDeltaRegion;
  const double ax[5] = {a.Left, a.Right, a.Right, a.Left, a.Left};
  const double ay[5] = {a.Top, a.Top, a.Bottom, a.Bottom, a.Top};
  const double dx[5] = {d.Left, d.Right, d.Right, d.Left, d.Left};
  for (int32_t i = 0; i < 5; ++i) {
    R.SetAlphaRegionXArr(i, static_cast<float>(ax[i]));
    R.SetAlphaRegionYArr(i, static_cast<float>(ay[i]));
    R.SetDeltaRegionXArr(i, static_cast<float>(dx[i]));
    R.SetDeltaRegionYArr(i, static_cast<float>(FCorr.FDeltaPolygonY[static_cast<size_t>(i)]));
  }
  R.SetMeanFRET(static_cast<float>(FCorr.FMeanFRET));
  R.SetMeanStoichiometry(static_cast<float>(FCorr.FMeanStoich));
}

TVMRObject* TLiveBurstAnalysis::AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx,
                                                 const TOnGetTags& AOnGetTags, TVMRObject* ParentWJF,
                                                 TVMRObject*, const std::string& SeriesAdd) {
  LiveLogDebug("ADTC Starting AddDataToCatalog (ADTC)");
  if (!Catalog || !LiveMeasurement() || !FBurstFinder) {
    LiveLogDebug("Adding data of live burst FRET analysis to catalog failed.");
    return nullptr;
  }
  const TBurstFinder& f = *FBurstFinder;
  const std::vector<TBurstColumn> columns = {{"I_Aem/Aex", FAemAexIdx},  {"I_Aem/Dex", FAemDexIdx},
                                             {"I_Dem/Dex", FDemDexIdx},  {"BurstLengths", -1, 0},
                                             {"BurstStartTimes", -1, 1}, {"BurstEndTimes", -1, 2}};
  std::vector<TVMRPixelatedValue*> plain;
  TVMRBurstFRETIntensityValue* values[6];
  for (auto& v : values) {
    v = Catalog->NewObject<TVMRBurstFRETIntensityValue>();
    plain.push_back(v);
  }
  FillBurstColumns(f, columns, plain, SeriesAdd);
  for (TVMRBurstFRETIntensityValue* v : values) {
    if (ParentWJF) v->AddNewSource(ParentWJF);
    if (AOnGetTags) AOnGetTags(nullptr, v);
  }
  auto* result = Catalog->NewObject<TVMROnlineBurstFRETResult>();
  result->SetName(SeriesAdd + "BurstFRETResult");
  result->SetGroupIndex(LVIdx);
  result->SetBurstFRETIAemAex(values[0]);
  result->SetBurstFRETIAemDex(values[1]);
  result->SetBurstFRETIDemDex(values[2]);
  result->SetBurstFRETBurstLengths(values[3]);
  result->SetBurstFRETBurstStartTimes(values[4]);
  result->SetBurstFRETBurstEndTimes(values[5]);
  {
    // The backgrounds of the whole run, whether or not the view was drawn to take them while it
    // went on (one that cannot be read keeps the view's).
    std::lock_guard lock(FCorr.BurstFRETCritSec);
    FCorr.DoBackgroundCorrection();
    result->SetIAemAexBkgr(static_cast<float>(FCorr.FAemAexBackgr));
    result->SetIAemDexBkgr(static_cast<float>(FCorr.FAemDexBackgr));
    result->SetIDemDexBkgr(static_cast<float>(FCorr.FDemDexBackgr));
  }
  const TBurstFRETFactors acc = FCorr.Accepted();
  result->SetAlpha(static_cast<float>(acc.Alpha));
  result->SetBeta(static_cast<float>(acc.Beta));
  result->SetGamma(static_cast<float>(acc.Gamma));
  result->SetDelta(static_cast<float>(acc.Delta));
  result->SetThreshold(static_cast<float>(f.Threshold()));
  result->SetGlobalResolution(static_cast<float>(f.GlobalResolution()));
  result->SetMinNumPhotons(static_cast<float>(FMinNumPhotons));
  StoreRegions(*result);
  LiveLogDebug("ADTC Saving TVMROnlineBurstFRETResult - drawing the icon");
  DrawViewIcon(*this, result->IconBitmap());
  LiveLogDebug("ADTC Saving TVMROnlineBurstFRETResult - saving to file");
  result->SaveToFile();
  if (AOnGetTags) AOnGetTags(this, result);
  LiveLogDebug("Adding data of live burst FRET analysis to catalog succeeded.");
  if (DoAutoExportASCII()) {
    const std::string file = GetExportFileName(Catalog->BaseFolder(), result->Name(), ".dat");
    if (file.empty()) {
      LiveLogInfo("AutoExport: Export path not valid.");
    } else {
      std::lock_guard lock(PlottingCritSec);
      FIconHistPlot->ExportASCIIDefault(false, file);
    }
  }
  return result;
}

}  // namespace vsk

/*
 * Turns each burst's two photon counts into a corrected efficiency for the base class's histogram,
 * and writes the bursts to the catalog as one result object. The settings reach the calculation
 * through a parameter array: Snapshot fills it and BurstValue takes its settings only from there,
 * so both must agree on the slot order. The two correction factors share a lock, while the channel
 * indexes and the photon minimum are atomic.
 */
#include "liveview/Live1DBurstFRETAnalysis.h"

#include "analysis/BurstFinder.h"
#include "data/VMRBurstFRETResult.h"
#include "data/VMRCatalog.h"
#include "foundation/Logging.h"
#include "liveview/BurstFRETValues.h"
#include "liveview/LiveContext.h"
#include "liveview/LivePlotSupport.h"
#include "ui/plot/HistogramPlot.h"

namespace vsk {

TLive1DBurstFRETAnalysis::TLive1DBurstFRETAnalysis()
    : TBurstHistView("Corrected Data", "FRET Efficiency", -0.2, 1.2, 40) {
  // The base redraw cycle draws only while a measurement exists.
  FMainNeedsMeasurement = false;
  if (IsInfoLevel()) LogInfo(LVLogSource(), "Created a new live 1D burst FRET analysis.");
}

TLive1DBurstFRETAnalysis::~TLive1DBurstFRETAnalysis() {
  // Stopped here and not left to the base, because a running thread could otherwise reach
  // overrides and fields of this class after they are gone.
  StopThreads();
}

// Without a finder the new index is silently dropped, so assign the finder first.
void TLive1DBurstFRETAnalysis::SetAemDexIdx(int32_t Value) {
  if (BurstFinder()) FAemDexIdx = Value;
}
void TLive1DBurstFRETAnalysis::SetDemDexIdx(int32_t Value) {
  if (BurstFinder()) FDemDexIdx = Value;
}

// Unlike the index setters, this keeps the value even without a finder. The finder gets the result
// of BurstMinPhotons, not the raw argument, so both hold the same minimum.
void TLive1DBurstFRETAnalysis::SetMinNumPhotons(int32_t Value) {
  FMinNumPhotons = BurstMinPhotons(Value);
  if (BurstFinder()) BurstFinder()->SetBurstThreshold(FMinNumPhotons);
}

double TLive1DBurstFRETAnalysis::GetAlpha() {
  std::lock_guard lock(FFactorLock);
  return FAlpha;
}
double TLive1DBurstFRETAnalysis::GetGamma() {
  std::lock_guard lock(FFactorLock);
  return FGamma;
}
void TLive1DBurstFRETAnalysis::SetAlpha(double Value) {
  std::lock_guard lock(FFactorLock);
  FAlpha = Value;
}
void TLive1DBurstFRETAnalysis::SetGamma(double Value) {
  std::lock_guard lock(FFactorLock);
  FGamma = Value;
}

void TLive1DBurstFRETAnalysis::Snapshot(TParams& P) {
  std::lock_guard lock(FFactorLock);
  // Slots 0 to 2 are alpha, gamma and the photon minimum; the rest stay 0. The minimum survives
  // the trip through double exactly, as every int32_t does.
  P = {FAlpha, FGamma, static_cast<double>(FMinNumPhotons.load()), 0, 0, 0, 0, 0};
}

double TLive1DBurstFRETAnalysis::BurstValue(const TBurstCountRow& Row, const TParams& P) const {
  return Burst1DFRET(Row.Counts[0], Row.Counts[1], P[0], P[1], static_cast<int32_t>(P[2]));
}

TVMRObject* TLive1DBurstFRETAnalysis::AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx,
                                                       const TOnGetTags& AOnGetTags, TVMRObject* ParentWJF,
                                                       TVMRObject*, const std::string& SeriesAdd) {
  LiveLogDebug("ADTC Starting AddDataToCatalog (ADTC)");
  if (!Catalog || !LiveMeasurement() || !BurstFinder()) {
    LiveLogDebug("Adding data of live 1D burst FRET analysis to catalog failed.");
    return nullptr;
  }
  // The order matters: the typed[0] to typed[4] below follow it. Photon columns carry a channel
  // index, the burst times -1 and a selector from 0 to 2.
  const std::vector<TBurstColumn> columns = {{"I_Aem/Dex", FAemDexIdx},
                                             {"I_Dem/Dex", FDemDexIdx},
                                             {"BurstLengths", -1, 0},
                                             {"BurstStartTimes", -1, 1},
                                             {"BurstEndTimes", -1, 2}};
  std::vector<TVMRBurstFRETIntensityValue*> typed;
  TVMRCurve* marg = StoreColumns(*Catalog, columns, SeriesAdd, ParentWJF, AOnGetTags, typed);
  auto* result = Catalog->NewObject<TVMROnline1DBurstFRETResult>();
  result->SetName(SeriesAdd + "1DBurstFRETResult");
  result->SetGroupIndex(LVIdx);
  result->SetBurstFRETIAemDex(typed[0]);
  result->SetBurstFRETIDemDex(typed[1]);
  result->SetIDemDexBkgr(0);
  result->SetBurstFRETBurstLengths(typed[2]);
  result->SetBurstFRETBurstStartTimes(typed[3]);
  result->SetBurstFRETBurstEndTimes(typed[4]);
  // The factors are read at the time of storing, so they may differ from those of the last drawn
  // histogram.
  result->SetAlpha(static_cast<float>(GetAlpha()));
  result->SetGamma(static_cast<float>(GetGamma()));
  result->SetThreshold(static_cast<float>(BurstFinder()->Threshold()));
  result->SetGlobalResolution(static_cast<float>(BurstFinder()->GlobalResolution()));
  result->SetMinNumPhotons(static_cast<float>(FMinNumPhotons.load()));
  result->SetMargDistr(marg);
  FinishResult(*Catalog, *result, AOnGetTags);
  LiveLogDebug("Adding data of live 1D burst FRET analysis to catalog succeeded.");
  return result;
}

}  // namespace vsk

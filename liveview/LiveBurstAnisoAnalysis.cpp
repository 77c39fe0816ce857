/*
 * Gives each burst from the shared finder one anisotropy value for the base view's histogram, and
 * packs the per-burst counts with the corrections into a catalog object on request. BeforeFill
 * obtains the two background rates once enough bursts exist, Snapshot copies rates and settings
 * into a flat array, and BurstValue works from that array and the burst's row alone. The setters
 * write atomics that Snapshot and AddDataToCatalog read. BeforeFill and Snapshot use the finder
 * without testing it, so it must be set before a fill.
 */
#include "liveview/LiveBurstAnisoAnalysis.h"

#include "ui/plot/Histogrammer.h"
#include "data/VMRBurstAnisoResult.h"
#include "data/VMRCatalog.h"
#include "liveview/BurstFRETValues.h"
#include "liveview/LiveContext.h"
#include "liveview/LivePlotSupport.h"
#include "analysis/BurstFinder.h"
#include "ui/plot/HistogramPlot.h"

namespace vsk {

TLiveBurstAnisoAnalysis::TLiveBurstAnisoAnalysis()
    : TBurstHistView("Anisotropy Histogrammer", "Anisotropy", -0.7, 1.2, 40) {
  SetMinNumPhot(100);
}

TLiveBurstAnisoAnalysis::~TLiveBurstAnisoAnalysis() {
  // Threads must end while this class's members and overrides still exist; both are gone when the
  // base destructor runs.
  StopThreads();
}

void TLiveBurstAnisoAnalysis::SetMinNumPhot(int32_t Value) {
  // The finder gets the same adjusted number that is kept here. Without a finder only the member
  // changes.
  FMinNumPhot = BurstMinPhotons(Value);
  if (BurstFinder()) BurstFinder()->SetBurstThreshold(FMinNumPhot);
}

bool TLiveBurstAnisoAnalysis::DoBackgroundCorrection() {
  // Cleared first, so that a failed attempt leaves 0 in both. The rates are stored as a pair or
  // not at all.
  FParaBackgr = 0;
  FPerpBackgr = 0;
  // The rate between bursts: the rate of the channels with their bursts would count the signal
  // as background.
  const TBurstFinder* finder = BurstFinder();
  const auto para = finder ? finder->GetBackgroundRate(FParaIdx) : std::nullopt;
  const auto perp = finder ? finder->GetBackgroundRate(FPerpIdx) : std::nullopt;
  if (!para || !perp) return false;
  FParaBackgr = *para;
  FPerpBackgr = *perp;
  return true;
}

void TLiveBurstAnisoAnalysis::BeforeFill() {
  // At least three bursts are needed. This test runs without the lock; it is repeated under the
  // lock because another thread may have finished meanwhile. A failed attempt leaves the flag
  // false, so the next fill tries again.
  if (FBackgroundIsDone || BurstFinder()->NumBursts() <= 2) return;
  std::lock_guard lock(BurstAnisoCritSec);
  if (!FBackgroundIsDone) FBackgroundIsDone = DoBackgroundCorrection();
}

void TLiveBurstAnisoAnalysis::Snapshot(TParams& P) {
  // The slot order is a contract with BurstValue, which reads slots 0 to 6 by number.
  P = {BurstFinder()->GlobalResolution(),
       FParaBackgr,
       FPerpBackgr,
       FGFactor,
       FL1,
       FL2,
       static_cast<double>(FMinNumPhot.load()),
       0};
}

double TLiveBurstAnisoAnalysis::BurstValue(const TBurstCountRow& Row, const TParams& P) const {
  return BurstAnisotropy(Row.Counts[0], Row.Counts[1], Row.Length, P[0], P[1], P[2], P[3], P[4], P[5],
                         static_cast<int32_t>(P[6]));
}

TVMRObject* TLiveBurstAnisoAnalysis::AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx,
                                                      const TOnGetTags& AOnGetTags, TVMRObject* ParentWJF,
                                                      TVMRObject*, const std::string& SeriesAdd) {
  LiveLogDebug("ADTC Starting AddDataToCatalog (ADTC)");
  if (!Catalog || !LiveMeasurement() || !BurstFinder()) {
    LiveLogDebug("Adding data of live burst anisotropy analysis to catalog failed.");
    return nullptr;
  }
  // The order here fixes the indexes into typed used below: 0 and 1 are the channels' counts, 2 to
  // 4 length, start and end.
  const std::vector<TBurstColumn> columns = {{"IPara", FParaIdx},
                                             {"IPerp", FPerpIdx},
                                             {"BurstLengths", -1, 0},
                                             {"BurstStartTimes", -1, 1},
                                             {"BurstEndTimes", -1, 2}};
  std::vector<TVMRBurstAnisoIntensityValue*> typed;
  TVMRCurve* marg = StoreColumns(*Catalog, columns, SeriesAdd, ParentWJF, AOnGetTags, typed);
  auto* result = Catalog->NewObject<TVMROnlineBurstAnisoResult>();
  result->SetName(SeriesAdd + "BurstAnisoResult");
  result->SetGroupIndex(LVIdx);
  result->SetBurstAnisoIPara(typed[0]);
  result->SetBurstAnisoIPerp(typed[1]);
  result->SetIParaBkgr(static_cast<float>(FParaBackgr.load()));
  result->SetIPerpBkgr(static_cast<float>(FPerpBackgr.load()));
  result->SetBurstAnisoBurstLengths(typed[2]);
  result->SetBurstAnisoBurstStartTimes(typed[3]);
  result->SetBurstAnisoBurstEndTimes(typed[4]);
  result->SetCorrFactor(0, static_cast<float>(FGFactor.load()));
  result->SetCorrFactor(1, static_cast<float>(FL1.load()));
  result->SetCorrFactor(2, static_cast<float>(FL2.load()));
  result->SetMinNumPhot(static_cast<float>(FMinNumPhot.load()));
  result->SetGlobalResolution(static_cast<float>(BurstFinder()->GlobalResolution()));
  result->SetMargDistr(marg);
  result->SetThreshold(static_cast<float>(BurstFinder()->Threshold()));
  FinishResult(*Catalog, *result, AOnGetTags);
  return result;
}

}  // namespace vsk

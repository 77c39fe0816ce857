#pragma once
// The live view of single-molecule FRET with alternating excitation during a point measurement:
// E and S of every burst the shared burst finder reports, as two overlaid 40 × 40 E–S
// histograms, raw (background-corrected only) and corrected by the factors that are fixed or
// found from the data while the run goes on; hints about the sample for the help frames, and a
// burst FRET result with the per-burst counts and times when the run ends.
//
// Threads: the redraw thread draws the main picture, the icon thread the icon, the GUI thread
// sets, reads and stores. Locks: BurstFRETCritSec (factors and backgrounds, in the corrections)
// and PlottingCritSec are never held together; the raw histogrammer, which both drawing threads
// fill, shares the lock of the delta region (the corrections' FRegionLock), taken after
// BurstFRETCritSec is released and never held while it is taken.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "liveview/BurstCountStore.h"
#include "liveview/BurstFRETCorrections.h"
#include "liveview/BurstFRETValues.h"
#include "liveview/LiveViewBase.h"

namespace vsk {

class THistogrammer;
class THistogramPlot;
class TBurstFinder;
class TCountRateAnalysis;
class TVMRBurstFRETResult;

class TLiveBurstAnalysis : public TLiveViewBase {
 public:
  TLiveBurstAnalysis();
  ~TLiveBurstAnalysis() override;
  std::string ClassName() const override { return "TLiveBurstAnalysis"; }

  void RedrawMain(QPainter& Canvas, const QRect& Rect) override;
  void RedrawIcon(QPainter& Canvas, QRect& Rect) override;
  void Restart() override;
  TVMRObject* AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx, const TOnGetTags& AOnGetTags,
                               TVMRObject* ParentWJF, TVMRObject* ParentSDVR,
                               const std::string& SeriesAdd) override;
  int32_t GetNumImages4Py() override { return 1; }
  std::string GetImageName4Py(int32_t Idx) override { return Idx == 0 ? "SE hist (corr.)" : ""; }
  int32_t GetNumParams4Py() override { return 1; }
  std::string GetParamName4Py(int32_t Idx) override { return Idx == 0 ? "Correction parameters" : ""; }
  bool GetImageData4Py(int32_t Idx, TImageData4Py& Data) override;
  bool GetParamData4Py(int32_t Idx, TParamSets4Py& Data) override;

  // Set by the owner before any other setting.
  TBurstFinder* BurstFinder() const { return FBurstFinder; }
  void SetBurstFinder(TBurstFinder* Value) { FBurstFinder = Value; }
  TCountRateAnalysis* CountRateMeter() const { return FCRM; }
  void SetCountRateMeter(TCountRateAnalysis* Value) { FCRM = Value; }
  int32_t AemAexIdx() const { return FAemAexIdx; }
  int32_t AemDexIdx() const { return FAemDexIdx; }
  int32_t DemDexIdx() const { return FDemDexIdx; }
  void SetAemAexIdx(int32_t Value);
  void SetAemDexIdx(int32_t Value);
  void SetDemDexIdx(int32_t Value);
  int32_t MinNumPhotons() const { return FMinNumPhotons; }
  void SetMinNumPhotons(int32_t Value);
  float SmoothingFactor() const { return FSmoothingFactor; }
  void SetSmoothingFactor(float Value) { FSmoothingFactor = Value; }
  bool CorrHistVisible() const;
  void SetCorrHistVisible(bool Value);
  double GetAlpha() const;
  double GetBeta() const;
  double GetGamma() const;
  double GetDelta() const;
  void SetAlpha(double Value);
  void SetBeta(double Value);
  void SetGamma(double Value);
  void SetDelta(double Value);
  // A fixed factor keeps the value set; the others are found from the data.
  TBurstFRETCorrections& Corrections() { return FCorr; }

  // The histogrammers as last drawn (tests, GUI thread after the drawing threads).
  const THistogrammer& CorrectedHist() const { return *FFRETEfficiencyHist; }
  const THistogrammer& RawHist() const { return *FFRETEfficiencyHistRaw; }
  const THistogrammer& IconHist() const { return *FIconHist; }
  const THistogramPlot& MainPlot() const { return *FBurstAnalysisHistoPlot; }
  // The bursts of the corrected histogram at the last main drawing.
  double BurstsCounted() const { return FBurstsCounted.load(); }

 private:
  // The values of one histogrammer: its factor set (none for the raw one) and the backgrounds,
  // taken once per rebuild, and the pair of the burst last asked for.
  struct TESSource {
    bool Corrected = false;
    bool Main = false;
    TBurstFRETFactors Factors;
    TBurstBackground Backgr;
    int32_t MinPhotons = 100;
    double Resolution = 1;
    TBurstESCache Cache;
    // The raw histogram's backgrounds are taken before its lock, never under it.
    bool PresetBackgr = false;
    TBurstBackground Preset;
    // What the histogram was last built from (Valid: since its last rebuild from burst 0).
    bool Valid = false;
    TBurstFRETFactors BuiltFactors;
    TBurstBackground BuiltBackgr;
    int32_t BuiltMinPhotons = 0;
    double BuiltResolution = 0;
  };
  void Bind(THistogrammer& H, TESSource& Source);
  void Snapshot(TESSource& Source);
  // Brings H up to all bursts: only the new ones are added while the values of the old ones stay
  // as they were built, else it is rebuilt from burst 0; the bins are those of a rebuild either way.
  void Refill(THistogrammer& H, TESSource& Source);
  void Compute(const TESSource& Source, int32_t Burst, double& E, double& S) const;
  // Follows the finder and rebuilds the raw histogram under the shared lock; Total: the bursts
  // with a raw E, Occurrence: the donor- and acceptor-only bits.
  void RebuildRaw(int32_t& Occurrence, double& Total);
  void ProcessHintMessages(int32_t Occurrence, double Total);
  std::optional<double> Background(TBurstRole Role) const;
  void StoreRegions(TVMRBurstFRETResult& R);

  int32_t FAemAexIdx = 0;
  int32_t FAemDexIdx = 0;
  int32_t FDemDexIdx = 0;
  std::atomic<int32_t> FMinNumPhotons{100};
  TBurstFinder* FBurstFinder = nullptr;
  TCountRateAnalysis* FCRM = nullptr;
  TBurstFRETCorrections FCorr;
  bool FCorrHistVisible = true;
  std::atomic<float> FSmoothingFactor{0};
  uint32_t FLastCallPerfromCorrection = 0;
  bool FCorrectedOnce = false;
  TBurstHints FHints;
  std::atomic<double> FBurstsCounted{0};

  TBurstCountStore FStore;
  TESSource FCorrSource, FRawSource, FIconSource;
  std::unique_ptr<THistogramPlot> FBurstAnalysisHistoPlot;
  std::unique_ptr<THistogrammer> FFRETEfficiencyHist;
  std::unique_ptr<THistogrammer> FFRETEfficiencyHistRaw;
  std::unique_ptr<THistogramPlot> FIconHistPlot;
  std::unique_ptr<THistogrammer> FIconHist;
  // Guards filling and drawing of the plots.
  std::mutex PlottingCritSec;
  // The icon histogrammer between the icon thread and the scripting layer.
  mutable std::mutex FIconHistLock;
};

}  // namespace vsk

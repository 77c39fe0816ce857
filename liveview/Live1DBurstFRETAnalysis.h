#pragma once
// The live view of the FRET efficiency of single-molecule bursts during a point measurement with
// one excitation: E of every burst from its FRET and donor photons, corrected with a fixed
// leakage alpha and detection ratio gamma, as a histogram; a 1-D burst FRET result with the
// per-burst counts and the distribution when the run ends.

#include <mutex>

#include "liveview/BurstHistView.h"

namespace vsk {

class TLive1DBurstFRETAnalysis : public TBurstHistView {
 public:
  TLive1DBurstFRETAnalysis();
  ~TLive1DBurstFRETAnalysis() override;
  std::string ClassName() const override { return "TLive1DBurstFRETAnalysis"; }
  TVMRObject* AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx, const TOnGetTags& AOnGetTags,
                               TVMRObject* ParentWJF, TVMRObject* ParentSDVR,
                               const std::string& SeriesAdd) override;

  int32_t AemDexIdx() const { return FAemDexIdx; }
  int32_t DemDexIdx() const { return FDemDexIdx; }
  // Only while a finder is assigned.
  void SetAemDexIdx(int32_t Value);
  void SetDemDexIdx(int32_t Value);
  int32_t MinNumPhotons() const { return FMinNumPhotons; }
  void SetMinNumPhotons(int32_t Value);
  double GetAlpha();
  double GetGamma();
  void SetAlpha(double Value);
  void SetGamma(double Value);

 protected:
  std::array<int32_t, 3> Roles() const override { return {FAemDexIdx, FDemDexIdx, -1}; }
  void Snapshot(TParams& P) override;
  double BurstValue(const TBurstCountRow& Row, const TParams& P) const override;

 private:
  std::atomic<int32_t> FAemDexIdx{0};
  std::atomic<int32_t> FDemDexIdx{0};
  std::atomic<int32_t> FMinNumPhotons{100};
  double FAlpha = 0;
  double FGamma = 1;
  // Guards FAlpha and FGamma.
  std::mutex FFactorLock;
};

}  // namespace vsk

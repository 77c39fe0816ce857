#pragma once
// The live view of the fluorescence anisotropy of single-molecule bursts during a point
// measurement: r of every burst from the photons of a parallel and a perpendicular channel, with
// the G factor on the perpendicular photons and the high-aperture corrections L1 and L2, as a
// histogram; a burst anisotropy result with the per-burst counts and the distribution when the
// run ends.

#include <atomic>
#include <mutex>

#include "liveview/BurstHistView.h"

namespace vsk {

class TLiveBurstAnisoAnalysis : public TBurstHistView {
 public:
  TLiveBurstAnisoAnalysis();
  ~TLiveBurstAnisoAnalysis() override;
  std::string ClassName() const override { return "TLiveBurstAnisoAnalysis"; }
  TVMRObject* AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx, const TOnGetTags& AOnGetTags,
                               TVMRObject* ParentWJF, TVMRObject* ParentSDVR,
                               const std::string& SeriesAdd) override;

  TCountRateAnalysis* CountRateMeter() const { return FCRM; }
  void SetCountRateMeter(TCountRateAnalysis* Value) { FCRM = Value; }
  int32_t ParaIdx() const { return FParaIdx; }
  void SetParaIdx(int32_t Value) { FParaIdx = Value; }
  int32_t PerpIdx() const { return FPerpIdx; }
  void SetPerpIdx(int32_t Value) { FPerpIdx = Value; }
  double GFactor() const { return FGFactor; }
  void SetGFactor(double Value) { FGFactor = Value; }
  double L1() const { return FL1; }
  void SetL1(double Value) { FL1 = Value; }
  double L2() const { return FL2; }
  void SetL2(double Value) { FL2 = Value; }
  int32_t MinNumPhot() const { return FMinNumPhot; }
  void SetMinNumPhot(int32_t Value);
  // Counts per second of the two channels outside bursts; 0 until determined.
  double ParaBackgr() const { return FParaBackgr; }
  double PerpBackgr() const { return FPerpBackgr; }
  // The background rates from the count-rate analysis: true when both were read.
  bool DoBackgroundCorrection();

 protected:
  std::array<int32_t, 3> Roles() const override { return {FParaIdx, FPerpIdx, -1}; }
  void Snapshot(TParams& P) override;
  double BurstValue(const TBurstCountRow& Row, const TParams& P) const override;
  void BeforeFill() override;

 private:
  std::atomic<int32_t> FParaIdx{-1};
  std::atomic<int32_t> FPerpIdx{-1};
  std::atomic<bool> FBackgroundIsDone{false};
  TCountRateAnalysis* FCRM = nullptr;
  std::atomic<double> FParaBackgr{0};
  std::atomic<double> FPerpBackgr{0};
  std::atomic<double> FGFactor{1};
  std::atomic<double> FL2{0};
  std::atomic<double> FL1{0};
  std::atomic<int32_t> FMinNumPhot{100};
  // Guards the background determination.
  std::mutex BurstAnisoCritSec;
};

}  // namespace vsk

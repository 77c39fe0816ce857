#pragma once
// The per-burst values of the live burst FRET view: E and S from the photon counts of the three
// channel roles (acceptor after acceptor excitation A, acceptor after donor excitation F, donor
// after donor excitation D), background-corrected and optionally corrected by a factor set, and
// the hints about the sample the view passes while the measurement runs.

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "liveview/BurstFRETCorrections.h"

namespace vsk {

class TBurstFinder;

struct TBurstCounts {
  double A = 0;
  double F = 0;
  double D = 0;
  double Length = 0;  // time tags
};

// Counts per second of the three roles.
struct TBurstBackground {
  double AemAex = 0;
  double AemDex = 0;
  double DemDex = 0;
};

// False when the finder has no such burst or role.
bool BurstCountsOf(const TBurstFinder& Finder, int64_t Burst, int32_t AemAexIdx, int32_t AemDexIdx,
                   int32_t DemDexIdx, TBurstCounts& Counts);

// E and S of a burst, NaN for a burst below MinPhotons (A + F + D) or a denominator of 0.
// Resolution is seconds per time tag. Without Factors the values are only background-corrected.
// Inline: every histogram rebuild calls it once per burst.
inline void BurstES(const TBurstCounts& Counts, const TBurstBackground& Backgr, double Resolution,
                    int32_t MinPhotons, const TBurstFRETFactors* Factors, double& E, double& S) {
  E = S = std::numeric_limits<double>::quiet_NaN();
  if (Counts.A + Counts.F + Counts.D < MinPhotons) return;
  const double t = Counts.Length * Resolution;
  double a = Counts.A - Backgr.AemAex * t;
  double f = Counts.F - Backgr.AemDex * t;
  double d = Counts.D - Backgr.DemDex * t;
  if (Factors) {
    f = f - Factors->Alpha * d - Factors->Delta * a;
    d = Factors->Gamma * d;
    if (Factors->Beta != 0) a = a / Factors->Beta;
  }
  if (f + d != 0) E = f / (f + d);
  if (f + d + a != 0) S = (f + d) / (f + d + a);
}

// The histogrammers ask for E and then for S of the same burst: one histogrammer's callbacks
// keep the pair of the last burst so that each burst is read and computed once. One per
// histogrammer, as each is filled by one thread at a time.
struct TBurstESCache {
  int32_t Idx = -1;
  double E = 0;
  double S = 0;
  // The value of parameter ParIdx (0 E, else S) of burst Idx; Compute(Idx, E, S) on a miss.
  template <class TCompute>
  double Get(int32_t ParIdx, int32_t BurstIdx, TCompute&& Compute) {
    if (BurstIdx != Idx) {
      Compute(BurstIdx, E, S);
      Idx = BurstIdx;
    }
    return ParIdx == 0 ? E : S;
  }
  void Invalidate() { Idx = -1; }
};

// The minimum photon number a view takes from its setting: at least 1.
inline int32_t BurstMinPhotons(int32_t Value) {
  return Value <= 0 ? 1 : Value;
}

// The anisotropy of a burst from its parallel and perpendicular counts P and Q: the perpendicular
// channel carries the G factor, as the stored burst anisotropy results and their offline window
// expect (the image views scale the parallel one instead, matching their own results); L1 and L2
// correct for a high aperture. NaN below MinPhotons (P + Q); -1 for a zero denominator.
double BurstAnisotropy(double P, double Q, double Length, double Resolution, double ParaBackgr,
                       double PerpBackgr, double G, double L1, double L2, int32_t MinPhotons);

// E of a burst with one excitation from its FRET and donor counts F and D, with leakage alpha
// and detection ratio gamma; NaN below MinPhotons (F + D) or for a zero denominator.
double Burst1DFRET(double F, double D, double Alpha, double Gamma, int32_t MinPhotons);

// The hints about the sample, with their help-feed numbers.
enum : int32_t {
  kHintTooConcentrated = 10,
  kHintNoDonorOnly = 11,
  kHintNoAcceptorOnly = 12,
  kHintEvaporation = 14,
  kHintAdsorption = 15,
};
std::string_view BurstHintText(int32_t Hint);

// The burst rate over the last five minutes, one sample every 10 s, and the hints that follow.
class TBurstHints {
 public:
  TBurstHints() { FLog.fill(1.0); }
  // Takes a sample when 10 s have passed since the last one.
  void Sample(uint32_t NowMs, double BurstsPerSec);
  // Total: the bursts with a raw E; Occurrence: the bits of CheckDonAccOccurrence.
  std::vector<int32_t> Due(double Total, double BurstsPerSec, int32_t Occurrence) const;
  // Passes the hints to the main help feed.
  static void Pass(const std::vector<int32_t>& Hints);

 private:
  std::array<double, 30> FLog{};
  int32_t FIdx = 0;
  uint32_t FLastMs = 0;
};

}  // namespace vsk

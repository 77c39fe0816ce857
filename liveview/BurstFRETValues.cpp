/*
 * Turns the photon counts of a burst into the plotted values and decides which hints about the
 * sample are due. BurstCountsOf reads the counts from the finder, while BurstAnisotropy and
 * Burst1DFRET are pure arithmetic on the numbers passed in. TBurstHints holds the one lasting
 * state, a ring of burst rates: Sample writes it, Due judges it together with the current totals,
 * and Pass posts what Due returned. Due remembers nothing, so a hint is returned again on a later
 * call while its condition holds.
 */
#include "liveview/BurstFRETValues.h"

#include <cmath>
#include <limits>

#include "analysis/BurstFinder.h"
#include "foundation/HelpFeed.h"

namespace vsk {

// The chain stops at the first failing read, so after false Counts may hold a mix of new and old
// fields and must not be used.
bool BurstCountsOf(const TBurstFinder& Finder, int64_t Burst, int32_t AemAexIdx, int32_t AemDexIdx,
                   int32_t DemDexIdx, TBurstCounts& Counts) {
  // The length does not depend on the role, but the finder wants a valid one to answer it.
  return Finder.GetOneBurstResult(brIntensity, Burst, AemAexIdx, Counts.A) &&
         Finder.GetOneBurstResult(brIntensity, Burst, AemDexIdx, Counts.F) &&
         Finder.GetOneBurstResult(brIntensity, Burst, DemDexIdx, Counts.D) &&
         Finder.GetOneBurstResult(brBurstLength, Burst, AemAexIdx, Counts.Length);
}

double BurstAnisotropy(double P, double Q, double Length, double Resolution, double ParaBackgr,
                       double PerpBackgr, double G, double L1, double L2, int32_t MinPhotons) {
  // The threshold applies to the raw counts, before background is subtracted; p and q below may
  // still become negative.
  if (P + Q < MinPhotons) return std::numeric_limits<double>::quiet_NaN();
  const double t = Length * Resolution;
  const double p = P - ParaBackgr * t;
  const double q = (Q - PerpBackgr * t) * G;
  const double d = (1 - 3 * L2) * p + (2 - 3 * L1) * q;
  // With P = 60, Q = 40, no background, G = 1 and L1 = L2 = 0, d is 60 + 2 * 40 = 140 and the
  // result 20 / 140, about 0.143.
  return d == 0 ? -1.0 : (p - q) / d;
}

double Burst1DFRET(double F, double D, double Alpha, double Gamma, int32_t MinPhotons) {
  if (F + D < MinPhotons) return std::numeric_limits<double>::quiet_NaN();
  const double f = F - Alpha * D;
  const double d = Gamma * D;
  // F = 30, D = 20, Alpha = 0.1 and Gamma = 1 give f = 28 and d = 20, so E is 28 / 48, about
  // 0.583.
  return f + d == 0 ? std::numeric_limits<double>::quiet_NaN() : f / (f + d);
}

// The views point to string literals and stay valid for the whole run; a number without a text
// gives an empty view.
std::string_view BurstHintText(int32_t Hint) {
  switch (Hint) {
    case kHintTooConcentrated:
      return "Concentration too high: Consider diluting to avoid bursts from multi-molecular events.";
    case kHintNoDonorOnly:
      return "No donor-only signal detected: Consider adding donor-only species to your sample.";
    case kHintNoAcceptorOnly:
      return "No acceptor-only signal detected: Consider adding acceptor-only species to your sample.";
    case kHintEvaporation:
      return "The number of burst/s is increasing. There might be evaporation issues.";
    case kHintAdsorption:
      return "The number of burst/s is decreasing. There might be adsorption issues with the sample.";
    default:
      return {};
  }
}

void TBurstHints::Sample(uint32_t NowMs, double BurstsPerSec) {
  // Unsigned difference, so that the wrap of the tick count after 49 days does not stop sampling.
  if (NowMs - FLastMs <= 10000) return;
  FLastMs = NowMs;
  FLog[static_cast<size_t>(FIdx)] = BurstsPerSec;
  // The index wraps from 29 to 0, so a new sample replaces the oldest one.
  FIdx = (FIdx + 1) % static_cast<int32_t>(FLog.size());
}

std::vector<int32_t> TBurstHints::Due(double Total, double BurstsPerSec, int32_t Occurrence) const {
  std::vector<int32_t> hints;
  // Written as a negation so that a NaN total also yields no hints.
  if (!(Total > 100)) return hints;
  if (BurstsPerSec >= 10) hints.push_back(kHintTooConcentrated);
  if (Occurrence & 1) hints.push_back(kHintNoDonorOnly);
  if (Occurrence & 2) hints.push_back(kHintNoAcceptorOnly);
  // Unwritten entries still hold 1.0 from the constructor and count as neither high nor low, so
  // the rate hints need at least six real samples. The position of a sample in the ring does not
  // matter.
  int32_t high = 0, low = 0;
  for (double r : FLog) {
    high += r > 10 ? 1 : 0;
    low += r < 0.1 ? 1 : 0;
  }
  if (high > 5) hints.push_back(kHintEvaporation);
  if (low > 5) hints.push_back(kHintAdsorption);
  return hints;
}

void TBurstHints::Pass(const std::vector<int32_t>& Hints) {
  for (int32_t h : Hints) HelpPassTransientMessage(hmtWarning, h, BurstHintText(h), 4, "MAIN");
}

}  // namespace vsk

#pragma once
// The correction factors of the live burst FRET view, found again and again from its own E–S
// histograms while the measurement runs: alpha from the donor-only population, delta from the
// acceptor-only one, beta and gamma from the straight line of 1/S over E. Each determination
// works on one factor set (the main one of the redraw thread or the icon one of the icon
// thread); only the main set's values, once inside their plausible ranges, become the accepted
// factors. Every histogrammer here has E as X parameter 0 and S as Y parameter 0.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "ui/plot/Histogrammer.h"
#include "analysis/BurstFinder.h"

namespace vsk {

struct TBurstFRETFactors {
  double Alpha = 0;
  double Beta = 1;
  double Gamma = 1;
  double Delta = 0;
};

struct TBurstRegion {
  double Left = -0.2;
  double Right = 1.2;
  double Bottom = -0.2;
  double Top = 1.2;
  bool Contains(double E, double S) const { return E >= Left && E <= Right && S >= Bottom && S <= Top; }
};

// The channel roles whose background rates the corrections need.
enum class TBurstRole : uint8_t { AemAex, AemDex, DemDex };

// The background of a role in counts per second; empty while it cannot be read yet.
using TBurstBackgroundSource = std::function<std::optional<double>(TBurstRole Role)>;

struct TRegressionPoint {
  float X = 0;
  float Y = 0;
};

// Weighted straight line y = A + B x over the points that are numbers.
void DoLinearReg(double& A, double& B, const std::vector<TRegressionPoint>& Points,
                 const std::vector<double>& Sigmas);
// Gamma for a known beta and beta for a known gamma, from 1/S = 1 + γβ + (1 − γ)β E; 1 without
// a valid point.
double CalcGamma(double Beta, const std::vector<TRegressionPoint>& Points);
double CalcBeta(double Gamma, const std::vector<TRegressionPoint>& Points);

class TBurstFRETCorrections {
 public:
  // The histogrammer of uncorrected values, whose size decides whether there is enough to work on.
  void SetRawHistogrammer(const THistogrammer* Raw) { FRaw = Raw; }
  void SetBackgroundSource(TBurstBackgroundSource Source) { FBackgroundSource = std::move(Source); }
  void SetBurstCount(std::function<int64_t()> Count) { FBurstCount = std::move(Count); }

  // The whole determination for one set; H is the histogrammer that applies that set and is
  // recalculated when the set changes.
  // The main set's determination also takes the backgrounds afresh, which follow the run.
  void PerformCorrections(THistogrammer& H, bool Main);
  // The three backgrounds from the source; false, leaving them as they were, while one cannot be
  // read. Changed: whether they differ from those before. Under BurstFRETCritSec.
  bool DoBackgroundCorrection(bool* Changed = nullptr);
  void UpdateCorrFactors(bool Main);
  void LeakageCorrectionMode(const THistogrammer& H, bool Main);
  void DirectExcitationCorrection(const THistogrammer& H, bool Main);
  void BetaGammaCorrection(const THistogrammer& H, bool Main);
  int32_t ColumnwiseCenOfMass(const THistogrammer& H, std::vector<TRegressionPoint>& Points,
                              std::vector<double>& Sigmas) const;
  // Bit 0: too few donor-only bursts; bit 1: too few acceptor-only bursts.
  int32_t CheckDonAccOccurrence(const THistogrammer& H) const;
  // The same for a caller that holds FRegionLock (the raw histogrammer's user).
  int32_t CheckDonAccOccurrenceLocked(const THistogrammer& H) const;

  TBurstFRETFactors& Set(bool Main) { return Main ? FMain : FIcon; }
  TBurstFRETFactors Accepted() const;
  void SetAccepted(const TBurstFRETFactors& F);
  // Changes the accepted factors in one step under BurstFRETCritSec.
  template <class TChange>
  void ModifyAccepted(TChange&& Change) {
    std::lock_guard lock(BurstFRETCritSec);
    Change(FAccepted);
  }

  // Set on the GUI thread while both drawing threads read them.
  std::atomic<bool> FAlphaFixed{false};
  std::atomic<bool> FBetaFixed{false};
  std::atomic<bool> FGammaFixed{false};
  std::atomic<bool> FDeltaFixed{false};
  TBurstRegion FAlphaRegion{-0.02, 0.25, 0.9, 1.02};
  TBurstRegion FDeltaRegion{-0.2, 1.2, -0.05, 0.15};
  std::array<double, 5> FDeltaPolygonY{0.15, 0.15, -0.05, -0.05, 0.15};
  double FMeanFRET = 0;
  double FMeanStoich = 0;
  double FAemAexBackgr = 0;
  double FAemDexBackgr = 0;
  double FDemDexBackgr = 0;
  bool FBackgroundIsDone = false;

  // Guards the backgrounds and the accepted factors; both threads take it.
  mutable std::mutex BurstFRETCritSec;
  // Guards the delta region, its polygon and the two means, which both determinations write, and
  // the raw histogrammer, which both drawing threads fill; never held while BurstFRETCritSec is
  // taken.
  mutable std::mutex FRegionLock;

 private:
  TBurstFRETFactors FAccepted;
  TBurstFRETFactors FMain;
  TBurstFRETFactors FIcon;
  const THistogrammer* FRaw = nullptr;
  TBurstBackgroundSource FBackgroundSource;
  std::function<int64_t()> FBurstCount;
};

}  // namespace vsk

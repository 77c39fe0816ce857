#pragma once
// The arithmetic of the single-molecule FRET burst analysis: from each burst's photons in the
// three channels (AemAex "A", AemDex "F", DemDex "D") and its length, the FRET efficiency E and
// the stoichiometry S raw (background subtracted), corrected (leakage alpha, excitation ratio
// beta, detection ratio gamma, direct excitation delta) and gated by the regions of the E–S plot;
// burst duration and size; the burst weights; the estimates of alpha from a donor-only and of
// delta from an acceptor-only region of the raw E–S correlogram; moving averages over
// correlogram bins. The value functions have the histogrammer's callback form.
//
// TFRETData owns none of its value objects or its plot; the analysis window sets them.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ui/plot/Histogrammer.h"

namespace vsk {

class THistogramPlot;
class TROIElementList;
class TVMRBurstFRETIntensityValue;

class TFRETData {
 public:
  // The value callbacks (ParIdx 0: E, else S; for GetBurstValue 0: duration in ms, 1: size).
  // Each answers NaN for a burst below MinNumPhotons and for a zero denominator.
  void GetValue(THistogrammer* Sender, int32_t ParIdx, int32_t Idx, double& Value) const;
  void GetRawValue(THistogrammer* Sender, int32_t ParIdx, int32_t Idx, double& Value) const;
  void GetROIValue(THistogrammer* Sender, int32_t ParIdx, int32_t Idx, double& Value) const;
  void GetBurstValue(THistogrammer* Sender, int32_t ParIdx, int32_t Idx, double& Value) const;
  // Whether (E, S) lies in the regions of the E–S plot's correlation cell and its two marginal
  // cells; false when none of them holds a region, and without a plot.
  bool CheckIsInROI(double E, double S) const;

  // E and S of burst Idx, corrected or only background subtracted; false for a burst that does
  // not take part (E and S may then be NaN each on its own for a zero denominator).
  bool Corrected(int32_t Idx, double& E, double& S) const;
  bool Raw(int32_t Idx, double& E, double& S) const;
  // The same from a burst's raw counts and length: false below MinNumPhotons (or a NaN total),
  // else the counts less their backgrounds; E and S of background-subtracted counts.
  bool SubtractBackground(double L, double& A, double& F, double& D) const;
  static void RawFromCounts(double A, double F, double D, double& E, double& S);
  void CorrectedFromCounts(double A, double F, double D, double& E, double& S) const;
  // The burst's raw counts A + F + D, without background or filter.
  double BurstSize(int32_t Idx) const;

  double FAlpha = 0;
  double FBeta = 1;
  double FGamma = 1;
  double FDelta = 0;
  TVMRBurstFRETIntensityValue* FIAemAex = nullptr;
  TVMRBurstFRETIntensityValue* FIAemDex = nullptr;
  TVMRBurstFRETIntensityValue* FIDemDex = nullptr;
  TVMRBurstFRETIntensityValue* FBurstLengths = nullptr;
  double FIAemAexBkgr = 0;
  double FIAemDexBkgr = 0;
  double FIDemDexBkgr = 0;
  double FGlobalResolution = 0;
  double FMinNumPhotons = 0;
  double FThreshold = 0;
  bool FWorkWithRaw = false;
  THistogramPlot* FBurstHistoPlot = nullptr;

 private:
  // The background-subtracted counts of burst Idx; false when it does not take part.
  bool Counts(int32_t Idx, double& A, double& F, double& D) const;
};

// The three E–S histogrammers of the burst FRET analysis and their value functions.
enum TESValues : uint8_t { esCorrected, esROI, esRaw };
// "Corrected Data", "FRET Data (ROI)", "Raw Data".
const char* ESHistogrammerName(TESValues Values);
// Names the histogrammer, gives it "FRET Efficiency" (index 0, X) over MinE … MaxE and
// "Stoichiometry" (index 1, Y) over MinS … MaxS with fixed bins, the weight on parameter 0 and
// the enabled correlogram, and publishes one item per burst of Data's AemDex values. Data must
// outlive the histogrammer's use.
void SetUpESHistogrammer(THistogrammer& H, const TFRETData& Data, TESValues Values, double MinE, double MaxE,
                         int32_t NumBinsE, double MinS, double MaxS, int32_t NumBinsS, TGetValue Weight);

// "Burst Statistics": "Burst Duration" (ms, 0 … 10, 100 bins) and "Burst Intensity" (counts,
// 0 … 100, 101 bins) as X parameters with automatic limits, valued by Data's GetBurstValue.
void SetUpBurstStatHistogrammer(THistogrammer& H, const TFRETData& Data);
// Recalculates the histogrammer over NumValues bursts and shows X parameter i as the one curve
// of plot i's marginal; false (logged) when the plots are not one per X parameter.
bool CalcBurstStatHistos(THistogrammer& H, const std::vector<THistogramPlot*>& Plots, int32_t NumValues);

// The region rule of the E–S plot: the first element of the correlation cell tests (E, S), that
// of the E cell E alone and that of the S cell S alone; all present ones must hold. False when
// no cell has a first element.
bool IsInROICells(const TROIElementList* Corr, const TROIElementList* MargE, const TROIElementList* MargS, double E,
                  double S);

// The weight of a burst in the E–S histograms: its size when weighting by intensity, else 1.
double BurstWeight(const TFRETData& Data, bool ByIntensity, int32_t Idx);

// The mean of the bins at -(W-1)/2 … (W-1)/2 from (X, Y) along one axis that lie inside the
// grid; the bin itself for W < 3; an even W less one; NaN for a cell outside or W ≤ 0.
double CentralMovingAverage(const TCorrelogram& C, int32_t X, int32_t Y, int32_t W, THistogramAxis Axis);
// The mean over the WX × WY window around (X, Y) inside the grid, falling back to one axis for a
// width below 3; NaN for a cell outside or a width ≤ 0.
double TwoDimCentralMovingAverage(const TCorrelogram& C, int32_t X, int32_t Y, int32_t WX, int32_t WY);

// The test of a correlogram bin's centre (E, S) against the region a correction works in.
using TRegionTest = std::function<bool(double E, double S)>;
// Alpha from a donor-only region of the raw E–S correlogram (X parameter 0 against Y parameter
// 0): the smoothed maximum inside the region, the mean E of the five bins around it weighted by
// their smoothed counts, alpha = Ē / (1 − Ē) (0 for Ē of 1). Empty when no bin of the region
// holds anything, so that the alpha in use stays.
std::optional<double> LeakageCorrection(const THistogrammer& RawData, const TRegionTest& InRegion);
// Delta from an acceptor-only region: the mean S of the region's bins above a quarter of its
// largest (at least 1), weighted by their counts, delta = S̄ / (1 − S̄); 0 without such bins.
double DirectExcitationCorrection(const THistogrammer& RawData, const TRegionTest& InRegion);

}  // namespace vsk

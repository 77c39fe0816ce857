/*
 * Turns the photon counts of bursts into FRET efficiency E and stoichiometry S, fills histograms
 * with them and estimates correction factors from the raw histogram. Counts reads the three
 * channels, rejects small bursts and subtracts the background; Raw and Corrected form the ratios,
 * and the value getters hand them to a THistogrammer through callbacks. A rejected burst travels
 * along that path as NaN. LeakageCorrection and DirectExcitationCorrection go the other way, from
 * a filled histogram back to a factor.
 */
#include "analysis/FRETData.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "data/ROIElement.h"
#include "foundation/Logging.h"
#include "ui/plot/Curve.h"
#include "data/VMRPixelatedValue.h"
#include "ui/plot/HistogramPlot.h"

namespace vsk {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double ValueAt(TVMRBurstFRETIntensityValue* v, int32_t idx) {
  // Missing objects and bursts beyond an object's size read 0, as its own reads do.
  return v ? v->GetPPixelValue(idx) : 0.0;
}

// a / b, NaN for a denominator of exactly 0.
double Ratio(double a, double b) {
  return b == 0 ? kNaN : a / b;
}

}  // namespace

bool TFRETData::Counts(int32_t Idx, double& A, double& F, double& D) const {
  A = ValueAt(FIAemAex, Idx);
  F = ValueAt(FIAemDex, Idx);
  D = ValueAt(FIDemDex, Idx);
  return SubtractBackground(ValueAt(FBurstLengths, Idx), A, F, D);
}

// The threshold applies to the counts before subtraction, so a burst that passes may end below it
// or even with negative counts. The background is a rate: a length of 2000 at a resolution of 1e-6
// makes T = 0.002, and a rate of 3000 then takes off 6 counts.
bool TFRETData::SubtractBackground(double L, double& A, double& F, double& D) const {
  const double sum = A + F + D;
  if (std::isnan(sum) || sum < FMinNumPhotons) return false;
  const double T = L * FGlobalResolution;
  A -= FIAemAexBkgr * T;
  F -= FIAemDexBkgr * T;
  D -= FIDemDexBkgr * T;
  return true;
}

// A = 50, F = 30, D = 20 give E = 30 / 50 = 0.6 and S = 50 / 100 = 0.5.
void TFRETData::RawFromCounts(double A, double F, double D, double& E, double& S) {
  E = Ratio(F, F + D);
  S = Ratio(F + D, F + D + A);
}

// A beta of 0 counts as 1. With alpha 0.1, delta 0.05 and both gamma and beta 1, the counts A =
// 50, F = 30, D = 20 give Fc = 30 - 2 - 2.5 = 25.5, E = 25.5 / 45.5 = 0.56 and S = 45.5 / 95.5 =
// 0.48.
void TFRETData::CorrectedFromCounts(double A, double F, double D, double& E, double& S) const {
  const double Fc = F - FAlpha * D - FDelta * A;
  const double Ac = FBeta != 0 ? A / FBeta : A;
  const double gD = FGamma * D;
  E = Ratio(Fc, Fc + gD);
  S = Ratio(Fc + gD, Fc + gD + Ac);
}

bool TFRETData::Raw(int32_t Idx, double& E, double& S) const {
  E = S = kNaN;
  double A, F, D;
  if (!Counts(Idx, A, F, D)) return false;
  RawFromCounts(A, F, D, E, S);
  return true;
}

bool TFRETData::Corrected(int32_t Idx, double& E, double& S) const {
  E = S = kNaN;
  double A, F, D;
  if (!Counts(Idx, A, F, D)) return false;
  CorrectedFromCounts(A, F, D, E, S);
  return true;
}

double TFRETData::BurstSize(int32_t Idx) const {
  return ValueAt(FIAemAex, Idx) + ValueAt(FIAemDex, Idx) + ValueAt(FIDemDex, Idx);
}

void TFRETData::GetValue(THistogrammer*, int32_t ParIdx, int32_t Idx, double& Value) const {
  double E, S;
  // The result can be ignored, since E and S are already NaN for a rejected burst.
  Corrected(Idx, E, S);
  Value = ParIdx == 0 ? E : S;
}

void TFRETData::GetRawValue(THistogrammer*, int32_t ParIdx, int32_t Idx, double& Value) const {
  double E, S;
  Raw(Idx, E, S);
  Value = ParIdx == 0 ? E : S;
}

// FWorkWithRaw picks the pair for both the region test and the result, so a burst is judged by the
// values it contributes.
void TFRETData::GetROIValue(THistogrammer*, int32_t ParIdx, int32_t Idx, double& Value) const {
  Value = kNaN;
  double E, S;
  if (!(FWorkWithRaw ? Raw(Idx, E, S) : Corrected(Idx, E, S))) return;
  if (CheckIsInROI(E, S)) Value = ParIdx == 0 ? E : S;
}

// Counts serves only as the photon threshold here; the intensity is the sum before background
// subtraction. A length of 2000 at a resolution of 1e-6 gives 2 ms.
void TFRETData::GetBurstValue(THistogrammer*, int32_t ParIdx, int32_t Idx, double& Value) const {
  Value = kNaN;
  double A, F, D;
  if (!Counts(Idx, A, F, D)) return;
  if (ParIdx == 0)
    Value = ValueAt(FBurstLengths, Idx) * FGlobalResolution * 1000;
  else if (ParIdx == 1)
    Value = BurstSize(Idx);
}

bool TFRETData::CheckIsInROI(double E, double S) const {
  if (!FBurstHistoPlot) return false;
  return IsInROICells(FBurstHistoPlot->GetROIGrid(0, 0), FBurstHistoPlot->GetROIGrid(0, -1),
                      FBurstHistoPlot->GetROIGrid(-1, 0), E, S);
}

const char* ESHistogrammerName(TESValues Values) {
  switch (Values) {
    case esCorrected:
      return "Corrected Data";
    case esROI:
      return "FRET Data (ROI)";
    case esRaw:
      break;
  }
  return "Raw Data";
}

void SetUpESHistogrammer(THistogrammer& H, const TFRETData& Data, TESValues Values, double MinE, double MaxE,
                         int32_t NumBinsE, double MinS, double MaxS, int32_t NumBinsS, TGetValue Weight) {
  H.Clear();
  H.FName = ESHistogrammerName(Values);
  using TMember = void (TFRETData::*)(THistogrammer*, int32_t, int32_t, double&) const;
  const TMember member = Values == esCorrected ? &TFRETData::GetValue
                         : Values == esROI     ? &TFRETData::GetROIValue
                                               : &TFRETData::GetRawValue;
  // Holds Data by reference, so Data has to outlive each use of the callback.
  const TGetValue value = [&Data, member](THistogrammer* sender, int32_t par, int32_t idx, double& v) {
    (Data.*member)(sender, par, idx, v);
  };
  constexpr int32_t kWhite = 0xFFFFFF;
  H.AddParameter("FRET Efficiency", 0, MinE, MaxE, NumBinsE, value, axX, false, false, "", kWhite, false);
  H.AddParameter("Stoichiometry", 1, MinS, MaxS, NumBinsS, value, axY, false, false, "", kWhite, false);
  if (Weight) H.AddWeighting(0, std::move(Weight));
  H.SetEnabled(0, 0, true);
  H.SetNumValues(Data.FIAemDex ? static_cast<int32_t>(Data.FIAemDex->GetNumPixel()) : 0);
}

void SetUpBurstStatHistogrammer(THistogrammer& H, const TFRETData& Data) {
  H.Clear();
  H.FName = "Burst Statistics";
  const TGetValue value = [&Data](THistogrammer* sender, int32_t par, int32_t idx, double& v) {
    Data.GetBurstValue(sender, par, idx, v);
  };
  constexpr int32_t kWhite = 0xFFFFFF;
  H.AddParameter("Burst Duration", 0, 0, 10, 100, value, axX, true, false, "ms", kWhite, false);
  H.AddParameter("Burst Intensity", 1, 0, 100, 101, value, axX, true, false, "Counts", kWhite, false);
}

// Plot i shows X parameter i, hence the check of the two counts before anything is changed. Null
// plots are passed over.
bool CalcBurstStatHistos(THistogrammer& H, const std::vector<THistogramPlot*>& Plots, int32_t NumValues) {
  if (H.GetNumX() != static_cast<int32_t>(Plots.size())) {
    if (IsInfoLevel())
      LogInfo(GUILogSource(),
              "Error in calculating burst stat histogram. Mismatch between THistogrammer.NumX and length of array "
              "of THistogramPlot");
    return false;
  }
  H.SetNumValues(NumValues);
  H.RecalcHistogram();
  constexpr TColor kCurveColor = 0x29A837;
  for (int32_t i = 0; i < H.GetNumX(); ++i) {
    THistogramPlot* plot = Plots[static_cast<size_t>(i)];
    const THistogramParameter& par = *H.GetXPar(i);
    if (!plot) continue;
    plot->ClearData();
    TCurve* curve = plot->NewXCurve(0, kCurveColor, nullptr);
    if (!curve) continue;
    curve->SetName(par.FName);
    const int32_t n = std::max(par.GetNumBins(), 2);
    std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
    for (int32_t b = 0; b < n; ++b) {
      x[static_cast<size_t>(b)] = par.BinToValue(b);
      y[static_cast<size_t>(b)] = par.GetMargDistr(b);
    }
    curve->Update(x, y);
    plot->Rescale();
    plot->Redraw();
  }
  return true;
}

// Only the first region of each list counts. A missing one sets no limit, but with none at all
// nothing is inside. The marginal tests get NaN for the coordinate they do not cover.
bool IsInROICells(const TROIElementList* Corr, const TROIElementList* MargE, const TROIElementList* MargS, double E,
                  double S) {
  const auto first = [](const TROIElementList* list) { return list ? list->Items(0) : nullptr; };
  const TROIElement* corr = first(Corr);
  const TROIElement* margE = first(MargE);
  const TROIElement* margS = first(MargS);
  if (!corr && !margE && !margS) return false;
  bool result = true;
  if (corr) result = corr->IsInROI(E, S);
  if (margE && result) result = margE->IsInROI(E, kNaN);
  if (margS && result) result = margS->IsInROI(kNaN, S);
  return result;
}

double BurstWeight(const TFRETData& Data, bool ByIntensity, int32_t Idx) {
  return ByIntensity ? Data.BurstSize(Idx) : 1.0;
}

// An even width drops to the next odd one, 4 to 3, to stay centred. At the border the window is
// cut and the sum divided by the bins left: width 5 at bin 0 averages bins 0 to 2.
double CentralMovingAverage(const TCorrelogram& C, int32_t X, int32_t Y, int32_t W, THistogramAxis Axis) {
  if (X < 0 || Y < 0 || X >= C.GetNumX() || Y >= C.GetNumY() || W <= 0) return kNaN;
  if (W < 3) return C.GetBins(X, Y);
  if (W % 2 == 0) --W;
  const int32_t half = (W - 1) / 2;
  const int32_t centre = Axis == axX ? X : Y;
  const int32_t count = Axis == axX ? C.GetNumX() : C.GetNumY();
  double sum = 0;
  int32_t n = 0;
  for (int32_t k = std::max(0, centre - half); k <= std::min(count - 1, centre + half); ++k, ++n)
    sum += Axis == axX ? C.GetBins(k, Y) : C.GetBins(X, k);
  return sum / n;
}

// A width below 3 switches off the smoothing along its axis. A 3 × 3 window in a corner averages 4
// bins.
double TwoDimCentralMovingAverage(const TCorrelogram& C, int32_t X, int32_t Y, int32_t WX, int32_t WY) {
  if (X < 0 || Y < 0 || X >= C.GetNumX() || Y >= C.GetNumY() || WX <= 0 || WY <= 0) return kNaN;
  if (WX < 3) return WY > 2 ? CentralMovingAverage(C, X, Y, WY, axY) : C.GetBins(X, Y);
  if (WY < 3) return CentralMovingAverage(C, X, Y, WX, axX);
  if (WX % 2 == 0) --WX;
  if (WY % 2 == 0) --WY;
  const int32_t hx = (WX - 1) / 2, hy = (WY - 1) / 2;
  double sum = 0;
  int32_t n = 0;
  for (int32_t x = std::max(0, X - hx); x <= std::min(C.GetNumX() - 1, X + hx); ++x)
    for (int32_t y = std::max(0, Y - hy); y <= std::min(C.GetNumY() - 1, Y + hy); ++y, ++n) sum += C.GetBins(x, y);
  return sum / n;
}

// Averages E around the highest smoothed bin of the region. As raw E is F / (F + D), E / (1 - E)
// is F / D, the alpha of CorrectedFromCounts: 0.1 gives 0.111.
std::optional<double> LeakageCorrection(const THistogrammer& RawData, const TRegionTest& InRegion) {
  const TCorrelogram* c = RawData.GetCorr(0, 0);
  const THistogramParameter* pe = RawData.GetXPar(0);
  const THistogramParameter* ps = RawData.GetYPar(0);
  if (!c || !pe || !ps) return std::nullopt;
  double best = 0;
  int32_t bx = -1, by = -1;
  for (int32_t x = 0; x < c->GetNumX(); ++x)
    for (int32_t y = 0; y < c->GetNumY(); ++y) {
      if (!InRegion(pe->BinToValue(x), ps->BinToValue(y))) continue;
      const double m = TwoDimCentralMovingAverage(*c, x, y, 3, 3);
      // A region whose smoothed bins are all 0 has no peak and gives no value; among equal peaks
      // the first wins.
      if (m > best) {
        best = m;
        bx = x;
        by = y;
      }
    }
  if (bx < 0) return std::nullopt;
  double sw = 0, swe = 0;
  // Only the peak is bound to the region; up to two bins on either side are weighted in even where
  // they lie outside it.
  for (int32_t x = std::max(0, bx - 2); x <= std::min(c->GetNumX() - 1, bx + 2); ++x) {
    const double w = TwoDimCentralMovingAverage(*c, x, by, 3, 3);
    sw += w;
    swe += w * pe->BinToValue(x);
  }
  const double e = sw == 0 ? 0 : swe / sw;
  return e == 1 ? 0.0 : e / (1 - e);
}

// Averages S over the region's high bins. S / (1 - S) is (F + D) / A, which comes to F / A, the
// delta of CorrectedFromCounts, where D is negligible: 0.05 gives 0.053. With no bin above the cut
// the result is 0.
double DirectExcitationCorrection(const THistogrammer& RawData, const TRegionTest& InRegion) {
  const TCorrelogram* c = RawData.GetCorr(0, 0);
  const THistogramParameter* pe = RawData.GetXPar(0);
  const THistogramParameter* ps = RawData.GetYPar(0);
  if (!c || !pe || !ps) return 0;
  // Starting at 1 keeps the cut at 0.25 or more, so empty bins never pass. A peak of 40 cuts at
  // 10: a bin of 10 is left out, one of 11 taken.
  double m = 1;
  for (int32_t x = 0; x < c->GetNumX(); ++x)
    for (int32_t y = 0; y < c->GetNumY(); ++y)
      if (InRegion(pe->BinToValue(x), ps->BinToValue(y))) m = std::max(m, c->GetBins(x, y));
  const double cut = m / 4;
  double sc = 0, scs = 0;
  for (int32_t x = 0; x < c->GetNumX(); ++x)
    for (int32_t y = 0; y < c->GetNumY(); ++y) {
      const double v = c->GetBins(x, y);
      if (v > cut && InRegion(pe->BinToValue(x), ps->BinToValue(y))) {
        sc += v;
        scs += v * ps->BinToValue(y);
      }
    }
  const double s = sc == 0 ? 0 : scs / sc;
  return s == 1 ? 0.0 : s / (1 - s);
}

}  // namespace vsk

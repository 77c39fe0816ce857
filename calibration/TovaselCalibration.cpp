/*
 * Converts between image pixels and scan voltages, derives the largest usable voltage from the
 * brightness along the image diagonals, and scales a measured resolution to other objectives. The
 * functions share no state and work only on their arguments. For the voltage limit,
 * DiagonalProfiles has to succeed first, because VoltageLimits indexes the profiles it fills.
 * Lengths come in micrometres and scales in volts per metre, hence the factor 1e-6.
 */
#include "calibration/TovaselCalibration.h"

#include <algorithm>
#include <cmath>

namespace vsk {

// With XCalib 50000, ScanRes 2, OrigX -100 and XFactor -1, pixel 10 gives (1 - 5) * -1 = 4 V.
TVoltPair ImgPixToVolt(const TTovaselImageScan& S, TPixPos P) {
  const double x = (P.x * S.XCalib * S.ScanRes * 1e-6 + S.XCalib * S.OrigX * 1e-6) * S.XFactor;
  const double y = (P.y * S.YCalib * S.ScanRes * 1e-6 + S.YCalib * S.OrigY * 1e-6) * S.YFactor;
  return {static_cast<float>(x), static_cast<float>(y)};
}

TPixPos VoltToImgPix(const TTovaselImageScan& S, TVoltPair V) {
  const double sx = S.XCalib * S.ScanRes * 1e-6, sy = S.YCalib * S.ScanRes * 1e-6;
  // Written as a negation so that a NaN scale is refused as well as zero or a negative one.
  if (!(sx > 0) || !(sy > 0)) return {0, 0};
  // Multiplying by the factor undoes it only because it is 1 or -1; 4 V from the example above
  // gives (-4 + 5) / 0.1 = 10 again.
  return {RoundEven((V.x * S.XFactor - S.XCalib * S.OrigX * 1e-6) / sx),
          RoundEven((V.y * S.YFactor - S.YCalib * S.OrigY * 1e-6) / sy)};
}

namespace {

std::vector<double> Smoothed(const std::vector<double>& d) {
  const size_t n = d.size();
  std::vector<double> s(n);
  // Needs at least two values, which DiagonalProfiles checks before the call.
  s[0] = (d[0] + d[1]) / 2;
  s[n - 1] = (d[n - 1] + d[n - 2]) / 2;
  for (size_t k = 1; k + 1 < n; ++k) s[k] = (d[k - 1] + d[k] + d[k + 1]) / 3;
  return s;
}

}  // namespace

bool DiagonalProfiles(const std::vector<std::vector<int64_t>>& Image, TDiagonalProfiles& P) {
  const size_t n = Image.size();
  if (n < 2) return false;
  for (const auto& column : Image)
    if (column.size() != n) return false;
  std::vector<double> d1(n), d2(n);
  for (size_t j = 0; j < n; ++j) {
    d1[j] = static_cast<double>(Image[j][j]);
    d2[j] = static_cast<double>(Image[n - 1 - j][j]);
  }
  P.S1 = Smoothed(d1);
  P.S2 = Smoothed(d2);
  double m = 0;
  for (size_t k = 1; k + 1 < n; ++k) m = std::max({m, P.S1[k], P.S2[k]});
  P.Max = m > 0 ? m : 1;
  return true;
}

TVoltageLimits VoltageLimits(const TDiagonalProfiles& P, float ScanRes, float OrigX, double XCalib) {
  TVoltageLimits r;
  r.MaxCounts = P.Max;
  const auto n = static_cast<int32_t>(P.S1.size());
  const double threshold = 0.6 * P.Max;
  // The profile of each corner read from that corner inwards.
  const auto at = [&](int32_t c, int32_t l) {
    switch (c) {
      case 0:
        return P.S1[l];
      case 1:
        return P.S2[l];
      case 2:
        return P.S1[n - 1 - l];
      default:
        return P.S2[n - 1 - l];
    }
  };
  r.MaxVoltage = 0;
  for (int32_t c = 0; c < 4; ++c) {
    int32_t idx = -1;
    // Keeps the last dark step of the outer half, not the first crossing: with steps 0, 1 and 3
    // below the threshold, the limit is step 4.
    for (int32_t l = 0; l < n / 2; ++l)
      if (at(c, l) < threshold) idx = l;
    ++idx;
    TCornerLimit& corner = r.Corners[c];
    corner.Step = idx;
    corner.Value = at(c, idx);
    const bool rightSide = c == 1 || c == 2;
    // With n = 10, ScanRes 10, OrigX -50 and idx 2, the left side gives -30 and the right side 30,
    // so both distances are 30.
    const double x = rightSide ? OrigX + (n - idx) * double(ScanRes) : OrigX + idx * double(ScanRes);
    corner.DistanceUm = std::fabs(x);
    corner.Voltage = corner.DistanceUm * 2 * XCalib * 1.38123238 / 2000000 + 0.19061619;
    // Corner 0 seeds the minimum; compared with the initial 0, no positive voltage would be taken.
    if (c == 0 || corner.Voltage < r.MaxVoltage) r.MaxVoltage = corner.Voltage;
    r.LimitStep = std::max(r.LimitStep, idx);
  }
  return r;
}

bool IsStorableResolution(double VoltPerMetre) {
  return std::isfinite(VoltPerMetre) && VoltPerMetre > 0;
}

std::vector<TScaledResolution> ScaleResolutionToObjectives(const std::vector<TObjectiveItem>& Items,
                                                           int32_t Selected, double ResX, double ResY,
                                                           std::string& Error) {
  Error.clear();
  if (Selected < 0 || Selected >= static_cast<int32_t>(Items.size())) {
    Error = "No objective is selected.";
    return {};
  }
  for (const TObjectiveItem& item : Items)
    if (item.Magnification <= 0) {
      Error = "The magnification of objective \"" + item.Name + "\" is unknown: no resolution was changed.";
      return {};
    }
  if (!IsStorableResolution(ResX) || !IsStorableResolution(ResY)) {
    Error = "The resolution is not a positive number: no resolution was changed.";
    return {};
  }
  const double mSel = Items[Selected].Magnification;
  std::vector<TScaledResolution> out;
  out.reserve(Items.size());
  // Resolution grows with magnification: 100 at 10x becomes 200 at 20x. Objectives with the
  // selected magnification get the measured values unchanged, free of rounding from the division.
  for (const TObjectiveItem& item : Items)
    if (item.Magnification == Items[Selected].Magnification)
      out.push_back({ResX, ResY});
    else
      out.push_back({ResX / mSel * item.Magnification, ResY / mSel * item.Magnification});
  return out;
}

}  // namespace vsk

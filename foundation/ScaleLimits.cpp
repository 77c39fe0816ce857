/*
 * Converts the stored limits of images and channels into the set a scale bar shows, and lets a
 * channel's limits follow its data. Counts are kept in 64 bits and narrowed by clamping just for
 * display.
 */
#include "foundation/ScaleLimits.h"

#include <algorithm>
#include <cmath>

#include "platform/Rounding.h"

namespace vsk {

namespace {

int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, -2147483647, 2147483647));
}

// An integer scale of counts.
TMinMaxSet CountSet(int64_t minC, int64_t maxC, bool minFixed, bool maxFixed) {
  TMinMaxSet s;
  s.DMin = static_cast<double>(minC);
  s.DMax = static_cast<double>(maxC);
  s.IMin = ClampToInt32(minC);
  s.IMax = ClampToInt32(maxC);
  s.MinFixed = minFixed;
  s.MaxFixed = maxFixed;
  s.IsInteger = true;
  return s;
}

}  // namespace

TMinMaxSet TImageMinMax::CMinMaxSet() const {
  TMinMaxSet s = CountSet(MinC, MaxC, MinCFixed, MaxCFixed);
  s.DMin = s.DMax = 0;  // the integer pair alone
  return s;
}

TMinMaxSet TImageMinMax::FLTMinMaxSet(double factor) const {
  TMinMaxSet s;
  s.DMin = MinFLT * factor;
  s.DMax = MaxFLT * factor;
  s.MinFixed = MinFLTFixed;
  s.MaxFixed = MaxFLTFixed;
  s.IsInteger = false;
  return s;
}

void TOneMinMax::Clear() {
  MinC = 0;
  MaxC = 1;
  MinCFixed = false;
  MaxCFixed = false;
}

TMinMaxSet TOneMinMax::MinMaxSet() const {
  return CountSet(MinC, MaxC, MinCFixed, MaxCFixed);
}

void TOneMinMax::SetAutoWithDist(int64_t aMin, int64_t aMax, float dist) {
  if (!MinCFixed) MinC = aMin;
  if (MaxCFixed) return;
  // Also taken when the new maximum is higher, so bright data is not cut off while the scale
  // adapts.
  if (dist > 1 || aMax > MaxC) {
    MaxC = aMax;
    return;
  }
  // With MaxC 1000, aMax 500 and dist 0.25 the new maximum is 750 + 125 = 875.
  const double v = static_cast<double>(MaxC) * (1.0 - dist) + static_cast<double>(aMax) * dist;
  // A NaN or infinite dist leaves the maximum as it was.
  if (std::isfinite(v)) MaxC = static_cast<int64_t>(std::nearbyint(v));
}

}  // namespace vsk

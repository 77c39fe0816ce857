#pragma once
// Limits of the colour scales of images and live views, and the limit set a scale bar shows.

#include <cstdint>

namespace vsk {

// What a scale bar shows at its two ends; a fixed limit is pinned against automatic scaling.
struct TMinMaxSet {
  double DMin = 0, DMax = 0;   // a floating-point scale
  int32_t IMin = 0, IMax = 0;  // an integer scale
  bool MinFixed = false, MaxFixed = false;
  bool IsInteger = false;  // which pair applies
};

// Intensity limits in counts and lifetime limits of one image.
struct TImageMinMax {
  int64_t MinC = 0;
  bool MinCFixed = false;
  int64_t MaxC = 0;
  bool MaxCFixed = false;
  double MinFLT = 0;
  bool MinFLTFixed = false;
  double MaxFLT = 0;
  bool MaxFLTFixed = false;

  // The intensity pair, clamped to ±2147483647.
  TMinMaxSet CMinMaxSet() const;
  // The lifetime pair times `factor` (stored unit to displayed unit).
  TMinMaxSet FLTMinMaxSet(double factor) const;
};

// The intensity limits of one channel.
struct TOneMinMax {
  int64_t MinC = 0;
  bool MinCFixed = false;
  int64_t MaxC = 0;
  bool MaxCFixed = false;

  // 0 and 1, neither fixed.
  void Clear();
  TMinMaxSet MinMaxSet() const;
  // Follows the data: the minimum at once, a rising maximum at once, a falling one by the
  // fraction `dist` per call (at once when dist > 1); fixed limits stay.
  void SetAutoWithDist(int64_t aMin, int64_t aMax, float dist);
};

}  // namespace vsk

#include "libs/simbench/DetectorArray.h"

#include <cmath>

namespace simbench {

ArrayView ViewArray(const ArrayState& a, double mirrorXSteps, double mirrorYSteps) {
  ArrayView v;
  const double focal = a.FocalMm > 0 ? a.FocalMm : kArrayReferenceFocalMm;
  const double scale = focal / kArrayReferenceFocalMm;
  const double perStep = focal / 1200.0;
  v.Spot = {(mirrorYSteps - a.OffsetY) * perStep, (mirrorXSteps - a.OffsetX) * perStep};
  const double sigma = a.SigmaPitch > 0 ? a.SigmaPitch * scale : 1e-3;
  const double k = -0.5 / (sigma * sigma);
  // The spot's light that a centred spot gives the whole array, so that a centred spot loses
  // none of it and one that walks off the array loses what falls beside it.
  double centred = 0;
  for (const ArrayPoint& p : kArrayPositions) centred += std::exp(k * (p.X * p.X + p.Y * p.Y));
  const double shift = a.ShiftUmPerPitch / scale;
  for (int i = 0; i < kArrayElements; ++i) {
    const ArrayPoint& p = kArrayPositions[static_cast<size_t>(i)];
    const double dx = p.X - v.Spot.X, dy = p.Y - v.Spot.Y;
    v.Weight[static_cast<size_t>(i)] = std::exp(k * (dx * dx + dy * dy)) / centred;
    v.Shift[static_cast<size_t>(i)] = {p.X * shift, p.Y * shift};
  }
  return v;
}

}  // namespace simbench

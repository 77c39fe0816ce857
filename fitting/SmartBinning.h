#pragma once
// Adaptive time bins for a TCSPC decay: fine bins around the excitation peak, where the
// instrument response matters, and bins that double in width along the tail so that the last
// one just reaches the last non-empty point. The decay fitter compresses long decays with them.

#include <cstdint>
#include <vector>

namespace vsk {

// Fills every entry of `binWidths` (its size is the number of output bins M, at least 3 for a
// useful result): entry 0 is the number of points before the first boundary, entry j ≥ 1 the
// width of output bin j, in histogram bins. The widths add up to the last non-empty index. False
// when the result array is shorter than 3 or the peak's width or the end of the fine region
// could not be found (the widths are filled all the same). `useSmoothedPeak` chooses the fine
// region from a smoothed curve instead of the peak's width.
bool MakeBinWidths(const std::vector<int64_t>& hist, std::vector<int32_t>& binWidths, bool useSmoothedPeak);

}  // namespace vsk

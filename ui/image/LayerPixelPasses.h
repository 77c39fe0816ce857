#pragma once
// The two passes of a layer's statistics over its pixels, one column at a time: the sums for
// the means and deviations, and the gathering of the histogram's weights per position. Both
// take two pixels at a time; their results do not depend on the processor they run on.

#include <cstddef>
#include <cstdint>
#include <limits>

namespace vsk::image_passes {

// The sums of the full pass and the extremes of the pixels that enter them. The scale sums
// take the pixels strictly inside (lower, upper); an empty interval takes none.
struct TPixelSums {
  double Min = std::numeric_limits<double>::infinity();
  double Max = 0;
  double Sum = 0, SumSq = 0, Weights = 0;
  double ScaleSum = 0, ScaleSumSq = 0, ScaleWeights = 0;
};

// Adds a column. A pixel enters when it is finite, not above 1e12 and not within 1e-12 of 0,
// and so is its weight (1 without weights); it adds value × weight, value² × weight and the
// weight.
void SumColumn(const float* values, const float* weights, size_t count, float lower, float upper,
               TPixelSums& sums);

// Adds the sums of one more column, taken by SumColumn from zero sums: adding every column's so
// in column order gives what SumColumn over the columns in that order gives, bit for bit.
void AddColumnSums(TPixelSums& sums, const TPixelSums& column);

// How a pixel weighs in the histogram.
enum THistoWeight : uint8_t { hwOne, hwValue, hwLayer };

// Adds the weight of every finite pixel within [low, high] to the position
// Round((value - low) / (high - low) × (bins - 1)), halves to even. `hits` holds four rows of
// `bins` positions; the caller adds the rows up.
void BinColumn(const float* values, const float* weights, size_t count, THistoWeight weighting, double low,
               double high, int32_t bins, double* hits);
inline constexpr int32_t kHitRows = 4;

}  // namespace vsk::image_passes

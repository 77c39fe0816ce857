// Pixels in pairs, in the SSE2 registers every x86-64 processor has: each operation acts on both
// lanes, comparisons give lanes of all ones or all zeros, and a pixel that does not enter is
// masked to 0 instead of branched around (the full pass meets valid and invalid pixels in no
// order). Every machine adds the same terms in the same order.

#include "ui/image/LayerPixelPasses.h"

#include <emmintrin.h>

namespace vsk::image_passes {

namespace {

using TPair = __m128d;
constexpr size_t kLanes = 2;

constexpr double kTiny = 1e-12;
constexpr double kHuge = 1e12;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Two values from `p`; at the end of a column the lane without a value holds NaN, which enters
// nothing.
inline TPair Load(const float* p, size_t available) {
  if (available >= kLanes) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
  }
  return _mm_set_pd(std::numeric_limits<double>::quiet_NaN(), p[0]);
}

inline TPair Abs(TPair v) {
  return _mm_andnot_pd(_mm_set1_pd(-0.0), v);
}

// The lanes of `v` where `mask` is set, 0 elsewhere.
inline TPair Keep(TPair v, TPair mask) {
  return _mm_and_pd(v, mask);
}

// `a` where `mask` is set, else `b`.
inline TPair Select(TPair mask, TPair a, TPair b) {
  return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

// Finite, not above 1e12 and not within 1e-12 of 0.
inline TPair EntersMeans(TPair v) {
  const TPair magnitude = Abs(v);
  return _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(magnitude, _mm_set1_pd(kTiny)),
                               _mm_cmplt_pd(magnitude, _mm_set1_pd(kInfinity))),
                    _mm_cmple_pd(v, _mm_set1_pd(kHuge)));
}

inline double Lane(TPair v, size_t lane) {
  double lanes[kLanes];
  _mm_storeu_pd(lanes, v);
  return lanes[lane];
}

inline double Total(TPair v) {
  return Lane(v, 0) + Lane(v, 1);
}

template <bool Weighted>
void SumColumnOf(const float* values, const float* weights, size_t count, float lower, float upper,
                 TPixelSums& sums) {
  TPair min = _mm_set1_pd(kInfinity), max = _mm_setzero_pd();
  TPair sum = _mm_setzero_pd(), sumSq = sum, sumW = sum, scaleSum = sum, scaleSumSq = sum, scaleSumW = sum;
  const TPair low = _mm_set1_pd(lower), high = _mm_set1_pd(upper);
  for (size_t y = 0; y < count; y += kLanes) {
    const TPair value = Load(values + y, count - y);
    TPair enters = EntersMeans(value);
    TPair h = _mm_set1_pd(1);
    if constexpr (Weighted) {
      h = Load(weights + y, count - y);
      enters = _mm_and_pd(enters, EntersMeans(h));
    }
    // A pixel that does not enter offers +inf to the minimum and 0 to the maximum.
    min = _mm_min_pd(min, Select(enters, value, _mm_set1_pd(kInfinity)));
    max = _mm_max_pd(max, Keep(value, enters));
    const TPair v = Keep(value, enters);
    const TPair w = Keep(h, enters);
    const TPair weighted = _mm_mul_pd(v, w);
    const TPair weightedSq = _mm_mul_pd(weighted, v);
    sum = _mm_add_pd(sum, weighted);
    sumSq = _mm_add_pd(sumSq, weightedSq);
    sumW = _mm_add_pd(sumW, w);
    const TPair inScale = _mm_and_pd(_mm_cmplt_pd(low, value), _mm_cmplt_pd(value, high));
    scaleSum = _mm_add_pd(scaleSum, Keep(weighted, inScale));
    scaleSumSq = _mm_add_pd(scaleSumSq, Keep(weightedSq, inScale));
    scaleSumW = _mm_add_pd(scaleSumW, Keep(w, inScale));
  }
  for (size_t lane = 0; lane < kLanes; ++lane) {
    if (Lane(min, lane) < sums.Min) sums.Min = Lane(min, lane);
    if (Lane(max, lane) > sums.Max) sums.Max = Lane(max, lane);
  }
  sums.Sum += Total(sum);
  sums.SumSq += Total(sumSq);
  sums.Weights += Total(sumW);
  sums.ScaleSum += Total(scaleSum);
  sums.ScaleSumSq += Total(scaleSumSq);
  sums.ScaleWeights += Total(scaleSumW);
}

template <THistoWeight Weighting>
void BinColumnOf(const float* values, const float* weights, size_t count, double low, double high,
                 int32_t bins, double* hits) {
  // Adding 1.5 × 2^52 to a position below 2^51 rounds it to an integer, halves to even, and
  // leaves that integer in the low bits of the sum.
  const TPair shift = _mm_set1_pd(0x1.8p52);
  const __m128i shiftBits = _mm_castpd_si128(shift);
  const TPair lowest = _mm_set1_pd(low), highest = _mm_set1_pd(high);
  const TPair range = _mm_set1_pd(high - low), top = _mm_set1_pd(bins - 1);
  const size_t rowLength = static_cast<size_t>(bins);
  // The pair at `y` into two rows of `hits`; a pixel that is out adds 0 to bin 0.
  auto binPair = [&](size_t y, double* rows) {
    const TPair value = Load(values + y, count - y);
    const TPair position = _mm_mul_pd(_mm_div_pd(_mm_sub_pd(value, lowest), range), top);
    // A range without finite width gives no position.
    const TPair in =
        _mm_and_pd(_mm_and_pd(_mm_cmplt_pd(Abs(value), _mm_set1_pd(kInfinity)), _mm_cmple_pd(position, top)),
                   _mm_and_pd(_mm_cmpge_pd(value, lowest), _mm_cmple_pd(value, highest)));
    const __m128i bin = _mm_and_si128(_mm_sub_epi64(_mm_castpd_si128(_mm_add_pd(position, shift)), shiftBits),
                                      _mm_castpd_si128(in));
    TPair weight = _mm_set1_pd(1);
    if constexpr (Weighting == hwValue) weight = Abs(value);
    if constexpr (Weighting == hwLayer) weight = Load(weights + y, count - y);
    weight = Keep(weight, in);
    int64_t index[kLanes];
    double add[kLanes];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(index), bin);
    _mm_storeu_pd(add, weight);
    rows[index[0]] += add[0];
    rows[rowLength + index[1]] += add[1];
  };
  // Each of four neighbouring pixels has a row of its own, so that neighbours of one bin do not
  // wait for each other.
  double* const firstRows = hits;
  double* const secondRows = hits + kLanes * rowLength;
  size_t y = 0;
  for (; y + 2 * kLanes <= count; y += 2 * kLanes) {
    binPair(y, firstRows);
    binPair(y + kLanes, secondRows);
  }
  for (; y < count; y += kLanes) binPair(y, firstRows);
}

}  // namespace

void SumColumn(const float* values, const float* weights, size_t count, float lower, float upper,
               TPixelSums& sums) {
  if (weights)
    SumColumnOf<true>(values, weights, count, lower, upper, sums);
  else
    SumColumnOf<false>(values, nullptr, count, lower, upper, sums);
}

void AddColumnSums(TPixelSums& sums, const TPixelSums& column) {
  if (column.Min < sums.Min) sums.Min = column.Min;
  if (column.Max > sums.Max) sums.Max = column.Max;
  // Each of the column's sums is its total added to 0, which is the total itself (a total of
  // -0 becomes +0, which adds as -0 does to sums that start at +0).
  sums.Sum += column.Sum;
  sums.SumSq += column.SumSq;
  sums.Weights += column.Weights;
  sums.ScaleSum += column.ScaleSum;
  sums.ScaleSumSq += column.ScaleSumSq;
  sums.ScaleWeights += column.ScaleWeights;
}

void BinColumn(const float* values, const float* weights, size_t count, THistoWeight weighting, double low,
               double high, int32_t bins, double* hits) {
  switch (weighting) {
    case hwOne:
      BinColumnOf<hwOne>(values, nullptr, count, low, high, bins, hits);
      break;
    case hwValue:
      BinColumnOf<hwValue>(values, nullptr, count, low, high, bins, hits);
      break;
    case hwLayer:
      BinColumnOf<hwLayer>(values, weights, count, low, high, bins, hits);
      break;
  }
}

}  // namespace vsk::image_passes

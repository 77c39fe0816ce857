#pragma once
// How far the online correlator's averaged curve may stand from what it is compared with, in units
// of its error bars: those of a run of at most three curves are the correlator's estimate within
// its jobs (a normal's tail), those of more the sample deviation of the mean of its curves
// (Student's t of one degree of freedom fewer than the curves). The smoothing of the bars over
// their neighbours is left aside; it only narrows the tail.

#include <cmath>
#include <cstdint>
#include <numbers>

#include "tests/foundation/Spread.h"

namespace vsk::test {

// The share of a point's deviations beyond `ErrorBars` of its error bars.
inline double OnlineShareBeyond(double ErrorBars, int32_t Curves) {
  return Curves > 3 ? StudentTail(ErrorBars, Curves - 1) : std::erfc(ErrorBars / std::numbers::sqrt2);
}

// The error bars a point's deviation passes in `Share` of runs.
inline double OnlineErrorBarsAt(double Share, int32_t Curves) {
  return Curves > 3 ? StudentQuantile(Share, Curves - 1) : NormalQuantile(Share);
}

}  // namespace vsk::test

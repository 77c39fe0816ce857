#include "fitting/SmartBinning.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace vsk {
namespace {

// To the nearest integer, halves to the even one.
int64_t Round(double v) {
  return static_cast<int64_t>(std::nearbyint(v));
}

// The widths double along the tail; far beyond any histogram they stop growing, so that a fill
// that runs long never overflows.
constexpr int64_t kWidest = int64_t{1} << 40;

}  // namespace

bool MakeBinWidths(const std::vector<int64_t>& hist, std::vector<int32_t>& binWidths, bool useSmoothedPeak) {
  const auto n = static_cast<int64_t>(hist.size());
  const auto m = static_cast<int64_t>(binWidths.size());
  std::string problems;  // only their presence matters
  if (m < 3) problems += "SmartBinning cannot be useful: ResultArray is too short. ";
  if (m == 0) return false;

  int64_t first = 0, last = n - 1, peak = 0;
  for (int64_t i = 0; i < n; ++i)
    if (hist[static_cast<size_t>(i)] > 0) {
      first = i;
      break;
    }
  for (int64_t i = n; i-- > 0;)
    if (hist[static_cast<size_t>(i)] > 0) {
      last = i;
      break;
    }
  for (int64_t i = 1; i < n; ++i)
    if (hist[static_cast<size_t>(i)] > hist[static_cast<size_t>(peak)]) peak = i;
  const auto at = [&hist](int64_t i) { return static_cast<double>(hist[static_cast<size_t>(i)]); };

  std::vector<int64_t> b(static_cast<size_t>(m), 0);
  const auto B = [&b](int64_t k) -> int64_t& { return b[static_cast<size_t>(k)]; };
  const bool useful = last - first >= m && last - first > 0 && n >= 3 && m >= 3 && n > 0 && at(peak) > 0;
  if (!useful) {
    // A first bin up to the first non-empty point, then single bins.
    for (int64_t j = 0; j < m; ++j) B(j) = first + j + 1;
  } else {
    int64_t h = 0, g = 0, f = 1;
    if (!useSmoothedPeak) {
      int64_t o = peak, r = peak;
      while (o > 0 && at(o) > at(peak) / 100) --o;
      while (r < n && at(r) > at(peak) / 3) ++r;
      const int64_t rise = peak - o, fall = r - peak;
      const int64_t w = rise < 2 || fall < 2 ? std::max(rise, fall) : std::min(rise, fall);
      if (w == 0) problems += "SmartBinning failed: width not found. ";
      // The fine region starts before the foot of the rise, however fast the decay falls after
      // its peak: the two first bins are fitted as background alone, and a rise that began in
      // them would be lost to the fit. Without a foot (the counts never fall to a hundredth of
      // the peak before it) there is no rise to keep.
      const int64_t lead = o > 0 ? std::max(w, rise) : w;
      h = std::max<int64_t>(peak - Round(1.5 * static_cast<double>(lead)), 0);
      g = std::min(peak + Round(1.5 * static_cast<double>(w)), h + Round(static_cast<double>(n) / 4));
      if (std::abs(g - peak) < 1 || g >= n) {
        problems += "SmartBinning failed: IRFEnd not found. ";
        g = std::min(g, n - 1);
      }
      if (peak > 2) h = std::max(h, first + 2);
      f = Round(static_cast<double>(g - h) / (static_cast<double>(m) / 4));
      if (f < 1)
        f = 1;
      else
        f = std::min(f, n / (m - 2));
    } else {
      peak = std::min(peak, n - 1);
      const auto smoothed = [&](int64_t i) {
        return 0.5 * at(i) + 0.25 * at(std::max<int64_t>(i - 1, 0)) + 0.25 * (i + 1 < n ? at(i + 1) : 0.0);
      };
      const double top = smoothed(peak);
      g = std::min(Round(0.75 * static_cast<double>(n)), n - 2);
      for (int64_t i = g; i >= 1; --i)
        if (smoothed(i) > 0.9 * top) {
          g = i;
          break;
        }
      h = g;
      f = 1;
    }

    // The fine part, up to the first boundary at or beyond its end g.
    B(0) = first + (h - first) / 2;
    B(1) = h;
    int64_t J = 1;
    for (int64_t k = 2; k < m; ++k) {
      B(k) = B(k - 1) + f;
      J = k;
      if (B(k) >= g) break;
    }

    if (J + 1 < m) {
      if (n - g < f * (m - J)) {
        for (int64_t k = J + 1; k < m; ++k) B(k) = std::min(B(k - 1) + f, n - 1);
      } else {
        // The tail: `extra` bins of width `fine`, then bins starting at `width` that double after
        // every `every` bins (never, for 0). With `stopAtLast` the fill ends at the first
        // boundary that reaches the last non-empty point; false when it ended there early.
        const auto fill = [&](int64_t every, int64_t extra, int64_t width, bool stopAtLast) {
          int64_t t = width, count = 0;
          for (int64_t k = J + 1; k < m; ++k) {
            const int64_t idx = k - J - 1;
            if (idx < extra) {
              B(k) = B(k - 1) + f;
              continue;
            }
            B(k) = B(k - 1) + t;
            ++count;
            if (every > 0 && count % every == 0) t = std::min(2 * t, kWidest);
            if (stopAtLast && B(k) >= last && k < m - 1) return false;
          }
          return true;
        };
        int64_t L = 1;
        for (; L <= m; ++L)
          if (fill(L, 0, useSmoothedPeak ? f : 2 * f, true) && B(m - 1) <= last) break;
        L -= 1;
        const int64_t tailBins = m - J - 1;
        for (int64_t extra = 0; extra <= tailBins; ++extra) {
          fill(L, extra, 2 * f, false);
          if (!(B(m - 1) <= last || B(m - 2) >= n - 1)) break;
        }
      }
    }
    B(m - 1) = last;
  }

  binWidths[0] = static_cast<int32_t>(std::clamp<int64_t>(B(0), 0, INT32_MAX));
  for (int64_t j = 1; j < m; ++j)
    binWidths[static_cast<size_t>(j)] =
        static_cast<int32_t>(std::clamp<int64_t>(B(j) - B(j - 1), 0, INT32_MAX));
  return problems.empty();
}

}  // namespace vsk

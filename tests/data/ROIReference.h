#pragma once
// The loop's point test and simplification as they read, step by step over every edge and
// point, to check the loop's own faster forms against (tests) and to time them beside them
// (benchmarks); and a jagged closed loop to feed both.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "data/ROILoop.h"

namespace vsk::test {

// Crossings of the ray towards smaller x, over every edge.
inline bool PlainLoopTest(const std::vector<TLoopPoint>& p, double x, double y) {
  int crossings = 0;
  for (size_t i = 1; i < p.size(); ++i) {
    const double xa = p[i - 1].x1, ya = p[i - 1].x2, xb = p[i].x1, yb = p[i].x2;
    if (!(std::min(ya, yb) <= y && y <= std::max(ya, yb)) || std::min(xa, xb) > x) continue;
    if (x > std::max(xa, xb) && y != std::max(ya, yb)) {
      ++crossings;
      continue;
    }
    const double t = (xa - x) * (yb - y) - (ya - y) * (xb - x);
    if (ya <= y ? (yb > y && t < 0) : (yb <= y && t > 0)) ++crossings;
  }
  return crossings % 2 == 1;
}

// Duplicates removed, then a scan for the smallest triangle after every removal.
inline std::vector<TLoopPoint> PlainSimplify(std::vector<TLoopPoint> p, double boxArea) {
  std::vector<TLoopPoint> kept{p[0]};
  for (size_t i = 1; i < p.size(); ++i)
    if (!(p[i] == p[i - 1])) kept.push_back(p[i]);
  p = kept;
  if (p.size() < 10) return p;
  const float area = static_cast<float>(boxArea);
  const auto weight = [&](size_t k) {
    return static_cast<float>(std::fabs(p[k - 1].x1 * p[k].x2 + p[k].x1 * p[k + 1].x2 +
                                        p[k + 1].x1 * p[k - 1].x2 - p[k - 1].x1 * p[k + 1].x2 -
                                        p[k].x1 * p[k - 1].x2 - p[k + 1].x1 * p[k].x2));
  };
  for (;;) {
    size_t best = 0;
    float bestWeight = 0;
    for (size_t k = 1; k + 1 < p.size(); ++k)
      if (best == 0 || weight(k) < bestWeight) {
        best = k;
        bestWeight = weight(k);
      }
    if (best == 0 || static_cast<double>(bestWeight) / 2 > static_cast<double>(area) * 1E-6) return p;
    p.erase(p.begin() + static_cast<std::ptrdiff_t>(best));
  }
}

// A closed loop of `n` points around (centre, centre) at radii of 10 to 60 times `scale`, on
// whole coordinates, so that many grid points fall on its vertices and edges.
inline std::vector<TLoopPoint> JaggedLoop(size_t n, uint32_t seed, double centre = 64, double scale = 1) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> radius(10, 60);
  std::vector<TLoopPoint> points;
  for (size_t i = 0; i + 1 < n; ++i) {
    const double a = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1);
    const double r = radius(rng) * scale;
    points.push_back({std::round(centre + r * std::cos(a)), std::round(centre + r * std::sin(a))});
  }
  points.push_back(points.front());
  return points;
}

}  // namespace vsk::test

#pragma once
// Loops of the plot that run in parallel over rows on the program's shared thread pool (Qt's
// global pool).

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace vsk::plotbox {

// Runs body(i) for i = 0 … count − 1 on the shared thread pool, the calling thread taking part;
// returns when every call is done.
template <class F>
void ParallelFor(int32_t count, F body) {
  std::vector<int32_t> items(static_cast<size_t>(std::max(0, count)));
  std::iota(items.begin(), items.end(), 0);
  QtConcurrent::blockingMap(items, [&body](int32_t& i) { body(i); });
}

}  // namespace vsk::plotbox

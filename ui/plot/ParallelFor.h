#pragma once
// Loops of the plot that run in parallel over rows on the program's shared thread pool (Qt's
// global pool).

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <numeric>
#include <vector>

namespace vsk::plotbox {

// Runs body(i) for i = 0 … count − 1 on the shared thread pool, the calling thread taking part;
// returns when every call is done. The indices go out in one run of neighbours per pool thread,
// so that short rows do not drown in the hand-over to the pool.
template <class F>
void ParallelFor(int32_t count, F body) {
  if (count <= 0) return;
  const int32_t threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
  const int32_t chunks = std::min(count, threads);
  if (chunks == 1) {
    for (int32_t i = 0; i < count; ++i) body(i);
    return;
  }
  std::vector<int32_t> items(static_cast<size_t>(chunks));
  std::iota(items.begin(), items.end(), 0);
  std::atomic<int32_t> done{0};
  QtConcurrent::blockingMap(items, [&body, &done, count, chunks](int32_t& k) {
    const int32_t from = static_cast<int32_t>(int64_t{count} * k / chunks);
    const int32_t to = static_cast<int32_t>(int64_t{count} * (k + 1) / chunks);
    for (int32_t i = from; i < to; ++i) body(i);
    done.fetch_add(1, std::memory_order_release);
  });
  // The pool has finished every chunk when blockingMap returns; the counter states that order in
  // our own code too, where the thread sanitizer sees it (Qt's own synchronisation it cannot).
  (void)done.load(std::memory_order_acquire);
}

}  // namespace vsk::plotbox

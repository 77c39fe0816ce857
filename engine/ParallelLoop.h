#pragma once
// A parallel loop for the engine's readers: the indices 0 .. Count - 1 are taken one by one by
// a few worker threads (the calling thread among them), each with a slot number of its own for
// per-thread buffers. Returns when every index is done; an exception of the body ends the loop
// and is raised again on the calling thread.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vsk {

// The worker threads a loop of Count indices uses, the calling thread included.
inline int32_t ParallelWorkers(int64_t Count) {
  const int64_t cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<int32_t>(std::clamp<int64_t>(std::min(Count, cores), 1, 64));
}

// Body(Index, Slot) with Slot in 0 .. ParallelWorkers(Count) - 1.
template <class TBody>
void ParallelFor(int64_t Count, TBody&& Body) {
  if (Count <= 0) return;
  const int32_t workers = ParallelWorkers(Count);
  std::atomic<int64_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex errorLock;
  auto work = [&](int32_t slot) {
    try {
      for (int64_t i = next.fetch_add(1); i < Count && !failed.load(std::memory_order_relaxed);
           i = next.fetch_add(1))
        Body(i, slot);
    } catch (...) {
      std::lock_guard lock(errorLock);
      if (!error) error = std::current_exception();
      failed = true;
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(workers - 1));
  try {
    for (int32_t s = 1; s < workers; ++s) threads.emplace_back(work, s);
  } catch (const std::system_error&) {
    // Fewer threads than asked for: those that started, and this one, do all the work.
  }
  work(0);
  for (std::thread& t : threads) t.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace vsk

#pragma once
// The fits' random generator: one engine per thread, seeded once from the system, or from a
// fixed seed where repeatable fits are wanted (tests whose fits start from random points).

#include <atomic>
#include <cstdint>
#include <random>

namespace vsk {

namespace detail {
inline std::atomic<uint32_t>& FitRandomSeed() {
  static std::atomic<uint32_t> seed{0};
  return seed;
}
}  // namespace detail

// Seeds the generators of the threads that draw their first number after this call; 0 (the
// default) seeds them from the system. Threads that drew before keep their sequence.
inline void SetFitRandomSeed(uint32_t Seed) {
  detail::FitRandomSeed().store(Seed, std::memory_order_relaxed);
}

// A uniform integer 0 .. n-1 (0 when n is 0).
inline uint32_t FitRandom(uint32_t n) {
  thread_local std::mt19937 engine{[] {
    const uint32_t seed = detail::FitRandomSeed().load(std::memory_order_relaxed);
    return seed != 0 ? seed : std::random_device{}();
  }()};
  if (n == 0) return 0;
  return std::uniform_int_distribution<uint32_t>(0, n - 1)(engine);
}

}  // namespace vsk

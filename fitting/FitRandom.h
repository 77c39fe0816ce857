#pragma once
// The fits' random numbers. A fit of data draws its start values and resampling seeds from a
// generator of its own seeded from the data (TFitRandom, FitDataSeed): the same data give the
// same fit on every run, in every process and on every machine. FitRandom is one engine per
// thread, seeded once from the system, or from a fixed seed where repeatable draws are wanted
// (tests of fits that draw from it).

#include <atomic>
#include <bit>
#include <cstdint>
#include <random>
#include <span>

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

// A generator whose numbers follow from its seed alone, the same with every compiler and
// library: SplitMix64, and a number below n by the high half of a 64-bit product.
class TFitRandom {
 public:
  explicit TFitRandom(uint64_t Seed = 0) : FState(Seed) {}
  uint64_t Next() {
    uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A uniform integer 0 .. n-1 (0 when n is 0).
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(((Next() >> 32) * n) >> 32); }

 private:
  uint64_t FState;
};

// Folds values into a seed (FNV-1a over their bits), from `Seed` on: a fit folds in everything
// that decides it.
inline uint64_t FitDataSeed(uint64_t Seed, std::span<const float> Values) {
  for (float v : Values) {
    uint32_t bits = std::bit_cast<uint32_t>(v == 0.0f ? 0.0f : v);  // -0 and 0 alike
    for (int i = 0; i < 4; ++i, bits >>= 8) Seed = (Seed ^ (bits & 0xFFu)) * 0x100000001B3ull;
  }
  return Seed;
}
inline uint64_t FitDataSeed(uint64_t Seed, std::span<const int32_t> Values) {
  for (int32_t v : Values) {
    auto bits = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i, bits >>= 8) Seed = (Seed ^ (bits & 0xFFu)) * 0x100000001B3ull;
  }
  return Seed;
}
inline constexpr uint64_t kFitSeedBasis = 0xCBF29CE484222325ull;

}  // namespace vsk

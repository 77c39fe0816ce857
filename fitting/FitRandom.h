#pragma once
// The fits' random generator: one engine per thread, seeded once from the system.

#include <cstdint>
#include <random>

namespace vsk {

// A uniform integer 0 .. n-1 (0 when n is 0).
inline uint32_t FitRandom(uint32_t n) {
  thread_local std::mt19937 engine{std::random_device{}()};
  if (n == 0) return 0;
  return std::uniform_int_distribution<uint32_t>(0, n - 1)(engine);
}

}  // namespace vsk

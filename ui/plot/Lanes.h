#pragma once
// Four doubles handled as one value, for the loops of the plot that run over every point of a
// curve (GCC and Clang vector extensions). Functions marked VSK_LANES_CLONES are built for AVX2
// as well as for the plain x86-64 instruction set and the loader picks the one the processor
// runs; what they call must be marked VSK_LANES_INLINE, so that it is built into each version.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace vsk::lanes {

using TLanes = double __attribute__((vector_size(32)));
using TLaneMask = int64_t __attribute__((vector_size(32)));
constexpr size_t kLanes = 4;

#define VSK_LANES_INLINE inline __attribute__((always_inline))
// Not under ThreadSanitizer: the loader runs the clones' resolver before the sanitizer has
// started, and an instrumented resolver crashes the program there.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
#define VSK_LANES_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VSK_LANES_CLONES
#endif

VSK_LANES_INLINE void Load(TLanes& v, const double* p) {
  std::memcpy(&v, p, sizeof v);
}

VSK_LANES_INLINE void Store(double* p, const TLanes& v) {
  std::memcpy(p, &v, sizeof v);
}

VSK_LANES_INLINE void Fill(TLanes& v, double value) {
  v = TLanes{value, value, value, value};
}

// The lanes that hold a value: not NaN, and with FiniteOnly not infinite either (v − v is NaN
// for both). Vectors go by reference, so that none crosses a call of its own.
template <bool FiniteOnly>
VSK_LANES_INLINE void Regular(const TLanes& v, TLaneMask& regular) {
  if constexpr (FiniteOnly) {
    const TLanes d = v - v;
    regular = d == d;
  } else {
    regular = v == v;
  }
}

}  // namespace vsk::lanes

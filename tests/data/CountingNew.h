#pragma once
// Replaces operator new of the program by one that, while `gWatch` is set, counts the
// allocations and keeps the largest size asked for, and that refuses allocations larger than
// `gRefuseAbove` (when it is not 0) as a machine without that much memory refuses them. Include it in exactly
// one source file of a program: the replacement functions are defined here.

#include <atomic>
#include <cstdlib>
#include <new>

namespace vsk::test {
inline std::atomic<bool> gWatch{false};
inline std::atomic<size_t> gLargest{0};
inline std::atomic<size_t> gCount{0};
inline std::atomic<size_t> gRefuseAbove{0};
}  // namespace vsk::test

void* operator new(size_t size) {
  using namespace vsk::test;
  const size_t limit = gRefuseAbove.load(std::memory_order_relaxed);
  if (limit != 0 && size > limit) throw std::bad_alloc();
  if (gWatch.load(std::memory_order_relaxed)) {
    gCount.fetch_add(1, std::memory_order_relaxed);
    size_t seen = gLargest.load(std::memory_order_relaxed);
    while (size > seen && !gLargest.compare_exchange_weak(seen, size)) {
    }
  }
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// The form that returns null, which the library's temporary buffers use, goes the same way, so
// that every delete below frees memory that came from malloc.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
// The replaced operator new takes its memory from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

// The test program's own operator new and delete, which count the allocations made while a test
// asks for it (tests/foundation/AllocationCount.h); otherwise plain malloc and free.

#include "tests/foundation/AllocationCount.h"

#include <cstdlib>
#include <new>

namespace vsk::test {
std::atomic<bool> GCountAllocations{false};
std::atomic<int64_t> GAllocations{0};
}  // namespace vsk::test

namespace {
void* Allocate(std::size_t size) {
  if (vsk::test::GCountAllocations.load(std::memory_order_relaxed))
    vsk::test::GAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

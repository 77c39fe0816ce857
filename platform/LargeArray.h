#pragma once
// An array of plain values too large for the heap's usual pages: mapped anonymously and marked
// for transparent huge pages, so that filling hundreds of megabytes costs a fault per 2 MiB
// instead of one per 4 KiB. Its memory starts zeroed; an allocation failure leaves it empty.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace vsk {

template <class T>
class TLargeArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  TLargeArray() = default;
  explicit TLargeArray(size_t count) { Allocate(count); }
  ~TLargeArray() { Free(); }
  TLargeArray(TLargeArray&& other) noexcept
      : FData(std::exchange(other.FData, nullptr)), FCount(std::exchange(other.FCount, 0)),
        FBytes(std::exchange(other.FBytes, 0)) {}
  TLargeArray& operator=(TLargeArray&& other) noexcept {
    if (this != &other) {
      Free();
      FData = std::exchange(other.FData, nullptr);
      FCount = std::exchange(other.FCount, 0);
      FBytes = std::exchange(other.FBytes, 0);
    }
    return *this;
  }
  TLargeArray(const TLargeArray&) = delete;
  TLargeArray& operator=(const TLargeArray&) = delete;

  // Replaces the contents by `count` zeroed values; false (and empty) when the memory is not there.
  bool Allocate(size_t count) {
    Free();
    if (count == 0) return true;
    size_t bytes = 0;
    if (!MappedBytes(count, bytes)) return false;
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    ::madvise(p, bytes, MADV_HUGEPAGE);
    FData = static_cast<T*>(p);
    FCount = count;
    FBytes = bytes;
    return true;
  }
  // Makes the array at least `count` values long, keeping the pages it has: they move (no copy)
  // to a place of the new length, which the system puts on a huge page's boundary where it can,
  // so that only the added values take fresh pages. The values below the old length stay, the
  // added ones are zeros; false (and the array unchanged) when the memory is not there.
  bool Grow(size_t count) {
    if (count <= FCount) return true;
    if (!FData) return Allocate(count);
    size_t bytes = 0;
    if (!MappedBytes(count, bytes)) return false;
    if (bytes > FBytes) {
      void* moved = ::mremap(FData, FBytes, bytes, MREMAP_MAYMOVE);
      if (moved == MAP_FAILED) return false;
      ::madvise(moved, bytes, MADV_HUGEPAGE);
      FData = static_cast<T*>(moved);
      FBytes = bytes;
    }
    FCount = count;
    return true;
  }
  // Lets the system take the pages back when memory runs short, until each is written again: the
  // contents are then either what they were or zeros.
  void Discard() {
    if (FData) ::madvise(FData, FBytes, MADV_FREE);
  }
  void Free() {
    if (FData) ::munmap(FData, FBytes);
    FData = nullptr;
    FCount = FBytes = 0;
  }

  T* data() { return FData; }
  const T* data() const { return FData; }
  size_t size() const { return FCount; }
  bool empty() const { return FCount == 0; }
  T& operator[](size_t i) { return FData[i]; }
  const T& operator[](size_t i) const { return FData[i]; }

 private:
  static constexpr size_t kHugePage = size_t{2} << 20;
  // The whole huge pages that hold `count` values; false when they do not fit the address space.
  static bool MappedBytes(size_t count, size_t& bytes) {
    if (count > SIZE_MAX / sizeof(T) - kHugePage) return false;
    bytes = (count * sizeof(T) + kHugePage - 1) / kHugePage * kHugePage;
    return true;
  }
  T* FData = nullptr;
  size_t FCount = 0;
  size_t FBytes = 0;
};

}  // namespace vsk

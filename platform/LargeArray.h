#pragma once
// An array of plain values too large for the heap's usual pages: mapped anonymously and marked
// for transparent huge pages, so that filling hundreds of megabytes costs a fault per 2 MiB
// instead of one per 4 KiB, or for small pages only (see ELargePages). Its memory starts zeroed;
// an allocation failure leaves it empty.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace vsk {

// The pages of a large array. Huge pages fault once per 2 MiB, but the system may have to
// assemble each one first, and a virtual machine that hands its free memory back to the host
// gets each one back from the host on its first write: there a fresh huge page has cost 0.5 to
// 2.2 ms a MB, up to six times what small pages cost. Small pages fault once per 4 KiB at a cost that
// does not depend on what the memory did before.
enum class ELargePages { Huge, Small };

template <class T>
class TLargeArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  TLargeArray() = default;
  explicit TLargeArray(size_t count, ELargePages pages = ELargePages::Huge) { Allocate(count, pages); }
  ~TLargeArray() { Free(); }
  TLargeArray(TLargeArray&& other) noexcept
      : FData(std::exchange(other.FData, nullptr)), FCount(std::exchange(other.FCount, 0)),
        FBytes(std::exchange(other.FBytes, 0)), FPages(other.FPages) {}
  TLargeArray& operator=(TLargeArray&& other) noexcept {
    if (this != &other) {
      Free();
      FData = std::exchange(other.FData, nullptr);
      FCount = std::exchange(other.FCount, 0);
      FBytes = std::exchange(other.FBytes, 0);
      FPages = other.FPages;
    }
    return *this;
  }
  TLargeArray(const TLargeArray&) = delete;
  TLargeArray& operator=(const TLargeArray&) = delete;

  // Replaces the contents by `count` zeroed values on pages of the given kind, which growing the
  // array keeps; false (and empty) when the memory is not there.
  bool Allocate(size_t count, ELargePages pages = ELargePages::Huge) {
    Free();
    FPages = pages;
    if (count == 0) return true;
    size_t bytes = 0;
    if (!MappedBytes(count, bytes)) return false;
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    MarkPages(p, bytes);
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
    if (!FData) return Allocate(count, FPages);
    size_t bytes = 0;
    if (!MappedBytes(count, bytes)) return false;
    if (bytes > FBytes) {
      void* moved = ::mremap(FData, FBytes, bytes, MREMAP_MAYMOVE);
      if (moved == MAP_FAILED) return false;
      MarkPages(moved, bytes);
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
  // Small pages are asked for outright, as the system may give huge ones to any large mapping.
  void MarkPages(void* p, size_t bytes) const {
    ::madvise(p, bytes, FPages == ELargePages::Huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
  }
  // The whole huge pages that hold `count` values; false when they do not fit the address space.
  static bool MappedBytes(size_t count, size_t& bytes) {
    if (count > SIZE_MAX / sizeof(T) - kHugePage) return false;
    bytes = (count * sizeof(T) + kHugePage - 1) / kHugePage * kHugePage;
    return true;
  }
  T* FData = nullptr;
  size_t FCount = 0;
  size_t FBytes = 0;
  ELargePages FPages = ELargePages::Huge;
};

}  // namespace vsk

#pragma once
// Checks of the buffers that callers hand to the exports: a buffer an export fills must be
// mapped writable for its whole length, so that a buffer too short for the export gets the
// export's argument error instead of crashing the caller's process.

#include <atomic>
#include <cstddef>

namespace zv {

// True when every byte of [data, data + size) lies in writable mappings of this process (read
// from its memory map); false for null and for a range that wraps around.
bool IsWritableRange(const void* data, size_t size);

// The last buffer found writable for `Size` bytes. A caller that passes the same buffer on
// every call, as the FiFo readout does, has it checked once instead of on every call; the map is
// read again only when another buffer comes.
template <size_t Size>
class WritableBufferCache {
 public:
  bool Check(const void* data) {
    if (data != nullptr && FLast.load(std::memory_order_acquire) == data) return true;
    if (!IsWritableRange(data, Size)) return false;
    FLast.store(data, std::memory_order_release);
    return true;
  }

 private:
  std::atomic<const void*> FLast{nullptr};
};

}  // namespace zv

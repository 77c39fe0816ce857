#pragma once
// The queued bulk reader of one device index: two reads of up to 4 MiB kept in flight on the
// FiFo endpoint, delivered to the caller in the order they were queued and driven only in the
// caller's thread. Written once over a transport (libusb transfers, or the simulated unit's) so
// that the real and the simulated access layers share every line of it.
//
// Transport must offer:
//   bool Submit(int slot, uint8_t* buffer, int32_t length);      // queue one read
//   WaitResult Wait(int slot, int timeoutMs, int32_t* received); // wait for its completion
//   void Cancel(int slot);                                        // abort and reap it

#include <cstdint>
#include <cstring>
#include <memory>

namespace zv {

enum class WaitResult { Done, Pending, Failed };

template <class Transport>
class QueuedReader {
 public:
  static constexpr int32_t kSlotBytes = 4194304;
  static constexpr int kWaitMs = 50;

  explicit QueuedReader(Transport& transport) : FTransport(transport) {}

  bool Active() const { return FActive; }

  // Stops the reader (enable false) or restarts it with two fresh reads of `length` bytes.
  // False when a read could not be queued; the reader is then inactive.
  bool Setup(int32_t length, bool enable) {
    for (int s = 0; s < 2; ++s) {
      if (FSlots[s].State == SlotState::Queued) FTransport.Cancel(s);
      FSlots[s].State = SlotState::Idle;
    }
    FActive = false;
    FCurrent = 0;
    if (!enable) return true;
    if (length <= 0 || length > kSlotBytes) return false;
    if (!FBuffers) FBuffers = std::make_unique<uint8_t[]>(2 * static_cast<size_t>(kSlotBytes));
    for (int s = 0; s < 2; ++s) {
      if (!FTransport.Submit(s, SlotBuffer(s), length)) {
        Setup(0, false);
        return false;
      }
      FSlots[s] = {SlotState::Queued, length};
    }
    FActive = true;
    return true;
  }

  // Delivers the oldest completed read into `out` and queues the next read of that slot with
  // `length` bytes. Result: bytes delivered, 0 when nothing completed within the wait, or -1
  // when the read failed or no read is in flight because an earlier one failed.
  int32_t Read(int32_t length, void* out) {
    Slot& slot = FSlots[FCurrent];
    if (slot.State == SlotState::Idle) return 0;
    if (slot.State == SlotState::Failed) return -1;
    int32_t received = 0;
    switch (FTransport.Wait(FCurrent, kWaitMs, &received)) {
      case WaitResult::Pending:
        return 0;
      case WaitResult::Failed:
        slot.State = SlotState::Failed;
        return -1;
      case WaitResult::Done:
        break;
    }
    slot.State = SlotState::Idle;
    if (received < 0 || received > slot.Length) {
      slot.State = SlotState::Failed;
      return -1;
    }
    if (length <= 0) return 0;
    std::memcpy(out, SlotBuffer(FCurrent), static_cast<size_t>(received));
    if (length > kSlotBytes) length = kSlotBytes;
    if (FTransport.Submit(FCurrent, SlotBuffer(FCurrent), length)) {
      slot = {SlotState::Queued, length};
    } else {
      slot.State = SlotState::Failed;  // reported by the next read of this slot
    }
    FCurrent ^= 1;
    return received;
  }

 private:
  enum class SlotState { Idle, Queued, Failed };
  struct Slot {
    SlotState State = SlotState::Idle;
    int32_t Length = 0;
  };

  uint8_t* SlotBuffer(int s) { return FBuffers.get() + static_cast<size_t>(s) * kSlotBytes; }

  Transport& FTransport;
  std::unique_ptr<uint8_t[]> FBuffers;
  Slot FSlots[2];
  int FCurrent = 0;
  bool FActive = false;
};

}  // namespace zv

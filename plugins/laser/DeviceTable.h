#pragma once
// The plug-in's open devices: a fixed table of slots keyed by the host's handle, guarded by one
// lock. A slot holds its device by shared ownership, so a call that found a device may finish
// with it while another thread closes it (the device then answers as closed).

#include <array>
#include <memory>
#include <mutex>

#include "plugins/laser/Morvi2Devices.h"

namespace morvi {

class TDeviceTable {
 public:
  static constexpr int32_t kSlots = 100;

  // The open device of `handle`, or null.
  std::shared_ptr<TMorvi2Devices> Find(TPluginHandle handle) const;
  // Puts the device into the first free slot: 0, kHandleAlreadyOpen when its handle has a slot,
  // or kNoFreeSlot when all slots are taken.
  int32_t Take(std::shared_ptr<TMorvi2Devices> device);
  void Release(const TMorvi2Devices& device);
  // Empties the table; the caller closes what it gets back.
  std::array<std::shared_ptr<TMorvi2Devices>, kSlots> TakeAll();

  // Serialises the library's open call across devices.
  std::mutex& Lock() const { return FLock; }

 private:
  mutable std::mutex FLock;
  std::array<std::shared_ptr<TMorvi2Devices>, kSlots> FSlots;
};

}  // namespace morvi

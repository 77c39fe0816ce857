/*
 * Each operation holds FLock for its whole scan, so a handle cannot get two slots when threads
 * open devices at once. Find hands out a shared owner, which keeps the device alive after Release
 * or TakeAll has emptied its slot.
 */
#include "plugins/laser/DeviceTable.h"

#include <utility>

namespace morvi {

std::shared_ptr<TMorvi2Devices> TDeviceTable::Find(TPluginHandle handle) const {
  std::lock_guard lock(FLock);
  for (const auto& slot : FSlots) {
    if (slot != nullptr && slot->PluginHandle == handle) return slot;
  }
  return nullptr;
}

int32_t TDeviceTable::Take(std::shared_ptr<TMorvi2Devices> device) {
  std::lock_guard lock(FLock);
  std::shared_ptr<TMorvi2Devices>* free = nullptr;
  for (auto& slot : FSlots) {
    if (slot == nullptr) {
      // The scan goes on after the first free slot, because a later slot may hold the same handle.
      if (free == nullptr) free = &slot;
    } else if (slot->PluginHandle == device->PluginHandle) {
      return kHandleAlreadyOpen;
    }
  }
  if (free == nullptr) return kNoFreeSlot;
  *free = std::move(device);
  return 0;
}

void TDeviceTable::Release(const TMorvi2Devices& device) {
  std::lock_guard lock(FLock);
  for (auto& slot : FSlots) {
    if (slot.get() == &device) slot.reset();
  }
}

std::array<std::shared_ptr<TMorvi2Devices>, TDeviceTable::kSlots> TDeviceTable::TakeAll() {
  std::lock_guard lock(FLock);
  return std::exchange(FSlots, {});
}

}  // namespace morvi

#pragma once
// The bridge library's state and operations behind its exports: the list of bridges found, the
// USB slots, the one open bridge and its receive thread.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "libs/can/brinlok/ReceiveThread.h"
#include "libs/can/brinlok/UsbTransport.h"
#include "libs/can/include/BrinlokApi.h"

namespace brinlok {

class BridgeLibrary {
 public:
  static constexpr int kSlotCount = 8;
  static constexpr uint8_t kNoSlot = 255;

  static BridgeLibrary& Instance();
  ~BridgeLibrary();

  int32_t InitializeInterfaceList(int32_t& count);
  int32_t GetInterfaceInfo(int32_t index, BridgeInfo& info);
  int32_t OpenInterface(int32_t index);
  int32_t CloseInterface();
  int32_t SendCanMessages(const CanMessage* frames, int32_t count);
  int32_t GetBridgeFieldValue(uint16_t field, uint8_t* data, uint8_t& length, int32_t& status);
  int32_t SetBridgeFieldValue(uint16_t field, const uint8_t* data, uint8_t length, int32_t& status);

  ReceiveCallbacks& Callbacks() { return FCallbacks; }

 private:
  struct UsbSlot {
    std::string Path;  // empty: free slot
    std::shared_ptr<UsbDevice> Device;
    std::unique_ptr<std::array<uint8_t, 18>> Descriptor;
  };
  struct BridgeListEntry {
    uint8_t Slot = kNoSlot;
    uint32_t SerialNumber = 0;
    uint32_t FirmwareVersion = 0;
  };

  BridgeLibrary() = default;
  void SelectTransport();
  bool OpenUsbDevice(int slot, std::string& product, std::string& serial);
  void CloseUsbDevice(int slot);
  void AssignDevicePaths(const std::vector<std::string>& paths);
  std::shared_ptr<UsbDevice> OpenBridgeDevice();
  int32_t CloseOpenBridge();

  // Enumeration, opening and closing run one at a time; the state lock guards the slots and
  // the open bridge for the short moments that frames and fields need them, and is never held
  // while waiting for the receive thread.
  std::recursive_mutex FLifecycleLock;
  std::mutex FStateLock;

  std::unique_ptr<UsbTransport> FTransport;
  std::string FTransportSource;  // the simulation's configuration file, empty for USB

  std::array<UsbSlot, kSlotCount> FSlots;
  std::array<BridgeListEntry, kSlotCount> FList;
  int32_t FListed = 0;
  uint8_t FOpenSlot = kNoSlot;
  std::shared_ptr<ReceiveThread> FReceiver;
  ReceiveCallbacks FCallbacks;
};

}  // namespace brinlok

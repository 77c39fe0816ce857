/*
 * Finds the attached USB-to-CAN bridges, opens one of them and exchanges CAN frames and
 * configuration fields with it. Enumeration fills a list whose entries remember a USB slot, and
 * opening takes an index into that list, so enumeration has to come first. Opening and closing
 * hold the lifecycle lock and take the state lock inside it for short steps. Frame and field calls
 * take only the state lock, to copy the shared pointer to the open device, and then transfer
 * without it, so a close on another thread cannot free the device under them.
 */
#include "libs/can/brinlok/BridgeLibrary.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libs/can/brinlok/BridgeTransfer.h"
#include "libs/can/sim/SimulatedTransport.h"

namespace brinlok {
namespace {

constexpr size_t kMaxProductLength = 32;
constexpr size_t kMaxSerialLength = 8;
constexpr uint16_t kLanguageEnglishUs = 0x0409;

int GetDescriptor(UsbDevice& device, uint8_t type, uint8_t index, uint16_t language, uint8_t* data,
                  uint16_t length) {
  // The request value carries the type in the high byte and the index in the low byte: type 3 with
  // index 2 gives 0x0302.
  SetupPacket setup{kDeviceToHost, kGetDescriptor, static_cast<uint16_t>(type << 8 | index), language,
                    length};
  return device.ControlTransfer(setup, data);
}

// USB sends words low byte first: 0x34, 0x12 reads as 0x1234.
uint16_t Word(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// Characters outside 8 bits become '?'; leading and trailing blanks and controls are dropped.
bool ReadStringDescriptor(UsbDevice& device, uint8_t index, size_t maxLength, std::string& text) {
  text.clear();
  if (index == 0) return true;  // the device has no such string
  uint8_t buffer[255];
  int moved = GetDescriptor(device, kStringDescriptorType, index, kLanguageEnglishUs, buffer, sizeof buffer);
  if (moved < 2 || buffer[1] != kStringDescriptorType) return false;
  // The descriptor states its own length in byte 0, but only the bytes that really arrived may be
  // read.
  size_t length = std::min<size_t>(buffer[0], static_cast<size_t>(moved));
  // Characters start after the two header bytes. An odd last byte is left out: with length 5 only
  // the pair at 2 and 3 is read.
  for (size_t i = 2; i + 1 < length; i += 2) {
    uint16_t unit = Word(buffer + i);
    text.push_back(unit < 256 ? static_cast<char>(unit) : '?');
  }
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  size_t first = 0;
  while (first < text.size() && blank(text[first])) ++first;
  // Trimming comes before the cut, so leading blanks do not use up the permitted length.
  text = text.substr(first, maxLength);
  return true;
}

// The whole text must be a number that fits 32 bits: "00012345" gives 12345, while "12A4", an
// empty text or an overflow gives 0.
uint32_t DecimalValue(const std::string& text) {
  uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// Takes the lock of enumeration, opening and closing. The receive thread's callbacks may call
// back in while another thread holds it and waits for that very thread, so there it is taken
// only when it is free at once.
bool LockLifecycle(std::unique_lock<std::recursive_mutex>& lock) {
  if (ReceiveThread::IsCurrent()) return lock.try_lock();
  lock.lock();
  return true;
}

}  // namespace

BridgeLibrary& BridgeLibrary::Instance() {
  static BridgeLibrary library;
  return library;
}

BridgeLibrary::~BridgeLibrary() {
  // A receive thread must not outlive the code it runs.
  CloseOpenBridge();
}

void BridgeLibrary::SelectTransport() {
  const char* variable = std::getenv(kCanSimulationVariable);
  std::string source = variable != nullptr ? variable : "";
  // An unchanged choice keeps the existing transport. After a failed simulation the pointer is
  // null, so the next enumeration tries again even with the same setting.
  if (FTransport != nullptr && source == FTransportSource) return;
  FTransportSource.clear();
  if (source.empty()) {
    FTransport = CreateLibusbTransport();
    return;
  }
  std::string error;
  FTransport = sim::CreateSimulatedTransport(source, error);
  if (FTransport == nullptr) {
    std::fprintf(stderr, "Brinlok: simulated USB-to-CAN bridge not usable, %s\n", error.c_str());
    return;
  }
  FTransportSource = source;
  std::fprintf(stderr, "Brinlok: simulated USB-to-CAN bridge in use (configuration %s)\n", source.c_str());
}

// A path that already has a slot keeps it, and a new one takes the lowest free slot. With A in
// slot 0, the list A, B puts B in slot 1. Paths beyond the last free slot are passed over.
void BridgeLibrary::AssignDevicePaths(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    auto held = [&](const UsbSlot& s) { return s.Path == path; };
    if (std::any_of(FSlots.begin(), FSlots.end(), held)) continue;
    auto free = std::find_if(FSlots.begin(), FSlots.end(), [](const UsbSlot& s) { return s.Path.empty(); });
    if (free != FSlots.end()) free->Path = path;
  }
}

// Opens the slot's device if needed and reads its two strings. On a slot that is already open only
// the strings are read again, using the descriptor kept from the first opening.
bool BridgeLibrary::OpenUsbDevice(int slot, std::string& product, std::string& serial) {
  if (slot < 0 || slot >= kSlotCount || FTransport == nullptr) return false;
  std::vector<std::string> paths = FTransport->ListDevices(kBridgeVendorId, kBridgeProductId, kSlotCount);
  if (paths.empty()) return false;

  UsbSlot& s = FSlots[slot];
  bool wasOpen = s.Device != nullptr;
  if (!wasOpen) {
    AssignDevicePaths(paths);
    // There are fewer devices than slots, and this slot got none.
    if (s.Path.empty()) return false;
    std::shared_ptr<UsbDevice> device = FTransport->Open(s.Path);
    if (device == nullptr) {
      CloseUsbDevice(slot);
      return false;
    }
    s.Device = std::move(device);
    if (s.Descriptor == nullptr) s.Descriptor = std::make_unique<std::array<uint8_t, 18>>();
    if (GetDescriptor(*s.Device, kDeviceDescriptorType, 0, 0, s.Descriptor->data(), kDeviceDescriptorSize) !=
        kDeviceDescriptorSize) {
      CloseUsbDevice(slot);
      return false;
    }
  }

  const std::array<uint8_t, 18>& d = *s.Descriptor;
  // In the device descriptor, bytes 8 and 10 start the vendor and product ids, and bytes 15 and 16
  // hold the string indexes of product and serial number. The chain stops at the first failure, so
  // the texts count only when the result is true.
  bool ok = Word(&d[8]) == kBridgeVendorId && Word(&d[10]) == kBridgeProductId &&
            ReadStringDescriptor(*s.Device, d[15], kMaxProductLength, product) &&
            ReadStringDescriptor(*s.Device, d[16], kMaxSerialLength, serial);
  // Only a device opened by this very call is closed again; one that was open before stays open.
  if (!ok && !wasOpen) CloseUsbDevice(slot);
  return ok;
}

// The slot must be in range, as it is not checked here. Clearing the path makes the slot free for
// another device. The device itself lives on until the last shared pointer to it is gone.
void BridgeLibrary::CloseUsbDevice(int slot) {
  UsbSlot& s = FSlots[slot];
  s.Device.reset();
  s.Descriptor.reset();
  s.Path.clear();
}

// Returns a shared pointer, not a reference, so the caller may use the device after the lock is
// released. Slots are filled without the state lock while no bridge is open, which works because
// this method looks at a slot only once FOpenSlot names it.
std::shared_ptr<UsbDevice> BridgeLibrary::OpenBridgeDevice() {
  std::lock_guard lock(FStateLock);
  return FOpenSlot == kNoSlot ? nullptr : FSlots[FOpenSlot].Device;
}

int32_t BridgeLibrary::InitializeInterfaceList(int32_t& count) {
  count = 0;
  std::unique_lock lifecycle(FLifecycleLock, std::defer_lock);
  if (!LockLifecycle(lifecycle)) return BRINLOK_ALREADY_OPEN;
  // Enumeration closes every slot, which would cut off an open bridge. The earlier list stays
  // valid in this case, though count is already 0.
  if (OpenBridgeDevice() != nullptr) return BRINLOK_ALREADY_OPEN;

  SelectTransport();
  std::array<BridgeListEntry, kSlotCount> list{};
  int32_t listed = 0;
  // Old paths are dropped so that slots are handed out afresh in the transport's listing order.
  for (int s = 0; s < kSlotCount; ++s) CloseUsbDevice(s);

  int32_t result = BRINLOK_OK;
  for (int s = 0; s < kSlotCount; ++s) {
    std::string product, serial;
    if (!OpenUsbDevice(s, product, serial)) continue;
    UsbDevice& device = *FSlots[s].Device;

    TransferBlock block;
    int32_t status = -1;
    bool read = VendorControlTransfer(device, Direction::BridgeToHost, RequestField, FIRMWARE_VERSION_FIELD,
                                      block) >= static_cast<int>(kFieldHeaderSize + 4);
    uint32_t version = 0;
    // When the version or the status cannot be read, one more status read decides. If it succeeds,
    // the bridge is listed with version 0; if it fails, enumeration ends with that error.
    if (!read || ReadBridgeStatus(device, status) != BRINLOK_OK) {
      int32_t again = ReadBridgeStatus(device, status);
      if (again != BRINLOK_OK) {
        result = again;
        break;
      }
    } else {
      const uint8_t* d = block.data() + kFieldHeaderSize;
      if (d[0] != 0) {
        result = BRINLOK_INCOMPATIBLE_FIRMWARE;
        break;
      }
      version = FirmwareVersionWord(d);
    }
    if (listed == kSlotCount) {
      result = BRINLOK_INDEX_EXCEEDS_LIMIT;
      break;
    }
    // The entry stores the slot because it can differ from the list index: if slot 0 fails and
    // slots 1 and 2 open, indexes 0 and 1 refer to slots 1 and 2.
    list[listed++] = BridgeListEntry{static_cast<uint8_t>(s), DecimalValue(serial), version};
  }

  // The bridges listed before an early end stay listed; no device stays open.
  for (int s = 0; s < kSlotCount; ++s) CloseUsbDevice(s);
  // The finished list replaces the old one in one step, so GetInterfaceInfo never sees a
  // half-filled list.
  std::lock_guard lock(FStateLock);
  FList = list;
  FListed = listed;
  count = listed;
  return result;
}

int32_t BridgeLibrary::GetInterfaceInfo(int32_t index, BridgeInfo& info) {
  std::lock_guard lock(FStateLock);
  if (index < 0 || index >= FListed) return BRINLOK_INVALID_INTERFACE_INDEX;
  info.SerialNumber = FList[index].SerialNumber;
  info.FirmwareVersion = FList[index].FirmwareVersion;
  return BRINLOK_OK;
}

int32_t BridgeLibrary::OpenInterface(int32_t index) {
  std::unique_lock lifecycle(FLifecycleLock, std::defer_lock);
  if (!LockLifecycle(lifecycle)) return BRINLOK_ALREADY_OPEN;
  if (OpenBridgeDevice() != nullptr) return BRINLOK_ALREADY_OPEN;
  BridgeListEntry entry;
  {
    std::lock_guard lock(FStateLock);
    if (index < 0 || index >= FListed) return BRINLOK_INVALID_INTERFACE_INDEX;
    entry = FList[index];
  }
  // Refused before the device is touched. A bridge listed with version 0 passes.
  if ((entry.FirmwareVersion >> 24) != 0) return BRINLOK_INCOMPATIBLE_FIRMWARE;

  std::string product, serial;
  if (!OpenUsbDevice(entry.Slot, product, serial)) return BRINLOK_OPEN_FAILED;
  std::shared_ptr<UsbDevice> device = FSlots[entry.Slot].Device;
  TransferBlock block{};
  if (!SendBlock(*device, RequestOpen, 0, block)) {
    CloseUsbDevice(entry.Slot);
    return BRINLOK_VENDOR_COMMAND_ERROR;
  }

  auto receiver = std::make_shared<ReceiveThread>(device, FCallbacks);
  {
    // Slot and receiver are published before the thread starts. A callback that sends at once
    // would otherwise get BRINLOK_NOT_OPEN, and CloseOpenBridge could not undo a failed start.
    std::lock_guard lock(FStateLock);
    FOpenSlot = entry.Slot;
    FReceiver = receiver;
  }
  if (!receiver->Start()) {
    CloseOpenBridge();
    return BRINLOK_THREADS_FAILED;
  }
  return BRINLOK_OK;
}

int32_t BridgeLibrary::CloseInterface() {
  std::unique_lock lifecycle(FLifecycleLock, std::defer_lock);
  // On the receive thread, a close that cannot start at once is already under way elsewhere.
  if (!LockLifecycle(lifecycle)) return BRINLOK_NOT_OPEN;
  return CloseOpenBridge();
}

int32_t BridgeLibrary::CloseOpenBridge() {
  int slot;
  std::shared_ptr<ReceiveThread> receiver;
  {
    std::lock_guard lock(FStateLock);
    if (FOpenSlot == kNoSlot) return BRINLOK_NOT_OPEN;
    slot = FOpenSlot;
    // Marking the bridge closed first makes new sends fail and a second close return
    // BRINLOK_NOT_OPEN. The receiver is moved out so that Stop runs without the state lock, which
    // a callback may need before the thread can end.
    FOpenSlot = kNoSlot;
    receiver = std::move(FReceiver);
  }
  // The thread has ended before its device is freed.
  if (receiver != nullptr) receiver->Stop();
  std::lock_guard lock(FStateLock);
  CloseUsbDevice(slot);
  return BRINLOK_OK;
}

// The caller's array must hold count frames. They are copied as they lie in memory, directly
// behind the count byte: for 3 frames, byte 0 is 3 and the frames start at byte 1.
int32_t BridgeLibrary::SendCanMessages(const CanMessage* frames, int32_t count) {
  std::shared_ptr<UsbDevice> device = OpenBridgeDevice();
  if (device == nullptr) return BRINLOK_NOT_OPEN;
  if (count <= 0 || count > static_cast<int32_t>(kMaxFramesPerBlock))
    return BRINLOK_MESSAGE_COUNT_EXCEEDS_LIMIT;
  TransferBlock block{};
  block[0] = static_cast<uint8_t>(count);
  std::memcpy(block.data() + 1, frames, count * sizeof(CanMessage));
  return SendBlock(*device, RequestFrames, 0, block) ? BRINLOK_OK : BRINLOK_VENDOR_COMMAND_ERROR;
}

// The reply holds the field id, a length byte and then the data. The caller's buffer needs room
// for kBridgeFieldDataSize bytes, and data and length are written only on success.
int32_t BridgeLibrary::GetBridgeFieldValue(uint16_t field, uint8_t* data, uint8_t& length, int32_t& status) {
  // Stays -1 if the call ends before the bridge's status is read.
  status = -1;
  std::shared_ptr<UsbDevice> device = OpenBridgeDevice();
  if (device == nullptr) return BRINLOK_VENDOR_COMMAND_ERROR;
  TransferBlock block;
  int moved = VendorControlTransfer(*device, Direction::BridgeToHost, RequestField, field, block);
  if (moved < static_cast<int>(kFieldHeaderSize)) return BRINLOK_VENDOR_COMMAND_ERROR;
  if (int32_t result = ReadBridgeStatus(*device, status); result != BRINLOK_OK) return result;
  // The bridge repeats the field id, which shows that the reply belongs to this request.
  if (Word(block.data()) != field) return BRINLOK_FIELD_ID_MISMATCH;
  // The length byte comes from the bridge: never more than the block holds.
  size_t count = std::min<size_t>(block[2], kBridgeFieldDataSize);
  // A reply shorter than its own length byte claims is refused, since the rest of the block was
  // not received: a claim of 4 data bytes with 2 arrived is an error.
  if (kFieldHeaderSize + count > static_cast<size_t>(moved)) return BRINLOK_VENDOR_COMMAND_ERROR;
  std::memcpy(data, block.data() + kFieldHeaderSize, count);
  length = static_cast<uint8_t>(count);
  return BRINLOK_OK;
}

// The length is checked before anything else, so with a bad length status keeps the caller's
// value.
int32_t BridgeLibrary::SetBridgeFieldValue(uint16_t field, const uint8_t* data, uint8_t length,
                                           int32_t& status) {
  if (length == 0 || length > kBridgeFieldDataSize) return BRINLOK_DATA_SIZE_EXCEEDS_LIMIT;
  status = -1;
  std::shared_ptr<UsbDevice> device = OpenBridgeDevice();
  if (device == nullptr) return BRINLOK_VENDOR_COMMAND_ERROR;
  TransferBlock block{};
  // The id goes low byte first, the order Word reads back: 0x1234 is sent as 0x34, 0x12.
  block[0] = static_cast<uint8_t>(field);
  block[1] = static_cast<uint8_t>(field >> 8);
  block[2] = length;
  std::memcpy(block.data() + kFieldHeaderSize, data, length);
  if (!SendBlock(*device, RequestField, field, block)) return BRINLOK_VENDOR_COMMAND_ERROR;
  // A delivered block is not yet success: the result is that of reading the status afterwards, and
  // the caller finds the bridge's own verdict in status.
  return ReadBridgeStatus(*device, status);
}

}  // namespace brinlok

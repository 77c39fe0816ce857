// The default device-access operations, over libusb-1.0. Units are matched by vendor and product
// id; Linux offers no USB address that could equal index + 1, so every matching unit gets a
// synthetic address from its place in the order of (bus number, port path): the same cabling
// always gives the same indices.

#include <libusb.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "libs/tcspc/BusyLock.h"
#include "libs/tcspc/DeviceAccess.h"
#include "libs/tcspc/QueuedReader.h"

namespace zv {
namespace {

constexpr unsigned kControlTimeoutMs = 1000;
constexpr int kMaxIndex = 8;

// The library's one libusb context. Ended only after the units are freed (a destructor of a
// still lower priority, for the reason given at gUnits), so that its hot-plug monitor and event
// thread do not outlive the library.
libusb_context* gContext = nullptr;

libusb_context* Context() {
  static libusb_context* const ctx = [] {
    libusb_context* c = nullptr;
    return libusb_init(&c) == 0 ? (gContext = c) : nullptr;
  }();
  return ctx;
}

struct Endpoint {
  uint8_t Address;
  uint16_t MaxPacket;
};

struct Unit;

// Transfers of the queued reader as libusb asynchronous transfers; completion is observed by
// handling libusb's events in the caller's thread.
class UsbTransport {
 public:
  explicit UsbTransport(Unit& unit) : FUnit(unit) {}
  ~UsbTransport() {
    for (auto& s : FSlots)
      if (s.Transfer) libusb_free_transfer(s.Transfer);
  }
  bool Submit(int slot, uint8_t* buffer, int32_t length);
  WaitResult Wait(int slot, int timeoutMs, int32_t* received);
  void Cancel(int slot);

 private:
  struct SlotTransfer {
    libusb_transfer* Transfer = nullptr;
    int Completed = 1;
  };
  static void LIBUSB_CALL Done(libusb_transfer* t) { *static_cast<int*>(t->user_data) = 1; }
  void HandleUntil(int& completed, int timeoutMs);

  Unit& FUnit;
  std::array<SlotTransfer, 2> FSlots;
};

struct Unit {
  libusb_device_handle* Handle = nullptr;
  uint16_t ProductId = 0;
  uint16_t Release = 0;
  uint8_t ManufacturerIndex = 0, ProductIndex = 0, SerialIndex = 0;
  std::vector<Endpoint> Endpoints;  // the non-control endpoints of interface 0
  BusyLock Lock;
  UsbTransport Transport{*this};
  QueuedReader<UsbTransport> Reader{Transport};
  unsigned BulkTimeoutMs = 1000;
};

// Freed only after the library's detach has closed every index (a destructor of a lower priority
// runs later): a program that loaded the library at run time destroys the library's static
// objects before that detach, and a unit closed then still cancels its queued reads.
Unit* const gUnits = new Unit[kMaxIndex];
__attribute__((destructor(200))) void FreeUnits() {
  delete[] gUnits;
}
__attribute__((destructor(190))) void EndContext() {
  if (gContext) libusb_exit(gContext);
}

// Whether `endpoint` is a place in the unit's endpoint list.
bool HasEndpoint(const Unit& u, int32_t endpoint) {
  return endpoint >= 0 && static_cast<size_t>(endpoint) < u.Endpoints.size();
}

bool UsbTransport::Submit(int slot, uint8_t* buffer, int32_t length) {
  SlotTransfer& s = FSlots[slot];
  if (!s.Transfer) s.Transfer = libusb_alloc_transfer(0);
  if (!s.Transfer || !HasEndpoint(FUnit, kBulkEndpoint)) return false;
  s.Completed = 0;
  libusb_fill_bulk_transfer(s.Transfer, FUnit.Handle, FUnit.Endpoints[kBulkEndpoint].Address, buffer, length,
                            &UsbTransport::Done, &s.Completed, 0);
  if (libusb_submit_transfer(s.Transfer) != 0) {
    s.Completed = 1;
    return false;
  }
  return true;
}

void UsbTransport::HandleUntil(int& completed, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!completed) {
    auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    timeval tv{static_cast<time_t>(left.count() / 1000000), static_cast<suseconds_t>(left.count() % 1000000)};
    if (libusb_handle_events_timeout_completed(Context(), &tv, &completed) != 0) break;
  }
}

WaitResult UsbTransport::Wait(int slot, int timeoutMs, int32_t* received) {
  SlotTransfer& s = FSlots[slot];
  HandleUntil(s.Completed, timeoutMs);
  if (!s.Completed) return WaitResult::Pending;
  if (s.Transfer->status != LIBUSB_TRANSFER_COMPLETED) return WaitResult::Failed;
  *received = s.Transfer->actual_length;
  return WaitResult::Done;
}

void UsbTransport::Cancel(int slot) {
  SlotTransfer& s = FSlots[slot];
  if (s.Completed || !s.Transfer) return;
  libusb_cancel_transfer(s.Transfer);
  HandleUntil(s.Completed, 1000);
}

std::string Trimmed(const char* text, size_t size) {
  std::string s(text, strnlen(text, size));
  auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
  s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
  return s;
}

std::string ReadText(Unit& u, uint8_t descriptorIndex) {
  if (descriptorIndex == 0) return {};
  unsigned char text[256] = {};
  int n = libusb_get_string_descriptor_ascii(u.Handle, descriptorIndex, text, sizeof text - 1);
  return n > 0 ? Trimmed(reinterpret_cast<char*>(text), static_cast<size_t>(n)) : std::string();
}

void CopyField(char* field, const std::string& text, size_t size) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(size, text.size()));
}

// Matching units in the order that gives their synthetic addresses 1, 2, ...
std::vector<libusb_device*> MatchingUnits(libusb_device** list, ssize_t count, uint16_t vid, uint16_t pid) {
  struct Place {
    libusb_device* Device;
    std::vector<uint8_t> Key;
  };
  std::vector<Place> found;
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(list[i], &d) != 0 || d.idVendor != vid || d.idProduct != pid) continue;
    uint8_t ports[8] = {};
    int depth = libusb_get_port_numbers(list[i], ports, sizeof ports);
    Place p{list[i], {libusb_get_bus_number(list[i])}};
    for (int k = 0; k < depth; ++k) p.Key.push_back(ports[k]);
    found.push_back(std::move(p));
  }
  std::sort(found.begin(), found.end(), [](const Place& a, const Place& b) { return a.Key < b.Key; });
  std::vector<libusb_device*> result;
  for (auto& p : found) result.push_back(p.Device);
  return result;
}

bool OpenDevice(Unit& u, libusb_device* dev) {
  libusb_device_descriptor d{};
  if (libusb_get_device_descriptor(dev, &d) != 0) return false;
  if (libusb_open(dev, &u.Handle) != 0) {
    u.Handle = nullptr;
    return false;
  }
  libusb_set_auto_detach_kernel_driver(u.Handle, 1);
  if (libusb_claim_interface(u.Handle, 0) != 0) {
    libusb_close(u.Handle);
    u.Handle = nullptr;
    return false;
  }
  u.ProductId = d.idProduct;
  u.Release = d.bcdDevice;
  u.ManufacturerIndex = d.iManufacturer;
  u.ProductIndex = d.iProduct;
  u.SerialIndex = d.iSerialNumber;
  u.Endpoints.clear();
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(dev, &config) == 0) {
    if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
      const libusb_interface_descriptor& alt = config->interface[0].altsetting[0];
      for (int e = 0; e < alt.bNumEndpoints; ++e) {
        u.Endpoints.push_back({alt.endpoint[e].bEndpointAddress, alt.endpoint[e].wMaxPacketSize});
      }
    }
    libusb_free_config_descriptor(config);
  }
  return true;
}

void CloseDevice(Unit& u) {
  if (u.Handle) {
    u.Reader.Setup(0, false);
    libusb_release_interface(u.Handle, 0);
    libusb_close(u.Handle);
    u.Handle = nullptr;
  }
  u.Endpoints.clear();
  u.Lock.Release();
}

bool Valid(int32_t index) {
  return index >= 0 && index < kMaxIndex;
}

int32_t UnitOpen(int32_t index, uint16_t noMutex, const char* driverName, uint16_t vendorId,
                 uint16_t productId, char* product, char* serial) {
  if (!Valid(index) || product == nullptr || serial == nullptr) return kAccessBadArgument;
  size_t serialSize = productId == 7 ? 12 : 8;
  std::string wantProduct = Trimmed(product, 32), wantSerial = Trimmed(serial, serialSize);
  Unit& u = gUnits[index];
  auto answer = [&](int32_t result) -> int32_t {
    std::string p = ReadText(u, u.ProductIndex), s = ReadText(u, u.SerialIndex);
    if ((!wantProduct.empty() && wantProduct != p) || (!wantSerial.empty() && wantSerial != s))
      return kAccessTextMismatch;
    CopyField(product, p, 32);
    CopyField(serial, s, serialSize);
    return result;
  };
  if (u.Handle) return answer(kAccessAlreadyOpen);

  libusb_context* ctx = Context();
  if (!ctx) return kAccessNoUnit;
  libusb_device** list = nullptr;
  ssize_t count = libusb_get_device_list(ctx, &list);
  if (count < 0) return kAccessNoUnit;
  std::vector<libusb_device*> units = MatchingUnits(list, count, vendorId, productId);
  bool kept = static_cast<size_t>(index) < units.size() && OpenDevice(u, units[static_cast<size_t>(index)]);
  libusb_free_device_list(list, 1);
  if (!kept) return kAccessNoUnit;

  if (noMutex == 0 && !u.Lock.Held()) {
    if (u.Lock.Take(BusyLockPath(DefaultLockFolder(), driverName, index)) == BusyLock::HeldElsewhere) {
      CloseDevice(u);
      return kAccessHeldElsewhere;
    }
  }
  return answer(kAccessOk);
}

int32_t UnitIsOpen(int32_t index) {
  if (!Valid(index)) return kAccessBadArgument;
  return gUnits[index].Handle ? kAccessOk : kAccessNotOpen;
}

#define ZV_OPEN_UNIT(index)                     \
  if (!Valid(index)) return kAccessBadArgument; \
  Unit& u = gUnits[index];                      \
  if (!u.Handle) return kAccessNotOpen

int32_t DriverVersion(int32_t index, uint32_t* version) {
  if (version == nullptr) return kAccessBadArgument;
  ZV_OPEN_UNIT(index);
  const libusb_version* v = libusb_get_version();
  *version =
      (static_cast<uint32_t>(v->major) << 24) | (static_cast<uint32_t>(v->minor) << 16) | (v->micro & 0xFFFF);
  return kAccessOk;
}

int32_t FirmwareVersion(int32_t index, uint16_t* version) {
  if (version == nullptr) return kAccessBadArgument;
  ZV_OPEN_UNIT(index);
  version[0] = static_cast<uint16_t>(u.Release >> 8);
  version[1] = static_cast<uint16_t>(u.Release & 0xFF);
  return kAccessOk;
}

int32_t DeviceNotify(int32_t index, void* window, void** notification) {
  if (window == nullptr || notification == nullptr) return kAccessBadArgument;
  ZV_OPEN_UNIT(index);
  (void)u;
  return kAccessNotifyFailed;  // device changes are watched through libusb hot-plug by the caller
}

int32_t EndpointMaxPacket(int32_t index, int32_t endpoint, uint16_t* size) {
  if (size == nullptr) return kAccessBadArgument;
  ZV_OPEN_UNIT(index);
  if (!HasEndpoint(u, endpoint)) return kAccessBadEndpoint;
  *size = u.Endpoints[static_cast<size_t>(endpoint)].MaxPacket;
  return kAccessOk;
}

int32_t StringDescriptor(int32_t index, int32_t kind, char* text) {
  if (text == nullptr) return kAccessBadArgument;
  if (kind < 0 || kind > 2) {
    std::strcpy(text, "n.a.");
    return kAccessBadArgument;
  }
  ZV_OPEN_UNIT(index);
  uint8_t which = kind == 0 ? u.ManufacturerIndex : kind == 1 ? u.ProductIndex : u.SerialIndex;
  std::string s = ReadText(u, which).substr(0, 63);
  std::memcpy(text, s.c_str(), s.size() + 1);
  return kAccessOk;
}

int32_t VendorControl(int32_t index, int32_t direction, uint8_t request, uint16_t value, uint16_t indexField,
                      uint16_t length, void* buffer) {
  if (buffer == nullptr && length > 0) return kAccessBadArgument;
  ZV_OPEN_UNIT(index);
  uint8_t type = static_cast<uint8_t>(static_cast<int>(LIBUSB_REQUEST_TYPE_VENDOR) |
                                      static_cast<int>(LIBUSB_RECIPIENT_DEVICE) |
                                      (direction ? static_cast<int>(LIBUSB_ENDPOINT_IN) : 0));
  int n = libusb_control_transfer(u.Handle, type, request, value, indexField,
                                  static_cast<unsigned char*>(buffer), length, kControlTimeoutMs);
  return n < 0 ? kAccessTransferFailed : n;
}

int32_t SyncTransfer(Unit& u, int32_t endpoint, int32_t length, void* buffer) {
  int transferred = 0;
  int rc = libusb_bulk_transfer(u.Handle, u.Endpoints[static_cast<size_t>(endpoint)].Address,
                                static_cast<unsigned char*>(buffer), length, &transferred, u.BulkTimeoutMs);
  return rc == 0 ? transferred : kAccessTransferFailed;
}

int32_t BulkRead(int32_t index, int32_t endpoint, int32_t length, void* buffer) {
  if (buffer == nullptr) return kAccessBadArgument;
  ZV_OPEN_UNIT(index);
  if (!HasEndpoint(u, endpoint)) return kAccessBadEndpoint;
  if (u.Reader.Active()) return u.Reader.Read(length, buffer);
  return SyncTransfer(u, endpoint, length, buffer);
}

int32_t BulkTransfer(int32_t index, int32_t endpoint, int32_t length, void* buffer) {
  if (buffer == nullptr) return kAccessBadArgument;
  ZV_OPEN_UNIT(index);
  if (!HasEndpoint(u, endpoint)) return kAccessBadEndpoint;
  return SyncTransfer(u, endpoint, length, buffer);
}

int32_t EndpointAbort(int32_t index, int32_t endpoint) {
  ZV_OPEN_UNIT(index);
  if (!HasEndpoint(u, endpoint)) return kAccessBadEndpoint;
  if (endpoint == kBulkEndpoint) u.Reader.Setup(0, false);
  return kAccessOk;
}

int32_t UnitClose(int32_t index) {
  if (!Valid(index)) return kAccessBadArgument;
  CloseDevice(gUnits[index]);
  return kAccessOk;
}

int32_t EndpointReset(int32_t index, int32_t endpoint) {
  ZV_OPEN_UNIT(index);
  if (!HasEndpoint(u, endpoint)) return kAccessBadEndpoint;
  return libusb_clear_halt(u.Handle, u.Endpoints[static_cast<size_t>(endpoint)].Address) == 0
             ? kAccessOk
             : kAccessTransferFailed;
}

int32_t ProductId(int32_t index, uint16_t* productId) {
  if (productId == nullptr) return kAccessBadArgument;
  ZV_OPEN_UNIT(index);
  *productId = u.ProductId;
  return kAccessOk;
}

int32_t SpareOp() {
  return 0;
}

int32_t QueuedReadSetup(int32_t index, int32_t endpoint, int32_t length, int32_t enable) {
  ZV_OPEN_UNIT(index);
  if (endpoint != kBulkEndpoint || !HasEndpoint(u, endpoint)) return kAccessBadEndpoint;
  if (!enable) u.BulkTimeoutMs = 1000;
  return u.Reader.Setup(length, enable != 0) ? kAccessOk : kAccessTransferFailed;
}

}  // namespace

void InstallUsbOperations(DeviceAccessOps& ops) {
  ops.UnitOpen = UnitOpen;
  ops.DriverVersion = DriverVersion;
  ops.FirmwareVersion = FirmwareVersion;
  ops.DeviceNotify = DeviceNotify;
  ops.EndpointMaxPacket = EndpointMaxPacket;
  ops.StringDescriptor = StringDescriptor;
  ops.VendorControl = VendorControl;
  ops.BulkRead = BulkRead;
  ops.BulkTransfer = BulkTransfer;
  ops.EndpointAbort = EndpointAbort;
  ops.UnitClose = UnitClose;
  ops.UnitIsOpen = UnitIsOpen;
  ops.EndpointReset = EndpointReset;
  ops.ProductId = ProductId;
  ops.Spare14 = SpareOp;
  ops.Spare15 = SpareOp;
  ops.Spare16 = SpareOp;
  ops.QueuedReadSetup = QueuedReadSetup;
}

}  // namespace zv

#pragma once
// The table of device-access operations through which every exchange with a unit passes, and the
// register helpers built on it. The default operations talk to the units over libusb; the
// optional stub library receives the table once per process and may replace operations (the
// simulated unit does so).

#include <stddef.h>
#include <stdint.h>

namespace zv {

// Result codes of the access operations (internal to the layer).
enum AccessResult : int32_t {
  kAccessOk = 0,
  kAccessQueuedFinishFailed = -1,
  kAccessBadArgument = -201,
  kAccessAlreadyOpen = -202,
  kAccessNoUnit = -204,
  kAccessTextMismatch = -206,
  kAccessHeldElsewhere = -207,
  kAccessNotOpen = -208,
  kAccessTransferFailed = -210,
  kAccessBadEndpoint = -212,
  kAccessNotifyFailed = -213,
};

extern "C" {
typedef int32_t (*UnitOpenFn)(int32_t index, uint16_t noMutex, const char* driverName, uint16_t vendorId,
                              uint16_t productId, char* product, char* serial);
typedef int32_t (*DriverVersionFn)(int32_t index, uint32_t* version);
typedef int32_t (*FirmwareVersionFn)(int32_t index, uint16_t* version);
typedef int32_t (*DeviceNotifyFn)(int32_t index, void* window, void** notification);
typedef int32_t (*EndpointMaxPacketFn)(int32_t index, int32_t endpoint, uint16_t* size);
typedef int32_t (*StringDescriptorFn)(int32_t index, int32_t kind, char* text);
typedef int32_t (*VendorControlFn)(int32_t index, int32_t direction, uint8_t request, uint16_t value,
                                   uint16_t indexField, uint16_t length, void* buffer);
typedef int32_t (*BulkReadFn)(int32_t index, int32_t endpoint, int32_t length, void* buffer);
typedef int32_t (*BulkTransferFn)(int32_t index, int32_t endpoint, int32_t length, void* buffer);
typedef int32_t (*EndpointAbortFn)(int32_t index, int32_t endpoint);
typedef int32_t (*UnitCloseFn)(int32_t index);
typedef int32_t (*UnitIsOpenFn)(int32_t index);
typedef int32_t (*EndpointResetFn)(int32_t index, int32_t endpoint);
typedef int32_t (*ProductIdFn)(int32_t index, uint16_t* productId);
typedef int32_t (*SpareOpFn)();
typedef int32_t (*QueuedReadSetupFn)(int32_t index, int32_t endpoint, int32_t length, int32_t enable);

// Layout shared with the stub library: 160 bytes, version 0x00050000.
struct DeviceAccessOps {
  uint32_t Size;
  uint32_t Version;
  uint64_t StubActive;  // set by a stub; counts as set when its low 32 bits are not 0
  UnitOpenFn UnitOpen;
  DriverVersionFn DriverVersion;
  FirmwareVersionFn FirmwareVersion;
  DeviceNotifyFn DeviceNotify;
  EndpointMaxPacketFn EndpointMaxPacket;
  StringDescriptorFn StringDescriptor;
  VendorControlFn VendorControl;
  BulkReadFn BulkRead;
  BulkTransferFn BulkTransfer;
  EndpointAbortFn EndpointAbort;
  UnitCloseFn UnitClose;
  UnitIsOpenFn UnitIsOpen;
  EndpointResetFn EndpointReset;
  ProductIdFn ProductId;
  SpareOpFn Spare14;
  SpareOpFn Spare15;
  SpareOpFn Spare16;
  QueuedReadSetupFn QueuedReadSetup;
};
static_assert(sizeof(DeviceAccessOps) == 160);
static_assert(offsetof(DeviceAccessOps, UnitOpen) == 16);

// Entry point of a stub library: receives the table, returns a negative code on failure.
typedef int32_t (*StubEntryFn)(DeviceAccessOps* ops);
}

constexpr uint32_t kAccessOpsVersion = 0x00050000;
constexpr uint16_t kZvVendorId = 0x2a1d;  // the maker's USB vendor id
constexpr uint16_t kZvProductId = 0x0013;
constexpr const char* kZvDriverName = "dvcyusb";
constexpr uint8_t kRequestRegister = 0xE3;
constexpr uint8_t kRequestFiFoReset = 0xE4;
constexpr uint16_t kAckRegister = 0x104;
constexpr int32_t kBulkEndpoint = 1;
constexpr int32_t kQueuedTransferBytes = 4194304;

// The one table; holds the default (libusb) operations until a stub replaces some.
DeviceAccessOps& AccessOps();
bool StubActive();

// Environment variable that names the stub library by absolute path.
constexpr const char* kStubPathVariable = "VESKARON_ZVLIB_STUB";
// Loads the stub named by the setting, once per process; later calls do nothing.
void LoadStubOnce();

// Entry point a stub may export as "dvuwstubcalendar": the calendar time of its units, in
// seconds since 1970.
extern "C" typedef int64_t (*StubCalendarFn)();
// The calendar time in seconds since 1970: the stub's when it keeps one (a simulated unit's
// calendar need not wait for the wall clock), else the system's.
int64_t CalendarSeconds();

// Register helpers over VendorControl (request 0xE3, value = register): the transfer's result,
// negative on failure.
int32_t RegRead(int index, uint16_t reg, void* buffer, uint16_t length);
int32_t RegWrite(int index, uint16_t reg, const void* buffer, uint16_t length);
int32_t RegRead32(int index, uint16_t reg, uint32_t* value);
int32_t RegWrite32(int index, uint16_t reg, uint32_t value);

// Clears the acknowledge register, writes the command, polls 0x104 for bit 31. `pauseMs` 0 only
// yields between polls. Result 0, ZV_ERROR_USB_VCMD_FAIL, ZV_ERROR_MB_ACK_TIMEOUT or
// ZV_ERROR_MB_ACK_FAIL; `ack` receives the last acknowledge value read.
int32_t MailboxHandshake(int index, uint16_t commandReg, const void* command, uint16_t length, int polls,
                         int pauseMs, uint32_t* ack);
// Polls the acknowledge register only (the caller wrote the command itself).
int32_t PollAcknowledge(int index, int polls, int pauseMs, uint32_t* ack);

// The default operations over libusb (UsbAccess.cpp).
void InstallUsbOperations(DeviceAccessOps& ops);

}  // namespace zv

#pragma once
// The seam below the bridge library's own code: how it finds the bridges attached to the
// computer and exchanges control transfers with one of them. Two implementations exist, libusb
// for real bridges and the simulated bridge with its simulated bus.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brinlok {

// The setup packet of a control transfer on the default endpoint.
struct SetupPacket {
  uint8_t RequestType;  // bit 7 set: device to host
  uint8_t Request;
  uint16_t Value;
  uint16_t Index;
  uint16_t Length;  // bytes of the data stage
};

constexpr uint8_t kDeviceToHost = 0x80;

// The standard request that reads a descriptor, and the two descriptors a bridge is known by.
constexpr uint8_t kGetDescriptor = 0x06;
constexpr uint8_t kDeviceDescriptorType = 1;
constexpr uint8_t kStringDescriptorType = 3;
constexpr uint16_t kDeviceDescriptorSize = 18;

// One opened bridge. Safe to call from several threads at once.
class UsbDevice {
 public:
  virtual ~UsbDevice() = default;
  // Runs one control transfer; `data` holds `setup.Length` bytes. Returns the number of bytes
  // the data stage really moved, or -1 when the transfer failed.
  virtual int ControlTransfer(const SetupPacket& setup, uint8_t* data) = 0;
};

class UsbTransport {
 public:
  virtual ~UsbTransport() = default;
  // Paths of the present devices with these ids, in enumeration order, at most `limit`.
  virtual std::vector<std::string> ListDevices(uint16_t vendorId, uint16_t productId, size_t limit) = 0;
  // Opens the device at `path`; null when it is gone or cannot be opened.
  virtual std::unique_ptr<UsbDevice> Open(const std::string& path) = 0;
};

std::unique_ptr<UsbTransport> CreateLibusbTransport();

}  // namespace brinlok

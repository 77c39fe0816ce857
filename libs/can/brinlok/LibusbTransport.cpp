// The bridges on the USB: control transfers on the default endpoint through libusb.

#include <libusb.h>

#include <cstdio>
#include <string>

#include "libs/can/brinlok/UsbTransport.h"

namespace brinlok {
namespace {

constexpr unsigned kTransferTimeoutMs = 1000;
constexpr int kBridgeInterface = 0;

// "usb:<bus>-<port>.<port>...": stable while the bridge stays in the same socket.
std::string PathOf(libusb_device* device) {
  uint8_t ports[8];
  int depth = libusb_get_port_numbers(device, ports, sizeof ports);
  std::string path = "usb:" + std::to_string(libusb_get_bus_number(device));
  for (int i = 0; i < depth; ++i) path += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
  if (depth <= 0) path += ":" + std::to_string(libusb_get_device_address(device));
  return path;
}

class LibusbDevice : public UsbDevice {
 public:
  explicit LibusbDevice(libusb_device_handle* handle) : FHandle(handle) {}
  ~LibusbDevice() override {
    libusb_release_interface(FHandle, kBridgeInterface);
    libusb_close(FHandle);
  }

  int ControlTransfer(const SetupPacket& setup, uint8_t* data) override {
    int moved = libusb_control_transfer(FHandle, setup.RequestType, setup.Request, setup.Value, setup.Index,
                                        data, setup.Length, kTransferTimeoutMs);
    return moved < 0 ? -1 : moved;
  }

 private:
  libusb_device_handle* FHandle;
};

class LibusbTransport : public UsbTransport {
 public:
  LibusbTransport() {
    int result = libusb_init(&FContext);
    if (result != 0) {
      std::fprintf(stderr, "Brinlok: USB unavailable: %s\n", libusb_strerror(result));
      FContext = nullptr;
    }
  }
  ~LibusbTransport() override {
    if (FContext != nullptr) libusb_exit(FContext);
  }

  std::vector<std::string> ListDevices(uint16_t vendorId, uint16_t productId, size_t limit) override {
    std::vector<std::string> paths;
    ForEachDevice(vendorId, productId, [&](libusb_device* device) {
      if (paths.size() < limit) paths.push_back(PathOf(device));
      return false;
    });
    return paths;
  }

  std::unique_ptr<UsbDevice> Open(const std::string& path) override {
    libusb_device_handle* handle = nullptr;
    ForEachDevice(0, 0, [&](libusb_device* device) {
      if (PathOf(device) != path) return false;
      if (libusb_open(device, &handle) != 0) handle = nullptr;
      return true;
    });
    if (handle == nullptr) return nullptr;
    libusb_set_auto_detach_kernel_driver(handle, 1);
    if (libusb_claim_interface(handle, kBridgeInterface) != 0) {
      libusb_close(handle);
      return nullptr;
    }
    return std::make_unique<LibusbDevice>(handle);
  }

 private:
  // Calls `visit` for each present device with these ids (any ids when both are 0) until it
  // returns true.
  template <typename Visit>
  void ForEachDevice(uint16_t vendorId, uint16_t productId, Visit visit) {
    if (FContext == nullptr) return;
    libusb_device** list = nullptr;
    ssize_t count = libusb_get_device_list(FContext, &list);
    for (ssize_t i = 0; i < count; ++i) {
      libusb_device_descriptor descriptor{};
      if (libusb_get_device_descriptor(list[i], &descriptor) != 0) continue;
      bool any = vendorId == 0 && productId == 0;
      if (!any && (descriptor.idVendor != vendorId || descriptor.idProduct != productId)) continue;
      if (visit(list[i])) break;
    }
    if (list != nullptr) libusb_free_device_list(list, 1);
  }

  libusb_context* FContext = nullptr;
};

}  // namespace

std::unique_ptr<UsbTransport> CreateLibusbTransport() {
  return std::make_unique<LibusbTransport>();
}

}  // namespace brinlok

#pragma once
// The CAN management library as the device-control library calls it. Every call answers -1
// while the library is not usable; the CAN devices then stay missing. This build carries no
// CAN management library, so the binding stays unusable.

#include <cstdint>
#include <string>

namespace dvdc {

class THalvernBinding {
 public:
  THalvernBinding();
  THalvernBinding(const THalvernBinding&) = delete;
  THalvernBinding& operator=(const THalvernBinding&) = delete;

  bool Loaded() const { return FLoaded; }
  const std::string& LoadError() const { return FLoadError; }

  int32_t GetInterfaceCount(int32_t& count);
  int32_t CloseInterface();
  int32_t GetParameter(uint8_t node, uint16_t parameter, void* value, int32_t size);
  int32_t SetParameter(uint8_t node, uint16_t parameter, const void* value, int32_t size, int32_t requestId,
                       uint8_t timeOut);
  // The text of a CAN management code for logs and error texts.
  std::string ErrorText(int32_t code) const;
  std::string VersionText() const;
  // Opens the first bridge that opens, waits for the node registration and matches the CAN
  // devices of the list with the registered nodes; the start-up's library code.
  int32_t OpenAndMatch(int32_t bridgeCount);

 private:
  bool FLoaded = false;
  std::string FLoadError;
};

}  // namespace dvdc

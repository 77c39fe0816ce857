#include "libs/devicecontrol/HalvernBinding.h"

#include "libs/devicecontrol/ErrorText.h"

namespace dvdc {

THalvernBinding::THalvernBinding()
    : FLoadError("Error load Halvern DLL Error - Halvern.so: CAN support is not part of this build") {}

int32_t THalvernBinding::GetInterfaceCount(int32_t& count) {
  count = 0;
  return -1;
}

int32_t THalvernBinding::CloseInterface() {
  return -1;
}

int32_t THalvernBinding::GetParameter(uint8_t, uint16_t, void*, int32_t) {
  return -1;
}

int32_t THalvernBinding::SetParameter(uint8_t, uint16_t, const void*, int32_t, int32_t, uint8_t) {
  return -1;
}

std::string THalvernBinding::VersionText() const {
  return {};
}

int32_t THalvernBinding::OpenAndMatch(int32_t) {
  return CANCode(-1);
}

std::string THalvernBinding::ErrorText(int32_t code) const {
  if (!FLoaded && code < 0) return FLoadError;
  return "Unknown Halvern Error: " + std::to_string(code);
}

}  // namespace dvdc

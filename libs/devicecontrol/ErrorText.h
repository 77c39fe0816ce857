#pragma once
// The library's return codes and their texts. 0 is success, -1 ... -18 the library's own
// failures; codes of the CAN management library, of plug-ins and of CAN devices are mapped
// into ranges of their own.

#include <cstdint>
#include <string>

namespace dvdc {

// A CAN management library code e as -10000 - e (0 stays 0).
int32_t CANCode(int32_t e);
// A plug-in code c as -20000 - |c| (0 stays 0).
int32_t PluginCode(int32_t c);

// The text of a library code, as DVDC_GetErrorText gives it.
std::string ErrorCodeToText(int32_t code);

}  // namespace dvdc

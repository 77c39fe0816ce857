#pragma once
// Status codes and texts of the simulated library, as the maker's library gives them for the faults
// that the simulation knows.

#include <cstdint>

namespace daqmxsim {

inline constexpr int32_t kInvalidAttributeValue = -200077;
inline constexpr int32_t kInvalidTask = -200088;
inline constexpr int32_t kDuplicateTask = -200089;
inline constexpr int32_t kPhysicalChanDoesNotExist = -200170;
inline constexpr int32_t kInvalidDeviceID = -200220;
inline constexpr int32_t kStringBufferTooSmall = -200228;
inline constexpr int32_t kReadBufferTooSmall = -200229;
inline constexpr int32_t kSamplesNotYetAvailable = -200284;
inline constexpr int32_t kPropertyNotSupported = -200452;
inline constexpr int32_t kOutputBufferEmpty = -200462;
inline constexpr int32_t kTimeout = -200474;
inline constexpr int32_t kNoChansInTask = -200478;
inline constexpr int32_t kTaskRunning = -200479;
inline constexpr int32_t kChanNotInTask = -200486;
inline constexpr int32_t kWrongChannelType = -200559;
inline constexpr int32_t kWaitUntilDoneTimeout = -200560;
inline constexpr int32_t kAOValueOutOfRange = -200561;
inline constexpr int32_t kDigitalLinesReserved = -200587;
inline constexpr int32_t kResourceReserved = -50103;
inline constexpr int32_t kTerminalNotFound = -89120;
inline constexpr int32_t kDeviceNotPresent = -88709;
inline constexpr int32_t kTaskNotLoadable = -200485;

// The library's fixed text of a status code; a general text for codes it does not know.
const char* ErrorText(int32_t code);

}  // namespace daqmxsim

#pragma once
// The error codes of the simulated controller library. Positive codes are the controller's own, in
// the numbering of the maker's command set; negative codes are failures of the library itself (no
// such connection, a controller that does not answer, a buffer that is too small).

#include <cstdint>

namespace pigcs2sim {

inline constexpr int32_t kNoError = 0;
inline constexpr int32_t kParameterSyntax = 1;
inline constexpr int32_t kUnknownCommand = 2;
inline constexpr int32_t kServoOff = 5;
inline constexpr int32_t kPositionOutOfLimits = 7;
inline constexpr int32_t kInvalidAxis = 15;
inline constexpr int32_t kParameterOutOfRange = 17;
inline constexpr int32_t kUnknownParameter = 54;
inline constexpr int32_t kInvalidPassword = 56;
inline constexpr int32_t kCommandLevelTooLow = 60;

inline constexpr int32_t kNoConnection = -1;
inline constexpr int32_t kTimeout = -9;
inline constexpr int32_t kBufferTooSmall = -1008;

inline const char* ErrorText(int32_t code) {
  switch (code) {
    case kNoError:
      return "No error";
    case kParameterSyntax:
      return "Parameter syntax error";
    case kUnknownCommand:
      return "Unknown command";
    case kServoOff:
      return "Unallowed move attempted on unreferenced axis, or move attempted with servo off";
    case kPositionOutOfLimits:
      return "Position out of limits";
    case kInvalidAxis:
      return "Invalid axis identifier";
    case kParameterOutOfRange:
      return "Parameter out of range";
    case kUnknownParameter:
      return "Unknown parameter";
    case kInvalidPassword:
      return "Password invalid";
    case kCommandLevelTooLow:
      return "Protected Param: current Command Level (CCL) too low";
    case kNoConnection:
      return "There is no connection with this ID";
    case kTimeout:
      return "Timeout while receiving answer from controller";
    case kBufferTooSmall:
      return "Buffer too small to hold the answer";
    default:
      return nullptr;
  }
}

}  // namespace pigcs2sim

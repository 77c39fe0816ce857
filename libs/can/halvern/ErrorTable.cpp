#include "libs/can/halvern/ErrorTable.h"

#include <array>
#include <iterator>

namespace halvern {
namespace {

constexpr const char* kOwnTexts[] = {
    "No error",
    "Request ID timeout",
    "Parameter value out of range",
    "CanUsb interface not open",
    "Invalid parameter",
    "Unknown parameter",
    "Invalid CAN ID",
    "Unknown CAN ID",
    "Invalid CanUsb interface index",
    "Create event failed",
    "Create thread failed",
    "Close CanUsb interface failed",
    "Too many CAN devices",
    "Insufficient buffer memory",
    "No error text available",
    "Pending requests exceed limit",
    "Protocol error, unknown parameter",
    "Protocol error, no access right",
    "Protocol error, value out of range",
    "Protocol error, eeprom failure",
    "Protocol error, buffer out of memory",
    "Protocol error, multi packet message",
    "Protocol error, extended error info",
    "Unknown protocol error",
    "Found identical request",
    "Timeout while waiting for response message",
    "Wait for event failed",
    "Mismatch between request and response message",
    "Node registration still in progress",
    "Brinlok.dll version mismatch",
    "At least one parameter is NULL pointer",
    "Cannot open file",
    "Corrupt hex file",
    "Unknown Brinlok error",
    "Bootloader cannot start application",
    "Motor was manually stopped",
    "Set Vref for stepper failed",
    "Motor is not initialized (zero position)",
    "Initialization was manually stopped",
    "Request was overriden",
    "Request cache buffer full",
    "Request buffer full",
    "Invalid parameter size",
    "Timeout ACKNOWLEDGE-Message",
    "Timeout DONE-Message",
    "Create timer failed",
    "Invalid flash address in firmware image",
    "Error while programming flash",
    "Format error in hex file",
    "No valid application in flash",
    "Error while erasing flash",
    "Error while reading I2C-ADC",
    "Command not allowed while motor is running",
    "See Parameter ERRORSTRING for further information",
    "Invalid index",
    "External device timeout",
    "External device protocol error",
    "Action not allowed due to SecureBus event",
    "External device busy",
    "External device unknown error",
    "DIC prism not in path",
    "Shutter position error",
    "Detector overexposure",
    "Init in progress",
    "Lens not in safe position",
    "Invalid action",
    "Timeout while reading parameter",
    "Not allowed while running job",
    "Invalid lock state",
    "Shutter power failure",
    "Shutter backup power failure",
    "Invalid sensor value",
    "Motor position locked by disabled VFU",
    "Unspecific internal error",
    "Invalid position offset",
    "Find center position failed",
};
constexpr int32_t kOwnCount = std::size(kOwnTexts);
static_assert(kOwnCount == 76);

// Codes 76 to 95 stand for these bridge library results, in this order.
constexpr int32_t kBridgeResults[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 15, 19, 20};
constexpr int32_t kTableSize = kOwnCount + std::size(kBridgeResults);
static_assert(kTableSize == 96);

constexpr std::array<ErrorEntry, kTableSize> BuildTable() {
  std::array<ErrorEntry, kTableSize> table{};
  for (int32_t i = 0; i < kOwnCount; ++i) table[i] = {i, i == 0 ? 0 : kOwnText, kOwnTexts[i]};
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(kBridgeResults)); ++i)
    table[kOwnCount + i] = {kOwnCount + i, kBridgeResults[i], nullptr};
  return table;
}
constexpr std::array<ErrorEntry, kTableSize> ErrorTable = BuildTable();

// Node error codes 0 to 38 and the library codes they stand for.
constexpr int32_t NodeErrorMap[] = {0,  35, 36, 37, 38, 46, 47, 48, 49, 50, 51, 52, 16,
                                    17, 18, 19, 20, 21, 55, 56, 57, 58, 59, 60, 61, 62,
                                    63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75};

}  // namespace

const ErrorEntry* FindErrorEntry(int32_t code) {
  if (code < 0 || code >= kTableSize) return nullptr;
  return &ErrorTable[code];
}

int32_t BridgeCode(int32_t brinlokResult) {
  for (const ErrorEntry& entry : ErrorTable)
    if (entry.BridgeCode == brinlokResult) return entry.Code;
  return HALVERN_UNKNOWN_BRINLOK_ERROR;
}

int32_t NodeErrorCode(uint32_t nodeCode) {
  if (nodeCode >= std::size(NodeErrorMap)) return HALVERN_UNKNOWN_PROTOCOL_ERROR;
  return NodeErrorMap[nodeCode];
}

}  // namespace halvern

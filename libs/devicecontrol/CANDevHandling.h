#pragma once
// CAN devices: devices whose field values live in numbered parameters of one node on the CAN
// bus, reached through the CAN management library, and the CAN start-up that opens the bus,
// waits for the node registration and matches the CAN devices with the registered nodes.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "libs/devicecontrol/DeviceDatabase/DeviceEntry.h"
#include "libs/devicecontrol/HalvernBinding.h"
#include "libs/devicecontrol/StartupThread.h"

namespace dvdc {

class TLog;

// Lines of the "CAN" source; `text` is only built when the line passes the level.
bool CANLogPasses(int8_t severity);
void CANLogText(int8_t severity, const std::string& text);
template <typename F>
void CANLine(int8_t severity, F&& text) {
  if (CANLogPasses(severity)) CANLogText(severity, text());
}

// Floats travel on the bus as the value x 100 in a signed 32-bit integer: replaces the integer
// at `value` by the single it stands for.
void NodeIntToFloat(void* value);

class TCANDeviceEntry : public TDeviceEntry {
 public:
  TCANDeviceEntry();
  const char* ClassName() const override { return "TCANDeviceEntry"; }

  int32_t WriteFieldValue(TFieldEntry& field, const void* value, int32_t byteCount, int32_t arrayIdx,
                          int32_t requestId) override;
  int32_t ReadFieldValue(TFieldEntry& field, void* buffer, int32_t& byteCount, int32_t arrayIdx) override;
  std::string GetDeviceText() override;
  int32_t ReInitDevice() override;
  int32_t AbortDevice() override;
  void PutToXML(pugi::xml_node element, bool forDB) override;
  bool GetFromXML(const pugi::xml_node& element, std::string& messages, const TDeviceList& list) override;

  // Reads one parameter from the node into the field; the CAN management code of the read.
  int32_t GetFieldFromDev(TFieldEntry& field);
  // True when the node's checksum equals the one stored in the database.
  bool IsCRCValid() const;
  // Brings the field values up to date: only the dynamic ones when the checksum is valid.
  void ReadFieldsFromNode();
  // Takes identity and status of the node that serves this device.
  void TakeNodeRecord(const CanNodeInfo& record);

  // The map from CAN requests to the host requests they were made for.
  void AddRequestMapping(int32_t orgReqId, int32_t canReqId, int32_t orgArrayIdx);
  // The host request of a CAN request, taken out of the map; -1 for none.
  int32_t TakeHostRequest(int32_t canReqId);

  uint8_t CanID() const { return FCanID; }
  uint32_t ABASNr() const { return FABASNr; }
  uint8_t InterfaceID() const { return FInterfaceID; }
  uint8_t DeviceClass() const { return FDeviceClass; }
  uint8_t SubClass() const { return FSubClass; }
  uint32_t NodeStatus() const { return FNodeStatus; }
  int64_t CRC() const { return FCRC; }
  int64_t NodeCRC() const { return FNodeCRC; }
  std::string LastError() const;
  void SetLastError(std::string text);

 private:
  struct TRequestMapEntry {
    int32_t OrgReqID;  // -1 marks a free entry
    int32_t OrgArrayIdx;
    int32_t CANReqID;
  };

  // The node's identity is written by the start-up while the CAN event handlers read it.
  std::atomic<uint32_t> FABASNr{0};
  std::atomic<uint8_t> FInterfaceID{0};
  std::atomic<uint8_t> FDeviceClass{0};
  std::atomic<uint8_t> FSubClass{0};
  std::atomic<uint8_t> FCanID{0};
  std::mutex FReqIDsLock;
  std::vector<TRequestMapEntry> FReqIDs;
  int64_t FCRC = -1;  // read with the database
  std::atomic<int64_t> FNodeCRC{-1};
  std::atomic<uint32_t> FNodeStatus{0};
  mutable std::mutex FLastErrorLock;
  std::string FLastError;
};

// The CAN side of the library: its log sources, the binding and the start-up thread.
class TCANUnit {
 public:
  // Registers the log sources and loads the CAN management library from this library's folder.
  explicit TCANUnit(TLog& log);
  ~TCANUnit();
  TCANUnit(const TCANUnit&) = delete;
  TCANUnit& operator=(const TCANUnit&) = delete;

  void StartCANStartup();
  // True when the start-up has finished; `status` then holds its library code.
  bool GetCANStartupStatus(int32_t& status);
  // Waits until a running start-up has ended.
  void WaitForCANStartup();
  // Closes the bridge for good; a running start-up ends first.
  void CloseCAN();
  // At unload: closes the bridge and removes every handler, so that the CAN management library
  // no longer calls into this library.
  void Shutdown();
  std::string CANInfoText();
  // The text of the library code -30000 - deviceIndex: the device's last CAN error.
  std::string CANInternalErrorText(int32_t deviceIndex);
  // A node command (init, abort) that its node refused once it was sent: the waiting command
  // takes the CAN management code, 0 when there was none.
  void NoteCommandError(int32_t requestId, int32_t code);
  int32_t TakeCommandError(int32_t requestId);

  THalvernBinding Halvern;
  const uint64_t CANLog;
  const uint64_t HalvernLog;

 private:
  void RunStartup();
  int32_t MatchCANDevices(uint8_t nodeCount);

  TStartupThread FStartup;
  std::atomic<int32_t> FStatus{0};
  std::atomic<int32_t> FInterfaceIndex{-1};
  std::atomic<bool> FClosing{false};
  std::mutex FCommandErrorsLock;
  std::unordered_map<int32_t, int32_t> FCommandErrors;
};

}  // namespace dvdc

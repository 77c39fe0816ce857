#pragma once
// CAN devices: devices whose field values live in numbered parameters of one node on the CAN
// bus, reached through the CAN management library, and the CAN start-up that matches them
// with the nodes on the bus.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "libs/devicecontrol/DeviceDatabase/DeviceEntry.h"
#include "libs/devicecontrol/HalvernBinding.h"
#include "libs/devicecontrol/StartupThread.h"

namespace dvdc {

class TLog;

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

  uint8_t CanID() const { return FCanID; }
  int64_t CRC() const { return FCRC; }
  std::string LastError() const;
  void SetLastError(std::string text);

 protected:
  uint32_t FABASNr = 0;
  uint8_t FInterfaceID = 0;
  uint8_t FDeviceClass = 0;
  uint8_t FSubClass = 0;
  uint8_t FCanID = 0;
  int64_t FCRC = -1;
  int64_t FNodeCRC = -1;
  uint32_t FNodeStatus = 0;

 private:
  mutable std::mutex FLastErrorLock;
  std::string FLastError;
};

// The CAN side of the library: its log sources, the binding and the start-up thread.
class TCANUnit {
 public:
  explicit TCANUnit(TLog& log);
  ~TCANUnit();
  TCANUnit(const TCANUnit&) = delete;
  TCANUnit& operator=(const TCANUnit&) = delete;

  void StartCANStartup();
  // True when the start-up has finished; `status` then holds its library code.
  bool GetCANStartupStatus(int32_t& status);
  // Waits until a running start-up has ended.
  void WaitForCANStartup();
  std::string CANInfoText();
  // The text of the library code -30000 - deviceIndex: the device's last CAN error.
  std::string CANInternalErrorText(int32_t deviceIndex);

  THalvernBinding Halvern;
  const uint64_t CANLog;
  const uint64_t HalvernLog;

 private:
  void RunStartup();

  TStartupThread FStartup;
  std::atomic<int32_t> FStatus{0};
};

}  // namespace dvdc

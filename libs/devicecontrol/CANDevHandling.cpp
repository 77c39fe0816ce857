#include "libs/devicecontrol/CANDevHandling.h"

#include <chrono>
#include <cstring>

#include "libs/devicecontrol/DeviceDatabase/DeviceList.h"
#include "libs/devicecontrol/DeviceDatabase/XmlAttributes.h"
#include "libs/devicecontrol/ErrorText.h"
#include "libs/devicecontrol/Library.h"
#include "libs/devicecontrol/TextFormat.h"

namespace dvdc {

namespace {

constexpr uint16_t DO_INIT = 22;
constexpr uint16_t NODE_ABORT = 24;
constexpr uint16_t NODE_CRC = 17;
constexpr uint8_t NodeCommandTimeOut = 120;

std::string NodeStatusText(uint32_t status) {
  if (status == 0) return "ok";
  std::string s;
  if (status & 0x01) s += "(init omitted)";
  if (status & 0x08) s += "(init failed)";
  if (status & 0x02) s += "(eeprom config failed)";
  if (status & 0x04) s += "(eeprom crc error)";
  char hex[12];
  std::snprintf(hex, sizeof hex, "%08X", status);
  return s + " " + hex;
}

void CANLine(int8_t severity, const std::string& text) {
  TLog& log = Lib().Log;
  if (log.Passes(severity)) log.AddLogMessage(Lib().CAN.CANLog, severity, text);
}

}  // namespace

TCANDeviceEntry::TCANDeviceEntry() {
  FDeviceStatus = dsMissing;
}

std::string TCANDeviceEntry::LastError() const {
  std::lock_guard lock(FLastErrorLock);
  return FLastError;
}

void TCANDeviceEntry::SetLastError(std::string text) {
  std::lock_guard lock(FLastErrorLock);
  FLastError = std::move(text);
}

int32_t TCANDeviceEntry::WriteFieldValue(TFieldEntry& field, const void* value, int32_t byteCount,
                                         int32_t arrayIdx, int32_t requestId) {
  if (field.ParamID() < 0) return TDeviceEntry::WriteFieldValue(field, value, byteCount, arrayIdx, requestId);
  int32_t bytes = 0;
  if (field.ValueType() == vtFloat) {
    float f = 0;
    std::memcpy(&f, value, 4);
    bytes = RoundToInt32(static_cast<double>(f) * 100.0);
    value = &bytes;
    byteCount = 4;
  }
  const int32_t r = Lib().CAN.Halvern.SetParameter(FCanID, static_cast<uint16_t>(field.ParamID()), value,
                                                   byteCount, requestId, field.TimeOut());
  return CANCode(r);
}

int32_t TCANDeviceEntry::ReadFieldValue(TFieldEntry& field, void* buffer, int32_t& byteCount,
                                        int32_t arrayIdx) {
  if (field.ParamID() < 0) return TDeviceEntry::ReadFieldValue(field, buffer, byteCount, arrayIdx);
  const int32_t r =
      Lib().CAN.Halvern.GetParameter(FCanID, static_cast<uint16_t>(field.ParamID()), buffer, byteCount);
  if (r != 0) return CANCode(r);
  if (field.ValueType() == vtFloat && buffer != nullptr && byteCount >= 4) {
    int32_t raw;
    std::memcpy(&raw, buffer, 4);
    const float f = static_cast<float>(raw / 100.0);
    std::memcpy(buffer, &f, 4);
  }
  return 0;
}

std::string TCANDeviceEntry::GetDeviceText() {
  std::string text = TDeviceEntry::GetDeviceText();
  if (DeviceStatus() == dsMissing) return text;
  return text + "\r\n  - CANID: " + std::to_string(FCanID) + " Nr. " + std::to_string(FABASNr) +
         "\r\n  - DevClass: " + std::to_string(FDeviceClass) + "." + std::to_string(FSubClass) +
         "\r\n  - Node Status: " + NodeStatusText(FNodeStatus);
}

namespace {

// Waits until the node's answer has taken the request out of the request list.
bool WaitForRequest(int32_t requestId) {
  const uint64_t start = TickMs();
  while (Lib().Requests.RequestStatus(requestId) == rsRunning) {
    if (TickMs() - start > 120000) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

}  // namespace

int32_t TCANDeviceEntry::ReInitDevice() {
  TRequestList& requests = Lib().Requests;
  const int32_t r = requests.NewRequest(nullptr, -1);
  CANLine(lsDebug, "Sent Do Init to Device " + FName + " CanID: " + std::to_string(FCanID) +
                       " RequestID: " + std::to_string(r));
  const int32_t one = 1;
  const int32_t e = Lib().CAN.Halvern.SetParameter(FCanID, DO_INIT, &one, 4, r, NodeCommandTimeOut);
  if (e != 0) {
    const int32_t code = CANCode(e);
    CANLine(lsError, "Error DO_INIT on Can, Error: " + std::to_string(code));
    requests.FinishRequest(r);
    return code;
  }
  CANLine(lsDebug, "  Init Started, wait for answer.");
  if (!WaitForRequest(r)) {
    CANLine(lsError, "  Reinit Timeout, CAN device did not answer after 120s");
    AbortDevice();
    requests.FinishRequest(r);
    return -16;
  }
  CANLine(lsDebug, "  Reinit done.");
  return 0;
}

int32_t TCANDeviceEntry::AbortDevice() {
  CANLine(lsInfo, "Abort to Device " + FName + " CANID: " + std::to_string(FCanID));
  TRequestList& requests = Lib().Requests;
  const int32_t r = requests.NewRequest(nullptr, -1);
  const int32_t one = 1;
  const int32_t e = Lib().CAN.Halvern.SetParameter(FCanID, NODE_ABORT, &one, 4, r, NodeCommandTimeOut);
  if (e != 0) {
    CANLine(lsError, "Cannot sent abort to CAN Device: " + Lib().CAN.Halvern.ErrorText(e));
    requests.FinishRequest(r);
    return CANCode(e);
  }
  if (!WaitForRequest(r)) {
    CANLine(lsError, "TimeOut waiting for abort to return.");
    requests.FinishRequest(r);
    return -16;
  }
  CANLine(lsDebug, "Abort successfully sent to device.");
  return 0;
}

void TCANDeviceEntry::PutToXML(pugi::xml_node element, bool forDB) {
  TDeviceEntry::PutToXML(element, forDB);
  if (!forDB) return;
  uint32_t crc = 0;
  if (Lib().CAN.Halvern.GetParameter(FCanID, NODE_CRC, &crc, 4) == 0) FNodeCRC = crc;
  if (FNodeCRC != -1)
    SetXMLAttr(element, "CRC", std::to_string(FNodeCRC));
  else if (FCRC != -1)
    SetXMLAttr(element, "CRC", std::to_string(FCRC));
}

bool TCANDeviceEntry::GetFromXML(const pugi::xml_node& element, std::string& messages,
                                 const TDeviceList& list) {
  if (!TDeviceEntry::GetFromXML(element, messages, list)) return false;
  FCRC = GetXMLAttrInt64(element, "CRC", -1);
  return true;
}

// ---- TCANUnit ----------------------------------------------------------------------------

TCANUnit::TCANUnit(TLog& log)
    : CANLog(log.AddLogSource("CAN", "CAN Handling")),
      HalvernLog(log.AddLogSource("Halvern", "CAN Management")) {}

TCANUnit::~TCANUnit() {
  WaitForCANStartup();
}

void TCANUnit::StartCANStartup() {
  FStartup.Start([this] {
    FStatus = 0;
    RunStartup();
  });
}

void TCANUnit::RunStartup() {
  // Without a usable CAN management library no bridge can be counted or opened: the start-up
  // ends with its code at once and every CAN device stays missing.
  if (!Halvern.Loaded()) {
    FStatus = CANCode(-1);
    return;
  }
  int32_t count = 0;
  const int32_t r = Halvern.GetInterfaceCount(count);
  if (r != 0) {
    FStatus = CANCode(r);
    return;
  }
  CANLine(lsInfo, "CAN Interfaces: " + std::to_string(count));
  FStatus = count == 0 ? -4 : Halvern.OpenAndMatch(count);
}

bool TCANUnit::GetCANStartupStatus(int32_t& status) {
  status = 0;
  if (FStartup.Running()) return false;
  status = FStatus;
  return true;
}

void TCANUnit::WaitForCANStartup() {
  FStartup.Wait();
}

std::string TCANUnit::CANInfoText() {
  if (!Halvern.Loaded()) return "CAN: Halvern.so not open: " + Halvern.LoadError();
  return "CAN: Halvern.so Version: " + Halvern.VersionText();
}

std::string TCANUnit::CANInternalErrorText(int32_t deviceIndex) {
  if (auto* can = dynamic_cast<TCANDeviceEntry*>(Lib().Model.List().Items(deviceIndex)))
    return can->LastError();
  return "Unknown Internal CAN Error Number " + std::to_string(deviceIndex);
}

}  // namespace dvdc

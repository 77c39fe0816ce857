#include "libs/devicecontrol/CANDevHandling.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "libs/devicecontrol/CANEvents.h"
#include "libs/devicecontrol/DeviceDatabase/DeviceList.h"
#include "libs/devicecontrol/DeviceDatabase/XmlAttributes.h"
#include "libs/devicecontrol/ErrorText.h"
#include "libs/devicecontrol/Library.h"
#include "libs/devicecontrol/TextFormat.h"

namespace dvdc {

namespace {

constexpr uint16_t DO_INIT = 22;
constexpr uint16_t NODE_ABORT = 24;
constexpr uint8_t NodeCommandTimeOut = 120;
constexpr uint64_t NodeCommandWaitMs = 120000;
constexpr uint64_t RegistrationWaitMs = 120000;
constexpr auto PollPeriod = std::chrono::milliseconds(100);
constexpr int32_t GetFieldBufferSize = 255;

// Halvern's result when a bridge is still held by the bridge library: worth one more try.
constexpr int32_t OpenRetryCode = 10;

void HalvernLine(int8_t severity, const char* text) {
  TLog& log = Lib().Log;
  if (log.Passes(severity)) log.AddLogMessage(Lib().CAN.HalvernLog, severity, FromAnsi(text));
}

// The CAN management library's log levels: 0 error, 1 warning, 2 information, 3 detail.
void OnHalvernLog(int32_t level, const char* text) {
  if (level < 0 || level > 3) return;
  HalvernLine(static_cast<int8_t>(level - 2), text);
}

// The size of a value read from the node as the field takes it.
int32_t NodeValueSize(const TFieldEntry& field, const uint8_t* buffer, size_t room) {
  if (field.ValueType() == vtString)
    return static_cast<int32_t>(std::find(buffer, buffer + room, uint8_t{0}) - buffer);
  return 4;
}

}  // namespace

bool CANLogPasses(int8_t severity) {
  return Lib().Log.Passes(severity);
}

void CANLogText(int8_t severity, const std::string& text) {
  Lib().Log.AddLogMessage(Lib().CAN.CANLog, severity, text);
}

void NodeIntToFloat(void* value) {
  int32_t raw;
  std::memcpy(&raw, value, 4);
  const float f = static_cast<float>(raw / 100.0);
  std::memcpy(value, &f, 4);
}

// ---- TCANDeviceEntry ---------------------------------------------------------------------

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

void TCANDeviceEntry::TakeNodeRecord(const CanNodeInfo& record) {
  FCanID = record.CanID;
  FABASNr = record.ABASNr;
  FInterfaceID = record.InterfaceID;
  FDeviceClass = record.DeviceClass;
  FSubClass = record.SubClass;
  FNodeStatus = record.NodeStatus;
}

int32_t TCANDeviceEntry::WriteFieldValue(TFieldEntry& field, const void* value, int32_t byteCount,
                                         int32_t arrayIdx, int32_t requestId) {
  if (field.ParamID() < 0) return TDeviceEntry::WriteFieldValue(field, value, byteCount, arrayIdx, requestId);
  int32_t scaled = 0;
  if (field.ValueType() == vtFloat) {
    float f = 0;
    std::memcpy(&f, value, 4);
    scaled = RoundToInt32(static_cast<double>(f) * 100.0);
    value = &scaled;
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
  if (field.ValueType() == vtFloat && buffer != nullptr && byteCount >= 4) NodeIntToFloat(buffer);
  return 0;
}

int32_t TCANDeviceEntry::GetFieldFromDev(TFieldEntry& field) {
  uint8_t buffer[GetFieldBufferSize] = {};
  const int32_t r = Lib().CAN.Halvern.GetParameter(FCanID, static_cast<uint16_t>(field.ParamID()), buffer,
                                                   GetFieldBufferSize);
  if (r != 0) return r;
  if (field.ValueType() == vtFloat) NodeIntToFloat(buffer);
  ValueFromDevice(field, buffer, NodeValueSize(field, buffer, sizeof buffer), -1, -1);
  return 0;
}

bool TCANDeviceEntry::IsCRCValid() const {
  const int64_t node = FNodeCRC;
  return FCRC != -1 && node != -1 && FCRC == node;
}

void TCANDeviceEntry::ReadFieldsFromNode() {
  THalvernBinding& halvern = Lib().CAN.Halvern;
  uint32_t crc = 0;
  if (const int32_t r = halvern.ReadNodeCRC(FCanID, crc); r == 0) {
    FNodeCRC = crc;
    CANLine(lsDebug, [&] { return "Got CRC of Device " + FName + ": " + std::to_string(crc); });
  } else {
    CANLine(lsWarning, [&] {
      return "Device " + FName + " does not support CRC reading!, Errormessage: " + halvern.ErrorText(r);
    });
  }
  const bool valid = IsCRCValid();
  if (valid)
    CANLine(lsDebug, [&] { return "CRC of Device " + FName + " is valid."; });
  else
    CANLine(lsWarning,
            [&] { return "CRC of Device " + FName + " is invalid. Reading all Fields of device."; });
  for (const auto& field : FFieldList)
    if (field->ParamID() >= 0 && (field->IsDynamic() || !valid)) GetFieldFromDev(*field);
}

void TCANDeviceEntry::PutToXML(pugi::xml_node element, bool forDB) {
  TDeviceEntry::PutToXML(element, forDB);
  if (!forDB) return;
  uint32_t crc = 0;
  if (Lib().CAN.Halvern.ReadNodeCRC(FCanID, crc) == 0) FNodeCRC = crc;
  if (const int64_t node = FNodeCRC; node != -1)
    SetXMLAttr(element, "CRC", std::to_string(node));
  else if (FCRC != -1)
    SetXMLAttr(element, "CRC", std::to_string(FCRC));
}

bool TCANDeviceEntry::GetFromXML(const pugi::xml_node& element, std::string& messages,
                                 const TDeviceList& list) {
  if (!TDeviceEntry::GetFromXML(element, messages, list)) return false;
  FCRC = GetXMLAttrInt64(element, "CRC", -1);
  return true;
}

std::string TCANDeviceEntry::GetDeviceText() {
  std::string text = TDeviceEntry::GetDeviceText();
  if (DeviceStatus() == dsMissing) return text;
  return text + "\r\n  - CANID: " + std::to_string(FCanID) + " Nr. " + std::to_string(FABASNr) +
         "\r\n  - DevClass: " + std::to_string(FDeviceClass) + "." + std::to_string(FSubClass) +
         "\r\n  - Node Status: " + NodeStatusText(FNodeStatus);
}

int32_t TCANDeviceEntry::ReInitDevice() {
  THalvernBinding& halvern = Lib().CAN.Halvern;
  TRequestList& requests = Lib().Requests;
  const uint8_t node = FCanID;
  const int32_t r = requests.NewRequest(nullptr, -1);
  CANLine(lsDebug, [&] {
    return "Sent Do Init to Device " + FName + " CanID: " + std::to_string(node) +
           " RequestID: " + std::to_string(r);
  });
  const int32_t one = 1;
  if (const int32_t e = halvern.SetParameter(node, DO_INIT, &one, 4, r, NodeCommandTimeOut); e != 0) {
    const int32_t code = CANCode(e);
    CANLine(lsError, [&] { return "Error DO_INIT on Can, Error: " + std::to_string(code); });
    requests.FinishRequest(r);
    return code;
  }
  CANLine(lsDebug, [] { return std::string("  Init Started, wait for answer."); });
  const uint64_t start = TickMs();
  while (requests.RequestStatus(r) == rsRunning) {
    std::this_thread::sleep_for(PollPeriod);
    if (TickMs() - start > NodeCommandWaitMs) {
      CANLine(lsError, [] { return std::string("  Reinit Timeout, CAN device did not answer after 120s"); });
      AbortDevice();
      requests.FinishRequest(r);
      return -16;
    }
  }
  // A node that refuses the init answers with an error instead of its completion.
  if (const int32_t e = Lib().CAN.TakeCommandError(r); e != 0) {
    const int32_t code = CANCode(e);
    CANLine(lsError, [&] { return "Error DO_INIT on Can, Error: " + std::to_string(code); });
    return code;
  }

  int32_t status = 2;
  uint8_t count = 0;
  if (halvern.GetInitStatus(status, count) == 0 && status != 1) {
    std::vector<CanNodeInfo> records(count + 1u);
    uint8_t n = static_cast<uint8_t>(std::min<size_t>(records.size(), 255));
    if (halvern.GetDeviceList(records.data(), n) == 0) {
      for (size_t i = 0; i < n && i < records.size(); ++i) {
        if (records[i].CanID != node) continue;
        const uint32_t nodeStatus = records[i].NodeStatus;
        if (nodeStatus != 0) {
          CANLine(lsWarning, [&] { return "Reinit run into an error " + NodeStatusText(nodeStatus); });
          FNodeStatus = nodeStatus;
          SetErrorCode(-5);
          SetDeviceStatus(dsError);
          return -5;
        }
        FNodeStatus = 0;
        SetDeviceStatus(dsOk);
        break;
      }
    }
  }
  CANLine(lsDebug, [] { return std::string("  CAN device finished reinit, check for fields to get"); });
  for (const auto& field : FFieldList) {
    if (field->ParamID() <= 0 || !field->IsDynamic() || field->IsReadOnly()) continue;
    CANLine(lsDebug, [&] { return "  get field " + field->Name(); });
    int32_t size = 0;
    field->GetInPointer(nullptr, -1, size);
    if (size <= 0) continue;
    std::vector<uint8_t> buffer(static_cast<size_t>(std::max(size, 4)), 0);
    if (halvern.GetParameter(node, static_cast<uint16_t>(field->ParamID()), buffer.data(), size) != 0)
      continue;
    if (field->ValueType() == vtFloat) NodeIntToFloat(buffer.data());
    ValueFromDevice(*field, buffer.data(), size, -1, -1);
  }
  CANLine(lsDebug, [] { return std::string("  Reinit done."); });
  return 0;
}

int32_t TCANDeviceEntry::AbortDevice() {
  THalvernBinding& halvern = Lib().CAN.Halvern;
  TRequestList& requests = Lib().Requests;
  const uint8_t node = FCanID;
  CANLine(lsInfo, [&] { return "Abort to Device " + FName + " CANID: " + std::to_string(node); });
  const int32_t r = requests.NewRequest(nullptr, -1);
  const int32_t one = 1;
  if (const int32_t e = halvern.SetParameter(node, NODE_ABORT, &one, 4, r, NodeCommandTimeOut); e != 0) {
    CANLine(lsError, [&] { return "Cannot sent abort to CAN Device: " + halvern.ErrorText(e); });
    requests.FinishRequest(r);
    return CANCode(e);
  }
  const uint64_t start = TickMs();
  while (requests.RequestStatus(r) == rsRunning) {
    std::this_thread::sleep_for(PollPeriod);
    if (TickMs() - start > NodeCommandWaitMs) {
      CANLine(lsError, [] { return std::string("TimeOut waiting for abort to return."); });
      requests.FinishRequest(r);
      return -16;
    }
  }
  if (const int32_t e = Lib().CAN.TakeCommandError(r); e != 0) {
    CANLine(lsError, [&] { return "Cannot sent abort to CAN Device: " + halvern.ErrorText(e); });
    return CANCode(e);
  }
  CANLine(lsDebug, [] { return std::string("Abort successfully sent to device."); });
  return 0;
}

void TCANDeviceEntry::AddRequestMapping(int32_t orgReqId, int32_t canReqId, int32_t orgArrayIdx) {
  std::lock_guard lock(FReqIDsLock);
  auto free =
      std::find_if(FReqIDs.begin(), FReqIDs.end(), [](const TRequestMapEntry& e) { return e.OrgReqID < 0; });
  if (free != FReqIDs.end())
    *free = TRequestMapEntry{orgReqId, orgArrayIdx, canReqId};
  else
    FReqIDs.push_back(TRequestMapEntry{orgReqId, orgArrayIdx, canReqId});
}

int32_t TCANDeviceEntry::TakeHostRequest(int32_t canReqId) {
  if (canReqId < 0) return -1;  // free entries carry -1
  std::lock_guard lock(FReqIDsLock);
  for (TRequestMapEntry& e : FReqIDs) {
    if (e.CANReqID != canReqId) continue;
    const int32_t org = e.OrgReqID;
    e.OrgReqID = -1;
    e.CANReqID = -1;
    return org;
  }
  return -1;
}

// ---- TCANUnit ----------------------------------------------------------------------------

namespace {
// An address inside this library, so that the CAN management library is looked up beside it.
void ModuleAnchor() {}
}  // namespace

TCANUnit::TCANUnit(TLog& log)
    : CANLog(log.AddLogSource("CAN", "CAN Handling")),
      HalvernLog(log.AddLogSource("Halvern", "CAN Management")) {
  Halvern.Load(vsk::ModuleFolder(reinterpret_cast<const void*>(&ModuleAnchor)));
  Halvern.CallbackLogOutput(&OnHalvernLog);
}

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
  RegisterCANCallbacks(Halvern);
  int32_t n = 0;
  if (const int32_t r = Halvern.GetInterfaceCount(n); r != 0) {
    FStatus = CANCode(r);
    return;
  }
  CANLine(lsInfo, [&] { return "CAN Interfaces: " + std::to_string(n); });
  if (n == 0) {
    FStatus = -4;
    return;
  }

  int32_t r = -1;
  for (int32_t i = 0; i < n && i < 256; ++i) {
    if (FClosing) return;
    r = Halvern.OpenInterface(static_cast<uint8_t>(i));
    if (r == OpenRetryCode) {
      CANLine(lsWarning,
              [] { return std::string("OpenInterface failed with Error 10, retry after 100 ms."); });
      std::this_thread::sleep_for(PollPeriod);
      r = Halvern.OpenInterface(static_cast<uint8_t>(i));
    }
    CANLine(lsDebug,
            [&] { return "Open CAN Interfaces: " + std::to_string(i) + " results in " + std::to_string(r); });
    if (r == 0) {
      FInterfaceIndex = i;
      break;
    }
  }
  if (r != 0) {
    FStatus = CANCode(r);
    return;
  }

  const uint64_t start = TickMs();
  uint8_t nodeCount = 0;
  for (;;) {
    int32_t status = 0;
    if (const int32_t e = Halvern.GetInitStatus(status, nodeCount); e != 0) {
      FStatus = CANCode(e);
      return;
    }
    if (status == 0) break;
    if (status == 2) {
      FStatus = -1;
      return;
    }
    CANLine(lsDebug, [&] {
      return "still waiting for CAN: " + std::to_string(status) + " Num Devs: " + std::to_string(nodeCount);
    });
    std::this_thread::sleep_for(PollPeriod);
    if (TickMs() - start > RegistrationWaitMs) {
      CANLine(lsWarning, [] { return std::string("Timeout waiting for CAN Startup."); });
      break;
    }
  }
  FStatus = MatchCANDevices(nodeCount);
}

int32_t TCANUnit::MatchCANDevices(uint8_t nodeCount) {
  CANLine(lsDebug,
          [&] { return "Searching for CAN devices. " + std::to_string(nodeCount) + " CAN Device on Bus."; });
  std::vector<CanNodeInfo> records(nodeCount + 1u);
  uint8_t count = nodeCount;
  if (const int32_t r = Halvern.GetDeviceList(records.data(), count); r != 0) return CANCode(r);
  records.resize(std::min<size_t>(count, records.size()));
  for (size_t i = 0; i < records.size(); ++i) {
    const CanNodeInfo& n = records[i];
    CANLine(lsDebug, [&] {
      return "  " + std::to_string(i) + ". CAN device: " + std::to_string(n.DeviceClass) + "." +
             std::to_string(n.SubClass) + " canid: " + std::to_string(n.CanID) +
             " type nr:" + std::to_string(n.ABASNr) + " serial: " + std::to_string(n.SerialNumber) +
             " status: " + NodeStatusText(n.NodeStatus);
    });
  }

  std::shared_lock model(Lib().Model.Lock());
  TDeviceList& devices = Lib().Model.List();
  for (int32_t d = 0; d < devices.Count(); ++d) {
    auto* device = dynamic_cast<TCANDeviceEntry*>(devices.Items(d));
    if (device == nullptr || device->DeviceStatus() != dsMissing) continue;
    const std::string serial = device->Serial();
    auto node = std::find_if(records.begin(), records.end(), [&](const CanNodeInfo& n) {
      return n.CanID != 0 && std::to_string(n.SerialNumber) == serial;
    });
    if (node == records.end()) continue;
    device->TakeNodeRecord(*node);
    node->CanID = 0;  // a node serves one device
    const uint32_t status = node->NodeStatus;
    if (status == 0) {
      device->SetDeviceStatus(dsOk);
    } else if (status == 1) {
      CANLine(lsInfo, [&] { return device->Name() + " found, but init was omitted."; });
      device->SetDeviceStatus(dsInitOmitted);
    } else {
      CANLine(lsWarning,
              [&] { return device->Name() + " found but has an Error: " + NodeStatusText(status); });
      device->SetErrorCode(-5);
      device->SetDeviceStatus(dsError);
    }
    device->ReadFieldsFromNode();
  }
  return 0;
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

void TCANUnit::CloseCAN() {
  // A start-up that has not opened a bridge yet leaves it closed; one that waits for the
  // registration ends once the bridge is closed under it.
  FClosing = true;
  Halvern.CloseInterface();
  FStartup.Wait();
  if (FInterfaceIndex.exchange(-1) >= 0) Halvern.CloseInterface();
}

void TCANUnit::Shutdown() {
  CloseCAN();
  UnregisterCANCallbacks(Halvern);
  Halvern.CallbackLogOutput(nullptr);
}

std::string TCANUnit::CANInfoText() {
  if (!Halvern.Loaded())
    return std::string("CAN: ") + THalvernBinding::FileName + " not open: " + Halvern.LoadError();
  std::string version;
  Halvern.VersionText(version);
  std::string text = std::string("CAN: ") + THalvernBinding::FileName + " Version: " + version;
  if (const int32_t index = FInterfaceIndex; index >= 0) {
    BridgeInfo info{};
    if (const int32_t r = Halvern.GetInterfaceInfo(static_cast<uint8_t>(index), info); r != 0) {
      CANLine(lsError, [&] { return "  CAN Interface Info: results in Error " + Halvern.ErrorText(r); });
      text += "\r\n  No CAN device connected.";
    } else {
      const std::string line =
          std::to_string(info.SerialNumber) + " FW: " + VersionText(info.FirmwareVersion);
      CANLine(lsDebug, [&] { return "  CAN Interface Info: " + line; });
      text += "\r\n  Interface Info: " + line;
    }
  }
  uint32_t brinlok = 0;
  if (Halvern.GetBRINLOKLibraryVersion(brinlok) == 0)
    text += "\r\n  Brinlok Version: " + VersionText(brinlok);
  return text;
}

void TCANUnit::NoteCommandError(int32_t requestId, int32_t code) {
  std::lock_guard lock(FCommandErrorsLock);
  FCommandErrors[requestId] = code;
}

int32_t TCANUnit::TakeCommandError(int32_t requestId) {
  std::lock_guard lock(FCommandErrorsLock);
  auto it = FCommandErrors.find(requestId);
  if (it == FCommandErrors.end()) return 0;
  const int32_t code = it->second;
  FCommandErrors.erase(it);
  return code;
}

std::string TCANUnit::CANInternalErrorText(int32_t deviceIndex) {
  if (auto* can = dynamic_cast<TCANDeviceEntry*>(Lib().Model.List().Items(deviceIndex)))
    return can->LastError();
  return "Unknown Internal CAN Error Number " + std::to_string(deviceIndex);
}

}  // namespace dvdc

#include "tools/wendrel/FilterWizard.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <thread>

#include "app/CompanionChannel.h"
#include "instrument/startup/AccessCodes.h"
#include "platform/AtomicFile.h"
#include "platform/FileRead.h"

namespace vsk::wendrel {

namespace {

constexpr char kDatabaseName[] = "DVDevice.db";

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string ErrorText(int32_t code) {
  std::string text;
  DVDC_GetErrorText(code, text);
  return text;
}

std::string EscapeAttribute(const std::string& value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// The first child element whose attribute "Name" is `name`.
pugi::xml_node ChildNamed(const pugi::xml_node& parent, const std::string& name) {
  for (pugi::xml_node n : parent.children())
    if (n.type() == pugi::node_element && name == n.attribute("Name").value()) return n;
  return {};
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool VeskaronRunning() {
  TSharedBlock block;
  std::string error;
  return block.OpenOther("Veskaron", error);
}

int32_t FreePosition(TFilterType Kind) {
  switch (Kind) {
    case ftFilter: return 5;
    case ftBeamsplitter: return 4;
    case ftDichroic: return 5;
    default: return -1;
  }
}

std::string SetDatabaseEntry(std::string& Database, const std::string& DeviceName, const std::string& FieldName,
                             int32_t EntryIdx, const std::string& Value) {
  pugi::xml_document doc;
  // Parsed in place of the text itself, so that a node's offset is its place in the file.
  if (!doc.load_buffer(Database.data(), Database.size(), pugi::parse_default, pugi::encoding_utf8))
    return "Error: Base node in database is missing.";
  const pugi::xml_node root = doc.child("DVDCDatabase");
  if (!root) return "Error: Base node in database is missing.";
  const pugi::xml_node device = ChildNamed(root, DeviceName);
  if (!device) return "Error: Device not found in database.";
  const pugi::xml_node fields = device.child("Fields");
  if (!fields) return "Error: Fields node in database is missing.";
  const pugi::xml_node field = ChildNamed(fields, FieldName);
  if (!field) return "Error: Position field not found in database.";
  pugi::xml_node entry;
  for (pugi::xml_node n : field.children("ArrayEntry"))
    if (n.attribute("Idx").as_llong(INT64_MIN) == EntryIdx) {
      entry = n;
      break;
    }
  if (!entry) return "Error: Position field entry out of range.";
  if (!entry.attribute("Value")) return "Error: Value attribute not found.";
  // The attribute's value in the text: walk the start tag's attributes from the element's name.
  size_t pos = static_cast<size_t>(entry.offset_debug());
  const size_t n = Database.size();
  while (pos < n && !IsSpace(Database[pos]) && Database[pos] != '>' && Database[pos] != '/') ++pos;
  while (pos < n) {
    while (pos < n && IsSpace(Database[pos])) ++pos;
    if (pos >= n || Database[pos] == '>' || Database[pos] == '/') break;
    const size_t nameStart = pos;
    while (pos < n && Database[pos] != '=' && !IsSpace(Database[pos])) ++pos;
    const std::string name = Database.substr(nameStart, pos - nameStart);
    while (pos < n && IsSpace(Database[pos])) ++pos;
    if (pos >= n || Database[pos] != '=') break;
    ++pos;
    while (pos < n && IsSpace(Database[pos])) ++pos;
    if (pos >= n || (Database[pos] != '"' && Database[pos] != '\'')) break;
    const char quote = Database[pos];
    const size_t valueStart = pos + 1;
    const size_t valueEnd = Database.find(quote, valueStart);
    if (valueEnd == std::string::npos) break;
    if (name == "Value") {
      Database.replace(valueStart, valueEnd - valueStart, EscapeAttribute(Value));
      return {};
    }
    pos = valueEnd + 1;
  }
  return "Error: Value attribute not found.";
}

TFilterWizard::TFilterWizard(TWizardOptions Options)
    : FOptions(std::move(Options)), FDatabaseFile(FOptions.ProgramFolder / kDatabaseName) {
  FCatalogue = std::make_unique<TFilterList>(FOptions.DataFolder);
}

TFilterWizard::~TFilterWizard() = default;

void TFilterWizard::Log(const std::string& Text, int32_t Code, TLogSeverity Severity) {
  std::string line = Text;
  if (Code != 0) line += " (returned: " + ErrorText(Code) + ")";
  DVDC_LogMessage(FLogHandle, Severity, line);
}

void TFilterWizard::InitLog() {
  DVDC_RegisterLogSource("GUI", "Test GUI", FLogHandle);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
  const std::filesystem::path folder = std::filesystem::path(FOptions.DataFolder) / "Logs";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  FLogFile = (folder / (std::string("Log_Wendrel_") + stamp + ".dvlog")).string();
  DVDC_ConfigureLog(lsInfo, 2, FLogFile);
}

std::string TFilterWizard::ConnectLibrary() {
  // The wheels must not move under a running main program, which holds the same devices.
  if (FOptions.MainProgramRunning && FOptions.MainProgramRunning()) return kMainProgramRunningError;
  std::string version;
  int32_t rc = DVDC_GetLibraryVersion(version);
  Log("Get Library Version: " + version, rc);
  if (rc != 0) return "Error: Could not read library version (" + std::to_string(rc) + ")";
  {
    std::istringstream in = RegularFileStream(FDatabaseFile);
    std::stringstream text;
    text << in.rdbuf();
    pugi::xml_document probe;
    const std::string contents = text.str();
    const pugi::xml_parse_result parsed = probe.load_buffer(contents.data(), contents.size());
    if (!in || !parsed)
      return "Error: Could not read " + FDatabaseFile.string() + " (" +
             (in ? std::string(parsed.description()) : std::string("cannot be opened")) + ")";
    FDataBase = contents;
  }
  rc = DVDC_InitDevices(0, FDatabaseFile.string());
  Log("Init Device", rc);
  if (rc != 0) return "Error: Could not init devices (" + std::to_string(rc) + ")";
  TInitStatus status = isRunning;
  int32_t count = 0;
  const int64_t deadline = SteadyMs() + FOptions.InitTimeoutMs;
  while ((rc = DVDC_GetInitalizationStatus(status, count)) == 0 && status == isRunning && SteadyMs() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(FOptions.RequestPollMs));
  if (rc != 0 || status != isDone) {
    Log("Init not done? Status:" + std::to_string(status));
    return "Error: Init not done. Status: " + std::to_string(status);
  }
  Log("Init Status is ok, we found " + std::to_string(count) + " Device");
  if (count <= 0) {
    Log("No devices found.");
    return "No devices found.";
  }
  Log("Read Devices: ");
  FDevices.clear();
  for (int32_t i = 0; i < count; ++i) {
    TDevice device;
    rc = DVDC_GetDeviceDescription(i, device.DevDesc);
    if (rc != 0 || device.DevDesc == nullptr) return "Error: Could not get device descriptor (" + std::to_string(rc) + ")";
    device.DName = DescriptorText(device.DevDesc->Name);
    device.DLabel = DescriptorText(device.DevDesc->Caption);
    Log("  Device " + std::to_string(i) + ": " + device.DName);
    Log("    This device has " + std::to_string(device.DevDesc->NumFields) + " Fields");
    for (int32_t j = 0; j < device.DevDesc->NumFields; ++j) {
      TField field;
      rc = DVDC_GetFieldDescription(i, j, field.FldDesc);
      if (rc != 0 || field.FldDesc == nullptr) return "Error: Could not get field descriptor (" + std::to_string(rc) + ")";
      field.FName = DescriptorText(field.FldDesc->Name);
      Log("      Field " + std::to_string(j) + " " + field.FName);
      device.Fields.push_back(std::move(field));
    }
    FDevices.push_back(std::move(device));
  }
  Log("-----------------------");
  return {};
}

bool TFilterWizard::FindFilterField(int32_t DeviceIdx, std::string& PositionFld, std::string& FilterFld,
                                    PFieldDescriptor& Desc) const {
  if (DeviceIdx < 0 || static_cast<size_t>(DeviceIdx) >= FDevices.size()) return false;
  for (const TField& f : FDevices[static_cast<size_t>(DeviceIdx)].Fields) {
    if (f.FldDesc == nullptr || f.FldDesc->ValueType != vtString || f.FldDesc->IsArray == 0) continue;
    const std::string index = DescriptorText(f.FldDesc->ArrayIndex);
    if (Lower(index).find("position") == std::string::npos) continue;
    PositionFld = index;
    FilterFld = f.FName;
    Desc = f.FldDesc;
    return true;
  }
  return false;
}

void TFilterWizard::ClearDevice() {
  FDeviceIdxSelected = -1;
  FPositionFldName.clear();
  FFilterFldName.clear();
  FFilterIdxSelected = -1;
  FFilterMinIndex = 0;
  FNewFilter.clear();
}

std::vector<int32_t> TFilterWizard::SelectFilterType(TFilterType Kind) {
  ClearDevice();
  FFilterTypeSelected = Kind;
  std::vector<int32_t> offered;
  for (size_t i = 0; i < FDevices.size(); ++i) {
    const TDevice& d = FDevices[i];
    std::string positionFld, filterFld;
    PFieldDescriptor desc = nullptr;
    if (d.DevDesc == nullptr || d.DevDesc->DeviceStatus != dsOk) continue;
    if (!FindFilterField(static_cast<int32_t>(i), positionFld, filterFld, desc)) continue;
    if (Kind == ftFilter && !d.DName.starts_with("EmissionFilter")) continue;
    TDeviceFilterList list;
    if (!FCatalogue->DeviceFilterList(d.DName, positionFld, list)) continue;
    if (std::any_of(list.FilterList.begin(), list.FilterList.end(),
                    [&](const TBaseFilter* f) { return f != nullptr && f->FilterType == Kind; }))
      offered.push_back(static_cast<int32_t>(i));
  }
  return offered;
}

std::string TFilterWizard::FilterEntryText(const std::string& Name, int32_t Position) const {
  return Position == FreePosition(FFilterTypeSelected) ? Name + " (*)" : Name;
}

TFilterWizard::TDeviceChoice TFilterWizard::SelectDevice(int32_t DeviceIdx) {
  const TFilterType kind = FFilterTypeSelected;
  ClearDevice();
  FChoice = TDeviceChoice{};
  std::string positionFld, filterFld;
  PFieldDescriptor desc = nullptr;
  if (!FindFilterField(DeviceIdx, positionFld, filterFld, desc)) return FChoice;
  const TDevice& d = FDevices[static_cast<size_t>(DeviceIdx)];
  TDeviceFilterList list;
  if (!FCatalogue->DeviceFilterList(d.DName, positionFld, list)) return FChoice;
  bool unknown = false;
  for (size_t k = 0; k < list.FilterList.size(); ++k) {
    if (const TBaseFilter* f = list.FilterList[k]) {
      FChoice.CurrentLines.push_back(FilterEntryText(f->FilterName, static_cast<int32_t>(k)));
      continue;
    }
    unknown = true;
    std::string stored;
    if (DVDC_GetValueAsString(d.DName, filterFld, desc->MinIndex + static_cast<int32_t>(k), stored) != 0)
      FChoice.CurrentLines.push_back("unknown");
    else
      FChoice.CurrentLines.push_back("unknown: " + stored);
  }
  if (unknown) {
    FChoice.Warning = "Found one or more filters in device \"" + d.DLabel +
                      "\" that are not in FilterList.xml.\r\nThese positions are listed starting with \"unknown\" in "
                      "the next step.";
    Log(FChoice.Warning);
  }
  if (FChoice.CurrentLines.empty()) return FChoice;
  for (const auto& f : FCatalogue->AllFilters())
    if (f->FilterType == kind) FChoice.NewFilters.push_back(f->FilterName);
  if (FChoice.NewFilters.empty()) return FChoice;
  FDeviceIdxSelected = DeviceIdx;
  FPositionFldName = positionFld;
  FFilterFldName = filterFld;
  FFilterMinIndex = desc->MinIndex;
  FFilterIdxSelected = 0;
  FNewFilter = FChoice.NewFilters.front();
  return FChoice;
}

bool TFilterWizard::CheckCode(const std::string& Code) const { return CheckAccessCode(kSupportCodeName, Code); }

std::string TFilterWizard::ReplaceText() const {
  switch (FFilterTypeSelected) {
    case ftFilter: return "Open cover lid of MOU and replace selected filter.\r\n\r\nPress \"Next\" when done.";
    case ftDichroic:
    case ftBeamsplitter:
      return "Open cover lid of MOU and replace filter No. " + std::to_string(FFilterIdxSelected + 1) +
             ".\r\n\r\nPress \"Next\" when done.";
    default: return {};
  }
}

std::string TFilterWizard::RunTransaction(const std::string& Field, int32_t Value) {
  const TDevice& d = FDevices[static_cast<size_t>(FDeviceIdxSelected)];
  const std::string& device = d.DName;
  // A wheel without this field has nothing to move or unlock for the exchange.
  if (std::none_of(d.Fields.begin(), d.Fields.end(), [&](const TField& f) { return f.FName == Field; })) {
    Log(device + " has no field " + Field + ": nothing to do for the exchange");
    return {};
  }
  uint64_t handle = 0;
  int32_t rc = DVDC_CreateTransaction(handle, false);
  Log("Create transaction", rc);
  if (rc != 0) return "Error: Could not create a transaction (" + std::to_string(rc) + ")";
  int32_t request = 0;
  rc = DVDC_SetValueAsInt(device, Field, -1, Value, handle, request);
  Log("Set " + device + "." + Field + " to " + std::to_string(Value), rc);
  if (rc == 0) {
    rc = DVDC_StartTransaction(handle, request);
    Log("Start transaction", rc);
  }
  std::string error;
  if (rc != 0) {
    error = "Error: Could not set " + device + "." + Field + " (" + std::to_string(rc) + ")";
  } else {
    const int64_t deadline = SteadyMs() + FOptions.RequestTimeoutMs;
    TRequestStatus status = rsRunning;
    while (DVDC_GetRequestStatus(request, status) == 0 && status == rsRunning) {
      if (SteadyMs() > deadline) {
        const int32_t ms = FOptions.RequestTimeoutMs;
        error = "Error: " + device + " did not finish moving within " +
                (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s." : std::to_string(ms) + " ms.");
        break;
      }
      if (FOptions.ProcessEvents) FOptions.ProcessEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(FOptions.RequestPollMs));
    }
  }
  DVDC_DestroyTransaction(handle);
  if (!error.empty()) Log(error);
  return error;
}

std::string TFilterWizard::SetExchangeMode(bool Entering) {
  if (FDeviceIdxSelected < 0 || FPositionFldName.empty() || FFilterIdxSelected < 0 || FFilterTypeSelected == ftUnknown)
    return {};
  if (!Entering) {
    const int32_t rc = DVDC_InitDevice(FDeviceIdxSelected);
    Log("Init device " + FDevices[static_cast<size_t>(FDeviceIdxSelected)].DName, rc);
    return {};
  }
  switch (FFilterTypeSelected) {
    case ftFilter: {
      std::string error = RunTransaction(FPositionFldName, FFilterMinIndex + FFilterIdxSelected);
      if (!error.empty()) return error;
      return RunTransaction("MoveToChangePos", 1);
    }
    case ftDichroic:
    case ftBeamsplitter: return RunTransaction("LockWheelStatus", 0);
    default: return {};
  }
}

std::string TFilterWizard::WriteNewFilter() {
  if (FDeviceIdxSelected < 0 || FPositionFldName.empty() || FFilterFldName.empty() || FFilterIdxSelected < 0 ||
      FFilterTypeSelected == ftUnknown)
    return "Error: Device parameter undefined.";
  const std::string& device = FDevices[static_cast<size_t>(FDeviceIdxSelected)].DName;
  const int32_t idx = FFilterMinIndex + FFilterIdxSelected;
  std::string edited = FDataBase;
  if (std::string error = SetDatabaseEntry(edited, device, FFilterFldName, idx, FNewFilter); !error.empty())
    return error;
  std::string reason;
  if (FNeedsBackup) {
    for (int n = 1;; ++n) {
      char suffix[32];
      std::snprintf(suffix, sizeof suffix, ".bck%02d", n);
      const std::filesystem::path backup = FDatabaseFile.string() + suffix;
      std::error_code ec;
      if (std::filesystem::exists(backup, ec) || ec) continue;
      if (!WriteFileAtomically(backup, FDataBase, &reason)) return "Error: Could not write the backup " + backup.string() + " (" + reason + ")";
      Log("Database backup: " + backup.string());
      break;
    }
    FNeedsBackup = false;
  }
  if (!WriteFileAtomically(FDatabaseFile, edited, &reason))
    return "Error: Could not save " + FDatabaseFile.string() + " (" + reason + ")";
  FDataBase = std::move(edited);
  int32_t request = 0;
  const int32_t rc = DVDC_SetValueAsString(device, FFilterFldName, idx, FNewFilter, 0, request);
  Log("Set " + device + "." + FFilterFldName + "[" + std::to_string(idx) + "] to " + FNewFilter, rc);
  if (rc != 0) return "Error: Could not set new filter value.";
  return {};
}

std::string TFilterWizard::ReportText(const std::string& Error) {
  if (!Error.empty()) {
    Log("Filter was not changed: " + Error);
    return Error;
  }
  const std::string label = FDeviceIdxSelected >= 0 ? FDevices[static_cast<size_t>(FDeviceIdxSelected)].DLabel : "";
  const std::string old = FFilterIdxSelected >= 0 && static_cast<size_t>(FFilterIdxSelected) < FChoice.CurrentLines.size()
                              ? FChoice.CurrentLines[static_cast<size_t>(FFilterIdxSelected)]
                              : "";
  const std::string n = std::to_string(FFilterIdxSelected + 1);
  Log("Device \"" + label + "\": old filter entry \"" + old + "\" (" + n + ") was replaced by the new filter \"" +
      FNewFilter + "\".");
  return "The old filter entry \"" + old + "\" (" + n + ") of device \"" + label +
         "\" has been successfully replaced by the new filter \"" + FNewFilter +
         "\".\r\n\r\nClose the program and restart Veskaron SW when done or press \"Next filter\" to continue with "
         "filter replacement.";
}

void TFilterWizard::PollMessages() {
  PDVDCMessage message = nullptr;
  while (DVDC_PopMessage(message) == 0 && message != nullptr) {
    if (message->RequestID > 0) {
      std::string text;
      switch (message->MsgType) {
        case mtFieldChange: {
          std::string value;
          if (message->Value != nullptr) {
            switch (message->VType) {
              case vtInt: value = std::to_string(*static_cast<const int32_t*>(message->Value)); break;
              case vtFloat: value = std::to_string(*static_cast<const float*>(message->Value)); break;
              case vtBool: value = *static_cast<const int32_t*>(message->Value) != 0 ? "True" : "False"; break;
              default: value = Cp1252ToUtf8(static_cast<const char*>(message->Value)); break;
            }
          }
          text = "<-- FieldChange " + Cp1252ToUtf8(message->Device ? message->Device : "") + "." +
                 Cp1252ToUtf8(message->Field ? message->Field : "") + " " + std::to_string(message->ArrayIndex) +
                 " Value: \"" + value + "\" RequestID: " + std::to_string(message->RequestID);
          break;
        }
        case mtError: text = "Error " + std::to_string(message->Code); break;
        case mtAlarm: text = "Alarm"; break;
        case mtTransactionFinished: text = "Transaction finished."; break;
        default: text = "Unknown";
      }
      Log("### Message Arrived ###", 0, lsDebug);
      Log("  " + text + "  ", 0, lsDebug);
      Log("-----------------------", 0, lsDebug);
    }
    DVDC_ReplyMessage(message);
    message = nullptr;
  }
}

void TFilterWizard::ReloadCatalogue() {
  FCatalogue = std::make_unique<TFilterList>(FOptions.DataFolder);
}

}  // namespace vsk::wendrel

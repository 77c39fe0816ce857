#include "libs/devicecontrol/PluginInterface.h"

#include <cstdlib>

#include "libs/devicecontrol/DeviceDatabase/DeviceList.h"
#include "libs/devicecontrol/DeviceDatabase/XmlAttributes.h"
#include "libs/devicecontrol/Library.h"
#include "libs/devicecontrol/TextFormat.h"
#include "platform/DynamicLibrary.h"

namespace dvdc {

namespace {

void PluginsLine(int8_t severity, const std::string& text) {
  TLog& log = Lib().Log;
  if (log.Passes(severity)) log.AddLogMessage(Lib().Plugins.PluginsLog, severity, text);
}

std::filesystem::path FolderOfThisLibrary() {
  static const int anchor = 0;
  return vsk::ModuleFolder(&anchor) / "Plugins";
}

}  // namespace

// ---- TPluginDevice -----------------------------------------------------------------------

TPluginDevice::TPluginDevice() {
  FDeviceStatus = dsMissing;
}

int32_t TPluginDevice::WriteFieldValue(TFieldEntry& field, const void* value, int32_t byteCount,
                                       int32_t arrayIdx, int32_t requestId) {
  if (field.ParamID() < 0) return TDeviceEntry::WriteFieldValue(field, value, byteCount, arrayIdx, requestId);
  // No worker serves the device: the write is refused rather than accepted and never finished,
  // which would leave the host waiting for its request for ever.
  return -4;
}

int32_t TPluginDevice::ReadFieldValue(TFieldEntry& field, void* buffer, int32_t& byteCount,
                                      int32_t arrayIdx) {
  if (field.ParamID() < 0) return TDeviceEntry::ReadFieldValue(field, buffer, byteCount, arrayIdx);
  return PluginEntryMissing;
}

int32_t TPluginDevice::ReInitDevice() {
  PluginsLine(lsError, "PluginLink not assigned. Link: False Thread: False");
  return -2;
}

int32_t TPluginDevice::AbortDevice() {
  return 0;
}

void TPluginDevice::PutToXML(pugi::xml_node element, bool forDB) {
  TDeviceEntry::PutToXML(element, forDB);
  if (forDB)
    SetXMLAttr(element, "DeviceType", FPluginName);
  else
    SetXMLAttr(element, "LastErrorCode", std::to_string(LastErrorCode()));
}

bool TPluginDevice::GetFromXML(const pugi::xml_node& element, std::string& messages,
                               const TDeviceList& list) {
  FPluginName = GetXMLAttr(element, "DeviceType", "");
  TLog& log = Lib().Log;
  if (log.Passes(lsDebug))
    log.AddLogMessage(Lib().Model.DBLog(), lsDebug, "  Device is a plugin device: " + FPluginName);
  return TDeviceEntry::GetFromXML(element, messages, list);
}

// ---- TPluginUnit -------------------------------------------------------------------------

TPluginUnit::TPluginUnit(TLog& log)
    : PluginsLog(log.AddLogSource("Plugins", "Plugin system")), PluginFolder(FolderOfThisLibrary()) {}

TPluginUnit::~TPluginUnit() {
  WaitForPluginStartup();
}

void TPluginUnit::StartPluginStartup() {
  FStartup.Start([this] { RunStartup(); });
}

void TPluginUnit::RunStartup() {
  TDeviceList& devices = Lib().Model.List();
  for (int32_t i = 0; i < devices.Count(); ++i) {
    auto* device = dynamic_cast<TPluginDevice*>(devices.Items(i));
    if (device == nullptr) continue;
    PluginsLine(lsDebug, "Search for Plugin " + device->PluginName());
    // No plug-in library is loaded, so none serves the type: the device stays missing.
    PluginsLine(lsError, "Plugin with name \"" + device->PluginName() + "\" not found.");
  }
}

void TPluginUnit::WaitForPluginStartup() {
  FStartup.Wait();
}

std::string TPluginUnit::PluginListText() const {
  return "Plugin Version: 1.x\r\nLoaded Plugins: \r\n";
}

std::string TPluginUnit::PluginErrorText(int32_t a) {
  std::string text = "Unknown Errorcode. " + std::to_string(a);
  bool fromPlugin = false;
  if (a <= -1000) {
    // The device form: -1000 - index of a failed plug-in device.
    const int64_t index = std::llabs(static_cast<int64_t>(a) + 1000);
    if (index <= INT32_MAX) {
      if (auto* device =
              dynamic_cast<TPluginDevice*>(Lib().Model.List().Items(static_cast<int32_t>(index)))) {
        a = device->LastErrorCode();
        fromPlugin = device->HasPlugin();
      }
    }
  }
  if (!fromPlugin) {
    if (a == PluginEntryMissing)
      text = "Not found.";
    else if (a == 0)
      text = "No Error.";
  }
  return text + " (" + std::to_string(a) + ")";
}

}  // namespace dvdc

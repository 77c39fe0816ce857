/*
 * Keeps named, typed settings in memory and mirrors them in an XML document that is loaded on
 * construction and saved on request and on destruction. Registering a setting finds or creates its
 * element under group and name, reads the stored value and returns a handle, through which later
 * reads and writes go. Setters change the object alone; a save first lets every setting write its
 * element and then writes the document. One lock per store guards the list, the document and the
 * last error, while a module lock guards what all stores share. A file that cannot be parsed is
 * copied aside before it may be overwritten.
 */
#include "foundation/SettingsManager.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "foundation/CommonFunctions.h"
#include "foundation/DVDCImport.h"
#include "foundation/Logging.h"
#include "foundation/XMLHelper.h"
#include "platform/FileRead.h"

namespace vsk {
namespace {

// Guards the message handler and the log source, which all stores share.
std::mutex GModuleLock;
std::function<void(const std::string&)> GMessageHandler;
uint64_t GSettingsSource = 0;

void RegisterSettingsSource() {
  std::lock_guard lock(GModuleLock);
  // Zero means not registered yet, so just the first store registers the source.
  if (GSettingsSource == 0) DVDC_RegisterLogSource("SettMgmt", "Settings Mgmt", GSettingsSource);
}

// The handler is copied and then called without the lock, so it may itself replace the handler or
// ask for the log source without deadlocking.
void ReportDamagedFile(const std::string& text) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(GModuleLock);
    handler = GMessageHandler;
  }
  if (handler) handler(text);
}

// Whether a float may be rounded to an integer setting's value. NaN fails both comparisons and is
// refused as well.
bool FitsRounding(double v) {
  return v >= -2147483647.0 && v <= 2147483647.0;
}

// A missing attribute and unreadable text both give the default.
int64_t ParsedOr(pugi::xml_attribute a, int64_t defaultValue) {
  int64_t value = 0;
  return a && TryParseInt64(a.value(), value) ? value : defaultValue;
}

// The expanded format has to fit in 31 characters plus the terminator. localtime_r fills a local
// structure, where std::localtime would share a static one between threads.
std::string LocalTimeStamp(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

// The first child element `tag` whose attribute "name" is `name`. Only an element's first
// "name" counts, as when the file is read: an element that repeats the attribute belongs to
// one setting, and another's value saved into it would overwrite it.
pugi::xml_node FindNamedChild(pugi::xml_node parent, const char* tag, const std::string& name) {
  // An element without the attribute compares as an empty name, since pugixml returns "" for a
  // missing attribute.
  for (pugi::xml_node node : parent.children(tag))
    if (name == node.attribute("name").value()) return node;
  return {};
}

// The same, appended when missing.
pugi::xml_node NamedChild(pugi::xml_node parent, const char* tag, const std::string& name) {
  pugi::xml_node node = FindNamedChild(parent, tag, name);
  if (!node) {
    node = parent.append_child(tag);
    node.append_attribute("name") = name.c_str();
  }
  return node;
}

}  // namespace

// ----- setting classes -----

void TSettingsClass::SaveToXML(pugi::xml_node) {}

// The plain base class has no value to read, which the false reports.
bool TSettingsClass::LoadFromXML(pugi::xml_node node, bool bind) {
  Bind(node, bind);
  return false;
}

void TIntSetting::SaveToXML(pugi::xml_node node) {
  pugi::xml_node n = Target(node);
  SetAttribute(n, "value", std::to_string(Value));
  // The type is written for information: the loaders here do not read it but go by the class that
  // was registered.
  SetAttribute(n, "type", "Int");
}

// The value is read with the full 64 bits it is written with.
bool TIntSetting::LoadFromXML(pugi::xml_node node, bool bind) {
  Bind(node, bind);
  Value = ParsedOr(node.attribute("value"), DefaultValue);
  return true;
}

void TFloatSetting::SaveToXML(pugi::xml_node node) {
  pugi::xml_node n = Target(node);
  // The value passes through a float when saved and again when loaded, so a double such as 0.1
  // comes back slightly changed after a restart.
  SetFloatAttribute(n, "value", static_cast<float>(Value));
  SetAttribute(n, "type", "Float");
}

bool TFloatSetting::LoadFromXML(pugi::xml_node node, bool bind) {
  Bind(node, bind);
  float value = 0;
  const pugi::xml_attribute a = node.attribute("value");
  Value = a && TryParseXMLSingle(a.value(), value) ? value : DefaultValue;
  return true;
}

void TStringSetting::SaveToXML(pugi::xml_node node) {
  pugi::xml_node n = Target(node);
  SetAttribute(n, "value", Value);
  SetAttribute(n, "type", "String");
}

bool TStringSetting::LoadFromXML(pugi::xml_node node, bool bind) {
  Bind(node, bind);
  Value = GetStringAttribute(node, "value", DefaultValue);
  return true;
}

void TBooleanSetting::SaveToXML(pugi::xml_node node) {
  pugi::xml_node n = Target(node);
  // True is stored as -1, but the loader takes every nonzero integer as true; text that is no
  // integer gives the default.
  SetAttribute(n, "value", Value ? "-1" : "0");
  SetAttribute(n, "type", "Bool");
}

bool TBooleanSetting::LoadFromXML(pugi::xml_node node, bool bind) {
  Bind(node, bind);
  int32_t value = 0;
  const pugi::xml_attribute a = node.attribute("value");
  Value = a && TryParseInt32(a.value(), value) ? value != 0 : DefaultValue;
  return true;
}

// Reading outside the array gives the default and does not grow it.
int64_t TIntArraySetting::GetValues(int32_t index) const {
  return index >= 0 && index < GetNumValues() ? FValues[index] : FDefaultValue;
}

// A negative count acts as 0. Shrinking drops the last entries, growing fills up with the default.
void TIntArraySetting::SetNumValues(int32_t count) {
  FValues.resize(std::max(count, 0), FDefaultValue);
}

// Writing past the end grows the array: with two entries and default 7, setting index 4 to 1
// leaves 7 at indices 2 and 3. A negative index is ignored.
void TIntArraySetting::SetValues(int32_t index, int64_t value) {
  if (index < 0) return;
  // Widened before adding 1, so the largest int32_t index does not overflow.
  if (index >= GetNumValues()) FValues.resize(static_cast<size_t>(index) + 1, FDefaultValue);
  FValues[index] = value;
}

void TIntArraySetting::SaveToXML(pugi::xml_node node) {
  pugi::xml_node n = Target(node);
  if (!n) return;
  SetAttribute(n, "type", "Int");
  // An existing list element is reused but emptied first; otherwise entries of a longer earlier
  // save would stay beside the new ones.
  pugi::xml_node values = n.child("Values");
  if (!values) values = n.append_child("Values");
  while (values.first_child()) values.remove_child(values.first_child());
  SetAttribute(values, "count", std::to_string(FValues.size()));
  for (size_t i = 0; i < FValues.size(); ++i) {
    pugi::xml_node v = values.append_child("Value");
    v.append_attribute("idx") = std::to_string(i).c_str();
    v.append_attribute("value") = std::to_string(FValues[i]).c_str();
  }
}

bool TIntArraySetting::LoadFromXML(pugi::xml_node node, bool bind) {
  Bind(node, bind);
  // This writes into the node being read, which during an import is the caller's document.
  SetAttribute(node, "type", "Int");
  const pugi::xml_node values = node.child("Values");
  // Without a list the array stays as it is, unlike the single-value settings, which fall back to
  // their default.
  if (!values) return false;
  // A save lists every entry: a count beyond the entries listed is damage, and the array grows
  // only as far as the file backs it (a tiny file would otherwise make and save a huge array).
  const int64_t listed = std::distance(values.children("Value").begin(), values.children("Value").end());
  // A count of 1000000 over three listed entries becomes 3; a negative or missing count becomes 0.
  const auto count = static_cast<int32_t>(
      std::clamp<int64_t>(GetIntAttribute(values, "count", 0), 0,
                          std::min<int64_t>(listed, std::numeric_limits<int32_t>::max())));
  // Loading grows the array but does not shrink it: a count of 3 read into five entries leaves
  // five, and those not listed keep their values.
  if (count > GetNumValues()) SetNumValues(count);
  for (pugi::xml_node v : values.children("Value")) {
    // An entry without "idx" gets -1 and is skipped, as is one beyond the array.
    const int64_t index = GetIntAttribute(v, "idx", -1);
    if (index >= 0 && index < GetNumValues()) FValues[index] = ParsedOr(v.attribute("value"), FDefaultValue);
  }
  return true;
}

// ----- the store -----

void SetSettingsMessageHandler(std::function<void(const std::string&)> handler) {
  std::lock_guard lock(GModuleLock);
  GMessageHandler = std::move(handler);
}

// Zero until the first store has been constructed.
uint64_t SettingsLogSource() {
  std::lock_guard lock(GModuleLock);
  return GSettingsSource;
}

TSettingsManager::TSettingsManager(const std::string& fileName) : FDataFilename(fileName) {
  RegisterSettingsSource();
  std::error_code ec;
  // A file that does not exist yet is normal at a first start: it is not read, and neither a
  // message nor a log line results.
  const bool loaded = !fileName.empty() && std::filesystem::exists(fileName, ec) && LoadFile();
  // Also replaces what a failed parse left in the document, and a well-formed file whose root
  // element has another name.
  if (!loaded || std::string_view(XML.document_element().name()) != "SettingsList") NewDocument();
}

// The bytes are read here and not by pugixml, because the recovery needs the source text to show
// where parsing broke off. load_buffer works on its own copy, so the text may go at the end of the
// method.
bool TSettingsManager::LoadFile() {
  std::string source;
  if (!ReadFileBytes(FDataFilename, source)) {
    FLastError = "unable to load Settings File " + FDataFilename;
    LogWarn(SettingsLogSource(), FLastError);
    return false;
  }
  // Declaration and comments are not part of pugixml's default parsing; without these flags a load
  // followed by a save would drop them from the file.
  const pugi::xml_parse_result result = XML.load_buffer(
      source.data(), source.size(), pugi::parse_default | pugi::parse_declaration | pugi::parse_comments);
  switch (result.status) {
    case pugi::status_ok:
      Base = XML.document_element();
      return true;
    case pugi::status_file_not_found:
    case pugi::status_io_error:
    case pugi::status_out_of_memory:
    case pugi::status_internal_error:
      FLastError = "unable to load Settings File " + FDataFilename;
      LogWarn(SettingsLogSource(), FLastError);
      return false;
    // What remains are errors in the text itself, for which the file is worth copying aside.
    default:
      RecoverFromParseError(result, source);
      return false;
  }
}

// Tells the user, logs the same text and copies the damaged file. The caller then starts with an
// empty document, whose save would overwrite the original, so the copy must be attempted before
// that.
void TSettingsManager::RecoverFromParseError(const pugi::xml_parse_result& result, std::string_view source) {
  FLastError = "Unable to parse Settings File " + FDataFilename;
  const TXMLParseError e = XMLParseErrorOf(result, source);
  char position[64];
  std::snprintf(position, sizeof position, "Line: %d, Position: %d", e.Line, e.LinePos);
  const std::string text =
      FLastError + "\r\n" +
      "Saving a copy of the setting file to the same folder and loading empty settings." + "\r\n\r\n" +
      std::string(Trimmed(e.Reason)) + "\r\n" + position + "\r\n" +
      std::string(Utf8Left(Trimmed(e.SrcText), 100)) + "...";
  ReportDamagedFile(text);
  LogWarn(SettingsLogSource(), text);

  const std::filesystem::path file(FDataFilename);
  // For "settings.xml" the copy is named "settings_invalid_", then local date and time, then
  // ".xml", in the same folder. A second copy within the same second replaces the first.
  const std::filesystem::path copy =
      file.parent_path() /
      (file.stem().string() + "_invalid_" + LocalTimeStamp("%Y%m%d-%H%M%S") + file.extension().string());
  std::error_code ec;
  // A signal that lands in the copy (a timer, a terminate handler installed without SA_RESTART)
  // breaks it off with EINTR; the copy is made again, since without it this session's settings
  // could never be saved.
  for (int attempt = 0; attempt < 100; ++attempt) {
    ec.clear();
    std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing, ec);
    // Success and every other error end the loop; the last result decides below.
    if (ec != std::errc::interrupted) break;
  }
  if (ec) {
    // Without the copy the damaged file is the only record of the old settings: keep it.
    FKeepDamagedFile = true;
    LogWarn(SettingsLogSource(), "Unable to copy " + FDataFilename + " to " + copy.string() + " (" +
                                     ec.message() +
                                     "); the file is kept and the settings of this run are not saved.");
  }
}

// The reset comes first because it invalidates all nodes of the old document; Base must point into
// the new one before a setting is registered.
void TSettingsManager::NewDocument() {
  XML.reset();
  pugi::xml_node declaration = XML.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "utf-8";
  Base = XML.append_child("SettingsList");
}

TSettingsManager::~TSettingsManager() {
  try {
    // A store without a file name has nothing to save, so its false result is not logged as an
    // error.
    if (!SaveSettings() && !FDataFilename.empty()) LogError(SettingsLogSource(), FLastError);
  } catch (const std::exception& e) {
    // An exception leaving a destructor would end the program, so it is logged or dropped here.
    ExceptionToLog("TSettingsManager.Destroy", e, SettingsLogSource());
  } catch (...) {
  }
}

bool TSettingsManager::SaveSettings() {
  if (FDataFilename.empty()) {
    LogDebug(SettingsLogSource(), "Filename empty, settings not saved.");
    return false;
  }
  // Held until the file is written, so no setter or registration changes values or document
  // halfway through a save.
  std::lock_guard lock(FSettingsLock);
  // Set when the damaged file could not be copied; it then blocks every save of this store, the
  // one on destruction included.
  if (FKeepDamagedFile) {
    FLastError = "Settings File " + FDataFilename + " not saved: the damaged file could not be copied aside";
    return false;
  }
  // The empty node names no destination, in contrast to an export, which passes the element to
  // fill.
  for (const auto& s : FSettingsList) s->SaveToXML(pugi::xml_node());
  std::error_code ec;
  // A failure is not examined here: if the folder is missing, the save below fails and gives the
  // reason.
  std::filesystem::create_directories(std::filesystem::path(FDataFilename).parent_path(), ec);
  std::string error;
  if (!SaveXMLFile(XML, FDataFilename, &error)) {
    FLastError = "unable to save Settings File " + FDataFilename + ": " + error;
    return false;
  }
  return true;
}

// The caller holds FSettingsLock. The pointer belongs to the list, and a miss is recorded in
// FLastError.
TSettingsClass* TSettingsManager::Find(uint64_t handle) {
  for (const auto& s : FSettingsList)
    if (s->FHandle == handle) return s.get();
  FLastError = "Setting not found, illegal Handle";
  return nullptr;
}

// The caller holds FSettingsLock. A miss leaves FLastError alone, because for a registration it is
// the expected outcome.
TSettingsClass* TSettingsManager::FindByName(const std::string& group, const std::string& name) {
  for (const auto& s : FSettingsList)
    if (s->FGroupName == group && s->FIdent == name) return s.get();
  return nullptr;
}

// Returns false so that callers can record the error and fail in one statement. `expected` begins
// with a space because it directly follows the class name.
bool TSettingsManager::WrongType(TSettingsClass* setting, const char* expected) {
  FLastError = std::string("Setting has wrong type: ") + setting->ClassName() + expected;
  return false;
}

// Takes ownership just on success: after a null object or a name already in use the caller's
// pointer is unchanged.
uint64_t TSettingsManager::RegisterSettingsObject(const std::string& group, const std::string& name,
                                                  std::unique_ptr<TSettingsClass>& object) {
  if (object == nullptr) return kNoSetting;
  std::lock_guard lock(FSettingsLock);
  if (FindByName(group, name) != nullptr) {
    FLastError = "Settings with group " + group + " and name " + name + " is already registered.";
    return kNoSetting;
  }
  object->FGroupName = group;
  object->FIdent = name;
  // Missing elements are created at once, so a new setting has its place in the document; having
  // no value there yet, it starts with its default.
  const pugi::xml_node element = NamedChild(NamedChild(Base, "Group", group), "Setting", name);
  object->LoadFromXML(element, true);
  // The counter only goes up, so the handle of a removed setting is not given to another one.
  object->FHandle = FNextHandle++;
  FSettingsList.push_back(std::move(object));
  // Read from the list, since the move has emptied `object`.
  return FSettingsList.back()->FHandle;
}

namespace {
// The local pointer has the base type because the registration takes it by reference and moves
// from it. If the registration refuses, the new object is freed on return.
template <typename Setting, typename Value>
uint64_t RegisterNew(TSettingsManager& store, const std::string& group, const std::string& name,
                     Value value) {
  std::unique_ptr<TSettingsClass> object = std::make_unique<Setting>(value);
  return store.RegisterSettingsObject(group, name, object);
}
}  // namespace

uint64_t TSettingsManager::RegisterInteger(const std::string& group, const std::string& name,
                                           int64_t defaultValue) {
  return RegisterNew<TIntSetting>(*this, group, name, defaultValue);
}

uint64_t TSettingsManager::RegisterFloat(const std::string& group, const std::string& name,
                                         double defaultValue) {
  return RegisterNew<TFloatSetting>(*this, group, name, defaultValue);
}

uint64_t TSettingsManager::RegisterString(const std::string& group, const std::string& name,
                                          const std::string& defaultValue) {
  return RegisterNew<TStringSetting>(*this, group, name, defaultValue);
}

uint64_t TSettingsManager::RegisterBool(const std::string& group, const std::string& name,
                                        bool defaultValue) {
  return RegisterNew<TBooleanSetting>(*this, group, name, defaultValue);
}

// An unknown name gives kNoSetting and leaves the last error unchanged.
uint64_t TSettingsManager::GetSettingsHandle(const std::string& group, const std::string& name) {
  std::lock_guard lock(FSettingsLock);
  const TSettingsClass* s = FindByName(group, name);
  return s != nullptr ? s->FHandle : kNoSetting;
}

// Removes the stored element along with the object, so the next save no longer contains it and
// registering the name again starts from the default. Pointers obtained from GetSettingsObject for
// this handle become invalid.
void TSettingsManager::RemoveDefaultSetting(uint64_t handle) {
  std::lock_guard lock(FSettingsLock);
  auto it = std::find_if(FSettingsList.begin(), FSettingsList.end(),
                         [&](const auto& s) { return s->FHandle == handle; });
  if (it == FSettingsList.end()) return;
  const pugi::xml_node element = (*it)->Base;
  if (element && element.parent()) element.parent().remove_child(element);
  FSettingsList.erase(it);
}

// Document and registered objects are renamed together: lookups by name use the objects, the file
// uses the elements. Handles stay valid.
void TSettingsManager::RenameSettingGroup(const std::string& oldName, const std::string& newName) {
  std::lock_guard lock(FSettingsLock);
  pugi::xml_node group = FindNamedChild(Base, "Group", oldName);
  if (group) group.attribute("name") = newName.c_str();
  for (const auto& s : FSettingsList)
    if (s->FGroupName == oldName) s->FGroupName = newName;
}

// Common body for reading the current and the default value. On failure `value` is untouched and
// the reason is in the last error. Booleans are not converted from other types.
bool TSettingsManager::TryGetBoolOf(uint64_t handle, TValueKind kind, bool& value) {
  std::lock_guard lock(FSettingsLock);
  TSettingsClass* s = Find(handle);
  if (s == nullptr) return false;
  if (auto* b = dynamic_cast<TBooleanSetting*>(s)) {
    value = kind == TValueKind::Current ? b->Value : b->DefaultValue;
    return true;
  }
  return WrongType(s, " expected Bool");
}

bool TSettingsManager::TryGetFloatOf(uint64_t handle, TValueKind kind, double& value) {
  std::lock_guard lock(FSettingsLock);
  TSettingsClass* s = Find(handle);
  if (s == nullptr) return false;
  if (auto* f = dynamic_cast<TFloatSetting*>(s)) {
    value = kind == TValueKind::Current ? f->Value : f->DefaultValue;
    return true;
  }
  if (auto* i = dynamic_cast<TIntSetting*>(s)) {
    // Integers beyond 2^53 lose their last digits here: 9007199254740993 reads as
    // 9007199254740992.
    value = static_cast<double>(kind == TValueKind::Current ? i->Value : i->DefaultValue);
    return true;
  }
  return WrongType(s, " expected Float");
}

bool TSettingsManager::TryGetIntegerOf(uint64_t handle, TValueKind kind, int64_t& value) {
  std::lock_guard lock(FSettingsLock);
  TSettingsClass* s = Find(handle);
  if (s == nullptr) return false;
  if (auto* i = dynamic_cast<TIntSetting*>(s)) {
    value = kind == TValueKind::Current ? i->Value : i->DefaultValue;
    return true;
  }
  if (auto* f = dynamic_cast<TFloatSetting*>(s)) {
    const double v = kind == TValueKind::Current ? f->Value : f->DefaultValue;
    // The 32-bit range applies to converted floats alone; an integer setting is returned with its
    // full 64 bits.
    if (!FitsRounding(v)) return WrongType(s, " expected Int (and out of range to round)");
    // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    value = static_cast<int64_t>(RoundHalfEven(v));
    return true;
  }
  return WrongType(s, " expected Int");
}

bool TSettingsManager::TryGetStringOf(uint64_t handle, TValueKind kind, std::string& value) {
  std::lock_guard lock(FSettingsLock);
  TSettingsClass* s = Find(handle);
  if (s == nullptr) return false;
  if (auto* t = dynamic_cast<TStringSetting*>(s)) {
    value = kind == TValueKind::Current ? t->Value : t->DefaultValue;
    return true;
  }
  return WrongType(s, " expected String");
}

bool TSettingsManager::TryGetBool(uint64_t handle, bool& value) {
  return TryGetBoolOf(handle, TValueKind::Current, value);
}
bool TSettingsManager::TryGetFloat(uint64_t handle, double& value) {
  return TryGetFloatOf(handle, TValueKind::Current, value);
}
bool TSettingsManager::TryGetInteger(uint64_t handle, int64_t& value) {
  return TryGetIntegerOf(handle, TValueKind::Current, value);
}
bool TSettingsManager::TryGetString(uint64_t handle, std::string& value) {
  return TryGetStringOf(handle, TValueKind::Current, value);
}

// Falls back for an unknown handle as well as for a wrong type; the reason can still be read from
// LastError.
bool TSettingsManager::GetBool(uint64_t handle, bool defaultValue) {
  bool value = defaultValue;
  return TryGetBoolOf(handle, TValueKind::Current, value) ? value : defaultValue;
}
double TSettingsManager::GetFloat(uint64_t handle, double defaultValue) {
  double value = defaultValue;
  return TryGetFloatOf(handle, TValueKind::Current, value) ? value : defaultValue;
}
int64_t TSettingsManager::GetInteger(uint64_t handle, int64_t defaultValue) {
  int64_t value = defaultValue;
  return TryGetIntegerOf(handle, TValueKind::Current, value) ? value : defaultValue;
}
std::string TSettingsManager::GetString(uint64_t handle, const std::string& defaultValue) {
  std::string value;
  return TryGetStringOf(handle, TValueKind::Current, value) ? value : defaultValue;
}
// Returns the default given at registration. The argument counts just when the handle or the type
// does not fit.
bool TSettingsManager::GetBoolDefault(uint64_t handle, bool defaultValue) {
  bool value = defaultValue;
  return TryGetBoolOf(handle, TValueKind::Default, value) ? value : defaultValue;
}
double TSettingsManager::GetFloatDefault(uint64_t handle, double defaultValue) {
  double value = defaultValue;
  return TryGetFloatOf(handle, TValueKind::Default, value) ? value : defaultValue;
}
int64_t TSettingsManager::GetIntegerDefault(uint64_t handle, int64_t defaultValue) {
  int64_t value = defaultValue;
  return TryGetIntegerOf(handle, TValueKind::Default, value) ? value : defaultValue;
}
std::string TSettingsManager::GetStringDefault(uint64_t handle, const std::string& defaultValue) {
  std::string value;
  return TryGetStringOf(handle, TValueKind::Default, value) ? value : defaultValue;
}

// Changes the value in memory; the file follows with the next SaveSettings or when the store is
// destroyed.
bool TSettingsManager::SetBool(uint64_t handle, bool value) {
  std::lock_guard lock(FSettingsLock);
  TSettingsClass* s = Find(handle);
  if (s == nullptr) return false;
  if (auto* b = dynamic_cast<TBooleanSetting*>(s)) {
    b->Value = value;
    return true;
  }
  return WrongType(s, " expected Bool");
}

bool TSettingsManager::SetFloat(uint64_t handle, double value) {
  std::lock_guard lock(FSettingsLock);
  TSettingsClass* s = Find(handle);
  if (s == nullptr) return false;
  if (auto* f = dynamic_cast<TFloatSetting*>(s)) {
    f->Value = value;
    return true;
  }
  if (auto* i = dynamic_cast<TIntSetting*>(s)) {
    // A value out of range is refused, and the setting keeps its old one.
    if (!FitsRounding(value)) return WrongType(s, " expected Int (and out of range to round)");
    i->Value = static_cast<int64_t>(RoundHalfEven(value));
    return true;
  }
  return WrongType(s, " expected Float");
}

bool TSettingsManager::SetInteger(uint64_t handle, int64_t value) {
  std::lock_guard lock(FSettingsLock);
  TSettingsClass* s = Find(handle);
  if (s == nullptr) return false;
  if (auto* i = dynamic_cast<TIntSetting*>(s)) {
    i->Value = value;
    return true;
  }
  if (auto* f = dynamic_cast<TFloatSetting*>(s)) {
    // Converted to double at once, so integers beyond 2^53 may lose digits here as well.
    f->Value = static_cast<double>(value);
    return true;
  }
  return WrongType(s, " expected Int");
}

bool TSettingsManager::SetString(uint64_t handle, const std::string& value) {
  std::lock_guard lock(FSettingsLock);
  TSettingsClass* s = Find(handle);
  if (s == nullptr) return false;
  if (auto* t = dynamic_cast<TStringSetting*>(s)) {
    t->Value = value;
    return true;
  }
  return WrongType(s, " expected String");
}

// The lock covers the lookup alone, not later use of the object. The store keeps ownership, and
// the pointer is valid until the setting is removed or the store destroyed.
TSettingsClass* TSettingsManager::GetSettingsObject(uint64_t handle) {
  std::lock_guard lock(FSettingsLock);
  return Find(handle);
}

// Exports chosen settings below a node of the caller, creating group and setting elements as
// needed. The store's own file is not written.
bool TSettingsManager::SaveToXML(const THandleList& handles, pugi::xml_node base) {
  if (!base) return false;
  std::lock_guard lock(FSettingsLock);
  for (uint64_t handle : handles) {
    TSettingsClass* s = Find(handle);
    // Unknown handles are skipped and do not turn the result into false, though they do set the
    // last error.
    if (s == nullptr) continue;
    s->SaveToXML(NamedChild(NamedChild(base, "Group", s->FGroupName), "Setting", s->FIdent));
  }
  return true;
}

// Imports values from a foreign node into settings already registered. Settings the node does not
// mention keep their values, and entries nobody has registered are ignored.
bool TSettingsManager::LoadFromXML(pugi::xml_node base) {
  if (!base) return false;
  std::lock_guard lock(FSettingsLock);
  for (pugi::xml_node group : base.children("Group")) {
    const pugi::xml_attribute groupName = group.attribute("name");
    if (!groupName) continue;
    for (pugi::xml_node setting : group.children("Setting")) {
      const pugi::xml_attribute name = setting.attribute("name");
      if (!name) continue;
      // Passes false, where registration passes true, because this element belongs to the caller's
      // document and not to the store's.
      if (TSettingsClass* s = FindByName(groupName.value(), name.value())) s->LoadFromXML(setting, false);
    }
  }
  return true;
}

// Returns a copy made under the lock. Successful calls do not clear the text, so it is meaningful
// just after a call that failed.
std::string TSettingsManager::LastError() const {
  std::lock_guard lock(FSettingsLock);
  return FLastError;
}

}  // namespace vsk

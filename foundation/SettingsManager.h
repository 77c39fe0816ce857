#pragma once
// A persistent store of typed settings in one XML file. A part of the program registers each
// setting under a group and a name with a default and gets a handle; values are read and written
// through the handle, loaded at registration and written back to the file when the store is
// freed. Other parts store objects of their own by deriving from TSettingsClass.
//
// The store's lock guards its list of settings and every change of its XML document; a
// setting's value itself is expected to be used by one thread at a time. Operations never throw:
// they give false, kNoSetting or the caller's default, with the reason in LastError().

#include <pugixml.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vsk {

// The handle of no setting (all bits set).
inline constexpr uint64_t kNoSetting = ~uint64_t{0};

// One setting; the store that registers it owns it and binds it to its own "Setting" element.
class TSettingsClass {
 public:
  virtual ~TSettingsClass() = default;
  // Writes the value into `node`, or into the setting's own element when `node` is null.
  virtual void SaveToXML(pugi::xml_node node);
  // Reads the value from `node`; with `bind` the node becomes the setting's own element.
  virtual bool LoadFromXML(pugi::xml_node node, bool bind);
  // The class name shown in type errors.
  virtual const char* ClassName() const { return "TSettingsClass"; }

  const std::string& GroupName() const { return FGroupName; }
  const std::string& Ident() const { return FIdent; }
  pugi::xml_node BaseNode() const { return Base; }

 protected:
  // `node`, or the own element when `node` is null.
  pugi::xml_node Target(pugi::xml_node node) const { return node ? node : Base; }
  void Bind(pugi::xml_node node, bool bind) {
    if (bind) Base = node;
  }

  std::string FGroupName;
  std::string FIdent;
  pugi::xml_node Base;

 private:
  friend class TSettingsManager;
  uint64_t FHandle = kNoSetting;
};

class TIntSetting : public TSettingsClass {
 public:
  explicit TIntSetting(int64_t defaultValue = 0) : Value(defaultValue), DefaultValue(defaultValue) {}
  void SaveToXML(pugi::xml_node node) override;
  bool LoadFromXML(pugi::xml_node node, bool bind) override;
  const char* ClassName() const override { return "TIntSetting"; }
  int64_t Value;
  int64_t DefaultValue;
};

// Stored in single precision: files of the instrument's Windows software depend on that.
class TFloatSetting : public TSettingsClass {
 public:
  explicit TFloatSetting(double defaultValue = 0) : Value(defaultValue), DefaultValue(defaultValue) {}
  void SaveToXML(pugi::xml_node node) override;
  bool LoadFromXML(pugi::xml_node node, bool bind) override;
  const char* ClassName() const override { return "TFloatSetting"; }
  double Value;
  double DefaultValue;
};

class TStringSetting : public TSettingsClass {
 public:
  explicit TStringSetting(std::string defaultValue = {})
      : Value(defaultValue), DefaultValue(std::move(defaultValue)) {}
  void SaveToXML(pugi::xml_node node) override;
  bool LoadFromXML(pugi::xml_node node, bool bind) override;
  const char* ClassName() const override { return "TStringSetting"; }
  std::string Value;
  std::string DefaultValue;
};

// Stored as -1 for true and 0 for false.
class TBooleanSetting : public TSettingsClass {
 public:
  explicit TBooleanSetting(bool defaultValue = false) : Value(defaultValue), DefaultValue(defaultValue) {}
  void SaveToXML(pugi::xml_node node) override;
  bool LoadFromXML(pugi::xml_node node, bool bind) override;
  const char* ClassName() const override { return "TBooleanSetting"; }
  bool Value;
  bool DefaultValue;
};

// An array of integers, stored as child elements "Values"/"Value" with "count", "idx", "value".
class TIntArraySetting : public TSettingsClass {
 public:
  explicit TIntArraySetting(int64_t defaultValue = 0) : FDefaultValue(defaultValue) {}
  void SaveToXML(pugi::xml_node node) override;
  bool LoadFromXML(pugi::xml_node node, bool bind) override;
  const char* ClassName() const override { return "TIntArraySetting"; }

  int32_t GetNumValues() const { return static_cast<int32_t>(FValues.size()); }
  // The entry, or the default value for an index outside the array.
  int64_t GetValues(int32_t index) const;
  // Entries added at the end take the default value; existing ones keep theirs.
  void SetNumValues(int32_t count);
  // Grows the array to index + 1 when needed; a negative index is ignored.
  void SetValues(int32_t index, int64_t value);
  int64_t DefaultValue() const { return FDefaultValue; }
  void SetDefaultValue(int64_t value) { FDefaultValue = value; }

 private:
  std::vector<int64_t> FValues;
  int64_t FDefaultValue;
};

// The handles of the settings that TSettingsManager::SaveToXML writes.
class THandleList : public std::vector<uint64_t> {
 public:
  uint64_t AddHandle(uint64_t handle) {
    push_back(handle);
    return handle;
  }
};

class TSettingsManager {
 public:
  // Loads `fileName` when it exists. A file that is not well-formed XML is reported (message
  // handler and log), copied aside as "<name>_invalid_yyyymmdd-hhnnss<ext>" and replaced by
  // empty settings; when that copy fails, the damaged file is kept and never overwritten.
  explicit TSettingsManager(const std::string& fileName);
  // Saves the file; a failure is logged.
  ~TSettingsManager();
  TSettingsManager(const TSettingsManager&) = delete;
  TSettingsManager& operator=(const TSettingsManager&) = delete;

  // Writes every registered setting into the document and the document to a temporary file
  // that is then renamed into place.
  bool SaveSettings();

  uint64_t RegisterInteger(const std::string& group, const std::string& name, int64_t defaultValue);
  uint64_t RegisterFloat(const std::string& group, const std::string& name, double defaultValue);
  uint64_t RegisterString(const std::string& group, const std::string& name, const std::string& defaultValue);
  uint64_t RegisterBool(const std::string& group, const std::string& name, bool defaultValue);
  // Takes the object over on success (leaving `object` empty); on failure it stays the caller's.
  uint64_t RegisterSettingsObject(const std::string& group, const std::string& name,
                                  std::unique_ptr<TSettingsClass>& object);
  uint64_t GetSettingsHandle(const std::string& group, const std::string& name);
  // Removes the setting's element from the document and frees the setting.
  void RemoveDefaultSetting(uint64_t handle);
  void RenameSettingGroup(const std::string& oldName, const std::string& newName);

  bool GetBool(uint64_t handle, bool defaultValue);
  double GetFloat(uint64_t handle, double defaultValue);
  int64_t GetInteger(uint64_t handle, int64_t defaultValue);
  std::string GetString(uint64_t handle, const std::string& defaultValue);
  bool GetBoolDefault(uint64_t handle, bool defaultValue);
  double GetFloatDefault(uint64_t handle, double defaultValue);
  int64_t GetIntegerDefault(uint64_t handle, int64_t defaultValue);
  std::string GetStringDefault(uint64_t handle, const std::string& defaultValue);

  bool TryGetBool(uint64_t handle, bool& value);
  // An integer setting gives its value as a double.
  bool TryGetFloat(uint64_t handle, double& value);
  // A float setting gives its value rounded (halves to even) when within +-2147483647.
  bool TryGetInteger(uint64_t handle, int64_t& value);
  bool TryGetString(uint64_t handle, std::string& value);

  bool SetBool(uint64_t handle, bool value);
  // On an integer setting the rounded value, when within +-2147483647.
  bool SetFloat(uint64_t handle, double value);
  bool SetInteger(uint64_t handle, int64_t value);
  bool SetString(uint64_t handle, const std::string& value);

  TSettingsClass* GetSettingsObject(uint64_t handle);

  // Writes the listed settings under `base` in the store's layout; false only for a null base.
  bool SaveToXML(const THandleList& handles, pugi::xml_node base);
  // Loads every registered setting found under `base`; false only for a null base.
  bool LoadFromXML(pugi::xml_node base);

  std::string LastError() const;
  const std::string& FileName() const { return FDataFilename; }

 private:
  enum class TValueKind { Current, Default };
  bool LoadFile();
  void NewDocument();
  void RecoverFromParseError(const pugi::xml_parse_result& result, std::string_view source);
  TSettingsClass* Find(uint64_t handle);                                          // under the lock
  TSettingsClass* FindByName(const std::string& group, const std::string& name);  // under the lock
  bool WrongType(TSettingsClass* setting, const char* expected);                  // under the lock
  bool TryGetBoolOf(uint64_t handle, TValueKind kind, bool& value);
  bool TryGetFloatOf(uint64_t handle, TValueKind kind, double& value);
  bool TryGetIntegerOf(uint64_t handle, TValueKind kind, int64_t& value);
  bool TryGetStringOf(uint64_t handle, TValueKind kind, std::string& value);

  std::string FLastError;
  mutable std::mutex FSettingsLock;
  std::vector<std::unique_ptr<TSettingsClass>> FSettingsList;
  pugi::xml_document XML;
  pugi::xml_node Base;
  std::string FDataFilename;
  uint64_t FNextHandle = 1;
  bool FKeepDamagedFile = false;
};

// Receives the report of a damaged settings file (the GUI shows it in a message box); without
// a handler the report only goes to the log.
void SetSettingsMessageHandler(std::function<void(const std::string&)> handler);

// The store's log source "SettMgmt"; registered when the first store is created.
uint64_t SettingsLogSource();

}  // namespace vsk

#pragma once
// The script editor's open scripts with their selection, and a list of notify handlers called
// together. No Python state; GUI thread only.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vsk {

// One open script: a file, or a new one known only by its name until it is saved.
class TScript {
 public:
  // Reads the file's lines (none when it cannot be read); the name is its file-name part.
  explicit TScript(const std::string& AFullFileName);
  TScript(const std::string& AScriptName, const std::vector<std::string>& ScriptLines);

  const std::string& ScriptName() const { return FScriptName; }
  void SetScriptName(const std::string& Value) { FScriptName = Value; }
  const std::string& FullFileName() const { return FFullFileName; }
  // Also names the script after the file.
  void SetFullFileName(const std::string& Value);
  std::string FileName() const;
  std::vector<std::string>& Lines() { return FLines; }
  const std::vector<std::string>& Lines() const { return FLines; }
  bool HasChanges() const { return FHasChanges; }
  void SetHasChanges(bool Value) { FHasChanges = Value; }
  // The full path, or the name of a script never saved.
  const std::string& Key() const { return FFullFileName.empty() ? FScriptName : FFullFileName; }

  void Reload();
  // Whether the file was written since this script last read or wrote it.
  bool FileChangedOnDisk() const;
  // Writes the lines through a temporary file renamed into place; the change flag is cleared
  // only when that worked, else the reason is in `Error` and the file is as it was.
  bool SaveScript(std::string* Error = nullptr);

 private:
  std::string FScriptName;
  std::string FFullFileName;
  std::vector<std::string> FLines;
  bool FHasChanges = false;
  std::filesystem::file_time_type FFileTime{};  // the file's time when last read or written
};

// A script file's text as lines (LF or CR LF); the last line without a line end counts.
std::vector<std::string> SplitScriptLines(const std::string& Text);
// Lines written back with CR LF after each, as the editor hands them over.
std::string JoinScriptLines(const std::vector<std::string>& Lines);

struct TScriptListComparer {
  // Case-insensitive order of the two scripts' names (negative, 0, positive).
  static int32_t Compare(const TScript& Left, const TScript& Right);
};

class TScriptList {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TScript& operator[](int32_t Index) { return *FItems[static_cast<size_t>(Index)]; }
  const TScript& operator[](int32_t Index) const { return *FItems[static_cast<size_t>(Index)]; }

  // A file that exists, ends exactly in ".py" and is not yet listed; false otherwise.
  bool AddScript(const std::string& AFullfileName);
  // A new unsaved script named "Untitled.py" or the first free "Untitled_<i>.py"; its name.
  std::string AddWelcomeScript(const std::string& AScript);
  void Delete(int32_t Index);

  int32_t GetScriptIdxByName(const std::string& AScriptName) const;
  TScript* GetScriptByName(const std::string& AScriptName);
  TScript* GetScriptSelected();

  int32_t IndexSelected() const { return FIndexSelected; }
  void SetIndexSelected(int32_t Value) { FIndexSelected = Value; }

 private:
  void Append(std::unique_ptr<TScript> Script);

  std::vector<std::unique_ptr<TScript>> FItems;
  int32_t FIndexSelected = -1;
};

// A notify handler as code and data, so that the same handler can be found again to remove it.
struct TNotifyHandler {
  void (*Code)(void* Data, void* Sender) = nullptr;
  void* Data = nullptr;
  bool operator==(const TNotifyHandler&) const = default;
};

// A handler calling the member `Method` of `Object`.
template <auto Method, typename T>
TNotifyHandler MakeNotifyHandler(T* Object) {
  return TNotifyHandler{[](void* data, void* sender) { (static_cast<T*>(data)->*Method)(sender); }, Object};
}

class TNotifyEventList {
 public:
  void RegisterEvent(const TNotifyHandler& Event);
  // Removes the last registered copy equal to `Event`; nothing when none is.
  void UnregisterEvent(const TNotifyHandler& Event);
  void CallEvents(void* Sender) const;
  size_t Count() const { return FHookList.size(); }

 private:
  std::vector<std::unique_ptr<TNotifyHandler>> FHookList;
};

}  // namespace vsk

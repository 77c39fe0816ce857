#include "scripting/ScriptList.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include <strings.h>

#include "platform/AtomicFile.h"
#include "platform/FileRead.h"

namespace vsk {

namespace fs = std::filesystem;

std::vector<std::string> SplitScriptLines(const std::string& Text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < Text.size()) {
    size_t end = Text.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = Text.size();
    std::string line = Text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string JoinScriptLines(const std::vector<std::string>& Lines) {
  std::string text;
  for (const std::string& l : Lines) {
    text += l;
    text += "\r\n";
  }
  return text;
}

namespace {
std::vector<std::string> ReadLines(const std::string& path) {
  std::string bytes;
  if (path.empty() || !ReadFileBytes(path, bytes)) return {};
  return SplitScriptLines(bytes);
}

fs::file_time_type FileTime(const std::string& path) {
  std::error_code ec;
  const fs::file_time_type t = path.empty() ? fs::file_time_type{} : fs::last_write_time(path, ec);
  return ec ? fs::file_time_type{} : t;
}
}  // namespace

TScript::TScript(const std::string& AFullFileName)
    : FFullFileName(AFullFileName), FLines(ReadLines(AFullFileName)), FFileTime(FileTime(AFullFileName)) {
  FScriptName = FileName();
}

TScript::TScript(const std::string& AScriptName, const std::vector<std::string>& ScriptLines)
    : FScriptName(AScriptName), FLines(ScriptLines) {}

void TScript::SetFullFileName(const std::string& Value) {
  FFullFileName = Value;
  FScriptName = FileName();
}

std::string TScript::FileName() const {
  return fs::path(FFullFileName).filename().string();
}

void TScript::Reload() {
  FLines = ReadLines(FFullFileName);
  FFileTime = FileTime(FFullFileName);
  FHasChanges = false;
}

bool TScript::FileChangedOnDisk() const {
  return !FFullFileName.empty() && FileTime(FFullFileName) != FFileTime;
}

bool TScript::SaveScript(std::string* Error) {
  std::string why;
  if (FFullFileName.empty()) {
    why = "the script has no file";
  } else if (WriteFileAtomically(FFullFileName, JoinScriptLines(FLines), &why)) {
    FHasChanges = false;
    FFileTime = FileTime(FFullFileName);
    return true;
  }
  if (Error != nullptr) *Error = why;
  return false;
}

int32_t TScriptListComparer::Compare(const TScript& Left, const TScript& Right) {
  const int r = strcasecmp(Left.ScriptName().c_str(), Right.ScriptName().c_str());
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

void TScriptList::Append(std::unique_ptr<TScript> Script) {
  const TScript* selected = GetScriptSelected();
  const std::string key = selected != nullptr ? selected->Key() : std::string();
  FItems.push_back(std::move(Script));
  std::stable_sort(FItems.begin(), FItems.end(),
                   [](const auto& a, const auto& b) { return TScriptListComparer::Compare(*a, *b) < 0; });
  if (selected != nullptr) FIndexSelected = GetScriptIdxByName(key);
}

bool TScriptList::AddScript(const std::string& AFullfileName) {
  std::error_code ec;
  if (!fs::is_regular_file(AFullfileName, ec) || fs::path(AFullfileName).extension() != ".py") return false;
  for (const auto& s : FItems)
    if (s->FullFileName() == AFullfileName) return false;
  Append(std::make_unique<TScript>(AFullfileName));
  return true;
}

std::string TScriptList::AddWelcomeScript(const std::string& AScript) {
  std::string name = "Untitled.py";
  int32_t i = 0;
  for (bool clash = true; clash;) {
    clash = false;
    for (const auto& s : FItems) {
      if (s->ScriptName() == name) {
        name = "Untitled_" + std::to_string(i++) + ".py";
        clash = true;
        break;
      }
    }
  }
  Append(std::make_unique<TScript>(name, SplitScriptLines(AScript)));
  return name;
}

void TScriptList::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  FItems.erase(FItems.begin() + Index);
}

int32_t TScriptList::GetScriptIdxByName(const std::string& AScriptName) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i]->FullFileName() == AScriptName) return static_cast<int32_t>(i);
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i]->ScriptName() == AScriptName) return static_cast<int32_t>(i);
  return -1;
}

TScript* TScriptList::GetScriptByName(const std::string& AScriptName) {
  const int32_t i = GetScriptIdxByName(AScriptName);
  return i < 0 ? nullptr : FItems[static_cast<size_t>(i)].get();
}

TScript* TScriptList::GetScriptSelected() {
  return FIndexSelected >= 0 && FIndexSelected < Count() ? FItems[static_cast<size_t>(FIndexSelected)].get()
                                                         : nullptr;
}

void TNotifyEventList::RegisterEvent(const TNotifyHandler& Event) {
  FHookList.push_back(std::make_unique<TNotifyHandler>(Event));
}

void TNotifyEventList::UnregisterEvent(const TNotifyHandler& Event) {
  for (size_t i = FHookList.size(); i-- > 0;) {
    if (*FHookList[i] == Event) {
      FHookList.erase(FHookList.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

void TNotifyEventList::CallEvents(void* Sender) const {
  for (const auto& e : FHookList)
    if (e->Code != nullptr) e->Code(e->Data, Sender);
}

}  // namespace vsk

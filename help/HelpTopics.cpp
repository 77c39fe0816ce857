#include "help/HelpTopics.h"

#include <fstream>
#include <iterator>
#include <mutex>

#include "help/HelpMarkup.h"
#include "platform/Cp1252.h"
#include "platform/DynamicLibrary.h"
#include "platform/FileRead.h"
#include "platform/Text.h"
#include "platform/Utf8.h"

namespace vsk {
namespace {

std::mutex& FolderLock() {
  static std::mutex lock;
  return lock;
}
std::string& FolderOverride() {
  static std::string folder;
  return folder;
}

constexpr std::string_view kForbidden = "\"*/:<>?\\|";

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](size_t i) {
    const auto a = static_cast<uint8_t>(bytes[i]), b = static_cast<uint8_t>(bytes[i + 1]);
    return static_cast<uint32_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  };
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t cp = unit(i);
    if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < bytes.size()) {
      const uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else {
        cp = 0xFFFD;
      }
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

// Valid UTF-8 with U+FFFD for every malformed sequence.
std::string CleanUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) AppendUtf8(out, DecodeUtf8(bytes, i));
  return out;
}

}  // namespace

std::string HelpFolder() {
  {
    std::lock_guard lock(FolderLock());
    if (!FolderOverride().empty()) return FolderOverride();
  }
  const std::string program = ProgramFolder().string();
  return program.empty() ? std::string() : program + "/Help/";
}

std::string HintPath() {
  return HelpFolder();
}

void SetHelpFolder(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::lock_guard lock(FolderLock());
  FolderOverride() = std::move(folder);
}

THintKey ParseLongHint(std::string_view longHint) {
  THintKey k;
  if (longHint.empty() || longHint.find('\n') != std::string_view::npos ||
      longHint.find(':') != std::string_view::npos)
    return k;
  k.Names = true;
  const size_t at = longHint.find("@@");
  k.Core = std::string(longHint.substr(0, at));
  if (at != std::string_view::npos) k.Feed = std::string(longHint.substr(at + 2));
  k.Key = k.Core;
  for (char& c : k.Key)
    if (static_cast<unsigned char>(c) < 32 || kForbidden.find(c) != std::string_view::npos) c = '_';
  return k;
}

std::string GetHelpURL(std::string_view longHint) {
  const THintKey k = ParseLongHint(longHint);
  return k.Names && !k.Key.empty() ? HelpFolder() + k.Key + ".dvht" : std::string();
}

std::string GetHelpURL(std::string_view longHint, std::string& feed, std::string& htmlPage) {
  const THintKey k = ParseLongHint(longHint);
  if (!k.Names) return {};
  feed = k.Feed;
  if (k.Key.empty()) return {};
  htmlPage = HelpFolder() + k.Key + ".html";
  return HelpFolder() + k.Key + ".dvht";
}

std::string ShortHint(std::string_view hint) {
  return std::string(hint.substr(0, hint.find('|')));
}

std::string LongHint(std::string_view hint) {
  const size_t bar = hint.find('|');
  return bar == std::string_view::npos ? std::string() : std::string(hint.substr(bar + 1));
}

std::string GetSection(std::string_view text, TSectionKind kind) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const size_t start = upper.find(kSectionTags[kind]);
  if (start == std::string::npos) return {};
  std::string_view rest = text.substr(start + kSectionTags[kind].size());
  size_t end = rest.size();
  for (std::string_view tag : kSectionTags) end = std::min(end, rest.find(tag));
  const std::string_view section = Trimmed(rest.substr(0, end));
  // The equation section's definitions read their own fields back; the type is a word.
  return HoldsEscapedText(kind) ? UnescapeMarks(section) : std::string(section);
}

TSections GetAllSections(std::string_view text) {
  TSections sections;
  for (int k = 0; k < 5; ++k)
    sections[static_cast<size_t>(k)] = GetSection(text, static_cast<TSectionKind>(k));
  return sections;
}

std::string HelpTypeToStr(THelpType type) {
  switch (type) {
    case htEquation:
      return "Equation";
    case htControl:
      return "Control";
    default:
      return "Text";
  }
}

THelpType StrToHelpType(std::string_view text) {
  const std::string_view t = Trimmed(text);
  if (t == "Equation") return htEquation;
  if (t == "Control") return htControl;
  return htSimpleText;
}

TNewHelpwindowRequest ShiftStateToRequest(bool shift, bool ctrl) {
  return shift ? nhwrNewWin : ctrl ? nhwrNewTab : nhwrSecondary;
}

bool ReadTopicFile(const std::string& path, std::string& text) {
  std::string bytes;
  if (!ReadFileBytes(path, bytes)) return false;
  std::string utf8;
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0)
    utf8 = CleanUtf8(std::string_view(bytes).substr(3));
  else if (bytes.rfind("\xFF\xFE", 0) == 0)
    utf8 = Utf16ToUtf8(std::string_view(bytes).substr(2), false);
  else if (bytes.rfind("\xFE\xFF", 0) == 0)
    utf8 = Utf16ToUtf8(std::string_view(bytes).substr(2), true);
  else
    utf8 = Cp1252ToUtf8(bytes);
  // A list of lines joined with CR LF: CR LF, LF and a lone CR each end a line.
  text.clear();
  text.reserve(utf8.size() + utf8.size() / 16);
  bool first = true;
  for (size_t i = 0; i < utf8.size();) {
    size_t end = utf8.find_first_of("\r\n", i);
    const size_t lineEnd = end == std::string::npos ? utf8.size() : end;
    if (!first) text += "\r\n";
    text.append(utf8, i, lineEnd - i);
    first = false;
    if (end == std::string::npos) break;
    i = end + (utf8[end] == '\r' && end + 1 < utf8.size() && utf8[end + 1] == '\n' ? 2 : 1);
  }
  return true;
}

bool IsPlainPageName(std::string_view name) {
  return !name.empty() && name != "." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
         name.find("..") == std::string_view::npos;
}

}  // namespace vsk

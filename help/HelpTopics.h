#pragma once
// The help topics: ".dvht" topic files in the help folder beside the program, their five
// sections, and the help keys that controls carry in their hints ("short|key@@feed"). A key
// names both a topic file and an HTML help page of the help folder.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vsk {

enum TSectionKind : uint8_t { skType, skTitle, skHeader, skEquation, skText };
using TSections = std::array<std::string, 5>;

enum THelpType : uint8_t { htSimpleText, htEquation, htControl };
// Where a linked topic opens.
enum TNewHelpwindowRequest : uint8_t { nhwrSecondary, nhwrNewWin, nhwrNewTab };

// The tags that open the sections, in TSectionKind order.
inline constexpr std::array<std::string_view, 5> kSectionTags = {"@TYPE", "@TITLE", "@HEADER", "@EQUATION",
                                                                 "@TEXT"};

// "<program folder>/Help/" with the trailing separator, or the folder set for the process.
std::string HelpFolder();
std::string HintPath();
// Points the help folder elsewhere (tests, installations that keep it apart); empty restores
// the folder beside the program.
void SetHelpFolder(std::string folder);

// The parts of a long hint. `Names` is false when it carries no key (empty, or holding a line
// feed or a colon); then it is ordinary help text. `Key` is empty when nothing is left of it.
struct THintKey {
  bool Names = false;
  std::string Key;   // cleaned for use as a file name
  std::string Feed;  // behind the first "@@"
  std::string Core;  // the long hint up to the first "@@"
};
THintKey ParseLongHint(std::string_view longHint);

// The topic file of a long hint, empty when it names none.
std::string GetHelpURL(std::string_view longHint);
// As above; `feed` is set whenever the long hint names a key (also when the key turns out
// empty), `htmlPage` and the result only for a non-empty key. What is not set keeps its value.
std::string GetHelpURL(std::string_view longHint, std::string& feed, std::string& htmlPage);

// "short|long": the two parts of a hint (no "|": all of it is the short part).
std::string ShortHint(std::string_view hint);
std::string LongHint(std::string_view hint);

// A section of a topic's text, trimmed: it starts behind the first occurrence of its tag in any
// case and ends at the earliest following tag written in capitals.
std::string GetSection(std::string_view text, TSectionKind kind);
// The sections of free text (title, header, text), whose "@" the topic file escapes.
inline bool HoldsEscapedText(TSectionKind kind) {
  return kind == skTitle || kind == skHeader || kind == skText;
}
TSections GetAllSections(std::string_view text);

std::string HelpTypeToStr(THelpType type);
THelpType StrToHelpType(std::string_view text);
TNewHelpwindowRequest ShiftStateToRequest(bool shift, bool ctrl);

// The text of a topic file as UTF-8: UTF-8 or UTF-16 by byte-order mark, otherwise
// Windows-1252; its lines joined with CR LF. False when the file cannot be read.
bool ReadTopicFile(const std::string& path, std::string& text);

// A page name taken from a link ("/.Name" of a parameter link): accepted only as a plain name,
// with no separator, not "." and no "..".
bool IsPlainPageName(std::string_view name);

}  // namespace vsk

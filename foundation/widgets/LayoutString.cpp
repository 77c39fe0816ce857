/*
 * Converts between a list of frame identities and the single string that stores them. Parsing
 * first cuts the text into items as views into the caller's string, then splits each item at its
 * first two backslashes and copies the trimmed parts. Formatting adds no quotation marks or
 * escapes.
 */
#include "foundation/widgets/LayoutString.h"

namespace vsk {

namespace {

constexpr std::string_view kSeparator = "\xC2\xA7";  // "§" in UTF-8

bool IsLineBreak(char c) {
  return c == '\r' || c == '\n';
}

// Blanks and control characters; bytes of multi-byte UTF-8 characters are never among them.
bool IsTrimmed(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsTrimmed(s[b])) ++b;
  while (e > b && IsTrimmed(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::vector<std::string_view> SplitItems(std::string_view s) {
  std::vector<std::string_view> items;
  size_t i = 0;
  // The open quotation mark, 0 outside a quoted stretch. A mark that is never closed keeps the
  // rest of the string in one item.
  char quote = 0;
  while (i < s.size()) {
    while (i < s.size() && IsLineBreak(s[i])) ++i;
    const size_t head = i;
    while (i < s.size()) {
      const char c = s[i];
      if (quote) {
        if (c == quote) quote = 0;
        ++i;
        continue;
      }
      if (c == '"' || c == '\'') {
        quote = c;
        ++i;
        continue;
      }
      if (IsLineBreak(c) || s.substr(i, kSeparator.size()) == kSeparator) break;
      ++i;
    }
    if (i > head) items.push_back(s.substr(head, i - head));
    // Steps over the delimiter that ended the item: one byte for a line break, two for the UTF-8
    // separator.
    if (i < s.size()) i += IsLineBreak(s[i]) ? 1 : kSeparator.size();
  }
  return items;
}

}  // namespace

std::string FormatLayoutString(const std::vector<TFrameIdentity>& entries) {
  std::string out;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += kSeparator;
    out += entries[i].Base;
    out += '\\';
    out += entries[i].Group;
    out += '\\';
    out += entries[i].Value;
  }
  return out;
}

std::vector<TFrameIdentity> ParseLayoutString(std::string_view config) {
  std::vector<TFrameIdentity> entries;
  for (std::string_view item : SplitItems(config)) {
    const size_t p1 = item.find('\\');
    if (p1 == std::string_view::npos) continue;
    // Only the first two backslashes split: "a\b\c\d" has p1 = 1 and p2 = 3, giving base "a",
    // group "b" and value "c\d".
    const size_t p2 = item.find('\\', p1 + 1);
    if (p2 == std::string_view::npos) continue;
    TFrameIdentity e{Trim(item.substr(0, p1)), Trim(item.substr(p1 + 1, p2 - p1 - 1)),
                     Trim(item.substr(p2 + 1))};
    if (e.Group.empty() || e.Value.empty()) continue;
    entries.push_back(std::move(e));
  }
  return entries;
}

}  // namespace vsk

#include "help/TopicTemplate.h"

#include "help/HelpMarkup.h"
#include "platform/AtomicFile.h"

namespace vsk {

namespace {
std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}
}  // namespace

std::string MakeDefs(const TDefs& defs) {
  std::string section;
  for (size_t i = 0; i < defs.size(); ++i)
    section += "@DEF @Eq" + EscapeTagMarks(defs[i].Equation()) + "@EqEnd " + defs[i].CompiledEquation() +
               " " + EscapeTagMarks(defs[i].Text()) + "\r\n";
  return section;
}

std::string MakeTemplate(const TSections& sections) {
  std::string text;
  for (size_t kind = 0; kind < sections.size(); ++kind) {
    text += std::string(kSectionTags[kind]) + "\r\n";
    const std::string_view section = TrimRight(sections[kind]);
    if (section.empty()) continue;
    text +=
        (HoldsEscapedText(static_cast<TSectionKind>(kind)) ? EscapeTagMarks(section) : std::string(section)) +
        "\r\n";
  }
  return text;
}

std::string TopicLines(std::string_view text) {
  std::string lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    lines += std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    lines += "\r\n";
    if (end == std::string_view::npos) break;
    start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
  }
  return lines;
}

bool SaveTopicFile(const std::filesystem::path& path, std::string_view text, std::string* error) {
  return WriteFileAtomically(path, "\xEF\xBB\xBF" + TopicLines(text), error);
}

}  // namespace vsk

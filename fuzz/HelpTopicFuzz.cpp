// The help topic files ".dvht": a topic reads as UTF-8 text whose lines all end in CR LF,
// whatever its encoding, and each of its sections is trimmed and holds no section tag.

#include <array>

#include "fuzz/FuzzSupport.h"
#include "help/HelpTopics.h"
#include "platform/Utf8.h"

namespace vsk::fuzz {

namespace {

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    std::string again;
    AppendUtf8(again, DecodeUtf8(text, i));
    if (text.substr(start, i - start) != again) return false;
  }
  return true;
}

bool LinesEndInCrLf(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  }
  return true;
}

}  // namespace

int FuzzHelpTopic(const uint8_t* data, size_t size) {
  ScratchFolder scratch;
  const std::string path = scratch.Write("Topic.dvht", data, size);
  AllocationBound bound(size);
  std::string text;
  Check(NoThrow("reading a topic", [&] { return ReadTopicFile(path, text); }),
        "a topic file that exists reads");
  Check(IsUtf8(text), "a topic reads as UTF-8");
  Check(LinesEndInCrLf(text), "every line of a topic ends in CR LF");
  const TSections sections = NoThrow("taking the sections of a topic", [&] { return GetAllSections(text); });
  for (const std::string& section : sections) {
    Check(section.empty() || (static_cast<unsigned char>(section.front()) > ' ' &&
                              static_cast<unsigned char>(section.back()) > ' '),
          "a section is trimmed");
    for (std::string_view tag : kSectionTags)
      Check(section.find(tag) == std::string::npos, "a section holds no section tag");
  }
  return 0;
}

}  // namespace vsk::fuzz

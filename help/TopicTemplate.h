#pragma once
// The topic files as the topic editor writes them: the equation section made from the
// definitions, the whole topic from its five sections, and the file itself.

#include <filesystem>
#include <string>
#include <string_view>

#include "help/Expression.h"
#include "help/HelpTopics.h"

namespace vsk {

// One entry per definition in list order: "@DEF @Eq" equation "@EqEnd " code " " text CR LF.
std::string MakeDefs(const TDefs& defs);
// The five sections under their tags, each tag and each section that is not empty ended by CR LF;
// trailing blanks and line breaks of every section dropped, leading ones kept.
std::string MakeTemplate(const TSections& sections);
// The text split into lines (CR LF, LF or CR), each ended by CR LF.
std::string TopicLines(std::string_view text);
// Writes the lines of `text` as UTF-8 with a byte-order mark (which the reader takes, so no
// character is lost), through a temporary name.
bool SaveTopicFile(const std::filesystem::path& path, std::string_view text, std::string* error);

}  // namespace vsk

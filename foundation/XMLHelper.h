#pragma once
// Typed attribute access with defaults, one fixed number format for floats, paths of child
// elements, child lists and parse-error texts, for every XML file of the program. Node arguments
// may be null; a null node gives the default.

#include <pugixml.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <vector>
#include "platform/Text.h"

namespace vsk {

// The number format of XML attributes, whatever the user's locale: a full stop as decimal
// separator; a thousands separator is never accepted inside a number.
struct TXMLFormatSettings {
  char DecimalSeparator;
  char ThousandSeparator;
};
inline constexpr TXMLFormatSettings XMLFormatSettings{'.', ','};

using TPlainNodeList = std::vector<pugi::xml_node>;

// Strict decimal integers, blanks allowed around them; false when the text is not a number of
// that width.
bool TryParseInt32(std::string_view text, int32_t& value);
bool TryParseInt64(std::string_view text, int64_t& value);
// A number in the XML format ("1.5", "-2E-3", ".5", "INF", "NAN"), blanks allowed around it.
bool TryParseXMLFloat(std::string_view text, double& value);
// The same, rounded to single precision; false also for finite numbers outside its range.
bool TryParseXMLSingle(std::string_view text, float& value);
// The XML text of a number: the general format with 15 significant digits.
std::string FormatXMLFloat(double value);

std::string GetStringAttribute(pugi::xml_node node, const char* name, std::string_view defaultValue);
// Parsed as a 32-bit integer and widened; a missing attribute gives `defaultValue`, one that is
// not a 32-bit integer the low 32 bits of `defaultValue`, sign-extended.
int64_t GetIntAttribute(pugi::xml_node node, const char* name, int64_t defaultValue);
float GetFloatAttribute(pugi::xml_node node, const char* name, float defaultValue);
// "true" or "false" in any case, or a number (0 is false).
bool GetBoolAttribute(pugi::xml_node node, const char* name, bool defaultValue);
// The value widened to double with 15 significant digits: 0.1f is "0.100000001490116".
void SetFloatAttribute(pugi::xml_node node, const char* name, float value);
// Sets an attribute's text, appending the attribute when the node lacks it.
void SetAttribute(pugi::xml_node node, const char* name, std::string_view value);

// The first child element named names[0], in it the first named names[1], ... up to
// names[lastIndex]; null when a step is missing; the node itself when lastIndex < 0.
pugi::xml_node GetNodeByPath(pugi::xml_node node, std::span<const std::string> names, int lastIndex);
// The child nodes named `name` (exact case) in document order; every child node for an empty name.
TPlainNodeList GetChildNodes(pugi::xml_node node, std::string_view name);

// Where and why a document did not parse.
struct TXMLParseError {
  std::string Reason;
  int32_t Line = 0;     // 1-based
  int32_t LinePos = 0;  // 1-based position in the line
  std::string SrcText;  // the offending source line
};
TXMLParseError XMLParseErrorOf(const pugi::xml_parse_result& result, std::string_view source);
// "<reason> Line: <n>, Position: <n>. <first 100 characters of the source line>..."
std::string FormatEDOMParseError(const TXMLParseError& error);

// Reads the file `fileName` into `doc`; false when it cannot be read (the reason in `error`) or
// does not parse (`error` as FormatEDOMParseError gives it).
bool LoadXMLFile(const std::string& fileName, pugi::xml_document& doc, std::string& error,
                 unsigned options = pugi::parse_default);

// Writes the whole document that `node` belongs to, indented with tabs, to a temporary file
// and renames it into place (with a UTF-8 declaration when the document has none); false with the reason in
// `error` when that failed.
bool SaveXMLFile(pugi::xml_node node, const std::string& fileName, std::string* error);

// The first `count` characters (code points) of a UTF-8 text.
std::string_view Utf8Left(std::string_view text, size_t count);

}  // namespace vsk

/*
 * Converts between XML text and numbers, reads and writes attributes with defaults, and loads and
 * saves whole documents. The number parsers share one contract: surrounding blanks are trimmed,
 * the rest must be consumed to its end, and the output is written only on success. The attribute
 * getters build on that to fall back to their defaults. Loading keeps the source text at hand so
 * that a parse failure can be turned into a line, a position and an excerpt.
 */
#include "foundation/XMLHelper.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <limits>

#include "foundation/CommonFunctions.h"
#include "platform/AtomicFile.h"

namespace vsk {
namespace {

template <typename Int>
bool TryParseInteger(std::string_view text, Int& value) {
  text = Trimmed(text);
  // std::from_chars accepts a minus sign but no plus sign, so a leading plus is removed first.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty() || text[0] == '+') return false;
  Int parsed{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // A partial match fails, as in "12a", and so does a number too large for Int, such as 2147483648
  // for int32_t.
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  value = parsed;
  return true;
}

pugi::xml_attribute Attribute(pugi::xml_node node, const char* name) {
  return node ? node.attribute(name) : pugi::xml_attribute();
}

struct StringWriter : pugi::xml_writer {
  std::string Text;
  void write(const void* data, size_t size) override { Text.append(static_cast<const char*>(data), size); }
};

}  // namespace

bool SaveXMLFile(pugi::xml_node node, const std::string& fileName, std::string* error) {
  const pugi::xml_node root = node.root();
  if (!root) {
    if (error != nullptr) *error = "no document";
    return false;
  }
  StringWriter writer;
  // Printing a node adds no declaration of its own, so one is put in front unless the document
  // already starts with one.
  if (root.first_child().type() != pugi::node_declaration)
    writer.Text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  root.print(writer, "\t", pugi::format_indent, pugi::encoding_utf8);
  // The complete text is built in memory first, so the file is touched only once printing has
  // finished.
  return WriteFileAtomically(fileName, writer.Text, error);
}

// Counts characters, not bytes, and never cuts inside one: bytes of the form 10xxxxxx stay with
// their lead byte. For the bytes 61 C3 A9 62 and a count of 2 the result is the first three bytes.
// It is a view into text, which must outlive it.
std::string_view Utf8Left(std::string_view text, size_t count) {
  size_t i = 0;
  for (size_t chars = 0; i < text.size() && chars < count; ++chars) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

bool TryParseInt32(std::string_view text, int32_t& value) {
  return TryParseInteger(text, value);
}
bool TryParseInt64(std::string_view text, int64_t& value) {
  return TryParseInteger(text, value);
}

bool TryParseXMLFloat(std::string_view text, double& value) {
  text = Trimmed(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // The sign is already taken off, so a second one is refused here; std::from_chars would
  // otherwise accept the minus in "+-5".
  if (text.empty() || text[0] == '+' || text[0] == '-') return false;
  double parsed = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  value = negative ? -parsed : parsed;
  return true;
}

std::string FormatXMLFloat(double value) {
  return FormatFloatGeneral(value, 15);
}

std::string GetStringAttribute(pugi::xml_node node, const char* name, std::string_view defaultValue) {
  const pugi::xml_attribute a = Attribute(node, name);
  return a ? std::string(a.value()) : std::string(defaultValue);
}

int64_t GetIntAttribute(pugi::xml_node node, const char* name, int64_t defaultValue) {
  const pugi::xml_attribute a = Attribute(node, name);
  if (!a) return defaultValue;
  int32_t value = 0;
  if (TryParseInt32(a.value(), value)) return value;
  // Text that is no 32-bit integer gives the default cut to its low 32 bits, so 4294967297 becomes
  // 1. A missing attribute gives the default uncut.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(defaultValue)));
}

bool TryParseXMLSingle(std::string_view text, float& value) {
  double d = 0;
  if (!TryParseXMLFloat(text, d)) return false;
  // A finite number beyond the range of float, such as 1e39, is refused because converting it
  // would be undefined. Infinities and NaN pass through.
  if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) return false;
  value = static_cast<float>(d);
  return true;
}

float GetFloatAttribute(pugi::xml_node node, const char* name, float defaultValue) {
  const pugi::xml_attribute a = Attribute(node, name);
  float value = 0;
  return a && TryParseXMLSingle(a.value(), value) ? value : defaultValue;
}

bool GetBoolAttribute(pugi::xml_node node, const char* name, bool defaultValue) {
  const pugi::xml_attribute a = Attribute(node, name);
  if (!a) return defaultValue;
  const std::string_view text = Trimmed(a.value());
  double number = 0;
  // Numbers are tried before words: "0.0" is false and "-1" is true. Text that is neither a number
  // nor true or false gives the default.
  if (TryParseXMLFloat(text, number)) return number != 0;
  if (EqualsIgnoreCase(text, "true")) return true;
  if (EqualsIgnoreCase(text, "false")) return false;
  return defaultValue;
}

void SetAttribute(pugi::xml_node node, const char* name, std::string_view value) {
  if (!node) return;
  pugi::xml_attribute a = node.attribute(name);
  // An existing attribute is reused, since appending again would leave two of the same name.
  if (!a) a = node.append_attribute(name);
  a.set_value(std::string(value).c_str());
}

void SetFloatAttribute(pugi::xml_node node, const char* name, float value) {
  SetAttribute(node, name, FormatXMLFloat(static_cast<double>(value)));
}

pugi::xml_node GetNodeByPath(pugi::xml_node node, std::span<const std::string> names, int lastIndex) {
  // lastIndex is inclusive and clamped to the names given; -1 returns node itself. The size is
  // cast before the subtraction so that an empty list gives -1 instead of wrapping around. A
  // missing step ends the walk with a null node.
  const int last = std::min(lastIndex, static_cast<int>(names.size()) - 1);
  for (int i = 0; i <= last && node; ++i) node = node.child(names[i].c_str());
  return node;
}

TPlainNodeList GetChildNodes(pugi::xml_node node, std::string_view name) {
  TPlainNodeList list;
  for (pugi::xml_node child : node.children())
    if (name.empty() || name == child.name()) list.push_back(child);
  return list;
}

TXMLParseError XMLParseErrorOf(const pugi::xml_parse_result& result, std::string_view source) {
  TXMLParseError e;
  e.Reason = result.description();
  // The offset is clamped to the source, which keeps the scan below within bounds.
  const size_t offset = std::min(static_cast<size_t>(std::max<ptrdiff_t>(result.offset, 0)), source.size());
  size_t lineStart = 0;
  e.Line = 1;
  for (size_t i = 0; i < offset; ++i)
    if (source[i] == '\n') ++e.Line, lineStart = i + 1;
  e.LinePos = static_cast<int32_t>(offset - lineStart + 1);
  size_t lineEnd = source.find('\n', lineStart);
  if (lineEnd == std::string_view::npos) lineEnd = source.size();
  e.SrcText = source.substr(lineStart, lineEnd - lineStart);
  return e;
}

bool LoadXMLFile(const std::string& fileName, pugi::xml_document& doc, std::string& error, unsigned options) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) {
    error = "cannot read " + fileName;
    return false;
  }
  std::string source;
  try {
    // The stream buffer throws where reading fails underneath it (a folder opens, but reads fail).
    source.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    // Reading through stream buffer iterators does not mark the stream itself, so the failure is
    // recorded here for the check below.
    in.setstate(std::ios::badbit);
  }
  if (in.bad()) {
    error = "cannot read " + fileName;
    return false;
  }
  // load_buffer parses a copy, so source is still intact for the error excerpt.
  const pugi::xml_parse_result parsed = doc.load_buffer(source.data(), source.size(), options);
  if (parsed) return true;
  error = FormatEDOMParseError(XMLParseErrorOf(parsed, source));
  return false;
}

std::string FormatEDOMParseError(const TXMLParseError& error) {
  char position[64];
  // Two ints of at most 11 characters each plus the fixed text fit well within the 64 bytes.
  std::snprintf(position, sizeof position, " Line: %d, Position: %d. ", error.Line, error.LinePos);
  return std::string(Trimmed(error.Reason)) + position + std::string(Utf8Left(Trimmed(error.SrcText), 100)) +
         "...";
}

}  // namespace vsk

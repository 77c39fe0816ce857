/*
 * Reads and writes attributes of pugixml nodes for the database reader. The readers look the
 * attribute up by name and fall back to the caller's default when it is absent; the numeric ones
 * also do so when the text does not parse.
 */
#include "libs/devicecontrol/DeviceDatabase/XmlAttributes.h"

#include <sstream>

#include "libs/devicecontrol/TextFormat.h"

namespace dvdc {

std::string GetXMLAttr(const pugi::xml_node& node, const char* name, std::string_view defaultValue) {
  pugi::xml_attribute a = node.attribute(name);
  return a ? std::string(a.value()) : std::string(defaultValue);
}

int32_t GetXMLAttrInt(const pugi::xml_node& node, const char* name, int32_t defaultValue) {
  pugi::xml_attribute a = node.attribute(name);
  int32_t v = 0;
  return a && ParseInt32(a.value(), v) ? v : defaultValue;
}

int64_t GetXMLAttrInt64(const pugi::xml_node& node, const char* name, int64_t defaultValue) {
  pugi::xml_attribute a = node.attribute(name);
  int64_t v = 0;
  return a && ParseInt64(a.value(), v) ? v : defaultValue;
}

double GetXMLAttrFloat(const pugi::xml_node& node, const char* name, double defaultValue) {
  pugi::xml_attribute a = node.attribute(name);
  double v = 0;
  return a && ParseFloat(a.value(), v) ? v : defaultValue;
}

// The node is a handle, so the by-value copy still changes the caller's document.
void SetXMLAttr(pugi::xml_node node, const char* name, std::string_view value) {
  pugi::xml_attribute a = node.attribute(name);
  if (!a) a = node.append_attribute(name);
  // pugixml needs a zero-terminated string, which a string_view need not be.
  a.set_value(std::string(value).c_str());
}

std::string XMLText(const pugi::xml_node& node) {
  std::ostringstream out;
  node.print(out, "", pugi::format_raw);
  return out.str();
}

}  // namespace dvdc

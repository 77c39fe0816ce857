#pragma once
// Attribute access of the database reader: an attribute that is present but empty counts as
// present; numbers use a point as decimal separator.

#include <pugixml.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace dvdc {

std::string GetXMLAttr(const pugi::xml_node& node, const char* name, std::string_view defaultValue);
int32_t GetXMLAttrInt(const pugi::xml_node& node, const char* name, int32_t defaultValue);
int64_t GetXMLAttrInt64(const pugi::xml_node& node, const char* name, int64_t defaultValue);
double GetXMLAttrFloat(const pugi::xml_node& node, const char* name, double defaultValue);
inline bool HasXMLAttr(const pugi::xml_node& node, const char* name) {
  return static_cast<bool>(node.attribute(name));
}

// Sets an attribute, replacing one of the same name.
void SetXMLAttr(pugi::xml_node node, const char* name, std::string_view value);

// The element as one line of XML text (for messages).
std::string XMLText(const pugi::xml_node& node);

}  // namespace dvdc

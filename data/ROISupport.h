#pragma once
// Inside the region-of-interest module: the number formats of its XML form and its debug log.

#include <pugixml.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "data/ROIElement.h"

namespace vsk::roi {

// True when a debug line would be written; build its text only then.
inline bool DebugLogging() {
  return OnROILog.Write && OnROILog.IsEnabled && OnROILog.IsEnabled();
}
inline void DebugLog(const std::string& text) {
  if (OnROILog.Write) OnROILog.Write(text);
}

// Sets the attribute's text, appending the attribute when missing.
void SetAttribute(pugi::xml_node node, const char* name, std::string_view value);
// "true" or "false".
void SetBoolAttribute(pugi::xml_node node, const char* name, bool value);
// General format, up to 15 significant digits, full stop; NaN as "NaN".
void SetFloatAttribute(pugi::xml_node node, const char* name, double value);

// Each leaves `field` as it is when the attribute is missing or does not read as its type.
void ReadBoolAttribute(pugi::xml_node node, const char* name,
                       bool& field);  // true/false, any case, or an integer
void ReadInt32Attribute(pugi::xml_node node, const char* name, int32_t& field);
void ReadFloatAttribute(pugi::xml_node node, const char* name, double& field);

// One loop point as a line of its node text: both coordinates in scientific notation with 15
// significant digits and an exponent of at least three digits ("1.50000000000000E+002").
std::string LoopPointText(double x, double y);
// Two numbers separated by blanks; false for anything else.
bool ParseLoopPoint(std::string_view line, double& x, double& y);

}  // namespace vsk::roi

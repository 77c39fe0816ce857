/*
 * Moves an image's colour-scale lock and limits between the fields and the attributes of a
 * settings node. Loading replaces all four fields at once, using defaults for what is absent, and
 * saving writes all four.
 */
#include "liveview/RainbowLockSettings.h"

#include <cmath>

#include "foundation/XMLHelper.h"

namespace vsk {

namespace {
const char* BoolText(bool Value) { return Value ? "true" : "false"; }

double FloatAttribute(pugi::xml_node node, const char* name) {
  double value = 0;
  const pugi::xml_attribute a = node.attribute(name);
  // A number that is none (NaN, infinities) keeps the default.
  return a && TryParseXMLFloat(a.value(), value) && std::isfinite(value) ? value : 0.0;
}
}  // namespace

void TRainbowLockSettings::SaveToXML(pugi::xml_node node) {
  pugi::xml_node n = Target(node);
  if (!n) return;
  SetAttribute(n, "locked", BoolText(Locked));
  SetAttribute(n, "rainbow", BoolText(WithRainbowColors));
  SetAttribute(n, "minvalue", FormatXMLFloat(MinValue));
  SetAttribute(n, "maxvalue", FormatXMLFloat(MaxValue));
}

bool TRainbowLockSettings::LoadFromXML(pugi::xml_node node, bool bind) {
  Bind(node, bind);
  // Without a node the fields keep their earlier values; a caller that wants the defaults calls
  // Reset.
  if (!node) return false;
  Locked = GetBoolAttribute(node, "locked", false);
  WithRainbowColors = GetBoolAttribute(node, "rainbow", true);
  MinValue = FloatAttribute(node, "minvalue");
  MaxValue = FloatAttribute(node, "maxvalue");
  return true;
}

// Sets the same values that loading a node without attributes gives, and leaves the stored
// settings untouched until SaveToXML runs.
void TRainbowLockSettings::Reset() {
  Locked = false;
  WithRainbowColors = true;
  MinValue = MaxValue = 0;
}

}  // namespace vsk

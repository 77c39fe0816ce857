#pragma once
// The class tables through which the database texts choose a device or field class; both are
// searched in their fixed order.

#include <memory>
#include <string_view>

namespace dvdc {

class TDeviceEntry;
class TFieldEntry;

struct TDeviceClass {
  const char* ClassName;
  std::unique_ptr<TDeviceEntry> (*Create)();
};

struct TFieldClass {
  const char* ClassName;
  const char* TypeText;  // "Int", "Float", "Bool", "String"
  bool IsArray;
  std::unique_ptr<TFieldEntry> (*Create)(TDeviceEntry* parent);
};

// The first built-in class whose name equals the text without regard to case; any other text,
// the empty one included, makes a plug-in device.
const TDeviceClass& DeviceClassOf(std::string_view deviceType);
// The field class for a "type" text (case ignored) and array-ness; null when none matches.
const TFieldClass* FieldClassOf(std::string_view typeText, bool isArray);

}  // namespace dvdc

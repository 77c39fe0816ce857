/*
 * Turns the typed tag callback into writes on one header object, picking the stored type from the
 * tag's kind.
 */
#include "devices/HeaderEntry.h"

#include "data/HeaderEntries.h"

namespace vsk {

TOnAddHeaderEntry HeaderEntriesCallback(THeaderEntries& Header) {
  return [&Header](const void*, const std::string& Name, int32_t Index, TValueType ValueType,
                   const THeaderValue& Value) {
    // The kind must match the alternative held by Value: std::get throws std::bad_variant_access
    // for vtInteger with a double, say.
    switch (ValueType) {
      case vtInteger:
        Header.SetHeaderValue(Name, Index, htInt8, std::get<int64_t>(Value));
        break;
      case vtDouble:
        Header.SetHeaderValue(Name, Index, htFloat8, std::get<double>(Value));
        break;
      case vtBoolean:
        Header.SetHeaderValue(Name, Index, htBool8, std::get<bool>(Value));
        break;
      case vtString:
        Header.SetHeaderValue(Name, Index, htAnsiString, std::get<std::string>(Value));
        break;
    }
  };
}

}  // namespace vsk

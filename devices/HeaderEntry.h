#pragma once
// The header callback through which TCSPC devices and scanners describe a measurement: one call
// per typed tag, which the caller stores in the headers of the files it writes.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

namespace vsk {

class THeaderEntries;

// Kind of a header value; each kind carries one alternative of THeaderValue.
enum TValueType : uint8_t { vtInteger = 0, vtDouble = 1, vtBoolean = 2, vtString = 3 };

// vtInteger: int64_t, vtDouble: double, vtBoolean: bool, vtString: std::string (UTF-8).
using THeaderValue = std::variant<int64_t, double, bool, std::string>;

// Sender is the device or scanner that writes; Index is -1 for a single tag, otherwise the
// element number of an indexed tag. An empty function writes nothing.
using TOnAddHeaderEntry = std::function<void(const void* Sender, const std::string& Name, int32_t Index,
                                             TValueType ValueType, const THeaderValue& Value)>;

// A callback that stores every tag in `Header` (which must outlive it): integers as htInt8,
// doubles as htFloat8, booleans as htBool8, texts as htAnsiString. A tag that is already there
// takes the new value.
TOnAddHeaderEntry HeaderEntriesCallback(THeaderEntries& Header);

}  // namespace vsk

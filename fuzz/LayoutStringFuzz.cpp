// The layout string of a collector panel, kept in the settings: every entry read from it names a
// group and a value, and the entries the panel writes back read again as the same entries.

#include "foundation/widgets/LayoutString.h"
#include "fuzz/FuzzSupport.h"

namespace vsk::fuzz {

namespace {

// A name the unquoted, unescaped form cannot carry: a quotation mark opens a stretch that
// swallows separators, and a "§" or line break inside a quoted stretch stays in the name.
bool NeedsQuoting(const std::string& name) {
  return name.find_first_of("\"'\r\n") != std::string::npos || name.find("\xC2\xA7") != std::string::npos;
}

}  // namespace

int FuzzLayoutString(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  AllocationBound bound(size);
  const std::vector<TFrameIdentity> entries =
      NoThrow("reading a layout string", [&] { return ParseLayoutString(text); });
  bool writable = true;
  for (const TFrameIdentity& entry : entries) {
    Check(!entry.Group.empty() && !entry.Value.empty(), "every entry of a layout has a group and a value");
    writable =
        writable && !NeedsQuoting(entry.Base) && !NeedsQuoting(entry.Group) && !NeedsQuoting(entry.Value);
  }
  if (!writable) return 0;
  const std::string formatted =
      NoThrow("writing a layout string", [&] { return FormatLayoutString(entries); });
  Check(ParseLayoutString(formatted) == entries, "a written layout string reads back as the same entries");
  return 0;
}

}  // namespace vsk::fuzz

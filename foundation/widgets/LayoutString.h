#pragma once
// The layout string of a collector panel: which frames it shows, each named by the base, group
// and value names of its main frame, "base\group\value", the entries joined by "§" (U+00A7).
// Nothing is quoted or escaped, so only a value name may hold a backslash and no name a "§".
// The measurement page keeps the string in the setting "DropArea", the cockpit one per line.

#include <string>
#include <string_view>
#include <vector>

namespace vsk {

// The three names that find a frame anywhere in the program (UTF-8).
struct TFrameIdentity {
  std::string Base;
  std::string Group;
  std::string Value;
  bool operator==(const TFrameIdentity&) const = default;
};

// The entries joined by "§"; the empty string for none.
std::string FormatLayoutString(const std::vector<TFrameIdentity>& entries);

// The entries of a stored string, in order. Items are split at every "§" and line break, except
// inside a stretch opened by a single or double quotation mark and closed by the same mark (the
// marks stay in the item); line breaks before an item and empty items are dropped. An item needs
// two backslashes: base and group are the texts before and between them, the value all that
// follows (further backslashes included), each trimmed of blanks and control characters. Items
// without two backslashes or with an empty group or value are skipped; an empty base is kept.
// Duplicates are returned as they stand: the panel skips the frames it already shows.
std::vector<TFrameIdentity> ParseLayoutString(std::string_view config);

}  // namespace vsk

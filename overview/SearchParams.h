#pragma once
// What the data browser searches by: the process-wide registry of value names with their types
// (filled at start-up and by every header the browser reads), the names the parameter boxes
// list first, and the rule by which one folder's values satisfy a list of conditions.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/VarValue.h"

namespace vsk {

class TFolderEntry;

enum TRelation : uint8_t { reEqual, reGreaterThan, reSmallerThan, reContains };
// The relation box's signs, in the order of TRelation.
inline constexpr const char* kRelationSigns[] = {"=", ">", "<", "\u2208"};

enum TSearchParamType : uint8_t { spUnknown, spRating, spFloat, spInteger, spBool, spString, spDate, spTime };

struct TParamEntry {
  std::string Name;
  TSearchParamType SType = spUnknown;
  std::string VUnit;
  // shown = stored x VOOM (1e12 shows seconds as picoseconds).
  float VOOM = 1;
};

// The last registration of a name (compared exactly) wins; a new name is appended. Names of no
// known type (the fields of the device states that headers carry) are registered only while the
// registry holds fewer than kMaxParamNames: past that they are still searched for when typed, as
// every unregistered name is, but not offered, so that browsing many large device states neither
// fills the memory nor slows every later lookup.
inline constexpr size_t kMaxParamNames = 4096;
void RegisterParamType(std::string_view Name, TSearchParamType SType, std::string_view Unit = {},
                       float Factor = 1);
// A copy of the entry of exactly that name, else an unnamed spUnknown entry with factor 1.
TParamEntry TypeByParamName(std::string_view Name);
// Every registered name in registry order (a snapshot).
std::vector<std::string> RegisteredParamNames();
// Appends the name unless the list holds it in any letter case.
void RegisterGlobalFirst(std::string_view Name);
std::vector<std::string> GlobalFirstNames();
// Back to the start-up content (tests).
void ResetParamRegistry();

// One condition of a search.
struct TSearchParam {
  std::string Parameter;
  TRelation Relation = reEqual;
  TSearchParamType ValueType = spUnknown;
  TVarValue Value;
};

// True when the folder satisfies every condition in order; the matched texts go to the entry's
// SearchVals, one per condition. No conditions: every folder matches.
bool MatchSearchParams(TFolderEntry& Entry, const std::vector<TSearchParam>& Params);

// ASCII letters lower-cased, nothing else touched.
std::string LowerAscii(std::string_view Text);

}  // namespace vsk

/*
 * Keeps a process-wide table of value names with their types and units, plus a separate list of
 * names to show first, and tests one folder against a list of search conditions. The table is a
 * vector in registration order with a hash index beside it; both change together under one lock,
 * while the second list has its own. Readers get copies, so nothing handed out refers to guarded
 * storage. Matching uses neither registry: it takes rating, comment and device values straight
 * from the folder entry.
 */
#include "overview/SearchParams.h"

#include <cmath>
#include <mutex>
#include <unordered_map>

#include "data/TextFormats.h"
#include "overview/FolderEntries.h"

namespace vsk {

namespace {

// The load and search threads register while the GUI thread reads; the two locks are never held
// together.
std::mutex ParamTypeLock;
// Entries are appended or updated in place and removed only by a full reset, which is what keeps
// the positions stored in ParamTypeIndex valid.
std::vector<TParamEntry> ParamTypeList;
// Looked up by the caller's view of a name, without a copy of it.
struct TNameHash {
  using is_transparent = void;
  // The standard guarantees equal hashes for a string and a string_view of the same text, so
  // lookup by view finds keys stored as strings.
  size_t operator()(std::string_view Name) const { return std::hash<std::string_view>{}(Name); }
};
std::unordered_map<std::string, size_t, TNameHash, std::equal_to<>>
    ParamTypeIndex;  // name -> place in ParamTypeList
std::mutex GlobalFirstLock;
std::vector<std::string> GlobalFirstList;

// Takes no lock itself: it runs during static initialisation or from ResetParamRegistry, which
// already holds both locks.
void StartUpContent() {
  GlobalFirstList = {"Name",         "Rating",          "Comment",   "MeasurementType",
                     "Fluorophores", "DecayResolution", "Sync rate", "X position",
                     "Y position"};
  ParamTypeList = {{"Name", spString, "", 1},
                   {"Rating", spRating, "", 1},
                   {"Date", spDate, "", 1},
                   {"Time", spTime, "", 1},
                   {"Comment", spString, "", 1},
                   {"MeasurementType", spString, "", 1},
                   {"Fluorophores", spString, "", 1},
                   {"DecayResolution", spFloat, "ps", 1e12f},
                   {"Sync rate", spInteger, "Hz", 1},
                   {"X position", spFloat, "\u00b5m", 1},
                   {"Y position", spFloat, "\u00b5m", 1}};
  // Needed on a reset, because emplace leaves an existing key alone and would keep its old
  // position.
  ParamTypeIndex.clear();
  for (size_t i = 0; i < ParamTypeList.size(); ++i) ParamTypeIndex.emplace(ParamTypeList[i].Name, i);
}

// Must stay below the containers it fills, since objects of one source file are initialised in the
// order of their definition.
struct TStartUp {
  TStartUp() { StartUpContent(); }
} GStartUp;

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool TextHolds(std::string_view Folder, std::string_view Search, TRelation Relation) {
  // Greater and smaller compare text character by character, not by numeric value: "10" is smaller
  // than "9".
  const std::string f = LowerAscii(Folder), s = LowerAscii(Search);
  switch (Relation) {
    case reGreaterThan:
      return f > s;
    case reSmallerThan:
      return f < s;
    case reContains:
      // An empty search text is contained in nothing.
      return !s.empty() && f.find(s) != std::string::npos;
    case reEqual:
      return f == s;
  }
  return false;
}

double SearchNumber(const TVarValue& Value) {
  double d = 0;
  // The text form is tried first and the variant's own conversion second. A value that neither can
  // read is searched for as 0.
  if (TryParseFloatLocale(Value.AsString(), d)) return d;
  try {
    return Value.AsDouble();
  } catch (const EVariantError&) {
    return 0;
  }
}

}  // namespace

std::string LowerAscii(std::string_view Text) {
  std::string s(Text);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

void RegisterParamType(std::string_view Name, TSearchParamType SType, std::string_view Unit, float Factor) {
  std::lock_guard lock(ParamTypeLock);
  if (const auto it = ParamTypeIndex.find(Name); it != ParamTypeIndex.end()) {
    TParamEntry& e = ParamTypeList[it->second];
    e.SType = SType;
    e.VUnit = std::string(Unit);
    e.VOOM = Factor;
    return;
  }
  // The cap affects only new names without a type. With 4096 entries a new spFloat name still
  // becomes entry 4097, while a new spUnknown one is dropped; names already present were updated
  // above.
  if (SType == spUnknown && ParamTypeList.size() >= kMaxParamNames) return;
  // The size before push_back is the index the new entry will get, so this line has to come first.
  ParamTypeIndex.emplace(std::string(Name), ParamTypeList.size());
  ParamTypeList.push_back({std::string(Name), SType, std::string(Unit), Factor});
}

TParamEntry TypeByParamName(std::string_view Name) {
  std::lock_guard lock(ParamTypeLock);
  const auto it = ParamTypeIndex.find(Name);
  // The copy is made while the lock is held; a reference could dangle once another thread's
  // registration makes the vector grow.
  return it == ParamTypeIndex.end() ? TParamEntry{} : ParamTypeList[it->second];
}

std::vector<std::string> RegisteredParamNames() {
  std::lock_guard lock(ParamTypeLock);
  std::vector<std::string> names;
  names.reserve(ParamTypeList.size());
  for (const TParamEntry& e : ParamTypeList) names.push_back(e.Name);
  return names;
}

void RegisterGlobalFirst(std::string_view Name) {
  std::lock_guard lock(GlobalFirstLock);
  for (const std::string& n : GlobalFirstList)
    if (EqualNoCase(n, Name)) return;
  GlobalFirstList.emplace_back(Name);
}

std::vector<std::string> GlobalFirstNames() {
  std::lock_guard lock(GlobalFirstLock);
  return GlobalFirstList;
}

void ResetParamRegistry() {
  // StartUpContent rewrites both lists, so both locks are needed; scoped_lock acquires the pair
  // without risk of deadlock.
  std::scoped_lock lock(ParamTypeLock, GlobalFirstLock);
  StartUpContent();
}

bool MatchSearchParams(TFolderEntry& Entry, const std::vector<TSearchParam>& Params) {
  for (const TSearchParam& p : Params) {
    std::string matched;
    if (p.Parameter == "Rating") {
      // Text that is no integer searches for -1, so "greater than" then accepts a rating of 0. For
      // ratings reContains works like reEqual.
      int32_t want = -1;
      if (!TryStrToInt32(p.Value.AsString(), want)) want = -1;
      const bool holds = p.Relation == reGreaterThan   ? Entry.FRating > want
                         : p.Relation == reSmallerThan ? Entry.FRating < want
                                                       : Entry.FRating == want;
      if (!holds) return false;
      matched = std::to_string(Entry.FRating);
    } else if (p.Parameter == "Comment") {
      if (!TextHolds(Entry.Comment, p.Value.AsString(), p.Relation)) return false;
      matched = Entry.Comment;
    } else {
      const TDeviceEntry* d = Entry.GetDevEntryByName(p.Parameter);
      // A folder that lacks the value fails the condition whatever the relation is.
      if (d == nullptr) return false;
      if (d->UseNumValue) {
        // The tolerance is absolute and also bounds the strict relations: 4e-12 and 4.05e-12
        // differ by 5e-14, so they count as equal and neither is greater or smaller.
        constexpr double kTolerance = 1e-13;
        const double want = SearchNumber(p.Value);
        const bool same = std::fabs(d->NumValue - want) <= kTolerance;
        const bool holds = p.Relation == reGreaterThan   ? !same && d->NumValue > want
                           : p.Relation == reSmallerThan ? !same && d->NumValue < want
                                                         : same;
        if (!holds) return false;
      } else if (!TextHolds(d->Value, p.Value.AsString(), p.Relation)) {
        return false;
      }
      matched = d->Value;
    }
    // Appended as each condition passes and not cleared here first, so after a false result the
    // entry can hold texts of the earlier conditions.
    Entry.FSearchVals.push_back(std::move(matched));
  }
  return true;
}

}  // namespace vsk

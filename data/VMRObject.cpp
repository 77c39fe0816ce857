/*
 * Gives catalog objects their header of tags, their graph of sources and dependants, and their
 * loading and saving. An object made from a catalog entry starts unloaded; a parameter lookup
 * reads just its header through EnsureHeader and may go on to the sources, while LoadFromFile
 * reads the object once. Saving is split in two: PrepareSave loads, names and fills the header,
 * then WriteSave writes and commits the file, which lets SaveSideBySide prepare in sequence and
 * write on several threads. Failures are kept in FLastError and logged, and damage that reading
 * can get past is collected in FDamage.
 */
#include "data/VMRObject.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>
#include <typeinfo>

#include "data/FileIO.h"
#include "data/TextFormats.h"
#include "data/VMRCatalog.h"
#include "platform/AtomicFile.h"

namespace vsk {

TVMRLogHook OnVMRLog;

namespace {

constexpr int32_t kIconSize = 128;
// Four leading bytes, then 128 × 128 pixels of 4 bytes: 4 + 65536 = 65540 bytes.
constexpr int64_t kPreviewBytes = 4 + kIconSize * kIconSize * 4;

// A static inside a function is built on first use, so the value can be set or read during
// start-up whatever the order in which source files are initialised.
TCreatorSoftware& MutableCreatorSoftware() {
  static TCreatorSoftware creator;
  return creator;
}
std::string& MutableCreatorSerial() {
  static std::string serial;
  return serial;
}
std::string& MutableSystemSerial() {
  static std::string serial;
  return serial;
}

// What a header read that failed with `code` found, for the messages.
std::string HeaderFailure(int32_t code, const THeaderEntries& header) {
  const std::string tags = std::to_string(header.GetCount()) + (header.GetCount() == 1 ? " tag" : " tags");
  switch (code) {
    case lhCannotOpen:
      return "the file cannot be opened";
    case lhWrongMagic:
      return "the file is of another kind";
    case lhUnknownType:
      return "a tag of an unknown type follows the first " + tags;
    case lhReadError:
      return "the file ends inside its header, after " + tags + ", before \"" + std::string(kHeaderEnd) +
             "\"";
    default:
      return "the header cannot be read";
  }
}

// The notes of damage one object keeps: enough to say what is wrong, bounded for a file that is
// wrong everywhere.
constexpr int32_t kMaxDamageNotes = 8;

// Removes one occurrence only: LinkSource adds one entry on each side per link, and
// UnlinkFromGraph calls this once per entry.
void EraseOnce(std::vector<TVMRObject*>& list, const TVMRObject* object) {
  const auto it = std::find(list.begin(), list.end(), object);
  if (it != list.end()) list.erase(it);
}

}  // namespace

const TCreatorSoftware& CreatorSoftware() {
  return MutableCreatorSoftware();
}
void SetCreatorSoftware(std::string name, std::string version, int32_t build) {
  MutableCreatorSoftware() = {std::move(name), std::move(version), build};
}
const std::string& CreatorSerial() {
  return MutableCreatorSerial();
}
void SetCreatorSerial(std::string serial) {
  MutableCreatorSerial() = std::move(serial);
}
const std::string& SystemSerial() {
  return MutableSystemSerial();
}
void SetSystemSerial(std::string serial) {
  MutableSystemSerial() = std::move(serial);
}

// Classes are compared by address, which works because StaticClass returns the same static record
// each time. The walk starts at the class itself, so a class inherits from itself, and ends at the
// null parent of the root.
bool TVMRClassInfo::InheritsFrom(const TVMRClassInfo& other) const {
  for (const TVMRClassInfo* c = this; c; c = c->Parent)
    if (c == &other) return true;
  return false;
}

const TVMRClassInfo& TVMRObject::StaticClass() {
  static const TVMRClassInfo info{"TVMRObject",
                                  nullptr,
                                  "Data",
                                  ".dvdat",
                                  "DVDATA",
                                  "Object",
                                  &detail::CreateFromEntry<TVMRObject>,
                                  &detail::CreateNew<TVMRObject>};
  return info;
}

// --- construction ------------------------------------------------------------------------

TVMRObject::TVMRObject(TVMRCatalog* catalog)
    : FCatalog(catalog), FIconBitmap(kIconSize, kIconSize), FDataStatus(dsLoaded) {}

// Only the catalog is taken from the entry here. The status dsNotLoaded makes LoadFromFile read
// the file later, whereas a new object starts as dsLoaded because it has nothing to read.
TVMRObject::TVMRObject(TVMRCatalogEntry& entry)
    : FCatalog(entry.Catalog()), FIconBitmap(kIconSize, kIconSize), FDataStatus(dsNotLoaded) {}

TVMRObject::~TVMRObject() {
  // Neighbours hold plain pointers to this object, so they must drop them before it goes.
  UnlinkFromGraph();
  if (FCatalog) FCatalog->Detach(this);
}

// Each loop changes the neighbour's list and not the one it runs over; that holds because
// AddNewSource refuses an object as its own source. The own lists are cleared last, when both
// directions have been visited.
void TVMRObject::UnlinkFromGraph() {
  for (TVMRObject* dependant : FDependants) EraseOnce(dependant->FSources, this);
  for (TVMRObject* source : FSources) EraseOnce(source->FDependants, this);
  FDependants.clear();
  FSources.clear();
}

// --- identity and logging ----------------------------------------------------------------

std::string TVMRObject::FullPath() const {
  // Folder and name are joined without a separator, so the base folder has to end in one. Without
  // a catalog the result is the bare file name.
  return (FCatalog ? FCatalog->BaseFolder() : std::string()) + FFileName;
}

const std::string& TVMRObject::Name() {
  EnsureLoaded();
  return FName;
}

void TVMRObject::Log(int32_t severity, const std::string& text) const {
  // While SaveSideBySide has a worker on this object the messages are collected, so the hook is
  // not called from the worker threads; they are passed on after the writers have ended.
  if (FDeferredLog)
    FDeferredLog->emplace_back(severity, text);
  else if (OnVMRLog)
    OnVMRLog(severity, text);
}

void TVMRObject::NoteDamage(const std::string& what) {
  // Beyond the eighth note neither the text nor the log grows. LoadFromStream resets the counter
  // together with the text.
  if (FDamageNotes >= kMaxDamageNotes) return;
  ++FDamageNotes;
  FDamage += (FDamage.empty() ? "" : ". ") + what;
  Log(2, ClassName() + ": " + FullPath() + " is damaged: " + what);
}

std::string TVMRObject::GetDamage() {
  EnsureLoaded();
  return FDamage;
}

void TVMRObject::Fail(int32_t severity, std::string_view operation, std::string error) {
  // The stored error is the bare text; class and operation appear in the log alone. `operation`
  // therefore brings its own punctuation: ".SaveToFile: " gives "TVMRObject.SaveToFile: " and then
  // the error.
  FLastError = std::move(error);
  Log(severity, ClassName() + std::string(operation) + FLastError);
}

// --- header and parameters ---------------------------------------------------------------

void TVMRObject::ResetHeader() {
  FHeaderEntries.reset();
  FHeaderFromFile = false;
}

// True means that a header object exists, not that it was read without error.
bool TVMRObject::EnsureHeader(std::string_view operation, bool createWhenNoFile) {
  if (FHeaderEntries) return true;
  if (!FFileName.empty()) {
    FHeaderEntries = std::make_unique<THeaderEntries>(FullPath());
    const int32_t code = FHeaderEntries->LoadHeader(GetDefaultFileMagic(), false);
    if (code != lhOK) {
      Fail(3, operation,
           "Error load Header data from \"" + FFileName + "\". Error Code: " + std::to_string(code) + " (" +
               HeaderFailure(code, *FHeaderEntries) + ")");
    } else {
      // Set for a complete read only. LoadFromStream relies on it to skip a second read, and
      // HeaderSealStatus to know that there is a file to check.
      FHeaderFromFile = true;
    }
    // After a failed read the header object stays, with the tags it got, so later lookups neither
    // read the file again nor repeat the message. LoadFromStream still tries anew, as
    // FHeaderFromFile is false.
    return true;
  }
  // A lookup must not create a header: it stays null, and GetParameter goes on to the sources.
  if (!createWhenNoFile) return false;
  CreateBaseHeaders();
  return true;
}

// An object with a file gets its stored header first, so a new value joins the existing tags; one
// without a file gets the base tags.
THeaderEntries* TVMRObject::MutableHeader() {
  EnsureHeader(".SetParameter: ", true);
  return FHeaderEntries.get();
}

void TVMRObject::CreateBaseHeaders() {
  // The header object must exist before the rest runs. With FHeaderEntries still null,
  // UpdatePreviewPicture would go through AddParameter and MutableHeader back into this method.
  if (!FHeaderEntries) FHeaderEntries = std::make_unique<THeaderEntries>();
  THeaderEntries& h = *FHeaderEntries;
  h.AddEntry(kFastLoadEnd, -1, htEmpty8);
  h.AddEntry(kHeaderEnd, -1, htEmpty8);
  // The stored type lacks the first letter of the class name: "TVMRObject" becomes "VMRObject". An
  // empty class name would make substr throw.
  h.SetHeaderValue("VMRType", -1, htAnsiString, ClassName().substr(1));
  h.SetHeaderValue("File_GUID", -1, htAnsiString, GUIDToString(FGUID));
  h.SetHeaderValue("VMRCatalogGUID", -1, htAnsiString, GUIDToString(FCatalog ? FCatalog->GUID() : TGUID{}));
  // PrepareSave calls this method on every save, so the stored time is that of the latest save.
  h.SetHeaderValue("File_CreatingTime", -1, htDateTime, TVarValue::DateTime(NowAsDateTime()));
  const TCreatorSoftware& creator = CreatorSoftware();
  h.SetHeaderValue("CreatorSW_Name", -1, htAnsiString, creator.Name);
  h.SetHeaderValue("CreatorSW_Version", -1, htAnsiString, creator.Version);
  h.SetHeaderValue("CreatorSW_SVNBuild", -1, htInt8, creator.Build);
  // An unset serial writes no tag at all, and leaves one that the header already holds as it is.
  if (!CreatorSerial().empty()) h.SetHeaderValue("CreatorSW_Serial", -1, htAnsiString, CreatorSerial());
  if (!SystemSerial().empty()) h.SetHeaderValue("SystemSerial", -1, htAnsiString, SystemSerial());
  // Parents are numbered in the order of FSources: two sources give the indices 0 and 1.
  for (size_t i = 0; i < FSources.size(); ++i)
    h.SetHeaderValue("VMRParentGUID", static_cast<int32_t>(i), htAnsiString,
                     GUIDToString(FSources[i]->GUID()));
  h.SetHeaderValue("VMRName", -1, htWideString, FName);
  h.SetHeaderValue("VMRBaseType", -1, htAnsiString, GetBaseType());
  UpdatePreviewPicture();
}

TBaseHeaderEntry* TVMRObject::AddParameter(std::string_view ident, int32_t idx, THeaderTypes typ) {
  THeaderEntries* header = MutableHeader();
  return header ? header->AddEntryGet(ident, idx, typ) : nullptr;
}

void TVMRObject::SetParameter(std::string_view ident, int32_t idx, THeaderTypes typ, const TVarValue& value) {
  if (THeaderEntries* header = MutableHeader()) header->SetHeaderValue(ident, idx, typ, value);
}

// Works on a header already in memory. It neither loads nor creates one, so without a header the
// call does nothing.
void TVMRObject::RemoveParameter(std::string_view ident, int32_t idx) {
  if (FHeaderEntries) FHeaderEntries->RemoveEntry(ident, idx);
}

// This and the other Own... readers look at the header in memory alone: no file is read, no source
// is asked and a missing tag is not reported. Without a header they behave as if the tag were
// absent.
TBaseHeaderEntry* TVMRObject::OwnTag(std::string_view ident, int32_t idx) const {
  return FHeaderEntries ? FHeaderEntries->GetEntryByName(ident, idx) : nullptr;
}

int64_t TVMRObject::OwnInt(std::string_view ident, int32_t idx, int64_t fallback) const {
  return FHeaderEntries ? FHeaderEntries->GetEntryValueAsInt(ident, idx, fallback) : fallback;
}

double TVMRObject::OwnFloat(std::string_view ident, int32_t idx, double fallback) const {
  return FHeaderEntries ? FHeaderEntries->GetEntryValueAsFloat(ident, idx, fallback) : fallback;
}

bool TVMRObject::OwnBool(std::string_view ident, int32_t idx, bool fallback) const {
  return FHeaderEntries ? FHeaderEntries->GetEntryValueAsBool(ident, idx, fallback) : fallback;
}

std::string TVMRObject::OwnString(std::string_view ident, int32_t idx) const {
  return FHeaderEntries ? FHeaderEntries->GetEntryValueAsString(ident, idx, {}) : std::string();
}

void TVMRObject::SetOrRemoveParameter(std::string_view ident, int32_t idx, bool present, THeaderTypes typ,
                                      const TVarValue& value) {
  if (present)
    SetParameter(ident, idx, typ, value);
  else
    RemoveParameter(ident, idx);
}

bool TVMRObject::StoreFloatArray(std::string_view ident, int32_t idx, std::vector<double> values) {
  auto* array = dynamic_cast<TFloatArray*>(AddParameter(ident, idx, htFloatArray));
  // The cast gives null for no tag as well as for a tag of another class; in both cases the values
  // are not stored and the caller gets false.
  if (!array) {
    Fail(3, ".SaveToStream: ", "Tag \"" + std::string(ident) + "\" is not a float array");
    return false;
  }
  array->SetValues(std::move(values));
  return true;
}

bool TVMRObject::StoreBlob(std::string_view ident, int32_t idx, std::vector<uint8_t> bytes) {
  auto* blob = dynamic_cast<TBinaryBlob*>(AddParameter(ident, idx, htBinaryBlob));
  if (!blob) {
    Fail(3, ".SaveToStream: ", "Tag \"" + std::string(ident) + "\" is not a binary blob");
    return false;
  }
  blob->SetBytes(std::move(bytes));
  return true;
}

// Reads exactly `count` values or fails and leaves `target` untouched. For a count of 100, an
// array of 90 is refused, while one of 120 is read up to the 100th value and noted as damage.
// `count` must not be negative, since it serves as an offset into the values.
bool TVMRObject::ReadFloatArray(std::string_view ident, int32_t idx, int64_t count,
                                std::vector<double>& target) {
  TBaseHeaderEntry* tag = OwnTag(ident, idx);
  auto* array = dynamic_cast<TFloatArray*>(tag);
  std::string error;
  if (!tag) {
    error = "Tag \"" + std::string(ident) + "\" not found";
  } else if (!array) {
    error = "Tag \"" + std::string(ident) + "\" is not a float array";
  } else if (array->Count() < count) {
    error = "Tag \"" + std::string(ident) + "\" holds " + std::to_string(array->Count()) +
            " values, fewer than " + std::to_string(count);
  } else if (count > 0 && !array->EnsureLoaded()) {
    // Reached for a positive count only; when no values are wanted, the data need not be readable.
    error = "Tag \"" + std::string(ident) + "\" cannot be read";
  }
  if (!error.empty()) {
    Fail(3, ".LoadFromStream: ", error);
    return false;
  }
  if (array->Count() > count)
    NoteDamage("\"" + std::string(ident) + "\" holds " + std::to_string(array->Count()) +
               " values, more than the " + std::to_string(count) + " it is counted to hold; the first " +
               std::to_string(count) + " are read");
  const std::vector<double>& values = array->Values();
  // `values` refers to the array's own storage, so the copy has to be made before UnloadBinary.
  target.assign(values.begin(), values.begin() + count);
  array->UnloadBinary();  // the file holds the values; the object keeps its own copy
  return true;
}

// The fallback stands for a missing tag, not for a stored 0. A miss is still reported by
// GetParameter; the Own... readers are the quiet way to ask.
int64_t TVMRObject::ReadInt(std::string_view ident, int32_t idx, bool searchSources, int64_t fallback) {
  int64_t value = 0;
  return GetParameterAsInt(ident, value, idx, searchSources) ? value : fallback;
}

double TVMRObject::ReadFloat(std::string_view ident, int32_t idx, bool searchSources, double fallback) {
  double value = 0;
  return GetParameterAsFloat(ident, value, idx, searchSources) ? value : fallback;
}

bool TVMRObject::ReadBool(std::string_view ident, int32_t idx, bool searchSources, bool fallback) {
  bool value = false;
  return GetParameterAsBool(ident, value, idx, searchSources) ? value : fallback;
}

std::string TVMRObject::ReadString(std::string_view ident, int32_t idx, bool searchSources) {
  std::string value;
  // The result can be ignored because GetParameterAsString clears `value` first, so a missing tag
  // reads as empty text.
  GetParameterAsString(ident, value, idx, searchSources);
  return value;
}

// Keeps a count taken from a file from driving a huge loop or allocation. With 40 tags in the
// header, −3 becomes 0, 12 stays 12 and 1000000 becomes 40; without a header the result is 0.
int64_t TVMRObject::BoundedCount(int64_t count) const {
  const int64_t entries = FHeaderEntries ? FHeaderEntries->GetCount() : 0;
  return count < 0 ? 0 : count > entries ? entries : count;
}

// The count is the highest accepted index plus one, so gaps are counted too. In a header of 30
// tags, the indices 0, 1 and 4 give 5; a further index 500 leaves the 5 as it is and is noted as
// damage.
int64_t TVMRObject::OwnIndexedCount(std::string_view ident) {
  int64_t count = 0;
  int32_t beyond = -1;
  // A list of n items takes n tags: an index beyond the header's tags belongs to no list.
  for (int32_t i = 0, n = FHeaderEntries ? FHeaderEntries->GetCount() : 0; i < n; ++i) {
    const TBaseHeaderEntry* entry = FHeaderEntries->GetEntry(i);
    // `count` starts at 0, so the second test passes over tags with index −1, and later over
    // indices already covered, whatever their order in the header.
    if (entry->Ident() != ident || entry->Idx() < count) continue;
    if (entry->Idx() < n)
      count = int64_t{entry->Idx()} + 1;
    else
      beyond = entry->Idx();
  }
  if (beyond >= 0)
    NoteDamage("a tag \"" + std::string(ident) + "\" carries the index " + std::to_string(beyond) +
               ", beyond its list; it is not read");
  return count;
}

void TVMRObject::RemoveOwnIndexedFrom(std::string_view ident, int64_t first) {
  // The indices are gathered first and removed afterwards, because removing a tag would shift the
  // entries the loop is counting through.
  std::vector<int32_t> indices;
  for (int32_t i = 0, n = FHeaderEntries ? FHeaderEntries->GetCount() : 0; i < n; ++i) {
    const TBaseHeaderEntry* entry = FHeaderEntries->GetEntry(i);
    if (entry->Ident() == ident && entry->Idx() >= first) indices.push_back(entry->Idx());
  }
  for (int32_t idx : indices) RemoveParameter(ident, idx);
}

TBinaryData* TVMRObject::BinaryParameter(std::string_view ident, int32_t idx, THeaderTypes typ) {
  return dynamic_cast<TBinaryData*>(AddParameter(ident, idx, typ));
}

// The own header comes first, then the sources in the order they were attached, each searched to
// its full depth before the next; the first hit wins. Sources are asked without a warning, so a
// miss is reported once, by the object first asked. That report goes through Fail and so replaces
// FLastError. The returned entry belongs to the header in which it was found.
TBaseHeaderEntry* TVMRObject::GetParameter(std::string_view ident, int32_t idx, bool searchSourcesAlso,
                                           bool withWarning) {
  EnsureHeader(".GetParameter: ", false);
  TBaseHeaderEntry* entry = FHeaderEntries ? FHeaderEntries->GetEntryByName(ident, idx) : nullptr;
  if (!entry && searchSourcesAlso) {
    for (TVMRObject* source : FSources)
      if ((entry = source->GetParameter(ident, idx, true, false))) break;
  }
  if (!entry && withWarning)
    Fail(0, "GetParameter: ",
         "Tag: \"" + std::string(ident) + "\" with Index " + std::to_string(idx) + " not found.");
  return entry;
}

bool TVMRObject::GetParameterAsInt(std::string_view ident, int64_t& value, int32_t idx,
                                   bool searchSourcesAlso) {
  // Reset first, so a miss leaves 0 and not the caller's earlier value; the other typed getters do
  // the same. To tell a stored 0 from a miss, use the returned flag.
  value = 0;
  const TBaseHeaderEntry* entry = GetParameter(ident, idx, searchSourcesAlso, true);
  if (entry) value = entry->GetAsInt();
  return entry != nullptr;
}

bool TVMRObject::GetParameterAsFloat(std::string_view ident, double& value, int32_t idx,
                                     bool searchSourcesAlso) {
  value = 0;
  const TBaseHeaderEntry* entry = GetParameter(ident, idx, searchSourcesAlso, true);
  if (entry) value = entry->GetAsFloat();
  return entry != nullptr;
}

bool TVMRObject::GetParameterAsFloat(std::string_view ident, float& value, int32_t idx,
                                     bool searchSourcesAlso) {
  double wide = 0;
  const bool found = GetParameterAsFloat(ident, wide, idx, searchSourcesAlso);
  value = static_cast<float>(wide);
  return found;
}

bool TVMRObject::GetParameterAsBool(std::string_view ident, bool& value, int32_t idx,
                                    bool searchSourcesAlso) {
  value = false;
  const TBaseHeaderEntry* entry = GetParameter(ident, idx, searchSourcesAlso, true);
  if (entry) value = entry->GetAsBool();
  return entry != nullptr;
}

bool TVMRObject::GetParameterAsString(std::string_view ident, std::string& value, int32_t idx,
                                      bool searchSourcesAlso) {
  value.clear();
  const TBaseHeaderEntry* entry = GetParameter(ident, idx, searchSourcesAlso, true);
  if (entry) value = entry->GetAsString();
  return entry != nullptr;
}

// False means either that the tag is missing or that its text is no GUID; the text is parsed only
// when the tag was found.
bool TVMRObject::GetParameterAsGUID(std::string_view ident, TGUID& value, int32_t idx,
                                    bool searchSourcesAlso) {
  value = TGUID{};
  std::string text;
  return GetParameterAsString(ident, text, idx, searchSourcesAlso) && TryStringToGUID(text, value);
}

// --- sources -----------------------------------------------------------------------------

void TVMRObject::LinkSource(TVMRObject* source) {
  FSources.push_back(source);
  source->FDependants.push_back(this);
  ++source->FDependantCounter;
}

bool TVMRObject::AddNewSource(TVMRObject* source) {
  if (!source || source == this) {
    Fail(3, ".AddNewSource(): ", "Illegal VMR Object (Self or nil)");
    return false;
  }
  // If B already has A among its sources, directly or further up, A cannot take B. The recursive
  // searches, such as GetParameter and IsSource, have no other guard and would never end on a
  // cycle.
  if (source->IsSource(this, true)) {
    Fail(3, ".AddNewSource(): ",
         "Self " + FName + " is a source of VMR Object " + source->FName +
             ", cannot attach as Source (prevented circular depandencies)");
    return false;
  }
  if (std::find(FSources.begin(), FSources.end(), source) == FSources.end()) {
    LinkSource(source);
    Log(0, ClassName() + ".AddNewSource(): added new source " + source->ClassName());
  } else {
    Log(0, ClassName() + ".AddNewSource(): Object already in sources list");
  }
  // An object that is already a source counts as success, so attaching twice is harmless and adds
  // no second link.
  return true;
}

bool TVMRObject::IsSource(const TVMRObject* object, bool recursive) const {
  for (const TVMRObject* source : FSources)
    if (source == object) return true;
  if (recursive)
    for (const TVMRObject* source : FSources)
      if (source->IsSource(object, true)) return true;
  return false;
}

// Direct sources are all compared before the search goes deeper, so a near match wins over a
// distant one.
TVMRObject* TVMRObject::FindSource(const TGUID& guid, bool recursive) {
  for (TVMRObject* source : FSources)
    if (source->GUID() == guid) return source;
  if (recursive)
    for (TVMRObject* source : FSources)
      if (TVMRObject* found = source->FindSource(guid, true)) return found;
  Fail(1, ".FindSource: ", "Source VMR Object with GUID " + GUIDToString(guid) + " not found.");
  return nullptr;
}

// A source of a derived class matches too. Unlike the search by GUID, a miss is not logged.
TVMRObject* TVMRObject::FindSource(TVMRClass cls, bool recursive) {
  if (!cls) return nullptr;
  for (TVMRObject* source : FSources)
    if (source->InheritsFrom(*cls)) return source;
  if (recursive)
    for (TVMRObject* source : FSources)
      if (TVMRObject* found = source->FindSource(cls, true)) return found;
  return nullptr;
}

// --- persistence -------------------------------------------------------------------------

void TVMRObject::UpdatePreviewPicture() {
  auto* blob = dynamic_cast<TBinaryBlob*>(FHeaderEntries
                                              ? FHeaderEntries->AddEntryGet("PreviewImage", -1, htBinaryBlob)
                                              : AddParameter("PreviewImage", -1, htBinaryBlob));
  if (!blob) return;
  // The zero fill also sets the four leading bytes, which LoadFromStream requires to be 0, and
  // blanks the area that a smaller icon does not cover.
  std::vector<uint8_t> image(static_cast<size_t>(kPreviewBytes), 0);
  const int32_t rows = std::min(FIconBitmap.Height(), kIconSize);
  const int32_t columns = std::min(FIconBitmap.Width(), kIconSize);
  // Row y starts at byte 4 + y × 512: row 1 at 516 and row 127 at 65028, which ends at 65540, the
  // size of the blob.
  for (int32_t y = 0; y < rows; ++y)
    std::memcpy(image.data() + 4 + static_cast<size_t>(y) * kIconSize * 4, FIconBitmap.Row(y),
                static_cast<size_t>(columns) * 4);
  blob->SetBytes(std::move(image));
}

bool TVMRObject::SaveToFile() {
  bool newName = false;
  if (!PrepareSave(newName) || !WriteSave(newName)) return false;
  // FCatalog cannot be null here, since PrepareSave refuses an object without a catalog.
  return FCatalog->UpdateCatalog();
}

bool TVMRObject::PrepareSave(bool& newName, const std::vector<std::string>* taken) {
  // A listed object is loaded first: saving what never loaded would write an empty object over
  // its file.
  if (FDataStatus == dsNotLoaded) LoadFromFile();
  // Saving after a failed load would replace the stored file by whatever part had been read, so
  // the object is refused and its file stays as it is.
  if (FDataStatus == dsError) {
    Fail(3, ".SaveToFile: ",
         "Error saving file, the stored data of the object could not be loaded: " + FLastError);
    return false;
  }
  FDataStatus = dsLoaded;
  if (!FCatalog || FCatalog->BaseFolder().empty()) {
    Fail(3, ".SaveToFile: ", "Error saving file, must load or save Catalog first.");
    return false;
  }
  // Sources without a file are saved first, and they save their own in turn; this ends because the
  // graph has no cycles. The loop runs over a copy, so a change of FSources during a nested save
  // cannot invalidate it.
  for (TVMRObject* source : std::vector<TVMRObject*>(FSources))
    if (source->FFileName.empty()) source->SaveToFile();

  newName = FFileName.empty();
  if (newName) {
    Log(0, ClassName() + " has no filename try to make one");
    const std::string stem = GetDefaultFilename(), ext = GetDefaultFileExt();
    // `taken` holds the names given to other objects of the same batch, whose files do not exist
    // yet and would be missed by the check on disk.
    const auto inUse = [&](const std::string& name) {
      return std::filesystem::exists(FCatalog->BaseFolder() + name) ||
             (taken && std::find(taken->begin(), taken->end(), name) != taken->end());
    };
    std::string name = stem + ext;
    // If stem "a" with extension ".dvdat" is in use, "a_1.dvdat" is tried, then "a_2.dvdat" and so
    // on.
    for (int64_t n = 1; inUse(name) && n <= INT32_MAX; ++n) name = stem + "_" + std::to_string(n) + ext;
    FFileName = name;
    Log(0, ClassName() + " New Name: " + name);
  }
  // Runs for a loaded header as well, so that name, sources and preview are written in their
  // present state.
  CreateBaseHeaders();
  return true;
}

bool TVMRObject::WriteSave(bool newName) {
  const std::string path = FullPath();
  Log(1, ClassName() + " Save File " + path);
  TAtomicFile out(path);
  bool ok = out.Create();
  if (!ok) {
    Fail(3, ".SaveToFile(): ", "Error creating file " + path + ": " + out.Error());
  } else {
    try {
      // A false result or an exception leads past Commit, so an incomplete file is never
      // committed.
      ok = SaveToStream(out.File());
    } catch (const std::exception& e) {
      Fail(3, ".SaveToFile(): ", "Exception on saving file " + ExceptionClassName(e) + " " + e.what());
      ok = false;
    }
    if (ok && !out.Commit()) {
      Fail(3, ".SaveToFile(): ", "Error saving file " + path + ": " + out.Error());
      ok = false;
    }
  }
  if (!ok) {
    // An empty file name is what marks an object as unsaved. A name made for this save is taken
    // back so that the next attempt starts afresh; a name from an earlier save stays.
    if (newName) FFileName.clear();
    return false;
  }
  // The header is tied to the file only after the commit, when the path holds what was just
  // written.
  FHeaderEntries->BindToFile(path);
  FHeaderFromFile = true;
  FinishIconBitmap();
  return true;
}

// Saves the objects that have no file yet. Preparation runs on the calling thread, because it may
// save shared sources and has to hand out distinct names; only WriteSave runs in parallel. An
// object listed twice is skipped the second time, as it has a name by then. Unlike SaveToFile, the
// batch does not call UpdateCatalog for the objects it writes.
bool TVMRObject::SaveSideBySide(const std::vector<TVMRObject*>& objects) {
  struct TPending {
    TVMRObject* Object;
    bool NewName;
    bool Ok = false;
    std::vector<std::pair<int32_t, std::string>> Log;
  };
  bool ok = true;
  std::vector<TPending> pending;
  std::vector<std::string> taken;
  for (TVMRObject* object : objects) {
    // An earlier one's sources are saved while it is prepared: those are done already.
    if (!object || !object->FFileName.empty()) continue;
    if (!object->SavesLikeAnyObject()) {
      // The save stands before `ok` in the expression, so an earlier failure does not keep this
      // object from being saved.
      ok = object->SaveToFile() && ok;
      continue;
    }
    bool newName = false;
    if (!object->PrepareSave(newName, &taken)) {
      ok = false;
      continue;
    }
    // The file appears only once a writer runs, so until then the name has to be reserved here.
    taken.push_back(object->FFileName);
    pending.push_back({object, newName, false, {}});
  }
  // The folder's stale temporaries go before the writers start, never while one of them has
  // made its temporary and not yet claimed it.
  for (const TPending& p : pending)
    RemoveStaleTemporariesOnce(std::filesystem::path(p.Object->FullPath()).parent_path());
  // A few writers: the files' syncs overlap and the kernel's copies run on several cores; more
  // would only contend for the same disk.
  std::atomic<size_t> next{0};
  const auto work = [&] {
    // The atomic increment gives each index to one thread only, so no two writers share an object;
    // a thread stops when its index is past the end.
    for (size_t i = next++; i < pending.size(); i = next++) {
      TPending& p = pending[i];
      p.Object->FDeferredLog = &p.Log;
      try {
        p.Ok = p.Object->WriteSave(p.NewName);
      } catch (const std::exception& e) {
        // FLastError is set directly; the outcome travels back in p.Ok, which the calling thread
        // reads after the writers have ended.
        p.Object->FLastError = std::string("Exception on saving file ") + e.what();
        p.Ok = false;
      }
      p.Object->FDeferredLog = nullptr;
    }
  };
  {
    // The calling thread works too, so at most four write at once: 0 or 1 objects need no helper,
    // 3 need two, and 10 get three.
    const size_t helpers = std::min<size_t>(pending.size(), 4) - (pending.empty() ? 0 : 1);
    // A jthread joins when it is destroyed, so leaving this block waits for the helpers. The loop
    // below may then read Ok and Log without a lock.
    std::vector<std::jthread> threads;
    for (size_t t = 0; t < helpers; ++t) threads.emplace_back(work);
    work();
  }
  for (TPending& p : pending) {
    // FDeferredLog is null again, so these calls reach the hook, grouped by object in the order of
    // the batch.
    for (const auto& [severity, text] : p.Log) p.Object->Log(severity, text);
    ok = p.Ok && ok;
  }
  return ok;
}

bool TVMRObject::SaveToStream(TFile& file) {
  // PrepareSave has already filled the header; this serves a call made without it.
  if (!FHeaderEntries) CreateBaseHeaders();
  std::string error;
  if (FHeaderEntries->WriteHeaderToFile(file.Fd(), GetDefaultFileMagic(), true, &error) < 0) {
    Fail(3, ".SaveToStream: ", "Error writing data, stream truncated. (" + error + ")");
    return false;
  }
  return true;
}

bool TVMRObject::LoadFromFile() {
  // A load is tried once. After a failure the status stays dsError, and later calls return false
  // without touching the file.
  if (FDataStatus != dsNotLoaded) return FDataStatus == dsLoaded;
  FDataStatus = dsLoaded;  // getters called while reading do not read again
  if (FFileName.empty()) {
    FDataStatus = dsError;
    Fail(3, ".LoadFromFile: ", "No Filename given to load");
    return false;
  }
  const std::string path = FullPath();
  Log(1, "Load File " + path);
  TFile file;
  if (!file.OpenRead(path)) {
    FDataStatus = dsError;
    Fail(3, ".LoadFromFile: ", "Error open file " + path + ": " + file.Error());
    return false;
  }
  bool ok = false;
  try {
    ok = LoadFromStream(file);
  } catch (const std::exception& e) {
    Fail(3, ".LoadFromFile: ",
         "Exception on loading file " + path + ": " + ExceptionClassName(e) + " " + e.what());
    ok = false;
  }
  // The result replaces the dsLoaded set before reading, so a failed or interrupted load does not
  // pass for a loaded object.
  FDataStatus = ok ? dsLoaded : dsError;
  // A refusal names the file it is about.
  if (!ok && FLastError.find(FFileName) == std::string::npos) FLastError += " (" + path + ")";
  return ok;
}

TCRCStatus TVMRObject::HeaderSealStatus() {
  EnsureHeader(".HeaderSealStatus: ", false);
  // An object that was neither read from a file nor saved has no seal to check, and the same goes
  // for a header that failed to load.
  if (!FHeaderFromFile || !FHeaderEntries) return csUnknown;
  std::string error;
  const TCRCStatus status = CheckHeaderSeal(FullPath(), FHeaderEntries->Offset(), &error);
  if (status == csInvalid)
    Log(2, ClassName() + ": the seal of " + FullPath() + " does not match its contents");
  else if (!error.empty())
    Log(2, ClassName() + ".HeaderSealStatus: " + error);
  return status;
}

bool TVMRObject::LoadFromStream(TFile&) {
  bool ok = true;
  // Notes belong to one load, so those of an earlier one are dropped before reading starts.
  FDamage.clear();
  FDamageNotes = 0;
  // A header that EnsureHeader has already read is used again, including values set on it since;
  // otherwise it is read now from the object's path.
  if (!FHeaderFromFile) {
    FHeaderEntries = std::make_unique<THeaderEntries>(FullPath());
    const int32_t code = FHeaderEntries->LoadHeader(GetDefaultFileMagic(), false);
    if (code != lhOK) {
      Fail(3, ".LoadFromStream: ",
           "error load Headerdata from stream. Error code: " + std::to_string(code) + " (" + FullPath() +
               ": " + HeaderFailure(code, *FHeaderEntries) + ")");
      // Reading goes on after a failed header: name and preview are taken from the tags that were
      // read, while the result remains false.
      ok = false;
    } else {
      FHeaderFromFile = true;
    }
  }
  if (const TBaseHeaderEntry* name = FHeaderEntries->GetEntryByName("VMRName", -1))
    FName = name->GetAsString();
  if (const auto* preview = FHeaderEntries->GetEntryAs<TBinaryBlob>("PreviewImage", -1)) {
    if (preview->Size() > 0) {
      const std::vector<uint8_t>& bytes = preview->Bytes();
      // Starts at a value other than 0, so bytes that were never copied cannot pass for the marker
      // of a valid picture.
      int32_t marker = -1;
      if (bytes.size() >= 4) std::memcpy(&marker, bytes.data(), 4);
      // A short blob is skipped as a whole, since the row copies below read all 65540 bytes. Being
      // only a picture, it does not fail the load.
      if (static_cast<int64_t>(bytes.size()) < kPreviewBytes) {
        Log(2, ClassName() + ".LoadFromStream: PreviewImage of " + std::to_string(bytes.size()) +
                   " bytes is shorter than " + std::to_string(kPreviewBytes) + " bytes, ignored");
      } else if (marker == 0) {
        // The mirror of UpdatePreviewPicture: same offset of 4 and same row length of 512 bytes,
        // so the two must change together.
        for (int32_t y = 0; y < kIconSize; ++y)
          std::memcpy(FIconBitmap.Row(y), bytes.data() + 4 + static_cast<size_t>(y) * kIconSize * 4,
                      kIconSize * 4);
      }
    }
    FinishIconBitmap();
  }
  return ok;
}

}  // namespace vsk

/*
 * Keeps a process-wide list of measurement catalogs, each a folder whose index file lists objects
 * by GUID, class, file name and sources. Loading the index creates entries without objects; an
 * object is made and linked to its sources when it is first asked for, and from then on it
 * supplies its entry's name and GUID. Changes to the list are written back by one routine that
 * rewrites the whole index, and does so only while the global writing switch is on. Catalogs are
 * shared per folder and counted, so each successful load, lookup by GUID or explicit increment
 * needs a matching forget. Files not yet listed are adopted by reading their headers, parents
 * included.
 */
#include "data/VMRCatalog.h"

#include <algorithm>
#include <filesystem>
#include <pugixml.hpp>
#include <sstream>

#include "data/FileIO.h"
#include "data/TextFormats.h"
#include "data/VMRClasses.h"
#include "data/VMRRawDataFile.h"
#include "platform/AtomicFile.h"
#include "platform/FileRead.h"

namespace vsk {

namespace fs = std::filesystem;

namespace {

// Starts off, so no index file is written until SetCatalogWriting(true) is called.
bool& CatalogWritingSwitch() {
  static bool on = false;
  return on;
}

// Owns the open catalogs. The elements are pointers, so the raw TVMRCatalog pointers handed out
// stay valid when the vector grows or another catalog is erased.
std::vector<std::unique_ptr<TVMRCatalog>>& OpenCatalogs() {
  static std::vector<std::unique_ptr<TVMRCatalog>> catalogs;
  return catalogs;
}

// Filled with the built-in classes on first use. Registered classes go behind them and lookup
// takes the first match, so a built-in class wins over a later one of the same name.
std::vector<TVMRClass>& Registry() {
  static std::vector<TVMRClass> classes = BuiltInVMRClasses();
  return classes;
}

void LogModule(int32_t severity, const std::string& text) {
  if (OnVMRLog) OnVMRLog(severity, text);
}

std::string EscapeAttribute(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // Control characters become numeric references, a line feed for instance "&#10;", because
        // an XML parser would turn a raw one inside an attribute into a space. The cast matters
        // where char is signed: UTF-8 bytes from 0x80 up would be negative and fall below 0x20 as
        // well.
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "&#" + std::to_string(static_cast<unsigned char>(c)) + ";";
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}

bool ReadTextFile(const std::string& path, std::string& text, std::string& error) {
  if (ReadFileBytes(path, text)) return true;
  error = "Cannot open \"" + path + "\"";
  return false;
}

// Changes ASCII letters alone, so the result does not depend on the locale and the bytes of UTF-8
// names stay intact.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The magic and class that a file's extension calls for when it is adopted.
struct TFileKind {
  std::string_view Magic;
  std::string_view TypeName;  // empty: taken from the header's "VMRType"
};

// The extension is compared without regard to case: "Scan.SDVR" gives the magic "DVSDVR" and a
// fixed class. Any other extension leaves TypeName empty, and the caller reads the class from the
// header.
TFileKind KindOfFile(const std::string& fileName) {
  const std::string ext = Lower(fs::path(fileName).extension().string());
  if (ext == ".wjf") return {"DVTTTR", "TVMRWJFFile"};
  if (ext == ".sdvr") return {"DVSDVR", "TVMRSDVRFile"};
  return {"DVDATA", {}};
}

// Photon files are the measurement itself: their class says so, or, for an entry whose class is
// unknown or wrongly listed, the extension of the file.
bool IsRawFileEntry(TVMRCatalogEntry& entry) {
  // The class of a loaded object outranks the one listed for it. ObjType can be null for a class
  // that is not registered, in which case the extension alone decides.
  const TVMRClass cls = entry.Link() ? &entry.Link()->VMRClass() : entry.ObjType();
  if (cls && cls->InheritsFrom(TVMRRawDataFile::StaticClass())) return true;
  return KindOfFile(entry.Filename()).Magic != "DVDATA";
}

}  // namespace

// --- module functions --------------------------------------------------------------------

bool CatalogWriting() {
  return CatalogWritingSwitch();
}
// Only flips the switch. Changes made while it was off reach the disk with the next UpdateCatalog
// that is not blocked.
void SetCatalogWriting(bool on) {
  CatalogWritingSwitch() = on;
}

bool IsPlainFileName(std::string_view fileName) {
  // The explicit length of 3 keeps the NUL in the set of forbidden characters; built from the
  // literal alone, the view would end before it.
  return !fileName.empty() && fileName != "." && fileName != ".." &&
         fileName.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Gives one spelling per folder, so that catalogs can be compared by text: "/data/x/../y" becomes
// "/data/y/". The closing slash is relied on wherever a file name is simply appended to
// FBaseFolder. Empty input stays empty, which callers treat as no folder.
std::string NormalizeFolder(const std::string& folder) {
  if (folder.empty()) return {};
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(folder), ec);
  if (ec) p = fs::path(folder);
  std::string text = p.lexically_normal().string();
  if (text.empty() || text.back() != '/') text.push_back('/');
  return text;
}

void RegisterVMRClass(TVMRClass cls) {
  if (cls) Registry().push_back(cls);
}

const std::vector<TVMRClass>& RegisteredVMRClasses() {
  return Registry();
}

// Logs and returns null for an unknown name. ParseCatalog and AddExtVMRObj can still keep an entry
// with a null class, so users of FType must test it.
TVMRClass FindVMRClass(std::string_view className) {
  for (TVMRClass cls : Registry())
    if (cls->ClassName == className) return cls;
  LogModule(2, "VMR Load not found class " + std::string(className) + " use abstract RTTI Search");
  return nullptr;
}

// The catalog joins the open list only after SaveToFolder succeeded; otherwise it is destroyed
// here and the caller gets null. While writing is off, success does not mean that the folder was
// created.
TVMRCatalog* NewVMRCatalog(const std::string& folder) {
  auto catalog = std::make_unique<TVMRCatalog>();
  if (!catalog->SaveToFolder(folder)) return nullptr;
  catalog->FUseCounter = 1;
  OpenCatalogs().push_back(std::move(catalog));
  return OpenCatalogs().back().get();
}

// A folder that is already open yields the same catalog with its counter raised, so two callers
// see each other's changes.
TVMRCatalog* LoadVMRCatalog(const std::string& folder) {
  const std::string wanted = NormalizeFolder(folder);
  for (const auto& open : OpenCatalogs()) {
    if (!wanted.empty() && open->BaseFolder() == wanted) {
      ++open->FUseCounter;
      // With writing off, a repeated load merges entries that were added to the index on disk;
      // with writing on, the list in memory stands as it is.
      if (!CatalogWriting()) open->ReloadChanges();
      return open.get();
    }
  }
  auto catalog = std::make_unique<TVMRCatalog>();
  if (!catalog->LoadFolder(folder)) return nullptr;
  catalog->FUseCounter = 1;
  OpenCatalogs().push_back(std::move(catalog));
  return OpenCatalogs().back().get();
}

// Gives back one use and sets the caller's pointer to null, even if others still hold the catalog:
// a counter of 2 drops to 1 and the catalog stays open, a counter of 1 drops to 0 and destroys it.
// A pointer that is not in the list is left unchanged.
void ForgetVMRCatalog(TVMRCatalog*& catalog) {
  auto& open = OpenCatalogs();
  const auto it = std::find_if(open.begin(), open.end(), [&](const auto& c) { return c.get() == catalog; });
  if (it == open.end()) return;
  if (catalog->FUseCounter > 0) --catalog->FUseCounter;
  // Has to come before the erase, which may destroy the catalog whose folder and counter are
  // logged.
  LogModule(0, "Forget VMR Catalog " + catalog->BaseFolder() +
                   " UseCounter=" + std::to_string(catalog->FUseCounter));
  if (catalog->FUseCounter == 0) open.erase(it);
  catalog = nullptr;
  LogModule(0, "VMR Catalogs open: " + std::to_string(open.size()));
}

// A hit counts as a use, so the caller must release it with ForgetVMRCatalog.
TVMRCatalog* CatalogByGUID(const TGUID& guid) {
  for (const auto& open : OpenCatalogs()) {
    if (open->GUID() == guid) {
      ++open->FUseCounter;
      return open.get();
    }
  }
  return nullptr;
}

// Compares addresses without dereferencing the argument, so a pointer to a catalog that was closed
// in the meantime can be asked about.
bool IsValidCatalog(const TVMRCatalog* catalog) {
  const auto& open = OpenCatalogs();
  return catalog && std::any_of(open.begin(), open.end(), [&](const auto& c) { return c.get() == catalog; });
}

TVMRCatalog* IncCatalogUseCount(TVMRCatalog* catalog) {
  if (!IsValidCatalog(catalog)) return nullptr;
  ++catalog->FUseCounter;
  return catalog;
}

int32_t OpenCatalogCount() {
  return static_cast<int32_t>(OpenCatalogs().size());
}

// --- TVMRCatalogEntry --------------------------------------------------------------------

TVMRCatalogEntry::~TVMRCatalogEntry() {
  if (FLink) FLink->FCatalog = nullptr;  // its destructor must not look for this entry
}

// While an object is linked, its name is authoritative and is copied into the entry here. This is
// why a plain getter is not const; GUID() works the same way.
const std::string& TVMRCatalogEntry::Filename() {
  if (FLink) FFilename = FLink->FileName();
  return FFilename;
}

// The object gets its copy first, because the move in the next line empties fileName.
void TVMRCatalogEntry::SetFilename(std::string fileName) {
  if (FLink) FLink->SetFileName(fileName);
  FFilename = std::move(fileName);
}

const TGUID& TVMRCatalogEntry::GUID() {
  if (FLink) FGUID = FLink->GUID();
  return FGUID;
}

void TVMRCatalogEntry::SetGUID(const TGUID& guid) {
  if (FLink) FLink->SetGUID(guid);
  FGUID = guid;
}

// Falls back to the listed text for an unregistered class, so that its name is not lost when the
// index is saved again.
std::string TVMRCatalogEntry::TypeName() const {
  return FType ? std::string(FType->ClassName) : FTypeName;
}

// --- TVMRCatalog -------------------------------------------------------------------------

TVMRCatalog::TVMRCatalog() : FGUID(NewGUID()) {}

TVMRCatalog::~TVMRCatalog() {
  ClearEntries();
}

void TVMRCatalog::ClearEntries() {
  FEntries.clear();
}

void TVMRCatalog::Log(int32_t severity, const std::string& text) const {
  LogModule(severity, text);
}

void TVMRCatalog::Fail(std::string error) {
  FLastError = std::move(error);
  Log(3, FLastError);
}

TVMRCatalogEntry* TVMRCatalog::CatEntry(int32_t idx) const {
  return idx >= 0 && idx < Count() ? FEntries[static_cast<size_t>(idx)].get() : nullptr;
}

// Values outside 0 to 5 are clamped, 9 to 5 for example, and the index is rewritten at once unless
// updates are blocked or writing is off.
void TVMRCatalog::SetRating(int32_t rating) {
  FRating = std::clamp(rating, 0, 5);
  UpdateCatalog();
}

void TVMRCatalog::SetComment(std::string comment) {
  FComment = std::move(comment);
  UpdateCatalog();
}

// Blocking lets a caller make many changes without a write for each; lifting the block writes them
// together.
void TVMRCatalog::SetBlockUpdate(bool block) {
  FBlockUpdate = block;
  if (!block) UpdateCatalog();
}

TVMRCatalogEntry* TVMRCatalog::FindEntry(const TGUID& guid) {
  for (const auto& entry : FEntries)
    if (entry->GUID() == guid) return entry.get();
  return nullptr;
}

TVMRCatalogEntry* TVMRCatalog::FindEntry(const TVMRObject* object) const {
  // Entries without a loaded object hold a null link, so a null argument would match the first of
  // them.
  if (!object) return nullptr;
  for (const auto& entry : FEntries)
    if (entry->FLink.get() == object) return entry.get();
  return nullptr;
}

// Takes ownership and gives the object a new GUID, stored in both object and entry so that they
// agree. Nothing is written here; the object has to get a file name before SaveToStream will list
// it.
TVMRObject* TVMRCatalog::AddNewObject(std::unique_ptr<TVMRObject> object) {
  if (!object) return nullptr;
  TVMRObject* raw = object.get();
  raw->FCatalog = this;
  FNeedsUpdate = true;
  auto entry = std::make_unique<TVMRCatalogEntry>(this);
  entry->FGUID = NewGUID();
  entry->FTypeName = raw->ClassName();
  entry->FType = &raw->VMRClass();
  raw->FGUID = entry->FGUID;
  entry->FLink = std::move(object);
  FEntries.push_back(std::move(entry));
  return raw;
}

TVMRObject* TVMRCatalog::NewObject(TVMRClass cls) {
  return cls && cls->CreateNew ? AddNewObject(cls->CreateNew(this)) : nullptr;
}

// Loads on demand: makes the object from its entry, checks its file, then loads and links its
// sources recursively. Returns null if the GUID is not listed or the entry's class is unknown or
// cannot create objects.
TVMRObject* TVMRCatalog::GetVMRObject(const TGUID& guid) {
  TVMRCatalogEntry* entry = FindEntry(guid);
  if (!entry) return nullptr;
  if (!entry->FLink && entry->FType && entry->FType->CreateFromEntry) {
    // The link is set before the sources are followed, which ends cycles. If A lists B and B lists
    // A, loading A loads B, which asks for A, gets the linked object and takes it as source. Back
    // in A, B already derives from A, so that source is ignored.
    entry->FLink = entry->FType->CreateFromEntry(*entry);
    TVMRObject* object = entry->FLink.get();
    object->FFileName = entry->FFilename;
    // Must precede the search below, which compares the GUIDs in the file headers with that of the
    // object.
    object->FGUID = entry->FGUID;
    std::error_code ec;  // a stored name the file system cannot take (too long, say) is missing
    if (object->FFileName.empty() || !fs::exists(FBaseFolder + object->FFileName, ec)) {
      // The stored name is empty or its file is gone, perhaps renamed, so the folder is searched
      // for a file carrying the GUID. If none is found, the name becomes empty.
      object->FFileName = SearchForGUIDFile(*object);
      if (!object->FFileName.empty()) FNeedsUpdate = true;
    }
    for (const TGUID& sourceGUID : std::vector<TGUID>(entry->FLoadedGUIDs)) {
      TVMRObject* source = GetVMRObject(sourceGUID);
      if (!source) continue;
      // A listing that makes an object its own source, at any depth, is not followed.
      if (source == object || source->IsSource(object, true)) {
        Log(2, "VMRCatalog: circular source " + GUIDToString(sourceGUID) + " of " + GUIDToString(guid) +
                   " ignored");
        continue;
      }
      // A source listed twice is linked once.
      if (!object->IsSource(source, false)) object->LinkSource(source);
    }
  }
  return entry->FLink.get();
}

// Answers without loading the object. Null stands for an unlisted GUID as well as for an
// unregistered class.
TVMRClass TVMRCatalog::GetVMRType(const TGUID& guid) {
  TVMRCatalogEntry* entry = FindEntry(guid);
  if (!entry) return nullptr;
  return entry->FLink ? &entry->FLink->VMRClass() : entry->FType;
}

bool TVMRCatalog::IsValidVMRObject(const TVMRObject* object) const {
  return FindEntry(object) != nullptr;
}

// Gives up ownership without deleting, for an object whose destruction is already under way.
// Without the release, erasing the entry would delete it a second time.
void TVMRCatalog::Detach(TVMRObject* object) {
  const auto it = std::find_if(FEntries.begin(), FEntries.end(),
                               [&](const auto& entry) { return entry->FLink.get() == object; });
  if (it == FEntries.end()) return;
  (*it)->FLink.release();  // the object is being destroyed by its owner
  FEntries.erase(it);
}

void TVMRCatalog::FreeVMRObject(TVMRObject* object) {
  const auto it = std::find_if(FEntries.begin(), FEntries.end(),
                               [&](const auto& entry) { return entry->FLink.get() == object; });
  if (it == FEntries.end()) return;
  // The entry goes before the object dies, so a lookup of the object during its destruction finds
  // nothing left to detach.
  std::unique_ptr<TVMRObject> owned = std::move((*it)->FLink);
  FEntries.erase(it);
  owned.reset();
}

void TVMRCatalog::UnloadAllVMRObjects() {
  // Two passes are needed because Sources() points to objects owned by other entries: the GUIDs of
  // all sources are saved while every object still exists, and only then are objects freed. The
  // entries stay and can be loaded again.
  for (const auto& entry : FEntries) {
    if (!entry->FLink) continue;
    entry->FFilename = entry->FLink->FileName();
    entry->FGUID = entry->FLink->GUID();
    entry->FLoadedGUIDs.clear();
    for (const TVMRObject* source : entry->FLink->Sources()) entry->FLoadedGUIDs.push_back(source->GUID());
  }
  for (const auto& entry : FEntries) {
    if (!entry->FLink) continue;
    // Cuts the object off from the catalog first; its destructor would otherwise look for its
    // entry in the list being walked here.
    entry->FLink->FCatalog = nullptr;
    entry->FLink.reset();
  }
}

// --- deleting objects --------------------------------------------------------------------

bool TVMRCatalog::IsUsedAsSource(TVMRCatalogEntry& entry) {
  // Looks at direct use only. An indirect user reaches this entry through one in between, which
  // counts as the user itself.
  const TGUID guid = entry.GUID();
  const TVMRObject* object = entry.FLink.get();
  for (const auto& other : FEntries) {
    if (other.get() == &entry) continue;  // a listing that names the object its own source
    if (object && other->FLink && other->FLink->IsSource(object, false)) return true;
    // What the file lists counts too: a source whose object could not be made is still used.
    if (std::find(other->FLoadedGUIDs.begin(), other->FLoadedGUIDs.end(), guid) != other->FLoadedGUIDs.end())
      return true;
  }
  return false;
}

// Deletes an object and then those of its sources that nothing else uses. If A and C both derive
// from B, deleting A leaves B in place. Raw measurement files are refused, and the result
// describes the requested object, not its sources.
TVMRDeleteResult TVMRCatalog::DeleteVMRObject(const TGUID& guid, const std::vector<TGUID>& keep) {
  // The entries leave the list first and are given back if the catalog file cannot be written;
  // only then are files removed. A listing of any depth or with cycles is walked without
  // recursion: each step removes one entry.
  struct TRemoved {
    size_t Index;
    std::unique_ptr<TVMRCatalogEntry> Entry;
  };
  std::vector<TRemoved> removed;
  // Without catalog writing the file would go on listing what is removed.
  if (!CatalogWriting()) return FindEntry(guid) ? vdWriteFailed : vdNotListed;
  TVMRDeleteResult result = vdNotListed;
  // A stack, so a source may be tried more than once. If A derives from B and C, and both derive
  // from D, then D is refused after B goes because C still uses it, and is pushed again and
  // removed after C.
  std::vector<TGUID> pending{guid};
  for (bool first = true; !pending.empty(); first = false) {
    const TGUID current = pending.back();
    pending.pop_back();
    const auto it = std::find_if(FEntries.begin(), FEntries.end(),
                                 [&](const auto& entry) { return entry->GUID() == current; });
    TVMRDeleteResult step = vdDeleted;
    if (it == FEntries.end())
      step = vdNotListed;
    else if (IsRawFileEntry(**it))
      step = vdRawFile;
    else if (IsUsedAsSource(**it))
      step = vdUsedAsSource;
    if (first) result = step;
    if (step != vdDeleted) continue;  // a source that stays ends this branch of the descent
    // The keep list protects sources; the object that was asked for is deleted even if it is named
    // there.
    if (!first && std::find(keep.begin(), keep.end(), current) != keep.end()) continue;

    TVMRCatalogEntry& entry = **it;
    std::vector<TGUID> sources;
    if (entry.FLink)
      for (const TVMRObject* source : entry.FLink->Sources()) sources.push_back(source->GUID());
    // Listed sources that could not be linked are followed too, without repeating the linked ones.
    for (const TGUID& source : entry.FLoadedGUIDs)
      if (std::find(sources.begin(), sources.end(), source) == sources.end()) sources.push_back(source);
    // The first source is taken first, and all below it before the next.
    pending.insert(pending.end(), sources.rbegin(), sources.rend());
    // The position is taken before the erase, as the undo below needs it. The move leaves a null
    // slot in the list, so the erase has to follow before anything walks FEntries again.
    removed.push_back({static_cast<size_t>(it - FEntries.begin()), std::move(*it)});
    FEntries.erase(it);
  }
  if (removed.empty()) return result;

  const bool neededUpdate = FNeedsUpdate;
  FNeedsUpdate = true;
  if (!UpdateCatalog()) {
    // Each index is valid for the list as it was at that removal, so the undo runs backwards. From
    // A, B, C, removing A and then B records index 0 twice; putting B back at 0 and then A at 0
    // restores the order.
    for (auto r = removed.rbegin(); r != removed.rend(); ++r)
      FEntries.insert(FEntries.begin() + static_cast<std::ptrdiff_t>(r->Index), std::move(r->Entry));
    FNeedsUpdate = neededUpdate;
    return vdWriteFailed;
  }
  for (TRemoved& r : removed) {
    const std::string fileName = r.Entry->Filename();
    if (fileName.empty()) continue;
    // A name another entry still lists is that entry's file; only plain files are removed, a
    // link as the link.
    const bool shared = std::any_of(FEntries.begin(), FEntries.end(),
                                    [&](const auto& entry) { return entry->Filename() == fileName; });
    std::error_code ec;
    const fs::path path = FBaseFolder + fileName;
    // Looks at the name itself instead of following a link: a link whose target is gone still
    // counts as existing, and a link to a directory is not taken for a directory.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (shared || !IsPlainFileName(fileName) || !fs::exists(status) || fs::is_directory(status)) continue;
    if (!fs::remove(path, ec) && ec)
      Log(2, "VMRCatalog: cannot remove " + path.string() + " of a deleted object: " + ec.message());
  }
  removed.clear();  // frees the objects; nothing listed derives from them
  return result;
}

// --- the catalog file --------------------------------------------------------------------

bool TVMRCatalog::SaveToStream(std::string& text) {
  const char* crlf = "\r\n";
  const TCreatorSoftware& creator = CreatorSoftware();
  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  out += crlf;
  out += "<VMRCatalog Version=\"1.0\" GUID=\"" + EscapeAttribute(GUIDToString(FGUID)) + "\" Rating=\"" +
         std::to_string(FRating) + "\" Software=\"" +
         EscapeAttribute(creator.Name + " " + creator.Version + "." + std::to_string(creator.Build)) + "\">";
  out += crlf;
  // The XML library escapes the comment text here. Leaving out the declaration matters because one
  // was already written at the top.
  if (!FComment.empty()) {
    pugi::xml_document doc;
    doc.append_child("Comment").text().set(FComment.c_str());
    std::ostringstream comment;
    doc.print(comment, "", pugi::format_raw | pugi::format_no_declaration);
    out += "  " + comment.str();
  }
  out += "  <VMRObjects>";
  out += crlf;
  // What others derive from is saved before it is listed, all of it at once so that the files
  // are written side by side.
  std::vector<TVMRObject*> unsaved;
  for (const auto& entry : FEntries)
    if (TVMRObject* object = entry->FLink.get();
        object && object->FileName().empty() && object->DependantCounter() != 0)
      unsaved.push_back(object);
  // A single unsaved source is saved when the loop below reaches it; several are saved together
  // beforehand, and the loop then saves none.
  const bool sideBySide = unsaved.size() > 1;
  if (sideBySide) TVMRObject::SaveSideBySide(unsaved);
  for (size_t i = 0; i < FEntries.size(); ++i) {
    TVMRCatalogEntry& entry = *FEntries[i];
    TVMRObject* object = entry.FLink.get();
    if (!sideBySide && object && object->FileName().empty() && object->DependantCounter() != 0)
      object->SaveToFile();
    // An object without a file could not be found again, so it is left out of the index. Entries
    // that are not loaded are written even if their name is empty.
    if (object && object->FileName().empty()) continue;

    std::vector<TGUID> sources;
    std::string type, baseType;
    bool hasBaseType = true;
    if (object) {
      for (const TVMRObject* source : object->Sources()) sources.push_back(source->GUID());
      // The index holds class names without their first letter, "VMRWJFFile" for "TVMRWJFFile";
      // ParseCatalog puts the "T" back.
      type = object->ClassName().substr(1);
      baseType = object->GetBaseType();
    } else {
      sources = entry.FLoadedGUIDs;
      const std::string typeName = entry.TypeName();
      // substr(1) throws on an empty string, hence the test.
      type = typeName.empty() ? typeName : typeName.substr(1);
      hasBaseType = entry.FType != nullptr;
      if (hasBaseType) baseType = std::string(entry.FType->BaseType);
    }
    out += "    <VMREntry filename=\"" + EscapeAttribute(entry.Filename()) + "\" GUID=\"" +
           EscapeAttribute(GUIDToString(entry.GUID())) + "\" type=\"" + EscapeAttribute(type) + "\"";
    if (hasBaseType) out += " basetype=\"" + EscapeAttribute(baseType) + "\"";
    out += ">";
    out += crlf;
    if (sources.empty()) {
      out += "      <Sources/>";
      out += crlf;
    } else {
      out += "      <Sources>";
      out += crlf;
      for (const TGUID& source : sources) {
        out += "        <Source GUID=\"" + EscapeAttribute(GUIDToString(source)) + "\"/>";
        out += crlf;
      }
      out += "      </Sources>";
      out += crlf;
    }
    out += "    </VMREntry>";
    out += crlf;
  }
  out += "  </VMRObjects>";
  out += crlf;
  out += "</VMRCatalog>";
  out += crlf;
  text = std::move(out);
  return true;
}

bool TVMRCatalog::LoadFromStream(std::string_view text) {
  return ParseCatalog(text, false);
}

// Serves the full load and the merge done by ReloadChanges. The merge leaves GUID, rating and
// comment alone and adds unlisted entries. Neither mode clears FEntries, so a full load needs an
// empty list, which LoadFolder provides.
bool TVMRCatalog::ParseCatalog(std::string_view text, bool onlyNewEntries) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed =
      doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) {
    Fail("Exception on load catalog " + FBaseFolder + std::string(kCatalogFileName) + ": XML error " +
         parsed.description() + " at offset " + std::to_string(parsed.offset));
    return false;
  }
  const pugi::xml_node root = doc.child("VMRCatalog");
  if (!root) {
    Fail("VMRCatalog entry not found in index file");
    return false;
  }
  if (!onlyNewEntries) {
    const pugi::xml_attribute guid = root.attribute("GUID");
    if (!guid) {
      Fail("VMRCatalog has no GUID.");
      return false;
    }
    if (!TryStringToGUID(guid.value(), FGUID)) {
      Fail(std::string("VMRCatalog has a malformed GUID: ") + guid.value());
      return false;
    }
    // Unlike the GUID, a missing or unreadable rating does not fail the load but counts as 0.
    int32_t rating = 0;
    if (!TryStrToInt32(root.attribute("Rating").value(), rating)) rating = 0;
    FRating = std::clamp(rating, 0, 5);
    FComment = root.child("Comment").child_value();
  }
  const pugi::xml_node objects = root.child("VMRObjects");
  if (!objects) {
    Fail("VMRObjects entry not found in index file");
    return false;
  }
  for (const pugi::xml_node item : objects.children()) {
    if (item.type() != pugi::node_element) continue;
    TGUID guid;
    // One bad entry is logged and skipped, so the rest of the catalog still loads.
    if (!TryStringToGUID(item.attribute("GUID").value(), guid)) {
      Log(2, std::string("VMRCatalog: entry with the malformed GUID \"") + item.attribute("GUID").value() +
                 "\" skipped");
      continue;
    }
    std::string fileName = item.attribute("filename").value();
    if (!fileName.empty() && !IsPlainFileName(fileName)) {
      // Only files directly inside the folder belong to it; the object is looked up by its GUID.
      Log(2, "VMRCatalog: file name \"" + fileName + "\" of " + GUIDToString(guid) +
                 " is not inside the folder, ignored");
      fileName.clear();
    }
    const std::string typeName = "T" + std::string(item.attribute("type").value());
    if (onlyNewEntries && FindEntry(guid)) continue;
    TVMRClass cls = FindVMRClass(typeName);
    // A full load keeps entries of unknown classes, so that saving does not drop them from the
    // index; a merge passes them over.
    if (onlyNewEntries && !cls) continue;

    auto entry = std::make_unique<TVMRCatalogEntry>(this);
    entry->FGUID = guid;
    entry->FFilename = std::move(fileName);
    entry->FTypeName = typeName;
    entry->FType = cls;
    for (const pugi::xml_node source : item.child("Sources").children()) {
      if (source.type() != pugi::node_element) continue;
      TGUID sourceGUID;
      if (TryStringToGUID(source.attribute("GUID").value(), sourceGUID))
        entry->FLoadedGUIDs.push_back(sourceGUID);
    }
    FEntries.push_back(std::move(entry));
  }
  return true;
}

// Rewrites the whole index. It also returns true when it was blocked, already running or writing
// is off, so true does not prove that a file was written; FNeedsUpdate is cleared only after a
// real write. The running flag stops a nested call while objects are being saved.
bool TVMRCatalog::UpdateCatalog() {
  if (FBlockUpdate || FUpdatingCatalog || !CatalogWriting()) return true;
  FUpdatingCatalog = true;
  Log(1, "Update Catalog " + FBaseFolder);
  bool ok = true;
  try {
    if (FBaseFolder.empty()) throw std::runtime_error("the catalog has no folder");
    // The base folder ends in a slash, so the first parent_path only strips it: "/data/y/" gives
    // "/data/y", whose parent is "/data". At most these two levels are created. The file system
    // calls here throw, which brings their errors to the handler below.
    const fs::path folder = fs::path(FBaseFolder).parent_path();
    if (!fs::exists(folder.parent_path())) fs::create_directory(folder.parent_path());
    if (!fs::exists(folder)) fs::create_directory(folder);
    std::string text, error;
    SaveToStream(text);
    if (!WriteFileAtomically(FBaseFolder + std::string(kCatalogFileName), text, &error))
      throw std::runtime_error(error);
  } catch (const std::exception& e) {
    Fail("Exception on Updating Catalog " + FBaseFolder + ": " + ExceptionClassName(e) + " " + e.what());
    ok = false;
  }
  FUpdatingCatalog = false;
  if (ok) FNeedsUpdate = false;
  return ok;
}

// Drops the old entries, folder and error first, so a failed load does not leave the previous list
// behind. The folder is set again before the index is looked for, and therefore remains set if the
// index is missing or unreadable.
bool TVMRCatalog::LoadFolder(const std::string& folder) {
  Log(1, "Load Catalog from folder: " + folder);
  ClearEntries();
  FBaseFolder.clear();
  FLastError.clear();
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) {
    Fail("Folder not found");
    return false;
  }
  FBaseFolder = NormalizeFolder(folder);
  const std::string index = FBaseFolder + std::string(kCatalogFileName);
  if (!fs::exists(index, ec)) {
    Fail("Catalog file index.dvcat not found.");
    return false;
  }
  std::string text, error;
  if (!ReadTextFile(index, text, error)) {
    Fail("Exception on load catalog " + index + ": " + error);
    return false;
  }
  return LoadFromStream(text);
}

// Entries that vanished from the index on disk stay in memory. A missing or unreadable index is
// passed over without an error.
void TVMRCatalog::ReloadChanges() {
  const std::string index = FBaseFolder + std::string(kCatalogFileName);
  std::error_code ec;
  if (FBaseFolder.empty() || !fs::exists(index, ec)) return;
  std::string text, error;
  if (ReadTextFile(index, text, error)) ParseCatalog(text, true);
}

bool TVMRCatalog::SaveToFolder(const std::string& folder) {
  Log(1, "Save Catalog to " + folder);
  const std::string normalized = NormalizeFolder(folder);
  std::error_code ec;
  if (normalized.empty()) {
    Fail("No folder given");
    return false;
  }
  // An existing folder is accepted only if it is already this catalog's own, which keeps a save
  // from taking over another one.
  if (fs::exists(folder, ec) && normalized != FBaseFolder) {
    Fail("Directory already exists, please choose another one");
    return false;
  }
  FBaseFolder = normalized;
  return UpdateCatalog();
}

// --- finding and adopting files ----------------------------------------------------------

template <class F>
void TVMRCatalog::ForEachFolderFile(F&& visit) const {
  // Visits regular files directly in the folder, skipping names that start with a dot. The visitor
  // returns false to stop early. An error while listing ends the walk quietly, so callers may see
  // only some of the files.
  std::error_code ec;
  if (FBaseFolder.empty()) return;
  for (fs::directory_iterator it(FBaseFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Kept apart from ec, which controls the loop: a file whose status cannot be read is skipped
    // without ending the walk.
    std::error_code statError;
    if (name.empty() || name[0] == '.' || !it->is_regular_file(statError)) continue;
    if (!visit(name)) return;
  }
}

bool TVMRCatalog::ReadHeaderGUID(const std::string& fileName, bool fastLoad, std::string_view magic,
                                 TGUID& guid) const {
  THeaderEntries header(FBaseFolder + fileName);
  if (header.LoadHeader(magic, fastLoad) != lhOK) return false;
  const TBaseHeaderEntry* entry = header.GetEntryByName("File_GUID", -1);
  return entry && TryStringToGUID(entry->GetAsString(), guid);
}

// With skipKnown, files whose GUID is already listed are left out, even if the entry names a
// different file.
void TVMRCatalog::PopulateGUIDFilenameList(std::vector<TGUIDFileName>& list, bool skipKnown) const {
  list.clear();
  ForEachFolderFile([&](const std::string& name) {
    TGUID guid;
    if (!ReadHeaderGUID(name, true, {}, guid)) return true;
    if (skipKnown &&
        std::any_of(FEntries.begin(), FEntries.end(), [&](const auto& e) { return e->GUID() == guid; }))
      return true;
    list.push_back({guid, name});
    return true;
  });
}

std::string TVMRCatalog::SearchForGUIDFile(const TGUID& wanted) const {
  std::string found;
  ForEachFolderFile([&](const std::string& name) {
    TGUID guid;
    if (ReadHeaderGUID(name, true, {}, guid) && guid == wanted) {
      found = name;
      return false;
    }
    return true;
  });
  return found;
}

// Asks for the object's own magic and a full header load, so a file of another kind does not match
// through its GUID alone.
std::string TVMRCatalog::SearchForGUIDFile(const TVMRObject& object) const {
  std::string found;
  const std::string magic = object.GetDefaultFileMagic();
  ForEachFolderFile([&](const std::string& name) {
    TGUID guid;
    if (ReadHeaderGUID(name, false, magic, guid) && guid == object.GUID()) {
      found = name;
      return false;
    }
    return true;
  });
  return found;
}

std::string TVMRCatalog::SearchForGUIDFile(const std::vector<TGUIDFileName>& list, const TGUID& guid) {
  for (const TGUIDFileName& item : list)
    if (item.GUID == guid) return item.Filename;
  return {};
}

// Adopts a file and, as far as their files are found, its parents and their parents. The result is
// true if at least one entry was added. resultGUID is set as soon as the file's GUID is read, so
// it is also valid for a file that is already listed, where the result is false.
bool TVMRCatalog::AddExtVMRObj(const std::string& fileName, TGUID& resultGUID) {
  if (!IsPlainFileName(fileName)) {
    Fail("AddExtVMRObj: \"" + fileName + "\" is not a file of the catalog folder");
    return false;
  }
  bool added = false, first = true;
  // Serves as queue and as record of the names already taken, so a parent shared by two files is
  // queued once and cycles end.
  std::vector<std::string> work{fileName};
  // The files of the folder not listed yet, scanned once when the first parent is looked for;
  // one adopted meanwhile is passed over below.
  std::vector<TGUIDFileName> unknown;
  bool scanned = false;
  for (size_t next = 0; next < work.size(); ++next) {
    // A copy, because adding parents to the queue may reallocate it while the name is still in
    // use.
    const std::string name = work[next];
    std::error_code ec;
    if (!fs::is_regular_file(FBaseFolder + name, ec)) continue;
    const TFileKind kind = KindOfFile(name);
    THeaderEntries header(FBaseFolder + name);
    if (header.LoadHeader(kind.Magic, false) != lhOK) continue;
    TGUID guid;
    const TBaseHeaderEntry* guidEntry = header.GetEntryByName("File_GUID", -1);
    if (!guidEntry || !TryStringToGUID(guidEntry->GetAsString(), guid)) continue;
    if (first) {
      resultGUID = guid;
      first = false;
    }
    // Skips the parents as well; they are looked for only when their child is newly adopted.
    if (FindEntry(guid)) continue;
    std::string typeName(kind.TypeName);
    if (typeName.empty()) {
      const TBaseHeaderEntry* type = header.GetEntryByName("VMRType", -1);
      if (!type) {
        FLastError = "Error load VMR, VMR Type not found";
        continue;
      }
      typeName = "T" + type->GetAsString();
    }
    FNeedsUpdate = true;
    auto entry = std::make_unique<TVMRCatalogEntry>(this);
    entry->FGUID = guid;
    entry->FFilename = name;
    entry->FTypeName = typeName;
    entry->FType = FindVMRClass(typeName);
    for (int32_t i = 0; const TBaseHeaderEntry* parent = header.GetEntryByName("VMRParentGUID", i); ++i) {
      TGUID parentGUID;
      if (!TryStringToGUID(parent->GetAsString(), parentGUID)) continue;
      // Recorded even if no file for the parent turns up, so the derivation is kept in the index.
      entry->FLoadedGUIDs.push_back(parentGUID);
      if (!scanned) {
        PopulateGUIDFilenameList(unknown, true);
        scanned = true;
      }
      const std::string parentFile = SearchForGUIDFile(unknown, parentGUID);
      if (!parentFile.empty() && std::find(work.begin(), work.end(), parentFile) == work.end())
        work.push_back(parentFile);
    }
    FEntries.push_back(std::move(entry));
    added = true;
  }
  // One write for the whole chain, after all entries are in place.
  UpdateCatalog();
  return added;
}

// Adopts unlisted files of the folder. The names are collected first, so that the folder is not
// being walked while an adoption rewrites the index in it. The count is of adopting calls: a file
// that brings in two new parents adds 1, and those parents are then skipped as listed.
int32_t TVMRCatalog::CheckForFileChanges() {
  std::vector<TGUIDFileName> files;
  ForEachFolderFile([&](const std::string& name) {
    TGUID guid;
    if (ReadHeaderGUID(name, false, {}, guid)) files.push_back({guid, name});
    return true;
  });
  int32_t adopted = 0;
  for (const TGUIDFileName& file : files) {
    if (FindEntry(file.GUID)) continue;  // listed, or adopted meanwhile as the parent of another file
    TGUID ignored;
    if (AddExtVMRObj(file.Filename, ignored)) ++adopted;
  }
  return adopted;
}

}  // namespace vsk

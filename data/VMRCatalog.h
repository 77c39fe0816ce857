#pragma once
// The catalog of one measurement folder: one entry per stored data object, kept on disk as
// "index.dvcat"; objects are created from their entries only when first asked for, through
// the registry of data-object classes. Open catalogs are shared by use count.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/Guid.h"
#include "data/VMRObject.h"

namespace vsk {

class TVMRCatalog;

// What deleting an object from a catalog did.
enum TVMRDeleteResult : uint8_t {
  vdDeleted,       // the object, its file and the sources nothing else used are gone
  vdNotListed,     // the catalog lists no object of that GUID
  vdUsedAsSource,  // another object derives from it: nothing was deleted
  vdRawFile,       // a raw photon file: never deleted
  vdWriteFailed    // the catalog file could not be (or, with writing off, may not be) rewritten:
                   // nothing was deleted
};

// One listed object. While the object is instantiated, the entry owns it and its file name and
// GUID follow the object.
class TVMRCatalogEntry {
 public:
  explicit TVMRCatalogEntry(TVMRCatalog* catalog) : FCatalog(catalog) {}
  ~TVMRCatalogEntry();
  TVMRCatalogEntry(const TVMRCatalogEntry&) = delete;
  TVMRCatalogEntry& operator=(const TVMRCatalogEntry&) = delete;

  TVMRCatalog* Catalog() const { return FCatalog; }
  const std::string& Filename();
  void SetFilename(std::string fileName);
  const TGUID& GUID();
  void SetGUID(const TGUID& guid);
  TVMRObject* Link() const { return FLink.get(); }
  // The class name of `ObjType` when known, else the name as listed.
  std::string TypeName() const;
  TVMRClass ObjType() const { return FType; }
  const std::vector<TGUID>& LoadedGUIDs() const { return FLoadedGUIDs; }

 private:
  friend class TVMRCatalog;
  friend class TVMRObject;

  TVMRCatalog* FCatalog;
  std::string FFilename;
  TGUID FGUID;
  std::unique_ptr<TVMRObject> FLink;
  std::string FTypeName;
  TVMRClass FType = nullptr;
  std::vector<TGUID> FLoadedGUIDs;
};

// One file of a folder scan.
struct TGUIDFileName {
  TGUID GUID;
  std::string Filename;
};

class TVMRCatalog {
 public:
  TVMRCatalog();  // a new GUID, rating 0, no folder
  ~TVMRCatalog();
  TVMRCatalog(const TVMRCatalog&) = delete;
  TVMRCatalog& operator=(const TVMRCatalog&) = delete;

  const TGUID& GUID() const { return FGUID; }
  int32_t UseCounter() const { return FUseCounter; }
  bool NeedsUpdate() const { return FNeedsUpdate; }
  // The folder with a trailing "/", empty until the catalog is loaded or saved.
  const std::string& BaseFolder() const { return FBaseFolder; }
  const std::string& LastError() const { return FLastError; }
  int32_t Rating() const { return FRating; }
  void SetRating(int32_t rating);  // clamped to 0 .. 5; rewrites the file
  const std::string& Comment() const { return FComment; }
  void SetComment(std::string comment);  // rewrites the file
  bool BlockUpdate() const { return FBlockUpdate; }
  void SetBlockUpdate(bool block);  // unblocking writes the file at once

  int32_t Count() const { return static_cast<int32_t>(FEntries.size()); }
  TVMRCatalogEntry* CatEntry(int32_t idx) const;

  // Creates a new object of class T (or of a class chosen at run time) listed in this catalog.
  template <class T>
  T* NewObject() {
    return static_cast<T*>(AddNewObject(std::make_unique<T>(this)));
  }
  TVMRObject* NewObject(TVMRClass cls);
  // Lists a new object, giving it a new GUID; the catalog owns it from now on.
  TVMRObject* AddNewObject(std::unique_ptr<TVMRObject> object);

  // The object with that GUID, instantiated with its sources on first use; null when unknown or
  // of an unregistered class.
  TVMRObject* GetVMRObject(const TGUID& guid);
  template <class T>
  T* GetVMRObjectAs(const TGUID& guid) {
    TVMRObject* object = GetVMRObject(guid);
    return object && object->InheritsFrom(T::StaticClass()) ? static_cast<T*>(object) : nullptr;
  }
  TVMRClass GetVMRType(const TGUID& guid);
  bool IsValidVMRObject(const TVMRObject* object) const;
  // Frees an object and forgets its entry; its file stays on disk.
  void FreeVMRObject(TVMRObject* object);
  // Frees all instantiated objects and keeps their entries.
  void UnloadAllVMRObjects();

  // Deletes the object with its file, then each of its sources that no other object uses, the
  // same way down the graph; raw photon files and the objects in `keep` stop the descent and
  // stay. The catalog file is rewritten before any file is removed, so a failed write leaves
  // everything as it was. Objects deleted are freed: pointers to them are no longer valid.
  TVMRDeleteResult DeleteVMRObject(const TGUID& guid, const std::vector<TGUID>& keep = {});

  // Writes "index.dvcat"; true also while updates are blocked or catalog writing is off.
  bool UpdateCatalog();
  // Adopts an existing file of the folder (a plain file name) and the files of its sources.
  bool AddExtVMRObj(const std::string& fileName, TGUID& guid);
  // Adopts the files of the folder that the catalog does not list; returns how many.
  int32_t CheckForFileChanges();
  bool LoadFolder(const std::string& folder);
  bool SaveToFolder(const std::string& folder);
  // Appends the entries that another writer added to "index.dvcat".
  void ReloadChanges();

  void PopulateGUIDFilenameList(std::vector<TGUIDFileName>& list, bool skipKnown) const;
  std::string SearchForGUIDFile(const TVMRObject& object) const;
  std::string SearchForGUIDFile(const TGUID& guid) const;
  static std::string SearchForGUIDFile(const std::vector<TGUIDFileName>& list, const TGUID& guid);

  // The text of "index.dvcat" for the current entries, and reading one.
  bool SaveToStream(std::string& text);
  bool LoadFromStream(std::string_view text);

 private:
  friend class TVMRObject;
  friend TVMRCatalog* NewVMRCatalog(const std::string& folder);
  friend TVMRCatalog* LoadVMRCatalog(const std::string& folder);
  friend void ForgetVMRCatalog(TVMRCatalog*& catalog);
  friend TVMRCatalog* CatalogByGUID(const TGUID& guid);
  friend TVMRCatalog* IncCatalogUseCount(TVMRCatalog* catalog);

  TVMRCatalogEntry* FindEntry(const TGUID& guid);
  TVMRCatalogEntry* FindEntry(const TVMRObject* object) const;
  // Whether a listed object other than `entry` names it as a direct source.
  bool IsUsedAsSource(TVMRCatalogEntry& entry);
  void Detach(TVMRObject* object);  // from the destructor of a listed object
  void ClearEntries();
  void Log(int32_t severity, const std::string& text) const;
  void Fail(std::string error);
  bool ParseCatalog(std::string_view text, bool onlyNewEntries);
  bool ReadHeaderGUID(const std::string& fileName, bool fastLoad, std::string_view magic, TGUID& guid) const;
  template <class F>
  void ForEachFolderFile(F&& visit) const;

  bool FUpdatingCatalog = false;
  int32_t FUseCounter = 0;
  TGUID FGUID;
  bool FNeedsUpdate = false;
  std::string FBaseFolder;
  std::string FLastError;
  int32_t FRating = 0;
  std::string FComment;
  bool FBlockUpdate = false;
  std::vector<std::unique_ptr<TVMRCatalogEntry>> FEntries;
};

inline constexpr std::string_view kCatalogFileName = "index.dvcat";

// The catalog writing switch: off at program start; the application turns it on. While it is
// off, no catalog file is written and an open catalog re-reads its file when opened again.
bool CatalogWriting();
void SetCatalogWriting(bool on);

// Open catalogs, each with a use count; the last `ForgetVMRCatalog` frees a catalog with its
// objects (their files stay).
TVMRCatalog* NewVMRCatalog(const std::string& folder);   // a folder that does not exist yet
TVMRCatalog* LoadVMRCatalog(const std::string& folder);  // the open catalog or a newly loaded one
void ForgetVMRCatalog(TVMRCatalog*& catalog);
TVMRCatalog* CatalogByGUID(const TGUID& guid);
bool IsValidCatalog(const TVMRCatalog* catalog);
TVMRCatalog* IncCatalogUseCount(TVMRCatalog* catalog);
int32_t OpenCatalogCount();

// The class registry: the data module's classes from the start, in module order; others may be
// appended during start-up.
void RegisterVMRClass(TVMRClass cls);
TVMRClass FindVMRClass(std::string_view className);  // exact name with "T"; null when unknown
const std::vector<TVMRClass>& RegisteredVMRClasses();

// A name that can only mean a file directly inside the folder.
bool IsPlainFileName(std::string_view fileName);
// A folder as the catalogs compare it: absolute, normalised, with a trailing "/".
std::string NormalizeFolder(const std::string& folder);

}  // namespace vsk

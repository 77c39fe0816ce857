#pragma once
// The base of every stored measurement data object (raw photon files, curves, per-pixel values,
// results, bitmaps): identity, typed parameters in a tagged header, the graph of source
// objects, lazy loading, and the sealed ".dvdat" file of a plain data object.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/Bitmap32.h"
#include "data/Guid.h"
#include "data/HeaderEntries.h"
#include "data/HeaderSeal.h"

#include "platform/TypeName.h"

namespace vsk {

class TFile;
class TVMRCatalog;
class TVMRCatalogEntry;
class TVMRObject;

enum TDataStatus : uint8_t { dsNotLoaded, dsLoaded, dsError };

// --- process-wide state of the data module, set by higher layers during start-up ----------

// Receives every message of the data objects and catalogs: severities 0 debug, 1 information,
// 2 warning, 3 error. Unassigned, nothing is logged.
using TVMRLogHook = std::function<void(int32_t severity, const std::string& text)>;
extern TVMRLogHook OnVMRLog;

struct TCreatorSoftware {
  std::string Name = "VMR unit";
  std::string Version = "0.0";
  int32_t Build = 0;
};
// Written into the "CreatorSW_*" tags of every saved object and the catalog files.
const TCreatorSoftware& CreatorSoftware();
void SetCreatorSoftware(std::string name, std::string version, int32_t build);
const std::string& CreatorSerial();
void SetCreatorSerial(std::string serial);
// The instrument's serial number, written as "SystemSerial" when not empty.
const std::string& SystemSerial();
void SetSystemSerial(std::string serial);

// --- class references --------------------------------------------------------------------

// What a data-object class answers without an instance, and its creators. The registry of the
// catalog holds these; a listed object is created from its entry by `CreateFromEntry`.
struct TVMRClassInfo {
  std::string_view ClassName;  // with the leading "T"
  const TVMRClassInfo* Parent;
  std::string_view DefaultFilename;
  std::string_view DefaultFileExt;
  std::string_view DefaultFileMagic;
  std::string_view BaseType;
  std::unique_ptr<TVMRObject> (*CreateFromEntry)(TVMRCatalogEntry& entry);
  std::unique_ptr<TVMRObject> (*CreateNew)(TVMRCatalog* catalog);

  bool InheritsFrom(const TVMRClassInfo& other) const;
};
using TVMRClass = const TVMRClassInfo*;

// Declares the class-level operations of a data-object class.
#define VSK_VMR_CLASS(Class, Base)                        \
 public:                                                  \
  using Base::Base;                                       \
  static const ::vsk::TVMRClassInfo& StaticClass();       \
  const ::vsk::TVMRClassInfo& VMRClass() const override { \
    return StaticClass();                                 \
  }

namespace detail {
template <class T>
std::unique_ptr<TVMRObject> CreateFromEntry(TVMRCatalogEntry& entry) {
  return std::make_unique<T>(entry);
}
template <class T>
std::unique_ptr<TVMRObject> CreateNew(TVMRCatalog* catalog) {
  return std::make_unique<T>(catalog);
}
}  // namespace detail

// Defines them: default file name, extension, magic and base type.
#define VSK_DEFINE_VMR_CLASS(Class, Base, Filename, Ext, Magic, BaseTypeText)      \
  const ::vsk::TVMRClassInfo& Class::StaticClass() {                               \
    static const ::vsk::TVMRClassInfo info{#Class,                                 \
                                           &Base::StaticClass(),                   \
                                           Filename,                               \
                                           Ext,                                    \
                                           Magic,                                  \
                                           BaseTypeText,                           \
                                           &::vsk::detail::CreateFromEntry<Class>, \
                                           &::vsk::detail::CreateNew<Class>};      \
    return info;                                                                   \
  }

// --- TVMRObject --------------------------------------------------------------------------

class TVMRObject {
 public:
  // A new object (loaded, without header or file); `TVMRCatalog::NewObject` creates and lists it.
  explicit TVMRObject(TVMRCatalog* catalog);
  // An object listed in a catalog, loaded from its file when first needed.
  explicit TVMRObject(TVMRCatalogEntry& entry);
  // Leaves the catalog (which forgets the object's entry) and the source graph; the file stays.
  virtual ~TVMRObject();
  TVMRObject(const TVMRObject&) = delete;
  TVMRObject& operator=(const TVMRObject&) = delete;

  static const TVMRClassInfo& StaticClass();
  virtual const TVMRClassInfo& VMRClass() const { return StaticClass(); }
  std::string ClassName() const { return std::string(VMRClass().ClassName); }
  std::string GetDefaultFilename() const { return std::string(VMRClass().DefaultFilename); }
  std::string GetDefaultFileExt() const { return std::string(VMRClass().DefaultFileExt); }
  std::string GetDefaultFileMagic() const { return std::string(VMRClass().DefaultFileMagic); }
  std::string GetBaseType() const { return std::string(VMRClass().BaseType); }
  bool InheritsFrom(const TVMRClassInfo& cls) const { return VMRClass().InheritsFrom(cls); }

  TVMRCatalog* Catalog() const { return FCatalog; }
  const TGUID& GUID() const { return FGUID; }
  void SetGUID(const TGUID& guid) { FGUID = guid; }
  // Reading the name loads the object first.
  const std::string& Name();
  void SetName(std::string name) { FName = std::move(name); }
  const std::string& FileName() const { return FFileName; }
  void SetFileName(std::string fileName) { FFileName = std::move(fileName); }
  bool IsSaved() const { return !FFileName.empty(); }
  std::string FullPath() const;  // catalog folder + file name
  TDataStatus DataStatus() const { return FDataStatus; }
  const std::string& LastError() const { return FLastError; }
  THeaderEntries* HeaderEntries() const { return FHeaderEntries.get(); }
  TBitmap32& IconBitmap() { return FIconBitmap; }

  // Parameters: entries of the object's header. Entries returned stay valid until the header
  // is read again.
  TBaseHeaderEntry* AddParameter(std::string_view ident, int32_t idx, THeaderTypes typ);
  void SetParameter(std::string_view ident, int32_t idx, THeaderTypes typ, const TVarValue& value);
  // The entry in the object's own header, else (with `searchSourcesAlso`) in its sources, depth
  // first; null when absent.
  TBaseHeaderEntry* GetParameter(std::string_view ident, int32_t idx, bool searchSourcesAlso,
                                 bool withWarning);
  bool GetParameterAsInt(std::string_view ident, int64_t& value, int32_t idx = -1,
                         bool searchSourcesAlso = false);
  bool GetParameterAsFloat(std::string_view ident, double& value, int32_t idx = -1,
                           bool searchSourcesAlso = false);
  bool GetParameterAsFloat(std::string_view ident, float& value, int32_t idx = -1,
                           bool searchSourcesAlso = false);
  bool GetParameterAsBool(std::string_view ident, bool& value, int32_t idx = -1,
                          bool searchSourcesAlso = false);
  bool GetParameterAsString(std::string_view ident, std::string& value, int32_t idx = -1,
                            bool searchSourcesAlso = false);
  bool GetParameterAsGUID(std::string_view ident, TGUID& value, int32_t idx = -1,
                          bool searchSourcesAlso = false);

  // Sources: the objects this one derives from (not owned).
  const std::vector<TVMRObject*>& Sources() const { return FSources; }
  uint32_t DependantCounter() const { return FDependantCounter; }
  bool AddNewSource(TVMRObject* source);
  bool IsSource(const TVMRObject* object, bool recursive) const;
  TVMRObject* FindSource(const TGUID& guid, bool recursive);
  TVMRObject* FindSource(TVMRClass cls, bool recursive);

  // Persistence. `SaveToFile` saves unsaved sources first, names a new file, writes the sealed
  // header to a temporary file, renames it into place and rewrites the catalog file; it refuses
  // (false) to write an object whose stored data failed to load. `LoadFromFile` reads header and
  // data once.
  virtual bool SaveToFile();
  virtual bool LoadFromFile();
  // The seal of the stored header against the file's contents, read anew from the file: csInvalid
  // for a file changed since it was written (by hand, say), which loads all the same; csUnknown
  // for an object whose header was not read from its file.
  TCRCStatus HeaderSealStatus();
  // Saves the unsaved `objects` as `SaveToFile` does, each once, without the catalog rewrite:
  // names and headers are made one after the other in the given order, the files written and
  // synced side by side (their syncs overlap), the log lines given out afterwards in order.
  // False when any of them failed (its `LastError` says why).
  static bool SaveSideBySide(const std::vector<TVMRObject*>& objects);
  // What the object's file states but its data contradict (a count, a size, an end cut off),
  // found while it loaded: the object then holds what the file holds, and this says what is
  // missing or was taken from the data instead; empty for a whole file. Loads the object first.
  virtual std::string GetDamage();
  // Copies the icon into the "PreviewImage" entry.
  void UpdatePreviewPicture();
  // Kept for the icon's life cycle; the pixels are the only form the icon has here.
  void FinishIconBitmap() {}

 protected:
  // Subclasses put their data into header entries and then call the base, which streams the
  // header image with its seal to `file`.
  virtual bool SaveToStream(TFile& file);
  // The base re-reads the header from the object's own file (unless it was read in full
  // already) and takes the name and the preview image; subclasses then take their data.
  virtual bool LoadFromStream(TFile& file);
  void CreateBaseHeaders();

  // Loads the object when it was not loaded yet (for getters of object data).
  void EnsureLoaded() {
    if (FDataStatus == dsNotLoaded) LoadFromFile();
  }
  void Log(int32_t severity, const std::string& text) const;
  // Keeps `what` in `GetDamage` and logs it as a warning that names the file.
  void NoteDamage(const std::string& what);
  // Sets `LastError` and logs "<class><separator><error>".
  void Fail(int32_t severity, std::string_view operation, std::string error);
  TBinaryData* BinaryParameter(std::string_view ident, int32_t idx, THeaderTypes typ);
  THeaderEntries* MutableHeader();  // the header, created or read first when absent
  void RemoveParameter(std::string_view ident, int32_t idx);

  // Tags of the object's own header, as they are (no loading, no sources, no warnings).
  TBaseHeaderEntry* OwnTag(std::string_view ident, int32_t idx = -1) const;
  template <class T>
  T* OwnTagAs(std::string_view ident, int32_t idx = -1) const {
    return dynamic_cast<T*>(OwnTag(ident, idx));
  }
  // The values of such tags, `fallback` (an empty text) when the tag is absent.
  int64_t OwnInt(std::string_view ident, int32_t idx = -1, int64_t fallback = 0) const;
  double OwnFloat(std::string_view ident, int32_t idx = -1, double fallback = 0) const;
  bool OwnBool(std::string_view ident, int32_t idx = -1, bool fallback = false) const;
  std::string OwnString(std::string_view ident, int32_t idx = -1) const;
  // Sets the parameter while `present`, else removes it: for tags whose presence is read as the
  // state, so that one left by an earlier save does not outlive it.
  void SetOrRemoveParameter(std::string_view ident, int32_t idx, bool present, THeaderTypes typ,
                            const TVarValue& value);
  // Stores `values` in the float-array tag, created when missing; false (with `LastError`) when
  // the tag exists with another type.
  bool StoreFloatArray(std::string_view ident, int32_t idx, std::vector<double> values);
  bool StoreBlob(std::string_view ident, int32_t idx, std::vector<uint8_t> bytes);
  // A per-point array of a stored object: the float-array tag must hold at least `count` values
  // (checked before anything is read); its first `count` values go to `target`. False (with
  // `LastError`) when the tag is missing, of another type, shorter or unreadable.
  bool ReadFloatArray(std::string_view ident, int32_t idx, int64_t count, std::vector<double>& target);

  // The typed parameter reads of the accessors (a missing parameter logs a debug line), giving
  // `fallback` when the parameter is absent.
  int64_t ReadInt(std::string_view ident, int32_t idx, bool searchSources, int64_t fallback = 0);
  double ReadFloat(std::string_view ident, int32_t idx, bool searchSources, double fallback = 0);
  bool ReadBool(std::string_view ident, int32_t idx, bool searchSources, bool fallback = false);
  std::string ReadString(std::string_view ident, int32_t idx, bool searchSources);
  // Bounds a count read from a file by what the header can describe (each item needs a tag).
  int64_t BoundedCount(int64_t count) const;
  // One past the highest index of the own tags named `ident`: the items a file holds of a list
  // stored one tag per item. An index beyond the number of tags counts for none; such tags are
  // noted as damage.
  int64_t OwnIndexedCount(std::string_view ident);
  // Removes the own tags named `ident` from index `first` on (of a list that has grown shorter).
  void RemoveOwnIndexedFrom(std::string_view ident, int64_t first);

  void SetDataStatus(TDataStatus status) { FDataStatus = status; }
  void SetLastError(std::string error) { FLastError = std::move(error); }
  // Drops the header; it is created or read again when next needed.
  void ResetHeader();

 private:
  friend class TVMRCatalog;
  friend class TVMRCatalogEntry;

  // The two halves of `SaveToFile`: the first (sources, name, base tags) on the caller's thread,
  // the second (the file written, synced and renamed into place) safe beside other objects'.
  // `taken` holds names given to objects whose files are not written yet.
  bool PrepareSave(bool& newName, const std::vector<std::string>* taken = nullptr);
  bool WriteSave(bool newName);
  // Objects whose saving is their own (they refuse or write otherwise) are saved alone.
  virtual bool SavesLikeAnyObject() const { return true; }

  // Makes sure the header exists: reads it in full from the file, or creates the base tags.
  bool EnsureHeader(std::string_view operation, bool createWhenNoFile);
  void LinkSource(TVMRObject* source);
  void UnlinkFromGraph();

  uint32_t FDependantCounter = 0;
  TVMRCatalog* FCatalog = nullptr;
  std::vector<TVMRObject*> FSources;
  std::vector<TVMRObject*> FDependants;  // objects listing this one as a source
  TBitmap32 FIconBitmap;
  std::string FName;
  std::string FFileName;
  TGUID FGUID;
  TDataStatus FDataStatus;
  std::string FLastError;
  std::string FDamage;  // the notes of damage, joined as sentences
  int32_t FDamageNotes = 0;
  std::unique_ptr<THeaderEntries> FHeaderEntries;
  bool FHeaderFromFile = false;  // the header was read in full from the object's file
  // While the file is written beside others' the log lines wait here, not in a shared sink.
  std::vector<std::pair<int32_t, std::string>>* FDeferredLog = nullptr;
};

}  // namespace vsk

#pragma once
// Named links between data objects of one catalog: the header parameter "VMRN_" + link name
// holds the linked object's GUID (braced text), and setting a link makes the linked object a
// source, so that sources are searched for the link too.
//
// A parameter name holds at most 31 characters. Links whose full parameter name fits are stored
// under it, as always; longer names, which would be cut and clash with every other name of the
// same beginning, are stored under their first characters and a checksum of the whole name, and
// read back from there or, for files written before, from the cut name.

#include <string>
#include <string_view>

#include "data/VMRCatalog.h"

namespace vsk {

// The parameter name under which the link is stored.
std::string NamedLinkIdent(std::string_view linkName);

// The linked object, from the object's own header or its sources, resolved in its catalog; loads
// the object first. Null when the link is absent, is no GUID or names no object of the catalog.
TVMRObject* GetNamedVMR(TVMRObject& owner, std::string_view linkName);
// Stores the link and adds `linked` to the sources; nothing for null.
void SetNamedVMR(TVMRObject& owner, std::string_view linkName, TVMRObject* linked);

// A link getter's cache. It keeps the GUID of the linked object, never a pointer, and resolves
// it through the catalog on each use, so an object the catalog freed is never handed out.
template <class T>
class TVMRLinkCache {
 public:
  // The cached object when it still resolves, else the link of that name when it is a T.
  T* Get(TVMRObject& owner, std::string_view linkName) {
    if (!FGUID.IsNull() && owner.Catalog())
      if (T* cached = owner.Catalog()->template GetVMRObjectAs<T>(FGUID)) return cached;
    TVMRObject* linked = GetNamedVMR(owner, linkName);
    if (!linked || !linked->InheritsFrom(T::StaticClass())) return nullptr;
    FGUID = linked->GUID();
    return static_cast<T*>(linked);
  }
  // A setter caches the object (null clears the cache) and stores the link.
  void Set(TVMRObject& owner, std::string_view linkName, T* linked) {
    FGUID = linked ? linked->GUID() : TGUID{};
    SetNamedVMR(owner, linkName, linked);
  }

 private:
  TGUID FGUID;
};

}  // namespace vsk

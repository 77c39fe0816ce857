#pragma once
// A measurement folder with catalog writing switched on and the data module's log collected.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "data/VMRCatalog.h"
#include "tests/data/HeaderRewrite.h"
#include "tests/data/TestFolder.h"

namespace vsk::test {

// The plain data object is not a registered class of the program; the tests list plain objects
// in their catalogs, so they register it once.
inline void RegisterTestClasses() {
  static const bool registered = [] {
    RegisterVMRClass(&TVMRObject::StaticClass());
    return true;
  }();
  (void)registered;
}

class CatalogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestClasses();
    SetCatalogWriting(true);
    // Objects log from the threads that read them (a window's background work among them).
    OnVMRLog = [this](int32_t severity, const std::string& text) {
      std::lock_guard lock(LogLock);
      LogLines.push_back({severity, text});
    };
  }
  void TearDown() override {
    for (TVMRCatalog*& catalog : Opened)
      while (IsValidCatalog(catalog)) {
        TVMRCatalog* c = catalog;
        ForgetVMRCatalog(c);
      }
    OnVMRLog = nullptr;
    SetCatalogWriting(false);
  }

  // A new catalog in a folder "name" below the temporary folder.
  TVMRCatalog* NewCatalog(const std::string& name = "Measurement") {
    TVMRCatalog* catalog = NewVMRCatalog(Folder.File(name));
    EXPECT_NE(catalog, nullptr);
    Opened.push_back(catalog);
    return catalog;
  }
  TVMRCatalog* OpenCatalog(const std::string& folder) {
    TVMRCatalog* catalog = LoadVMRCatalog(folder);
    if (catalog) Opened.push_back(catalog);
    return catalog;
  }
  // Forgets every use of a catalog, freeing it with its objects.
  void CloseCatalog(TVMRCatalog* catalog) {
    while (IsValidCatalog(catalog)) {
      TVMRCatalog* c = catalog;
      ForgetVMRCatalog(c);
    }
  }
  // The object that `Make` puts into a new catalog `Name`, saved: its catalog, the object, its id
  // and its file. With `Damage` the catalog unloads it (no object then) and its stored header is
  // changed so. A failure is added to the test and leaves the path empty.
  struct TSavedObject {
    TVMRCatalog* Catalog = nullptr;
    TVMRObject* Object = nullptr;
    TGUID Guid{};
    std::string Path;
  };
  TSavedObject SaveNew(const std::string& Name, const std::function<TVMRObject*(TVMRCatalog&)>& Make,
                       const std::function<void(THeaderEntries&)>& Damage = nullptr) {
    TSavedObject s;
    s.Catalog = NewCatalog(Name);
    if (s.Catalog == nullptr) return s;
    s.Object = Make(*s.Catalog);
    if (!s.Object->SaveToFile()) {
      ADD_FAILURE() << s.Object->LastError();
      return s;
    }
    s.Guid = s.Object->GUID();
    const std::string path = s.Object->FullPath();
    if (Damage) {
      s.Catalog->UnloadAllVMRObjects();
      s.Object = nullptr;
      if (!RewriteHeader(path, Damage)) {
        ADD_FAILURE() << "the header of " << path << " was not rewritten";
        return s;
      }
    }
    s.Path = path;
    return s;
  }
  bool Logged(int32_t severity, const std::string& part) const {
    std::lock_guard lock(LogLock);
    for (const auto& line : LogLines)
      if (line.first == severity && line.second.find(part) != std::string::npos) return true;
    return false;
  }

  TTempFolder Folder;
  std::vector<TVMRCatalog*> Opened;
  mutable std::mutex LogLock;
  std::vector<std::pair<int32_t, std::string>> LogLines;
};

// One catalog for the test, and the way back from a saved object to a stored one.
class StoredObjectFixture : public CatalogFixture {
 protected:
  void SetUp() override {
    CatalogFixture::SetUp();
    Catalog = NewCatalog();
  }
  // Saves the object, frees every object of the catalog and hands out the stored one again, not
  // loaded yet. Pointers to the catalog's objects taken before are no longer valid.
  template <class T>
  T* Reopen(TVMRObject* object) {
    EXPECT_TRUE(object->SaveToFile()) << object->LastError();
    const TGUID guid = object->GUID();
    Catalog->UnloadAllVMRObjects();
    return Catalog->GetVMRObjectAs<T>(guid);
  }

  TVMRCatalog* Catalog = nullptr;
};

}  // namespace vsk::test

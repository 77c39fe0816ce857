#pragma once
// A writing catalog in a temporary folder for the scope of a test, and the objects of one class
// it holds.

#include <string>
#include <vector>

#include "data/VMRCatalog.h"
#include "tests/data/TestFolder.h"

namespace vsk::test {

class TTempCatalog {
 public:
  TTempCatalog() {
    SetCatalogWriting(true);
    Catalog = NewVMRCatalog(Tmp.Folder() + "20260101-120000/");
  }
  ~TTempCatalog() {
    ForgetVMRCatalog(Catalog);
    SetCatalogWriting(false);
  }
  TTempCatalog(const TTempCatalog&) = delete;
  TTempCatalog& operator=(const TTempCatalog&) = delete;
  // The objects of class T or derived from it, in catalog order.
  template <class T>
  std::vector<T*> OfClass() const {
    std::vector<T*> found;
    for (int32_t i = 0; i < Catalog->Count(); ++i)
      if (auto* o = dynamic_cast<T*>(Catalog->CatEntry(i)->Link())) found.push_back(o);
    return found;
  }
  TTempFolder Tmp;
  TVMRCatalog* Catalog = nullptr;
};

}  // namespace vsk::test

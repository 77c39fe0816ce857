#pragma once
// What the tests of the analysis windows share: the OpenCL device with the program table loaded
// once per test program, and a saved analysis reopened by a test of its own in a new process
// (tests/foundation/gui/SmallScreen.h starts it).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "data/Guid.h"
#include "data/VMRCatalog.h"

#include "fitting/opencl/ProgramStore.h"
#include "tests/fitting/opencl/OpenCLTest.h"
#include "tests/foundation/gui/SmallScreen.h"
#include "tests/platform/TempFolder.h"

namespace vsk::test {

// The device chosen and the programs loaded (built on first use, cached in a folder of the
// test program's own).
inline void StartFitGPU() {
  StartOpenCL();
  static TempFolder cache;  // removed when the test program ends
  static const bool loaded = [] {
    GPUProgs().SetUseProgCache(true);
    GPUProgs().SetProgCacheFolder((cache.Path() / "cache").string());
    return GPUProgs().Refresh(true, "no product");
  }();
  (void)loaded;
}

// In the child: the catalog and the object of the parent's "folder|GUID|..." text, with catalog
// writing on; the parts after the two in Rest. Null (a test failure) when they cannot be loaded.
template <class T>
T* LoadReopened(const char* spec, TVMRCatalog*& catalog, QStringList& Rest) {
  catalog = nullptr;
  const QStringList parts = QString(spec).split('|');
  EXPECT_GE(parts.size(), 2);
  if (parts.size() < 2) return nullptr;
  Rest = parts.mid(2);
  SetCatalogWriting(true);
  catalog = LoadVMRCatalog(parts[0].toStdString());
  EXPECT_NE(catalog, nullptr);
  TGUID guid;
  EXPECT_TRUE(TryStringToGUID(parts[1].toStdString(), guid));
  T* object = catalog ? catalog->GetVMRObjectAs<T>(guid) : nullptr;
  EXPECT_NE(object, nullptr);
  return object;
}

}  // namespace vsk::test

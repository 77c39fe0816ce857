#pragma once
// One variant of the fake device-control library, opened by the test itself so that its record
// outlives the binding's own handle; the binding is closed again when the object goes.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/DVDCImport.h"
#include "platform/DynamicLibrary.h"
#include "tests/foundation/FakeDVDCState.h"

namespace vsk::test {

class FakeLibrary {
 public:
  // `variant`: "accepted" (1.0.17), "minor" (1.1.0), "major" (11.0.3), "nologread" (1.0.17
  // without DVDC_GetLogMessages).
  explicit FakeLibrary(const std::string& variant)
      : FFolder(std::filesystem::path(VSK_TEST_BIN_DIR) / "fake_dvdc" / variant) {
    std::string error;
    FLibrary = DynamicLibrary::Open(FFolder / kDVDCLibraryFile, &error);
    if (FLibrary == nullptr) throw std::runtime_error(error);
    auto state = reinterpret_cast<FakeStateFunction>(FLibrary->Symbol("Fake_State"));
    if (state == nullptr) throw std::runtime_error("Fake_State missing");
    FState = state();
    *FState = FakeDVDCState{};
  }
  ~FakeLibrary() { CloseLib(); }
  FakeLibrary(const FakeLibrary&) = delete;
  FakeLibrary& operator=(const FakeLibrary&) = delete;

  const std::filesystem::path& Folder() const { return FFolder; }
  FakeDVDCState& State() { return *FState; }
  bool Load() { return LoadLib(FFolder); }

 private:
  std::filesystem::path FFolder;
  std::unique_ptr<DynamicLibrary> FLibrary;
  FakeDVDCState* FState = nullptr;
};

}  // namespace vsk::test

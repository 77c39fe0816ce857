#pragma once
// The registry tests' fake device-control library, bound for one test with a fresh state; the
// binding is closed again when the object goes.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "foundation/DVDCImport.h"
#include "platform/DynamicLibrary.h"
#include "tests/instrument/model/FakeRegistryState.h"

namespace vsk::test {

class FakeRegistryLibrary {
 public:
  FakeRegistryLibrary() {
    const std::filesystem::path folder = std::filesystem::path(VSK_TEST_BIN_DIR) / "fake_dvdc_registry";
    std::string error;
    FLibrary = DynamicLibrary::Open(folder / kDVDCLibraryFile, &error);
    if (FLibrary == nullptr) throw std::runtime_error(error);
    auto state = reinterpret_cast<FakeRegistryStateFunction>(FLibrary->Symbol("Fake_RegistryState"));
    if (state == nullptr) throw std::runtime_error("Fake_RegistryState missing");
    FState = state();
    *FState = FakeRegistryState{};
    if (!LoadLib(folder)) throw std::runtime_error("the fake library was not bound");
  }
  ~FakeRegistryLibrary() { CloseLib(); }
  FakeRegistryLibrary(const FakeRegistryLibrary&) = delete;
  FakeRegistryLibrary& operator=(const FakeRegistryLibrary&) = delete;

  FakeRegistryState& State() { return *FState; }

 private:
  std::unique_ptr<DynamicLibrary> FLibrary;  // keeps the fake's state alive across LoadLib and CloseLib
  FakeRegistryState* FState = nullptr;
};

}  // namespace vsk::test

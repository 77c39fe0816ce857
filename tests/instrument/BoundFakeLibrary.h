#pragma once
// A fake device-control library of the instrument tests, opened by the test itself so that its
// state (reached through the fake's export `StateExport`) outlives the binding's own handle, and
// bound for one test; the binding is closed again when the object goes.

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "foundation/DVDCImport.h"
#include "platform/DynamicLibrary.h"

namespace vsk::test {

template <class TState>
class BoundFakeLibrary {
 public:
  // `folder`: the fake's own folder below the test programs' folder.
  BoundFakeLibrary(const std::string& folder, const char* StateExport)
      : FFolder(std::filesystem::path(VSK_TEST_BIN_DIR) / folder) {
    std::string error;
    FLibrary = DynamicLibrary::Open(FFolder / kDVDCLibraryFile, &error);
    if (FLibrary == nullptr) throw std::runtime_error(error);
    auto state = reinterpret_cast<TState* (*)()>(FLibrary->Symbol(StateExport));
    if (state == nullptr) throw std::runtime_error(std::string(StateExport) + " missing");
    FState = state();
  }
  ~BoundFakeLibrary() { CloseLib(); }
  BoundFakeLibrary(const BoundFakeLibrary&) = delete;
  BoundFakeLibrary& operator=(const BoundFakeLibrary&) = delete;

  TState& State() { return *FState; }
  // Binds the fake; call once its state is set for the test.
  void Bind() {
    if (!LoadLib(FFolder))
      throw std::runtime_error("the fake library in " + FFolder.string() + " was not bound");
  }

 private:
  std::filesystem::path FFolder;
  std::unique_ptr<DynamicLibrary> FLibrary;
  TState* FState = nullptr;
};

}  // namespace vsk::test

#pragma once
// Reaches the control exports of the TCSPC library stand-in (FakeZVLib.cpp) that the binding
// under test has loaded: the same file opened again shares its state.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "devices/Zvlib.h"
#include "platform/DynamicLibrary.h"

namespace vsk::test {

inline std::filesystem::path FakeZVLib(const char* variant) {
  return std::filesystem::path(DEVICES_FAKE_ZVLIB_DIR) / variant / kZVLibFileName;
}

class FakeZVLibControl {
 public:
  // Binds the variant and opens its control exports.
  explicit FakeZVLibControl(const char* variant = "good") {
    LoadZVLibFrom(FakeZVLib(variant));
    std::string error;
    FLibrary = DynamicLibrary::Open(FakeZVLib(variant), &error);
    if (!FLibrary) ADD_FAILURE() << error;
    int (*reset)() = nullptr;
    const EntryPoint table[] = {Entry("FakeZV_Reset", reset), Entry("FakeZV_Set", FSet),
                                Entry("FakeZV_Fail", FFail), Entry("FakeZV_Calls", FCalls)};
    std::string missing;
    if (!FLibrary || !BindEntryPoints(*FLibrary, table, &missing)) {
      ADD_FAILURE() << "missing " << missing;
      return;
    }
    reset();
  }
  ~FakeZVLibControl() { FreeZVLib(); }

  void Set(const char* key, int value) { FSet(key, value); }
  // Makes an export fail with `code` (0 lifts the failure).
  void Fail(const char* name, int code) { FFail(name, code); }
  // The calls recorded since the last read, one per line.
  std::string Calls() {
    std::string buffer(1 << 16, '\0');
    FCalls(buffer.data(), static_cast<int>(buffer.size()));
    return buffer.c_str();
  }

 private:
  std::unique_ptr<DynamicLibrary> FLibrary;
  int (*FSet)(const char*, int) = nullptr;
  int (*FFail)(const char*, int) = nullptr;
  int (*FCalls)(char*, int) = nullptr;
};

}  // namespace vsk::test

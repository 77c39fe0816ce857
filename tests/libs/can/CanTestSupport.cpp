/*
 * Gives the CAN tests their scratch files, their simulation settings and the two shared libraries
 * as tables of function pointers. A test writes a bus description through the temporary folder and
 * hands its path to UseSimulation, which passes it on through the process environment. The Get
 * functions load a library on first use, fill the table from its exports by name and return the
 * same table from then on. A library that cannot be loaded, or that lacks an entry point, ends the
 * whole test program, because a test would otherwise call through null pointers.
 */
#include "tests/libs/can/CanTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>

#include "platform/DynamicLibrary.h"

namespace can_test {

TempFolder::TempFolder() {
  std::random_device random;
  // Process id plus random number: test programs running at the same time, such as a test and its
  // children, get different folders.
  FPath = std::filesystem::temp_directory_path() /
          ("vsk-can-" + std::to_string(getpid()) + "-" + std::to_string(random()));
  std::filesystem::create_directories(FPath);
}

TempFolder::~TempFolder() {
  // The overload with an error code does not throw; an exception leaving a destructor would end
  // the test program.
  std::error_code ignored;
  std::filesystem::remove_all(FPath, ignored);
}

std::filesystem::path TempFolder::Write(const std::string& name, const std::string& content) const {
  std::filesystem::path file = FPath / name;
  // The temporary stream is closed at the end of this statement, so the content is on file before
  // the path is returned. Binary mode keeps line ends as given, and a second write under the same
  // name replaces the first.
  std::ofstream(file, std::ios::binary) << content;
  return file;
}

void UseSimulation(const std::filesystem::path& config, bool fullRegistrationWindow) {
  setenv(kCanSimulationVariable, config.c_str(), 1);
  // The variable is removed, not just left alone, since an earlier test in the same process may
  // have set it to the short window.
  if (fullRegistrationWindow)
    unsetenv(kSimulatedRegistrationWindowVariable);
  else
    setenv(kSimulatedRegistrationWindowVariable, "200", 1);
}

namespace {

// Keeps the library loaded until the process ends.
const vsk::DynamicLibrary& Load(std::unique_ptr<vsk::DynamicLibrary>& library, const char* file) {
  std::string error;
  library = vsk::DynamicLibrary::Open(std::filesystem::path(VSK_BIN_DIR) / file, &error);
  if (library == nullptr) {
    // ADD_FAILURE only records the message and carries on, hence the abort after it.
    ADD_FAILURE() << error;
    std::abort();
  }
  return *library;
}

void Bind(const vsk::DynamicLibrary& library, std::span<const vsk::EntryPoint> table) {
  std::string missing;
  if (!vsk::BindEntryPoints(library, table, &missing)) {
    ADD_FAILURE() << "missing entry point " << missing;
    std::abort();
  }
}

}  // namespace

const BrinlokLibrary& BrinlokLibrary::Get() {
  // Outlives the initialiser below: the bound pointers point into this library, so it has to stay
  // loaded as long as they are used.
  static std::unique_ptr<vsk::DynamicLibrary> library;
  // A local static is initialised once even when several threads arrive together, so callers on
  // other threads wait for the finished table.
  static const BrinlokLibrary bound = [] {
    BrinlokLibrary b;
    // The entries name the fields of the local `b`, so binding has to finish before `b` is
    // returned.
    const vsk::EntryPoint table[] = {
        vsk::Entry("BRINLOK_GetLibraryVersion", b.GetLibraryVersion),
        vsk::Entry("BRINLOK_GetErrorText", b.GetErrorText),
        vsk::Entry("BRINLOK_InitializeInterfaceList", b.InitializeInterfaceList),
        vsk::Entry("BRINLOK_GetInterfaceInfo", b.GetInterfaceInfo),
        vsk::Entry("BRINLOK_OpenInterface", b.OpenInterface),
        vsk::Entry("BRINLOK_CloseInterface", b.CloseInterface),
        vsk::Entry("BRINLOK_SendCanMessage", b.SendCanMessage),
        vsk::Entry("BRINLOK_SendCanMessages", b.SendCanMessages),
        vsk::Entry("BRINLOK_CallbackCanMessage", b.CallbackCanMessage),
        vsk::Entry("BRINLOK_CallbackError", b.CallbackError),
        vsk::Entry("BRINLOK_GetBridgeFieldValue", b.GetBridgeFieldValue),
        vsk::Entry("BRINLOK_SetBridgeFieldValue", b.SetBridgeFieldValue),
    };
    Bind(Load(library, "Brinlok.so"), table);
    return b;
  }();
  return bound;
}

const HalvernLibrary& HalvernLibrary::Get() {
  static std::unique_ptr<vsk::DynamicLibrary> library;
  // Same scheme as for the other library: load, bind the local struct, then keep the result for
  // the life of the process.
  static const HalvernLibrary bound = [] {
    HalvernLibrary h;
    // In the order the device-control library looks them up.
    const vsk::EntryPoint table[] = {
        vsk::Entry("HALVERN_GetLibraryVersion", h.GetLibraryVersion),
        vsk::Entry("HALVERN_GetInterfaceCount", h.GetInterfaceCount),
        vsk::Entry("HALVERN_GetInterfaceInfo", h.GetInterfaceInfo),
        vsk::Entry("HALVERN_OpenInterface", h.OpenInterface),
        vsk::Entry("HALVERN_CloseInterface", h.CloseInterface),
        vsk::Entry("HALVERN_GetInitStatus", h.GetInitStatus),
        vsk::Entry("HALVERN_GetParameter", h.GetParameter),
        vsk::Entry("HALVERN_SetParameter", h.SetParameter),
        vsk::Entry("HALVERN_CallbackSetDone", h.CallbackSetDone),
        vsk::Entry("HALVERN_CallbackSetError", h.CallbackSetError),
        vsk::Entry("HALVERN_CallbackAuto", h.CallbackAuto),
        vsk::Entry("HALVERN_CallbackAutoError", h.CallbackAutoError),
        vsk::Entry("HALVERN_CallbackLogOutput", h.CallbackLogOutput),
        vsk::Entry("HALVERN_CallbackFwUpdateInfo", h.CallbackFwUpdateInfo),
        vsk::Entry("HALVERN_GetDeviceList", h.GetDeviceList),
        vsk::Entry("HALVERN_GetErrorText", h.GetErrorText),
        vsk::Entry("HALVERN_GetBRINLOKLibraryVersion", h.GetBRINLOKLibraryVersion),
        vsk::Entry("HALVERN_StartFirmwareUpdate", h.StartFirmwareUpdate),
    };
    Bind(Load(library, "Halvern.so"), table);
    return h;
  }();
  return bound;
}

}  // namespace can_test

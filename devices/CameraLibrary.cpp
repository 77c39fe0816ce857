/*
 * Settles which dynamic library a camera binding uses, opens it and fills the caller's table of
 * entry points. A choice read from the environment goes into OpenAndBind, which opens the library
 * and then resolves the names one by one. OK, Info and Bound carry the outcome until Reset puts
 * them back.
 */
#include "devices/CameraLibrary.h"

#include <cstdio>
#include <cstdlib>

#include "devices/CameraInterface.h"

namespace vsk {

void AnnounceCameraLibrary(bool Error, const std::string& Line) {
  std::fprintf(stderr, "%s\n", Line.c_str());
  if (Error)
    CamErrorOut(Line);
  else
    CamInfoOut(Line);
}

TCameraLibraryChoice ChooseCameraLibrary(const char* Variable, const char* Simulation) {
  TCameraLibraryChoice choice;
  const char* named = std::getenv(Variable);
  // An unset and an empty variable both leave the choice at its default, which means the maker's
  // library.
  if (named == nullptr || *named == '\0') return choice;
  const std::filesystem::path path(named);
  if (!path.is_absolute()) {
    choice.Refused =
        std::string(Variable) + " must name the " + Simulation + " by an absolute path, not " + named;
    return choice;
  }
  choice.SimulatedLibrary = path;
  return choice;
}

std::unique_ptr<DynamicLibrary> OpenCameraLibrary(const TCameraLibraryChoice& Choice, const char* Soname,
                                                  const char* Module, const char* Simulation,
                                                  std::string& FileName) {
  // Set before anything can fail, so that FileName holds a name even after a refusal.
  FileName = Soname;
  if (!Choice.Refused.empty()) {
    AnnounceCameraLibrary(true, std::string(Module) + ": " + Choice.Refused);
    return nullptr;
  }
  std::string error;
  if (Choice.SimulatedLibrary.empty()) {
    auto library = DynamicLibrary::OpenSystem(Soname, &error);
    // Running without the maker's library is ordinary, so this goes to the camera log as
    // information only. A simulated library was asked for by name, so its failure is an error and
    // also reaches standard error.
    if (!library) CamInfoOut(std::string(Module) + ": cannot load " + FileName + ": " + error);
    return library;
  }
  FileName = Choice.SimulatedLibrary.string();
  auto library = DynamicLibrary::Open(Choice.SimulatedLibrary, &error);
  if (library)
    AnnounceCameraLibrary(false, std::string(Module) + ": " + Simulation + " in use: " + FileName);
  else
    AnnounceCameraLibrary(true, std::string(Module) + ": " + Simulation + " not loaded: cannot load " +
                                    FileName + ": " + error);
  return library;
}

bool TCameraBinding::OpenAndBind(const TCameraLibraryChoice& Choice, std::span<const EntryPoint> Table) {
  Library = OpenCameraLibrary(Choice, FSoname, FModule, FSimulation, FileName);
  if (!Library) return false;
  // CheckProc returns null while OK is false, so this must precede the loop. If the second of
  // three names is missing, Bound ends at 1, the last two slots are null and OK is false, yet the
  // result is still true: callers have to test OK as well.
  OK = true;
  for (const EntryPoint& e : Table) {
    *e.Slot = CheckProc(*Library, e.Name);
    if (*e.Slot != nullptr) ++Bound;
  }
  return true;
}

void* TCameraBinding::CheckProc(const DynamicLibrary& Module, const char* Name) {
  if (!OK) return nullptr;
  void* address = Module.Symbol(Name);
  if (address == nullptr) {
    Info = std::string(Name) + " not found!";
    OK = false;
  }
  return address;
}

void TCameraBinding::Reset(std::span<const EntryPoint> Table) {
  OK = false;
  Info.clear();
  Bound = 0;
  // The slots are cleared before the library is released, so that none is left pointing into
  // unmapped code.
  ClearEntryPoints(Table);
  Library.reset();
  FileName = FSoname;
}

void TCameraBinding::Announce(const std::string& Text) const {
  AnnounceCameraLibrary(true, std::string(FModule) + ": " + FileName + ": " + Text);
}

}  // namespace vsk

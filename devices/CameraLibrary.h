#pragma once
// The run-time loading of a camera maker's library: by its Linux soname through the system's
// standard search or, when an environment variable names one by absolute path, our simulated
// library in its place (announced in the camera log). Each binding looks its entry points up
// itself; the program runs on without the library and simply lists none of its cameras.

#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "platform/DynamicLibrary.h"

namespace vsk {

// Which library a camera binding loads.
struct TCameraLibraryChoice {
  // The simulated library's absolute path; when empty the maker's library by its soname.
  std::filesystem::path SimulatedLibrary;
  // Why the setting was refused ("" when it was not): a simulated library named by a relative
  // path is never looked for in the working folder.
  std::string Refused;
};

// The choice that the environment variable `Variable` makes for this process; `Simulation` names
// the stand-in in the refusal ("simulated uEye library").
TCameraLibraryChoice ChooseCameraLibrary(const char* Variable, const char* Simulation);

// Opens the library of the choice, or the maker's `Soname`; `FileName` receives the file named.
// Null when it is absent or the choice was refused; `Module` heads the log lines.
std::unique_ptr<DynamicLibrary> OpenCameraLibrary(const TCameraLibraryChoice& Choice, const char* Soname,
                                                  const char* Module, const char* Simulation,
                                                  std::string& FileName);

// What both camera bindings keep: the library, whether binding succeeded so far, the text of the
// outcome and the number of entry points bound. Written only while loading and unloading.
struct TCameraBinding {
  TCameraBinding(const char* Soname, const char* Module, const char* Simulation)
      : FileName(Soname), FSoname(Soname), FModule(Module), FSimulation(Simulation) {}
  // At the end of the process the library stays mapped: cameras freed after this object may still
  // close their devices.
  ~TCameraBinding() {
    if (Library) Library->KeepLoaded();
  }

  // Opens the library of the choice and looks the table's names up in order through CheckProc;
  // false when no library was opened.
  bool OpenAndBind(const TCameraLibraryChoice& Choice, std::span<const EntryPoint> Table);
  // Null without looking once binding has failed; a missing name fails it and is named in Info.
  void* CheckProc(const DynamicLibrary& Module, const char* Name);
  // Clears the table and the outcome and unloads the library (a library told to stay mapped stays).
  void Reset(std::span<const EntryPoint> Table);
  // A failure of the binding, to the camera log with the library's file.
  void Announce(const std::string& Text) const;

  std::once_flag Decided;
  std::unique_ptr<DynamicLibrary> Library;
  bool OK = false;
  std::string Info;
  int Bound = 0;
  std::string FileName;

 private:
  const char* FSoname;
  const char* FModule;
  const char* FSimulation;
};

// A line of a camera binding: to the camera log, and to standard error for a developer watching
// the process before the log is set up.
void AnnounceCameraLibrary(bool Error, const std::string& Line);

}  // namespace vsk

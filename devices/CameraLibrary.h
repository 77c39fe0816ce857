#pragma once
// The run-time loading of a camera maker's library: by its Linux soname through the system's
// standard search or, when an environment variable names one by absolute path, our simulated
// library in its place (announced in the camera log). Each binding looks its entry points up
// itself; the program runs on without the library and simply lists none of its cameras.

#include <filesystem>
#include <memory>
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

// A line of a camera binding: to the camera log, and to standard error for a developer watching
// the process before the log is set up.
void AnnounceCameraLibrary(bool Error, const std::string& Line);

}  // namespace vsk

#pragma once
// Run-time binding of the data-acquisition maker's library, through which the galvo scan box is
// driven. Loaded once at start-up by its Linux soname through the system's standard search, or, when
// the environment variable VESKARON_DAQMX_SIM names one by absolute path, our simulated library in
// its place (announced in the log). One procedure variable per entry point, named like the entry
// point; the program may call them only while NILibLoaded() is true. Without the library, or with one
// that lacks any entry point, the program runs on and simply offers no scan box.

#include <filesystem>
#include <string>

#include "devices/NIDAQmxApi.h"
#include "devices/OutsideLibrary.h"

namespace vsk {

// The maker's library, found through the system's standard search.
inline constexpr const char* kNILibFileName = "libnidaqmx.so";
// Names our simulated library by absolute path; it then stands in for the maker's.
inline constexpr const char* kNILibSimulationVariable = "VESKARON_DAQMX_SIM";

// Which library the binding loads.
using TNILibChoice = TOutsideLibraryChoice;

// The choice the environment makes for this process.
TNILibChoice ChooseNILib();

// Loads the library and binds every entry point, once per process: later calls do nothing. The
// first question to the binding loads it when nothing has yet.
void LoadNILib();
// Loads the library of `choice` instead, replacing what was bound (tests and tools).
void LoadNILibFrom(const TNILibChoice& choice);
// Releases the library when one is loaded; afterwards nothing is bound.
void UnloadNILib();

// True while the library is loaded and every entry point was found.
bool NILibLoaded();
// The loaded library, or null when loading failed (it stays loaded when entry points are missing).
const DynamicLibrary* NILibHandle();
// The file that was loaded (or looked for): the soname or the simulated library's path.
std::string NILibFileName();
// Why the library is not usable ("" when it is): for diagnosis only.
std::string NILibLoadProblem();
// The number of entry points that are bound (all of them only when NILibLoaded()).
int NILibBoundEntryPoints();
inline constexpr int kNILibEntryPointCount = 53;

// One procedure variable per entry point, typed with its signature (T<name>), null until bound.
#define VSK_DAQMX_DECLARE_VARIABLE(name, params) \
  using T##name = int32_t(*) params;             \
  extern T##name name;
VSK_DAQMX_ENTRY_POINTS(VSK_DAQMX_DECLARE_VARIABLE)
#undef VSK_DAQMX_DECLARE_VARIABLE

// The library's extended error text of the calling thread's last failure ("" without the library).
std::string NIExtendedErrorInfo();

}  // namespace vsk

#pragma once
// Run-time binding of the piezo controller maker's GCS2 library, through which the piezo stage is
// driven. Loaded once at start-up by its Linux soname through the system's standard search, or, when
// the environment variable VESKARON_PI_GCS2_SIM names one by absolute path, our simulated controller
// library in its place (announced in the log). One procedure variable per entry point, named like the
// entry point; the program may call them only while PIDLLLoaded() is true. Without the library, or
// with one that lacks any entry point, the program runs on and simply offers no piezo scanner. There
// is no version check.

#include <string>

#include "devices/OutsideLibrary.h"
#include "devices/PIGCS2Api.h"

namespace vsk {

// The maker's library, found through the system's standard search.
inline constexpr const char* kPIDLLFileName = "libpi_pi_gcs2.so";
// Names our simulated controller library by absolute path; it then stands in for the maker's.
inline constexpr const char* kPIDLLSimulationVariable = "VESKARON_PI_GCS2_SIM";
inline constexpr int kPIDLLEntryPointCount = 317;

using TPIDLLChoice = TOutsideLibraryChoice;

// The choice the environment makes for this process.
TPIDLLChoice ChoosePIDLL();
// Loads the library and binds every entry point, once per process: a second call binds nothing
// again. The first question to the binding loads it when nothing has yet.
void LoadDLL();
// Loads the library of `choice` instead, replacing what was bound (tests and tools).
void LoadPIDLLFrom(const TPIDLLChoice& choice);
// Releases the library (at shutdown); afterwards nothing is bound.
void UnloadPIDLL();

// True while the library is loaded and every one of its entry points was found.
bool PIDLLLoaded();
// The loaded library, or null when loading failed (it stays loaded when entry points are missing).
const DynamicLibrary* PIDLLHandle();
// The file that was loaded (or looked for): the soname or the simulated library's path.
std::string PIDLLFileName();
// Why the library is not usable ("" when it is): for diagnosis only.
std::string PIDLLLoadProblem();
// The number of entry points that are bound (all of them only when PIDLLLoaded()).
int PIDLLBoundEntryPoints();

// One procedure variable per entry point, null until bound: T<name> typed with the call's
// parameters for those the program calls, an untyped address for the others.
using TPIUncalledEntry = void (*)();
#define VSK_PI_DECLARE_CALLED(name, result, params) \
  using T##name = result(*) params;                 \
  extern T##name name;
#define VSK_PI_DECLARE_UNUSED(name) extern TPIUncalledEntry name;
VSK_PI_ENTRY_POINTS(VSK_PI_DECLARE_CALLED, VSK_PI_DECLARE_UNUSED)
#undef VSK_PI_DECLARE_CALLED
#undef VSK_PI_DECLARE_UNUSED

}  // namespace vsk

#pragma once
// Run-time binding of the camera maker's comfort library for its newer camera family. It is loaded
// once, at the first question to the binding, by its Linux soname through the system's standard
// search or, when VESKARON_IDS_PEAK_SIM names one by absolute path, our simulated library in its
// place (announced in the camera log). Every entry point is required (the lookup stops at the
// first one missing), the version must be readable and not 0.0.0.0, and the library must
// initialise; PeakBindingOK() tells whether all of that succeeded. Without it the IDS peak driver
// lists no camera and the program runs on.

#include <string>

#include "devices/CameraLibrary.h"
#include "devices/PeakApi.h"

namespace vsk::peak {

// The maker's library, found through the system's standard search.
inline constexpr const char* kPeakLibFileName = "libids_peak_comfort_c.so";
// Names our simulated library by absolute path; it then stands in for the maker's.
inline constexpr const char* kPeakSimulationVariable = "VESKARON_IDS_PEAK_SIM";
inline constexpr int kPeakEntryPointCount = 130;

// The choice the environment makes for this process.
TCameraLibraryChoice ChoosePeakLib();

// Loads, binds, checks the version and initialises the library of ChoosePeakLib(); done once by
// the first question to the binding, later calls only return PeakBindingOK().
bool OpenDLL();
// The same with the library of `Choice`, replacing what was bound (tests and tools).
bool OpenDLLFrom(const TCameraLibraryChoice& Choice);
// Ends the library (peak_Library_Exit) when the binding succeeded and unloads it; a library that
// failed the binding stays loaded until the process ends. Clears the state.
void CloseDLL();
// One lookup: null without looking once the binding has failed; a missing name fails it and is
// named in PeakBindingInfo().
void* GetCheckProc(const DynamicLibrary& Module, const char* Name);

bool PeakBindingOK();
// The version (major.minor.subminor.patch) after success, else the reason of the failure or empty.
std::string PeakBindingInfo();
TPeak_Version PeakDLLVers();
// The file that was loaded (or looked for): the soname or the simulated library's path.
std::string PeakLibFileName();
int PeakBoundEntryPoints();

// The text of a camera type: "uEye USB camera" and so on, "unknown camera type" for other values.
std::string Peak_CameraType_Decode(TPeak_Camera_Type CameraType);

// One procedure variable per entry point, named like it, null until bound.
using TPeakUnusedCall = TPeak_Status (*)();
#define VSK_PEAK_DECLARE_TYPED(result, name, params) \
  using T##name = result(*) params;                  \
  extern T##name name;
#define VSK_PEAK_DECLARE_UNUSED(name) extern TPeakUnusedCall name;
VSK_PEAK_ENTRY_POINTS(VSK_PEAK_DECLARE_TYPED, VSK_PEAK_DECLARE_UNUSED)
#undef VSK_PEAK_DECLARE_TYPED
#undef VSK_PEAK_DECLARE_UNUSED

}  // namespace vsk::peak

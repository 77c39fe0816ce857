#pragma once
// Run-time binding of the uEye camera maker's library. It is loaded once, at the first question
// to the binding, by its Linux soname through the system's standard search or, when
// VESKARON_UEYE_SIM names one by absolute path, our simulated library in its place (announced in
// the camera log). Every entry point is required: the lookup stops at the first one missing, which
// stays named in uEyeImportInfo(), and leaves it and all after it unbound. Without a usable library
// the uEye driver lists no camera and the program runs on.

#include <cstdint>
#include <string>

#include "devices/CameraLibrary.h"
#include "devices/UEyeApi.h"

namespace vsk::ueye {

// The maker's library, found through the system's standard search.
inline constexpr const char* kuEyeLibFileName = "libueye_api.so";
// Names our simulated library by absolute path; it then stands in for the maker's.
inline constexpr const char* kuEyeSimulationVariable = "VESKARON_UEYE_SIM";
inline constexpr int kuEyeEntryPointCount = 214;

// The choice the environment makes for this process.
TCameraLibraryChoice ChooseuEyeLib();

// Loads the library of ChooseuEyeLib() and binds it; done once by the first question to the
// binding, later calls do nothing.
void OpenDLL();
// Loads the library of `Choice` instead, replacing what was bound (tests and tools).
void OpenDLLFrom(const TCameraLibraryChoice& Choice);
// Unloads the library and clears the state; afterwards nothing is bound.
void CloseDLL();
// One lookup: null without looking once the import has failed; a missing name fails the import
// and is named in uEyeImportInfo().
void* GetCheckProc(const DynamicLibrary& Module, const char* Name);

// True when the library was loaded and every entry point found.
bool uEyeImportOK();
// After a failed lookup the name with " not found!"; after a full import the library's version
// (major.minor.build); otherwise empty.
std::string uEyeImportInfo();
// The raw version word: major in bits 24 to 31, minor in 16 to 23, build in 0 to 15.
uint32_t uEyeDLLVersion();
// The file that was loaded (or looked for): the soname or the simulated library's path.
std::string uEyeLibFileName();
// The number of entry points bound.
int uEyeBoundEntryPoints();

// One procedure variable per entry point, named like it, null until bound; the variable of
// is_GetDLLVersion is is_GetDllVersion.
using TuEyeUnusedCall = int32_t (*)();
#define VSK_UEYE_DECLARE_TYPED(name, params) \
  using T##name = int32_t(*) params;         \
  extern T##name name;
#define VSK_UEYE_DECLARE_RENAMED(name, variable, params) \
  using T##variable = int32_t(*) params;                 \
  extern T##variable variable;
#define VSK_UEYE_DECLARE_UNUSED(name) extern TuEyeUnusedCall name;
VSK_UEYE_ENTRY_POINTS(VSK_UEYE_DECLARE_TYPED, VSK_UEYE_DECLARE_RENAMED, VSK_UEYE_DECLARE_UNUSED)
#undef VSK_UEYE_DECLARE_TYPED
#undef VSK_UEYE_DECLARE_RENAMED
#undef VSK_UEYE_DECLARE_UNUSED

}  // namespace vsk::ueye

#pragma once
// Run-time binding of the polarimeter maker's library, through which the polarisation
// calibration reads the light's polarisation. Loaded once, at the first use, by its Linux soname
// through the system's standard search, or, when VESKARON_TLPAX_SIM names one by absolute path,
// our simulated polarimeter library in its place (announced in the log); never from the working
// folder. One procedure variable per entry point, named like the entry point; they may be called
// only while TLPAXIsLoaded() is true. Without the library the program runs on and offers no
// polarimeter.

#include <string>

#include "devices/OutsideLibrary.h"
#include "devices/TLPAXApi.h"

namespace vsk {

// The maker's library, found through the system's standard search.
inline constexpr const char* kTLPAXFileName = "TLPAX_64.so";
// Names our simulated polarimeter library by absolute path; it then stands in for the maker's.
inline constexpr const char* kTLPAXSimulationVariable = "VESKARON_TLPAX_SIM";
inline constexpr int kTLPAXEntryPointCount = 59;

// True only when the library was loaded and every entry point was found (loads it first when
// nothing has been decided yet).
bool TLPAXIsLoaded();
// Empty, or the first missing entry point followed by " not found!".
std::string TLPAXInitError();
// Loads the library of `choice` instead, replacing what was bound (tests).
void LoadTLPAXFrom(const TOutsideLibraryChoice& choice);
// Releases the library; afterwards nothing is bound and the error text is empty.
void CloseTLPAX();
// The file that was loaded or looked for, and the loaded library (null when loading failed).
std::string TLPAXFileName();
const DynamicLibrary* TLPAXHandle();

// The first polarimeter's resource name: 0, the library's status when the search failed, or
// kTLPAXNoInstrument when none is connected.
TLPAXStatus FindInstrument(std::string& ResourceName);
// The library's text of a status, a blank and the status as an unsigned number in parentheses;
// "Error get status text for <status>" when the library has no text for it.
std::string TLPAX_GetErrorMessage(TLPAXSession Handle, TLPAXStatus Status);

// One procedure variable per entry point, null until bound.
using TTLPAXUncalledEntry = void (*)();
#define VSK_TLPAX_DECLARE_CALLED(name, params) \
  using T##name = TLPAXStatus(*) params;       \
  extern T##name name;
#define VSK_TLPAX_DECLARE_UNUSED(name) extern TTLPAXUncalledEntry name;
VSK_TLPAX_ENTRY_POINTS(VSK_TLPAX_DECLARE_CALLED, VSK_TLPAX_DECLARE_UNUSED)
#undef VSK_TLPAX_DECLARE_CALLED
#undef VSK_TLPAX_DECLARE_UNUSED

}  // namespace vsk

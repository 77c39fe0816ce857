/*
 * Binds a table of function pointers to a library opened at run time and keeps the outcome as
 * state that the rest of the program can ask about. The first call of Loaded or Handle goes
 * through LoadOnce, which lets Choose read the environment and passes the result to Load; LoadFrom
 * and Unload override that decision at any time. Load always starts with Free, so the slots, the
 * count, the flag and the library handle describe one attempt and not a mixture of two. A failure
 * is kept as text and logged, not thrown, and is not retried by later queries.
 */
#include "devices/OutsideLibrary.h"

#include <cstdio>
#include <cstdlib>

#include "devices/ScannerInterface.h"

namespace vsk {

// The table function is only stored here, not called. TTexts holds plain character pointers, so
// the strings passed in must live as long as this object, as string literals do. FFileName starts
// as the soname so that FileName has an answer before any load.
TOutsideLibrary::TOutsideLibrary(TTexts texts, std::span<const EntryPoint> (*table)())
    : FTexts(texts), FTable(table), FFileName(texts.Soname) {}

// The member FLibrary is destroyed right after this body, so the request to stay mapped has to be
// made here. The entry-point slots are left as they are, unlike in Free, because code that runs
// later during process exit may still call through them.
TOutsideLibrary::~TOutsideLibrary() {
  if (FLibrary) FLibrary->KeepLoaded();
}

// The binding's own lines go to the scanner log, and to standard error for a developer watching the
// process before the log is set up.
void TOutsideLibrary::Announce(bool error, const std::string& line) const {
  // One text serves both outputs, so the console line and the log entry can be matched word for
  // word.
  const std::string text = std::string(FTexts.Module) + ": " + line;
  std::fprintf(stderr, "%s\n", text.c_str());
  ScanLogOut(error ? ssError : ssInfo, text);
}

// Brings the binding back to "nothing bound" and may be called when nothing was loaded. FFileName
// and FProblem are left alone; Load and Unload set them afterwards according to why they called.
void TOutsideLibrary::Free() {
  FLoaded = false;
  FBound = 0;
  // The slots are cleared while the library is still open. In the opposite order they would for a
  // moment hold addresses inside a library that has already been released.
  ClearEntryPoints(FTable());
  // KeepLoaded is not called on this path, so this is a real release, in contrast to the
  // destructor.
  FLibrary.reset();
}

// Carries out one choice from start to end. The old binding goes first, even if the new choice
// turns out to be refused or cannot be opened, so after a failed load no pointer from the earlier
// library remains in use.
void TOutsideLibrary::Load(const TOutsideLibraryChoice& choice) {
  Free();
  // An earlier load may have left a simulated library's path here; without the reset a refused
  // choice would be reported under that old name.
  FFileName = FTexts.Soname;
  // This test must come before the look at SimulatedLibrary. A refused choice has that path empty,
  // which would otherwise be read as a wish for the maker's library, and a mistyped simulation
  // setting would end up driving real hardware.
  if (!choice.Refused.empty()) {
    FProblem = choice.Refused;
    Announce(true, choice.Refused);
    return;
  }
  std::string error;
  const bool simulated = !choice.SimulatedLibrary.empty();
  // The two branches do not back each other up: when the simulated library cannot be opened, the
  // maker's library is not tried in its place.
  if (simulated) {
    FFileName = choice.SimulatedLibrary.string();
    FLibrary = DynamicLibrary::Open(choice.SimulatedLibrary, &error);
  } else {
    FLibrary = DynamicLibrary::OpenSystem(FTexts.Soname, &error);
  }
  // Free has already set FLoaded to false and FBound to 0, so only the reason needs to be recorded
  // before returning.
  if (!FLibrary) {
    FProblem = "cannot load " + FFileName + ": " + error;
    // A simulation was asked for by name, so its failure is announced as an error on both outputs.
    // The maker's library being absent is a normal state of a computer without that device, and
    // gets a single information line in the log.
    if (simulated)
      Announce(true, std::string(FTexts.Simulation) + " not loaded: " + FProblem);
    else
      ScanLogOut(ssInfo, std::string(FTexts.Module) + ": " + FProblem + "; " + FTexts.WithoutIt + ".");
    return;
  }
  // Every entry point that the library does export is bound, also when one is missing.
  FLoaded = true;
  // Keeps only the first missing name, for the problem text. With three entries of which the
  // second and third are missing, FBound ends at 1, FLoaded is false and the text names the
  // second.
  std::string missing;
  for (const EntryPoint& e : FTable()) {
    *e.Slot = FLibrary->Symbol(e.Name);
    // The slot has been written either way, so a missing entry point leaves a null pointer in it.
    // Code that calls through a slot must therefore check Loaded first, or test that slot.
    if (*e.Slot != nullptr) {
      ++FBound;
    } else {
      // One miss is enough to make this false, and nothing in the loop sets it back to true; the
      // loop goes on so that the remaining slots are filled as well.
      FLoaded = false;
      if (missing.empty()) missing = e.Name;
    }
  }
  // FLibrary stays open in the incomplete case, so Handle still returns it while Loaded answers
  // false.
  FProblem = FLoaded ? "" : "entry point missing in " + FFileName + ": " + missing;
  // The use of a simulation is announced even when everything was found, so that a log shows that
  // its results did not come from a real device. An incomplete simulation gives two lines: the
  // notice first, then the error.
  if (simulated) {
    Announce(false, std::string(FTexts.Simulation) + " in use: " + FFileName);
    if (!FLoaded) Announce(true, FProblem);
  } else if (!FLoaded) {
    // A warning and not mere information, because here the library is installed but lacks
    // something the table asks for. A complete maker's library is bound without any line in the
    // log.
    ScanLogOut(ssWarn, std::string(FTexts.Module) + ": " + FProblem + "; " + FTexts.WithoutIt + ".");
  }
}

// Only reads the environment and builds a value; it changes nothing in the binding. A caller may
// therefore ask for the choice, look at it, and hand it to LoadFrom.
TOutsideLibraryChoice TOutsideLibrary::Choose() const {
  TOutsideLibraryChoice choice;
  const char* named = std::getenv(FTexts.SimulationVariable);
  // A variable that is set but empty counts as not set. The default choice has both fields empty,
  // which Load takes as the maker's library.
  if (named == nullptr || *named == '\0') return choice;
  const std::filesystem::path path(named);
  // On Linux "/opt/sim/lib.so" passes this test, while "lib.so" and "./lib.so" are refused. Only
  // the form of the path is checked here; whether the file exists shows when Load opens it.
  if (!path.is_absolute()) {
    choice.Refused = std::string(FTexts.SimulationVariable) + " must name the " + FTexts.Simulation +
                     " by an absolute path, not " + named;
    // SimulatedLibrary is still empty at this point, so Refused is the only mark that tells this
    // result from the default choice.
    return choice;
  }
  choice.SimulatedLibrary = path;
  return choice;
}

// Threads that arrive together wait until the first one has finished loading, so none of them sees
// a half-filled table. A load that fails by returning still uses up the flag, and later calls keep
// its result; only an exception leaving Load would let the next call try again.
void TOutsideLibrary::LoadOnce() {
  std::call_once(FDecided, [this] { Load(Choose()); });
}

// May be called repeatedly, each call replacing the binding. Only the flag is guarded against
// other threads, not the load that follows, so no other thread may be using the entry points or
// the state meanwhile.
void TOutsideLibrary::LoadFrom(const TOutsideLibraryChoice& choice) {
  // The empty function uses up the flag. Without it the next Loaded or Handle would run LoadOnce
  // for the first time and replace this explicit choice by the one from the environment. If a
  // first load is still running in another thread, this line waits for it to end.
  std::call_once(FDecided, [] {});
  Load(choice);
}

// Must come after the last call through the entry points, since the slots are cleared and the
// library is released. Drivers that still have work to do through the library have to be closed
// before.
void TOutsideLibrary::Unload() {
  // Using up the flag keeps the library unloaded: a later Loaded answers false instead of loading
  // it again. LoadFrom remains the way to bind once more.
  std::call_once(FDecided, [] {});
  Free();
  FFileName = FTexts.Soname;
  FProblem = "not loaded";
}

// The first query may take as long as opening the library does. FileName, Problem and Bound do not
// trigger the load, so before the first query they show only the initial state.
bool TOutsideLibrary::Loaded() {
  LoadOnce();
  return FLoaded;
}

// The object keeps ownership. The pointer becomes invalid with the next LoadFrom or Unload and
// should be asked for again, not stored. A pointer that is not null says only that the library was
// opened; Loaded tells whether the table is complete.
const DynamicLibrary* TOutsideLibrary::Handle() {
  LoadOnce();
  return FLibrary.get();
}

}  // namespace vsk

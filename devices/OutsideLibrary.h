#pragma once
// The run-time binding of a library that its maker installs (the data-acquisition library, the
// piezo controller library): loaded once, by its Linux soname through the system's standard search,
// or, when an environment variable names one by absolute path, our simulated stand-in in its place
// (announced in the log). Every entry point of the table is looked up; one that is missing makes the
// whole library unusable, while the others stay bound. The program runs on without the library.

#include <filesystem>
#include <mutex>
#include <span>
#include <string>

#include "platform/DynamicLibrary.h"

namespace vsk {

// Which library a binding loads.
struct TOutsideLibraryChoice {
  // The simulated library's absolute path; when empty the maker's library by its soname.
  std::filesystem::path SimulatedLibrary;
  // Why the setting was refused ("" when it was not): a simulated library named by a relative path
  // is never looked for in the working folder.
  std::string Refused;
};

class TOutsideLibrary {
 public:
  struct TTexts {
    const char* Soname;              // "libnidaqmx.so"
    const char* SimulationVariable;  // "VESKARON_DAQMX_SIM"
    const char* Module;              // prefix of the log lines: "NIDAQmxImport"
    const char* Simulation;          // "simulated DAQmx library"
    const char* WithoutIt;  // what the log says when it is absent: "no galvo scan box can be offered"
  };
  // `table` gives the entry points in lookup order; it is asked for only when loading.
  TOutsideLibrary(TTexts texts, std::span<const EntryPoint> (*table)());
  // At the end of the process the library stays mapped: objects destroyed after this one may still
  // call into it. An orderly shutdown unloads it after closing the drivers.
  ~TOutsideLibrary();
  TOutsideLibrary(const TOutsideLibrary&) = delete;
  TOutsideLibrary& operator=(const TOutsideLibrary&) = delete;

  // The choice the environment makes for this process.
  TOutsideLibraryChoice Choose() const;
  // Loads the library of Choose() once per process; later calls do nothing.
  void LoadOnce();
  // Loads the library of `choice` instead, replacing what was bound (tests and tools).
  void LoadFrom(const TOutsideLibraryChoice& choice);
  // Releases the library; afterwards nothing is bound.
  void Unload();

  // True while the library is loaded and every entry point was found (loads it first when nothing
  // has been decided yet).
  bool Loaded();
  // The loaded library, or null when loading failed (it stays loaded when entry points are missing).
  const DynamicLibrary* Handle();
  // The file that was loaded (or looked for): the soname or the simulated library's path.
  const std::string& FileName() const { return FFileName; }
  // Why the library is not usable ("" when it is): for diagnosis only.
  const std::string& Problem() const { return FProblem; }
  // The number of entry points that are bound (all of them only when Loaded()).
  int Bound() const { return FBound; }

 private:
  void Free();
  void Load(const TOutsideLibraryChoice& choice);
  void Announce(bool error, const std::string& line) const;

  TTexts FTexts;
  std::span<const EntryPoint> (*FTable)();
  std::once_flag FDecided;
  std::unique_ptr<DynamicLibrary> FLibrary;
  bool FLoaded = false;
  int FBound = 0;
  std::string FFileName;
  std::string FProblem = "not loaded";
};

}  // namespace vsk

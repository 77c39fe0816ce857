#include "devices/NIDAQmxImport.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "devices/ScannerInterface.h"
#include "platform/Cp1252.h"
#include "platform/DynamicLibrary.h"

namespace vsk {

#define VSK_DAQMX_DEFINE_VARIABLE(name, params) T##name name = nullptr;
VSK_DAQMX_ENTRY_POINTS(VSK_DAQMX_DEFINE_VARIABLE)
#undef VSK_DAQMX_DEFINE_VARIABLE

namespace {

#define VSK_DAQMX_TABLE_ROW(name, params) Entry(#name, name),
const std::vector<EntryPoint>& EntryTable() {
  static const std::vector<EntryPoint> table{VSK_DAQMX_ENTRY_POINTS(VSK_DAQMX_TABLE_ROW)};
  return table;
}
#undef VSK_DAQMX_TABLE_ROW

// The binding's state; written only while loading and unloading.
struct Binding {
  std::once_flag Decided;
  std::unique_ptr<DynamicLibrary> Library;
  bool Loaded = false;
  int Bound = 0;
  std::string FileName = kNILibFileName;
  std::string Problem = "not loaded";

  // At the end of the process the library stays mapped: objects destroyed after this one may still
  // clear their tasks. An orderly shutdown calls UnloadNILib after closing the drivers.
  ~Binding() {
    if (Library) Library->KeepLoaded();
  }

  void Free() {
    Loaded = false;
    Bound = 0;
    ClearEntryPoints(EntryTable());
    Library.reset();
  }
  void Load(const TNILibChoice& choice);
};

Binding& State() {
  static Binding binding;
  return binding;
}

// Where the binding's own lines go: the scanner log, and standard error for a developer watching
// the process before the log is set up.
void Announce(TScanSev sev, const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  ScanLogOut(sev, line);
}

// Looks one entry point up; a missing one makes the whole library unusable, but the lookup of the
// others goes on so that every entry point the library does export is bound.
void* GetCheckProc(const DynamicLibrary& handle, const char* name) {
  void* address = handle.Symbol(name);
  if (address == nullptr) State().Loaded = false;
  return address;
}

void Binding::Load(const TNILibChoice& choice) {
  Free();
  std::string error;
  const bool simulated = !choice.SimulatedLibrary.empty();
  if (!choice.Refused.empty()) {
    FileName = kNILibFileName;
    Problem = choice.Refused;
    Announce(ssError, "NIDAQmxImport: " + choice.Refused);
    return;
  }
  if (simulated) {
    FileName = choice.SimulatedLibrary.string();
    Library = DynamicLibrary::Open(choice.SimulatedLibrary, &error);
  } else {
    FileName = kNILibFileName;
    Library = DynamicLibrary::OpenSystem(kNILibFileName, &error);
  }
  if (!Library) {
    Problem = "cannot load " + FileName + ": " + error;
    if (simulated)
      Announce(ssError, "NIDAQmxImport: simulated DAQmx library not loaded: " + Problem);
    else
      ScanLogOut(ssInfo, "NIDAQmxImport: " + Problem + "; no galvo scan box can be offered.");
    return;
  }
  Loaded = true;
  std::string missing;
  for (const EntryPoint& e : EntryTable()) {
    *e.Slot = GetCheckProc(*Library, e.Name);
    if (*e.Slot != nullptr) {
      ++Bound;
    } else if (missing.empty()) {
      missing = e.Name;
    }
  }
  Problem = Loaded ? "" : "entry point missing in " + FileName + ": " + missing;
  if (simulated) {
    Announce(ssInfo, "NIDAQmxImport: simulated DAQmx library in use: " + FileName);
    if (!Loaded) Announce(ssError, "NIDAQmxImport: " + Problem);
  }
}

}  // namespace

TNILibChoice ChooseNILib() {
  TNILibChoice choice;
  const char* named = std::getenv(kNILibSimulationVariable);
  if (named == nullptr || *named == '\0') return choice;
  const std::filesystem::path path(named);
  if (!path.is_absolute()) {
    choice.Refused = std::string(kNILibSimulationVariable) +
                     " must name the simulated DAQmx library by an absolute path, not " + named;
    return choice;
  }
  choice.SimulatedLibrary = path;
  return choice;
}

void LoadNILib() {
  std::call_once(State().Decided, [] { State().Load(ChooseNILib()); });
}

void LoadNILibFrom(const TNILibChoice& choice) {
  std::call_once(State().Decided, [] {});
  State().Load(choice);
}

void UnloadNILib() {
  std::call_once(State().Decided, [] {});
  State().Free();
  State().FileName = kNILibFileName;
  State().Problem = "not loaded";
}

bool NILibLoaded() {
  LoadNILib();
  return State().Loaded;
}

const DynamicLibrary* NILibHandle() {
  LoadNILib();
  return State().Library.get();
}

std::string NILibFileName() {
  return State().FileName;
}

std::string NILibLoadProblem() {
  return State().Problem;
}

int NILibBoundEntryPoints() {
  return State().Bound;
}

std::string NIExtendedErrorInfo() {
  if (!NILibLoaded()) return {};
  std::vector<char> buffer(4096, '\0');
  DAQmxGetExtendedErrorInfo(buffer.data(), static_cast<uint32_t>(buffer.size()));
  return Cp1252ArrayToUtf8(buffer.data(), buffer.size());
}

}  // namespace vsk

/*
 * Fills one global procedure variable per library entry point and keeps the outcome in a single
 * process-wide Binding object. One macro list is expanded twice, for the variables and for the
 * lookup table. The first question goes through OpenDLL() to Load(), which ends the former
 * library, binds, checks the version and initialises, each step depending on the success of the
 * one before. Later questions read the stored result.
 */
#include "devices/IDSPeakBinding.h"

#include <memory>
#include <mutex>
#include <vector>

namespace vsk::peak {

#define VSK_PEAK_DEFINE_TYPED(result, name, params) T##name name = nullptr;
#define VSK_PEAK_DEFINE_UNUSED(name) TPeakUnusedCall name = nullptr;
VSK_PEAK_ENTRY_POINTS(VSK_PEAK_DEFINE_TYPED, VSK_PEAK_DEFINE_UNUSED)
#undef VSK_PEAK_DEFINE_TYPED
#undef VSK_PEAK_DEFINE_UNUSED

namespace {

#define VSK_PEAK_ROW_TYPED(result, name, params) Entry(#name, name),
#define VSK_PEAK_ROW_UNUSED(name) Entry(#name, name),
// Generated from the same list as the variables, so a name and its variable cannot drift apart;
// #name supplies the symbol text to look up.
const std::vector<EntryPoint>& EntryTable() {
  static const std::vector<EntryPoint> table{VSK_PEAK_ENTRY_POINTS(VSK_PEAK_ROW_TYPED, VSK_PEAK_ROW_UNUSED)};
  return table;
}
#undef VSK_PEAK_ROW_TYPED
#undef VSK_PEAK_ROW_UNUSED

constexpr const char* kModule = "IDSPeakBinding";
constexpr const char* kSimulation = "simulated IDS peak library";

struct Binding : TCameraBinding {
  Binding() : TCameraBinding(kPeakLibFileName, kModule, kSimulation) {}
  TPeak_Version Version{};

  // Only a library that was bound and initialised is ended; one that was loaded but failed the
  // binding is never unloaded. At the end of the process it is not ended either: cameras freed
  // after this object may still close their devices. An orderly shutdown calls CloseDLL.
  void Free() {
    if (OK && Library && peak_Library_Exit != nullptr) peak_Library_Exit();
    if (Library && !OK) Library->KeepLoaded();
    Version = {};
    Reset(EntryTable());
  }
  void Load(const TCameraLibraryChoice& choice);
};

Binding& State() {
  static Binding binding;
  return binding;
}

void Binding::Load(const TCameraLibraryChoice& choice) {
  Free();
  if (!OpenAndBind(choice, EntryTable())) return;
  if (OK && peak_Library_GetVersion != nullptr) {
    const TPeak_Status status =
        peak_Library_GetVersion(&Version.Major, &Version.Minor, &Version.SubMinor, &Version.Patch);
    if (PeakFailed(status) ||
        (Version.Major == 0 && Version.Minor == 0 && Version.SubMinor == 0 && Version.Patch == 0)) {
      OK = false;
      Announce("no usable library version");
    } else {
      Info = std::to_string(Version.Major) + "." + std::to_string(Version.Minor) + "." +
             std::to_string(Version.SubMinor) + "." + std::to_string(Version.Patch);
    }
  }
  if (OK) {
    // Runs after the version check, so a library without a usable version is not initialised and
    // Free() has nothing to end.
    const TPeak_Status status = peak_Library_Init();
    if (PeakFailed(status)) {
      Info = "peak Init failed! (state = " + std::to_string(status & 0xFFFF) + ")";
      OK = false;
    }
  }
  if (!OK && !Info.empty()) Announce(Info);
}

}  // namespace

TCameraLibraryChoice ChoosePeakLib() {
  return ChooseCameraLibrary(kPeakSimulationVariable, kSimulation);
}

bool OpenDLL() {
  // Concurrent first callers wait here until Load() has finished, so none of them sees a
  // half-bound library.
  std::call_once(State().Decided, [] { State().Load(ChoosePeakLib()); });
  return State().OK;
}

bool OpenDLLFrom(const TCameraLibraryChoice& Choice) {
  // Uses up the flag without loading, so that a later OpenDLL() keeps this choice instead of
  // loading the environment's one.
  std::call_once(State().Decided, [] {});
  State().Load(Choice);
  return State().OK;
}

void CloseDLL() {
  // Spends the flag as well: a later OpenDLL() reports the cleared state until OpenDLLFrom() binds
  // a library again.
  std::call_once(State().Decided, [] {});
  State().Free();
}

void* GetCheckProc(const DynamicLibrary& Module, const char* Name) {
  return State().CheckProc(Module, Name);
}

bool PeakBindingOK() {
  return OpenDLL();
}

std::string PeakBindingInfo() {
  OpenDLL();
  return State().Info;
}

TPeak_Version PeakDLLVers() {
  OpenDLL();
  // Still holds the version when just the initialisation failed, because Load() clears it at its
  // start and not on failure.
  return State().Version;
}

std::string PeakLibFileName() {
  return State().FileName;
}

int PeakBoundEntryPoints() {
  return State().Bound;
}

std::string Peak_CameraType_Decode(TPeak_Camera_Type CameraType) {
  switch (CameraType) {
    case PEAK_CAMERA_TYPE_INVALID:
      return "invalid camera type";
    case PEAK_CAMERA_TYPE_UEYE_USB:
      return "uEye USB camera";
    case PEAK_CAMERA_TYPE_UEYE_ETH:
      return "uEye Eth camera";
    case PEAK_CAMERA_TYPE_UEYE_PLUS_U3V:
      return "uEye+ USB3 Vision camera";
    case PEAK_CAMERA_TYPE_UEYE_PLUS_GEV:
      return "uEye+ GigE Vision camera";
  }
  return "unknown camera type";
}

}  // namespace vsk::peak

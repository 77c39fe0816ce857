#include "devices/UEyeAPIInterface.h"

#include <memory>
#include <mutex>
#include <vector>

namespace vsk::ueye {

#define VSK_UEYE_DEFINE_TYPED(name, params) T##name name = nullptr;
#define VSK_UEYE_DEFINE_RENAMED(name, variable, params) T##variable variable = nullptr;
#define VSK_UEYE_DEFINE_UNUSED(name) TuEyeUnusedCall name = nullptr;
VSK_UEYE_ENTRY_POINTS(VSK_UEYE_DEFINE_TYPED, VSK_UEYE_DEFINE_RENAMED, VSK_UEYE_DEFINE_UNUSED)
#undef VSK_UEYE_DEFINE_TYPED
#undef VSK_UEYE_DEFINE_RENAMED
#undef VSK_UEYE_DEFINE_UNUSED

namespace {

#define VSK_UEYE_ROW_TYPED(name, params) Entry(#name, name),
#define VSK_UEYE_ROW_RENAMED(name, variable, params) Entry(#name, variable),
#define VSK_UEYE_ROW_UNUSED(name) Entry(#name, name),
const std::vector<EntryPoint>& EntryTable() {
  static const std::vector<EntryPoint> table{
      VSK_UEYE_ENTRY_POINTS(VSK_UEYE_ROW_TYPED, VSK_UEYE_ROW_RENAMED, VSK_UEYE_ROW_UNUSED)};
  return table;
}
#undef VSK_UEYE_ROW_TYPED
#undef VSK_UEYE_ROW_RENAMED
#undef VSK_UEYE_ROW_UNUSED

constexpr const char* kModule = "uEyeAPIInterface";
constexpr const char* kSimulation = "simulated uEye library";

// The binding's state; written only while loading and unloading.
struct Binding {
  std::once_flag Decided;
  std::unique_ptr<DynamicLibrary> Library;
  bool ImportOK = false;
  std::string ImportInfo;
  uint32_t DLLVersion = 0;
  int Bound = 0;
  std::string FileName = kuEyeLibFileName;

  // At the end of the process the library stays mapped: cameras freed after this object may
  // still close their devices.
  ~Binding() {
    if (Library) Library->KeepLoaded();
  }
  void Free() {
    ImportOK = false;
    ImportInfo.clear();
    DLLVersion = 0;
    Bound = 0;
    ClearEntryPoints(EntryTable());
    Library.reset();
    FileName = kuEyeLibFileName;
  }
  void Load(const TCameraLibraryChoice& choice);
};

Binding& State() {
  static Binding binding;
  return binding;
}

void Binding::Load(const TCameraLibraryChoice& choice) {
  Free();
  Library = OpenCameraLibrary(choice, kuEyeLibFileName, kModule, kSimulation, FileName);
  if (!Library) return;
  ImportOK = true;
  for (const EntryPoint& e : EntryTable()) {
    *e.Slot = GetCheckProc(*Library, e.Name);
    if (*e.Slot != nullptr) ++Bound;
  }
  if (!ImportOK) {
    AnnounceCameraLibrary(true, std::string(kModule) + ": " + FileName + ": " + ImportInfo);
    return;
  }
  if (is_GetDllVersion != nullptr) {
    const uint32_t v = static_cast<uint32_t>(is_GetDllVersion());
    DLLVersion = v;
    if (v != 0)
      ImportInfo =
          std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 255) + "." + std::to_string(v & 65535);
  }
}

}  // namespace

TCameraLibraryChoice ChooseuEyeLib() {
  return ChooseCameraLibrary(kuEyeSimulationVariable, kSimulation);
}

void OpenDLL() {
  std::call_once(State().Decided, [] { State().Load(ChooseuEyeLib()); });
}

void OpenDLLFrom(const TCameraLibraryChoice& Choice) {
  std::call_once(State().Decided, [] {});
  State().Load(Choice);
}

void CloseDLL() {
  std::call_once(State().Decided, [] {});
  State().Free();
}

void* GetCheckProc(const DynamicLibrary& Module, const char* Name) {
  Binding& b = State();
  if (!b.ImportOK) return nullptr;
  void* address = Module.Symbol(Name);
  if (address == nullptr) {
    b.ImportInfo = std::string(Name) + " not found!";
    b.ImportOK = false;
  }
  return address;
}

bool uEyeImportOK() {
  OpenDLL();
  return State().ImportOK;
}

std::string uEyeImportInfo() {
  OpenDLL();
  return State().ImportInfo;
}

uint32_t uEyeDLLVersion() {
  OpenDLL();
  return State().DLLVersion;
}

std::string uEyeLibFileName() {
  return State().FileName;
}

int uEyeBoundEntryPoints() {
  return State().Bound;
}

}  // namespace vsk::ueye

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

struct Binding : TCameraBinding {
  Binding() : TCameraBinding(kuEyeLibFileName, kModule, kSimulation) {}
  uint32_t DLLVersion = 0;

  void Free() {
    DLLVersion = 0;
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
  if (!OK) {
    Announce(Info);
    return;
  }
  if (is_GetDllVersion != nullptr) {
    const uint32_t v = static_cast<uint32_t>(is_GetDllVersion());
    DLLVersion = v;
    if (v != 0)
      Info =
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
  return State().CheckProc(Module, Name);
}

bool uEyeImportOK() {
  OpenDLL();
  return State().OK;
}

std::string uEyeImportInfo() {
  OpenDLL();
  return State().Info;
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

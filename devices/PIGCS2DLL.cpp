/*
 * Defines one null procedure variable per entry point and passes loading, binding and queries on
 * to one shared TOutsideLibrary. A single macro list yields both the variables and the table that
 * pairs each name with its variable, so the two cannot drift apart.
 */
#include "devices/PIGCS2DLL.h"

#include <vector>

namespace vsk {

#define VSK_PI_DEFINE_CALLED(name, result, params) T##name name = nullptr;
#define VSK_PI_DEFINE_UNUSED(name) TPIUncalledEntry name = nullptr;
VSK_PI_ENTRY_POINTS(VSK_PI_DEFINE_CALLED, VSK_PI_DEFINE_UNUSED)
#undef VSK_PI_DEFINE_CALLED
#undef VSK_PI_DEFINE_UNUSED

namespace {

#define VSK_PI_ROW_CALLED(name, result, params) Entry(#name, name),
#define VSK_PI_ROW_UNUSED(name) Entry(#name, name),
// The table is static because the returned span only points at its rows.
std::span<const EntryPoint> EntryTable() {
  static const std::vector<EntryPoint> table{VSK_PI_ENTRY_POINTS(VSK_PI_ROW_CALLED, VSK_PI_ROW_UNUSED)};
  return table;
}
#undef VSK_PI_ROW_CALLED
#undef VSK_PI_ROW_UNUSED

// Constructed on first use, so it exists for the first caller whatever the order of static
// initialisation.
TOutsideLibrary& State() {
  static TOutsideLibrary binding({kPIDLLFileName, kPIDLLSimulationVariable, "PI_GCS2_DLL",
                                  "simulated PI GCS2 controller library", "no piezo scanner can be offered"},
                                 &EntryTable);
  return binding;
}

}  // namespace

TPIDLLChoice ChoosePIDLL() {
  return State().Choose();
}

void LoadDLL() {
  State().LoadOnce();
}

void LoadPIDLLFrom(const TPIDLLChoice& choice) {
  State().LoadFrom(choice);
}

void UnloadPIDLL() {
  State().Unload();
}

bool PIDLLLoaded() {
  return State().Loaded();
}

const DynamicLibrary* PIDLLHandle() {
  return State().Handle();
}

std::string PIDLLFileName() {
  return State().FileName();
}

std::string PIDLLLoadProblem() {
  return State().Problem();
}

int PIDLLBoundEntryPoints() {
  return State().Bound();
}

}  // namespace vsk

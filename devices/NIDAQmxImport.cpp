/*
 * Holds the DAQmx procedure variables and passes every question about the library to one shared
 * TOutsideLibrary. The entry-point rows are expanded twice, into the variables and into the table
 * that ties each name to its variable.
 */
#include "devices/NIDAQmxImport.h"

#include <vector>

#include "platform/Cp1252.h"
#include "platform/DynamicLibrary.h"

namespace vsk {

#define VSK_DAQMX_DEFINE_VARIABLE(name, params) T##name name = nullptr;
VSK_DAQMX_ENTRY_POINTS(VSK_DAQMX_DEFINE_VARIABLE)
#undef VSK_DAQMX_DEFINE_VARIABLE

namespace {

#define VSK_DAQMX_TABLE_ROW(name, params) Entry(#name, name),
std::span<const EntryPoint> EntryTable() {
  static const std::vector<EntryPoint> table{VSK_DAQMX_ENTRY_POINTS(VSK_DAQMX_TABLE_ROW)};
  return table;
}
#undef VSK_DAQMX_TABLE_ROW

// Built on first use, so a call from another file's static initialiser still finds it ready.
TOutsideLibrary& State() {
  static TOutsideLibrary binding({kNILibFileName, kNILibSimulationVariable, "NIDAQmxImport",
                                  "simulated DAQmx library", "no galvo scan box can be offered"},
                                 &EntryTable);
  return binding;
}

}  // namespace

TNILibChoice ChooseNILib() {
  return State().Choose();
}

void LoadNILib() {
  State().LoadOnce();
}

void LoadNILibFrom(const TNILibChoice& choice) {
  State().LoadFrom(choice);
}

void UnloadNILib() {
  State().Unload();
}

bool NILibLoaded() {
  return State().Loaded();
}

const DynamicLibrary* NILibHandle() {
  return State().Handle();
}

std::string NILibFileName() {
  return State().FileName();
}

std::string NILibLoadProblem() {
  return State().Problem();
}

int NILibBoundEntryPoints() {
  return State().Bound();
}

std::string NIExtendedErrorInfo() {
  // Without the library the procedure variable is null and must not be called.
  if (!NILibLoaded()) return {};
  // The zero fill leaves an empty text if the call writes nothing.
  std::vector<char> buffer(4096, '\0');
  DAQmxGetExtendedErrorInfo(buffer.data(), static_cast<uint32_t>(buffer.size()));
  return Cp1252ArrayToUtf8(buffer.data(), buffer.size());
}

}  // namespace vsk

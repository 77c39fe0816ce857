/*
 * Binds the polarimeter library's entry points to procedure variables and wraps two of its calls
 * in std::string. One macro list produces both the variables and the table that the shared
 * TOutsideLibrary object is given, so the two cannot drift apart. FindInstrument calls through
 * those variables directly and needs TLPAXIsLoaded() to be true first.
 */
#include "instrument/devices/TLPAXImport.h"

#include <vector>

namespace vsk {

#define VSK_TLPAX_DEFINE_CALLED(name, params) T##name name = nullptr;
#define VSK_TLPAX_DEFINE_UNUSED(name) TTLPAXUncalledEntry name = nullptr;
VSK_TLPAX_ENTRY_POINTS(VSK_TLPAX_DEFINE_CALLED, VSK_TLPAX_DEFINE_UNUSED)
#undef VSK_TLPAX_DEFINE_CALLED
#undef VSK_TLPAX_DEFINE_UNUSED

namespace {

#define VSK_TLPAX_ROW_CALLED(name, params) Entry(#name, name),
#define VSK_TLPAX_ROW_UNUSED(name) Entry(#name, name),
std::span<const EntryPoint> EntryTable() {
  static const std::vector<EntryPoint> table{VSK_TLPAX_ENTRY_POINTS(VSK_TLPAX_ROW_CALLED, VSK_TLPAX_ROW_UNUSED)};
  return table;
}
#undef VSK_TLPAX_ROW_CALLED
#undef VSK_TLPAX_ROW_UNUSED

// A function-local static is built at the first call, so no other file's static initialisation can
// meet it unbuilt.
TOutsideLibrary& State() {
  static TOutsideLibrary binding({kTLPAXFileName, kTLPAXSimulationVariable, "TLPAXImportUnit",
                                  "simulated polarimeter library", "no polarimeter can be offered"},
                                 &EntryTable);
  return binding;
}

// The cast makes negative codes readable as the library's unsigned form: -1 becomes "4294967295".
std::string Unsigned(TLPAXStatus Status) {
  return std::to_string(static_cast<uint32_t>(Status));
}

}  // namespace

bool TLPAXIsLoaded() {
  return State().Loaded();
}

std::string TLPAXInitError() {
  TOutsideLibrary& s = State();
  if (s.Handle() == nullptr || s.Loaded()) return {};
  // The table follows the macro list, so the first empty slot in list order is the one reported.
  for (const EntryPoint& e : EntryTable())
    if (*e.Slot == nullptr) return std::string(e.Name) + " not found!";
  return {};
}

void LoadTLPAXFrom(const TOutsideLibraryChoice& choice) {
  State().LoadFrom(choice);
}

void CloseTLPAX() {
  State().Unload();
}

std::string TLPAXFileName() {
  return State().FileName();
}

const DynamicLibrary* TLPAXHandle() {
  return State().Handle();
}

// ResourceName is written only when 0 is returned; on every other result the caller's string stays
// untouched.
TLPAXStatus FindInstrument(std::string& ResourceName) {
  uint32_t count = 0;
  TLPAXStatus status = TLPAX_findRsrc(0, &count);
  if (status != 0) return status;
  if (count == 0) return static_cast<TLPAXStatus>(kTLPAXNoInstrument);
  char name[kTLPAXBufferSize] = {};
  status = TLPAX_getRsrcName(0, 0, name);
  if (status == 0) {
    name[kTLPAXBufferSize - 1] = '\0';
    ResourceName = name;
  }
  return status;
}

std::string TLPAX_GetErrorMessage(TLPAXSession Handle, TLPAXStatus Status) {
  char text[kTLPAXBufferSize] = {};
  // The null test lets this work without a bound library, giving the fallback text.
  if (TLPAX_errorMessage == nullptr || TLPAX_errorMessage(Handle, Status, text) != 0)
    return "Error get status text for " + Unsigned(Status);
  text[kTLPAXBufferSize - 1] = '\0';
  return std::string(text) + " (" + Unsigned(Status) + ")";
}

}  // namespace vsk

/*
 * Loads the HDF5 library at run time and fills one process-wide table of its functions and
 * identifiers. The public queries first make sure that one load attempt was made, then read the
 * shared binding. An attempt unbinds what was there, tries the candidate names in order, runs
 * H5open, and only then resolves the two name tables into the slots of the API struct. One missing
 * required name turns the whole binding off. Callers must check availability before calling
 * through the table, since its pointers are null without a library.
 */
#include "export/HDF5Import.h"

#include <array>
#include <memory>
#include <mutex>

#include "platform/DynamicLibrary.h"

namespace vsk::hdf5 {
namespace {

// Pairs an exported function's name with the address of the table member that receives its
// pointer, so that a single loop can bind functions of different signatures.
struct TProcName {
  const char* Name;
  void** Slot;
};
// The symbol here is a variable in the library, so the slot receives the value stored there, not
// the symbol's address.
struct THidName {
  const char* Variable;  // exported variable holding the identifier
  hid_t* Slot;
  bool Optional;  // absent before release 1.12 and never used by the export
};

struct TBinding {
  std::mutex Lock;
  // Records that an attempt was made, whatever its outcome; Available tells whether it succeeded.
  // Keeping them apart stops each query from searching again for a library that is not there.
  bool Opened = false;
  std::unique_ptr<DynamicLibrary> Library;
  bool Available = false;
  bool OpenCalled = false;  // H5open ran and succeeded
  THDF5Api Api{};
};

TBinding& Binding() {
  static TBinding* binding = new TBinding;  // outlives the exports run from static destructors
  return *binding;
}

// Takes the member by reference, so the entry keeps the member's address instead of its current
// null value. Fn is deduced, which lets one helper serve every signature.
template <typename Fn>
TProcName Proc(const char* name, Fn*& slot) {
  return TProcName{name, reinterpret_cast<void**>(&slot)};
}

// The entries point into `a`, which must outlive the table. H5close stands near the front because
// lookups stop at the first missing name: when a later one is absent, H5close is already bound and
// the library can still be shut down.
std::array<TProcName, 46> ProcTable(THDF5Api& a) {
  return {{
      Proc("H5open", a.H5open),
      Proc("H5get_libversion", a.H5get_libversion),
      Proc("H5close", a.H5close),
      Proc("H5Fcreate", a.H5Fcreate),
      Proc("H5Fget_name", a.H5Fget_name),
      Proc("H5Fopen", a.H5Fopen),
      Proc("H5Fclose", a.H5Fclose),
      Proc("H5Ldelete", a.H5Ldelete),
      Proc("H5Tcopy", a.H5Tcopy),
      Proc("H5Tset_size", a.H5Tset_size),
      Proc("H5Tarray_create2", a.H5Tarray_create2),
      Proc("H5Tclose", a.H5Tclose),
      Proc("H5Pcreate", a.H5Pcreate),
      Proc("H5Pset_char_encoding", a.H5Pset_char_encoding),
      Proc("H5Pset_create_intermediate_group", a.H5Pset_create_intermediate_group),
      Proc("H5Pset_alloc_time", a.H5Pset_alloc_time),
      Proc("H5Pset_fill_time", a.H5Pset_fill_time),
      Proc("H5Pclose", a.H5Pclose),
      Proc("H5Screate", a.H5Screate),
      Proc("H5Sset_extent_simple", a.H5Sset_extent_simple),
      Proc("H5Screate_simple", a.H5Screate_simple),
      Proc("H5Sget_simple_extent_dims", a.H5Sget_simple_extent_dims),
      Proc("H5Sselect_hyperslab", a.H5Sselect_hyperslab),
      Proc("H5Sclose", a.H5Sclose),
      Proc("H5Dcreate2", a.H5Dcreate2),
      Proc("H5Dread", a.H5Dread),
      Proc("H5Dwrite", a.H5Dwrite),
      Proc("H5Dget_space", a.H5Dget_space),
      Proc("H5Dget_offset", a.H5Dget_offset),
      Proc("H5Dopen2", a.H5Dopen2),
      Proc("H5Dclose", a.H5Dclose),
      Proc("H5Acreate2", a.H5Acreate2),
      Proc("H5Awrite", a.H5Awrite),
      Proc("H5Aopen", a.H5Aopen),
      Proc("H5Aget_storage_size", a.H5Aget_storage_size),
      Proc("H5Aget_type", a.H5Aget_type),
      Proc("H5Aread", a.H5Aread),
      Proc("H5Aclose", a.H5Aclose),
      Proc("H5Gcreate2", a.H5Gcreate2),
      Proc("H5Gclose", a.H5Gclose),
      Proc("H5Tset_cset", a.H5Tset_cset),
      Proc("H5Tset_strpad", a.H5Tset_strpad),
      Proc("H5Tget_size", a.H5Tget_size),
      Proc("H5Tget_strpad", a.H5Tget_strpad),
      Proc("H5Tget_cset", a.H5Tget_cset),
      Proc("H5Tis_variable_str", a.H5Tis_variable_str),
  }};
}

// Derives symbol and slot from one token, so they cannot drift apart: H5T_C_S1 gives "H5T_C_S1_g"
// and &a.H5T_C_S1. The macro relies on the table parameter being called `a`.
#define VSK_H5T(name)          \
  THidName {                   \
#name "_g", &a.name, false \
  }
// Here `cls` is a string literal joined to its neighbours: "FILE_CREATE" gives
// "H5P_CLS_FILE_CREATE_ID_g".
#define VSK_H5P(name, cls)                 \
  THidName {                               \
    "H5P_CLS_" cls "_ID_g", &a.name, false \
  }

// Entries start as required; the loop at the end picks out the optional ones by slot address, so
// their position in the list does not matter.
std::array<THidName, 73> HidTable(THDF5Api& a) {
  std::array<THidName, 73> t{{
      VSK_H5T(H5T_STD_I8BE),
      VSK_H5T(H5T_STD_I8LE),
      VSK_H5T(H5T_STD_I16BE),
      VSK_H5T(H5T_STD_I16LE),
      VSK_H5T(H5T_STD_I32BE),
      VSK_H5T(H5T_STD_I32LE),
      VSK_H5T(H5T_STD_I64BE),
      VSK_H5T(H5T_STD_I64LE),
      VSK_H5T(H5T_STD_U8BE),
      VSK_H5T(H5T_STD_U8LE),
      VSK_H5T(H5T_STD_U16BE),
      VSK_H5T(H5T_STD_U16LE),
      VSK_H5T(H5T_STD_U32BE),
      VSK_H5T(H5T_STD_U32LE),
      VSK_H5T(H5T_STD_U64BE),
      VSK_H5T(H5T_STD_U64LE),
      VSK_H5T(H5T_STD_B8BE),
      VSK_H5T(H5T_STD_B8LE),
      VSK_H5T(H5T_STD_B16BE),
      VSK_H5T(H5T_STD_B16LE),
      VSK_H5T(H5T_STD_B32BE),
      VSK_H5T(H5T_STD_B32LE),
      VSK_H5T(H5T_STD_B64BE),
      VSK_H5T(H5T_STD_B64LE),
      VSK_H5T(H5T_STD_REF_OBJ),
      VSK_H5T(H5T_STD_REF_DSETREG),
      VSK_H5T(H5T_STD_REF),
      VSK_H5T(H5T_IEEE_F32BE),
      VSK_H5T(H5T_IEEE_F32LE),
      VSK_H5T(H5T_IEEE_F64BE),
      VSK_H5T(H5T_IEEE_F64LE),
      VSK_H5T(H5T_NATIVE_SCHAR),
      VSK_H5T(H5T_NATIVE_UCHAR),
      VSK_H5T(H5T_NATIVE_SHORT),
      VSK_H5T(H5T_NATIVE_USHORT),
      VSK_H5T(H5T_NATIVE_INT),
      VSK_H5T(H5T_NATIVE_UINT),
      VSK_H5T(H5T_NATIVE_LONG),
      VSK_H5T(H5T_NATIVE_ULONG),
      VSK_H5T(H5T_NATIVE_LLONG),
      VSK_H5T(H5T_NATIVE_ULLONG),
      VSK_H5T(H5T_NATIVE_FLOAT),
      VSK_H5T(H5T_NATIVE_DOUBLE),
      VSK_H5T(H5T_NATIVE_LDOUBLE),
      VSK_H5T(H5T_NATIVE_B8),
      VSK_H5T(H5T_NATIVE_B16),
      VSK_H5T(H5T_NATIVE_B32),
      VSK_H5T(H5T_NATIVE_B64),
      VSK_H5T(H5T_NATIVE_OPAQUE),
      VSK_H5T(H5T_NATIVE_HADDR),
      VSK_H5T(H5T_NATIVE_HSIZE),
      VSK_H5T(H5T_NATIVE_HSSIZE),
      VSK_H5T(H5T_NATIVE_HERR),
      VSK_H5T(H5T_NATIVE_HBOOL),
      VSK_H5T(H5T_C_S1),
      VSK_H5P(H5P_ATTRIBUTE_CREATE, "ATTRIBUTE_CREATE"),
      VSK_H5P(H5P_DATASET_ACCESS, "DATASET_ACCESS"),
      VSK_H5P(H5P_DATASET_CREATE, "DATASET_CREATE"),
      VSK_H5P(H5P_DATASET_XFER, "DATASET_XFER"),
      VSK_H5P(H5P_DATATYPE_ACCESS, "DATATYPE_ACCESS"),
      VSK_H5P(H5P_DATATYPE_CREATE, "DATATYPE_CREATE"),
      VSK_H5P(H5P_FILE_ACCESS, "FILE_ACCESS"),
      VSK_H5P(H5P_FILE_CREATE, "FILE_CREATE"),
      VSK_H5P(H5P_FILE_MOUNT, "FILE_MOUNT"),
      VSK_H5P(H5P_GROUP_ACCESS, "GROUP_ACCESS"),
      VSK_H5P(H5P_GROUP_CREATE, "GROUP_CREATE"),
      VSK_H5P(H5P_LINK_ACCESS, "LINK_ACCESS"),
      VSK_H5P(H5P_LINK_CREATE, "LINK_CREATE"),
      VSK_H5P(H5P_OBJECT_COPY, "OBJECT_COPY"),
      VSK_H5P(H5P_OBJECT_CREATE, "OBJECT_CREATE"),
      VSK_H5P(H5P_STRING_CREATE, "STRING_CREATE"),
      VSK_H5P(H5P_VOL_INITIALIZE, "VOL_INITIALIZE"),
      VSK_H5P(H5P_REFERENCE_ACCESS, "REFERENCE_ACCESS"),
  }};
  // Release 1.10 (Debian's) lacks these three; the export never uses them.
  for (auto& e : t)
    if (e.Slot == &a.H5T_STD_REF || e.Slot == &a.H5P_VOL_INITIALIZE || e.Slot == &a.H5P_REFERENCE_ACCESS)
      e.Optional = true;
  return t;
}

#undef VSK_H5T
#undef VSK_H5P

// Looks a name up while the binding is still usable; a required name that is missing ends it.
void* GetCheckProc(TBinding& b, const char* name, bool optional = false) {
  // After the first required miss the remaining lookups return null at once. It also keeps Library
  // from being dereferenced when none is loaded.
  if (!b.Available) return nullptr;
  void* p = b.Library->Symbol(name);
  if (!p && !optional) b.Available = false;
  return p;
}

// The symbol is the address of an identifier variable, so it is read once here and the value
// copied. A missing name gives 0, which is also what an absent optional identifier keeps.
hid_t GetCheckHidProc(TBinding& b, const char* name, bool optional) {
  const auto* p = static_cast<const hid_t*>(GetCheckProc(b, name, optional));
  return p ? *p : 0;
}

// The caller holds the lock. H5close must run first, while its pointer and the library's code are
// still there; the library is released last. Opened is left to the callers. With nothing loaded
// this only resets the fields.
void Unbind(TBinding& b) {
  if (b.Library && b.OpenCalled && b.Api.H5close) b.Api.H5close();
  b.Api = THDF5Api{};
  b.Available = false;
  b.OpenCalled = false;
  b.Library.reset();
}

// The flag is read in an inner scope because OpenDLL takes the same non-recursive mutex: calling
// it with the lock still held would deadlock.
void EnsureOpened() {
  bool opened;
  {
    std::lock_guard lock(Binding().Lock);
    opened = Binding().Opened;
  }
  if (!opened) OpenDLL();
}

}  // namespace

std::span<const std::string> DefaultLibraryNames() {
  // Static storage keeps the returned span valid after the call.
  static const std::string names[] = {"libhdf5_serial.so.103", "libhdf5.so.103",
                                      "libhdf5_serial.so.200", "libhdf5.so.200",
                                      "libhdf5_serial.so.310", "libhdf5.so.310"};
  return names;
}

bool OpenDLL(std::span<const std::string> names) {
  TBinding& b = Binding();
  std::lock_guard lock(b.Lock);
  Unbind(b);
  // Set before the search, so that a failed attempt also counts and later queries do not repeat
  // it.
  b.Opened = true;
  for (const std::string& name : names) {
    std::string error;
    // A leading slash selects the direct open by path; other names go to the system search. The
    // empty test comes first because front() needs at least one character.
    b.Library = !name.empty() && name.front() == '/' ? DynamicLibrary::Open(name, &error)
                                                     : DynamicLibrary::OpenSystem(name, &error);
    if (b.Library) break;
  }
  if (!b.Library) return false;

  b.Available = true;
  // H5open is looked up and run ahead of the tables. A negative result is a failure: OpenCalled
  // then stays false, so a later Unbind releases the library without calling H5close.
  auto* open = reinterpret_cast<herr_t (*)()>(GetCheckProc(b, "H5open"));
  if (!open || open() < 0) {
    b.Available = false;
    return false;
  }
  b.OpenCalled = true;
  // A miss does not end the loop; it leaves null in that slot and the following ones.
  for (const TProcName& p : ProcTable(b.Api)) *p.Slot = GetCheckProc(b, p.Name);
  // The identifiers exist only once H5open has filled the library's variables.
  for (const THidName& h : HidTable(b.Api)) *h.Slot = GetCheckHidProc(b, h.Variable, h.Optional);
  if (!b.Available) {
    // A half-bound library is never used; H5open ran, so it is closed again.
    herr_t (*close)() = b.Api.H5close;  // null when the lookup stopped before it
    // Clears the partly filled table, then puts back H5close alone, which the next Unbind needs
    // together with OpenCalled.
    b.Api = THDF5Api{};
    b.Api.H5close = close;
  }
  return b.Available;
}

void CloseDLL() {
  TBinding& b = Binding();
  std::lock_guard lock(b.Lock);
  Unbind(b);
  // Marks the attempt as made, so a later query reports no library instead of loading it again;
  // only an explicit OpenDLL does that.
  b.Opened = true;
}

bool HDF5Available() {
  EnsureOpened();
  return Binding().Available;
}

// The reference points into the permanent binding, so it stays valid, but its contents change with
// OpenDLL and CloseDLL.
const THDF5Api& HDF5() {
  EnsureOpened();
  return Binding().Api;
}

std::string HDF5LibraryName() {
  EnsureOpened();
  TBinding& b = Binding();
  std::lock_guard lock(b.Lock);
  return b.Available && b.Library ? b.Library->Path().string() : std::string();
}

}  // namespace vsk::hdf5

// A stand-in for the HDF5 library with only what the binding looks at: the entry points by name,
// the identifier variables, H5open filling them and H5close counting its calls. Variants leave
// out single names (FAKE_LACKS_<name>) or let H5open fail.

#include <cstdint>

// Builds a shared library whose C symbols a test can load and look up by name with dlopen and
// dlsym. Most entry points do nothing but return 0. State lives in two call counters and in the
// identifier variables, which hold 0 until H5open numbers them, so a caller has to run H5open
// before reading any. The default visibility keeps the names exported even when the build hides
// symbols by default.
#define FAKE_EXPORT __attribute__((visibility("default")))

extern "C" {

// HDF5StandIn looks this up by name and reads it through an int pointer, so name and type must
// stay in step with the test. The test holds its own dlopen handle, which keeps the count readable
// after the binding lets go.
FAKE_EXPORT int FakeH5_CloseCount = 0;
FAKE_EXPORT int FakeH5_OpenCount = 0;

// HDF5 reports failure with negative values, so 0 reads as success. Arguments a caller passes are
// ignored.
#define FAKE_PROC(name) \
  FAKE_EXPORT int name() { return 0; }

FAKE_PROC(H5Fcreate) FAKE_PROC(H5Fget_name) FAKE_PROC(H5Fopen) FAKE_PROC(H5Fclose)
FAKE_PROC(H5Ldelete) FAKE_PROC(H5Tcopy) FAKE_PROC(H5Tset_size) FAKE_PROC(H5Tarray_create2)
FAKE_PROC(H5Tclose) FAKE_PROC(H5Pcreate) FAKE_PROC(H5Pset_char_encoding)
FAKE_PROC(H5Pset_create_intermediate_group) FAKE_PROC(H5Pclose) FAKE_PROC(H5Screate)
FAKE_PROC(H5Sset_extent_simple) FAKE_PROC(H5Screate_simple) FAKE_PROC(H5Sget_simple_extent_dims)
FAKE_PROC(H5Sselect_hyperslab) FAKE_PROC(H5Sclose) FAKE_PROC(H5Dcreate2) FAKE_PROC(H5Dread)
FAKE_PROC(H5Dwrite) FAKE_PROC(H5Dget_space) FAKE_PROC(H5Dopen2) FAKE_PROC(H5Dclose)
FAKE_PROC(H5Acreate2) FAKE_PROC(H5Awrite) FAKE_PROC(H5Aopen) FAKE_PROC(H5Aget_storage_size)
FAKE_PROC(H5Aget_type) FAKE_PROC(H5Aread) FAKE_PROC(H5Aclose) FAKE_PROC(H5Gcreate2)
FAKE_PROC(H5Gclose) FAKE_PROC(H5Tset_cset) FAKE_PROC(H5Tset_strpad) FAKE_PROC(H5Tget_size)
FAKE_PROC(H5Tget_strpad) FAKE_PROC(H5Tget_cset) FAKE_PROC(H5Tis_variable_str)
FAKE_PROC(H5Pset_alloc_time) FAKE_PROC(H5Pset_fill_time) FAKE_PROC(H5Dget_offset)

#ifndef FAKE_LACKS_H5get_libversion
FAKE_EXPORT int H5get_libversion(unsigned* a, unsigned* b, unsigned* c) {
  *a = 1, *b = 10, *c = 8;
  return 0;
}
#endif

FAKE_EXPORT int H5close() {
  ++FakeH5_CloseCount;
  return 0;
}

// The identifiers: 0 until H5open fills them, as in the real library.
#define FAKE_IDS(X)                                                                               \
  X(H5T_STD_I8BE_g) X(H5T_STD_I8LE_g) X(H5T_STD_I16BE_g) X(H5T_STD_I16LE_g) X(H5T_STD_I32BE_g)     \
  X(H5T_STD_I32LE_g) X(H5T_STD_I64BE_g) X(H5T_STD_I64LE_g) X(H5T_STD_U8BE_g) X(H5T_STD_U8LE_g)     \
  X(H5T_STD_U16BE_g) X(H5T_STD_U16LE_g) X(H5T_STD_U32BE_g) X(H5T_STD_U32LE_g) X(H5T_STD_U64BE_g)   \
  X(H5T_STD_U64LE_g) X(H5T_STD_B8BE_g) X(H5T_STD_B8LE_g) X(H5T_STD_B16BE_g) X(H5T_STD_B16LE_g)     \
  X(H5T_STD_B32BE_g) X(H5T_STD_B32LE_g) X(H5T_STD_B64BE_g) X(H5T_STD_B64LE_g) X(H5T_STD_REF_OBJ_g) \
  X(H5T_STD_REF_DSETREG_g) X(H5T_IEEE_F32BE_g) X(H5T_IEEE_F32LE_g) X(H5T_IEEE_F64BE_g)             \
  X(H5T_IEEE_F64LE_g) X(H5T_NATIVE_SCHAR_g) X(H5T_NATIVE_UCHAR_g) X(H5T_NATIVE_SHORT_g)            \
  X(H5T_NATIVE_USHORT_g) X(H5T_NATIVE_INT_g) X(H5T_NATIVE_UINT_g) X(H5T_NATIVE_LONG_g)             \
  X(H5T_NATIVE_ULONG_g) X(H5T_NATIVE_LLONG_g) X(H5T_NATIVE_ULLONG_g) X(H5T_NATIVE_FLOAT_g)         \
  X(H5T_NATIVE_DOUBLE_g) X(H5T_NATIVE_LDOUBLE_g) X(H5T_NATIVE_B8_g) X(H5T_NATIVE_B16_g)            \
  X(H5T_NATIVE_B32_g) X(H5T_NATIVE_B64_g) X(H5T_NATIVE_OPAQUE_g) X(H5T_NATIVE_HADDR_g)             \
  X(H5T_NATIVE_HSIZE_g) X(H5T_NATIVE_HSSIZE_g) X(H5T_NATIVE_HERR_g) X(H5T_C_S1_g)                  \
  X(H5P_CLS_ATTRIBUTE_CREATE_ID_g) X(H5P_CLS_DATASET_ACCESS_ID_g) X(H5P_CLS_DATASET_CREATE_ID_g)   \
  X(H5P_CLS_DATASET_XFER_ID_g) X(H5P_CLS_DATATYPE_ACCESS_ID_g) X(H5P_CLS_DATATYPE_CREATE_ID_g)     \
  X(H5P_CLS_FILE_ACCESS_ID_g) X(H5P_CLS_FILE_CREATE_ID_g) X(H5P_CLS_FILE_MOUNT_ID_g)               \
  X(H5P_CLS_GROUP_ACCESS_ID_g) X(H5P_CLS_GROUP_CREATE_ID_g) X(H5P_CLS_LINK_ACCESS_ID_g)            \
  X(H5P_CLS_LINK_CREATE_ID_g) X(H5P_CLS_OBJECT_COPY_ID_g) X(H5P_CLS_OBJECT_CREATE_ID_g)            \
  X(H5P_CLS_STRING_CREATE_ID_g)

// The variables are 64 bits wide, like hid_t since HDF5 1.10.
#define FAKE_DEFINE(name) FAKE_EXPORT int64_t name = 0;
// H5open expands the same list, so a name added there is both defined and numbered.
FAKE_IDS(FAKE_DEFINE)
#ifndef FAKE_LACKS_H5T_NATIVE_HBOOL_g
FAKE_EXPORT int64_t H5T_NATIVE_HBOOL_g = 0;
#endif
#ifndef FAKE_LACKS_RELEASE_112
// These three are left out together, and H5open assigns none of them: they stay 0 even after it
// succeeds.
FAKE_EXPORT int64_t H5T_STD_REF_g = 0;
FAKE_EXPORT int64_t H5P_CLS_VOL_INITIALIZE_ID_g = 0;
FAKE_EXPORT int64_t H5P_CLS_REFERENCE_ACCESS_ID_g = 0;
#endif

FAKE_EXPORT int H5open() {
  // Counted before the outcome is decided, so a failing open counts too.
  ++FakeH5_OpenCount;
#ifdef FAKE_H5OPEN_FAILS
  // Leaves every identifier at 0.
  return -1;
#else
  // Numbers follow list order: H5T_STD_I8BE_g gets 0x10000000, which HDF5StandIn expects, and
  // H5T_STD_I8LE_g gets 0x10000001. Putting another name first would break that check. The counter
  // is local, so a repeated call assigns the same values again.
  int64_t next = 0x10000000;
#define FAKE_FILL(name) name = next++;
  FAKE_IDS(FAKE_FILL)
#ifndef FAKE_LACKS_H5T_NATIVE_HBOOL_g
  H5T_NATIVE_HBOOL_g = next++;
#endif
  return 0;
#endif
}

}  // extern "C"

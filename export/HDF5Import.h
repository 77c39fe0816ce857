#pragma once
// Run-time binding of the HDF5 C library. The program never links it: the library is opened by
// its soname when the export module starts, every entry point and predefined identifier the
// export may need is looked up by name, and the export works only when all of them were found.
// Without the library the program runs as usual and only the HDF5 export refuses to work.
//
// The types below are the library's public C types as the calls use them (identifiers are
// signed 64-bit handles since release 1.10).

#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vsk::hdf5 {

using hid_t = int64_t;
using herr_t = int;
using hsize_t = uint64_t;
using hssize_t = int64_t;
using htri_t = int;
using hbool_t = bool;
using haddr_t = uint64_t;
constexpr haddr_t HADDR_UNDEF = ~haddr_t{0};

enum H5T_cset_t : int { H5T_CSET_ASCII = 0, H5T_CSET_UTF8 = 1 };
enum H5T_str_t : int { H5T_STR_NULLTERM = 0, H5T_STR_NULLPAD = 1, H5T_STR_SPACEPAD = 2 };
enum H5S_class_t : int { H5S_SCALAR = 0, H5S_SIMPLE = 1, H5S_NULL = 2 };
enum H5S_seloper_t : int { H5S_SELECT_SET = 0 };
enum H5D_alloc_time_t : int { H5D_ALLOC_TIME_EARLY = 1 };
enum H5D_fill_time_t : int { H5D_FILL_TIME_NEVER = 2 };

constexpr unsigned H5F_ACC_RDONLY = 0x0000u;
constexpr unsigned H5F_ACC_TRUNC = 0x0002u;
constexpr unsigned H5F_ACC_EXCL = 0x0004u;
constexpr hid_t H5P_DEFAULT = 0;
constexpr hid_t H5S_ALL = 0;

// The table of entry points and identifiers, named after what they hold in the library.
struct THDF5Api {
  herr_t (*H5open)();
  herr_t (*H5get_libversion)(unsigned* majnum, unsigned* minnum, unsigned* relnum);
  herr_t (*H5close)();
  hid_t (*H5Fcreate)(const char* name, unsigned flags, hid_t fcpl, hid_t fapl);
  ssize_t (*H5Fget_name)(hid_t obj, char* name, size_t size);
  hid_t (*H5Fopen)(const char* name, unsigned flags, hid_t fapl);
  herr_t (*H5Fclose)(hid_t file);
  herr_t (*H5Ldelete)(hid_t loc, const char* name, hid_t lapl);
  hid_t (*H5Tcopy)(hid_t type);
  herr_t (*H5Tset_size)(hid_t type, size_t size);
  hid_t (*H5Tarray_create2)(hid_t base, unsigned ndims, const hsize_t dims[]);
  herr_t (*H5Tclose)(hid_t type);
  hid_t (*H5Pcreate)(hid_t cls);
  herr_t (*H5Pset_char_encoding)(hid_t plist, H5T_cset_t encoding);
  herr_t (*H5Pset_create_intermediate_group)(hid_t plist, unsigned crt);
  herr_t (*H5Pset_alloc_time)(hid_t plist, H5D_alloc_time_t time);
  herr_t (*H5Pset_fill_time)(hid_t plist, H5D_fill_time_t time);
  herr_t (*H5Pclose)(hid_t plist);
  hid_t (*H5Screate)(H5S_class_t type);
  herr_t (*H5Sset_extent_simple)(hid_t space, int rank, const hsize_t dims[], const hsize_t max[]);
  hid_t (*H5Screate_simple)(int rank, const hsize_t dims[], const hsize_t maxdims[]);
  int (*H5Sget_simple_extent_dims)(hid_t space, hsize_t dims[], hsize_t maxdims[]);
  herr_t (*H5Sselect_hyperslab)(hid_t space, H5S_seloper_t op, const hsize_t start[], const hsize_t stride[],
                                const hsize_t count[], const hsize_t block[]);
  herr_t (*H5Sclose)(hid_t space);
  hid_t (*H5Dcreate2)(hid_t loc, const char* name, hid_t type, hid_t space, hid_t lcpl, hid_t dcpl,
                      hid_t dapl);
  herr_t (*H5Dread)(hid_t dset, hid_t memType, hid_t memSpace, hid_t fileSpace, hid_t xfer, void* buf);
  herr_t (*H5Dwrite)(hid_t dset, hid_t memType, hid_t memSpace, hid_t fileSpace, hid_t xfer, const void* buf);
  hid_t (*H5Dget_space)(hid_t dset);
  haddr_t (*H5Dget_offset)(hid_t dset);
  hid_t (*H5Dopen2)(hid_t loc, const char* name, hid_t dapl);
  herr_t (*H5Dclose)(hid_t dset);
  hid_t (*H5Acreate2)(hid_t loc, const char* name, hid_t type, hid_t space, hid_t acpl, hid_t aapl);
  herr_t (*H5Awrite)(hid_t attr, hid_t memType, const void* buf);
  hid_t (*H5Aopen)(hid_t obj, const char* name, hid_t aapl);
  hsize_t (*H5Aget_storage_size)(hid_t attr);
  hid_t (*H5Aget_type)(hid_t attr);
  herr_t (*H5Aread)(hid_t attr, hid_t memType, void* buf);
  herr_t (*H5Aclose)(hid_t attr);
  hid_t (*H5Gcreate2)(hid_t loc, const char* name, hid_t lcpl, hid_t gcpl, hid_t gapl);
  herr_t (*H5Gclose)(hid_t group);
  herr_t (*H5Tset_cset)(hid_t type, H5T_cset_t cset);
  herr_t (*H5Tset_strpad)(hid_t type, H5T_str_t strpad);
  size_t (*H5Tget_size)(hid_t type);
  H5T_str_t (*H5Tget_strpad)(hid_t type);
  H5T_cset_t (*H5Tget_cset)(hid_t type);
  htri_t (*H5Tis_variable_str)(hid_t type);

  // Predefined datatypes (read from the variables "<name>_g").
  hid_t H5T_STD_I8BE, H5T_STD_I8LE, H5T_STD_I16BE, H5T_STD_I16LE, H5T_STD_I32BE, H5T_STD_I32LE, H5T_STD_I64BE,
      H5T_STD_I64LE, H5T_STD_U8BE, H5T_STD_U8LE, H5T_STD_U16BE, H5T_STD_U16LE, H5T_STD_U32BE, H5T_STD_U32LE,
      H5T_STD_U64BE, H5T_STD_U64LE, H5T_STD_B8BE, H5T_STD_B8LE, H5T_STD_B16BE, H5T_STD_B16LE, H5T_STD_B32BE,
      H5T_STD_B32LE, H5T_STD_B64BE, H5T_STD_B64LE, H5T_STD_REF_OBJ, H5T_STD_REF_DSETREG, H5T_STD_REF,
      H5T_IEEE_F32BE, H5T_IEEE_F32LE, H5T_IEEE_F64BE, H5T_IEEE_F64LE, H5T_NATIVE_SCHAR, H5T_NATIVE_UCHAR,
      H5T_NATIVE_SHORT, H5T_NATIVE_USHORT, H5T_NATIVE_INT, H5T_NATIVE_UINT, H5T_NATIVE_LONG, H5T_NATIVE_ULONG,
      H5T_NATIVE_LLONG, H5T_NATIVE_ULLONG, H5T_NATIVE_FLOAT, H5T_NATIVE_DOUBLE, H5T_NATIVE_LDOUBLE,
      H5T_NATIVE_B8, H5T_NATIVE_B16, H5T_NATIVE_B32, H5T_NATIVE_B64, H5T_NATIVE_OPAQUE, H5T_NATIVE_HADDR,
      H5T_NATIVE_HSIZE, H5T_NATIVE_HSSIZE, H5T_NATIVE_HERR, H5T_NATIVE_HBOOL, H5T_C_S1;
  // Property-list classes (read from the variables "H5P_CLS_<class>_ID_g").
  hid_t H5P_ATTRIBUTE_CREATE, H5P_DATASET_ACCESS, H5P_DATASET_CREATE, H5P_DATASET_XFER, H5P_DATATYPE_ACCESS,
      H5P_DATATYPE_CREATE, H5P_FILE_ACCESS, H5P_FILE_CREATE, H5P_FILE_MOUNT, H5P_GROUP_ACCESS,
      H5P_GROUP_CREATE, H5P_LINK_ACCESS, H5P_LINK_CREATE, H5P_OBJECT_COPY, H5P_OBJECT_CREATE,
      H5P_STRING_CREATE, H5P_VOL_INITIALIZE, H5P_REFERENCE_ACCESS;
};

// The sonames tried in order: Debian's serial build of 1.10, then the plain names of 1.10 to 1.14.
std::span<const std::string> DefaultLibraryNames();

// Opens and binds the library: the first of `names` that loads (a soname through the system's
// search, or an absolute path) is used. Runs once when the export module starts; a second call
// first unbinds. Logs nothing: a missing library only leaves the export unavailable.
bool OpenDLL(std::span<const std::string> names = DefaultLibraryNames());
// Calls H5close (when it was bound) and unloads the library.
void CloseDLL();

// True only when the library loaded, H5open succeeded and every required name was found.
bool HDF5Available();
// The bound table; all null or zero while the library is not available.
const THDF5Api& HDF5();
// The file of the library in use, empty when none.
std::string HDF5LibraryName();

}  // namespace vsk::hdf5

/*
 * Writes groups, datasets and attributes through the run-time HDF5 table, turning each chain of
 * library calls into one result of 0 or -1. The public calls check availability first, because the
 * table's pointers are null without the library. Text goes through the same dataset and attribute
 * paths as numbers, with a string type made for its length. Identifiers opened along the way are
 * closed before returning, while the caller's location stays open.
 */
#include "export/HDF5Writer.h"

namespace vsk {

using namespace hdf5;

// Construction succeeds without the library; only the message is set.
THDF5Writer::THDF5Writer(std::string fileName) : FFileName(std::move(fileName)) {
  if (!HDF5Available()) FLastError = kNotLoaded;
}

// No extents give a scalar space; {3, 4} gives rank 2 with 12 elements. The null maximum fixes the
// extents at their current size. Callers check availability first.
hid_t THDF5Writer::CreateSpace(std::span<const hsize_t> dims) const {
  const THDF5Api& h = HDF5();
  if (dims.empty()) return h.H5Screate(H5S_SCALAR);
  return h.H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr);
}

int32_t THDF5Writer::AddGroup(hid_t loc, const std::string& path) {
  if (!HDF5Available()) return -1;
  const THDF5Api& h = HDF5();
  const hid_t group = h.H5Gcreate2(loc, path.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  if (group < 0) return -1;
  // Calling an empty std::function would throw, hence the test. The title's result does not alter
  // the 0 returned for a created group.
  if (TitleOf)
    if (const std::string title = TitleOf(path); !title.empty()) AddTextAttribute(group, "TITLE", title);
  h.H5Gclose(group);
  return 0;
}

int32_t THDF5Writer::AddDataSet(hid_t loc, hid_t dtype, hid_t natType, std::span<const hsize_t> dims,
                                const std::string& name, const void* data) {
  return WriteDataSet(loc, dtype, natType, dims, name, data, nullptr);
}

int32_t THDF5Writer::AddTextDataSet(hid_t loc, const std::string& name, const std::string& utf8) {
  if (!HDF5Available()) {
    FLastError = kNotLoaded;
    return -1;
  }
  const hid_t type = StringType(utf8);
  if (type < 0) {
    FLastError = "THDF5Writer.AddDataSet: Writing data set failed.";
    return -1;
  }
  const char zero = 0;
  // One type serves as file and memory type, so the bytes are stored unconverted. An empty text
  // still has a one-byte type, so a real zero byte is supplied for the library to read.
  const int32_t result =
      WriteDataSet(loc, type, type, {}, name, utf8.empty() ? &zero : utf8.data(), "python");
  HDF5().H5Tclose(type);
  return result;
}

int32_t THDF5Writer::WriteDataSet(hid_t loc, hid_t dtype, hid_t natType, std::span<const hsize_t> dims,
                                  const std::string& name, const void* data, const char* flavor) {
  if (!HDF5Available()) {
    FLastError = kNotLoaded;
    return -1;
  }
  const THDF5Api& h = HDF5();
  const hid_t space = CreateSpace(dims);
  // A failure passes down the chain as -1: without a space no dataset is created, and without a
  // dataset nothing is written, so one test of `written` covers all three steps.
  const hid_t dset =
      space < 0 ? -1 : h.H5Dcreate2(loc, name.c_str(), dtype, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  const herr_t written = dset < 0 ? -1 : h.H5Dwrite(dset, natType, H5S_ALL, H5S_ALL, H5P_DEFAULT, data);
  int32_t result = 0;
  if (written < 0) {
    FLastError = "THDF5Writer.AddDataSet: Writing data set failed.";
    result = -1;
  } else {
    if (TitleOf)
      if (const std::string title = TitleOf(name);
          !title.empty() && AddTextAttribute(dset, "TITLE", title) < 0)
        result = -1;
    // Tried even when the title failed. A -1 from here or the title means a missing attribute,
    // although the data was written; AddTextAttribute has set the message.
    if (flavor != nullptr && AddTextAttribute(dset, "FLAVOR", flavor) < 0) result = -1;
  }
  // Only identifiers actually obtained are closed, on success and failure alike.
  if (dset >= 0) h.H5Dclose(dset);
  if (space >= 0) h.H5Sclose(space);
  return result;
}

int32_t THDF5Writer::AddAttribute(hid_t loc, hid_t type, std::span<const hsize_t> dims,
                                  const std::string& name, const void* data) {
  if (!HDF5Available()) {
    FLastError = kNotLoaded;
    return -1;
  }
  const THDF5Api& h = HDF5();
  const hid_t space = CreateSpace(dims);
  // Creation fails when the object already has an attribute of this name, so an existing one is
  // not overwritten.
  const hid_t attr = space < 0 ? -1 : h.H5Acreate2(loc, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT);
  const herr_t written = attr < 0 ? -1 : h.H5Awrite(attr, type, data);
  int32_t result = 0;
  if (written < 0) {
    FLastError = "THDF5Writer.AddAttribute: Writing attribute failed.";
    result = -1;
  }
  if (attr >= 0) h.H5Aclose(attr);
  if (space >= 0) h.H5Sclose(space);
  return result;
}

hid_t THDF5Writer::StringType(const std::string& utf8) {
  const THDF5Api& h = HDF5();
  const hid_t type = h.H5Tcopy(h.H5T_C_S1);
  if (type < 0) return type;
  // The size counts bytes, not characters: "µm" takes 3 in UTF-8. The copied C string type already
  // has size 1, which an empty text keeps.
  if (!utf8.empty()) h.H5Tset_size(type, utf8.size());
  h.H5Tset_cset(type, H5T_CSET_UTF8);
  return type;
}

int32_t THDF5Writer::AddTextAttribute(hid_t loc, const std::string& name, const std::string& utf8) {
  if (!HDF5Available()) {
    FLastError = kNotLoaded;
    return -1;
  }
  const hid_t type = StringType(utf8);
  const char zero = 0;
  const int32_t result =
      type < 0 ? -1 : AddAttribute(loc, type, {}, name, utf8.empty() ? &zero : utf8.data());
  if (type >= 0) HDF5().H5Tclose(type);
  // Set here only when no type was made; otherwise AddAttribute has already left its own message.
  if (type < 0) FLastError = "THDF5Writer.AddAttribute: Writing attribute failed.";
  return result;
}

}  // namespace vsk

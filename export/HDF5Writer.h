#pragma once
// A thin layer over the HDF5 binding for writers of whole datasets: groups, datasets and
// attributes written in one call each, with the text of the last failure kept for the caller.
// It neither creates nor closes files: the caller passes a file or group identifier as the
// location of every call and closes the file itself.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "export/HDF5Import.h"

namespace vsk {

class THDF5Writer {
 public:
  using hid_t = hdf5::hid_t;
  using hsize_t = hdf5::hsize_t;

  static constexpr const char* kNotLoaded =
      "THDF5Writer.Create: HDF5.dll is not loaded. THDF5Writer is not functional.";

  // Keeps the name for the caller; LastError tells at once when the library is not available.
  explicit THDF5Writer(std::string fileName);

  const std::string& FileName() const { return FFileName; }
  const std::string& LastError() const { return FLastError; }

  // 0, or -1 when the group cannot be created (its parent must exist); LastError is untouched.
  int32_t AddGroup(hid_t loc, const std::string& path);
  // Writes a dataset of file type `dtype` from `data` (the product of `dims` elements of the
  // memory type `natType`, row-major); no extents make it scalar. 0, or -1 with LastError.
  int32_t AddDataSet(hid_t loc, hid_t dtype, hid_t natType, std::span<const hsize_t> dims,
                     const std::string& name, const void* data);
  // A scalar text dataset, UTF-8, marked (attribute "FLAVOR" = "python") so that PyTables reads
  // it back as a text rather than as an array of one. 0, or -1 with LastError.
  int32_t AddTextDataSet(hid_t loc, const std::string& name, const std::string& utf8);
  // The same for an attribute of the object `loc`, written with its own type as memory type.
  int32_t AddAttribute(hid_t loc, hid_t type, std::span<const hsize_t> dims, const std::string& name,
                       const void* data);
  // A scalar text attribute of the object `loc`, UTF-8. 0, or -1 with LastError.
  int32_t AddTextAttribute(hid_t loc, const std::string& name, const std::string& utf8);

  // A fixed-length string type of the text's byte length (the library refuses 0: an empty text
  // takes one zero byte), marked UTF-8; the caller closes it.
  static hid_t StringType(const std::string& utf8);

  // When set, every group and dataset made gets the text attribute "TITLE" it gives for the
  // path (none for an empty text).
  std::function<std::string(const std::string& path)> TitleOf;

 private:
  hid_t CreateSpace(std::span<const hsize_t> dims) const;
  // AddDataSet, with the text attribute "FLAVOR" when `flavor` is not null.
  int32_t WriteDataSet(hid_t loc, hid_t dtype, hid_t natType, std::span<const hsize_t> dims,
                       const std::string& name, const void* data, const char* flavor);

  std::string FFileName;
  std::string FLastError;
};

}  // namespace vsk

// The catalog "index.dvcat": a catalog that reads is written again and reads back with the same
// identity, rating, comment and entries; opened as the index of a folder without the listed
// files, every entry answers and no object appears from nowhere.

#include <filesystem>
#include <sstream>

#include "data/VMRCatalog.h"
#include "fuzz/FuzzSupport.h"
#include "overview/FolderEntries.h"

namespace vsk::fuzz {

namespace {

std::string DescribeEntries(TVMRCatalog& catalog) {
  std::ostringstream out;
  out << GUIDToString(catalog.GUID()) << " rating " << catalog.Rating() << " comment \"" << catalog.Comment()
      << "\"\n";
  for (int32_t i = 0; i < catalog.Count(); ++i) {
    TVMRCatalogEntry& entry = *catalog.CatEntry(i);
    out << GUIDToString(entry.GUID()) << " \"" << entry.Filename() << "\" " << entry.TypeName() << " sources";
    for (const TGUID& source : entry.LoadedGUIDs()) out << " " << GUIDToString(source);
    out << "\n";
  }
  return out.str();
}

}  // namespace

int FuzzCatalog(const uint8_t* data, size_t size) {
  SetCatalogWriting(false);
  ScratchFolder scratch;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  AllocationBound bound(size);

  {
    TVMRCatalog catalog;
    const bool read = NoThrow("reading a catalog", [&] { return catalog.LoadFromStream(text); });
    Check(read || !catalog.LastError().empty(), "a catalog that does not read says why");
    if (read) {
      const std::string entries = DescribeEntries(catalog);
      std::string written;
      Check(NoThrow("writing a catalog", [&] { return catalog.SaveToStream(written); }),
            "a catalog is written");
      TVMRCatalog again;
      Check(NoThrow("reading a written catalog", [&] { return again.LoadFromStream(written); }),
            "a written catalog reads back: " + again.LastError());
      CheckEqual(entries, DescribeEntries(again), "a written catalog reads back with the same entries");
    }
  }

  // As the index of a folder whose files are missing.
  const std::string folder = scratch.Path("folder");
  std::filesystem::create_directory(folder);
  scratch.Write("folder/index.dvcat", text);
  TVMRCatalog* catalog = NoThrow("opening a folder", [&] { return LoadVMRCatalog(folder); });
  if (catalog == nullptr) return 0;
  NoThrow("using a catalog", [&] {
    for (int32_t i = 0; i < catalog->Count(); ++i) {
      TVMRCatalogEntry& entry = *catalog->CatEntry(i);
      TVMRObject* object = catalog->GetVMRObject(entry.GUID());
      Check(object == nullptr || !object->LoadFromFile(), "an object without a file does not load");
      (void)catalog->GetVMRType(entry.GUID());
    }
    return catalog->CheckForFileChanges();
  });
  ForgetVMRCatalog(catalog);

  // As the data browser reads it: the file it chooses is a plain name of the folder, and the
  // reading of the folder (whose listed files are missing) gives no header.
  TFolderEntry entry;
  entry.FPathName = folder + "/";
  const std::string chosen = NoThrow("choosing the data file", [&] { return ReadCatalogText(entry, text); });
  Check(chosen.empty() || IsPlainFileName(chosen), "the chosen data file lies in the folder: " + chosen);
  TFolderEntry read;
  read.FPathName = folder + "/";
  TNameList names;
  NoThrow("reading the folder", [&] {
    ReadMeasurementFolder(read, -2, true, &names);
    return 0;
  });
  Check(read.FH == nullptr || chosen == "index.dvcat", "a missing data file gives no header");
  return 0;
}

}  // namespace vsk::fuzz

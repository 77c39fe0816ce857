// The load of every registered data-object class: a file adopted into a catalog loads, or fails
// with a reason, and every getter answers either way; what loaded saves, and the saved file
// loads in another catalog into an object that answers every getter as the saved one does.

#include <filesystem>
#include <string_view>

#include "data/VMRCatalog.h"
#include "fuzz/FuzzSupport.h"
#include "tests/data/ObjectDump.h"

namespace vsk::fuzz {

namespace {

// The file name the catalogs give a file of this kind (the magic decides how it is read).
std::string_view FileNameFor(const uint8_t* data, size_t size) {
  const std::string_view head(reinterpret_cast<const char*>(data), size < 8 ? size : 8);
  if (head.starts_with("DVTTTR")) return "object.wjf";
  if (head.starts_with("DVSDVR")) return "object.sdvr";
  return "object.dvdat";
}

// A catalog of its own folder below the scratch folder, holding the file `name`.
struct AdoptedFile {
  TVMRCatalog Catalog;
  TVMRObject* Object = nullptr;

  AdoptedFile(const ScratchFolder& scratch, std::string_view folder, std::string_view name, const void* data,
              size_t size) {
    const std::string path = scratch.Path(folder);
    Check(Catalog.SaveToFolder(path), "a catalog takes a new folder");
    std::filesystem::create_directory(path);
    scratch.Write(std::string(folder) + "/" + std::string(name), data, size);
    TGUID guid;
    if (!NoThrow("adopting a file", [&] { return Catalog.AddExtVMRObj(std::string(name), guid); })) return;
    Object = NoThrow("instantiating an object", [&] { return Catalog.GetVMRObject(guid); });
  }
};

}  // namespace

int FuzzDataObject(const uint8_t* data, size_t size) {
  SetCatalogWriting(false);
  ScratchFolder scratch;
  const std::string_view name = FileNameFor(data, size);
  AllocationBound bound(size);

  AdoptedFile first(scratch, "first", name, data, size);
  if (first.Object == nullptr) return 0;
  TVMRObject& object = *first.Object;
  const bool loaded = NoThrow("loading", [&] { return object.LoadFromFile(); });
  Check(loaded || !object.LastError().empty(), "a load that fails says why");
  NoThrow("a getter of a loaded object", [&] { return test::DescribeObject(object); });
  if (!loaded) {
    Check(!NoThrow("saving", [&] { return object.SaveToFile(); }),
          "an object that failed to load is not saved");
    return 0;
  }

  if (!NoThrow("saving", [&] { return object.SaveToFile(); })) return 0;
  const std::string saved =
      NoThrow("a getter of a saved object", [&] { return test::DescribeObject(object); });
  const std::string file = ReadFile(object.FullPath());
  AdoptedFile second(scratch, "second", name, file.data(), file.size());
  Check(second.Object != nullptr, "a saved file is adopted by another catalog");
  Check(NoThrow("loading a saved file", [&] { return second.Object->LoadFromFile(); }),
        "a saved file loads: " + second.Object->LastError());
  CheckEqual(saved,
             NoThrow("a getter of a reloaded object", [&] { return test::DescribeObject(*second.Object); }),
             "a saved object loads back equal");
  return 0;
}

}  // namespace vsk::fuzz

// The load of every registered data-object class: a file adopted into a catalog loads, or fails
// with a reason, and every getter answers either way; what loaded without a word of damage holds
// what its file's data hold; what loaded saves, and the saved file loads in another catalog
// into an object that answers every getter as the saved one does.

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "data/VMRCatalog.h"
#include "data/VMRCurve.h"
#include "data/VMRFramedCurve.h"
#include "data/VMRPixelatedValue.h"
#include "data/VMRRawDataFile.h"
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

// What an object that told no damage holds against the data of its file: the points its arrays
// hold, the blocks and frames its tags hold, the records behind a photon file's header.
void CheckHeldData(TVMRObject& object) {
  const THeaderEntries* header = object.HeaderEntries();
  if (!header) return;
  // One past the highest index of the tags `ident`, and the values of their float arrays.
  auto held = [&](std::string_view ident, int64_t& values) {
    int64_t count = 0;
    values = 0;
    for (int32_t i = 0; i < header->GetCount(); ++i) {
      const TBaseHeaderEntry* e = header->GetEntry(i);
      if (e->Ident() != ident || e->Idx() < 0) continue;
      count = std::max<int64_t>(count, int64_t{e->Idx()} + 1);
      if (const auto* array = dynamic_cast<const TFloatArray*>(e)) values += array->Count();
    }
    return count;
  };
  int64_t values = 0;
  if (auto* curve = dynamic_cast<TVMRCurve*>(&object))
    for (const char* ident : {"VMRCurveX", "VMRCurveY"})
      if (const auto* array = header->GetEntryAs<TFloatArray>(ident, -1); array && curve->NumPoints() > 0)
        Check(array->Count() == curve->NumPoints(), "an undamaged curve holds the points of its arrays");
  if (auto* framed = dynamic_cast<TVMRFramedCurve*>(&object))
    Check(framed->NumEntries() == held("VMRCurveIdx", values), "undamaged framed curves hold their stored curves");
  if (auto* blocks = dynamic_cast<TVMRPixelatedValue*>(&object)) {
    Check(blocks->BlockCount() == held("VMRPixelatedValue", values), "undamaged values hold their stored blocks");
    Check(blocks->NumPixels() <= values, "undamaged values count no more values than their blocks hold");
  }
  if (auto* image = dynamic_cast<TVMRImagePixValue*>(&object))
    Check(image->Frames() == held("VMRPixelatedValue", values), "an undamaged image holds its stored frames");
  if (auto* wjf = dynamic_cast<TVMRWJFFile*>(&object)) {
    std::error_code ec;
    const auto size = static_cast<int64_t>(std::filesystem::file_size(wjf->FullPath(), ec));
    const int64_t offset = wjf->BinaryOffset();
    if (!ec && offset > 0)
      Check(size - offset == 4 * header->GetEntryValueAsInt("TTResult_NumberOfRecords", -1, 0),
            "an undamaged photon file counts the records behind its header");
  }
}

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
  if (loaded && NoThrow("the damage", [&] { return object.GetDamage(); }).empty())
    NoThrow("the counts", [&] {
      CheckHeldData(object);
      return 0;
    });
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

#include "tests/data/ObjectDump.h"

#include <zlib.h>

#include <sstream>

namespace vsk::test {

namespace {

void DescribeHeader(const THeaderEntries& header, std::ostringstream& out) {
  for (int32_t i = 0; i < header.GetCount(); ++i) {
    const TBaseHeaderEntry& e = *header.GetEntry(i);
    out << "  tag " << e.Ident() << "[" << e.Idx() << "] " << e.GetTypeIdent() << " = ";
    if (const auto* blob = dynamic_cast<const TBinaryBlob*>(&e)) {
      const std::vector<uint8_t>& bytes = blob->Bytes();
      out << bytes.size() << " bytes, crc " << crc32(0, bytes.data(), static_cast<uInt>(bytes.size()));
    } else {
      out << e.GetAsXML();
    }
    out << "\n";
  }
}

}  // namespace

std::string DescribeObject(TVMRObject& object) {
  std::ostringstream out;
  out << object.ClassName() << " " << GUIDToString(object.GUID()) << " \"" << object.Name() << "\" file "
      << object.FileName() << " status " << int(object.DataStatus()) << "\n";
  for (const TVMRObject* source : object.Sources())
    out << "  source " << GUIDToString(source->GUID()) << "\n";
  if (const THeaderEntries* header = object.HeaderEntries()) DescribeHeader(*header, out);
  return out.str();
}

std::string DescribeCatalog(TVMRCatalog& catalog) {
  std::ostringstream out;
  out << "catalog " << GUIDToString(catalog.GUID()) << " rating " << catalog.Rating() << " comment "
      << catalog.Comment() << "\n";
  for (int32_t i = 0; i < catalog.Count(); ++i) {
    TVMRCatalogEntry* entry = catalog.CatEntry(i);
    TVMRObject* object = catalog.GetVMRObject(entry->GUID());
    if (!object) {
      out << "entry " << GUIDToString(entry->GUID()) << " of unknown class " << entry->TypeName() << "\n";
      continue;
    }
    if (!object->IsSaved()) continue;
    object->LoadFromFile();
    out << DescribeObject(*object);
  }
  return out.str();
}

}  // namespace vsk::test

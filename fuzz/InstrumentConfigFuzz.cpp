// The instrument configuration "DVDevice.conf": whatever it holds, its root is accepted or
// refused with a reason, its tree is built under the system root (the library's registry
// empty, so nothing is bound) and checked, and what it writes back loads and writes back
// unchanged.

#include <sstream>

#include "fuzz/FuzzSupport.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/system/DVAI.h"

namespace vsk::fuzz {

namespace {

// The tree of the configuration, built, updated and written back as a configuration; or the
// reason it was refused.
std::string BuildAndWrite(const pugi::xml_document& doc) {
  std::string error;
  const pugi::xml_node root = doc.document_element();
  if (!CheckConfigRoot(root, "DVDevice.conf", error)) return "refused: " + error;
  pugi::xml_document holder;
  pugi::xml_node element = holder.append_child("TContainer");
  element.append_attribute("Name") = "System";
  auto system = TBDObj::CreateRoot<TSystem>(element);
  if (!ReadXMLNode(InstrumentClassTable(), ConfigSystemElement(root), system.get(), error))
    return "refused: " + error;
  system->Update();
  Check(!system->HasError() || !system->LastErrorMsg().empty(), "a failed check says why");
  pugi::xml_document out;
  pugi::xml_node config = out.append_child("DVDCDatabaseConfig");
  config.append_attribute("Version") = "1.0";
  config.append_attribute("ImagePath") = root.attribute("ImagePath").value();
  system->PutToXML(config);
  std::ostringstream text;
  out.save(text, "\t", pugi::format_default | pugi::format_no_declaration);
  return text.str();
}

}  // namespace

int FuzzInstrumentConfig(const uint8_t* data, size_t size) {
  EnsureCoreApplication();
  AllocationBound bound(size);
  pugi::xml_document doc;
  if (!doc.load_buffer(data, size)) return 0;
  const std::string first = NoThrow("building the instrument tree", [&] { return BuildAndWrite(doc); });
  if (first.rfind("refused: ", 0) == 0) {
    Check(first.size() > 9, "a refused configuration says why");
    return 0;
  }
  pugi::xml_document again;
  Check(static_cast<bool>(again.load_string(first.c_str())), "a written configuration parses");
  CheckEqual(first, NoThrow("building the instrument tree", [&] { return BuildAndWrite(again); }),
             "a written configuration loads and writes back unchanged");
  return 0;
}

}  // namespace vsk::fuzz

/*
 * Holds the reassignment vectors as an XML tree in memory and edits that tree in place; the disk
 * is touched only by loading and by the explicit save. Loading sets the document and a handle to
 * its root element, and lookups and edits test that handle first, so a store without the expected
 * root refuses them. Reads and writes find a configuration by its four keys, then a factory or
 * user set below it. The free functions at the end share one store, and the setter among them
 * saves straight after its edit.
 */
#include "calibration/ISMDefaultReassignment.h"

#include <filesystem>
#include <sstream>
#include <utility>

#include "foundation/Logging.h"
#include "foundation/XMLHelper.h"
#include "instrument/startup/HardwareUnit.h"
#include "platform/AtomicFile.h"

namespace vsk {
namespace {

bool IsNamed(pugi::xml_node node, const char* name) {
  return node.type() == pugi::node_element && std::string_view(node.name()) == name;
}

// "IsDefault" absent or unreadable is the user set.
bool IsFactorySet(pugi::xml_node data) {
  return GetBoolAttribute(data, "IsDefault", false);
}

// A null property has no children, so it gives a null node too; callers can pass on a failed
// lookup untested and check only the result.
pugi::xml_node FirstSetOfKind(pugi::xml_node property, bool factory) {
  for (pugi::xml_node child : property.children())
    if (IsNamed(child, "Data") && IsFactorySet(child) == factory) return child;
  return {};
}

// Overlays the stored entries on what the caller passed in, so the vectors must hold sensible
// values beforehand. A missing X or Y keeps the old coordinate, and of two entries with the same
// index the later one wins.
void ReadSet(pugi::xml_node data, TReassignmentVector& vectors) {
  for (pugi::xml_node entry : data.children()) {
    if (!IsNamed(entry, "Entry")) continue;
    const int64_t idx = GetIntAttribute(entry, "Idx", 0);
    // Indices in the file start at 1, so Idx 1 fills vectors[0]. A missing Idx reads as 0 and is
    // skipped here, which also keeps the array access below in bounds.
    if (idx < 1 || idx > kISMDetectorCount) continue;
    TPointF& v = vectors[static_cast<size_t>(idx - 1)];
    v.X = GetFloatAttribute(entry, "X", v.X);
    v.Y = GetFloatAttribute(entry, "Y", v.Y);
  }
}

void WriteEntry(pugi::xml_node entry, int32_t idx, const TPointF& v) {
  SetAttribute(entry, "Idx", std::to_string(idx));
  SetFloatAttribute(entry, "X", v.X);
  SetFloatAttribute(entry, "Y", v.Y);
}

}  // namespace

TISMDefaultReassignment::TISMDefaultReassignment() : TISMDefaultReassignment(DefaultFileName()) {}

TISMDefaultReassignment::TISMDefaultReassignment(std::string fileName) : FFileName(std::move(fileName)) {
  LoadCalib();
}

std::string TISMDefaultReassignment::DefaultFileName() {
  // The two parts are joined without a separator, so the data folder's text has to end with one.
  return GetDataFolder() + kDefaultRAVectorsFile;
}

void TISMDefaultReassignment::LoadCalib() {
  // The handle points into the document without owning it, so it is cleared before the document is
  // freed. Every early return below then leaves the store not loaded.
  FCalibNode = {};
  FISMRAFile.reset();
  const std::string& file = FFileName;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return;
  auto doc = std::make_unique<pugi::xml_document>();
  std::string error;
  // The declaration is kept as a node because saving looks for it at the front of the tree; if it
  // were dropped on parsing, every save would add it anew.
  if (!LoadXMLFile(file, *doc, error, pugi::parse_default | pugi::parse_declaration)) return;
  FISMRAFile = std::move(doc);
  // A well-formed file with another root stays held, but the handle is null and the store counts
  // as not loaded.
  FCalibNode = FISMRAFile->child("RAVectors");
}

pugi::xml_node TISMDefaultReassignment::DataNode(const std::string& objective, const std::string& lens,
                                                 const std::string& polarisation,
                                                 const std::string& scanner) const {
  if (!FCalibNode) return {};
  for (pugi::xml_node child : FCalibNode.children()) {
    if (!IsNamed(child, "Property")) continue;
    if (GetStringAttribute(child, "Objective", "") == objective &&
        GetStringAttribute(child, "Lens", "") == lens &&
        GetStringAttribute(child, "Polarisation", "") == polarisation &&
        GetStringAttribute(child, "Scanner", "") == scanner)
      return child;
  }
  return {};
}

// Lookups and new configurations both use this text as the scanner key, so identities 1, 6 and 7
// share one configuration and so do all the others.
std::string TISMDefaultReassignment::ScanIdentToStr(int32_t ident) {
  return ident == 1 || ident == 6 || ident == 7 ? "Piezo" : "Tovasel";
}

bool TISMDefaultReassignment::GetReassignment(const std::string& objective, const std::string& lens,
                                              const std::string& polarisation, int32_t scannerIdent,
                                              TReassignmentVector& vectors) const {
  if (!IsLoaded()) return false;
  const pugi::xml_node property = DataNode(objective, lens, polarisation, ScanIdentToStr(scannerIdent));
  if (!property) return false;
  pugi::xml_node chosen;
  for (pugi::xml_node child : property.children()) {
    if (!IsNamed(child, "Data")) continue;
    // A user set ends the search wherever it stands, while a factory set is only remembered, and
    // only the first. With the order factory, factory, user the third is taken; without the user
    // set, the first.
    if (!IsFactorySet(child)) {
      chosen = child;
      break;
    }
    if (!chosen) chosen = child;
  }
  if (!chosen) return false;
  ReadSet(chosen, vectors);
  return true;
}

bool TISMDefaultReassignment::GetReassignment(const std::string& objective, const std::string& lens,
                                              const std::string& polarisation, int32_t scannerIdent,
                                              bool factory, TReassignmentVector& vectors) const {
  if (!IsLoaded()) return false;
  const pugi::xml_node property = DataNode(objective, lens, polarisation, ScanIdentToStr(scannerIdent));
  // Unlike the overload above, this one does not fall back to the other kind.
  const pugi::xml_node data = FirstSetOfKind(property, factory);
  if (!data) return false;
  ReadSet(data, vectors);
  return true;
}

bool TISMDefaultReassignment::SetReassignment(const std::string& objective, const std::string& lens,
                                              const std::string& polarisation, int32_t scannerIdent,
                                              const TReassignmentVector& vectors, bool factory) {
  if (!IsLoaded()) return false;
  const std::string scanner = ScanIdentToStr(scannerIdent);
  pugi::xml_node property = DataNode(objective, lens, polarisation, scanner);
  // The four keys are written exactly as DataNode compares them, so the next call finds this
  // element instead of appending another.
  if (!property) {
    property = FCalibNode.append_child("Property");
    SetAttribute(property, "Objective", objective);
    SetAttribute(property, "Lens", lens);
    SetAttribute(property, "Polarisation", polarisation);
    SetAttribute(property, "Scanner", scanner);
  }
  const char* kind = factory ? "true" : "false";
  pugi::xml_node data = FirstSetOfKind(property, factory);
  if (data) {
    SetAttribute(data, "IsDefault", kind);
    // Existing entries are reused in document order and renumbered from 1, whatever index they
    // had. The second loop goes on from the same k: with 5 entries present, those become 1 to 5
    // and appending starts at 6.
    int32_t k = 0;
    for (pugi::xml_node entry : data.children()) {
      if (k == kISMDetectorCount) break;
      if (!IsNamed(entry, "Entry")) continue;
      WriteEntry(entry, k + 1, vectors[static_cast<size_t>(k)]);
      ++k;
    }
    for (; k < kISMDetectorCount; ++k)
      WriteEntry(data.append_child("Entry"), k + 1, vectors[static_cast<size_t>(k)]);
    return true;
  }
  data = property.append_child("Data");
  SetAttribute(data, "IsDefault", kind);
  for (int32_t k = 0; k < kISMDetectorCount; ++k)
    WriteEntry(data.append_child("Entry"), k + 1, vectors[static_cast<size_t>(k)]);
  return true;
}

bool TISMDefaultReassignment::RemoveUserReassignment(const std::string& objective, const std::string& lens,
                                                     const std::string& polarisation, int32_t scannerIdent) {
  if (!IsLoaded()) return false;
  pugi::xml_node property = DataNode(objective, lens, polarisation, ScanIdentToStr(scannerIdent));
  const pugi::xml_node data = FirstSetOfKind(property, false);
  // A null set also covers a missing configuration, so the property is valid when the child is
  // removed from it.
  if (!data) return false;
  property.remove_child(data);
  return true;
}

bool TISMDefaultReassignment::SaveDefaultRAVectors(std::string* error) {
  // A held document without our root is someone else's file: it is never rewritten.
  if (!FISMRAFile || !IsLoaded()) return true;
  // A declaration has to come before the root element, so it is prepended, and XML wants its
  // version ahead of its encoding.
  if (FISMRAFile->first_child().type() != pugi::node_declaration) {
    pugi::xml_node declaration = FISMRAFile->prepend_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "utf-8";
  }
  // The whole text is built in memory first, so the file write starts only once serialising is
  // done.
  std::ostringstream text;
  FISMRAFile->save(text, "  ", pugi::format_indent | pugi::format_write_bom, pugi::encoding_utf8);
  return WriteFileAtomically(FFileName, text.str(), error);
}

namespace {
// The static sits inside the function, so it is constructed on the first call and does not depend
// on the initialisation order of other files.
std::unique_ptr<TISMDefaultReassignment>& SharedStore() {
  static std::unique_ptr<TISMDefaultReassignment> store;
  return store;
}
}  // namespace

// The reference is valid only until ResetISMDefaultReassignment destroys the store, so fetch it
// anew rather than keep it.
TISMDefaultReassignment& ISMDefaultReassignment() {
  auto& store = SharedStore();
  if (!store) store = std::make_unique<TISMDefaultReassignment>();
  return *store;
}

void ResetISMDefaultReassignment() {
  SharedStore().reset();
}

bool SetISMReassignmentVector(const std::string& objective, const std::string& lens,
                              const std::string& polarisation, int32_t scannerIdent,
                              const TReassignmentVector& vectors) {
  TISMDefaultReassignment& store = ISMDefaultReassignment();
  // A store that is not loaded stops here, so the save below never reports success for vectors
  // that were not taken.
  if (!store.SetReassignment(objective, lens, polarisation, scannerIdent, vectors, false)) return false;
  // A set kept only in memory would be lost at the end of the run: the caller hears of it.
  std::string error;
  if (store.SaveDefaultRAVectors(&error)) return true;
  LogError(GUILogSource(), "SetISMReassignmentVector: " + error);
  // The edit is not rolled back: after a failed save the store in memory still returns the new
  // vectors.
  return false;
}

bool GetISMReassignmentVector(const std::string& objective, const std::string& lens,
                              const std::string& polarisation, int32_t scannerIdent, bool userSet,
                              TReassignmentVector& vectors) {
  // The flag is inverted because the store asks for the factory kind: userSet true becomes factory
  // false.
  return ISMDefaultReassignment().GetReassignment(objective, lens, polarisation, scannerIdent, !userSet,
                                                  vectors);
}

}  // namespace vsk

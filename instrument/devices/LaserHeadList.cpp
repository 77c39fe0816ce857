/*
 * Reads the laser head catalogue from XML into a list and looks entries up by index or name.
 * Creating the program's catalogue loads the file at once; load problems are logged and not
 * raised, so the result may be empty or partial. Callers get plain pointers into the list, which
 * end with the catalogue.
 */
#include "instrument/devices/LaserHeadList.h"

#include <pugixml.hpp>

#include <filesystem>

#include "foundation/Logging.h"
#include "foundation/XMLHelper.h"

namespace vsk {
namespace {

std::unique_ptr<TLaserHeadList> GLaserHeadList;

// A 32-bit attribute, or its default when it is absent or not a 32-bit integer.
int32_t IntAttribute(pugi::xml_node node, const char* name, int32_t defaultValue) {
  // Stays uninitialised until the parse succeeds, so it may be read only in that case. An absent
  // attribute yields an empty text in pugixml.
  int32_t value;
  return TryParseInt32(node.attribute(name).value(), value) ? value : defaultValue;
}

}  // namespace

TLaserHeadList::TLaserHeadList(const std::string& DataFolder) {
  LoadFromFile(DataFolder + kLaserHeadListFileName);
}

void TLaserHeadList::LoadFromFile(const std::string& Path) {
  std::error_code ec;
  // With the error code the check does not throw; a path that cannot be examined is treated as
  // missing.
  if (!std::filesystem::exists(Path, ec)) {
    LogError(GUILogSource(), "Error load laser head list: " + Path + " does not exist.");
    return;
  }
  pugi::xml_document doc;
  std::string error;
  if (!LoadXMLFile(Path, doc, error)) {
    LogError(GUILogSource(), "Error load laser head list: " + error);
    return;
  }
  // A document without this root gives an empty range, so nothing is added and nothing is logged.
  for (pugi::xml_node node : doc.child("LaserHeadList").children("LaserHead")) {
    auto entry = std::make_unique<TLaserHeadEntry>();
    entry->Name = GetStringAttribute(node, "name", "");
    if (entry->Name.empty()) {
      LogWarn(GUILogSource(), "Error illegal laser head entry with empty or missing name.");
      continue;
    }
    entry->NominalWL = IntAttribute(node, "wl", 0);
    entry->HasCW = GetBoolAttribute(node, "hascw", false);
    entry->MaxFreq = IntAttribute(node, "maxfrequency", 40000000);
    entry->ExtraWarmup = IntAttribute(node, "extrawarmup", 0);
    FAllLHs.push_back(std::move(entry));
  }
}

const TLaserHeadEntry* TLaserHeadList::GetLaserByIdx(int32_t Idx) const {
  return Idx >= 0 && Idx < GetLaserCount() ? FAllLHs[static_cast<size_t>(Idx)].get() : nullptr;
}

const TLaserHeadEntry* TLaserHeadList::GetLaserHeadByName(std::string_view AName) const {
  // The search runs in file order, so of two entries with the same name the later one can be
  // reached by index only.
  for (const auto& entry : FAllLHs)
    if (entry->Name == AName) return entry.get();
  return nullptr;
}

void CreateLaserHeadList(const std::string& DataFolder) {
  GLaserHeadList = std::make_unique<TLaserHeadList>(DataFolder);
}

void FreeLaserHeadList() {
  GLaserHeadList.reset();
}

TLaserHeadList* LaserHeadList() {
  return GLaserHeadList.get();
}

}  // namespace vsk

/*
 * Turns the XML fluorophore list into entries and back, and answers which laser and filters suit
 * an entry. Loading creates a dye or a FRET pair per element and lets it read its own parameter
 * sets. The laser pointers are not part of the XML, so BindSuitableLasers has to run before
 * GetBestLaser can find anything. GetBestLaser also writes the entry's filter slots, from which
 * the filter names are then read. Colours are computed on first request and cached in the entry,
 * with 0 meaning not computed yet.
 */
#include "ui/optical/Chromophores.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "foundation/Logging.h"
#include "foundation/XMLHelper.h"

namespace vsk {

namespace {

constexpr TColor kWhite = 0x00FFFFFF;

// Emission is held in metres and WLtoColor is given nanometres: 520e-9 becomes 520.
TColor ColorOfEmission(float EmWL) {
  return WLtoColor(static_cast<float>(double{EmWL} * 1e9));
}

}  // namespace

bool TChromophoreParameter::HasSuitableLaser() const {
  for (const TLaserFilterEntry& e : SuiteableLaser)
    if (e.LA != nullptr) return true;
  return false;
}

// A plain entry has one filter slot however many parameter sets it gets; AddParameter does not add
// slots.
TChromophoreEntry::TChromophoreEntry() : FFilterNames(1) {}

// Looks at parameter 0 only, even if the entry holds more sets; the FRET pair overrides this.
float TChromophoreEntry::GetLongestLifetime() const {
  return GetLT(0);
}

TChromophoreParameter& TChromophoreEntry::GetParam(int32_t Idx) {
  if (Idx < 0 || Idx >= GetParamCount()) throw std::out_of_range("fluorophore parameter index");
  return FParameter[static_cast<size_t>(Idx)];
}

// Shares the range check with the non-const overload, which itself changes nothing in the entry.
const TChromophoreParameter& TChromophoreEntry::GetParam(int32_t Idx) const {
  return const_cast<TChromophoreEntry*>(this)->GetParam(Idx);
}

float TChromophoreEntry::GetExcWL(int32_t Idx) const {
  return Idx >= 0 && Idx < GetParamCount() ? GetParam(Idx).ExcWL : 0;
}
float TChromophoreEntry::GetEmWL(int32_t Idx) const {
  return Idx >= 0 && Idx < GetParamCount() ? GetParam(Idx).EmWL : 0;
}
float TChromophoreEntry::GetLT(int32_t Idx) const {
  return Idx >= 0 && Idx < GetParamCount() ? GetParam(Idx).LifeTime : 0;
}

std::vector<std::string>& TChromophoreEntry::GetFilterNames(int32_t Idx) {
  if (Idx < 0 || static_cast<size_t>(Idx) >= FFilterNames.size())
    throw std::out_of_range("fluorophore filter slot index");
  return FFilterNames[static_cast<size_t>(Idx)];
}

// The reference lasts only until the next parameter is added or removed, since the vector may move
// its elements.
TChromophoreParameter& TChromophoreEntry::AddParameter() {
  return FParameter.emplace_back();
}

void TChromophoreEntry::RemoveParameter(int32_t Idx) {
  if (Idx >= 0 && Idx < GetParamCount()) FParameter.erase(FParameter.begin() + Idx);
}

bool TChromophoreEntry::GetHasSuiteableLaser() const {
  for (const TChromophoreParameter& p : FParameter)
    if (!p.HasSuitableLaser()) return false;
  return true;
}

// Entries without a bound laser are passed over. The strict comparison keeps the first of equals,
// so bound priorities 3, 5, 5 choose the second entry, and starting from -1 shuts out negative
// ones.
TLaserAssembly* TChromophoreEntry::BestLaserOf(int32_t Idx, bool FillSlot) {
  if (Idx < 0 || Idx >= GetParamCount()) return nullptr;
  const TLaserFilterEntry* best = nullptr;
  int32_t bestPriority = -1;
  for (const TLaserFilterEntry& e : GetParam(Idx).SuiteableLaser)
    if (e.LA != nullptr && e.Priority > bestPriority) {
      best = &e;
      bestPriority = e.Priority;
    }
  if (best == nullptr) return nullptr;
  // Replaces the slot's whole list. A set without a slot of its own, such as the second set of a
  // plain dye, still yields its laser but stores no filters.
  if (FillSlot && static_cast<size_t>(Idx) < FFilterNames.size())
    FFilterNames[static_cast<size_t>(Idx)] = best->FilterNames;
  return best->LA;
}

// Excitation and emission may belong to different sets. For a FRET pair with ExcIdx 0 and EmIdx 1
// the result is the donor's laser, slot 1 gets the acceptor's filters and slot 0 stays as it was.
TLaserAssembly* TChromophoreEntry::GetBestLaser(int32_t ExcIdx, int32_t EmIdx) {
  if (ExcIdx < 0 || ExcIdx >= GetParamCount()) return nullptr;
  TLaserAssembly* laser = BestLaserOf(ExcIdx, EmIdx == ExcIdx);
  if (EmIdx != ExcIdx) BestLaserOf(EmIdx, true);
  return laser;
}

int32_t ServingLaserLine(const std::vector<int32_t>& Installed, int32_t WL) {
  int32_t best = -1;
  // Starting one above the tolerance accepts a distance of 10 and rejects 11. For 488 with 485 and
  // 491 installed both distances are 3, and the strict comparison keeps 485.
  int32_t bestDistance = kLaserLineTolerance + 1;
  for (size_t i = 0; i < Installed.size(); ++i) {
    const int32_t distance = std::abs(Installed[i] - WL);
    if (distance < bestDistance) {
      best = static_cast<int32_t>(i);
      bestDistance = distance;
    }
  }
  return best;
}

bool TChromophoreEntry::BindSuitableLasers(const std::function<TLaserAssembly*(int32_t WL)>& FindLaser) {
  for (TChromophoreParameter& p : FParameter) {
    bool served = false;
    for (TLaserFilterEntry& e : p.SuiteableLaser) {
      // Overwrites earlier bindings, with null as well, and goes through all entries of the set so
      // that GetBestLaser can compare them. Sets after the first unserved one keep their old
      // pointers.
      e.LA = FindLaser ? FindLaser(e.LaserWL) : nullptr;
      served = served || e.LA != nullptr;
    }
    if (!served) return false;
  }
  return true;
}

TColor TChromophoreEntry::GetColor() {
  // Whoever changes the emission of parameter 0 has to call ClearColor, or the old colour stays in
  // use.
  if (FColor == 0) FColor = GetEmWL(0) == 0 ? kWhite : ColorOfEmission(GetEmWL(0));
  return FColor;
}

// FName must be set before the call because it stands in for a missing short name. Parameter sets
// are appended, so a second call on the same entry would double them.
void TChromophoreEntry::GetParameterfromXML(pugi::xml_node Node) {
  FAttribute = GetStringAttribute(Node, "type", FAttribute);
  FShortName = GetStringAttribute(Node, "short", FName);
  FHideEntry = GetBoolAttribute(Node, "hide", false);
  for (pugi::xml_node xp : Node.children("Param")) {
    TChromophoreParameter& p = AddParameter();
    p.ExcWL = GetFloatAttribute(xp, "excitation", 0);
    p.EmWL = GetFloatAttribute(xp, "emission", 0);
    p.LifeTime = GetFloatAttribute(xp, "lifetime", 0);
    for (pugi::xml_node xl : xp.children("Laser")) {
      TLaserFilterEntry& e = p.SuiteableLaser.emplace_back();
      const float wl = GetFloatAttribute(xl, "WL", 0);
      const float priority = GetFloatAttribute(xl, "priority", 0);
      // Halves to even; numbers outside the 32-bit range take the default, as unreadable ones do.
      e.LaserWL = std::isfinite(wl) && std::fabs(wl) < 2e9f ? static_cast<int32_t>(std::nearbyint(wl)) : 0;
      e.Priority = std::isfinite(priority) && std::fabs(priority) < 2e9f
                       ? static_cast<int32_t>(std::nearbyint(priority))
                       : 0;
      for (pugi::xml_node xf : xl.children("Filter"))
        e.FilterNames.push_back(GetStringAttribute(xf, "name", ""));
    }
  }
}

std::string FormatNanoValue(float Value) {
  const double scaled = double{Value} * 1e9;
  // Large enough for the largest float: 3.4e38 times 1e9 has 48 digits, which with sign, point,
  // nine decimals, exponent and terminator makes 63 characters.
  char text[64];
  for (int decimals = 1; decimals <= 9; ++decimals) {
    // The text is parsed back and compared, and the first exact match wins: 488e-9 needs one
    // decimal, 0 gives "0.0e-9". NaN equals nothing and therefore ends in the plain format.
    std::snprintf(text, sizeof text, "%.*fe-9", decimals, scaled);
    float back = 0;
    if (TryParseXMLSingle(text, back) && back == Value) return text;
  }
  // Values far from nanometres and nanoseconds (and infinities) in the plain number format,
  // which reads back exactly.
  return FormatXMLFloat(Value);
}

// Children are appended to Node, so it should be a fresh element. The bound laser pointers are
// left out because they hold only for the running program.
void TChromophoreEntry::SetParameterinXML(pugi::xml_node Node) const {
  SetAttribute(Node, "name", FName);
  SetAttribute(Node, "short", FShortName);
  SetAttribute(Node, "type", FAttribute);
  SetAttribute(Node, "hide", FHideEntry ? "true" : "false");
  for (const TChromophoreParameter& p : FParameter) {
    pugi::xml_node xp = Node.append_child("Param");
    SetAttribute(xp, "excitation", FormatNanoValue(p.ExcWL));
    SetAttribute(xp, "emission", FormatNanoValue(p.EmWL));
    SetAttribute(xp, "lifetime", FormatNanoValue(p.LifeTime));
    for (const TLaserFilterEntry& e : p.SuiteableLaser) {
      pugi::xml_node xl = xp.append_child("Laser");
      SetAttribute(xl, "WL", FormatXMLFloat(e.LaserWL));
      SetAttribute(xl, "priority", FormatXMLFloat(e.Priority));
      for (const std::string& name : e.FilterNames) SetAttribute(xl.append_child("Filter"), "name", name);
    }
  }
}

// The second slot is for the acceptor's filters. The attribute is saved as the type, and its
// "FRET" makes LoadChromophores create a pair again.
TFRETPairEntry::TFRETPairEntry() {
  FFilterNames.emplace_back();
  FAttribute = "FRET";
}

float TFRETPairEntry::GetLongestLifetime() const {
  return std::max(GetLT(0), GetLT(1));
}

// Only the first slash separates: "A/B/C" gives the donor "A" and the acceptor "B/C".
std::string TFRETPairEntry::GetDonorShortName() const {
  const size_t slash = FShortName.find('/');
  return slash == std::string::npos ? FShortName : FShortName.substr(0, slash);
}

std::string TFRETPairEntry::GetAcceptorShortName() const {
  const size_t slash = FShortName.find('/');
  return slash == std::string::npos ? FShortName : FShortName.substr(slash + 1);
}

TColor TFRETPairEntry::GetAColor() {
  if (FAColor == 0) FAColor = GetEmWL(1) == 0 ? GetColor() : ColorOfEmission(GetEmWL(1));
  return FAColor;
}

void TChromophoreLibrary::LoadChromophores(const std::string& Path) {
  ChromoList.clear();
  std::error_code ec;
  if (!std::filesystem::exists(Path, ec)) {
    LogError(GUILogSource(), "Error load fluorophore list: " + Path + " does not exist.");
    return;
  }
  pugi::xml_document doc;
  std::string error;
  if (!LoadXMLFile(Path, doc, error)) {
    LogError(GUILogSource(), "Error load fluorophore list: " + Path + ": " + error);
    return;
  }
  pugi::xml_node root = doc.child("ChromophoreList");
  if (!root) {
    LogError(GUILogSource(), "Error load fluorophore list: " + Path + " has no ChromophoreList.");
    return;
  }
  for (pugi::xml_node xc : root.children("Chromophore")) {
    // The guard is per element and the entry joins the list only after it was read completely, so
    // an exception costs just that one fluorophore.
    try {
      if (!xc.attribute("name")) {
        LogError(GUILogSource(), "Error load fluorophore from list: fluorophore without a name.");
        continue;
      }
      const std::string type = GetStringAttribute(xc, "type", "dye");
      // Any type that contains "FRET" creates a pair, not only an exact match.
      PChromophoreEntry entry = type.find("FRET") != std::string::npos
                                    ? std::make_shared<TFRETPairEntry>()
                                    : std::make_shared<TChromophoreEntry>();
      entry->FName = xc.attribute("name").value();
      entry->GetParameterfromXML(xc);
      ChromoList.push_back(std::move(entry));
    } catch (const std::exception& e) {
      ExceptionToLog("Load fluorophore from list ", e);
    }
  }
}

bool TChromophoreLibrary::SaveChromophores(const std::string& Path) const {
  pugi::xml_document doc;
  // The default parse flags drop the XML declaration; parse_declaration keeps it in the document.
  doc.load_string(R"(<?xml version="1.0" encoding="utf-8"?><ChromophoreList/>)",
                  pugi::parse_default | pugi::parse_declaration);
  pugi::xml_node root = doc.child("ChromophoreList");
  for (const PChromophoreEntry& entry : ChromoList)
    entry->SetParameterinXML(root.append_child("Chromophore"));
  std::string error;
  if (!SaveXMLFile(root, Path, &error)) {
    LogError(GUILogSource(), "Error save fluorophore list: " + Path + ": " + error);
    return false;
  }
  return true;
}

// The comparison is exact and case-sensitive, and the first of several entries with the same name
// is returned.
PChromophoreEntry TChromophoreLibrary::FindByName(std::string_view Name) const {
  for (const PChromophoreEntry& entry : ChromoList)
    if (entry->FName == Name) return entry;
  return nullptr;
}

}  // namespace vsk

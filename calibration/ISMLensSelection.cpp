/*
 * Offers the ISM lenses that suit the current scanner and objective, and switches to the chosen
 * one. The constructor loads the settings file, adding defaults where its lens table is missing or
 * unusable. ShowDialog builds FLenses from the motorized lens's positions or from that table, and
 * passes the list to the installed user interface, which calls SetISMLensToSelected with an index
 * into it. The free functions answer whether the present lens is recommended, by collecting
 * scanner, objective, focal length and laser wavelengths into one query.
 */
#include "calibration/ISMLensSelection.h"

#include <filesystem>
#include <sstream>

#include "foundation/Logging.h"
#include "foundation/XMLHelper.h"
#include "instrument/devices/GRX23Settings.h"
#include "instrument/devices/ISMMotorizedLensCalib.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/system/DVAI.h"
#include "instrument/system/System.h"
#include "platform/AtomicFile.h"
#include "platform/Text.h"

namespace vsk {

namespace {

// Null until a window registers itself. Messages then go to the log, and ShowDialog returns false
// without a selection.
TISMLensSelectionUI* GUI = nullptr;

TSystem* ProgramSystem() {
  TDVAI* dvai = DVAI();
  return dvai != nullptr ? &dvai->System() : nullptr;
}

TDetectionUnit* DetectionUnitOf(TSystem* System) {
  if (System == nullptr || System->HasError()) return nullptr;
  TMOU* mou = System->GetMOU();
  return mou != nullptr ? mou->GetDetectionUnit() : nullptr;
}

TISMLensQuery QueryOf(TSystem* System) {
  TISMLensQuery query;
  TGRX23ArrayAssembly* assembly = GetGRX23ArrayAssembly(System);
  query.HasLens = assembly != nullptr && assembly->GetISMLens() != nullptr;
  // Returning here keeps System from being used unless a lens was found through it.
  if (!query.HasLens) return query;
  query.Scanner = System->GetScanner();
  query.Objective = System->ObjectivePositionText();
  vsk::ISMLensFocalLength(assembly, query.FocalLength);
  query.Wavelengths = System->GetActiveLaserWavelengths(wtNominal);
  return query;
}

std::string JoinWavelengths(const std::vector<int32_t>& Wavelengths) {
  if (Wavelengths.empty()) return "<none>";
  std::string text;
  for (int32_t wl : Wavelengths) text += (text.empty() ? "" : ", ") + std::to_string(wl) + " nm";
  return text;
}

// The bracketed note of a lens name, brackets included; empty without one.
std::string BracketedNote(const std::string& Name) {
  // Takes the text from the first "(" to the first ")": "f100 (440 - 640 nm)" gives "(440 - 640
  // nm)". A closing bracket ahead of the opening one gives an empty text.
  const size_t open = Name.find('(');
  const size_t close = Name.find(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  return Name.substr(open, close - open + 1);
}

pugi::xml_node FirstWithType(pugi::xml_node Parent, const char* Name, const std::string& Type,
                             bool IgnoreCase) {
  for (pugi::xml_node node : GetChildNodes(Parent, Name)) {
    const std::string_view type = node.attribute("Type").value();
    if (IgnoreCase ? EqualsIgnoreCase(type, Type) : type == Type) return node;
  }
  return {};
}

// A lens table that names no scanner offers no lens: the file lacks one.
bool HoldsLenses(pugi::xml_node Table) {
  return static_cast<bool>(Table.child("Scanner"));
}

// The element of Root that readers take for Element: the first of its name (a calibration the
// first of its type).
pugi::xml_node ReadElementLike(pugi::xml_node Root, pugi::xml_node Element) {
  // An element without a Type matches by name alone.
  const pugi::xml_attribute type = Element.attribute("Type");
  for (pugi::xml_node node : Root.children(Element.name()))
    if (!type || std::string_view(node.attribute("Type").value()) == type.value()) return node;
  return {};
}

// The file is written as UTF-8 and says so: its declaration, made when the file had none, gets
// the encoding in place of any other.
void DeclareUTF8(pugi::xml_document& Document) {
  pugi::xml_node declaration = Document.first_child();
  if (declaration.type() != pugi::node_declaration)
    declaration = Document.prepend_child(pugi::node_declaration);
  pugi::xml_attribute version = declaration.attribute("version");
  if (!version) version = declaration.prepend_attribute("version");
  if (std::string_view(version.value()).empty()) version.set_value("1.0");
  // The old encoding is removed first so that it does not appear twice. The new one goes right
  // after the version, because XML prescribes that order in a declaration.
  declaration.remove_attribute("encoding");
  declaration.insert_attribute_after("encoding", version) = "utf-8";
}

}  // namespace

TGRX23ArrayAssembly* GetGRX23ArrayAssembly(TSystem* System) {
  return GetGRX23ArrayAssembly(DetectionUnitOf(System));
}

bool ISMLensFocalLength(int32_t& FocalLength) {
  return vsk::ISMLensFocalLength(GetGRX23ArrayAssembly(ProgramSystem()), FocalLength);
}

bool ISMLensIsRecommended(TSystem* System, bool& IsRecommended) {
  return vsk::ISMLensIsRecommended(QueryOf(System), IsRecommended);
}

bool ISMLensIsRecommended(bool& IsRecommended) {
  return ISMLensIsRecommended(ProgramSystem(), IsRecommended);
}

// The system is looked up when a lens asks, not when the factory is installed, so the answer
// follows the system current at that time. Wavelengths and focal length come from that system,
// while scanner and objective are those the lens passes in.
void InstallGRX23Settings() {
  GISMLensCalibrationsFactory = [] {
    return std::make_unique<TISMMotorizedLensCalibList>([](const std::string& Scanner,
                                                           const std::string& Objective, const std::string&,
                                                           bool& IsRecommended) {
      TISMLensQuery query = QueryOf(ProgramSystem());
      // The lens asks for the scanner and objective it stands behind.
      query.Scanner = Scanner;
      query.Objective = Objective;
      return vsk::ISMLensIsRecommended(query, IsRecommended);
    });
  };
}

void SetISMLensSelectionUI(TISMLensSelectionUI* UI) {
  GUI = UI;
}

// FForMotorizedLens has to be known before LoadISMSettings, which uses it to judge the file and to
// choose the defaults.
TISMLensSelection::TISMLensSelection(TSystem* System)
    : FSystem(System != nullptr ? System : ProgramSystem()) {
  FGRX23ArrayAssembly = GetGRX23ArrayAssembly(FSystem);
  if (FGRX23ArrayAssembly != nullptr)
    FForMotorizedLens = dynamic_cast<TISMMotorizedLens*>(FGRX23ArrayAssembly->GetISMLens()) != nullptr;
  LoadISMSettings();
}

TISMLensSelection::~TISMLensSelection() = default;

void TISMLensSelection::Message(const std::string& Text) {
  if (GUI != nullptr)
    GUI->ShowMessage(Text);
  else
    LogInfo(GRX23LogSource(), Text);
}

// Writes the file only when it is missing or lacks usable content. A file that cannot be parsed,
// or one with another root or version, is left untouched, and FISMLensNode stays empty, so no lens
// is suggested.
void TISMLensSelection::LoadISMSettings() {
  FISMSettingsFile = std::make_unique<pugi::xml_document>();
  // The node is only a handle into the document replaced above, so it must not outlive it.
  FISMLensNode = {};
  FForeignFile = false;
  const std::string file = GRX23SettingsFileName();
  std::error_code ec;
  // The error_code form does not throw; a failed query counts as a missing file.
  const bool exists = std::filesystem::exists(file, ec);
  bool goodVersion = false;
  bool usable = false;
  pugi::xml_node root;
  if (exists) {
    std::string error;
    if (!LoadXMLFile(file, *FISMSettingsFile, error)) {
      Message("Could not load existing GRX23 settings file.");
      LogInfo(GRX23LogSource(), "Could not load existing GRX23 settings file.");
      return;
    }
    root = FISMSettingsFile->child("DVGRX23Settings");
    goodVersion = IsGoodGRX23Root(root);
    if (!goodVersion) {
      // Appending a second root would make it no XML document at all; another version's
      // content is not ours to replace either.
      FForeignFile = true;
      LogInfo(GRX23LogSource(), "GRX23 settings file " + file +
                                    " has no root \"DVGRX23Settings\" of version 1; left as it is.");
      return;
    }
    FISMLensNode = root.child("OptimalISMLens");
    usable = HoldsLenses(FISMLensNode);
    if (usable && FForMotorizedLens) {
      // White space counts as a child here: a motorized lens's file that is nothing but its
      // lens table on one line still gets the calibration.
      pugi::xml_document spaced;
      std::string ignored;
      // More than one child means that there is something besides the lens table. A table with a
      // line break before and after it counts as three children and is accepted.
      usable =
          LoadXMLFile(file, spaced, ignored, pugi::parse_default | pugi::parse_ws_pcdata) &&
          std::distance(spaced.child("DVGRX23Settings").begin(), spaced.child("DVGRX23Settings").end()) > 1;
    }
  }
  if (usable) return;
  // Reached with goodVersion false only when there was no file, so the root goes into an empty
  // document.
  if (!goodVersion) {
    root = FISMSettingsFile->append_child("DVGRX23Settings");
    root.append_attribute("Version") = "1.0";
  }
  DefaultSettingsToXML(root);
  DeclareUTF8(*FISMSettingsFile);
  std::ostringstream text;
  FISMSettingsFile->save(text, "  ", pugi::format_default, pugi::encoding_utf8);
  // The text is complete before the file is touched. If writing fails, the defaults in memory
  // still serve this object.
  if (!WriteFileAtomically(file, text.str(), nullptr))
    Message("Error saving GRX23 settings file DVGRX23Settings.xml");
}

// Builds the defaults in a scratch document and copies over only what Root lacks, so entries
// already in the user's file are kept.
void TISMLensSelection::DefaultSettingsToXML(pugi::xml_node Root) {
  pugi::xml_document defaults;
  const pugi::xml_node fresh = defaults.append_child(Root.name());
  vsk::DefaultSettingsToXML(fresh, FForMotorizedLens);
  for (pugi::xml_node element : fresh.children()) {
    const pugi::xml_node existing = ReadElementLike(Root, element);
    if (!existing) {
      Root.append_copy(element);
    } else if (std::string_view(element.name()) == "OptimalISMLens" && !HoldsLenses(existing)) {
      // The copy goes in first because the existing element marks the place; once removed, it
      // could no longer serve as the anchor.
      Root.insert_copy_before(element, existing);
      Root.remove_child(existing);
    }
  }
  // Fetched again, because the node held until now may just have been removed or may not have
  // existed.
  FISMLensNode = Root.child("OptimalISMLens");
}

// Relies on FScanner and FObjective, which ShowDialog sets. The result is empty when the table has
// no entry for the pair.
std::vector<TLensAndRecomm> TISMLensSelection::GetSuggestedLenses() {
  if (FScanner.empty() || FObjective.empty()) {
    LogDebug(GRX23LogSource(), "GetSuggestedLenses: empty string for scanner or objective.");
    return {};
  }
  if (!FISMLensNode) {
    LogDebug(GRX23LogSource(), "GetSuggestedLenses: XML node OptimalISMLens not found.");
    return {};
  }
  const pugi::xml_node scanner = FirstWithType(FISMLensNode, "Scanner", FScanner, false);
  const pugi::xml_node objective = FirstWithType(scanner, "Objective", FObjective, false);
  std::vector<TLensAndRecomm> lenses;
  for (pugi::xml_node focal : GetChildNodes(objective, "FocalLength")) {
    TLensAndRecomm lens;
    lens.FocalLen = GetStringAttribute(focal, "Value", "");
    if (const pugi::xml_attribute wl = focal.attribute("Wavelength")) {
      const std::string text = wl.value();
      // A Wavelength of "-1" marks the entry that PrepareDialog preselects, while "640" becomes
      // "(optimized for 640 nm)". Without the attribute the note stays empty.
      lens.OptimalForWL = text == "-1" ? "(440 - 640 nm)" : "(optimized for " + text + " nm)";
      lens.IsOptimal = text == "-1";
    }
    lenses.push_back(std::move(lens));
  }
  return lenses;
}

// True when the table's entry for this wavelength names this focal length. The scanner type is
// compared without regard to case, the objective exactly.
bool TISMLensSelection::IsOptimalLens(const std::string& Scanner, const std::string& Objective,
                                      int32_t Wavelength, int32_t FocalLength) {
  const uint64_t log = GRX23LogSource();
  if (Scanner.empty() || Objective.empty()) {
    LogDebug(log, "IsOptimalLens: empty string for scanner or objective.");
    return false;
  }
  if (!FISMLensNode) {
    LogDebug(log, "IsOptimalLens: XML node OptimalISMLens not found.");
    return false;
  }
  const pugi::xml_node scanner = FirstWithType(FISMLensNode, "Scanner", Scanner, true);
  if (!scanner) {
    LogDebug(log, "IsOptimalLens: XML node for scanner not found.");
    return false;
  }
  const pugi::xml_node objective = FirstWithType(scanner, "Objective", Objective, false);
  if (!objective) {
    LogDebug(log, "IsOptimalLens: XML node for objective not found.");
    return false;
  }
  // The first entry with the wavelength decides, and numbers are compared as text: a Value of
  // "100" matches 100, but "100.0" does not.
  for (pugi::xml_node focal : GetChildNodes(objective, "FocalLength"))
    if (GetStringAttribute(focal, "Wavelength", "") == std::to_string(Wavelength))
      return GetStringAttribute(focal, "Value", "") == std::to_string(FocalLength);
  return false;
}

TLensSelectionView TISMLensSelection::PrepareDialog() {
  TLensSelectionView view;
  TISMLensBase* lens = FGRX23ArrayAssembly != nullptr ? FGRX23ArrayAssembly->GetISMLens() : nullptr;
  view.Labels.push_back("Current lens: " +
                        (lens != nullptr ? lens->GetCurrentPositionString() : "<missing>"));
  if (!FForMotorizedLens)
    view.Labels.push_back("Wavelength(s): " +
                          JoinWavelengths(FSystem != nullptr ? FSystem->GetActiveLaserWavelengths(wtNominal)
                                                             : std::vector<int32_t>{}));
  view.Labels.push_back("Change lens to:");
  // The items keep the order of FLenses, and the entry for no change follows last.
  // SetISMLensToSelected relies on this to read an item number as an index.
  for (size_t i = 0; i < FLenses.size(); ++i) {
    view.Items.push_back("f = " + FLenses[i].FocalLen + " mm " + FLenses[i].OptimalForWL);
    // With several optimal lenses the last one is preselected; with none, the view's default
    // selection remains.
    if (FLenses[i].IsOptimal) view.Selected = static_cast<int32_t>(i);
  }
  view.Items.push_back("<Don't change lens>");
  return view;
}

bool TISMLensSelection::ShowDialog() {
  FContinue = false;
  FScanner = FSystem != nullptr ? FSystem->GetScanner() : "Piezo";
  FObjective = FSystem != nullptr ? FSystem->ObjectivePositionText() : std::string();
  // Without a system the objective is empty as well, so the call ends here.
  if (FObjective.empty()) {
    LogInfo(GRX23LogSource(), "Lens selection ShowDialog: empty string for current objective.");
    return false;
  }
  if (FForeignFile) {
    Message(
        "The GRX23 settings file DVGRX23Settings.xml is not one of version 1.x and was left as it is. "
        "No lens can be offered.");
    return false;
  }
  FLenses.clear();
  TISMLensBase* lens = FGRX23ArrayAssembly != nullptr ? FGRX23ArrayAssembly->GetISMLens() : nullptr;
  // The constructor sets FForMotorizedLens only after finding a lens in the assembly, which is why
  // the lens is used here without a null check. All its positions are offered, and the table
  // merely decides which of them is marked as optimal.
  if (FForMotorizedLens) {
    for (int32_t i = 0; i < lens->GetLensCount(); ++i) {
      TLensAndRecomm entry;
      entry.FocalLen = std::to_string(lens->GetFocalLength(i));
      entry.OptimalForWL = BracketedNote(lens->GetLensName(i));
      entry.IsOptimal = IsOptimalLens(FScanner, FObjective, -1, lens->GetFocalLength(i));
      FLenses.push_back(std::move(entry));
    }
  } else {
    FLenses = GetSuggestedLenses();
    if (FLenses.empty()) {
      LogInfo(GRX23LogSource(), "Lens selection ShowDialog: no suggested lens found. Objective: " +
                                    FObjective + ", Scanner: " + FScanner);
      Message("No suitable lens found. Does the objective match the scanner type?");
      return false;
    }
  }
  const TLensSelectionView view = PrepareDialog();
  // The callback works on FLenses of this object, so the list must not change while the selection
  // is shown.
  if (GUI != nullptr)
    FContinue = GUI->ShowSelection(view, [this](int32_t Item) { return SetISMLensToSelected(Item); });
  LogInfo(GRX23LogSource(), std::string("Lens selection success: ") + (FContinue ? "True" : "False"));
  return FContinue;
}

bool TISMLensSelection::SetISMLensToSelected(int32_t Item) {
  // An item equal to the list size is valid: with three lenses, 0 to 2 pick a lens, 3 leaves it
  // unchanged and 4 is rejected.
  if (Item < 0 || Item > static_cast<int32_t>(FLenses.size())) return false;
  if (Item == static_cast<int32_t>(FLenses.size())) return true;  // "<Don't change lens>"
  TISMLensBase* lens = FGRX23ArrayAssembly != nullptr ? FGRX23ArrayAssembly->GetISMLens() : nullptr;
  TPosition* position = lens != nullptr ? lens->GetPosition() : nullptr;
  if (position == nullptr) return false;
  const std::string& wanted = FLenses[static_cast<size_t>(Item)].FocalLen;
  // The list index need not be a lens position when the lenses come from the table, so the
  // position is searched by focal length. The first match wins, and a lens that is not mounted
  // gives false.
  for (int32_t i = 0; i < lens->GetLensCount(); ++i)
    if (wanted == std::to_string(lens->GetFocalLength(i))) {
      position->SetValue(i, 0);
      return true;
    }
  return false;
}

}  // namespace vsk

/*
 * Reads and writes the GRX-23 settings XML: the table of recommended ISM lens focal lengths, the
 * calibration defaults and a few single values. The default writer builds its elements below a
 * root supplied by the caller, with the same names and attributes that the readers look up. Both
 * readers of the file load it afresh on each call, so nothing is cached between them and edits on
 * disk take effect at the next query. Failures are logged and reported through the return value.
 */
#include "instrument/devices/GRX23Settings.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "foundation/DVDCImport.h"
#include "foundation/Logging.h"
#include "foundation/XMLHelper.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/ISMLens.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/startup/HardwareUnit.h"

namespace vsk {

namespace {

uint64_t GSource = 0;

std::string Quoted(const std::string& Text) {
  return "\"" + Text + "\"";
}

// Zero date-time (midnight of 30 December 1899) in local time with the zone's standard offset:
// the stamp of a calibration that was never measured.
std::string ZeroDateISO8601() {
  tzset();
  // The C library's timezone counts seconds west of UTC, hence the sign change. A zone one hour
  // east has timezone -3600, giving offset 3600, 60 minutes and "+01:00"; an offset of 19800 gives
  // 330 minutes and "+05:30".
  const long offset = -timezone;  // seconds east of UTC
  char zone[32] = "Z";
  if (offset != 0) {
    const int minutes = static_cast<int>((offset < 0 ? -offset : offset) / 60 % (24 * 60));
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  }
  return std::string("1899-12-30T00:00:00.000") + zone;
}

pugi::xml_node AppendElement(pugi::xml_node Parent, const char* Name,
                             std::initializer_list<std::pair<const char*, std::string>> Attributes) {
  pugi::xml_node node = Parent.append_child(Name);
  for (const auto& [name, value] : Attributes) node.append_attribute(name).set_value(value.c_str());
  return node;
}

struct TFocalEntry {
  const char* Wavelength;
  const char* Value;
};
struct TLensTableEntry {
  const char* Scanner;
  const char* Objective;
  std::vector<TFocalEntry> Lenses;
};

const char kWater60[] = "60 x Water (NA: 1.2)";
const char kOil100[] = "100 x Oil (NA: 1.45)";

// Entries of one scanner must stand next to each other in Table, because a new Scanner element is
// opened whenever the type differs from the previous entry. Piezo, Tovasel, Tovasel gives two
// elements, the second with two objectives. A scanner split over two elements would lose its later
// objectives, since ISMLensIsRecommended searches only the first element of a type.
void AppendLensTable(pugi::xml_node Lens, const std::vector<TLensTableEntry>& Table) {
  pugi::xml_node scanner;
  for (const TLensTableEntry& entry : Table) {
    if (!scanner || GetStringAttribute(scanner, "Type", "") != entry.Scanner)
      scanner = AppendElement(Lens, "Scanner", {{"Type", entry.Scanner}});
    pugi::xml_node objective = AppendElement(scanner, "Objective", {{"Type", entry.Objective}});
    for (const TFocalEntry& focal : entry.Lenses)
      AppendElement(objective, "FocalLength", {{"Wavelength", focal.Wavelength}, {"Value", focal.Value}});
  }
}

// Writes one Property per scanner and objective pair, the same three pairs as in the lens table,
// with zero positions and scale factors as placeholders.
void AppendCalibration(pugi::xml_node Root) {
  pugi::xml_node calibration = AppendElement(Root, "Calibration", {{"Type", "ISMLensPosition"}});
  const std::string date = ZeroDateISO8601();
  const std::pair<const char*, const char*> properties[] = {
      {"Tovasel", kWater60}, {"Tovasel", kOil100}, {"Piezo", kWater60}};
  for (const auto& [scanner, objective] : properties) {
    pugi::xml_node property = AppendElement(calibration, "Property",
                                            {{"Scanner", scanner},
                                             {"Objective", objective},
                                             {"DBDeviceName", "ISMMotorizedLens"},
                                             {"Date", date}});
    AppendElement(property, "DefaultPosition", {{"Value", "0.0"}});
    for (const char* polarisation : {"Circular", "Linear"})
      AppendElement(property, "ScaleFactor", {{"Polarisation", polarisation}, {"X", "0.0"}, {"Y", "0.0"}});
    property.append_child(pugi::node_comment).set_value("wavelength in nm, lens position in mm");
    property.append_child("Data").text().set("\n        440, 0.00\n        640, 0.00\n      ");
  }
}

// What a reader of the lens table fails on, logged at info level.
bool Fail(const std::string& Message) {
  LogInfo(GRX23LogSource(), Message);
  return false;
}

}  // namespace

uint64_t GRX23LogSource() {
  // The source is forgotten while the library is not loaded, so that it is registered anew after
  // the next load. A failed registration leaves 0 and is tried again on the next call.
  if (!DVDCLoaded()) {
    GSource = 0;
    return 0;
  }
  if (GSource == 0 && DVDC_RegisterLogSource("GRX-23", "GRX-23", GSource) != 0) GSource = 0;
  return GSource;
}

std::string GRX23SettingsFileName() {
  return GetDataFolder() + kGRX23SettingsFileName;
}

bool IsGoodGRX23Root(pugi::xml_node Root) {
  // The dot is part of the test: "1.3" passes, while "10.0", "2.0" and a missing version do not.
  return Root && std::string_view(Root.attribute("Version").value()).starts_with("1.");
}

// Finds the first direct child of the root with this name whose attributes equal all the given
// pairs; without pairs the name alone decides. An empty result means either a file that could not
// be used, which is logged, or no match, which is not.
TGRX23SettingNode GetGRX23SettingNode(const std::string& NodeName, std::span<const std::string> AttrNames,
                                      std::span<const std::string> AttrValues) {
  const std::string file = GRX23SettingsFileName();
  std::error_code ec;
  // With the error code overload a failing file system query counts as a missing file instead of
  // throwing.
  if (!std::filesystem::exists(file, ec)) {
    LogError(GRX23LogSource(), "GRX-23 settings file does not exist");
    return {};
  }
  auto document = std::make_shared<pugi::xml_document>();
  std::string error;
  if (!LoadXMLFile(file, *document, error)) {
    LogError(GRX23LogSource(), "Error loading existing GRX-23 settings file: " + error);
    return {};
  }
  const pugi::xml_node root = document->child("DVGRX23Settings");
  if (!IsGoodGRX23Root(root)) {
    LogError(GRX23LogSource(), "GRX-23 settings file has wrong format");
    return {};
  }
  for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
    if (NodeName != child.name()) continue;
    bool matches = true;
    for (size_t j = 0; j < AttrNames.size() && matches; ++j) {
      const pugi::xml_attribute attribute = child.attribute(AttrNames[j].c_str());
      // A missing attribute never matches, not even an empty wanted value, and a name without a
      // partner in AttrValues rules the element out.
      matches = attribute && j < AttrValues.size() && AttrValues[j] == attribute.value();
    }
    // The node is only a handle into the document, so the document is returned with it and must be
    // kept as long as the node is used.
    if (matches) return {document, child};
  }
  return {};
}

TGRX23ArrayAssembly* GetGRX23ArrayAssembly(TDetectionUnit* Unit) {
  if (Unit == nullptr) return nullptr;
  for (int32_t g = 0; g < Unit->GetDetectorGroupCount(); ++g) {
    TDetectorGroup* group = Unit->GetDetectorGroupByIdx(g);
    for (int32_t a = 0; a < group->GetDetectorAssemblyCount(); ++a)
      if (auto* assembly = dynamic_cast<TGRX23ArrayAssembly*>(group->GetDetectorAssemblyByIdx(a)))
        return assembly;
  }
  return nullptr;
}

// FocalLength stays -1 when the assembly, lens or position field is missing. Otherwise it holds
// the lens's answer for the current position, and only a positive one counts as success.
bool ISMLensFocalLength(TGRX23ArrayAssembly* Assembly, int32_t& FocalLength) {
  FocalLength = -1;
  TISMLensBase* lens = Assembly != nullptr ? Assembly->GetISMLens() : nullptr;
  if (lens == nullptr) return false;
  TPosition* position = lens->GetPosition();
  if (position == nullptr) return false;
  FocalLength = lens->GetFocalLength(static_cast<int32_t>(FieldNumber(position)));
  return FocalLength > 0;
}

// The return value tells whether the table could be consulted, and IsRecommended holds the answer.
// False therefore means "unknown", whereas true with IsRecommended false means that the mounted
// lens is not the listed one.
bool ISMLensIsRecommended(const TISMLensQuery& Query, bool& IsRecommended) {
  IsRecommended = false;
  if (!Query.HasLens) return Fail("No RGX-23 array assembly or ISM lens found");
  const std::string file = GRX23SettingsFileName();
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return Fail("GRX-23 settings file does not exist");
  pugi::xml_document document;
  std::string error;
  if (!LoadXMLFile(file, document, error)) return Fail("Could not load existing GRX-23 settings file");
  const pugi::xml_node root = document.child("DVGRX23Settings");
  pugi::xml_node table;
  if (IsGoodGRX23Root(root)) {
    table = root.child("OptimalISMLens");
    if (!table) return Fail("Could not parse existing GRX-23 settings file");
  }
  if (Query.FocalLength <= 0) return Fail("Failed to get ISM lens focal length");
  const TPlainNodeList scanners = GetChildNodes(table, "Scanner");
  if (scanners.empty()) return Fail("Failed to get scanner nodes");
  pugi::xml_node scanner;
  for (pugi::xml_node node : scanners)
    if (node.attribute("Type") && Query.Scanner == node.attribute("Type").value()) {
      scanner = node;
      break;
    }
  if (!scanner) return Fail("Failed to get scanner node for scanner " + Quoted(Query.Scanner));
  const TPlainNodeList objectives = GetChildNodes(scanner, "Objective");
  if (objectives.empty()) return Fail("Failed to get objective nodes");
  pugi::xml_node objective;
  for (pugi::xml_node node : objectives)
    if (node.attribute("Type") && Query.Objective == node.attribute("Type").value()) {
      objective = node;
      break;
    }
  if (!objective) return Fail("Failed to get objective node for objective " + Quoted(Query.Objective));
  const TPlainNodeList lenses = GetChildNodes(objective, "FocalLength");
  if (lenses.empty()) return Fail("Failed to get focal length nodes");
  const std::string focal = std::to_string(Query.FocalLength);
  for (pugi::xml_node lens : lenses) {
    const pugi::xml_attribute value = lens.attribute("Value");
    const pugi::xml_attribute wavelength = lens.attribute("Wavelength");
    // Focal lengths are compared as text, so the file must hold plain integers: 160 matches "160"
    // but not "160.0".
    if (!value || !wavelength || focal != value.value()) continue;
    const std::string_view wl = wavelength.value();
    // A row with "-1" applies to any set of lasers, a row with a wavelength only when exactly that
    // one is in the query. With the default Piezo table, 640 alone accepts 125 and also 140 from
    // the "-1" row; 440 together with 640 accepts only 140.
    if (wl == "-1" || (Query.Wavelengths.size() == 1 && wl == std::to_string(Query.Wavelengths[0])))
      IsRecommended = true;
  }
  return true;
}

// Appends the default sections to Root and returns the lens table's node. The motorized lens gets
// one focal length per objective, valid for any wavelength, plus the calibration section;
// otherwise the values depend on the wavelength.
pugi::xml_node DefaultSettingsToXML(pugi::xml_node Root, bool ForMotorizedLens) {
  pugi::xml_node lens = Root.append_child("OptimalISMLens");
  if (ForMotorizedLens)
    AppendLensTable(lens, {{"Piezo", kWater60, {{"-1", "160"}}},
                           {"Tovasel", kWater60, {{"-1", "80"}}},
                           {"Tovasel", kOil100, {{"-1", "80"}}}});
  else
    AppendLensTable(lens,
                    {{"Piezo", kWater60, {{"440", "160"}, {"485", "160"}, {"640", "125"}, {"-1", "140"}}},
                     {"Tovasel", kWater60, {{"440", "80"}, {"640", "70"}, {"-1", "80"}}},
                     {"Tovasel", kOil100, {{"440", "70"}, {"485", "60"}, {"640", "45"}, {"-1", "50"}}}});
  if (ForMotorizedLens) AppendCalibration(Root);
  AppendElement(Root.append_child("PinholeCamera"), "PixelResolution",
                {{"Value", FormatPixelResolution(1.377)}});
  AppendElement(Root.append_child("Sensor"), "SensorVersion", {{"Value", "2"}});
  AppendElement(Root.append_child("FineAlignment"), "PointScanCounts", {{"Value", "50000"}});
  return lens;
}

std::string FormatPixelResolution(double Value) {
  return FixedText(Value, 3);
}

bool ParsePixelResolution(const std::string& Text, double& Value) {
  // Only the first comma is replaced, and only in a text without a full stop: "1,377" becomes
  // "1.377", while "1,234.5" goes to the parser unchanged.
  std::string text = Text;
  // Older files wrote the user's decimal separator; a comma can only be that.
  if (text.find(',') != std::string::npos && text.find('.') == std::string::npos) text[text.find(',')] = '.';
  return TryParseXMLFloat(text, Value);
}

bool GetGRX23PixelResolution(double& Value) {
  // The result is kept in a variable because it holds the document that the attribute below points
  // into. A missing node needs no test of its own, since lookups on an empty pugixml handle give
  // empty handles.
  const TGRX23SettingNode camera = GetGRX23SettingNode("PinholeCamera");
  const pugi::xml_attribute attribute = camera.Node.child("PixelResolution").attribute("Value");
  return attribute && ParsePixelResolution(attribute.value(), Value);
}

}  // namespace vsk

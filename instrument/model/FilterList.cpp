/*
 * Turns the XML catalogue of optical filters into objects and answers which filters sit in a
 * motorised device. Loading builds one TBaseFilter per entry, whose parameter objects each decide
 * from wavelength and polarisation whether they act; the filter acts as soon as one of them does.
 * A device query first looks in the lists already built, then asks the device-control library for
 * devices, fields and position names, and maps the names back to catalogue entries. The catalogue
 * owns the entries and hands out raw pointers, so it must outlive whatever holds them.
 */
#include "instrument/model/FilterList.h"

#include <filesystem>

#include "foundation/DVDCImport.h"
#include "foundation/Logging.h"
#include "foundation/XMLHelper.h"
#include "platform/Text.h"

namespace vsk {
namespace {

// Catalogue wavelengths are nanometres turned into metres in single precision, so a wavelength
// named in the file and the same one named by a caller can differ by a few units of the last
// place; a picometre, far below what any filter resolves, absorbs that.
constexpr double kWavelengthTolerance = 1e-12;

// Sole owner of the program's catalogue; pointers obtained through FilterList() end with it.
std::unique_ptr<TFilterList> GFilterList;

float NumberAttribute(pugi::xml_node node, const char* name) {
  return GetFloatAttribute(node, name, 0.0f);
}

// Multiplies in double and rounds once at the end, so 488 becomes the single-precision value
// nearest 4.88e-7.
float Metres(float nanometres) {
  return static_cast<float>(static_cast<double>(nanometres) * 1e-9);
}

// The match is exact and case-sensitive. Null tells TBaseFilter::LoadFromXML to leave the
// parameter out.
std::unique_ptr<TFilterParam> ParamOfType(std::string_view type) {
  if (type == "band") return std::make_unique<TWLBand>();
  if (type == "longpass") return std::make_unique<TLongPass>();
  if (type == "shortpass") return std::make_unique<TShortPass>();
  if (type == "OD") return std::make_unique<TODParam>();
  if (type == "polarization") return std::make_unique<TPolarizationParam>();
  if (type == "beamsplitter") return std::make_unique<TReflectorParam>();
  if (type == "objective") return std::make_unique<TObjectiveParam>();
  return nullptr;
}

// Adding to i instead of subtracting the sizes keeps the unsigned arithmetic from wrapping when
// the part is longer than the text; the loop then does not run and the answer is false.
bool ContainsIgnoreCase(std::string_view text, std::string_view part) {
  for (size_t i = 0; i + part.size() <= text.size(); ++i)
    if (EqualsIgnoreCase(text.substr(i, part.size()), part)) return true;
  return false;
}

}  // namespace

void TFilterParam::LoadFromXML(pugi::xml_node) {}
bool TFilterParam::IsWLFiltered(float, TPolarization) const {
  return false;
}

void TWLBand::LoadFromXML(pugi::xml_node Node) {
  CenterWL = Metres(NumberAttribute(Node, "value"));
  Width = Metres(NumberAttribute(Node, "width"));
}
// A centre of 525 nm and a width of 50 nm act from 500 to 550 nm, since the distance from the
// centre may be at most 25 nm. The difference is taken in double so that the tolerance is not lost
// to single-precision rounding.
bool TWLBand::IsWLFiltered(float WL, TPolarization) const {
  return static_cast<double>(Width) / 2 + kWavelengthTolerance >=
         std::abs(static_cast<double>(WL) - static_cast<double>(CenterWL));
}

void TEdgeParam::LoadFromXML(pugi::xml_node Node) {
  EdgeWL = Metres(NumberAttribute(Node, "value"));
}
// With an edge at 500 nm, 488 nm is filtered and 520 nm is not.
bool TLongPass::IsWLFiltered(float WL, TPolarization) const {
  return static_cast<double>(EdgeWL) + kWavelengthTolerance >= WL;
}
// The mirror image of the long pass: with an edge at 500 nm, 520 nm is filtered and 488 nm is not.
bool TShortPass::IsWLFiltered(float WL, TPolarization) const {
  return static_cast<double>(WL) + kWavelengthTolerance >= EdgeWL;
}

void TODParam::LoadFromXML(pugi::xml_node Node) {
  int32_t value;
  // A value that does not parse as an integer becomes 0, which IsWLFiltered treats as not
  // blocking.
  ODValue = TryParseInt32(Node.attribute("value").value(), value) ? static_cast<float>(value) : 0.0f;
}
bool TODParam::IsWLFiltered(float, TPolarization) const {
  return ODValue > 0;
}

// The file gives percentages: a reflection of 30 is stored as 0.3. The two shares are read
// independently and need not add up to 1.
void TReflectorParam::LoadFromXML(pugi::xml_node Node) {
  Transmitted = NumberAttribute(Node, "transmission") / 100;
  Reflected = NumberAttribute(Node, "reflection") / 100;
}
// Whatever the wavelength, a reflected share above zero counts as acting on the light.
bool TReflectorParam::IsWLFiltered(float, TPolarization) const {
  return Reflected > 0;
}

bool TPolarizationParam::IsWLFiltered(float, TPolarization WantedPol) const {
  return WantedPol == pVert;
}

void TObjectiveParam::LoadFromXML(pugi::xml_node Node) {
  NA = NumberAttribute(Node, "NA");
  Magnification = NumberAttribute(Node, "magnification");
  // A view into the XML document's own memory, used only while Node is alive. A missing attribute
  // reads as empty text and ends as omUnknown.
  const std::string_view medium = Node.attribute("medium").value();
  Medium = medium == "air"        ? omAir
           : medium == "water"    ? omWater
           : medium == "oil"      ? omOil
           : medium == "silicone" ? omSilicone
                                  : omUnknown;
}

// FilterType is not read here; TFilterList::LoadFromFile sets it. Parameters are appended, so
// loading the same object twice would keep both sets.
void TBaseFilter::LoadFromXML(pugi::xml_node Node) {
  FilterName = GetStringAttribute(Node, "name", "");
  for (pugi::xml_node child : Node.children("param")) {
    std::unique_ptr<TFilterParam> param = ParamOfType(child.attribute("type").value());
    if (!param) continue;
    param->LoadFromXML(child);
    Params.push_back(std::move(param));
  }
}

bool TBaseFilter::IsWLReflected(float WL, TPolarization WantedPol) const {
  for (const auto& param : Params)
    if (param->IsWLFiltered(WL, WantedPol)) return true;
  return false;
}

TFilterType StringToFilterType(std::string_view Text) {
  if (Text == "filter") return ftFilter;
  if (Text == "dichroic") return ftDichroic;
  if (Text == "beamsplitter") return ftBeamsplitter;
  if (Text == "objective") return ftObjective;
  return ftUnknown;
}

// The order decides names that contain several of the words: "Dichroic Filter Wheel" is ftDichroic
// because "filter" is tested last.
TFilterType DeviceNameToFilterType(std::string_view DeviceName) {
  if (ContainsIgnoreCase(DeviceName, "objective")) return ftObjective;
  if (ContainsIgnoreCase(DeviceName, "dichroic")) return ftDichroic;
  if (ContainsIgnoreCase(DeviceName, "beamsplitter")) return ftBeamsplitter;
  if (ContainsIgnoreCase(DeviceName, "filter")) return ftFilter;
  return ftUnknown;
}

TFilterList::TFilterList(const std::string& DataFolder) {
  LoadFromFile(DataFolder + kFilterListFileName);
}

void TFilterList::LoadFromFile(const std::string& FileName) {
  std::error_code ec;
  if (!std::filesystem::exists(FileName, ec)) {
    LogError(GUILogSource(), "Error load filter list: " + FileName + " does not exist.");
    return;
  }
  try {
    pugi::xml_document doc;
    std::string error;
    if (!LoadXMLFile(FileName, doc, error)) {
      LogError(GUILogSource(), "Error loading filter list: " + error);
      return;
    }
    // A document without a "FilterList" root yields a null node with no children, so the loop adds
    // nothing.
    for (pugi::xml_node node : doc.child("FilterList").children("Filter")) {
      auto filter = std::make_unique<TBaseFilter>();
      filter->FilterType = StringToFilterType(node.attribute("type").value());
      filter->LoadFromXML(node);
      FAllFilter.push_back(std::move(filter));
    }
  } catch (const std::exception& e) {
    // What was read before the error stays in the catalogue.
    ExceptionToLog("Error loading filter list:", e);
  }
}

// A linear search in file order, so of two entries with the same name and type the earlier one
// wins.
TBaseFilter* TFilterList::GetFilterByName(std::string_view Name, TFilterType FilterType) const {
  for (const auto& filter : FAllFilter)
    if (filter->FilterName == Name && (FilterType == ftUnknown || filter->FilterType == FilterType))
      return filter.get();
  LogInfo(GUILogSource(), "Filter by name not found: \"" + std::string(Name) + "\"");
  return nullptr;
}

// Works in stages: the cache, the library's device table, the device's index, its position-name
// field and finally one catalogue lookup per position name. Failures are not cached, so a later
// call searches again.
bool TFilterList::DeviceFilterList(const std::string& ADeviceName, const std::string& AFieldName,
                                   TDeviceFilterList& List) {
  const TFilterType type = DeviceNameToFilterType(ADeviceName);
  // The cached filter pointers stay valid when more files are loaded: growing FAllFilter moves the
  // owning pointers, not the filters themselves.
  for (const auto& cached : FDeviceFilterLists)
    if (cached->DeviceName == ADeviceName && cached->FieldName == AFieldName) {
      List.Assign(*cached);
      return true;
    }

  // The device table is read once. While the library reports no devices the count stays 0, so the
  // next call asks again.
  if (FNumDevices == 0) {
    TInitStatus status = isUnknown;
    int32_t count = 0;
    DVDC_GetInitalizationStatus(status, count);  // only the count matters here
    // A negative count would turn into a huge size in the cast below.
    FNumDevices = std::max(count, 0);
    FDevices.assign(static_cast<size_t>(FNumDevices), nullptr);
    for (int32_t i = 0; i < FNumDevices; ++i) {
      PDeviceDescriptor descriptor = nullptr;
      if (DVDC_GetDeviceDescription(i, descriptor) == 0) FDevices[static_cast<size_t>(i)] = descriptor;
    }
  }

  // Stays -1 until a name matches, which also ends the loop at the first match. The library's name
  // is trimmed before comparing, the caller's is not.
  int32_t deviceIndex = -1;
  for (int32_t i = 0; i < FNumDevices && deviceIndex < 0; ++i) {
    const PDeviceDescriptor descriptor = FDevices[static_cast<size_t>(i)];
    if (descriptor != nullptr && Trimmed(DescriptorText(descriptor->Name)) == ADeviceName) deviceIndex = i;
  }
  if (deviceIndex < 0) return false;

  PFieldDescriptor names = nullptr;
  const int32_t fieldCount = FDevices[static_cast<size_t>(deviceIndex)]->NumFields;
  for (int32_t f = 0; f < fieldCount && names == nullptr; ++f) {
    PFieldDescriptor field = nullptr;
    if (DVDC_GetFieldDescription(deviceIndex, f, field) != 0 || field == nullptr) continue;
    // The wanted field is the string array whose index is the field named AFieldName: for
    // "Position", the array that holds one name per position.
    if (field->IsArray != 0 && field->ValueType == vtString &&
        DescriptorText(field->ArrayIndex) == AFieldName)
      names = field;
  }
  if (names == nullptr) return false;

  auto entry = std::make_unique<TDeviceFilterList>();
  entry->DeviceName = ADeviceName;
  entry->FieldName = AFieldName;
  entry->FieldDesc = names;
  const std::string fieldName = DescriptorText(names->Name);
  // The 64-bit counter can step past MaxIndex even when that is the largest 32-bit value, where a
  // 32-bit one would overflow.
  for (int64_t i = names->MinIndex; i <= names->MaxIndex; ++i) {
    std::string position;
    // A name the catalogue lacks is stored as null and so keeps its place: names A, X, B with X
    // unknown give A, null, B. When the device's type is ftUnknown, entries of any type match.
    if (DVDC_GetValueAsString(ADeviceName, fieldName, static_cast<int32_t>(i), position) == 0)
      entry->FilterList.push_back(GetFilterByName(position, type));
  }
  // Copied before the move on the next line, which leaves entry null.
  List.Assign(*entry);
  FDeviceFilterLists.push_back(std::move(entry));
  return true;
}

bool TFilterList::IsFilterAvailAtDevice(const std::string& ADeviceName, const std::string& AFieldName,
                                        std::string_view FilterName) {
  TDeviceFilterList list;
  if (!DeviceFilterList(ADeviceName, AFieldName, list)) return false;
  // Null entries stand for positions without a catalogue entry and must be skipped before the name
  // is read.
  for (const TBaseFilter* filter : list.FilterList)
    if (filter != nullptr && filter->FilterName == FilterName) return true;
  return false;
}

// The new catalogue is loaded completely before it replaces an existing one, whose entries are
// then freed.
void CreateFilterList(const std::string& DataFolder) {
  GFilterList = std::make_unique<TFilterList>(DataFolder);
}

void FreeFilterList() {
  GFilterList.reset();
}

TFilterList* FilterList() {
  return GFilterList.get();
}

}  // namespace vsk

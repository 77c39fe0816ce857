/*
 * Loads the motorized lens's calibrations from the settings file and answers lookups on them. The
 * list finds the calibration section and lets each child element fill one calibration object,
 * keeping those that end without an error. A lookup then picks an object by scanner, objective and
 * device, and either returns a stored value or interpolates a lens position from its wavelength
 * table. The recommendation check is passed on to a function given at construction. Nothing is
 * read from the file after loading, so an edit shows up only when LoadCalib runs again.
 */
#include "instrument/devices/ISMMotorizedLensCalib.h"

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <limits>

#include "foundation/Logging.h"
#include "foundation/XMLHelper.h"
#include "instrument/devices/GRX23Settings.h"
#include "platform/Text.h"

namespace vsk {

namespace {

void Warn(std::string_view Text) {
  LogWarn(GRX23LogSource(), Text);
}

// Keeps empty parts, so an empty text gives one empty part and "a,,b" gives three. The parts are
// views into Text and must not outlive it.
std::vector<std::string_view> Split(std::string_view Text, char Separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = Text.find(Separator, start);
    parts.push_back(Text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

void TISMMotorizedLensCalib::GetFromXML(pugi::xml_node ACalibNode) {
  if (!ACalibNode || std::string_view(ACalibNode.name()) != "Property") {
    Warn("Error loading ISM motorized lens calibration");
    return;
  }
  FScanner = GetStringAttribute(ACalibNode, "Scanner", "");
  FObjectiveName = GetStringAttribute(ACalibNode, "Objective", "");
  FDBDevName = GetStringAttribute(ACalibNode, "DBDeviceName", "");
  // All three keys are needed to find the calibration later. Returning early leaves FHasError at
  // its initial true, so the list drops the object.
  if (FScanner.empty() || FObjectiveName.empty() || FDBDevName.empty()) {
    Warn("Error loading basic info from ISM motorized lens calibration");
    return;
  }
  bool defaultRead = false;
  bool pointsRead = false;
  for (pugi::xml_node child = ACalibNode.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view name = child.name();
    if (name == "DefaultPosition") {
      FLensDefaultPosition = GetFloatAttribute(child, "Value", -1);
      // A missing value reads as -1 and counts as not read, while 0 is accepted.
      defaultRead = FLensDefaultPosition >= 0;
    } else if (name == "ScaleFactor") {
      const std::string polarisation = GetStringAttribute(child, "Polarisation", "");
      TRAVectorScale* scale = polarisation == "Circular" ? &FScaleCircular
                              : polarisation == "Linear" ? &FScaleLinear
                                                         : nullptr;
      // Scale factors are optional: without an element, or with one axis missing, the factor is 1
      // and the calibration still counts as complete.
      if (scale != nullptr) *scale = {GetFloatAttribute(child, "X", 1), GetFloatAttribute(child, "Y", 1)};
    } else if (name == "Data") {
      pointsRead = ParseData(child);
    }
  }
  FHasError = !(defaultRead && pointsRead);
}

bool TISMMotorizedLensCalib::ParseData(pugi::xml_node DataNode) {
  // Clearing first means that a second "Data" element replaces the points of the first instead of
  // adding to them.
  FXData.clear();
  FYData.clear();
  // Trimming the whole text keeps the line breaks next to the tags from showing up as empty lines,
  // which would be warned about below.
  for (std::string_view line : Split(Trimmed(DataNode.text().get()), '\n')) {
    const std::vector<std::string_view> parts = Split(line, ',');
    if (parts.size() != 2) {
      Warn("ISM motorized lens: parsing config unexpected length");
      // A bad line costs only itself; the remaining points are still used.
      continue;
    }
    double x = 0;
    double y = 0;
    if (!TryParseXMLFloat(Trimmed(parts[0]), x) || !TryParseXMLFloat(Trimmed(parts[1]), y)) {
      Warn("ISM motorized lens: parsing config value error");
      continue;
    }
    // Both values are stored together after both have parsed, which keeps the two tables equally
    // long, as GetYValueFromX requires.
    FXData.push_back(static_cast<float>(x));
    FYData.push_back(static_cast<float>(y));
  }
  return !FXData.empty();
}

float TISMMotorizedLensCalib::GetYValueFromX(float X) const {
  const size_t n = FXData.size();
  if (n < 1 || n != FYData.size()) {
    Warn("ISM motorized lens: getting Y value failed, wrong format");
    return std::numeric_limits<float>::quiet_NaN();
  }
  float best = FLT_MAX;
  // n means "nothing found". It survives when X is NaN, since no comparison with a NaN distance is
  // true.
  size_t e = n;
  for (size_t i = 0; i < n; ++i) {
    const auto distance = static_cast<float>(std::fabs(double{FXData[i]} - X));
    // The strict comparison lets the earlier point win a tie.
    if (distance < best) {
      best = distance;
      e = i;
    }
  }
  if (e == n) {
    Warn("ISM motorized lens: getting Y value failed, no closest value");
    return std::numeric_limits<float>::quiet_NaN();
  }
  // A hit within FEpsilon needs no interpolation. A single point serves for every X, and leaving
  // here also keeps the neighbour choice below from indexing past the table.
  if (best <= FEpsilon || n == 1) return FYData[e];
  // The second point is a neighbour in file order, so the wavelengths must run steadily up or
  // down. At either end the one neighbour is used even if X lies outside the table, which
  // extrapolates.
  size_t j = 0;
  if (e == 0)
    j = 1;
  else if (e == n - 1)
    j = e - 1;
  else if (X > FXData[e])  // towards the larger wavelength, whichever way the table runs
    j = FXData[e - 1] > FXData[e] ? e - 1 : e + 1;
  else
    j = FXData[e] > FXData[e - 1] ? e - 1 : e + 1;
  // With points (488, 10), (561, 14), (640, 18) and X = 600, the nearest is 561 and the neighbour
  // 640: the slope is 4 / 79 = 0.0506, giving 14 + 0.0506 * 39 = 15.97.
  const auto slope = static_cast<float>((double{FYData[e]} - FYData[j]) / (double{FXData[e]} - FXData[j]));
  return static_cast<float>(FYData[e] + double{slope} * (double{X} - FXData[e]));
}

bool TISMMotorizedLensCalib::ScaleFactor(const std::string& Polarisation, float& ScaleX,
                                         float& ScaleY) const {
  const TRAVectorScale* scale = Polarisation == "Circular" ? &FScaleCircular
                                : Polarisation == "Linear" ? &FScaleLinear
                                                           : nullptr;
  if (scale == nullptr) return false;
  ScaleX = scale->X;
  ScaleY = scale->Y;
  return true;
}

TISMMotorizedLensCalibList::TISMMotorizedLensCalibList() : TISMMotorizedLensCalibList(nullptr) {}

TISMMotorizedLensCalibList::TISMMotorizedLensCalibList(TRecommendation Recommendation)
    : FRecommendation(std::move(Recommendation)) {
  LoadCalib();
}

void TISMMotorizedLensCalibList::LoadCalib() {
  // Emptied before anything can fail, so each early return leaves an empty list, which GetHasError
  // reports as an error. Pointers obtained from GetCalib are invalid from here on.
  FCalibList.clear();
  const std::string file = GRX23SettingsFileName();
  std::error_code ec;
  // A file that does not exist yet is no reason to log.
  if (!std::filesystem::exists(file, ec)) return;
  pugi::xml_document document;
  std::string error;
  if (!LoadXMLFile(file, document, error)) {
    LogError(GRX23LogSource(), "Error loading ISM motorized lens calibration: " + error);
    return;
  }
  const pugi::xml_node root = document.child("DVGRX23Settings");
  if (!root) return Warn("Could not parse existing GRX-23 settings file: missing base node");
  if (!root.attribute("Version"))
    return Warn("Could not parse existing GRX-23 settings file: missing version");
  if (!IsGoodGRX23Root(root)) return Warn("Could not parse existing GRX-23 settings file: wrong version");
  // The first matching section is used; later ones are ignored.
  pugi::xml_node calibration;
  for (pugi::xml_node child = root.first_child(); child && !calibration; child = child.next_sibling())
    if (std::string_view(child.name()) == "Calibration" &&
        std::string_view(child.attribute("Type").value()) == "ISMLensPosition")
      calibration = child;
  if (!calibration) return Warn("Could not parse existing GRX-23 settings file: missing calib node");
  for (pugi::xml_node child = calibration.first_child(); child; child = child.next_sibling()) {
    auto calib = std::make_unique<TISMMotorizedLensCalib>();
    calib->GetFromXML(child);
    if (!calib->FHasError) FCalibList.push_back(std::move(calib));
  }
}

const TISMMotorizedLensCalib* TISMMotorizedLensCalibList::GetCalib(const std::string& Scanner,
                                                                   const std::string& ObjectiveName,
                                                                   const std::string& DBDevName) const {
  // With duplicate keys the first entry in the file wins.
  for (const auto& calib : FCalibList)
    if (EqualsIgnoreCase(calib->FScanner, Scanner) && calib->FObjectiveName == ObjectiveName &&
        calib->FDBDevName == DBDevName)
      return calib.get();
  return nullptr;
}

bool TISMMotorizedLensCalibList::GetHasError() const {
  // LoadCalib keeps only calibrations without an error, so in practice an empty list decides the
  // result.
  if (FCalibList.empty()) return true;
  for (const auto& calib : FCalibList)
    if (calib->FHasError) return true;
  return false;
}

float TISMMotorizedLensCalibList::LensDefaultPosition(const std::string& Scanner,
                                                      const std::string& ObjectiveName,
                                                      const std::string& DBDevName) const {
  const TISMMotorizedLensCalib* calib = GetCalib(Scanner, ObjectiveName, DBDevName);
  return calib != nullptr ? calib->FLensDefaultPosition : -1;
}

float TISMMotorizedLensCalibList::LensPosition(const std::string& Scanner, const std::string& Objective,
                                               const std::string& Device, float WL) const {
  const TISMMotorizedLensCalib* calib = GetCalib(Scanner, Objective, Device);
  // Two kinds of failure reach the caller: -1 when no calibration matches, NaN when its table
  // gives no value.
  return calib != nullptr ? calib->LensPosition(WL) : -1;
}

bool TISMMotorizedLensCalibList::ScaleFactor(const std::string& Scanner, const std::string& Objective,
                                             const std::string& Device, const std::string& Polarisation,
                                             float& ScaleX, float& ScaleY) const {
  const TISMMotorizedLensCalib* calib = GetCalib(Scanner, Objective, Device);
  return calib != nullptr && calib->ScaleFactor(Polarisation, ScaleX, ScaleY);
}

bool TISMMotorizedLensCalibList::LookupRecommended(const std::string& Scanner, const std::string& Objective,
                                                   const std::string& Device, bool& IsRecommended) const {
  // Set first so that the caller gets a defined value even when no check was given.
  IsRecommended = false;
  return FRecommendation && FRecommendation(Scanner, Objective, Device, IsRecommended);
}

}  // namespace vsk

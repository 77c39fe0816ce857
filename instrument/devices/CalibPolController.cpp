/*
 * Reads and stores wave-plate set points as elements of the shared calibration document. A linear
 * set point lies under the section's own Polarization element, a circular one under MajorDichroic,
 * Scanner and Polarization. Lookups start from a cached section node tied to the document's
 * generation, while the setters start from the root, append missing steps and save the file.
 * Positions are read from the document on every call, so a stored set point is found without a
 * reload; only the error flag waits for one.
 */
#include "instrument/devices/CalibPolController.h"

#include "foundation/XMLHelper.h"
#include "instrument/devices/CalibCurve.h"

namespace vsk {
namespace {

constexpr char kSectionType[] = "PolControllerPos";

// The child found by FindNode, or a new one with that attribute.
pugi::xml_node FindOrAppend(pugi::xml_node parent, const char* name, std::string_view type) {
  pugi::xml_node node = TCalibPolController::FindNode(parent, name, "Type", type);
  if (!node) {
    node = parent.append_child(name);
    SetAttribute(node, "Type", type);
  }
  return node;
}

bool StoreSetpoint(pugi::xml_node polarization, int32_t WL, int32_t L4, int32_t L2) {
  pugi::xml_node setpoint = TCalibPolController::GetNodeSP(polarization, WL);
  if (!setpoint) setpoint = polarization.append_child("Setpoint");
  SetAttribute(setpoint, "L4", std::to_string(L4));
  SetAttribute(setpoint, "L2", std::to_string(L2));
  SetAttribute(setpoint, "Wavelength", std::to_string(WL));
  SetAttribute(setpoint, "Date", CalibDateNow());
  // The set point is taken only once it is on the disk: a failed write is the caller's to know.
  return SaveCalibrationFile();
}

pugi::xml_node Section(pugi::xml_node root) {
  return TCalibPolController::FindNode(root, "Calibration", "Type", kSectionType);
}

}  // namespace

// The file's elements carry the WithR form, "Circular R". PolTypeFromStr reverses only the form
// without it, so text meant to be parsed back needs WithR false.
std::string PolTypeAsString(TPolType Type, bool WithR) {
  switch (Type) {
    case ptLinear:
      return "Linear";
    case ptCircularR:
      return WithR ? "Circular R" : "Circular";
    default:
      return "Undefined";
  }
}

TPolType PolTypeFromStr(std::string_view Text) {
  if (Text == "Linear") return ptLinear;
  if (Text == "Circular") return ptCircularR;
  return ptUndefined;
}

TCalibPolController::TCalibPolController() {
  FHasError = !LoadCalib();
}

pugi::xml_node TCalibPolController::FindNode(pugi::xml_node Parent, std::string_view Name,
                                             const char* AttrName, std::string_view AttrValue) {
  // A null Parent has no children, so calls can be chained along a path and a missing step gives a
  // null node at the end.
  for (pugi::xml_node child : Parent.children())
    if (child.type() == pugi::node_element && Name == child.name()) {
      // A missing attribute reads as empty text, so its presence is tested too; otherwise it would
      // match an empty AttrValue.
      const pugi::xml_attribute attribute = child.attribute(AttrName);
      if (attribute && AttrValue == attribute.value()) return child;
    }
  return {};
}

pugi::xml_node TCalibPolController::GetNodeSP(pugi::xml_node Parent, int32_t WL) {
  for (pugi::xml_node child : Parent.children("Setpoint")) {
    int32_t wavelength;
    if (!child.attribute("L4") || !child.attribute("L2") ||
        !TryParseInt32(child.attribute("Wavelength").value(), wavelength))
      continue;
    // Document order decides, not the better match. With set points 488 and then -1, WL 488 gets
    // the first and 561 the second; with -1 in front, both get the -1 entry.
    if (wavelength == WL || wavelength == -1) return child;
  }
  return {};
}

bool TCalibPolController::LoadCalib() {
  const pugi::xml_node section = Section(CalibrationRoot());
  if (!section) return false;
  FCalibNode = section;
  FCalibGeneration = CalibrationFileGeneration();
  return true;
}

pugi::xml_node TCalibPolController::CalibNode() {
  // The node is a handle into the document it was found in and dangles once that is replaced, so
  // it is dropped by generation before anything reads through it.
  if (FCalibNode && FCalibGeneration != CalibrationFileGeneration()) FCalibNode = {};
  if (!FCalibNode) LoadCalib();
  return FCalibNode;
}

pugi::xml_node TCalibPolController::FindPolarization(std::string_view AMajorDic, std::string_view AScanner,
                                                     TPolType APolType) {
  const pugi::xml_node section = CalibNode();
  if (!section) return {};
  const std::string type = PolTypeAsString(APolType, true);
  // Linear set points sit directly in the section, so the dichroic and scanner names are ignored
  // here.
  if (APolType == ptLinear) return FindNode(section, "Polarization", "Type", type);
  const pugi::xml_node dichroic = FindNode(section, "MajorDichroic", "Type", AMajorDic);
  const pugi::xml_node scanner = FindNode(dichroic, "Scanner", "Type", AScanner);
  return FindNode(scanner, "Polarization", "Type", type);
}

bool TCalibPolController::GetPos(std::string_view AMajorDic, std::string_view AScanner, int32_t WL,
                                 TPolType APolType, int32_t& L4, int32_t& L2) {
  L4 = -1;
  L2 = -1;
  if (APolType == ptUndefined) return false;
  const pugi::xml_node setpoint = GetNodeSP(FindPolarization(AMajorDic, AScanner, APolType), WL);
  // Both values are parsed into locals first, so the caller never gets half a set point: "120" for
  // L4 with unreadable text for L2 leaves both outputs at -1.
  int32_t l4, l2;
  if (!setpoint || !TryParseInt32(setpoint.attribute("L4").value(), l4) ||
      !TryParseInt32(setpoint.attribute("L2").value(), l2))
    return false;
  L4 = l4;
  L2 = l2;
  return true;
}

bool TCalibPolController::GetDate(std::string_view AMajorDic, std::string_view AScanner, int32_t WL,
                                  TPolType APolType, std::string& Date) {
  Date.clear();
  if (APolType == ptUndefined) return false;
  const pugi::xml_node setpoint = GetNodeSP(FindPolarization(AMajorDic, AScanner, APolType), WL);
  // A null set point yields a null attribute, so the one test below covers a missing set point and
  // a missing date.
  const pugi::xml_attribute date = setpoint.attribute("Date");
  if (!date) return false;
  Date = date.value();
  return true;
}

bool TCalibPolController::SetLinearCalib(int32_t PosStepsL4, int32_t PosStepsL2) {
  const pugi::xml_node root = CalibrationRoot();
  if (!root) return false;
  const pugi::xml_node section = FindOrAppend(root, "Calibration", kSectionType);
  // Wavelength -1 keeps a single linear entry, which later calls overwrite and which GetNodeSP
  // accepts for any WL.
  return StoreSetpoint(FindOrAppend(section, "Polarization", PolTypeAsString(ptLinear, true)), -1, PosStepsL4,
                       PosStepsL2);
}

bool TCalibPolController::SetCircularCalib(std::string_view AMajorDic, std::string_view AScanner, int32_t WL,
                                           int32_t PosStepsL4, int32_t PosStepsL2) {
  const pugi::xml_node root = CalibrationRoot();
  if (!root) return false;
  const pugi::xml_node section = FindOrAppend(root, "Calibration", kSectionType);
  const pugi::xml_node dichroic = FindOrAppend(section, "MajorDichroic", AMajorDic);
  const pugi::xml_node scanner = FindOrAppend(dichroic, "Scanner", AScanner);
  return StoreSetpoint(FindOrAppend(scanner, "Polarization", PolTypeAsString(ptCircularR, true)), WL,
                       PosStepsL4, PosStepsL2);
}

}  // namespace vsk

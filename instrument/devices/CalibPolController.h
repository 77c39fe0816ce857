#pragma once
// The calibrated motor positions (L4 and L2) of the polarisation controller's two wave plates,
// kept in the section "PolControllerPos" of the calibration file: one linear set point for the
// whole instrument, and circular set points per major-dichroic position, scanner and laser
// wavelength. The polarisation-controller device owns one and asks it for positions; the
// polarisation calibration stores new set points through it and then calls Reload.

#include <pugixml.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace vsk {

enum TPolType : uint8_t { ptUndefined, ptLinear, ptCircularR };

// "Linear", "Circular" (with " R" when WithR), else "Undefined".
std::string PolTypeAsString(TPolType Type, bool WithR);
// "Linear" and "Circular"; anything else (also "Circular R") is ptUndefined.
TPolType PolTypeFromStr(std::string_view Text);

class TCalibPolController {
 public:
  TCalibPolController();

  // Finds the section in the calibration document; false (section kept) when there is none.
  bool LoadCalib();
  void Reload() { FHasError = !LoadCalib(); }
  bool HasError() const { return FHasError; }

  // The set point's positions; false with L4 = L2 = -1 when there is none. A linear set point
  // serves every dichroic, scanner and wavelength; a circular one is looked up by all three,
  // where a set point for every wavelength (-1) serves any.
  bool GetPos(std::string_view AMajorDic, std::string_view AScanner, int32_t WL, TPolType APolType,
              int32_t& L4, int32_t& L2);
  // The set point's date text; false and empty when there is none.
  bool GetDate(std::string_view AMajorDic, std::string_view AScanner, int32_t WL, TPolType APolType,
               std::string& Date);
  // Store a set point (appending what is missing of its path) and write the calibration file.
  // Nothing happens without the calibration document and its root element. False then, or when
  // the file could not be written (the set point stays in the document).
  bool SetLinearCalib(int32_t PosStepsL4, int32_t PosStepsL2);
  bool SetCircularCalib(std::string_view AMajorDic, std::string_view AScanner, int32_t WL, int32_t PosStepsL4,
                        int32_t PosStepsL2);

  // The first child element `Name` of Parent whose attribute `AttrName` equals `AttrValue`.
  static pugi::xml_node FindNode(pugi::xml_node Parent, std::string_view Name, const char* AttrName,
                                 std::string_view AttrValue);
  // The first "Setpoint" child with "Wavelength", "L4" and "L2" whose wavelength is WL or -1.
  static pugi::xml_node GetNodeSP(pugi::xml_node Parent, int32_t WL);

 private:
  // The "Polarization" element of a set point; null when a step of its path is missing.
  pugi::xml_node FindPolarization(std::string_view AMajorDic, std::string_view AScanner, TPolType APolType);
  // The section, found again when the calibration document was replaced since it was found.
  pugi::xml_node CalibNode();

  bool FHasError = true;
  pugi::xml_node FCalibNode;
  uint64_t FCalibGeneration = 0;
};

}  // namespace vsk

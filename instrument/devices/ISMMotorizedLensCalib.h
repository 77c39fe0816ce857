#pragma once
// The motorized ISM lens's calibrations from the detector-array settings file: per lens,
// scanner and objective a default motor position, lens positions over wavelength and the
// reassignment-vector scale factors per polarisation. Read once when the lens is created.
// GUI thread only.

#include <pugixml.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "instrument/devices/ISMLens.h"

namespace vsk {

struct TRAVectorScale {
  float X = 1;
  float Y = 1;
};

// One calibration: a "Property" element of the file.
class TISMMotorizedLensCalib {
 public:
  // Fills the calibration from a "Property" element; the error flag is cleared only when a
  // default position and at least one data point were read.
  void GetFromXML(pugi::xml_node ACalibNode);
  // The points of a "Data" element, one "wavelength, position" per line; true when any was read.
  bool ParseData(pugi::xml_node DataNode);
  // The nearest point's position, interpolated (or extrapolated) towards one neighbour; NaN
  // when there are no points or X is not a number.
  float GetYValueFromX(float X) const;
  float LensPosition(float WL) const { return GetYValueFromX(WL); }
  // "Circular" or "Linear" (exact case); false and nothing set for another text.
  bool ScaleFactor(const std::string& Polarisation, float& ScaleX, float& ScaleY) const;

  bool FHasError = true;
  float FEpsilon = 0.01F;
  std::string FScanner;
  std::string FObjectiveName;
  std::string FDBDevName;
  float FLensDefaultPosition = -1;
  std::vector<float> FXData;
  std::vector<float> FYData;
  TRAVectorScale FScaleCircular;
  TRAVectorScale FScaleLinear;
};

// All calibrations of the file, in file order; only complete ones are kept.
class TISMMotorizedLensCalibList : public TISMLensCalibrations {
 public:
  // The recommendation check of the lens in front of the array, which needs the instrument
  // (its lens and lasers): given by whoever installs the list; without it the check fails.
  using TRecommendation = std::function<bool(const std::string& Scanner, const std::string& Objective,
                                             const std::string& Device, bool& IsRecommended)>;

  TISMMotorizedLensCalibList();
  explicit TISMMotorizedLensCalibList(TRecommendation Recommendation);

  void LoadCalib();
  // Scanner ignoring case, objective and device exactly; null when none matches.
  const TISMMotorizedLensCalib* GetCalib(const std::string& Scanner, const std::string& ObjectiveName,
                                         const std::string& DBDevName) const;
  bool GetHasError() const;
  float LensDefaultPosition(const std::string& Scanner, const std::string& ObjectiveName,
                            const std::string& DBDevName) const;
  int32_t Count() const { return static_cast<int32_t>(FCalibList.size()); }

  bool HasError() const override { return GetHasError(); }
  float DefaultPosition(const std::string& Scanner, const std::string& Objective,
                        const std::string& Device) const override {
    return LensDefaultPosition(Scanner, Objective, Device);
  }
  float LensPosition(const std::string& Scanner, const std::string& Objective, const std::string& Device,
                     float WL) const override;
  bool ScaleFactor(const std::string& Scanner, const std::string& Objective, const std::string& Device,
                   const std::string& Polarisation, float& ScaleX, float& ScaleY) const override;
  bool LookupRecommended(const std::string& Scanner, const std::string& Objective, const std::string& Device,
                         bool& IsRecommended) const override;

 private:
  std::vector<std::unique_ptr<TISMMotorizedLensCalib>> FCalibList;
  TRecommendation FRecommendation;
};

}  // namespace vsk

#pragma once
// The lens in front of the 23-element detector array, which sets the magnification of the ISM
// path: a lens changer with a few fixed lenses (TISMLens) or a motorized lens placed from its
// calibration (TISMMotorizedLens). Both name their lenses and derive the focal lengths from the
// position names of the device database. The motor-position field records in the device-value
// XML the calibration values it was placed by. GUI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "instrument/automation/AutomationDevice.h"
#include "instrument/devices/KeepAttributes.h"

namespace vsk {

// The motorized lens's calibrations, keyed by scanner ("Tovasel", "Piezo"), objective name and
// the lens's device-database name; the detector array's settings file holds them.
class TISMLensCalibrations {
 public:
  virtual ~TISMLensCalibrations() = default;
  virtual bool HasError() const = 0;
  // -1 when no calibration matches.
  virtual float DefaultPosition(const std::string& Scanner, const std::string& Objective,
                                const std::string& Device) const = 0;
  // The position interpolated over the calibration's wavelength table; -1 when none matches.
  virtual float LensPosition(const std::string& Scanner, const std::string& Objective,
                             const std::string& Device, float WL) const = 0;
  // False when no calibration matches or the polarisation is neither "Linear" nor "Circular".
  virtual bool ScaleFactor(const std::string& Scanner, const std::string& Objective,
                           const std::string& Device, const std::string& Polarisation, float& ScaleX,
                           float& ScaleY) const = 0;
  // Whether the current lens is the recommended one for scanner, objective and the active
  // wavelength; false when the lookup failed.
  virtual bool LookupRecommended(const std::string& Scanner, const std::string& Objective,
                                 const std::string& Device, bool& IsRecommended) const = 0;
};
// Makes the calibrations of a motorized lens (loaded from the settings file); the detector-array
// settings install it. Without it a lens has no calibrations.
extern std::function<std::unique_ptr<TISMLensCalibrations>()> GISMLensCalibrationsFactory;

class TISMLensBase : public TKeepAttributes<TPositionDevice> {
 public:
  using TKeepAttributes<TPositionDevice>::TKeepAttributes;
  // The range of the position field plus one; -1 without it.
  virtual int32_t GetLensCount();
  // The trimmed position name of lens Idx (counted from the field's minimum); empty without one.
  virtual std::string GetLensName(int32_t Idx);
  // The first number of at most 1000 among the blank-separated parts of the lens name ("mm"
  // removed); -1 when none.
  virtual int32_t GetFocalLength(int32_t Idx);
  virtual bool GetCheckSelectedLens() = 0;
};

// The focal length read from a lens name, as GetFocalLength reads it.
int32_t FocalLengthFromName(const std::string& Name);

class TISMLens : public TISMLensBase {
 public:
  explicit TISMLens(const TBDCreateArgs& Args);
  // A fixed lens is accepted as chosen.
  bool GetCheckSelectedLens() override { return true; }
};

class TMotorPosition : public TKeepAttributes<TPosition> {
 public:
  using TKeepAttributes<TPosition>::TKeepAttributes;
  // Adds "DefaultPosition" (when above 0), "ScaleX" and "ScaleY" of the calibration in force,
  // always with a full stop as decimal separator.
  void PutValueToXML(pugi::xml_node xFld) override;
};

class TLockPosition : public TKeepAttributes<TAutomationField> {
 public:
  using TKeepAttributes<TAutomationField>::TKeepAttributes;
};

class TISMMotorizedLens : public TISMLensBase {
 public:
  explicit TISMMotorizedLens(const TBDCreateArgs& Args);
  ~TISMMotorizedLens() override;
  void LeftMouseDown(TPoint ClickPnt) override;
  void LeftMouseUp() override;
  void MouseMove(int32_t X, int32_t Y, int32_t XOff, int32_t YOff) override;
  // The first icon slid from the left (value 0) to the right edge (the maximum).
  void DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) override;
  // "XML\r\nField\r\nmissing" without a motor-position field; a missing calibration is logged.
  void Check() override;
  bool GetCheckSelectedLens() override;

  TMotorPosition* GetMotorPosition();
  TLockPosition* GetLockPosition();
  bool GetMotorPositionLocked();
  // Sets the lock's local value only.
  void SetMotorPositionLocked(bool Value);
  float DefaultPosition(const std::string& Scanner, const std::string& ObjectiveName);
  bool MoveToDefaultPos(const std::string& Scanner, const std::string& ObjectiveName);
  bool MoveToCalibPos(const std::string& Scanner, const std::string& ObjectiveName, float WL);
  bool ScaleFactor(const std::string& Scanner, const std::string& ObjectiveName,
                   const std::string& Polarisation, float& ScaleX, float& ScaleY);
  TISMLensCalibrations* Calibrations() const { return FMotorizedLensCalibList.get(); }

 private:
  // Logs a position outside the field's range, then sends it.
  bool MoveTo(float Pos);
  void LogNoCalib(const std::string& Scanner, const std::string& ObjectiveName);

  float FPosVal = 0;
  std::unique_ptr<TISMLensCalibrations> FMotorizedLensCalibList;
  TMotorPosition* FMotorPosition = nullptr;
  TLockPosition* FLockPosition = nullptr;
};

}  // namespace vsk

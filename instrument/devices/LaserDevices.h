#pragma once
// The laser of a laser assembly and its attenuator wheel:
// - TLaserHead: intensity (a dial in the block diagram), output switch, continuous-wave switch
//   and coarse timing offset. Its "HeadName" links it to the laser-head catalogue, which gives
//   its wavelength, highest repetition frequency, extra warm-up and continuous-wave capability.
//   Switching it on or off shows or hides its laser path.
// - TAttenuator: the motorised attenuator wheel; its transmission per position comes from the
//   calibration "LaserAttenuatorTrans" of the laser's nominal wavelength.
// GUI thread only.

#include <cstdint>
#include <functional>
#include <memory>

#include "instrument/automation/WheelDevices.h"
#include "instrument/devices/CalibCurve.h"

namespace vsk {

struct TLaserHeadEntry;

enum TWavelengthType : uint8_t { wtNominal, wtReal };

// The field classes of a laser head; the head finds them by exact class.
class TLaserIntensity : public TAutomationField {
 public:
  using TAutomationField::TAutomationField;
  // The laser's power in µW, -1 until known.
  double Power() const { return FPower; }
  void SetPower(double Value) { FPower = Value; }
  // The values file also gets "ValueString": the power with two decimals and " µW".
  void PutValueToXML(pugi::xml_node xFld) override;

 private:
  double FPower = -1.0;
};
// The output switch of a laser head. Switching on is refused, and the output written off
// instead, while the live interlock check of the instrument does not allow lasers.
class TLaserEnabled : public TEnabled {
 public:
  using TEnabled::TEnabled;
  void SetDVDCValue(uint64_t TransactionHandle) override;
};
class TLaserCW : public TEnabled {
 public:
  using TEnabled::TEnabled;
};
class TLaserOffsetCoarse : public TAutomationField {
 public:
  using TAutomationField::TAutomationField;
};

class TLaserHead : public TWheelDevice {
 public:
  using TWheelDevice::TWheelDevice;

  // The dial: the wheel drawing, then a disc in the laser's colour whose size follows the
  // intensity, with the icon turned by the intensity over it.
  void DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) override;
  // A confirmed change of the intensity or output shows or hides the laser path; a change of the
  // output is also reported through GOnLaserOutputChange.
  void AfterFieldChange(TField* Fld) override;
  // Shows the first laser path unless a confirmed intensity of 0 or output off hides it; while
  // one of those is pending the path keeps its visibility. Then passes it downstream.
  void UpdateOpPaths() override;
  // "XML\r\nField\r\nmissing" unless intensity, output and continuous-wave fields exist.
  void Check() override;
  // The automation device's element with "HeadName".
  pugi::xml_node PutToXML(pugi::xml_node xn) override;
  // Adds "Model" and "Wavelength" (nominal) to the device's element of the values file.
  void PutValuesToXML(pugi::xml_node xDev) override;
  // The wheel scale of the intensity over 270°.
  void SetAngles() override;
  // The angle of the intensity field.
  float FieldValueToAngle() override;

  TLaserIntensity* GetLaserIntensity();
  TLaserEnabled* GetLaserEnabled();
  TLaserCW* GetLaserCW();
  TLaserOffsetCoarse* GetOffsetCoarse();

  // wtNominal: the catalogue's wavelength for the head name (0 without entry); wtReal: the laser
  // assembly's configured wavelength (0 when the parent is none).
  int32_t Wavelength(TWavelengthType WLtype) const;
  // From the catalogue; 0 (false) without entry.
  int32_t GetMaxFrequency() const;
  int32_t GetExtraWarmup() const;
  bool GetHasCW() const;
  const std::string& HeadName() const { return FHeadName; }

  // The diameter of the dial's inner disc for an intensity in percent: round(32 × I / 100) + 16.
  static int32_t DialDiameter(double Intensity);

 protected:
  void LoadAttributes(pugi::xml_node xn) override;
  const TLaserHeadEntry* CatalogueEntry() const;

  std::string FHeadName;
  TLaserIntensity* FIntensity = nullptr;
  TLaserEnabled* FOutputEnabled = nullptr;
  TLaserCW* FCWMode = nullptr;
  TLaserOffsetCoarse* FOffsetCoarse = nullptr;
};

// A confirmed change of a laser's output switch of a head in the system's tree; the system root
// sets it to re-adjust the beam path for the lasers that are on.
extern std::function<void(TLaserHead& Head, TField& Output)> GOnLaserOutputChange;

class TAttenuator : public TWheelDevice {
 public:
  using TWheelDevice::TWheelDevice;
  ~TAttenuator() override;

  // The wheel scale of the position over 270°.
  void SetAngles() override;

  // (Re)loads the transmission curves for the laser's nominal wavelength (500 nm when the
  // parent is no laser assembly); a missing calibration is shown once.
  virtual void LoadCalib();
  // The transmission at the current position for the wavelength (nm): true with `Trans` when a
  // curve of that wavelength gives a number; false with `Trans` = 1 otherwise.
  virtual bool GetTransmission(int32_t WL, float& Trans);

  TCalibCurveList* TransCalib() const { return FTransCalib.get(); }

 protected:
  void LoadAttributes(pugi::xml_node xn) override;

  std::unique_ptr<TCalibCurveList> FTransCalib;
};

inline constexpr char kLaserAttenuatorTrans[] = "LaserAttenuatorTrans";

}  // namespace vsk

#pragma once
// The instrument's measured calibrations (attenuator transmissions, dichroic reflections,
// pinhole and tube-lens positions, power-diode response, polarisation-controller positions),
// kept in one XML file, "DVCalibration.xml" in the data folder, held in memory as one document
// for the whole run; and the curves that read, evaluate and write its calibrations:
//
// - TCalibCurve: one curve for one wavelength (and optionally one input channel), either a list
//   of points or a start-and-step table of y values, evaluated in both directions;
// - TCalibCurveXY: the same curve stored as explicit x, y pairs;
// - TCalibCurveList: all curves of one calibration type, looked up by wavelength and input
//   channel and interpolated between wavelengths.
//
// Values that cannot be given are quiet NaNs. Everything runs on the GUI thread.

#include <pugixml.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vsk {

inline constexpr char kCalibrationFileName[] = "DVCalibration.xml";

// The calibration document; null when the file did not exist (or could not be parsed) at
// start-up. All reading and writing of calibrations goes through it; the file changes only
// through SaveCalibrationFile.
pugi::xml_document* DVCalibrationFile();
// Its root element "DVCalibrationFile"; null when there is no document or no such root.
pugi::xml_node CalibrationRoot();
// Counts the documents loaded so far, so that a holder of one of its nodes can tell that the
// document was replaced.
uint64_t CalibrationFileGeneration();

// Start-up, before the instrument configuration is read: loads "DVCalibration.xml" from the
// data folder (a folder path ending with '/'). A missing file leaves no document and says
// nothing. A root element or version that is not "1." is reported ("Could not load calibration
// file.") and the document used as loaded; a file that cannot be parsed is reported and left
// alone: no document, so nothing overwrites it.
void InitCalibrationFile(const std::string& DataFolder);
// Writes the document (indented by 2) to the file it came from, through a temporary file renamed
// into place, so that a failed write keeps the old file. False when there is no document or the
// write failed (then the reason is logged).
bool SaveCalibrationFile();
// Program end: the document is released without writing.
void FreeCalibrationFile();
// Receives the calibration file's messages for the user (the GUI shows a message box); without a
// handler they go to the log only.
void SetCalibrationMessageHandler(std::function<void(const std::string&)> Handler);

// "8.5120E-001": the exponent form of the calibration file, 5 significant digits, a signed
// exponent of at least 3 digits; "NAN", "INF", "-INF" for the special values.
std::string FormatCalibFloat(float Value);
// The date of calibration data: ISO 8601 local time with milliseconds and the offset from UTC.
std::string CalibDateNow();

class TCalibCurve {
 public:
  TCalibCurve();
  virtual ~TCalibCurve() = default;

  // Back to the unset state: in error, wavelength and channel -1, start 0, step 1, no data.
  virtual void Init();
  // Reads the curve from a "Property" element with a "Data" child; the curve stays in error
  // when that holds no usable data.
  virtual void GetFromXML(pugi::xml_node Node);
  // Writes the curve in the start-and-step form into an existing "Property" element; false
  // (nothing written) when the form is not usable or there are no y values.
  bool PutYDataToXML(pugi::xml_node Node) const;

  float GetYValueFromX(float X) const;
  float GetXValueFromY(float Y) const;
  float YValue(float X) const { return GetYValueFromX(X); }
  float XValue(float Y) const { return GetXValueFromY(Y); }

  // Replace the data and stamp the curve with the current date.
  void SetXData(std::vector<float> Data);
  void SetYData(std::vector<float> Data);
  const std::vector<float>& XData() const { return FXData; }
  const std::vector<float>& YData() const { return FYData; }
  int32_t GetPosCount() const { return static_cast<int32_t>(FYData.size()); }
  int32_t PosCount() const { return GetPosCount(); }

  bool HasError() const { return FHasError; }
  int32_t Wavelength() const { return FWavelength; }
  void SetWavelength(int32_t Value) { FWavelength = Value; }
  int32_t InputChanIdx() const { return FInputChanIdx; }
  void SetInputChanIdx(int32_t Value) { FInputChanIdx = Value; }
  float XMin() const { return FXMin; }
  void SetXMin(float Value) { FXMin = Value; }
  // Infinity marks a bare list of values: written without start and step, read back with the
  // unset start 0 and step 1, so that value i is found at x = i.
  float XDelta() const { return FXDelta; }
  void SetXDelta(float Value) { FXDelta = Value; }
  const std::string& DateStr() const { return FDateStr; }
  float Epsilon() const { return FEpsilon; }

  // Point form: as many x as y values.
  bool IsPointForm() const { return !FXData.empty() && FXData.size() == FYData.size(); }
  // The start-and-step form can be evaluated: a step that is not (nearly) 0, no NaN.
  bool StepFormUsable() const;

 protected:
  // The neighbour of point c on the side of `Value` among `Keys`, for the slope through c.
  static size_t Neighbour(const std::vector<float>& Keys, size_t C, float Value);

  bool FHasError = true;
  float FEpsilon = 1e-5f;
  int32_t FWavelength = -1;
  float FXMin = 0;
  float FXDelta = 1.0f;
  std::string FDateStr;
  std::vector<float> FXData;
  std::vector<float> FYData;
  int32_t FInputChanIdx = -1;
};

class TCalibCurveXY : public TCalibCurve {
 public:
  TCalibCurveXY();

  void Init() override;
  // Reads like the base; the first column of each line is x, the second y.
  void GetFromXML(pugi::xml_node Node) override;
  // Writes the curve as x, y pairs (or, without x values, as y values with start and step).
  bool PutDataToXML(pugi::xml_node Node) const;
};

// All curves of one calibration type, owned, in list order.
class TCalibCurveList {
 public:
  explicit TCalibCurveList(std::string CalibType);

  const std::string& CalibType() const { return FCalibType; }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TCalibCurve* Items(int32_t Idx) const;
  void Add(std::unique_ptr<TCalibCurve> Curve) { FItems.push_back(std::move(Curve)); }
  void Delete(int32_t Idx);
  void Clear() { FItems.clear(); }

  // Loads curves of the list's type from the calibration document: WL -1 every wavelength,
  // ChanIdx -1 every input channel; IsXY makes TCalibCurveXY curves. A curve read replaces the
  // list's curve of the same wavelength and channel. For a single wavelength only the first
  // matching curve is read, and false when it is in error (then it is not kept).
  bool LoadCalib(int32_t WL, int32_t ChanIdx, bool IsXY);
  // Writes every curve of the list into the calibration document (in memory), replacing the
  // stored curves of their wavelengths. A curve that cannot be written is left out and its
  // stored curve kept; the answer is then false. Nothing is written without a document with its
  // root element.
  bool SaveCalib();

  // A WL below -1 stands for the smallest error-free wavelength; between and beyond the
  // wavelengths of the curves the value is interpolated linearly at the same x.
  float GetYValue(float XVal, int32_t WL, int32_t ChanIdx) const;
  float GetXValue(float YVal, int32_t WL, int32_t ChanIdx) const;
  bool HasError(int32_t WL, int32_t ChanIdx) const;
  // The wavelengths of the error-free curves, ascending; duplicates stay.
  std::vector<int32_t> GetAllWavelength() const;

 private:
  // The first curve of that wavelength whose channel matches (ChanIdx < 0 matches every one).
  const TCalibCurve* FindCurve(int32_t WL, int32_t ChanIdx) const;

  std::string FCalibType;
  std::vector<std::unique_ptr<TCalibCurve>> FItems;
};

}  // namespace vsk

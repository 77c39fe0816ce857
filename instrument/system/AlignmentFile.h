#pragma once
// The alignment file "DVAutoAlignment.xml" of the data folder: what the camera-based
// auto-alignment has learnt about the beam path. It holds the tuning parameters of the alignment
// procedures ("Parameter", read only) and, per beam-path configuration (the position of the
// major dichroic, the scanner in the beam and the objective), the set points of the tilt
// mirrors, the beam displacers and the laser spots:
//
//   DVAutoAlignment Version="1.0"
//     Parameter ...
//     MajorDichroic Type=<dichroic position>
//       Tiltmirror XValue YValue Index          (integer steps; per dichroic only)
//       Scanner Type="Piezo"|"Tovasel"
//         Objective Type=<objective position>
//           Setpoint Wavelength Index XValue YValue Date
//           Beamdisplacer XValue YValue Index
//
// The first element that matches is used everywhere; later duplicates are ignored. A file that
// is missing, has no root "DVAutoAlignment" or another version than "1.0" leaves no document:
// then set points can be neither read nor saved. Saves replace the file atomically, so that a
// failed write never loses the previous one. GUI thread only.

#include <pugixml.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "instrument/system/System.h"

namespace vsk {

inline constexpr char kAlignmentFileName[] = "DVAutoAlignment.xml";
inline constexpr char kAlignmentBackupName[] = "DVAutoAlignment.xml.bak";

struct TAlignPoint {
  float X = 0;
  float Y = 0;
  bool operator==(const TAlignPoint&) const = default;
};

struct TErrorParams {
  double ErrorLimCoarse = 0.01;
  double ErrorLimFine = 0.001;
  double StepIncCoarse = 1;
  double StepIncFine = 1;
  bool operator==(const TErrorParams&) const = default;
};

struct TFocusFromSampleParams {
  float ProfThres = 0.5f;
  float ProfThres450 = 0.5f;
  int32_t AiryBinning = 1;
  int32_t AiryIterations = 100;
  int32_t AiryRadiusTovasel = 100;
  int32_t AiryRadiusPiezo = 100;
  TAlignPoint TovaselOffset;
  TErrorParams ErrorParams;
  bool operator==(const TFocusFromSampleParams&) const = default;
};

struct TFocusFromSetpointParams {
  float ProfThres = 0.5f;
  TErrorParams ErrorParams;
  bool operator==(const TFocusFromSetpointParams&) const = default;
};

struct TPinholeParams {
  float ProfThresLaser = 0.5f;
  float ProfThresLED = 0.5f;
  float LEDIntensity = 0.5f;
  TErrorParams ErrorParams{0.01, 0.001, 10, 1};
  bool operator==(const TPinholeParams&) const = default;
};

// The parameter block of the auto-alignment.
struct TAlignParams {
  int32_t NumFrames = 1;
  TFocusFromSampleParams FocSample;
  TFocusFromSetpointParams FocSetPnt;
  TPinholeParams Pinhole;
  TAlignPoint CalibTM{1, 1};
  TAlignPoint CalibBD{1, 1};
  bool operator==(const TAlignParams&) const = default;
};

// The beam-path configuration the set points belong to: the texts of the current positions
// (empty when the device is missing or its position has no name) and the scanner in the beam.
struct TAlignConfiguration {
  std::string MajorDichroic;
  std::string Scanner;  // "Piezo" or "Tovasel"
  std::string Objective;
  int32_t InputChannelCount = 0;
};

// The positions of an input channel's tilt mirror (steps) and beam displacer.
struct TInputChannelAlignment {
  int32_t TiltX = 0;
  int32_t TiltY = 0;
  float BeamX = 0;
  float BeamY = 0;
};

class TAlignmentFile {
 public:
  // Where the configuration comes from (the system root's devices in the program).
  using TConfigurationQuery = std::function<TAlignConfiguration()>;
  TAlignmentFile(std::string Folder, TConfigurationQuery Configuration);

  // Reads the file of the folder when it exists. `Params` keeps its values where the file has
  // none, or none that parse; values are clamped into their ranges. False with the reason in
  // `Error` only when the file exists and cannot be read (then no document is kept).
  bool Load(TAlignParams& Params, std::string& Error);
  bool HasDocument() const { return FHasDocument; }
  std::string Path() const;
  std::string BackupPath() const;
  const pugi::xml_document& Document() const { return FDoc; }

  // Node lookups of the current configuration; null where a level is missing.
  pugi::xml_node GetAlignMDNode() const;
  pugi::xml_node GetAlignScannerNode(pugi::xml_node MDNode) const;
  pugi::xml_node GetAlignObjectiveNode(pugi::xml_node ScannerNode) const;
  static pugi::xml_node GetAlignSPNode(pugi::xml_node ObjectiveNode, int32_t WL, int32_t InputChanIdx);
  static pugi::xml_node GetAlignTMNode(pugi::xml_node MDNode, int32_t Idx);
  static pugi::xml_node GetAlignBDNode(pugi::xml_node ObjectiveNode, int32_t Idx);

  // The laser-spot set point for WL nm (rounded wavelengths compare) of input channel
  // `InputChanIdx` (any channel when < 0); X, Y are -1 unless it exists and both are >= 0.
  bool GetAlignSetpoint(int32_t WL, int32_t InputChanIdx, float& X, float& Y) const;
  // Appends one entry per set point of the current objective (Channel -1 without index).
  void GetAlignSetPointWLs(std::vector<TSetpointInfo>& List) const;
  bool GetAlignTiltmirror(int32_t& X, int32_t& Y, int32_t Idx) const;
  bool GetAlignBeamdisplacer(float& X, float& Y, int32_t Idx) const;

  // The Objective element of the current configuration, created with the levels above it where
  // missing; null without document, dichroic position or objective position.
  pugi::xml_node PrepareForSaveToObjectiveNode();
  // Stores the set point and saves the file; false with the reason in `Error`.
  bool SaveAlignSetPoint(float X, float Y, int32_t WL, int32_t InputChanIdx, std::string& Error);
  // Stores the channel's tilt-mirror and beam-displacer positions as its set points, copies the
  // previous file to the backup and saves the file; nothing is written when the copy fails.
  bool SaveAlignInputChannel(int32_t Idx, const TInputChannelAlignment& Positions, std::string& Error);

 private:
  bool Save(bool Indented, std::string& Error);

  std::string FFolder;
  TConfigurationQuery FConfiguration;
  pugi::xml_document FDoc;
  bool FHasDocument = false;
};

// The local time in ISO 8601 with milliseconds and the offset from UTC ("Z" for none).
std::string AlignmentDateText(int64_t UnixMs);
// The beam-path configuration of the system root's devices now.
TAlignConfiguration CurrentAlignConfiguration(TSystem& System);
// The positions of the input channel `Idx` of the excitation unit; false unless it has both a
// tilt mirror and a beam displacer.
bool InputChannelAlignment(TSystem& System, int32_t Idx, TInputChannelAlignment& Positions);

}  // namespace vsk

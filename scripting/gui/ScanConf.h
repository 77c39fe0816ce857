#pragma once
// The scan requests of the customized-measurement script module turned into reads and writes of
// the customized-mode frame's controls and of its overview map, so that the window always shows
// what a script set. Each object keeps the text of its last error. GUI thread only.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;

namespace vsk {

class TDockedOverview;
class TMeasBaseFrame;
class TMeasCustomizedModeFrame;

inline constexpr const char* kNotCustomizedMode =
    "Active measurement application is not \"Customized Mode\".";
inline constexpr const char* kMeasurementRunning = "Not possible while measurement is running.";
inline constexpr const char* kOutOfRange = "Value out of allowed range.";

// The customized-mode frame when it is the one the main window shows, else null.
TMeasCustomizedModeFrame* ActiveCustomizedFrame();

class TBaseMeasurement {
 public:
  virtual ~TBaseMeasurement() = default;
  bool GetSuccess() const { return FLastError.empty(); }
  const std::string& GetLastError() const { return FLastError; }
  void SetLastError(std::string Text) { FLastError = std::move(Text); }

 protected:
  // The shown customized frame; null with the refusal as the last error.
  TMeasCustomizedModeFrame* Frame();
  // A stop-condition check box of the frame: its state, and a new one set as a click sets it.
  bool CheckState(QCheckBox* TMeasBaseFrame::*Box);
  bool SetCheckState(QCheckBox* TMeasBaseFrame::*Box, bool Value);
  std::string FLastError;
};

// A point of a script's list, read as two numbers, or the reason it could not be.
struct TScriptPoint {
  double X = 0;
  double Y = 0;
  std::string ParseError;
};

// The image part of the frame: scan speed, image size and the image stop conditions.
class TImgScan : public TBaseMeasurement {
 public:
  int32_t GetScanSpeed();
  bool SetScanSpeed(int32_t Value);
  std::pair<int32_t, int32_t> GetImageSize();
  bool SetImageSize(int32_t X, int32_t Y);
  bool GetStopOnNumFrames();
  bool SetStopOnNumFrames(bool Value);
  int32_t GetNumFrames();
  bool SetNumFrames(int32_t Value);
  bool GetStopOnPhotonsInBrightestPx();
  bool SetStopOnPhotonsInBrightestPx(bool Value);
  int64_t GetPhotonsInBrightestPx();
  bool SetPhotonsInBrightestPx(int64_t Value);
  bool GetStopOnMeasTime();
  bool SetStopOnMeasTime(bool Value);
  double GetMeasTime();
  bool SetMeasTime(double Value);
};

// The point part of the frame and the overview's point selections.
class TPointScan : public TBaseMeasurement {
 public:
  bool GetPointSelections(std::vector<std::pair<double, double>>& Points);
  // The points in the script's order; the first that could not be read or lies outside the
  // map's largest rectangle refuses them all.
  bool SetPointSelections(const std::vector<TScriptPoint>& Points);
  std::pair<double, double> GetSelectedPoint();
  bool SetSelectedPoint(double X, double Y);
  bool GetStopOnPhotons();
  bool SetStopOnPhotons(bool Value);
  int64_t GetNumPhotons();
  bool SetNumPhotons(int64_t Value);
  bool GetStopOnMeasTime();
  bool SetStopOnMeasTime(bool Value);
  double GetMeasTime();
  bool SetMeasTime(double Value);
  // Runs the spot finder on the selected overview entry; the finder's reason when it selected
  // nothing is the last error.
  bool VeskFinder();
};

class TScanConf {
 public:
  TImgScan& GetImgConf() { return FImgScan; }
  TPointScan& GetPointConf() { return FPointScan; }
  const std::string& GetLastError() const { return FLastError; }
  void SetLastError(std::string Text) { FLastError = std::move(Text); }

  // The names "MinX", "MaxX", "MinY", "MaxY", "Left", "Top", "Width", "Height"; false (Value
  // unwritten) on a refusal. An unknown name is the caller's to refuse.
  bool GetScanRange(const std::string& Name, double& Value);
  // "Left", "Top", "Width", "Height".
  bool SetScanRange(const std::string& Name, double Value);
  static bool IsRangeName(const std::string& Name, bool Writable);

  bool LoadUserSetting(const std::string& Name);
  bool GetPathToWJF(std::string& Path);
  bool SetNextMeasurementName(const std::string& Name);
  bool GetElapsedMeasurementTime(double& Seconds);

 private:
  // The frame and its docked map; null with the last error set.
  TMeasCustomizedModeFrame* Frame();
  TDockedOverview* Overview(TMeasCustomizedModeFrame& Frame);

  std::string FLastError;
  TImgScan FImgScan;
  TPointScan FPointScan;
};

// How long the user-setting wait lets devices stay busy, in milliseconds.
inline constexpr uint32_t kUserSettingWaitMs = 15000;

}  // namespace vsk

#pragma once
// The arithmetic of the galvo scanner's calibration from a recorded image: image pixels to scan
// voltages and back, the intensity fall-off along the image diagonals towards the corners (from
// which the largest usable scan voltage follows), and the resolution of one objective carried to
// the others by magnification. No widgets; the calibration window calls these.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "instrument/devices/DeviceClassSupport.h"  // RoundEven

namespace vsk {

// What a recorded image tells about the scan that made it.
struct TTovaselImageScan {
  double XCalib = 0, YCalib = 0;  // V/m
  float ScanRes = 1;              // pixel size, um
  float OrigX = 0, OrigY = 0;     // image origin, um
  int32_t XFactor = -1, YFactor = 1;
};

struct TVoltPair {
  float x = 0, y = 0;
};
struct TPixPos {
  int32_t x = 0, y = 0;
  bool operator==(const TPixPos&) const = default;
};

TVoltPair ImgPixToVolt(const TTovaselImageScan& S, TPixPos P);
// (0, 0) while the scale of an axis is not positive.
TPixPos VoltToImgPix(const TTovaselImageScan& S, TVoltPair V);

// The two diagonals of a square image indexed [x][y], each smoothed over three points (two at
// the ends), and their largest interior value (1 when none is positive).
struct TDiagonalProfiles {
  std::vector<double> S1;  // top-left to bottom-right
  std::vector<double> S2;  // top-right to bottom-left
  double Max = 1;
};
// False unless the image is square with at least 2 pixels a side.
bool DiagonalProfiles(const std::vector<std::vector<int64_t>>& Image, TDiagonalProfiles& P);

// The corners in the order top-left, top-right, bottom-right, bottom-left.
struct TCornerLimit {
  int32_t Step = 0;  // steps inwards to the first value at or above 60 % of the maximum
  double Value = 0;  // the smoothed value there
  double DistanceUm = 0;
  double Voltage = 0;
};
struct TVoltageLimits {
  std::array<TCornerLimit, 4> Corners{};
  double MaxCounts = 1;
  double MaxVoltage = 0;  // the smallest of the corner voltages
  int32_t LimitStep = 0;  // the largest corner step: the square (k, k)-(N-k, N-k)
};
// Each corner's distance is taken along X from the scan centre to the point that many steps in
// from its own edge of the image (left corners from the left edge, right ones from the right).
TVoltageLimits VoltageLimits(const TDiagonalProfiles& P, float ScanRes, float OrigX, double XCalib);

// One objective of the turret: its name and magnification (0 when the catalogue lacks it).
struct TObjectiveItem {
  std::string Name;
  int32_t Magnification = 0;
};
struct TScaledResolution {
  double X = 0, Y = 0;
};
// The resolution measured with the selected objective carried to every objective of the list by
// magnification; empty with `Error` naming the objective when a magnification is not positive or
// a result is not a finite positive number.
std::vector<TScaledResolution> ScaleResolutionToObjectives(const std::vector<TObjectiveItem>& Items,
                                                           int32_t Selected, double ResX, double ResY,
                                                           std::string& Error);
// A resolution that may be stored: finite and positive.
bool IsStorableResolution(double VoltPerMetre);

}  // namespace vsk

#pragma once
// The arithmetic of the sample-stage levelling: the corners of the stage insert, the stage's
// range check, the screw adjustment from three focus heights (the reference corner is kept
// over the rounds of one session) and the lines of the four-corner report. No devices here:
// the wizard's window measures and moves.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vsk {

struct TStagePoint {
  int32_t X = 0;  // µm
  int32_t Y = 0;
};
// A measured point: the stage position read back and the z-piezo height, all in µm.
struct TStagePoint3D {
  float X = 0;
  float Y = 0;
  float Z = 0;
};

// A number with two decimals and a full stop whatever the locale, as the wizard's texts show it.
std::string Fixed2(double Value);

// Corners A, B, C, D in index order, and their screws.
inline constexpr std::array<const char*, 4> kStageScrewLabels = {"AA", "BB", "CC", "DD"};

// The corners of a range of RangeXmm × RangeYmm about the centre: A (−, −), B (+, −), C (−, +),
// D (+, +), in µm.
std::array<TStagePoint, 4> StageCornerCoords(int32_t RangeXmm, int32_t RangeYmm);
// "x, y" in whole mm, a "+" before a positive value.
std::string FormatStagePosition(TStagePoint P);
// The stage's range reaches beyond ±18000 µm in X and ±5000 µm in Y.
bool CheckSampleStageRange(int32_t XMin, int32_t XMax, int32_t YMin, int32_t YMax);

struct TScrewAdjustment {
  float Adjustment = 0;  // µm, positive: the corner goes up
  int32_t FullTurns = 0;
  int32_t Sixteenths = 0;
};

// One session of the levelling: the reference corner found in the first usable round stays.
class TStageLevelling {
 public:
  // Forgets the reference corner (the wizard is shown again).
  void Reset() { FHighestCornerIdx = -1; }
  // The adjustment of the four screws from A and the two test points; false with the reason in
  // Error. Memo gets the lines for the user; Done tells whether the tilt is below 80 µm.
  bool CalcAdjustment(const std::array<TStagePoint, 4>& Corners, const TStagePoint3D& A,
                      const TStagePoint3D& BTest, const TStagePoint3D& CTest, std::vector<std::string>& Memo,
                      bool& Done, std::string& Error);
  int32_t HighestCornerIdx() const { return FHighestCornerIdx; }
  const std::array<TScrewAdjustment, 4>& Screws() const { return FScrews; }
  const std::array<float, 4>& Heights() const { return FHeights; }

 private:
  int32_t FHighestCornerIdx = -1;
  std::array<TScrewAdjustment, 4> FScrews{};
  std::array<float, 4> FHeights{};
};

// "Corner A (X=-18000 / Y=+5000)\t10.00\tµm" for a piezo height in metres.
std::string StageReportCornerLine(int32_t CornerIdx, int32_t X, int32_t Y, float ZMeters);
// "Max z deviation\t0.70\tµm" from the extreme heights in metres.
std::string StageReportDeviationLine(float MinZ, float MaxZ);
// The memo's note when the report's deviation exceeds the allowed one (µm); empty otherwise.
std::string StageReportAllowedDeviationNote(float MinZ, float MaxZ, int32_t AllowedDeviation);

}  // namespace vsk

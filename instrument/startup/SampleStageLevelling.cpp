/*
 * Turns three measured focus heights into turns of the four levelling screws and formats the texts
 * shown for them. CalcAdjustment extends the tilt measured between the test points linearly, once
 * to the insert's corners to judge the tilt and once to the screw positions to correct it. The
 * corner found highest in the first usable round becomes the reference for later rounds until
 * Reset, so the user does not chase a changing target. The remaining functions are plain
 * calculations without state.
 */
#include "instrument/startup/SampleStageLevelling.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

namespace vsk {

namespace {

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundEvenInt(double Value) {
  return static_cast<int32_t>(std::nearbyint(Value));
}

std::string Signed(int32_t Value, bool PlusForZero) {
  return (Value > 0 || (PlusForZero && Value == 0) ? "+" : "") + std::to_string(Value);
}

constexpr double kScrewDistanceX = 154500;  // µm between the screws
constexpr double kScrewDistanceY = 90000;
constexpr double kTurn = 500;    // µm per full turn
constexpr float kDoneTilt = 80;  // µm

}  // namespace

std::string Fixed2(double Value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", Value);
  // snprintf follows the C locale, which may write a decimal comma.
  for (char* c = text; *c != 0; ++c)
    if (*c == ',') *c = '.';
  return text;
}

std::array<TStagePoint, 4> StageCornerCoords(int32_t RangeXmm, int32_t RangeYmm) {
  const int32_t x = RoundEvenInt(RangeXmm * 1000.0 / 2);
  const int32_t y = RoundEvenInt(RangeYmm * 1000.0 / 2);
  return {{{-x, -y}, {x, -y}, {-x, y}, {x, y}}};
}

// Rounds to whole millimetres: (-18000, 5000) gives "-18, +5", and 500 µm gives "0" without a
// sign.
std::string FormatStagePosition(TStagePoint P) {
  return Signed(RoundEvenInt(P.X / 1000.0), false) + ", " + Signed(RoundEvenInt(P.Y / 1000.0), false);
}

// The comparisons are strict, so a limit of exactly 18000 or 5000 does not pass.
bool CheckSampleStageRange(int32_t XMin, int32_t XMax, int32_t YMin, int32_t YMax) {
  return XMin < -18000 && XMax > 18000 && YMin < -5000 && YMax > 5000;
}

bool TStageLevelling::CalcAdjustment(const std::array<TStagePoint, 4>& Corners, const TStagePoint3D& A,
                                     const TStagePoint3D& BTest, const TStagePoint3D& CTest,
                                     std::vector<std::string>& Memo, bool& Done, std::string& Error) {
  Done = false;
  // The height differences are negated: a test point with a smaller Z than A gives a positive
  // value and counts as higher.
  const auto u = static_cast<float>(-(double{BTest.Z} - A.Z));
  const auto w = static_cast<float>(-(double{CTest.Z} - A.Z));
  const double dx = double{BTest.X} - A.X;
  const double dy = double{CTest.Y} - A.Y;
  // Scales the measured difference to the full insert. With corners at ±18000, dx = 18000 and u =
  // 10, v is 36000 * 10 / 18000 = 20 µm.
  const auto v = static_cast<float>((Corners[1].X - Corners[0].X) * double{u} / dx);
  const auto a = static_cast<float>((Corners[2].Y - Corners[0].Y) * double{w} / dy);
  // The insert is taken as a plane, so corner D gets the sum of both slopes. The heights are
  // overwritten even in a round that fails below.
  FHeights = {A.Z, static_cast<float>(double{A.Z} + v), static_cast<float>(double{A.Z} + a),
              static_cast<float>(double{A.Z} + v + a)};
  int32_t highest = -1;
  float maxH = -FLT_MAX;
  float minH = FLT_MAX;
  for (int32_t i = 0; i < 4; ++i) {
    // The strict comparison keeps the lowest index on a tie. NaN compares false, so four NaN
    // heights leave `highest` at -1.
    if (FHeights[i] > maxH) maxH = FHeights[i], highest = i;
    if (FHeights[i] < minH) minH = FHeights[i];
  }
  if (highest < 0) {
    Error = "Failed to find HighestCornerIdx";
    FHighestCornerIdx = -1;
    return false;
  }
  if (dx == 0) {
    Error = "x coordinates PosA and PosBtest are equal";
    return false;
  }
  if (dy == 0) {
    Error = "y coordinates PosA and PosCtest are equal";
    return false;
  }
  // Only a round whose heights are all numbers may choose the reference corner for the session.
  bool finite = true;
  for (float h : FHeights) finite = finite && std::isfinite(h);
  if (!finite) {
    Error = "Corner heights are not numbers";
    return false;
  }
  // Set once per session and after all checks, so a failed round cannot pick the reference.
  if (FHighestCornerIdx == -1) FHighestCornerIdx = highest;
  // The screws lie further apart than the measured points, so the slope is scaled again: u = 10
  // and dx = 18000 give 10 * 154500 / 18000 = 85.83 µm.
  const auto sBB = static_cast<float>(u * kScrewDistanceX / dx);
  const auto sCC = static_cast<float>(w * kScrewDistanceY / dy);
  const std::array<float, 4> screw = {0, sBB, sCC, static_cast<float>(double{sBB} + sCC)};
  Memo.emplace_back();
  for (int32_t j = 0; j < 4; ++j) {
    TScrewAdjustment& s = FScrews[static_cast<size_t>(j)];
    // Relative to the reference screw, whose own adjustment is therefore 0. With BB as reference
    // at 85.83, AA at 0 has to go up by 85.83 µm.
    s.Adjustment = static_cast<float>(double{screw[static_cast<size_t>(FHighestCornerIdx)]} - screw[j]);
    const double turns = s.Adjustment / kTurn;
    // Truncating gives the full turns and the remainder the same sign: -600 µm is -1.2 turns, so
    // -1 full turn and -3 sixteenths. 85.83 µm gives 0 full turns and 3 sixteenths.
    s.FullTurns = static_cast<int32_t>(std::trunc(turns));
    s.Sixteenths = RoundEvenInt((turns - s.FullTurns) * 16);
    Memo.push_back(std::string("Screw ") + kStageScrewLabels[static_cast<size_t>(j)] + ": adjustment " +
                   Fixed2(s.Adjustment) + " µm; " + std::to_string(s.FullTurns) + " full turns and " +
                   std::to_string(s.Sixteenths) + "/16 turns\r\n(positive means this corner should go up).");
  }
  Memo.emplace_back();
  // Judged on the insert's corners, not on the screws, whose wider spacing would show a larger
  // tilt.
  Done = maxH - minH < kDoneTilt;
  return true;
}

std::string StageReportCornerLine(int32_t CornerIdx, int32_t X, int32_t Y, float ZMeters) {
  // The mask keeps the index within 0 to 3, and the first letter of the screw label names the
  // corner.
  const char corner = kStageScrewLabels[static_cast<size_t>(CornerIdx & 3)][0];
  return std::string("Corner ") + corner + " (X=" + Signed(X, true) + " / Y=" + Signed(Y, true) + ")\t" +
         Fixed2(double{ZMeters} * 1e6) + "\tµm";
}

std::string StageReportDeviationLine(float MinZ, float MaxZ) {
  return "Max z deviation\t" + Fixed2((double{MaxZ} - MinZ) * 1e6) + "\tµm";
}

std::string StageReportAllowedDeviationNote(float MinZ, float MaxZ, int32_t AllowedDeviation) {
  const double deviation = (double{MaxZ} - MinZ) * 1e6;
  // Written as a negated comparison so that a NaN deviation also gives no note; a deviation equal
  // to the limit is still allowed.
  if (!(deviation > AllowedDeviation)) return {};
  return "The max z deviation of " + Fixed2(deviation) + " µm exceeds the allowed deviation of " +
         std::to_string(AllowedDeviation) + " µm.";
}

}  // namespace vsk

/*
 * Derives pixel counts from the scan length, judges them against the size limits, and converts
 * reassignment vectors and logical channels into per-element tables. The pixel rules all start
 * from RoundedSteps, once with a 40 nm step that is doubled afterwards and once with a 20 nm step.
 * ScaleISMVectors changes its vectors in place, so it has to run before ISMElementShifts if the
 * shifts are to include the lens position.
 */
#include "ui/measurement/MeasISMRules.h"

#include <cmath>
#include <limits>

#include "foundation/CommonFunctions.h"

namespace vsk {

namespace {

constexpr double kOptimizedStep = 40e-9;
constexpr double kNyquistStep = 20e-9;

int32_t RoundedSteps(double FastLength, double Step) {
  // The absolute value lets a scan length of either sign give the same count.
  const double steps = RoundHalfEven(std::fabs(FastLength) / Step);
  return steps > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                     : static_cast<int32_t>(steps);
}

// A float of the shift rounded to an integer pixel, halves to even; false when it has none.
bool RoundShift(float Value, int32_t& Result) {
  if (!std::isfinite(Value)) return false;
  const double r = RoundHalfEven(Value);
  if (r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max()) return false;
  Result = static_cast<int32_t>(r);
  return true;
}

}  // namespace

int32_t OptimizedISMPixels(double FastLength) {
  const int32_t half = RoundedSteps(FastLength, kOptimizedStep);
  // Doubling after the rounding makes the count even: 1.024 µm gives 25.6, so 26 and 52 pixels,
  // where ISMNyquistPixels gives 51. The 64-bit product cannot overflow.
  const int64_t n = 2 * static_cast<int64_t>(half);
  if (n < 10) return 10;
  return n > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(n);
}

int32_t ISMSizeButtonFor(int32_t Pixels) {
  struct TBand {
    int32_t Low, High, Button;
  };
  static constexpr TBand bands[] = {
      {58, 70, 64}, {116, 140, 128}, {232, 280, 256}, {464, 560, 512}, {928, 1120, 1024}};
  // The bands leave gaps: 100 pixels lie between 70 and 116 and give 0, while ISMRecommendedSize
  // has no gaps and picks 128.
  for (const TBand& b : bands)
    if (Pixels >= b.Low && Pixels <= b.High) return b.Button;
  return 0;
}

int32_t ISMNyquistPixels(double FastLength) {
  return RoundedSteps(FastLength, kNyquistStep);
}

int32_t ISMRecommendedSize(double FastLength) {
  const int32_t m = ISMNyquistPixels(FastLength);
  if (m <= 70) return 64;
  if (m <= 140) return 128;
  if (m <= 280) return 256;
  if (m <= 560) return 512;
  return 1024;
}

TISMPixelCheck CheckOptimizedISMPixels(double FastLength, int32_t FastPixels) {
  // The refusal goes by the count computed from the length, the question by the pixels actually
  // set. 81.92 µm gives 2 × 2048 = 4096 and is refused whatever FastPixels is.
  if (OptimizedISMPixels(FastLength) >= kISMMaxPixels) return ipcRefuse;
  return FastPixels > 1024 ? ipcAskLongScan : ipcPass;
}

TISMPxChoice ISMPxButtonChoice(double FastLength) {
  TISMPxChoice choice;
  choice.Pixels = ISMNyquistPixels(FastLength);
  choice.Button = ISMSizeButtonFor(choice.Pixels);
  if (choice.Button != 0) return choice;
  if (choice.Pixels > 1000 && choice.Pixels > kISMMaxPixels) {
    choice.Refuse = true;
    return choice;
  }
  // Counts from 928 to 1120 have already returned with the 1024 button, so the warning is left for
  // custom sizes from 1121 up to kISMMaxPixels.
  choice.WarnLarge = choice.Pixels > 1000;
  return choice;
}

TISMElementShifts ISMElementShifts(const TReassignmentVector& VectorsNm, double PixelNm) {
  TISMElementShifts result;
  for (size_t e = 0; e < VectorsNm.size(); ++e) {
    const float x = static_cast<float>(VectorsNm[e].X / PixelNm);
    const float y = static_cast<float>(VectorsNm[e].Y / PixelNm);
    TPixelShift shift;
    // Both axes must round, or the whole element stays unshifted. 150 nm at 60 nm per pixel keeps
    // 2.5 in Shifts and 2 in Table; a zero PixelNm gives no finite quotient and lands in Failed.
    if (RoundShift(x, shift.X) && RoundShift(y, shift.Y)) {
      result.Shifts[e] = {x, y};
      result.Table[e] = shift;
    } else {
      // An element that cannot be shifted adds its photons unshifted, in the image as in its record.
      result.Shifts[e] = {};
      result.Table[e] = {};
      result.Failed.push_back(static_cast<int32_t>(e));
    }
  }
  return result;
}

void ScaleISMVectors(TReassignmentVector& Vectors, float D, float ScaleX, float ScaleY) {
  // D = 0 gives the factor 1 and leaves the vectors as they are; D = 0.5 with a scale of 0.1 gives
  // 1.05.
  const float fx = D * ScaleX + 1, fy = D * ScaleY + 1;
  for (TPointF& v : Vectors) {
    v.X *= fx;
    v.Y *= fy;
  }
}

std::array<uint8_t, 256> ISMElementMap(const std::function<int32_t(int32_t LogChannel)>& RealInput,
                                       int32_t FirstInput) {
  std::array<uint8_t, 256> map;
  map.fill(kNoISMElement);
  if (!RealInput) return map;
  for (int32_t c = 1; c < 256; ++c) {
    // The cast wraps small negative differences to large bytes, so one comparison covers both
    // ends: a missing channel (-1) with FirstInput 1 gives -2, which becomes 254 and maps to
    // kNoISMElement.
    const auto element = static_cast<uint8_t>(RealInput(c) - FirstInput);
    map[static_cast<size_t>(c)] = element > kISMDetectorCount - 1 ? kNoISMElement : element;
  }
  return map;
}

std::string ISMBestPerformanceText(bool PiezoWhileGalvoExists, bool ObjectiveNotOil100) {
  std::string text;
  if (PiezoWhileGalvoExists)
    text =
        "For best ISM performance, Tovasel is recommended. If you choose the piezo scanner, please note that also "
        "the ISM Magnification will have to be changed.\r\n\r\n";
  if (ObjectiveNotOil100)
    text +=
        "For best ISM performance, an oil objective (100x, NA1.45) is recommended. If you choose the water "
        "objective (60x/NA1.2), please note that also the ISM Magnification will have to be changed. Other "
        "objectives are not supported at all for ISM.\r\n\r\n";
  return text;
}

}  // namespace vsk

#pragma once
// The rules of the ISM-FLIM type without a window: the pixel counts that sample the scan at the
// array's resolution, the checks of a start with the optimised resolution, the pixel shifts of
// the array elements from their reassignment vectors, the map from logical channel to array
// element, and the texts that recommend scanner and objective.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data/ISMTypes.h"
#include "engine/SDVRWriterAnalysis.h"

namespace vsk {

inline constexpr int32_t kISMMaxPixels = 4096;
// No array element feeds the logical channel.
inline constexpr uint8_t kNoISMElement = 255;

// n = 2 × Round(FastLength / 40 nm), at least 10 (FastLength in metres).
int32_t OptimizedISMPixels(double FastLength);
// The size button (64, 128, 256, 512 or 1024) within about 9 % of Pixels; 0: a custom size.
int32_t ISMSizeButtonFor(int32_t Pixels);
// m = Round(FastLength / 20 nm).
int32_t ISMNyquistPixels(double FastLength);
// The size button that samples the scan at 20 nm: 64 up to 70 px, then 128, 256, 512, 1024.
int32_t ISMRecommendedSize(double FastLength);

// What a start with the optimised resolution does about its pixel count.
enum TISMPixelCheck : uint8_t { ipcPass, ipcAskLongScan, ipcRefuse };
TISMPixelCheck CheckOptimizedISMPixels(double FastLength, int32_t FastPixels);

// The hidden "ISM Imaging" button's choice: a size button, or a custom size (with the warning of
// a very large image), or nothing with the error of an image beyond the largest size.
struct TISMPxChoice {
  int32_t Button = 0;  // 0: custom
  int32_t Pixels = 0;
  bool WarnLarge = false;
  bool Refuse = false;
};
TISMPxChoice ISMPxButtonChoice(double FastLength);

// The element shifts at one pixel size: per element the vector in pixels as a float pair (what
// the image keeps) and rounded to integers, halves to even (what the writer shifts by). An
// element whose shift does not round (not a number, out of range) gets (0, 0) in both and is
// listed in Failed.
struct TISMElementShifts {
  TReassignmentVector Shifts{};
  TReassignmentTable Table{};
  std::vector<int32_t> Failed;
};
TISMElementShifts ISMElementShifts(const TReassignmentVector& VectorsNm, double PixelNm);

// A motorized lens away from its calibrated position by D scales each vector by (D·Sx + 1,
// D·Sy + 1).
void ScaleISMVectors(TReassignmentVector& Vectors, float D, float ScaleX, float ScaleY);

// The array element of each logical channel 1 to 255: its real TCSPC input (RealInput, -1 when
// the channel does not exist) minus the array's first input, as a byte; above 22 and for entry 0
// kNoISMElement.
std::array<uint8_t, 256> ISMElementMap(const std::function<int32_t(int32_t LogChannel)>& RealInput,
                                       int32_t FirstInput);

// The advice before an ISM run (empty when there is none): the galvo scanner when the piezo one
// is in use and a galvo exists, and the 100× oil objective when another one is in place.
std::string ISMBestPerformanceText(bool PiezoWhileGalvoExists, bool ObjectiveNotOil100);

// The start checks' texts.
inline constexpr const char* kISMTooManyPixels =
    "The scan will be aborted due to the high px number. Please choose either a smaller scan range or a "
    "smaller px number.";
inline constexpr const char* kISMLongScan = "Please note that due to the chosen high px number the scan will take longer.";
inline constexpr const char* kISMLensCheckFailed = "Error Checking for ISM Lens";
inline constexpr const char* kISMLensNotOptimal =
    "The current lens is not optimal for this objective and scanner combination.\r\nDo you want to change the "
    "lens now?";

}  // namespace vsk

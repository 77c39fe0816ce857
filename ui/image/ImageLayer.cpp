/*
 * Stores the pixels of one image layer by column, as FData[x][y], and fills them from buffers that
 * run line by line. It also keeps the histogram, the averages per ROI and the display properties.
 * Methods that change the size or the pixels call SettleBeforeChange first, so that deferred
 * statistics are dealt with before the data they depend on changes. Both fills check the whole
 * buffer before the first write, so a refused call leaves the pixels as they were.
 */
#include "ui/image/ImageLayer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "ui/image/ClampedValue.h"

namespace vsk {

namespace {

// Whether `count` values, `modulus` apart, can be read from a buffer of `size` values.
bool BufferHolds(size_t size, int64_t count, int32_t modulus) {
  // The last value read is at (count - 1) * modulus; dividing instead of multiplying rules out an
  // overflow. Four values 3 apart end at index 9, so size 10 passes (3 <= 9 / 3) and size 9 fails
  // (3 > 8 / 3 = 2). The modulus must be at least 1, which the callers test before.
  return count == 0 ||
         (size > 0 && static_cast<uint64_t>(count) - 1 <= (size - 1) / static_cast<uint64_t>(modulus));
}

}  // namespace

// Pixels inside both the old and the new size keep their values and added ones are 0. Negative
// lengths count as 0.
void TImageLayer::SetDataLength(int32_t lenX, int32_t lenY) {
  SettleBeforeChange();
  FWidth = std::max(lenX, 0);
  FHeight = std::max(lenY, 0);
  FData.resize(static_cast<size_t>(FWidth));
  for (auto& column : FData) column.resize(static_cast<size_t>(FHeight), 0.0f);
}

bool TImageLayer::FillData(std::span<const float> source, int32_t firstLine, int32_t lineNumbers,
                           int32_t modulus) {
  SettleBeforeChange();
  if (modulus < 1 || firstLine < 0 || lineNumbers < 1 || firstLine >= FHeight || source.empty()) return false;
  const int32_t lastLine = static_cast<int32_t>(std::min<int64_t>(int64_t{firstLine} + lineNumbers, FHeight));
  if (!BufferHolds(source.size(), int64_t{lastLine - firstLine} * FWidth, modulus)) return false;
  size_t pos = 0;
  for (int32_t y = firstLine; y < lastLine; ++y)
    for (int32_t x = 0; x < FWidth; ++x) {
      FData[static_cast<size_t>(x)][static_cast<size_t>(y)] = ClampedValue(source[pos]);
      pos += static_cast<size_t>(modulus);
    }
  return true;
}

bool TImageLayer::FillData(std::span<const float> source, int32_t firstLine, int32_t lineNumbers,
                           int32_t modulus, int32_t binning) {
  SettleBeforeChange();
  if (binning < 1 || modulus < 1 || firstLine < 0 || lineNumbers < 1 || firstLine >= FHeight ||
      source.empty())
    return false;
  const int64_t end = std::min<int64_t>(int64_t{firstLine} + lineNumbers, FHeight);
  // Rounded up, so a partial block at the edge has a source value of its own: width 10 with
  // binning 4 needs three columns, starting at 0, 4 and 8.
  const int64_t rows = (end - firstLine + binning - 1) / binning;
  const int64_t columns = (int64_t{FWidth} + binning - 1) / binning;
  if (!BufferHolds(source.size(), rows * columns, modulus)) return false;
  size_t pos = 0;
  for (int64_t y = firstLine; y < end; y += binning)
    for (int64_t x = 0; x < FWidth; x += binning) {
      const float value = ClampedValue(source[pos]);
      pos += static_cast<size_t>(modulus);
      for (int64_t dx = 0; dx < binning; ++dx) {
        // The bounds keep an edge block inside the image. In the block at 8 of width 10, offsets 2
        // and 3 write column 9 again with the same value.
        auto& column = FData[static_cast<size_t>(std::min<int64_t>(x + dx, FWidth - 1))];
        for (int64_t dy = 0; dy < binning; ++dy)
          column[static_cast<size_t>(std::min<int64_t>(y + dy, FHeight - 1))] = value;
      }
    }
  return true;
}

void TImageLayer::SetHistogramLength(int32_t len) {
  SettleOwn();
  FHistogram.resize(static_cast<size_t>(std::max(len, 0)), 0.0);
}

// Checks only that the entry exists, not whether its value was ever set.
double TImageLayer::GetROIAvgValue(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= FROIIntegrated.size())
    throw std::out_of_range("TImageLayer.GetROIAvgValue: no average of ROI " + std::to_string(index));
  return FROIIntegrated[static_cast<size_t>(index)].Value;
}

void TImageLayer::SetROIAvgValue(int32_t index, double value) {
  if (index < 0) throw std::out_of_range("TImageLayer.SetROIAvgValue: no ROI " + std::to_string(index));
  // Growing for a high index also creates the entries below it; only the addressed one is marked
  // as calculated.
  if (static_cast<size_t>(index) >= FROIIntegrated.size())
    FROIIntegrated.resize(static_cast<size_t>(index) + 1);
  TROIValue& entry = FROIIntegrated[static_cast<size_t>(index)];
  entry.Value = value;
  entry.Iscalculated = true;
}

// Takes over size and description but no pixel values, histogram or ROI averages. The layer's own
// pixels remain where the sizes overlap.
void TImageLayer::CopyPropertiesFrom(const TImageLayer* source) {
  if (!source) return;
  SetDataLength(source->FWidth, source->FHeight);  // settles deferred statistics first
  FBinning = source->FBinning;
  FX0 = source->FX0;
  FY0 = source->FY0;
  FZ0 = source->FZ0;
  FPixelResolution = source->FPixelResolution;
  FRawDataGUID = source->FRawDataGUID;
  FResultFileGUID = source->FResultFileGUID;
  FName = source->FName;
  FCreatorITFLink = source->FCreatorITFLink;
  FImgAnaITFLink = source->FImgAnaITFLink;
  FAnaDispName = source->FAnaDispName;
  FAnaIdent = source->FAnaIdent;
  FAnalysisParam = source->FAnalysisParam;
  FFrameNumber = source->FFrameNumber;
  FDataUnit = source->FDataUnit;
  FDataPrefix = source->FDataPrefix;
  SetOoM(source->GetOoM());
  FDataDecimals = source->FDataDecimals;
  FImageLayerKind = source->FImageLayerKind;
  FColor = source->FColor;
  FIsInteger = source->FIsInteger;
  FDoDraw = source->FDoDraw;
  FSeriesParameter = source->FSeriesParameter;
}

TImageLayerType TImageLayer::GetImageLayerType() const {
  switch (FImageLayerKind) {
    case ilkRainbow:
      return iltModulated;
    case ilkIntensity:
    case ilkRGB:
      return iltIntensity;
  }
  // Reached by every kind without a case above.
  return iltNone;
}

// Zero and negative magnitudes read as 1, the same rule the setter applies, so a scale by this
// factor never wipes out or flips the values.
float TImageLayer::GetOoM() const {
  return FDataOrderOfMagnitude <= 0 ? 1.0f : FDataOrderOfMagnitude;
}

void TImageLayer::SetOoM(float value) {
  FDataOrderOfMagnitude = value <= 0 ? 1.0f : value;
}

}  // namespace vsk

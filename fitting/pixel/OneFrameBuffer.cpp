#include "fitting/pixel/OneFrameBuffer.h"

#include <algorithm>

namespace vsk {

void TOneFrameBuffer::SetImageSize(int32_t ax, int32_t ay) {
  const int32_t nx = std::max(ax, 0), ny = std::max(ay, 0);
  // Records keep their place in the image when it changes its width.
  std::vector<TOFBHistogram> resized(static_cast<size_t>(nx) * static_cast<size_t>(ny));
  for (int32_t y = 0; y < std::min(ny, Fy); ++y)
    for (int32_t x = 0; x < std::min(nx, Fx); ++x)
      resized[static_cast<size_t>(y) * static_cast<size_t>(nx) + static_cast<size_t>(x)] = Histogram(y, x);
  FImageHistograms = std::move(resized);
  Fx = nx;
  Fy = ny;
}

void TOneFrameBuffer::TakeHistograms(TOFBHistoMatrix& decays) {
  Fx = static_cast<int32_t>(decays.Pixels());
  Fy = static_cast<int32_t>(decays.size());
  FImageHistograms = decays.Release();
}

bool TOneFrameBuffer::NeedReload(int32_t aFrameNumber, int32_t aChannelNumber) const {
  return !(Populated && aFrameNumber == FrameNumber && aChannelNumber == ChannelNumber);
}

bool TOneFrameBuffer::FillFromImageDecay(const THistogramPicture& image, int32_t numBins, int32_t frameNumber,
                                         int32_t channelNumber) {
  Populated = false;
  if (numBins < 1 || numBins > kOFBHistogramBins || numBins > kSDVRMaxBins) return false;
  const auto columns = static_cast<int32_t>(image.size());
  const auto lines = columns > 0 ? static_cast<int32_t>(image[0].size()) : 0;
  for (const THistogramLine& column : image)
    if (static_cast<int32_t>(column.size()) != lines) return false;
  SetImageSize(columns, lines);
  for (int32_t x = 0; x < columns; ++x)
    for (int32_t y = 0; y < lines; ++y) {
      const THistogram& h = image[static_cast<size_t>(x)][static_cast<size_t>(y)];
      TOFBHistogram& r = Histogram(y, x);
      r.NumCyclesEff = h.NumCyclesEff;
      for (int32_t k = 0; k < kOFBHistogramBins; ++k)
        r.Data[static_cast<size_t>(k)] = k < numBins ? SaturatedCount(h.Data[static_cast<size_t>(k)]) : uint16_t{0};
    }
  FrameNumber = frameNumber;
  ChannelNumber = channelNumber;
  Populated = true;
  return true;
}

}  // namespace vsk

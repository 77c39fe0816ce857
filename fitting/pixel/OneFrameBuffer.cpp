/*
 * Keeps the decays of one frame together with the frame and channel they came from, so that a
 * caller can ask NeedReload before loading again. The three ways to size or fill the buffer keep
 * Fx and Fy equal to the matrix's width and height, which readers use as their bounds.
 */
#include "fitting/pixel/OneFrameBuffer.h"

#include <algorithm>

namespace vsk {

void TOneFrameBuffer::SetImageSize(int32_t ax, int32_t ay) {
  Fx = std::max(ax, 0);
  Fy = std::max(ay, 0);
  // Decays keep their place in the image when it changes its width.
  FImageHistograms.Resize(Fy, Fx);
}

void TOneFrameBuffer::TakeHistograms(TOFBHistoMatrix& decays) {
  // The size is read before the move, while the source still holds its lines.
  Fx = static_cast<int32_t>(decays.Pixels());
  Fy = static_cast<int32_t>(decays.size());
  FImageHistograms = std::move(decays);
}

bool TOneFrameBuffer::NeedReload(int32_t aFrameNumber, int32_t aChannelNumber) const {
  return !(Populated && aFrameNumber == FrameNumber && aChannelNumber == ChannelNumber);
}

bool TOneFrameBuffer::FillFromImageDecay(const THistogramPicture& image, int32_t numBins, int32_t frameNumber,
                                         int32_t channelNumber) {
  // Cleared first, so each early return leaves a buffer that NeedReload asks to load again.
  Populated = false;
  if (numBins < 1 || numBins > kOFBHistogramBins || numBins > kSDVRMaxBins) return false;
  const auto columns = static_cast<int32_t>(image.size());
  const auto lines = columns > 0 ? static_cast<int32_t>(image[0].size()) : 0;
  for (const THistogramLine& column : image)
    if (static_cast<int32_t>(column.size()) != lines) return false;
  Fx = columns;
  Fy = lines;
  FImageHistograms.Assign(lines, columns);
  // The source is indexed by column first and the matrix by line first, so the indices change
  // places here.
  for (int32_t x = 0; x < columns; ++x)
    for (int32_t y = 0; y < lines; ++y)
      FImageHistograms.Add(static_cast<size_t>(y), static_cast<size_t>(x),
                           image[static_cast<size_t>(x)][static_cast<size_t>(y)].Data.data(),
                           static_cast<size_t>(numBins));
  FrameNumber = frameNumber;
  ChannelNumber = channelNumber;
  Populated = true;
  return true;
}

}  // namespace vsk

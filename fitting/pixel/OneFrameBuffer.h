#pragma once
// The per-pixel decays of one image frame, as the imaging windows load them for a pixel fit:
// one 128-bin decay per pixel, indexed [line][pixel], with the bin widths of the decay and the
// time resolution of one raw bin.

#include <cstdint>
#include <vector>

#include "engine/SDVRLoader.h"
#include "ui/image/FLIMLoaderJob.h"

namespace vsk {

class TOneFrameBuffer {
 public:
  TOneFrameBuffer() = default;

  int32_t PixX() const { return Fx; }
  int32_t PixY() const { return Fy; }
  float DecayResolution() const { return FDecayResolution; }
  void SetDecayResolution(float value) { FDecayResolution = value; }
  const std::vector<int32_t>& Binning() const { return FBinning; }
  void SetBinning(std::vector<int32_t> value) { FBinning = std::move(value); }

  // Negative sizes count as 0; new records are zero.
  void SetImageSize(int32_t ax, int32_t ay);
  // False only when the buffer holds exactly that frame of that channel.
  bool NeedReload(int32_t aFrameNumber, int32_t aChannelNumber) const;

  // The counts of pixel `pixel` of line `line`, both inside the image, as the fits and the phasor
  // read them.
  TOFBCounts Counts(int32_t line, int32_t pixel) const {
    return FImageHistograms.Counts(static_cast<size_t>(line), static_cast<size_t>(pixel));
  }
  // A copy of that pixel's decay.
  TOFBHistogram Histogram(int32_t line, int32_t pixel) const {
    return FImageHistograms.Histogram(static_cast<size_t>(line), static_cast<size_t>(pixel));
  }
  const TOFBHistoMatrix& Decays() const { return FImageHistograms; }
  // Sets bin `bin` of a pixel from a count of any size: larger counts than 65,535 stay at 65,535
  // instead of wrapping round to a few photons.
  void SetCount(int32_t line, int32_t pixel, int32_t bin, uint64_t count) {
    FImageHistograms.SetCount(static_cast<size_t>(line), static_cast<size_t>(pixel), static_cast<size_t>(bin),
                              count);
  }

  // Takes over the loader's decays of an image as they stand, its size with them; `decays` is left
  // empty.
  void TakeHistograms(TOFBHistoMatrix& decays);

  // Takes an image of the per-pixel loader ([column][line], 32-bit counts): the image's size,
  // the first `numBins` bins of every pixel (at most 128), saturated at 65,535. False when the
  // image is ragged or numBins is outside 1 .. 128; the buffer then stays unpopulated.
  bool FillFromImageDecay(const THistogramPicture& image, int32_t numBins, int32_t frameNumber,
                          int32_t channelNumber);

  bool Populated = false;
  int32_t FrameNumber = -1;
  int32_t ChannelNumber = 0;

 private:
  int32_t Fx = 0;
  int32_t Fy = 0;
  float FDecayResolution = 0;
  std::vector<int32_t> FBinning;
  TOFBHistoMatrix FImageHistograms;  // Fy lines of Fx decays
};

// What a pixel fit knows of the image: its size, the edge of a summed pixel block and the image
// lines of one run.
#pragma pack(push, 1)
struct TImgFitProps {
  int32_t PixX = 0;
  int32_t PixY = 0;
  int32_t PixBinning = 0;
  int32_t NumberLinesPerRun = 0;
};
#pragma pack(pop)
static_assert(sizeof(TImgFitProps) == 16);

}  // namespace vsk

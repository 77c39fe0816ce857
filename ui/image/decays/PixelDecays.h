#pragma once
// What the imaging windows fit decays with: the per-pixel decay cache of the integrated frame,
// read by the lifetime-image loader, the decays of a ROI (all its pixels, and a reproducible
// sample of the image's pixels carrying about 10^6 photons), and the start-value fit of a decay.

#include <memory>
#include <string>
#include <vector>

#include "data/ChannelSet.h"
#include "fitting/InitFLIMBase.h"
#include "fitting/pixel/OneFrameBuffer.h"
#include "ui/image/FLIMLoaderJob.h"
#include "ui/image/ImageLayer.h"
#include "ui/image/ROIs.h"

namespace vsk {

class TROIDecayFit;
class TVMRSDVRFile;

// What a load of the per-pixel decay cache needs from its window.
struct TPixelDecayRequest {
  TVMRSDVRFile* SDVRFile = nullptr;  // not owned
  TChannelSet Channels;              // the photon channels of the loaded result
  int32_t ChannelNumber = 0;         // the analysis channel the cache is for
  int32_t FirstISMTCSPCChannel = -1;  // an ISM result from 0 on
  std::vector<TDoublePoint> ISMRAVec;  // per detector element, in pixels
  std::vector<int32_t> BinWidths;      // of the cache
  // The layers whose properties the loader's target layers copy; may be null.
  const TImageLayer* IntensityLayer = nullptr;
  const TImageLayer* FastLTLayer = nullptr;
};

// The cache of the file's frames summed; null with the reason in `error` when the load failed
// (an empty channel set, a job the loader refused, a file it could not read). An ISM load also
// hands over the intensity of each detector element in `ismIntensityCube` when it is given.
std::unique_ptr<TOneFrameBuffer> LoadPixelDecayCache(const TPixelDecayRequest& request, std::string& error,
                                                     TInt643DMatrix* ismIntensityCube = nullptr);

// The loader's decays go into `cache` as a width x height image: taken over as they stand when
// they have that size (`decays` is then left empty), else copied where they overlap it.
void TakePixelDecays(TOFBHistoMatrix& decays, TOneFrameBuffer& cache, int32_t width, int32_t height);

// The two decays of the ROI whose pixels are `roi` ([x][y]) over a width x height image: every
// ROI pixel into the entry's OrgDecay, the ROI pixels of the reduced-statistics sample into its
// Decay.
void CalcROIDecay(const TOneFrameBuffer& cache, const TBoolMatrix& roi, int32_t width, int32_t height,
                  TROIDecayFit& entry);

// The settings of a start-value fit of one decay.
struct TInitFitSettings {
  std::vector<int32_t> Mask;  // applied only when as long as the decay
  bool DoFRET = false;
  int32_t Donor = 0;
  int32_t QuDonor = 0;
  bool Tail = false;
};
inline constexpr int32_t kInitFitMaxExponentials = 5;

// Builds the start-value fitter of a decay (the tail variant with Tail) and runs its estimate.
std::unique_ptr<TInitFLIMBase> InitFitDecay(const std::vector<float>& decay, const std::vector<int32_t>& binWidths,
                                            const std::vector<float>& timeAxis, double resolution,
                                            const TInitFitSettings& settings);

}  // namespace vsk

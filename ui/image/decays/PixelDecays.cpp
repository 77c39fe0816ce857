/*
 * Builds the per-pixel decay cache of an image and derives from it the decays and start values
 * that lifetime fits begin with. LoadPixelDecayCache configures a loader job, runs it to
 * completion and passes its histograms through TakePixelDecays into a new cache. CalcROIDecay then
 * reads such a cache, working on image lines in parallel, and fills a ROI entry with a sampled and
 * a full decay. InitFitDecay stands apart from the cache: it takes a plain decay vector and
 * returns a fitter whose estimate has already run.
 */
#include "ui/image/decays/PixelDecays.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <utility>

#include "data/VMRRawDataFile.h"
#include "engine/SDVRLoader.h"
#include "fitting/InitFLIM.h"
#include "foundation/WorkerPool.h"
#include "ui/image/FLIMLoader.h"
#include "ui/image/ImageFrames.h"

namespace vsk {

namespace {

// A null source leaves the new layer at its defaults, so callers can pass optional layers
// unchecked.
std::unique_ptr<TImageLayer> LayerLike(const TImageLayer* source) {
  auto layer = std::make_unique<TImageLayer>();
  if (source) layer->CopyPropertiesFrom(source);
  return layer;
}

}  // namespace

std::unique_ptr<TOneFrameBuffer> LoadPixelDecayCache(const TPixelDecayRequest& request, std::string& error,
                                                     TInt643DMatrix* ismIntensityCube) {
  // Cleared first, so text left from an earlier call cannot be taken for a failure of this one.
  error.clear();
  if (request.Channels.none()) {
    error = "Unknown analysis type when trying to load PixelDecayCaches";
    return nullptr;
  }
  const bool ism = request.FirstISMTCSPCChannel >= 0;
  std::unique_ptr<TFLIMLoaderJob> job;
  if (ism) {
    auto ismJob = std::make_unique<TFLJobISM>();
    ismJob->SetFirstISMChannel(request.FirstISMTCSPCChannel);
    for (int32_t k = 0; k < kISMElements && k < static_cast<int32_t>(request.ISMRAVec.size()); ++k) {
      // The shift slot lies one below the element's channel: with a first channel of 3, element 0
      // goes to slot 2 and element 4 to slot 6. The clamp keeps the index within 0 to 255.
      TRAShiftPoint& p = ismJob->RAVector()[static_cast<size_t>(std::clamp(request.FirstISMTCSPCChannel + k - 1, 0, 255))];
      p.X = static_cast<int32_t>(std::nearbyint(request.ISMRAVec[static_cast<size_t>(k)].X));
      p.Y = static_cast<int32_t>(std::nearbyint(request.ISMRAVec[static_cast<size_t>(k)].Y));
    }
    job = std::move(ismJob);
  } else {
    job = std::make_unique<TFLIMLoaderJob>();
  }
  job->AddFrSDVR(-1, request.SDVRFile);
  TFLIMLoaderTasks tasks{fltCalcOFB};
  if (ism) tasks.Include(fltCalcISMIntensity);
  // The loader's layers are its own scratch: the cache keeps only the decays.
  std::unique_ptr<TImageLayer> intensity = LayerLike(request.IntensityLayer);
  std::unique_ptr<TImageLayer> fast = LayerLike(request.FastLTLayer);
  std::unique_ptr<TImageLayer> confocal;
  // The job receives raw pointers, so these layers and the confocal one below must stay in scope
  // until the loader has finished.
  job->SetImgLayer(intensity.get(), fast.get(), false);
  job->SetJobTasks(tasks);
  if (ism) {
    confocal = LayerLike(intensity.get());
    static_cast<TFLJobISM*>(job.get())->SetConfLayer(confocal.get());
  }
  job->SetLogChs(request.Channels);

  TFLIMLoader loader(job.get());
  loader.Start();
  // Blocks until the load ends; the error text, the histograms and the ISM cube are read only
  // after this.
  loader.WaitFor();
  if (!loader.LastError().empty()) {
    error = loader.LastError();
    return nullptr;
  }
  // The loader ran, so the file has its loader.
  auto* sdvr = dynamic_cast<TSDVRLoader*>(request.SDVRFile->GetSDVR());

  auto cache = std::make_unique<TOneFrameBuffer>();
  cache->Populated = true;
  cache->FrameNumber = -1;
  cache->ChannelNumber = request.ChannelNumber;
  cache->SetBinning(request.BinWidths);
  cache->SetDecayResolution(static_cast<float>(sdvr->DecayResolution()));
  TakePixelDecays(job->OFBMatrix(), *cache, sdvr->ImageSize().cx, sdvr->ImageSize().cy);
  // The cube is moved out of the job, which is about to be destroyed. The cast holds because `ism`
  // also chose the job's class.
  if (ism && ismIntensityCube) *ismIntensityCube = std::move(static_cast<TFLJobISM*>(job.get())->ISMIntensity());
  return cache;
}

void TakePixelDecays(TOFBHistoMatrix& decays, TOneFrameBuffer& cache, int32_t width, int32_t height) {
  // The signs are tested before the casts, since a height of -1 would turn into a huge size_t.
  if (width >= 0 && height >= 0 && decays.size() == static_cast<size_t>(height) &&
      decays.Pixels() == static_cast<size_t>(width)) {
    cache.TakeHistograms(decays);
    return;
  }
  // No decay of an earlier image stays.
  TOFBHistoMatrix copy = decays;
  // Only the copy is resized, so on this path the caller's matrix keeps its contents.
  copy.Resize(height, width);
  cache.TakeHistograms(copy);
}

// Needs two passes over the image: the ROI's photon total must be known before the sample can be
// marked, and only then can the histograms be summed.
void CalcROIDecay(const TOneFrameBuffer& cache, const TBoolMatrix& roi, int32_t width, int32_t height,
                  TROIDecayFit& entry) {
  constexpr size_t kLength = kOFBHistogramBins;
  const int32_t W = std::max(width, 0), H = std::max(height, 0);
  // The mask is indexed [x][y] but the cache by (y, x). Pixels outside either one count as not in
  // the ROI, so a mask smaller than the image is accepted.
  auto inROI = [&](int32_t x, int32_t y) {
    return static_cast<size_t>(x) < roi.size() && static_cast<size_t>(y) < roi[static_cast<size_t>(x)].size() &&
           roi[static_cast<size_t>(x)][static_cast<size_t>(y)] && x < cache.PixX() && y < cache.PixY();
  };
  // Sums per line, added up afterwards, rather than a shared atomic per count.
  std::vector<int64_t> lineCounts(static_cast<size_t>(H), 0);
  ParallelFor(H, [&](int64_t y64, int32_t) {
    const auto y = static_cast<int32_t>(y64);
    int64_t n = 0;
    for (int32_t x = 0; x < W; ++x)
      if (inROI(x, y)) n += static_cast<int64_t>(cache.Counts(y, x).Sum());
    lineCounts[static_cast<size_t>(y)] = n;
  });
  int64_t pcoo = 0;
  for (int64_t n : lineCounts) pcoo += n;
  int64_t marked = 0;
  // A ROI without photons passes 1 instead of 0 as the total.
  const std::vector<std::vector<uint8_t>> statMask = MarkStatPixels(W, H, std::max<int64_t>(pcoo, 1), marked);

  std::vector<std::array<int64_t, kLength>> sampled(static_cast<size_t>(H)), all(static_cast<size_t>(H));
  // Each line adds into its own pair of histograms, so the workers need no locking.
  ParallelFor(H, [&](int64_t y64, int32_t) {
    const auto y = static_cast<int32_t>(y64);
    auto& s = sampled[static_cast<size_t>(y)];
    auto& a = all[static_cast<size_t>(y)];
    s.fill(0);
    a.fill(0);
    for (int32_t x = 0; x < W; ++x) {
      if (!inROI(x, y)) continue;
      const bool used = statMask[static_cast<size_t>(y)][static_cast<size_t>(x)] != 0;
      cache.Counts(y, x).Visit([&](const auto* data) {
        for (size_t i = 0; i < kLength; ++i) {
          a[i] += data[i];
          if (used) s[i] += data[i];
        }
      });
    }
  });
  std::vector<float> decay(kLength, 0.0f);
  std::vector<int32_t> orgDecay(kLength, 0);
  // Merged on one thread after the parallel pass, so the order of the float additions does not
  // depend on scheduling.
  for (int32_t y = 0; y < H; ++y)
    for (size_t i = 0; i < kLength; ++i) {
      decay[i] += static_cast<float>(sampled[static_cast<size_t>(y)][i]);
      orgDecay[i] += static_cast<int32_t>(all[static_cast<size_t>(y)][i]);
    }
  entry.SetDecay(decay);
  entry.SetOrgDecay(orgDecay);
}

std::unique_ptr<TInitFLIMBase> InitFitDecay(const std::vector<float>& decay, const std::vector<int32_t>& binWidths,
                                            const std::vector<float>& timeAxis, double resolution,
                                            const TInitFitSettings& settings) {
  std::unique_ptr<TInitFLIMBase> fit;
  if (settings.Tail)
    fit = std::make_unique<TInitFLIMTail>(kInitFitMaxExponentials, decay, binWidths, timeAxis, resolution, true);
  else
    fit = std::make_unique<TInitFLIM>(kInitFitMaxExponentials, decay, binWidths, timeAxis, resolution, true);
  // Donor and QuDonor are ignored unless DoFRET is set.
  if (settings.DoFRET) {
    fit->SetDoFret(1);
    fit->SetDonor(settings.Donor);
    fit->SetQuDonor(settings.QuDonor);
  }
  // The length is compared with the fitter's own decay; a mask of 100 entries for a decay of 128
  // bins is dropped without an error.
  if (!settings.Mask.empty() && settings.Mask.size() == fit->GetDecay().size()) fit->SetDecayMask(settings.Mask);
  // Runs last, so that the FRET settings and the mask are in place for the estimate.
  fit->EstimateInit();
  return fit;
}

}  // namespace vsk

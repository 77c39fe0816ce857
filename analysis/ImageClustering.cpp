/*
 * Turns the amplitude layers of a lifetime fit into a matrix with one row per pixel and one column
 * per component, and hands it to a new cluster thread. All checks come first, so a frame that
 * cannot be clustered yields null before any thread exists. The caller owns the running thread
 * that is returned.
 */
#include "analysis/ImageClustering.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fitting/InitFLIM.h"
#include "ui/image/ImageFrames.h"
#include "ui/image/ImagingHelperFunctions.h"

namespace vsk {

std::unique_ptr<TClusterThread> ClusterDecays(TImageFrame* frame, int32_t ch, int32_t kMin, int32_t kMax) {
  if (!frame) return nullptr;
  auto* flim = GetAnaInterface<TFLIM>(frame, ch);
  if (!flim || !flim->LayerIndex()) return nullptr;
  // The matrix takes the frame's count of columns and the layers the fit's: only a frame whose
  // count is the fit's gives a matrix that holds every amplitude.
  const int32_t m = frame->NumExp();
  if (m < 1 || m != flim->NumExp()) return nullptr;
  std::vector<const TImageLayer*> amps;
  for (int32_t i = 0; i < m; ++i) {
    const TImageLayer* amp = flim->GetAmp(i);
    // An amplitude layer counts only while it is among the frame's own layers; one absent layer
    // rejects the whole clustering, as its column would have no data.
    if (!amp || frame->IndexOf(amp) < 0) return nullptr;
    amps.push_back(amp);
  }
  const int32_t w = amps[0]->Width(), h = amps[0]->Height();
  const TImageLayer *intensity = frame->GetIntensity(ch), *fastLT = frame->GetFastLT(ch);
  const TDecayData* decays = frame->GetDecayData(ch);
  if (w < 1 || h < 1 || !intensity || !fastLT || !decays || !decays->OverallFit()) return nullptr;

  auto thread = std::make_unique<TClusterThread>();
  thread->FDataWidth = w;
  thread->FDataHeight = h;
  thread->FNumPixels = w * h;
  thread->FNumExp = m;
  thread->FAmpMat.Assign(static_cast<size_t>(w) * static_cast<size_t>(h), static_cast<size_t>(m));
  for (int32_t j = 0; j < m; ++j) {
    // Rows follow the image line by line: at a width of 100, pixel (5, 2) is row 205. Mean and
    // deviation are appended in the same component order, so index j means the same in all three.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        thread->FAmpMat[static_cast<size_t>(x + w * y)][static_cast<size_t>(j)] =
            static_cast<float>(LayerValueAt(*amps[static_cast<size_t>(j)], x, y));
    thread->FAmpMean.push_back(amps[static_cast<size_t>(j)]->Stats().ScaleMean());
    thread->FAmpSdev.push_back(amps[static_cast<size_t>(j)]->Stats().ScaleStdDev());
  }
  auto fit = std::make_unique<TInitFLIM>();
  fit->Assign(decays->OverallFit());
  thread->InitFLIM = std::move(fit);
  thread->FIntensity = intensity->Data();
  thread->FFastLT = fastLT->Data();
  thread->ActiveFrame = frame;
  thread->FActiveChannel = ch;
  thread->MaxNumPixels = 10000;
  // The step grows with the image: 512 x 512 pixels give 262144 / 10000, rounded to 26, while 50 x
  // 50 would round to 0 and is raised to 1. The product is formed in double so that it cannot
  // overflow an int32_t.
  thread->FSampling =
      std::max(1, static_cast<int32_t>(std::nearbyint(static_cast<double>(w) * h / thread->MaxNumPixels)));
  thread->MaxStandardScore = 5.0f;
  thread->DropLowestIntensCluster = true;
  thread->NumClustersMin = kMin + 1;
  thread->NumClustersMax = kMax + 1;
  thread->RandomState = 0;
  thread->InitMethod = kmiKmeansPP;
  thread->NumRuns = 10;
  thread->MaxIters = 500;
  // Starting comes last because the fields above are the thread's input and are set without a
  // lock.
  thread->Start();
  return thread;
}

}  // namespace vsk

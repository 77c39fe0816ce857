#pragma once
// The lifetime loader run alone on a photon file with the imaging windows' tasks, its pixel
// decays put into a decay cache and its whole-image decay fitted, as the windows do before their
// pixel fits: the reference of the benchmarks that open a live result in a window.

#include <memory>
#include <string>
#include <vector>

#include "data/VMRRawDataFile.h"
#include "engine/SDVRLoader.h"
#include "fitting/InitFLIMBase.h"
#include "fitting/pixel/OneFrameBuffer.h"
#include "ui/image/FLIMLoader.h"
#include "ui/image/ImageLayer.h"
#include "ui/image/decays/PixelDecays.h"

namespace vsk::bench {

// The loader on the file with the windows' tasks, into the intensity and fast-lifetime images and
// the job's pixel decays; the loader's error, empty when it read the file.
inline std::string RunLoaderAlone(TVMRSDVRFile* File, const TChannelSet& Channels, TImageLayer& Intensity,
                                  TImageLayer& Fast, TFLIMLoaderJob& Job) {
  Job.SetImgLayer(&Intensity, &Fast, false);
  Job.SetLogChs(Channels);
  Job.AddFrSDVR(-1, File);
  TFLIMLoaderTasks tasks{fltCalcOFB};
  tasks.Include(fltCalcReducedStats);
  Job.SetJobTasks(tasks);
  TFLIMLoader loader(&Job);
  loader.Start();
  loader.WaitFor();
  return loader.LastError();
}

struct TLoadedAlone {
  int32_t Width = 0, Height = 0;
  TOneFrameBuffer Cache;
  std::unique_ptr<TInitFLIMBase> Overall;
  std::string Error;
};

// False with the reason in Error.
inline bool LoadAndInitFitAlone(TVMRSDVRFile* File, const TChannelSet& Channels, bool DoFRET, int32_t Donor,
                                int32_t QuDonor, TLoadedAlone& Out) {
  auto* sdvr = File ? dynamic_cast<TSDVRLoader*>(File->GetSDVR()) : nullptr;
  if (!sdvr) {
    Out.Error = "the file did not open";
    return false;
  }
  TImageLayer intensity, fast;
  TFLIMLoaderJob job;
  Out.Error = RunLoaderAlone(File, Channels, intensity, fast, job);
  if (!Out.Error.empty()) return false;
  const int32_t W = Out.Width = sdvr->ImageSize().cx, H = Out.Height = sdvr->ImageSize().cy;
  TOneFrameBuffer& cache = Out.Cache;
  job.OFBMatrix().Resize(H, W);
  cache.TakeHistograms(job.OFBMatrix());
  cache.Populated = true;
  cache.FrameNumber = -1;
  const size_t n = job.RedDecay().size();
  std::vector<int32_t> widths(n, 1);
  std::vector<float> axis(n);
  for (size_t k = 0; k < n; ++k) axis[k] = static_cast<float>((k + 0.5) * sdvr->DecayResolution());
  cache.SetBinning(widths);
  cache.SetDecayResolution(static_cast<float>(sdvr->DecayResolution()));
  std::vector<int32_t> mask(n, 1);
  mask.back() = 0;
  Out.Overall = InitFitDecay(job.RedDecay(), widths, axis, sdvr->DecayResolution(),
                             {mask, DoFRET, Donor, QuDonor, false});
  if (!Out.Overall || !Out.Overall->IsCalculated()) {
    Out.Error = "the whole-image fit failed";
    return false;
  }
  return true;
}

// The pixel fit of the reference: one output layer of Width × Height per output of the fitter,
// fitted on this thread. The layers are returned, so they outlive the fit.
template <class TFitter>
std::vector<std::unique_ptr<TImageLayer>> FitIntoNewLayers(TFitter& Fitter, int32_t Width, int32_t Height) {
  std::vector<std::unique_ptr<TImageLayer>> layers;
  for (int32_t i = 0; i < Fitter.GetNumOutPutStruct(); ++i) {
    layers.push_back(std::make_unique<TImageLayer>());
    layers.back()->SetDataLength(Width, Height);
    Fitter.GetOutHandl()->AddLayer(layers.back().get());
  }
  Fitter.Fitdirect();
  return layers;
}

}  // namespace vsk::bench

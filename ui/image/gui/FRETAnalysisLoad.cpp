// The live load of the lifetime-FRET window, polled while the window keeps answering.

#include <QApplication>
#include <QCloseEvent>
#include <QString>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <limits>

#include "ui/image/gui/FRETAnalysisWin.h"
#include "data/ROIElement.h"
#include "data/VMRRawDataFile.h"
#include "engine/SDVRLoader.h"
#include "fitting/pixel/PixelatedPhasor.h"
#include "foundation/WorkerPool.h"
#include "foundation/gui/ProgressPanel.h"
#include "ui/image/FLIMLoader.h"
#include "ui/image/ImagingHelperFunctions.h"
#include "ui/image/OutputParams.h"
#include "ui/image/gui/ImageViewer.h"

namespace vsk {

void TFRETAnalysisWin::closeEvent(QCloseEvent* Event) {
  if (FLoading) {
    FCloseRequested = true;
    if (FFLIMLoader) FFLIMLoader->Terminate();
    Event->ignore();
    return;
  }
  TAnalysisImagingBaseForm::closeEvent(Event);
}

bool TFRETAnalysisWin::LoadLivePixels(TVMRImagePixValue* Intensity, const TGUID& Result, TProgressPanel* Panel) {
  auto* sdvr = FVMRSDVR ? dynamic_cast<TSDVRLoader*>(FVMRSDVR->GetSDVR()) : nullptr;
  if (!sdvr || !FFrames) return false;
  const int32_t W = sdvr->ImageSize().cx, H = sdvr->ImageSize().cy;
  if (FPixelDecayCaches.empty()) FPixelDecayCaches.push_back(std::make_unique<TOneFrameBuffer>());
  if (!FPixelDecayCaches[0]) FPixelDecayCaches[0] = std::make_unique<TOneFrameBuffer>();
  TOneFrameBuffer& cache = *FPixelDecayCaches[0];
  cache.Populated = true;
  cache.FrameNumber = -1;
  // The old decays go before the loader makes the new ones, which the cache then takes over.
  cache.SetImageSize(0, 0);

  FFrames->SetIntegratedFrame(std::make_unique<TImageFrame>());
  FFrames->SetActiveFrame(-1);
  TImageFrame* frame = FFrames->IntegratedFrame();
  LoadFastFLIMLayers(frame, Intensity, Result);

  // A previous load goes with its job before the new one starts.
  if (FFLIMLoader) {
    FFLIMLoader->WaitFor();
    FFLIMLoader.reset();
  }
  FLoaderJob = std::make_unique<TFLIMLoaderJob>();
  FLoaderJob->AddFrSDVR(-1, FVMRSDVR);
  TImageLayer* oldIntensity = frame->GetIntensity(FActiveChannel);
  TImageLayer* oldFastLT = frame->GetFastLT(FActiveChannel);
  auto like = [](const TImageLayer* of) {
    auto layer = std::make_unique<TImageLayer>();
    if (of) layer->CopyPropertiesFrom(of);
    layer->SetDataLength(0, 0);
    return layer;
  };
  std::unique_ptr<TImageLayer> intensity = like(oldIntensity), fastLT = like(oldFastLT);
  FLoaderJob->SetImgLayer(intensity.get(), fastLT.get(), false);
  TFLIMLoaderTasks tasks{fltCalcOFB};
  tasks.Include(fltCalcReducedStats);
  FLoaderJob->SetJobTasks(tasks);
  FLoaderJob->SetLogChs(Intensity ? Intensity->GetLogChannels() : TChannelSet{});

  bool stopped = false;
  FLoading = true;
  FCloseRequested = false;
  if (Panel)
    Panel->OnStop = [this, &stopped](TProgressPanel*) {
      stopped = true;
      if (FFLIMLoader) FFLIMLoader->Terminate();
    };
  FFLIMLoader = std::make_unique<TFLIMLoader>(FLoaderJob.get());
  FFLIMLoader->Start();
  // The window keeps answering while the loader reads: it is polled, not waited for.
  auto lastShown = std::chrono::steady_clock::now();
  for (;;) {
    QApplication::processEvents();
    if (FCloseRequested || (Panel && Panel->StopPressed())) stopped = true;
    if (stopped) {
      FFLIMLoader->Terminate();
      break;
    }
    if (Panel && std::chrono::steady_clock::now() - lastShown >= std::chrono::milliseconds(300)) {
      Panel->UpdateProgress(std::max(1, FFLIMLoader->Progress()));
      lastShown = std::chrono::steady_clock::now();
    }
    if (FFLIMLoader->Progress() >= 100 || FFLIMLoader->Terminated()) break;
    // The thread's end, not a progress of 100: a run that fails before its first line never
    // gets there.
    if (FFLIMLoader->WaitUntilDone(std::chrono::milliseconds(10))) break;
  }
  FFLIMLoader->WaitFor();
  FLoading = false;
  if (Panel) Panel->OnStop = nullptr;
  if (stopped || !FFLIMLoader->LastError().empty()) {
    SetLastError(!FFLIMLoader->LastError().empty() ? FFLIMLoader->LastError()
                 : FCloseRequested                  ? "Loading stopped: the window was closed"
                                                    : "Loading stopped");
    FFLIMLoader.reset();
    FLoaderJob.reset();
    return false;
  }

  TakeLoaderResults(frame, *FLoaderJob, cache, W, H);

  TAnalysisIndex* index =
      ReplaceFastFLIMLayers(frame, oldIntensity, std::move(intensity), oldFastLT, std::move(fastLT));
  FFLIMLoader.reset();
  FLoaderJob.reset();
  frame->UpdateLayer();

  ShowFramesInViewer(GetParLayer(index, 0));

  // The loader always gives the full reduced decay, so the time axis is the photon file's.
  InitDecayTimeAxis();
  return true;
}

}  // namespace vsk

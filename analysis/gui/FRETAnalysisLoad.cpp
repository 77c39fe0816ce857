// The live load of the lifetime-FRET window, polled while the window keeps answering.

#include <QApplication>
#include <QCloseEvent>
#include <QString>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <limits>

#include "analysis/gui/FRETAnalysisWin.h"
#include "data/ROIElement.h"
#include "data/VMRRawDataFile.h"
#include "engine/SDVRLoader.h"
#include "fitting/PixelatedPhasor.h"
#include "foundation/WorkerPool.h"
#include "foundation/gui/ProgressPanel.h"
#include "ui/image/FLIMLoader.h"
#include "ui/image/ImagingHelperFunctions.h"
#include "ui/image/OutputParams.h"
#include "ui/image/gui/ImageViewer.h"

namespace vsk {

// The polling loop in LoadLivePixels runs processEvents, so a close can arrive while that method
// is still on the stack. The event is then refused, the request is noted and the loader is told to
// stop; the loop sees FCloseRequested on its next check and ends the load as failed. Only without
// a running load does the base class decide about closing.
void TFRETAnalysisWin::closeEvent(QCloseEvent* Event) {
  if (FLoading) {
    FCloseRequested = true;
    if (FFLIMLoader) FFLIMLoader->Terminate();
    Event->ignore();
    return;
  }
  TAnalysisImagingBaseForm::closeEvent(Event);
}

// Fills the integrated frame, number -1, in two stages: LoadFastFLIMLayers first supplies the
// layers from the stored result, then a background loader computes fresh intensity and lifetime
// layers that replace them. The frame changes hands only after the loader has finished without
// stop or error, so a stopped load leaves the layers of the first stage in place.
bool TFRETAnalysisWin::LoadLivePixels(TVMRImagePixValue* Intensity, const TGUID& Result, TProgressPanel* Panel) {
  auto* sdvr = FVMRSDVR ? dynamic_cast<TSDVRLoader*>(FVMRSDVR->GetSDVR()) : nullptr;
  if (!sdvr || !FFrames) return false;
  const int32_t W = sdvr->ImageSize().cx, H = sdvr->ImageSize().cy;
  if (FPixelDecayCaches.empty()) FPixelDecayCaches.push_back(std::make_unique<TOneFrameBuffer>());
  if (!FPixelDecayCaches[0]) FPixelDecayCaches[0] = std::make_unique<TOneFrameBuffer>();
  TOneFrameBuffer& cache = *FPixelDecayCaches[0];
  cache.Populated = true;
  cache.FrameNumber = -1;
  cache.SetImageSize(W, H);

  FFrames->SetIntegratedFrame(std::make_unique<TImageFrame>());
  FFrames->SetActiveFrame(-1);
  TImageFrame* frame = FFrames->IntegratedFrame();
  LoadFastFLIMLayers(frame, Intensity, Result);

  // A previous load goes with its job before the new one starts.
  if (FFLIMLoader) {
    // The loader thread works on the job, so it has to end before the job is replaced below.
    FFLIMLoader->WaitFor();
    FFLIMLoader.reset();
  }
  FLoaderJob = std::make_unique<TFLIMLoaderJob>();
  FLoaderJob->AddFrSDVR(-1, FVMRSDVR);
  TImageLayer* oldIntensity = frame->GetIntensity(FActiveChannel);
  TImageLayer* oldFastLT = frame->GetFastLT(FActiveChannel);
  // Makes an empty layer that takes over the properties of the existing one, or keeps the defaults
  // if there is none; the pixels come from the loader.
  auto like = [](const TImageLayer* of) {
    auto layer = std::make_unique<TImageLayer>();
    if (of) layer->CopyPropertiesFrom(of);
    layer->SetDataLength(0, 0);
    return layer;
  };
  std::unique_ptr<TImageLayer> intensity = like(oldIntensity), fastLT = like(oldFastLT);
  // The job gets plain pointers while the two local owners keep the layers. Both must therefore
  // stay alive until the loader has ended.
  FLoaderJob->SetImgLayer(intensity.get(), fastLT.get(), false);
  TFLIMLoaderTasks tasks{fltCalcOFB};
  tasks.Include(fltCalcReducedStats);
  FLoaderJob->SetJobTasks(tasks);
  FLoaderJob->SetLogChs(Intensity ? Intensity->GetLogChannels() : TChannelSet{});

  bool stopped = false;
  FLoading = true;
  FCloseRequested = false;
  // The handler refers to the local variable stopped, so it must be removed before this method
  // returns; that happens right after the wait below.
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
    // A stop is checked before completion, so a stop noticed in the same pass in which the
    // progress reaches 100 still discards the load.
    if (stopped) {
      FFLIMLoader->Terminate();
      break;
    }
    // The panel is refreshed at most every 300 ms although the loop polls about every 25 ms, and
    // it is shown at least 1 even while the loader still reports 0.
    if (Panel && std::chrono::steady_clock::now() - lastShown >= std::chrono::milliseconds(300)) {
      Panel->UpdateProgress(std::max(1, FFLIMLoader->Progress()));
      lastShown = std::chrono::steady_clock::now();
    }
    if (FFLIMLoader->Progress() >= 100 || FFLIMLoader->Terminated()) break;
    QThread::msleep(25);
  }
  // Leaving the loop doesn't mean that the thread has ended: Terminate only asks for it, and 100
  // percent may be reported before the last work is done. Results and error text are read after
  // this wait.
  FFLIMLoader->WaitFor();
  FLoading = false;
  if (Panel) Panel->OnStop = nullptr;
  if (stopped || !FFLIMLoader->LastError().empty()) {
    // The loader's own error takes precedence over the two stop messages.
    SetLastError(!FFLIMLoader->LastError().empty() ? FFLIMLoader->LastError()
                 : FCloseRequested                  ? "Loading stopped: the window was closed"
                                                    : "Loading stopped");
    // The loader goes before the job it was given a pointer to, here and on the successful path.
    FFLIMLoader.reset();
    FLoaderJob.reset();
    return false;
  }

  if (!frame->GetDecayData(FActiveChannel)) frame->SetDecayData(FActiveChannel, std::make_unique<TDecayData>());
  TDecayData* decays = frame->GetDecayData(FActiveChannel);
  decays->SetOverallDecay(FLoaderJob->RedDecay());
  decays->SetOrgOverallDecay(FLoaderJob->OrgDecay());
  cache.ChannelNumber = 0;
  const TOFBHistoMatrix& matrix = FLoaderJob->OFBMatrix();
  // The smaller of image size and matrix size limits both loops, so a short matrix or row leaves
  // the remaining pixels of the cache unwritten by this copy.
  for (int32_t y = 0; y < std::min<int32_t>(H, static_cast<int32_t>(matrix.size())); ++y) {
    const auto& row = matrix[static_cast<size_t>(y)];
    for (int32_t x = 0; x < std::min<int32_t>(W, static_cast<int32_t>(row.size())); ++x)
      cache.Histogram(y, x) = row[static_cast<size_t>(x)];
  }

  // The loader's layers take the places of the frame's intensity and fast lifetime.
  TAnalysisIndex* index = GetAnaIdx(frame, TFastFLIM::StaticClass(), FActiveChannel);
  // Puts a fresh layer into the frame in place of an old one. The analysis parameter is carried
  // over while the old layer still exists, and the index slot is then pointed at the new layer so
  // that it doesn't keep the removed one. The slot list grows with null entries if it is too
  // short.
  auto replace = [&](TImageLayer* old, std::unique_ptr<TImageLayer> fresh, size_t slot) {
    TImageLayer* raw = fresh.get();
    if (TOutputParam* param = old ? old->AnalysisParam() : nullptr) raw->SetAnalysisParam(param);
    frame->Add(std::move(fresh));
    if (old && frame->IndexOf(old) >= 0) frame->Remove(old);
    if (index) {
      if (index->FParameterLayers.size() <= slot) index->FParameterLayers.resize(slot + 1, nullptr);
      index->FParameterLayers[slot] = raw;
    }
    return raw;
  };
  // Slot 0 holds the intensity, which also serves as the threshold layer, and slot 1 the fast
  // lifetime.
  FThresholdLayer = replace(oldIntensity, std::move(intensity), 0);
  replace(oldFastLT, std::move(fastLT), 1);
  FFLIMLoader.reset();
  FLoaderJob.reset();
  frame->UpdateLayer();

  // An existing image is taken out of the viewer before its frames are exchanged and added again
  // afterwards. A new one takes its size and resolution from the layer in slot 0, so without that
  // layer no image is made.
  if (FImageData) {
    if (FImageViewer) FImageViewer->RemoveImage(FImageData.get());
  } else if (TImageLayer* first = GetParLayer(index, 0)) {
    FImageData = std::make_unique<TImageData>(first->Width(), first->Height(), first->PixelResolution());
  }
  if (FImageData) {
    FImageData->SetFrames(FFrames.get());
    FImageData->SetActiveFrame(-1);
    if (FImageViewer) FImageViewer->AddImage(FImageData.get());
  }

  // The loader always gives the full reduced decay, so the time axis is the photon file's.
  InitDecayTimeAxis();
  return true;
}

}  // namespace vsk

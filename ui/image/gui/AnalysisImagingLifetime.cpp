// What the lifetime windows of the imaging base share: the fast-FLIM layers read from the
// photon file, the histograms' value of a pixel, the phasor thread's layers adopted into the
// frame and the phasor ROI as pixels.

#include <algorithm>
#include <limits>

#include "data/ROIElement.h"
#include "data/VMRRawDataFile.h"
#include "fitting/pixel/PixelatedPhasor.h"
#include "foundation/WorkerPool.h"
#include "ui/image/ImagingHelperFunctions.h"
#include "ui/image/OutputParams.h"
#include "ui/image/decays/PixelDecays.h"
#include "ui/image/gui/AnalysisImagingBaseForm.h"
#include "ui/image/gui/ImageViewer.h"

namespace vsk {

// Tests pixels as points (X value, Y value) against Element and writes the answer into Map[x][y].
// With Narrow a cell stays true only if it was true before, so a further element cuts the region
// down: a cell that is already false stays false even when its point lies inside. Without Narrow
// the old content is overwritten.
void ApplyPhasorROI(bool Narrow, const TImageLayer* X, const TImageLayer* Y, const TROIElement& Element,
                    TBoolMatrix& Map, TROIElementList& ROIs, int32_t Active) {
  // Both layers and the map are indexed with the same x and y, so a difference in size ends the
  // call with Map and the ROI list unchanged. Map's height is taken from its first column here,
  // which is why the loop also checks the length of the column it works on.
  if (!X || !Y || Map.empty() || X->Width() != static_cast<int32_t>(Map.size()) ||
      X->Height() != static_cast<int32_t>(Map[0].size()) || Y->Width() != X->Width() ||
      Y->Height() != X->Height())
    return;
  // An entry that is not a TROIMap, or an Active past the list's end, leaves target null, and then
  // only Map is written.
  auto* target = Active < ROIs.Count() ? dynamic_cast<TROIMap*>(ROIs.Items(Active)) : nullptr;
  const int32_t h = X->Height();
  // One column per task: each writes only its own column of both maps.
  ParallelFor(X->Width(), [&](int64_t column, int32_t) {
    const auto x = static_cast<size_t>(column);
    auto& col = Map[x];
    for (int32_t y = 0; y < h && static_cast<size_t>(y) < col.size(); ++y) {
      const auto yy = static_cast<size_t>(y);
      bool inside = Element.IsInROI(X->Data()[x][yy], Y->Data()[x][yy]);
      if (Narrow) inside = inside && col[yy];
      col[yy] = inside;
      if (target) target->SetCell(static_cast<int32_t>(x), y, inside);
    }
  });
}

// Fills the frame's intensity and fast lifetime layers for the active channel and creates the
// index, the two layers and the interface when the frame has none yet. A repeated call finds them
// again and reloads the data in place, so the output parameters tied to the layers are kept.
void TAnalysisImagingBaseForm::LoadFastFLIMLayers(TImageFrame* Frame, TVMRImagePixValue* Intensity,
                                                  const TGUID& Result) {
  if (!Frame || !FFrames) return;
  TAnalysisIndex* index = GetAnaIdx(Frame, TFastFLIM::StaticClass(), FActiveChannel);
  if (!index) {
    auto fresh = std::make_unique<TAnalysisIndex>();
    fresh->SetAnaITFType(TFastFLIM::StaticClass());
    fresh->SetAnaCh(FActiveChannel);
    index = fresh.get();
    Frame->FIndex.push_back(std::move(fresh));
    // The order is a contract: slot 0 is the intensity and slot 1 the fast lifetime, which the
    // GetParLayer calls below and ReplaceFastFLIMLayers rely on. The plain pointer is stored
    // before the move, because the unique_ptr is empty afterwards.
    for (TImageLayerKind kind : {ilkIntensity, ilkRainbow}) {
      auto layer = std::make_unique<TImageLayer>();
      SetDefaultLayerProps(layer.get(), kind);
      index->FParameterLayers.push_back(layer.get());
      Frame->Add(std::move(layer));
    }
  }
  TImgAnaITF* itf = GetAnaInterface(Frame, TFastFLIM::StaticClass(), FActiveChannel);
  bool created = false;
  if (!itf) {
    Frame->FImgAnaITFList.push_back(TImgAnaITF::Create(TFastFLIM::StaticClass(), FActiveChannel));
    itf = Frame->FImgAnaITFList.back().get();
    itf->SetLayerIndex(index);
    created = true;
  }
  // The interface takes over the channels of the available analysis at the active channel's
  // position. With an active channel outside the list it keeps the channels it has.
  if (FActiveChannel >= 0 && FActiveChannel < static_cast<int32_t>(FAvailableAnas.size())) {
    const TImgAnaITF* available = FAvailableAnas[static_cast<size_t>(FActiveChannel)].get();
    for (int32_t i = 0; i < available->NumAnaCh(); ++i) itf->SetAnaCh(i, available->GetAnaCh(i));
  }
  itf->SetDispName("FastLT");
  TImageLayer* intensity = GetParLayer(index, 0);
  TImageLayer* fastLT = GetParLayer(index, 1);
  if (intensity) {
    LoadSDVRData(-1, intensity, FVMRSDVR, Intensity, Result);
    intensity->SetIsInteger(true);
    intensity->SetDoDraw(true);
  }
  if (fastLT) {
    LoadSDVRDataBasic(-1, fastLT, FVMRSDVR);
    SetDefaultLayerProps(fastLT, ilkRainbow);
    fastLT->SetIsInteger(false);
    fastLT->SetDoDraw(true);
  }
  // The parameters are made together with the interface and not on a reload, which would otherwise
  // add another pair to the list on each call. Interface and layer both get the link, so either
  // side leads to the parameter.
  if (created && intensity && fastLT) {
    TOutputParams& params = FFrames->AnalysisParams();
    TOutputParam* out0 = params.New(itf, intensity->Name(), "Cnts.", intensity->ImageLayerKind(), true);
    TOutputParam* out1 = params.New(itf, fastLT->Name(), "ns", fastLT->ImageLayerKind(), false);
    itf->SetOutputParam(0, out0);
    itf->SetOutputParam(1, out1);
    intensity->SetAnalysisParam(out0);
    fastLT->SetAnalysisParam(out1);
  }
}

// Pixel counts down the columns: with a height of 256, Pixel 515 is x = 2 and y = 3. NaN stands
// for no value, so a missing frame, an unknown layer or a masked pixel cannot be mistaken for a
// measured 0.
double TAnalysisImagingBaseForm::ActiveFrameValue(int32_t Layer, int32_t Pixel) const {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  if (!frame || Layer < 0 || Layer >= frame->Count()) return kNaN;
  const TImageLayer* layer = frame->Items(Layer);
  const int32_t h = layer->Height();
  if (h <= 0) return kNaN;
  const int32_t x = Pixel / h, y = Pixel % h;
  // While a ROI is active, a pixel outside the mask's columns or rows counts as not selected, so a
  // mask smaller than the layer is no out-of-range access.
  if (FROIIsActive && FImageViewer) {
    const auto& mask = FImageViewer->ROIMask();
    if (static_cast<size_t>(x) >= mask.size() ||
        static_cast<size_t>(y) >= mask[static_cast<size_t>(x)].size() ||
        !mask[static_cast<size_t>(x)][static_cast<size_t>(y)])
      return kNaN;
  }
  return GetValXY(layer, x, y);
}

// Moves the two result layers out of Sender into the frame and ties them to a phasor interface,
// which is reused on a rerun and created otherwise. Returns that interface, or null when the
// frame, the sender or the frame list is missing.
TPhasor* TAnalysisImagingBaseForm::AdoptPhasorLayers(TImageFrame* Frame, TPixelatedPhasor* Sender,
                                                     bool IntensWeighted) {
  if (!Frame || !Sender || !FFrames) return nullptr;
  UpdateUserDefRepr(0, 0, Frame, FImageViewer, FActiveChannel);
  auto* phasor = GetAnaInterface<TPhasor>(Frame, FActiveChannel);
  // A rerun replaces the layers of the last one: the frame never holds two phasor indices.
  if (phasor && phasor->LayerIndex()) {
    TAnalysisIndex* old = phasor->LayerIndex();
    // The position of the old layers has to be read before ClearSingleAnalysisIndex runs on their
    // index; -1 means the old index had no layers.
    const int32_t first = old->FParameterLayers.empty() ? -1 : Frame->IndexOf(old->FParameterLayers.front());
    UpdateUserDefRepr(first, phasor->GetNumOutputParam(), Frame, FImageViewer, FActiveChannel);
    Frame->ClearSingleAnalysisIndex(old);
    // Erasing destroys the old index, so the interface's link to it is cleared right after and old
    // must not be used from here on.
    std::erase_if(Frame->FIndex, [old](const std::unique_ptr<TAnalysisIndex>& i) { return i.get() == old; });
    phasor->SetLayerIndex(nullptr);
  }
  auto index = std::make_unique<TAnalysisIndex>();
  index->SetAnaITFType(TPhasor::StaticClass());
  index->SetAnaCh(FActiveChannel);
  const char* names[] = {"PhasorX", "PhasorY"};
  for (int32_t i = 0; i < 2; ++i) {
    TImageLayer* layer = Sender->GetOutputLayer(i);
    if (!layer) continue;
    // The sender's slot is emptied before the frame receives the layer, so the two do not both
    // refer to it.
    Sender->SetOutputLayer(i, nullptr);
    if (TImageLayer* fast = Frame->GetFastLT(FActiveChannel)) {
      // The thread's data stays; the fast lifetime gives geometry and display.
      TSingleMatrix data = std::move(layer->Data());
      const int32_t w = layer->Width(), h = layer->Height();
      layer->CopyPropertiesFrom(fast);
      layer->Data() = std::move(data);
      layer->SetDataLength(w, h);
    }
    layer->SetName(names[i]);
    layer->SetDataUnit("a.u.");
    layer->SetOoM(1);
    layer->SetDoDraw(false);
    index->FParameterLayers.push_back(layer);
    Frame->Add(layer);
  }
  // A rerun skips this block: the interface keeps its channel and its two output parameters, and
  // only the index beneath it is exchanged.
  if (!phasor) {
    Frame->FImgAnaITFList.push_back(TImgAnaITF::Create(TPhasor::StaticClass(), FActiveChannel));
    phasor = static_cast<TPhasor*>(Frame->FImgAnaITFList.back().get());
    phasor->SetDispName("Phasor");
    if (!FAvailableAnas.empty() && FAvailableAnas.front()->NumAnaCh() > 0)
      phasor->SetAnaCh(0, FAvailableAnas.front()->GetAnaCh(0));
    TOutputParams& params = FFrames->AnalysisParams();
    for (int32_t i = 0; i < 2; ++i)
      phasor->SetOutputParam(i, params.New(phasor, names[i], "", ilkRainbow, false));
  }
  // The link is set while index still holds the object; the move into FIndex empties the
  // unique_ptr but does not change the object's address.
  phasor->SetLayerIndex(index.get());
  Frame->FIndex.push_back(std::move(index));
  phasor->SetPixBinning(Sender->PointBinning());
  phasor->SetIntensWeighted(IntensWeighted);
  phasor->SetHarmonics(Sender->Harmonics());
  Frame->UpdateLayer();
  Frame->SetPhasorBinning(FActiveChannel, Sender->PointBinning());
  return phasor;
}

// Hands the loader job's two overall decays and its pixel matrix over to the active channel,
// creating the channel's decay data on first use. Frame must not be null.
void TAnalysisImagingBaseForm::TakeLoaderResults(TImageFrame* Frame, TFLIMLoaderJob& Job,
                                                 TOneFrameBuffer& Cache, int32_t W, int32_t H) {
  if (!Frame->GetDecayData(FActiveChannel))
    Frame->SetDecayData(FActiveChannel, std::make_unique<TDecayData>());
  TDecayData* decays = Frame->GetDecayData(FActiveChannel);
  decays->SetOverallDecay(Job.RedDecay());
  decays->SetOrgOverallDecay(Job.OrgDecay());
  Cache.ChannelNumber = 0;
  TakePixelDecays(Job.OFBMatrix(), Cache, W, H);
}

// Swaps both fast-FLIM layers for new ones while the output parameters and the slots of the
// analysis index stay as they were. Returns the index, which is null when the frame has none for
// the active channel; the layers are exchanged all the same.
TAnalysisIndex* TAnalysisImagingBaseForm::ReplaceFastFLIMLayers(TImageFrame* Frame, TImageLayer* OldIntensity,
                                                                std::unique_ptr<TImageLayer> Intensity,
                                                                TImageLayer* OldFastLT,
                                                                std::unique_ptr<TImageLayer> FastLT) {
  TAnalysisIndex* index = GetAnaIdx(Frame, TFastFLIM::StaticClass(), FActiveChannel);
  auto replace = [&](TImageLayer* old, std::unique_ptr<TImageLayer> fresh, size_t slot) {
    TImageLayer* raw = fresh.get();
    // The parameter is read from the old layer before that layer is removed from the frame below.
    if (TOutputParam* param = old ? old->AnalysisParam() : nullptr) raw->SetAnalysisParam(param);
    Frame->Add(std::move(fresh));
    if (old && Frame->IndexOf(old) >= 0) Frame->Remove(old);
    if (index) {
      // An index with fewer slots is widened with null entries first, so writing slot 1 of an
      // empty list is in range.
      if (index->FParameterLayers.size() <= slot) index->FParameterLayers.resize(slot + 1, nullptr);
      index->FParameterLayers[slot] = raw;
    }
    return raw;
  };
  FThresholdLayer = replace(OldIntensity, std::move(Intensity), 0);
  replace(OldFastLT, std::move(FastLT), 1);
  return index;
}

// Existing image data is taken out of the viewer, given the current frames and added again;
// without any, it is created in the size of First. If there is neither image data nor First,
// nothing is shown.
void TAnalysisImagingBaseForm::ShowFramesInViewer(const TImageLayer* First) {
  if (FImageData) {
    if (FImageViewer) FImageViewer->RemoveImage(FImageData.get());
  } else if (First) {
    FImageData = std::make_unique<TImageData>(First->Width(), First->Height(), First->PixelResolution());
  }
  if (FImageData) {
    FImageData->SetFrames(FFrames.get());
    FImageData->SetActiveFrame(-1);
    if (FImageViewer) FImageViewer->AddImage(FImageData.get());
  }
}

}  // namespace vsk

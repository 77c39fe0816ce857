/*
 * Runs one pixel fit from start to hand-over. StartFitter lets the window fill in the settings,
 * picks a fitter by the interface's class, attaches empty layers to the fitter's output handler
 * and passes ownership to the progress-thread list. When the fitter's end event fires,
 * CreateOutput fills the interface with the results, links layers and output parameters to it and
 * then lets go of the fitter. Between those two points FFitterThread is only a borrowed pointer,
 * so the accessors first look up FFitterThreadId in the list before they use it.
 */
#include "fitting/pixel/FitterStarter.h"

#include <exception>

#include "fitting/pixel/FLIMClusterFitter.h"
#include "fitting/pixel/FLIMFRETFitter.h"
#include "fitting/pixel/FLIMFitter.h"
#include "foundation/ProgressThread.h"
#include "ui/image/Cluster.h"
#include "ui/image/ISMSectioning.h"
#include "ui/image/ImageFrames.h"
#include "ui/image/ImagingHelperFunctions.h"
#include "ui/image/OutputParams.h"

namespace vsk {

namespace {

constexpr const char* kTitle = "Analysis running";

// Null when there is no fitter or its output handler is of another class; callers take that as
// having no layers.
THandlerImgLayer* ImgLayerHandler(const TPixelatedBaseFitter* fitter) {
  return fitter ? dynamic_cast<THandlerImgLayer*>(fitter->GetOutHandl()) : nullptr;
}

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

TFitterStarter::TFitterStarter(TImageFrames* frames) : FFrames(frames) {}

TFitterStarter::~TFitterStarter() {
  // A fit still running is stopped; the list frees the fitter later, and its end events point
  // here. They run on the GUI thread, where the owner frees this starter.
  if (const std::shared_ptr<TProgressThread> thread = FindProgressThread(FFitterThreadId)) {
    // The shared pointer from the lookup keeps the fitter alive through this block, even if the
    // list drops it meanwhile.
    if (!thread->Finished()) thread->DoAborted();
    thread->SetOnThreadEnd(nullptr);
    if (auto* fitter = dynamic_cast<TPixelatedBaseFitter*>(thread.get())) fitter->SetOnFitterEnd(nullptr);
  }
}

// The lookup goes by identifier, so a fitter the list has already freed counts as finished without
// its pointer being touched. A null pointer means no fit was started yet or the last one's output
// was created.
bool TFitterStarter::GetIsFinished() const {
  if (!FFitterThread) return true;
  const std::shared_ptr<TProgressThread> thread = FindProgressThread(FFitterThreadId);
  return !thread || thread->Finished();
}

int32_t TFitterStarter::GetNumOutputLayer() const {
  // The list frees a finished fitter; only one still in it can be asked.
  return FFitterThread && FindProgressThread(FFitterThreadId) ? FFitterThread->GetNumOutPutStruct() : 0;
}

TImageLayer* TFitterStarter::GetOutputLayer(int32_t idx) const {
  if (!FFitterThread || !FindProgressThread(FFitterThreadId)) return nullptr;
  const THandlerImgLayer* handler = ImgLayerHandler(FFitterThread);
  return handler ? handler->GetOutputLayer(idx) : nullptr;
}

void TFitterStarter::SetOutputLayer(int32_t idx, TImageLayer* value) {
  if (!FFitterThread || !FindProgressThread(FFitterThreadId)) return;
  if (THandlerImgLayer* handler = ImgLayerHandler(FFitterThread))
    if (idx >= 0 && idx < handler->LayerCount()) handler->SetOutputLayer(idx, value);
}

void TFitterStarter::SetOverallfit(const TInitFLIMBase* value) {
  FOverallFit = value ? value->Copy() : nullptr;
}

void TFitterStarter::SetIsmFitP(const TISMSecFitParams* value) {
  FISMSectioningFitParams =
      value ? std::make_unique<TISMSecFitParams>(*value) : std::make_unique<TISMSecFitParams>();
}

// Cuts after the last "(" and keeps everything behind it, a closing bracket included: "X(ab)"
// gives "ab)". Without a "(", or with the only one at the very start, the result is empty.
std::string TFitterStarter::GetIdentFromITF() const {
  if (!FAnaIntrfc) return {};
  const std::string& ident = FAnaIntrfc->Ident();
  const size_t pos = ident.rfind('(');
  if (pos == std::string::npos || pos == 0) return {};
  return ident.substr(pos + 1);
}

// The first cast that matches decides, so the order of the tests matters if one interface class
// derives from another. The fitting method only chooses between fixed and variable lifetimes here.
std::unique_ptr<TPixelatedBaseFitter> TFitterStarter::MakeFitter() {
  const bool fixedLT = FFittingMethod == fmFixedLTMLE;
  if (dynamic_cast<TCluster*>(FAnaIntrfc)) {
    auto fitter = std::make_unique<TFLIMClusterFitter>(kTitle, FPixDecCache, FClusterRes, FNumExp,
                                                       FPixBinning, true, 1);
    std::vector<int32_t> mask;
    // If no mask can be made from the range, the fitter keeps the mask it was built with and
    // FDecayMask stays as it was.
    if (calcMaskFromRange(FXAxis, mask, FFitRange)) {
      FDecayMask = mask;
      fitter->SetDecayMask(mask);
    }
    return fitter;
  }
  if (dynamic_cast<TISMSectioning*>(FAnaIntrfc))
    return std::make_unique<TFLIMIntISMFitter>(kTitle, FPixDecCache, FPatternBuffer, FPixBinning, true, 1);
  if (dynamic_cast<TLTFRET*>(FAnaIntrfc))
    return std::make_unique<TFLIMFRETFitter>(kTitle, FPixDecCache, FOverallFit.get(), FNumExp, fixedLT,
                                             TFRETPair{FFRETDonor, FFRETQuDonor}, FPixBinning, true, 1);
  if (dynamic_cast<TFLIM*>(FAnaIntrfc)) {
    auto fitter = std::make_unique<TFLIMFitter>(kTitle, FPixDecCache, FOverallFit.get(), FNumExp, fixedLT,
                                                FPixBinning, true, 1);
    fitter->SetFreeBackground(FFreeBkgr);
    return fitter;
  }
  return nullptr;
}

// Needs FFitterThread set and must run before the thread starts, so that the handler has its
// layers during the fit. Layer i always belongs to fit parameter i; a parameter without a
// description leaves its place unfilled.
void TFitterStarter::MakeOutputLayers() {
  THandlerImgLayer* handler = ImgLayerHandler(FFitterThread);
  if (!handler) return;
  handler->FImageFrameNumber = FFrameNr;
  handler->FChannel = FActiveChannel;
  FOutputCreated = false;
  // Counts the components coloured so far. A background entry keeps its described colour and
  // restarts the count: for "Cluster[0]", "Cluster[1]", "Cluster[2]" the last two get colour
  // indices 0 and 1.
  int32_t counter = 0;
  for (int32_t i = 0; i < FFitterThread->GetNumOutPutStruct(); ++i) {
    const TPixFitParamObj* desc = handler->GetFitPar(i);
    if (!desc) continue;
    auto layer = std::make_unique<TImageLayer>();
    if (desc->FImageLayerKind == ilkIntensity && FIntPropImgLayer)
      layer->CopyPropertiesFrom(FIntPropImgLayer);
    if (desc->FImageLayerKind == ilkRainbow && FLTPropImgLayer) layer->CopyPropertiesFrom(FLTPropImgLayer);
    // Set after the properties were copied from the window's layers, so the fit's own name, scale
    // and unit have the last word.
    layer->SetName(desc->FName);
    layer->SetOoM(static_cast<float>(desc->FDataOrderOfMagnitude));
    layer->SetDataUnit(desc->FParUnit);
    layer->SetIsInteger(desc->FIsInteger);
    layer->SetDoDraw(desc->FIsPlotted);
    if (desc->FImageLayerKind != ilkRainbow) {
      layer->SetColor(static_cast<int32_t>(desc->FColor));
      bool reset = false;
      const std::string& ident = desc->FIdent;
      if (Contains(ident, "A[") || Contains(ident, "Patt") || Contains(ident, "Cluster[")) {
        if (Contains(ident, "Cluster[0") || Contains(ident, "Pattern Bkgr")) {
          counter = 0;
          reset = true;
        } else {
          layer->SetColor(static_cast<int32_t>(IndexToColor(counter++, FNumExp)));
        }
      }
      if (!reset) layer->SetImgAnaITFLink(FAnaIntrfc);
    }
    handler->AdoptLayer(i, std::move(layer));
  }
}

// Returns false, with no thread started, while a fit runs, when an input is missing, when no
// fitter suits the interface or when an exception is thrown on the way.
bool TFitterStarter::StartFitter() {
  if (!GetIsFinished()) return false;
  try {
    // Comes before the checks because they read the fields this handler sets. The sender passed is
    // null, so the handler must know its starter by other means.
    if (SetAllParams) SetAllParams(nullptr);
    if (!FPixDecCache || (!FIntPropImgLayer && !FLTPropImgLayer)) return false;
    // Sectioning alone can do without an overall fit; a pattern fit needs one set too, although
    // its fitter isn't given it.
    if (!FOverallFit && FFittingMethod != fmSectioning) return false;
    if (!FAnaIntrfc) return false;
    std::unique_ptr<TPixelatedBaseFitter> fitter = MakeFitter();
    if (!fitter) return false;
    // Both events capture this starter, which is why the destructor clears them.
    fitter->SetOnFitterEnd([this](TPixelatedBaseFitter* sender) { CreateOutput(sender); });
    fitter->SetOnThreadEnd([this] {
      if (OnThreadEnd) OnThreadEnd(this);
    });
    fitter->SetPosAmps(FPosAmp);
    // Pointer and identifier are taken before ownership moves to the list below; MakeOutputLayers
    // already works through the pointer.
    FFitterThread = fitter.get();
    FFitterThreadId = fitter->Id();
    MakeOutputLayers();
    StartProgressThread(std::shared_ptr<TPixelatedBaseFitter>(std::move(fitter)));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TFitterStarter::CreateOutput(TPixelatedBaseFitter* sender) {
  TPixelatedBaseFitter* fitter = sender ? sender : FFitterThread;
  TImageFrame* frame = nullptr;
  // With 3 frames, number -1 gives the integrated frame, 2 the last one and 3 none. The handler
  // below must therefore accept a null frame.
  if (FFrames)
    frame = FFrameNr < 0                  ? FFrames->IntegratedFrame()
            : FFrameNr < FFrames->Count() ? FFrames->Items(FFrameNr)
                                          : nullptr;
  if (OnUpdUsrDefRepr) OnUpdUsrDefRepr(this, frame, FAnaIntrfc, FActiveChannel);
  if (FFittingMethod == fmPattern) {
    if (auto* f = dynamic_cast<TFLIMClusterFitter*>(fitter)) f->FillITF(dynamic_cast<TCluster*>(FAnaIntrfc));
  } else if (FFRETIdx == 1) {
    if (auto* f = dynamic_cast<TFLIMFRETFitter*>(fitter)) f->FillITF(dynamic_cast<TLTFRET*>(FAnaIntrfc));
  } else if (FFittingMethod != fmSectioning) {
    if (auto* f = dynamic_cast<TFLIMFitter*>(fitter)) f->FillITF(dynamic_cast<TFLIM*>(FAnaIntrfc));
  }
  // The accessors and CreateOutputFLIMFRET read this member, so it has to stay set until
  // OnFittingEnd returns: that is where a window can still fetch the layers. FOutputCreated turns
  // true only afterwards, so the handler can't rely on it.
  FFitterThread = fitter;
  CreateOutputFLIMFRET();
  if (FAnaIntrfc) FAnaIntrfc->SetFrameNr(FFrameNr);
  if (OnFittingEnd) OnFittingEnd(this);
  FFitterThread = nullptr;
  FOutputCreated = true;
}

// Works in two passes: the output parameters are made first, because the second pass takes the
// final layer names from them, replacing those given in MakeOutputLayers. Places without a layer
// are skipped, and every layer found is linked to the interface, including the rainbow and
// background ones left unlinked before.
void TFitterStarter::CreateOutputFLIMFRET() {
  THandlerImgLayer* handler = ImgLayerHandler(FFitterThread);
  if (!handler || !FAnaIntrfc) return;
  const int32_t n = FFitterThread->GetNumOutPutStruct();
  if (FFrames)
    for (int32_t i = 0; i < n; ++i)
      if (const TPixFitParamObj* desc = handler->GetFitPar(i))
        FAnaIntrfc->SetOutputParam(i, FFrames->AnalysisParams().New(FAnaIntrfc, desc->FIdent, desc->FParUnit,
                                                                    desc->FImageLayerKind, desc->FIsInteger));
  const std::string ident = GetIdentFromITF();
  for (int32_t i = 0; i < n; ++i) {
    TImageLayer* layer = handler->GetOutputLayer(i);
    if (!layer) continue;
    layer->SetCreatorITFLink(FAnaIntrfc->CreatorITFLink());
    layer->SetImgAnaITFLink(FAnaIntrfc);
    layer->SetAnaDispName(FAnaIntrfc->DispName());
    layer->SetAnaIdent(ident);
    if (i < FAnaIntrfc->NumOutputParam())
      if (TOutputParam* param = FAnaIntrfc->GetOutputParam(i)) {
        layer->SetName(param->Name());
        layer->SetAnalysisParam(param);
      }
  }
}

}  // namespace vsk

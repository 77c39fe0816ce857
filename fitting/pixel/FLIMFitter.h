#pragma once
// The lifetime pixel fitter: every (binned) pixel of a lifetime image fitted with the model the
// user fitted to the frame's summed decay. Fixed lifetimes fit background and amplitudes as a
// combination of the model's component curves; variable lifetimes also fit the lifetimes by
// reconvolution with the model's IRF, starting from the overall values.

#include <cstdint>
#include <memory>
#include <string>

#include "fitting/InitFLIMBase.h"
#include "fitting/pixel/PixelatedBaseFitter.h"

namespace vsk {

class TFLIM;
class TLifetimeFitITF;

// What the pixel fitters of a model share: the model, its start values and patterns or IRF.
class TPixelatedFitter : public TPixelatedBaseFitter {
 public:
  using TPixelatedBaseFitter::TPixelatedBaseFitter;
  void SetDefaults() override;
  bool LoaddataFromInitFlim(const TInitFLIMBase* aInitFit);
  bool LoadFromModelData(bool isSmartBinned);
  TModelDataExp* InitData() const { return FInitData.get(); }

 protected:
  std::unique_ptr<TModelDataExp> FInitData;
};

class TFLIMFitter : public TPixelatedFitter {
 public:
  TFLIMFitter(std::string progBarTitle, const TOneFrameBuffer* adecayCache, const TInitFLIMBase* aInitFit,
              int32_t numExp, bool hasfixedLT, int32_t pixBinning, bool withStopBtn,
              int32_t progPnlOpenAfter);

  // The handlers as the image fit has them; null when they are of another class.
  TInputHandler2d* GetInHandl() const override { return dynamic_cast<TInputHandler2d*>(FInPutHandler.get()); }
  THandlerImgLayer* GetOutHandl() const override {
    return dynamic_cast<THandlerImgLayer*>(FOutHandler.get());
  }
  bool FillFitParlist();
  void FillITF(TFLIM* anaITF) const;
  // The outputs of a method with numExp components.
  static int32_t NumOutputs(TFittingMethod method, int32_t numExp);

 protected:
  // For fitters that build their own parameter list once the model is loaded (a virtual call
  // from this constructor would not reach them).
  struct TOwnParList {};
  // What every lifetime-fit interface gets: model, mask, method, binning, amplitude option and
  // whether lifetimes were fitted.
  void FillLifetimeITF(TLifetimeFitITF* anaITF) const;
  TFLIMFitter(TOwnParList, std::string progBarTitle, const TOneFrameBuffer* adecayCache,
              const TInitFLIMBase* aInitFit, int32_t numExp, bool hasfixedLT, int32_t pixBinning,
              bool withStopBtn, int32_t progPnlOpenAfter);

 private:
  void Construct(const TOneFrameBuffer* adecayCache, const TInitFLIMBase* aInitFit, int32_t numExp,
                 int32_t pixBinning, bool buildParList);
};

}  // namespace vsk

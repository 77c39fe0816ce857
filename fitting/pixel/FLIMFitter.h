#pragma once
// The lifetime pixel fitter: every (binned) pixel of a lifetime image fitted with the model the
// user fitted to the frame's summed decay. Fixed lifetimes fit background and amplitudes as a
// combination of the model's component curves; variable lifetimes fit amplitudes and lifetimes
// by reconvolution with the IRF of a whole-image model that fits the decay, starting from the
// overall values, each pixel's background held at its share of the whole-image fit's unless it
// is asked free.

#include <algorithm>
#include <cstdint>
#include <limits>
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

  // The variable-lifetime fits hold each pixel's background at its share of the whole-image
  // fit's, and at most at what the fit of the image's dimmest pixels shows, or at none where the
  // whole image's decay fits as well without one: dark counts and afterpulses are the same in
  // every pixel, and a background free in each one takes the tail of a decay of few photons.
  // True frees it in every pixel.
  void SetFreeBackground(bool value);
  bool FreeBackground() const { return FFreeBkgr; }
  // The background a (binned) pixel is held at: counts per unbinned bin.
  float HeldBackground() const { return static_cast<float>(std::min(FImageBkgr * FPixelShare, FDimPixelBkgr)); }

 protected:
  std::unique_ptr<TModelDataExp> FInitData;
  bool FFreeBkgr = false;
  // The whole-image fit's background (counts per unbinned bin of the summed decay, the least of
  // the models that fit it) and the share of that decay one (binned) pixel holds.
  double FImageBkgr = 0;
  double FPixelShare = 0;
  // The background of a (binned) pixel that the fit of the dimmest pixels' summed decay shows
  // (0 where the whole image fits as well without one).
  double FDimPixelBkgr = std::numeric_limits<double>::infinity();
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

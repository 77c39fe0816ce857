#pragma once
// The pattern pixel fitters: every pixel's histogram decomposed into fixed, normalised patterns
// (background pattern times B plus pattern j times A(j)) with the fixed-lifetime
// maximum-likelihood program. The cluster fitter takes the prototype decays a clustering of the
// image found and turns its labels into one layer per cluster; the ISM fitter splits each pixel
// of an ISM image into an in-focus and an out-of-focus intensity over 23 bins.

#include <cstdint>
#include <string>
#include <vector>

#include "data/ClusterResult.h"
#include "fitting/pixel/PixelatedBaseFitter.h"

namespace vsk {

class TCluster;

class TFLIMClusterFitter : public TPixelatedBaseFitter {
 public:
  // isCustom has no effect.
  TFLIMClusterFitter(std::string progBarTitle, const TOneFrameBuffer* aDecayCache, TClusterResult* clusterRes,
                     int32_t numSpec, int32_t pixBinning, bool withStopBtn, int32_t progPnlOpenAfter,
                     bool isCustom = false);

  TInputHandler2d* GetInHandl() const override { return dynamic_cast<TInputHandler2d*>(FInPutHandler.get()); }
  THandlerImgLayer* GetOutHandl() const override {
    return dynamic_cast<THandlerImgLayer*>(FOutHandler.get());
  }
  bool CheckDataforFit() override;
  bool CreatePattern();
  bool FillFitParlist();
  bool FillClusterLayer();
  void FillITF(TCluster* anaITF) const;
  int32_t NumCluster() const { return FNumCluster; }

 private:
  TClusterResult* FClusterRes = nullptr;  // not owned
  int32_t FNumCluster = 0;
};

class TFLIMIntISMFitter : public TPixelatedBaseFitter {
 public:
  static constexpr int32_t kISMBins = 23;

  // aPattern: the in-focus pattern, then the out-of-focus one, 23 values each.
  TFLIMIntISMFitter(std::string progBarTitle, const TOneFrameBuffer* aDecayCache,
                    const std::vector<float>& aPattern, int32_t pixBinning, bool withStopBtn,
                    int32_t progPnlOpenAfter);

  TInputHandler2d* GetInHandl() const override { return dynamic_cast<TInputHandler2d*>(FInPutHandler.get()); }
  THandlerImgLayer* GetOutHandl() const override {
    return dynamic_cast<THandlerImgLayer*>(FOutHandler.get());
  }
  TPixFitParamObj* GetFlimOutPar(int32_t idx) const;
  bool LoadBasicsfromHistoCache(const TOneFrameBuffer* buffer);
  bool FillFitParlist();
  // The ISM split fills no analysis interface.
  void FillITF(TImgAnaITF*) const {}
};

}  // namespace vsk

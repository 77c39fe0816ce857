#pragma once
// The IRF models of the decay fits, each adding the instrument response to the multi-exponential
// model in its own way: a modelled IRF of five parameters (a Gaussian peak with separate widths
// left and right of its centre, plus a smaller symmetric satellite peak), the same with a time
// shift of both peaks (time-resolved emission spectra), and a single unit point at the start of
// the fitted tail (tail fit, no deconvolution). Positions are in unit bins of the GPU binning.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fitting/ModelDataExp.h"

namespace vsk {

class TModelData : public TModelDataExp {
 public:
  enum : int32_t { kIRFCenter = 13, kWidthleft, kWidthright, kCenterSatellite, kRelAmplSatellite, kIRFShift };

  using TModelDataExp::TModelDataExp;
  const char* ClassName() const override { return "TModelData"; }
  void InitIRFParams() override;
  void CalcIRFfromParametersBinned(const std::vector<float>& decay,
                                   const std::vector<int32_t>& binning) override;
  void CalcIRFfromParametersunbinned(const std::vector<float>& decay, int32_t minBin,
                                     int32_t offset) override;
  bool IRFShape(float (&shape)[5], bool unbinned = false) override;
  // Upper limits of the IRF parameters for a binned decay of decayLength points.
  void SetIRFLimits(int32_t decayLength);

  float GetIRFCenter();
  float GetWidthLeft();
  float GetWidthRight();
  float GetCenterSatellite();
  float GetRelAmplSatellite();
  void SetIRFCenter(float value);
  void SetWidthLeft(float value);
  void SetWidthRight(float value);
  void SetCenterSatellite(float value);
  void SetRelAmplSatellite(float value);

 private:
  // The unbinned axis of the last unbinned IRF: the bins of a binned point and the bin where
  // point 2 starts (0: none yet).
  int32_t FUnbinnedMinBin = 0;
  int32_t FUnbinnedOffset = 0;
  // The share of every point of an axis of `widths` (unbinned bins), not normalised.
  void ModelledIRF(const std::vector<float>& widths, std::vector<float>& irf);
  float Get(int32_t index, const char* method);
  void Set(int32_t index, float value, const char* method);
};

// The modelled IRF shifted in time by parameter 18 ("IRFShift", seconds) on the binned axis.
class TModelDatashift : public TModelData {
 public:
  using TModelData::TModelData;
  const char* ClassName() const override { return "TModelDatashift"; }
  void InitIRFParams() override;
};

// The IRF of a tail fit: one unit point, at parameter 13 on the binned and 14 on the unbinned axis.
class TModelDataTail : public TModelDataExp {
 public:
  using TModelDataExp::TModelDataExp;
  const char* ClassName() const override { return "TModelDataTail"; }
  void InitIRFParams() override;
  void CalcIRFfromParametersBinned(const std::vector<float>& decay,
                                   const std::vector<int32_t>& binning) override;
  void CalcIRFfromParametersunbinned(const std::vector<float>& decay, int32_t minBin,
                                     int32_t offset) override;

  int32_t GetIRFidxBinned() const;
  int32_t GetIRFidxUnBinned() const;
  void SetIRFIdxBinned(float value);
  void SetIRFIdxUnBinned(float value);
};

// A new model of the same class and name as `value` with `numExp` components (a shifted, plain,
// tail or bare exponential model), for the copies of a fit's model that keep its kind.
std::unique_ptr<TModelDataExp> NewModelOfClass(const TModelDataExp& value, int32_t numExp);

}  // namespace vsk

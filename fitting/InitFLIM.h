#pragma once
// The decay fitters that callers create, each settling how the IRF is obtained: a modelled IRF
// estimated from the decay and fitted with the components (reconvolution), the tail after the
// decay's maximum with no deconvolution, and the modelled IRF with a time shift (time-resolved
// emission spectra, loaded from saved results). Each stores its own class name with its fits.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "fitting/InitFLIMBase.h"
#include "fitting/ModelData.h"

namespace vsk {

class TInitFLIM : public TInitFLIMBase {
 public:
  TInitFLIM();
  TInitFLIM(int32_t maxExponentials, const std::vector<float>& decay, const std::vector<int32_t>& binning,
            const std::vector<float>& timeAxis, double resolution, bool isSmartBinned);

  const char* ClassName() const override { return "TInitFLIM"; }
  const char* FitClassName() const override { return "InitFlim"; }
  std::unique_ptr<TInitFLIMBase> Copy() const override;
  void CreateModelData(int32_t numModels) override;
  void InitializeFitandModels() override;
  // Search: the five start parameters of the modelled IRF. Bootstrap: every model's fitted IRF
  // on the GPU's points, one block per model.
  bool PrepareIRF(std::vector<float>& irf, bool bootstrap) override;
  // Centre, left and right width, satellite centre and height, estimated from the GPU decay.
  void FindInitParIRF(std::array<float, 5>& irfPar) const;
  TModelData* GetModelData(int32_t i) const;

 protected:
  struct TDeferred {};
  // For the variants, which construct with their own models.
  explicit TInitFLIM(TDeferred) {}
  std::unique_ptr<TModelDataExp> NewModel(int32_t numExp) const override;
};

class TInitFLIMTail : public TInitFLIMBase {
 public:
  TInitFLIMTail();
  TInitFLIMTail(int32_t maxExponentials, const std::vector<float>& decay, const std::vector<int32_t>& binning,
                const std::vector<float>& timeAxis, double resolution, bool isSmartBinned);

  const char* ClassName() const override { return "TInitFLIMTail"; }
  const char* FitClassName() const override { return "InitFlimTail"; }
  std::unique_ptr<TInitFLIMBase> Copy() const override;
  void CreateModelData(int32_t numModels) override;
  void InitializeFitandModels() override;
  // Search: a unit point at the first fitted GPU point after index 1, where the fit starts.
  // Bootstrap: the first model's IRF for every model.
  bool PrepareIRF(std::vector<float>& irf, bool bootstrap) override;
  // The fit mask: the points after the last one where the smoothed decay still exceeds 80 % of
  // its maximum.
  void InitializeIRF();
  void SetPrescribedIRF(const std::vector<float>& irf);
  TModelDataTail* GetModelData(int32_t i) const;

 protected:
  std::unique_ptr<TModelDataExp> NewModel(int32_t numExp) const override;
};

// Fits of spectra: the models carry a time shift of the IRF, which a refit holds at its value.
class TInitFLIMshiftTRES : public TInitFLIM {
 public:
  TInitFLIMshiftTRES();
  TInitFLIMshiftTRES(int32_t maxExponentials, const std::vector<float>& decay,
                     const std::vector<int32_t>& binning, const std::vector<float>& timeAxis,
                     double resolution, bool isSmartBinned);

  const char* ClassName() const override { return "TInitFLIMshiftTRES"; }
  const char* FitClassName() const override { return "InitFLIMPLspec"; }
  std::unique_ptr<TInitFLIMBase> Copy() const override;

 protected:
  std::unique_ptr<TModelDataExp> NewModel(int32_t numExp) const override;
  // The kernel fits the IRF without a shift: on a smart-binned axis, where the model's IRF adds
  // its shift, the fitted positions are taken back by it, so that the shift stays as it was.
  void TakeShot(TModelDataExp& model, const float* values, int32_t count) override;
};

}  // namespace vsk

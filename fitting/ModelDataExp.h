#pragma once
// One candidate model of a TCSPC decay: a background plus one to six exponential components,
// each convolved with the instrument response (IRF). It holds the parameters in a fixed layout
// (0 background, 2i+1 amplitude and 2i+2 lifetime of component i, then the IRF parameters of the
// IRF models, then the derived values), the IRF on the model's point axis, the fitted curve and
// the per-component curves, and derives relative amplitudes, average lifetimes, intensities, FRET
// values and their bootstrap deviations. Failures are GPU log entries; nothing raises.

#include <cstdint>
#include <string>
#include <vector>

#include "fitting/FitParams.h"
#include "fitting/opencl/OpenCLDevice.h"

namespace vsk {

class TModelDataExp : public TModelDataBase {
 public:
  static constexpr int32_t kMaxExp = 6;
  static constexpr int32_t kNumLTParams = 2 * kMaxExp + 1;

  TModelDataExp(std::string modelName, int32_t numExp);
  const char* ClassName() const override { return "TModelDataExp"; }

  void Assign(const TFitModelData* source) override;
  void SetNumPoints(int32_t value) override;
  using TModelDataBase::CalcCurvesFromParameters;
  void CalcScore() override;
  // The 13 lifetime parameters, the IRF parameters of the class, then the derived ones.
  void InitFitParams() override;
  virtual void CalcRelAmpl();
  virtual void InitIRFParams();
  // The IRF from the model's IRF parameters on the binned or the unbinned axis; nothing here.
  virtual void CalcIRFfromParametersBinned(const std::vector<float>& decay,
                                           const std::vector<int32_t>& binning);
  virtual void CalcIRFfromParametersunbinned(const std::vector<float>& decay, int32_t minBin, int32_t offset);
  // The modelled IRF's parameters, as the kernels take them, on the binned axis or (`unbinned`)
  // on the unbinned one of the last unbinned IRF; false when the IRF is given point by point.
  virtual bool IRFShape(float (&shape)[5], bool unbinned = false) {
    (void)shape;
    (void)unbinned;
    return false;
  }

  int32_t NumExp() const { return FNumExp; }
  void SetNumExp(int32_t value);
  float LTFac() const { return FLTFac; }
  void SetLTFac(float value) { FLTFac = value; }
  const std::vector<float>& IRF() const { return FIRF; }
  void SetIRF(const std::vector<float>& curve);
  const std::vector<std::vector<float>>& ExpDecays() const { return FExpDecays; }
  void SetExpDecays(const std::vector<std::vector<float>>& rows);
  float IRFScaleforPlot() const { return FIRFScaleforPlot; }
  void SetIRFScaleforPlot(float value) { FIRFScaleforPlot = value; }
  int32_t IRFModel() const { return FIRFModel; }
  void SetIRFModel(int32_t value) { FIRFModel = value; }
  int32_t NumIrfParams() const { return FNumIRFPara; }

  float GetBkgr();
  void SetBgr(float value);
  double GetBkgrStd();
  void SetBgrStd(double value);
  float GetFAmplitude(int32_t i);
  void SetFAmplitude(int32_t i, float value);
  double GetFAmplitudeStd(int32_t i);
  void SetFAmplitudeStd(int32_t i, double value);
  // Seconds; 0 with a log entry for an index without a lifetime.
  float GetFLifetime(int32_t i);
  void SetLifetime(int32_t i, float value);
  double GetFLifetimeStd(int32_t i);
  void SetLifetimeStd(int32_t i, double value);
  bool GetLTIsFitted(int32_t i);
  bool GetLTIsFixed(int32_t i);
  void SetLifetimeIsFixed(int32_t i, bool value);
  // The lifetime in unit bins (divided by LTFac); 1 when it cannot be given.
  float GetLiftimeGPU(int32_t i);

  // The fitted curve, zeroed residuals and the component curves from the parameters and the IRF:
  // `binning` holds the width of every point in unbinned bins, `resolution` the seconds of one
  // unbinned bin.
  void CalcCurvesFromParameters(const std::vector<int32_t>& binning, double resolution, bool isSmartBinned);
  void CalcIntens(double resolution);
  void CalcFRETPara(int32_t donoridx, int32_t quDonoridx);
  // Turns the two average-lifetime rows into "FRET_Eff" and "FRET_Bind".
  void InitandCreateFretParams();
  using TFitModelData::CalcVariance;
  // Deviations of the parameters from FirstIdent on, from the bootstrap shots of this model
  // (values [model][shot][value], chi-squares [model][shot]; the model is NumExp − 1).
  void CalcVariance(const std::vector<float>& outputLT, const std::vector<float>& outputChi, int32_t numShots,
                    int32_t numPar, const std::string& firstIdent);
  void ClearStd();
  void AutoPrefix();
  void MakeLTColor();
  void EmptyModelData();
  void CopyVar(const TFitModelData* source);
  // The IRF's centroid on the axis.
  double CalcIRFCP(const std::vector<float>& xAxis);

 protected:
  // Logs the error "method: reason" and records it.
  void Fail(const char* method, const std::string& reason, TGPUSeverity severity = gsError);
  void InitLTParams();
  void InitandCreatenonFitParams();
  // Parameter i, or null with "method: reason" logged.
  TGPUFitParamObj* Param(int32_t i, const char* method, const char* reason);

  float FLTFac = 0;
  int32_t FNumExp = 0;
  std::vector<float> FIRF;
  std::vector<std::vector<float>> FExpDecays;
  int32_t FIRFModel = 0;
  float FIRFScaleforPlot = 0;
  int32_t FNumIRFPara = 0;
};

}  // namespace vsk

#pragma once
// Fitted curves (the model curve with residuals, fit mask, parameters and chi-square, linked to
// the raw curve that was fitted), the variant with an instrument response, and the model-data
// container of pixel-wise lifetime fits.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/VMRCurve.h"

namespace vsk {

// One fit parameter as the fitted and framed curves store it.
struct TFitParam {
  std::string Ident;
  double Value = 0;
  double StdDev = 0;
  std::string VUnit;
  std::string VPrefix;
  double OOm = 1;  // never 0: a stored 0 reads as 1
  bool IsFixed = false;
  bool ISFitted = false;
  bool IsGlobal = false;
  bool ISPlotted = false;
  bool HasLowerRange = false;
  double LowerRange = 0;
  bool HasUpperRange = false;
  double UpperRange = 0;
  int32_t Color = 0;

  bool operator==(const TFitParam&) const = default;
};

using TFitParamList = std::vector<std::unique_ptr<TFitParam>>;

class TVMRFittedCurve : public TVMRCurve {
  VSK_VMR_CLASS(TVMRFittedCurve, TVMRCurve)

 public:
  void SetNumPoints(int32_t value) override;  // also sizes residuals and mask

  // The first parameter with that identifier (exact), null when none; loads first.
  TFitParam* GetFitParam(std::string_view ident);
  TFitParam* FitParam(std::string_view ident) { return GetFitParam(ident); }
  // Replaces (and frees) the parameter found under `ident` by `value`, appended at the end.
  // `value->Ident` is not changed.
  TFitParam* SetFitParam(std::string_view ident, std::unique_ptr<TFitParam> value);
  TFitParam* GetFitEntry(int32_t idx);  // null out of range; loads first
  TFitParam* FitEntry(int32_t idx) { return GetFitEntry(idx); }
  int32_t GetFitParamCount();
  int32_t FitEntryCount() { return GetFitParamCount(); }

  double GetResidualPoint(int32_t idx);  // NaN out of range
  void SetResidualPoint(int32_t idx, double value);
  double Residual(int32_t idx) { return GetResidualPoint(idx); }
  bool GetMaskPoint(int32_t idx);  // true out of range: such a point counts as used
  void SetMaskPoint(int32_t idx, bool value);
  bool DecayMask(int32_t idx) { return GetMaskPoint(idx); }
  int32_t GetMaskPoints() const { return static_cast<int32_t>(FDecayMask.size()); }
  int32_t MaskPoints() const { return GetMaskPoints(); }

  TVMRCurve* GetRawCurve();
  TVMRCurve* RawCurve() { return GetRawCurve(); }
  void SetRawCurve(TVMRCurve* curve);

  int32_t GetFitModelParams(int32_t idx);  // 0 when absent
  void SetFitModelParams(int32_t idx, int32_t value);
  std::string FitClassName() { return ReadString("VMRFitClassName", -1, false); }
  void SetFitClassName(const std::string& name) { SetParameter("VMRFitClassName", -1, htWideString, name); }
  std::string ModelIdent() { return ReadString("VMRFitModel", -1, false); }
  void SetModelIdent(const std::string& ident) { SetParameter("VMRFitModel", -1, htWideString, ident); }

  double GetChi2();
  double Chi2() { return GetChi2(); }
  bool GetIsCalculated();
  bool IsCalculated() { return GetIsCalculated(); }
  bool GetIsPlotted();
  bool IsPlotted() { return GetIsPlotted(); }
  int32_t GetFVersion();
  int32_t FitterVersion() { return GetFVersion(); }
  // What the fitting code writes.
  void SetChi2(double value) { FChi2 = value; }
  void SetIsCalculated(bool value) { FIsCalculated = value; }
  void SetIsPlotted(bool value) { FIsPlotted = value; }
  void SetFitterVersion(int32_t value) { FFitterVersion = value; }

 protected:
  bool SaveToStream(TFile& file) override;
  bool LoadFromStream(TFile& file) override;

  int32_t FFitterVersion = 0;
  TFitParamList FFitParams;
  std::vector<double> FResidual;
  double FChi2 = 0;
  std::vector<uint8_t> FDecayMask;  // 1: the point took part in the fit
  bool FIsCalculated = false;
  bool FIsPlotted = false;

 private:
  TGUID FRawCurve;  // cached by GUID: the catalog may free the curve
};

// A fitted decay with its instrument response, its single exponential components and the IRF
// model.
class TVMRFittedCurveIRF : public TVMRFittedCurve {
  VSK_VMR_CLASS(TVMRFittedCurveIRF, TVMRFittedCurve)

 public:
  void SetNumPoints(int32_t value) override;  // also sizes the IRF

  double GetIRFPoint(int32_t idx);  // NaN out of range
  void SetIRFPoint(int32_t idx, double value);
  double IRF(int32_t idx) { return GetIRFPoint(idx); }
  // Component c, point i at c × NumPoints + i.
  double GetSingComp(int32_t idx);
  void SetSingComp(int32_t idx, double value);
  double SingleComp(int32_t idx) { return GetSingComp(idx); }
  void SetNPSingComp(int32_t value);
  int32_t GetNPSingComp() const { return static_cast<int32_t>(FSingComp.size()); }
  int32_t NumPointsSingComp() const { return GetNPSingComp(); }

  int32_t GetNumExponent();
  int32_t NumExponent() { return GetNumExponent(); }
  void SetNumExponent(int32_t value) { FNumExponent = value; }  // the components are not resized
  int32_t GetIRFModel();
  int32_t IRFModel() { return GetIRFModel(); }
  double GetIRFScale();
  double IRFScale() { return GetIRFScale(); }
  double GetResolution();
  double Resolution() { return GetResolution(); }
  void SetIRFModel(int32_t value) { FIRFModel = value; }
  void SetIRFScale(double value) { FIRFScale = value; }

 protected:
  bool SaveToStream(TFile& file) override;
  bool LoadFromStream(TFile& file) override;

 private:
  int32_t FNumExponent = 0;
  int32_t FIRFModel = -1;
  double FIRFScale = 0;
  std::vector<double> FIRF;
  std::vector<double> FSingComp;
};

// What a pixel-wise lifetime fit keeps besides its curve: the decay mask, the pixel binning and
// the link to the fitted curve.
class TVMRModelDataContainer : public TVMRObject {
  VSK_VMR_CLASS(TVMRModelDataContainer, TVMRObject)

 public:
  std::vector<int32_t> GetDecayMask();  // the stored values rounded; loads first
  std::vector<int32_t> DecayMask() { return GetDecayMask(); }
  void SetDecayMask(std::span<const double> values);  // marks the object loaded
  bool HasFixedLT();
  void SetHasFixedLT(bool value) { SetParameter("HasFixedLT", -1, htBool8, value); }
  int32_t PixelBinning();
  void SetPixelBinning(int32_t value) { SetParameter("PixelBinning", -1, htInt8, value); }
  int32_t SmallAnaID();
  void SetSmallAnaID(int32_t value) { SetParameter("SmallAnaID", -1, htInt8, value); }
  TVMRFittedCurveIRF* GetFitCurve();
  TVMRFittedCurveIRF* FitCurve() { return GetFitCurve(); }
  void SetFitCurve(TVMRFittedCurveIRF* curve);

 protected:
  bool SaveToStream(TFile& file) override;
  bool LoadFromStream(TFile& file) override;

 private:
  std::vector<double> FDecayMask;
  TVMRLinkCache<TVMRFittedCurveIRF> FVMRFittedCurveIRF;
};

}  // namespace vsk

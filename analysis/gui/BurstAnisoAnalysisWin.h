#pragma once
// The analysis window of stored burst anisotropy results: per burst the photons in the parallel
// and the perpendicular polarisation channel; the histogram of the steady-state anisotropy,
// corrected (backgrounds, G factor, high-NA factors L1 and L2) and raw, burst statistics, the
// time trace and a new burst search; saved as an offline burst anisotropy result.

#include "analysis/gui/BurstHistoAnalysisWin.h"

namespace vsk {

class TBurstAnisoAnalysisWin : public TBurstHistoAnalysisWin {
  Q_OBJECT

 public:
  explicit TBurstAnisoAnalysisWin(QWidget* Owner = nullptr);

  static bool CanHandleThisType(TVMRObject* VMR);
  bool LoadByVMR(TVMRObject* Analyse) override;
  void SaveData(const std::string& SaveName) override;

  double GFactor() const { return FGFactor; }
  double L1() const { return FL1; }
  double L2() const { return FL2; }
  TFloatParamEdit* GFactorFPEdit() const { return FGFactorFPEdit; }
  TFloatParamEdit* L1FPEdit() const { return FL1FPEdit; }
  TFloatParamEdit* L2FPEdit() const { return FL2FPEdit; }
  TFloatParamEdit* ParaBkgrFPEdit() const { return BkgrAFPEdit(); }
  TFloatParamEdit* PerpBkgrFPEdit() const { return BkgrBFPEdit(); }

 protected:
  // (Ipar' − G·Iperp') / ((1 − 3·L2)·Ipar' + (2 − 3·L1)·G·Iperp'), exactly −1 for a zero
  // denominator.
  double Corrected(double A, double B) const override;
  // (Ipar' − Iperp') / (Ipar' + 2·Iperp'), exactly −1 for a zero denominator.
  double Raw(double A, double B) const override;
  void ReadFactorEdits() override;
  TVMRPixelatedValue* NewValueObject(TVMRCatalog& Catalog) const override;
  std::vector<int32_t> TimeTraceChannels() const override { return {}; }
  void PutLoadedFactors() override;
  void PutDefaultFactors() override;

 private:
  double FGFactor = 1, FL1 = 0, FL2 = 0;
  double FGFactorLoaded = 1, FL1Loaded = 0, FL2Loaded = 0;
  TFloatParamEdit* FGFactorFPEdit = nullptr;
  TFloatParamEdit* FL1FPEdit = nullptr;
  TFloatParamEdit* FL2FPEdit = nullptr;
};

// Makes the window known to the analysis registry (module start-up).
void RegisterBurstAnisoAnalysisWindow();

}  // namespace vsk

#pragma once
// The analysis window of stored one-dimensional burst FRET results: per burst the photons of the
// acceptor (AD) and the donor (DD) channel under donor excitation; the histogram of the FRET
// efficiency, corrected (backgrounds, leakage alpha, detection factor gamma) and raw, burst
// statistics, the time trace and a new burst search; saved as an offline 1-D burst FRET result.

#include "analysis/gui/BurstHistoAnalysisWin.h"

namespace vsk {

class TOneDimBurstFRETAnalysisWin : public TBurstHistoAnalysisWin {
  Q_OBJECT

 public:
  explicit TOneDimBurstFRETAnalysisWin(QWidget* Owner = nullptr);

  static bool CanHandleThisType(TVMRObject* VMR);
  bool LoadByVMR(TVMRObject* Analyse) override;
  void SaveData(const std::string& SaveName) override;

  double Alpha() const { return FAlpha; }
  double Gamma() const { return FGamma; }
  TFloatParamEdit* AlphaFPEdit() const { return FAlphaFPEdit; }
  TFloatParamEdit* GammaFPEdit() const { return FGammaFPEdit; }
  TFloatParamEdit* IADBkgrFPEdit() const { return BkgrAFPEdit(); }
  TFloatParamEdit* IDDBkgrFPEdit() const { return BkgrBFPEdit(); }
  std::vector<int32_t> TimeTraceChannelList() const { return TimeTraceChannels(); }

 protected:
  // A / (A + γ·IDD') with A = IAD' − α·IDD'; no value (left out) for a zero denominator.
  double Corrected(double A, double B) const override;
  // IAD' / (IAD' + IDD'); no value for a zero denominator.
  double Raw(double A, double B) const override;
  void ReadFactorEdits() override;
  TVMRPixelatedValue* NewValueObject(TVMRCatalog& Catalog) const override;
  // The donor channel's trace first, then the acceptor's.
  std::vector<int32_t> TimeTraceChannels() const override;
  void PutLoadedFactors() override;
  void PutDefaultFactors() override;

 private:
  double FAlpha = 0, FGamma = 1;
  double FAlphaLoaded = 0, FGammaLoaded = 1;
  TFloatParamEdit* FAlphaFPEdit = nullptr;
  TFloatParamEdit* FGammaFPEdit = nullptr;
};

// Makes the window known to the analysis registry (module start-up).
void RegisterOneDimBurstFRETAnalysisWindow();

}  // namespace vsk

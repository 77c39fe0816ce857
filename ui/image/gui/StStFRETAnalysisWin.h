#pragma once
// The intensity-FRET window: the FRET efficiency of the donor and acceptor images under donor
// excitation, corrected for backgrounds, cross talk, direct excitation and the detection ratio
// gamma, per block of binned pixels.

#include "ui/image/gui/StStAnalysisWin.h"

namespace vsk {

class TStStFRETAnalysisWin : public TStStAnalysisWin {
  Q_OBJECT

 public:
  explicit TStStFRETAnalysisWin(QWidget* Owner = nullptr);

  static bool CanHandleThisType(TVMRObject* VMR);
  void ApplyFRETSettings(QObject* Sender) { ApplySettings(Sender); }
  void TakeInterfaceSettings(const TImgAnaITF* Itf) override;
  // NaN outside the ROI while it counts, or when the two donor-excited intensities of the pixel
  // add up to less than the minimum threshold or more than the maximum; the fast lifetime in its
  // display unit, any other layer as stored.
  double GetValue(int32_t Layer, int32_t Pixel) const override;

  TIntParamEdit* FFRETBins = nullptr;
  TIntParamEdit* FBkgrAccEdit = nullptr;
  TIntParamEdit* FBkgrDonEdit = nullptr;
  TFloatParamEdit* FCrossTalkEdit = nullptr;
  TFloatParamEdit* FDirExcEdit = nullptr;
  TFloatParamEdit* FGamma_StStEdit = nullptr;

 protected:
  void CreateSettingsEdits(QFrame* Panel, QGridLayout* Grid) override;
  void ApplyEditsTo(TImgAnaITF* Itf) override;
  TStStCorrections InterfaceCorrections(const TImgAnaITF* Itf) const override;
  double RangeValue(const TImageLayer* Layer, int32_t X, int32_t Y) const override;
  // The thresholds, then the FRET settings.
  void HistoSettUpdateClick(QObject* Sender) override;
};

// Adds the window to the analysis-window registry (the program's start-up).
void RegisterStStFRETAnalysisWindow();

}  // namespace vsk

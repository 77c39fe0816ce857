#pragma once
// The steady-state anisotropy window: the anisotropy of the parallel and perpendicular images,
// corrected for backgrounds, the G factor and the two high-NA factors, per block of binned
// pixels.

#include "ui/image/gui/StStAnalysisWin.h"

namespace vsk {

class TStStAnisoAnalysisWin : public TStStAnalysisWin {
  Q_OBJECT

 public:
  explicit TStStAnisoAnalysisWin(QWidget* Owner = nullptr);

  static bool CanHandleThisType(TVMRObject* VMR);
  void ApplyAnisoSettings(QObject* Sender) { ApplySettings(Sender); }
  void TakeInterfaceSettings(const TImgAnaITF* Itf) override;
  // NaN outside the ROI while it counts; else the base window's thresholded value.
  double GetValue(int32_t Layer, int32_t Pixel) const override;

  TIntParamEdit* FAnisoBins = nullptr;
  TIntParamEdit* FBkgrParaEdit = nullptr;
  TIntParamEdit* FBkgrPerpEdit = nullptr;
  TFloatParamEdit* FGFactorEdit = nullptr;
  TFloatParamEdit* FL1Edit = nullptr;
  TFloatParamEdit* FL2Edit = nullptr;

 protected:
  void CreateSettingsEdits(QFrame* Panel, QGridLayout* Grid) override;
  void ApplyEditsTo(TImgAnaITF* Itf) override;
  TStStCorrections InterfaceCorrections(const TImgAnaITF* Itf) const override;
  double RangeValue(const TImageLayer* Layer, int32_t X, int32_t Y) const override;
};

// Adds the window to the analysis-window registry (the program's start-up).
void RegisterStStAnisoAnalysisWindow();

}  // namespace vsk

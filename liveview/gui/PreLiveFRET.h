#pragma once
// The entries of the FRET live views in the customized mode: the burst-FRET view with its four
// correction factors (each found by the view while "Auto" is on), the 1-D burst-FRET view with
// alpha and gamma set by hand, and the intensity (steady-state) FRET image and histogram, which
// reuse the burst entry's donor, FRET and acceptor roles and its alpha, gamma and delta frames as
// cross talk, gamma and direct excitation.

#include <cstdint>
#include <string>

#include "liveview/gui/PreLiveImages.h"
#include "liveview/gui/PreLiveRoles.h"

namespace vsk {

class TDragFloatEditFrame;
class TDragIntEditFrame;
class TDragScalingFrame;

class TPreLiveBurstFRET : public TPreLiveRoles {
  Q_OBJECT
 public:
  enum : int32_t { fcDonor, fcFRET, fcAcceptor };
  explicit TPreLiveBurstFRET(QWidget* Owner = nullptr);
  std::string ClassName() const override { return "TPreLiveBurstFRET"; }
  void SetHints() override;
  void CreateConfigFrames() override;
  void DestroyConfigFrames() override;
  void StoreSettings() override;
  void ResetSettings() override;
  void RestoreSettings() override;
  void ProcessChanges(TLiveViewBase* LV) override;
  void SettingsToLiveView(TLiveViewBase* LV) override;
  virtual void ContentChangeEvent(QObject* Sender);

  // Each getter answers its fixed value without the frame; each setter then does nothing.
  bool IsVisibleCorrFRET() const;
  void SetIsVisibleCorrFRET(bool Value);
  double SmoothingFactor() const;
  int32_t MinCpB() const;
  float Alpha() const;
  float Beta() const;
  float Gamma() const;
  float Delta() const;
  bool AlphaAuto() const;
  bool BetaAuto() const;
  bool GammaAuto() const;
  bool DeltaAuto() const;
  void SetAlpha(double Value);
  void SetBeta(double Value);
  void SetGamma(double Value);
  void SetDelta(double Value);

  TDragCheckFrame* CorrFRETCheck() const { return FIsVisibleCorrFRET; }
  TDragFloatEditFrame* SmoothingEdit() const { return FSmoothingFactorEdit; }
  TDragIntEditFrame* MinCpBEdit() const { return FMinCpBEdit; }
  TDragScalingFrame* AlphaFrame() const { return FAlpha; }
  TDragScalingFrame* BetaFrame() const { return FBeta; }
  TDragScalingFrame* GammaFrame() const { return FGamma; }
  TDragScalingFrame* DeltaFrame() const { return FDelta; }

 protected:
  // Takes a frame off the panel and forgets it; its setting stays registered.
  template <class F>
  void DropFrame(F*& Frame) {
    RemoveConfigFrame(Frame);
    Frame = nullptr;
  }
  // "A stored list of three channels": donor, FRET and acceptor.
  int32_t AcceptsStored(int32_t Count) const override { return Count == 3 ? 3 : 0; }

  TDragCheckFrame* FIsVisibleCorrFRET = nullptr;
  TDragFloatEditFrame* FSmoothingFactorEdit = nullptr;
  TDragIntEditFrame* FMinCpBEdit = nullptr;
  TDragScalingFrame* FAlpha = nullptr;
  TDragScalingFrame* FBeta = nullptr;
  TDragScalingFrame* FGamma = nullptr;
  TDragScalingFrame* FDelta = nullptr;
  uint64_t SettIsVisibleCorrFRET = kNoSetting, SettSmoothingFactor = kNoSetting, SettMinCpB = kNoSetting;
  uint64_t SettAlphaAuto = kNoSetting, SettAlpha = kNoSetting, SettBetaAuto = kNoSetting,
           SettBeta = kNoSetting;
  uint64_t SettGammaAuto = kNoSetting, SettGamma = kNoSetting, SettDeltaAuto = kNoSetting,
           SettDelta = kNoSetting;
  // Alpha and gamma are set by hand only (the 1-D entry): their "Auto" is hidden and stays off.
  bool FManualFactors = false;
};

class TPreLive1DBurstFRET : public TPreLiveBurstFRET {
  Q_OBJECT
 public:
  explicit TPreLive1DBurstFRET(QWidget* Owner = nullptr);
  std::string ClassName() const override { return "TPreLive1DBurstFRET"; }
  void SaveToSetting(TPreLiveBaseSetting& Sett) override;
  void CreateConfigFrames() override;
  void SettingsToLiveView(TLiveViewBase* LV) override;
  void ContentChangeEvent(QObject* Sender) override;

 protected:
  // Two stored channels are donor and FRET; three as the burst entry's.
  int32_t AcceptsStored(int32_t Count) const override { return Count == 2 || Count == 3 ? Count : 0; }
};

class TPreLiveStStFRET : public TPreLiveBurstFRET {
  Q_OBJECT
 public:
  explicit TPreLiveStStFRET(QWidget* Owner = nullptr);
  std::string ClassName() const override { return "TPreLiveStStFRET"; }
  void CreateConfigFrames() override;
  void DestroyConfigFrames() override;
  void StoreSettings() override;
  void ResetSettings() override;
  void RestoreSettings() override;
  void ProcessChanges(TLiveViewBase* LV) override;
  void SettingsToLiveView(TLiveViewBase* LV) override;
  void ContentChangeEvent(QObject* Sender) override;

  // The edit's value; 0 without it.
  int32_t Threshold() const;
  bool OnlyLastFrame() const { return FChecks.OnlyLastFrame(); }
  const TImageEntryChecks& Checks() const { return FChecks; }
  TDragIntEditFrame* ThresholdEdit() const { return FThreshold; }

 protected:
  TImageEntryChecks FChecks{*this};
  TDragIntEditFrame* FThreshold = nullptr;
  uint64_t SettThreshold = kNoSetting;
};

class TPreLiveStStFRETHisto : public TPreLiveStStFRET {
  Q_OBJECT
 public:
  explicit TPreLiveStStFRETHisto(QWidget* Owner = nullptr);
  std::string ClassName() const override { return "TPreLiveStStFRETHisto"; }
  void CreateConfigFrames() override;
  void DestroyConfigFrames() override;
  void StoreSettings() override;
  void ResetSettings() override;
  void RestoreSettings() override;
  void ProcessChanges(TLiveViewBase* LV) override;
  void SettingsToLiveView(TLiveViewBase* LV) override;
  void ContentChangeEvent(QObject* Sender) override;
  // True without the check.
  bool IntensityWeighted() const;
  TDragCheckFrame* IntWeightCheck() const { return FIntWeight; }

 private:
  void ToView(TLiveViewBase* LV);

  TDragCheckFrame* FIntWeight = nullptr;
  uint64_t SettIntWeight = kNoSetting;
};

}  // namespace vsk

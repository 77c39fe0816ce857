#pragma once
// The entries of the point and series views in the customized mode: the FCS entry with its two
// channels A and B, visible curves, maximum lag, curve points, FLCS background and online fit
// (one per point list); the series-trace entry choosing intensity, fast lifetime and, on the
// point page beside an FCS entry, the molecular brightness; and the lifetime and lifetime-FRET
// histogram entries of the image page with their fixed or automatic ranges.

#include <cstdint>
#include <string>

#include "liveview/gui/PreLiveBase.h"
#include "liveview/gui/PreLiveRoles.h"

namespace vsk {

class TDrag3CheckFrame;
class TDragFloatEditFrame;
class TDragIntEditFrame;
class TDragScalingFrame;

// The chooser's tag of the point page; the line page is 2 and the image page 3.
inline constexpr int32_t kPointChooserTag = 1;

class TPreLiveFCS : public TPreLiveRoles {
  Q_OBJECT
 public:
  enum : int32_t { kChannelA, kChannelB };
  explicit TPreLiveFCS(QWidget* Owner = nullptr);
  std::string ClassName() const override { return "TPreLiveFCS"; }
  // The stored list is channel B, then channel A.
  void SaveToSetting(TPreLiveBaseSetting& Sett) override;
  void LoadFromSetting(const TPreLiveBaseSetting& Sett) override;
  void CreateConfigFrames() override;
  void DestroyConfigFrames() override;
  void StoreSettings() override;
  void ResetSettings() override;
  void RestoreSettings() override;

  int32_t ChannelA() const { return Channels[kChannelA]; }
  int32_t ChannelB() const { return Channels[kChannelB]; }
  // 0 AA, 1 BB, 2 AB; false for other indices and without frames.
  bool GetVisibleCurves(int32_t Idx) const;
  // Seconds; 1 without the frame.
  double GetMaxLagTime() const;
  // 100 without the frame.
  int32_t GetCurvePoints() const;
  bool GetFLCSBkgr() const;
  bool WithFitting() const;
  TDrag3CheckFrame* VisibleCurvesFrame() const { return FVisibleFCSCurves; }
  TDragIntEditFrame* MaxLagFrame() const { return FMaxLag; }
  TDragIntEditFrame* CurvePointsFrame() const { return FCurvePts; }

 private:
  uint64_t SettFCSBB = kNoSetting, SettFCSAA = kNoSetting, SettFCSAB = kNoSetting;
  uint64_t SettFCSMaxLag = kNoSetting, SettFCSCurvePoints = kNoSetting, SettFLCSBkgr = kNoSetting,
           SettFCSFitting = kNoSetting;
  TDrag3CheckFrame* FVisibleFCSCurves = nullptr;
  TDragIntEditFrame* FMaxLag = nullptr;
  TDragIntEditFrame* FCurvePts = nullptr;
  TDragCheckFrame* FFLCSBkgr = nullptr;
  TDragCheckFrame* FCSChooseFitModel = nullptr;
};

class TPreLiveSeriesTrace : public TPreLiveOneDetChan {
  Q_OBJECT
 public:
  explicit TPreLiveSeriesTrace(QWidget* Owner = nullptr) : TPreLiveOneDetChan(Owner) {}
  std::string ClassName() const override { return "TPreLiveSeriesTrace"; }
  void CreateConfigFrames() override;
  void DestroyConfigFrames() override;
  void StoreSettings() override;
  void ResetSettings() override;
  void RestoreSettings() override;

  // True without frames.
  bool SeriesTrCustomIntensity() const;
  bool SeriesTrCustomFastLT() const;
  // The check while its frame exists and is enabled; false otherwise.
  bool SeriesTrCustomMolBright() const;
  void SetSeriesTrCustomMolBright(bool Value);
  bool SeriesTrCustomMolBrightEnabled() const;
  void SetSeriesTrCustomMolBrightEnabled(bool Value);
  // The chooser's rule: the brightness needs exactly one FCS entry in the point list; without
  // one its state is kept aside, unchecked and disabled.
  void FollowFCSEntries(int32_t NumFCSEntries);
  bool SaveStateMolBright() const { return FSaveStateMolBright; }
  TDragCheckFrame* IntensityFrame() const { return FSeriesTrCustomIntensity; }
  TDragCheckFrame* MolBrightFrame() const { return FSeriesTrCustomMolBright; }

 private:
  uint64_t SettSeriesTrIntensity = kNoSetting, SettSeriesTrFastLT = kNoSetting, SettSeriesTrMolBright = kNoSetting,
           SettSeriesTrMolBrightEnabled = kNoSetting;
  TDragCheckFrame* FSeriesTrCustomIntensity = nullptr;
  TDragCheckFrame* FSeriesTrCustomFastLT = nullptr;
  TDragCheckFrame* FSeriesTrCustomMolBright = nullptr;
  bool FSaveStateMolBright = true;
};

class TPreLiveImgHisto : public TPreLiveOneDetChan {
  Q_OBJECT
 public:
  explicit TPreLiveImgHisto(QWidget* Owner = nullptr) : TPreLiveOneDetChan(Owner) {}
  std::string ClassName() const override { return "TPreLiveImgHisto"; }
  void CreateConfigFrames() override;
  void DestroyConfigFrames() override;
  void StoreSettings() override;
  void ResetSettings() override;
  void RestoreSettings() override;
  void ProcessChanges(TLiveViewBase* LV) override;
  void SettingsToLiveView(TLiveViewBase* LV) override;
  void ContentChangeEvent(QObject* Sender);

  bool MinLTAuto() const;
  bool MaxLTAuto() const;
  float MinLT() const;
  float MaxLT() const;
  bool IntensityWeighted() const;
  void SetMinLTAuto(bool Value);
  void SetMaxLTAuto(bool Value);
  void SetMinLT(float Value);
  void SetMaxLT(float Value);
  void SetIntensityWeighted(bool Value);
  TDragScalingFrame* MinLTFrame() const { return FMinLT; }

 private:
  TDragScalingFrame* FMinLT = nullptr;
  TDragScalingFrame* FMaxLT = nullptr;
  TDragCheckFrame* FIntWeight = nullptr;
  uint64_t SettMinLTAuto = kNoSetting, SettMaxLTAuto = kNoSetting, SettMinLT = kNoSetting, SettMaxLT = kNoSetting,
           SettIntWeight = kNoSetting;
};

class TPreLiveLTFRETHisto : public TPreLiveOneDetChan {
  Q_OBJECT
 public:
  explicit TPreLiveLTFRETHisto(QWidget* Owner = nullptr) : TPreLiveOneDetChan(Owner) {}
  std::string ClassName() const override { return "TPreLiveLTFRETHisto"; }
  void CreateConfigFrames() override;
  void DestroyConfigFrames() override;
  void StoreSettings() override;
  void ResetSettings() override;
  void RestoreSettings() override;
  void ProcessChanges(TLiveViewBase* LV) override;
  void SettingsToLiveView(TLiveViewBase* LV) override;
  void ContentChangeEvent(QObject* Sender);

  // Seconds (the edit shows ns); 0 without the edit.
  float DonorOnlyLT() const;
  void SetDonorOnlyLT(float Seconds);
  float MinFRETEff() const;
  float MaxFRETEff() const;
  bool MinFRETEffAuto() const;
  bool MaxFRETEffAuto() const;
  bool IntensityWeighted() const;
  void SetMinFRETEff(float Value);
  void SetMaxFRETEff(float Value);
  void SetMinFRETEffAuto(bool Value);
  void SetMaxFRETEffAuto(bool Value);
  void SetIntensityWeighted(bool Value);
  TDragFloatEditFrame* DonorOnlyFrame() const { return FDonorOnlyLT; }

 private:
  TDragFloatEditFrame* FDonorOnlyLT = nullptr;
  TDragScalingFrame* FMinFRETEff = nullptr;
  TDragScalingFrame* FMaxFRETEff = nullptr;
  TDragCheckFrame* FIntWeight = nullptr;
  uint64_t SettDonorOnlyLT = kNoSetting, SettMinFRETEffAuto = kNoSetting, SettMaxFRETEffAuto = kNoSetting,
           SettMinFRETEff = kNoSetting, SettMaxFRETEff = kNoSetting, SettIntWeight = kNoSetting;
};

}  // namespace vsk

#pragma once
// The entries of the image live views in the customized mode: the fast-FLIM image (also for the
// reassigned ISM image) with its saturation limit and remembered colour lock, the lifetime-FRET
// image with its donor-only lifetime, the RGB/CMY image with its six colour roles, the calculated
// image with its two values and operation, the steady-state anisotropy image and histogram with
// their parallel and perpendicular roles, and the kymograph with its line binning. The image
// entries share "Auto Export Bitmap", "Auto Export OME-Tiff" and "Show only last frame": both
// exports are off (and their checks disabled) while only the last frame is shown.

#include <cstdint>
#include <string>

#include "liveview/gui/PreLiveBase.h"
#include "liveview/gui/PreLiveRoles.h"

namespace vsk {

class TDragComboFrame;
class TDragEditFrame;
class TDragFloatEditFrame;
class TDragIntEditFrame;
class TImageLive;
class TRainbowLockSettings;

// The three checks of an image entry, created in the entry's order of frames.
class TImageEntryChecks {
 public:
  explicit TImageEntryChecks(TPreLiveBase& Owner) : FOwner(Owner) {}
  // Adds "Auto Export Bitmap", "Auto Export OME-Tiff" (with Exports) and "Show only last frame"
  // with their settings "AutoExpBmp", "AutoExpOMETiff" and "OnlyLastFrame".
  void Create(bool Exports, const std::function<void(QObject*)>& Change);
  // Takes the export checks off the panel (their settings stay registered).
  void DropExports();
  void Destroy();
  void Store();
  void Restore();
  void Reset();
  // The exports are enabled exactly while "Show only last frame" is off.
  void ApplyEnabling();
  // The view's export flags: off while only the last frame is shown, else the checks.
  void ToView(TImageLive& View) const;
  bool OnlyLastFrame() const;
  TDragCheckFrame* AutoExpBmp() const { return FBmp; }
  TDragCheckFrame* AutoExpTiff() const { return FTiff; }
  TDragCheckFrame* OnlyLast() const { return FLast; }

 private:
  TPreLiveBase& FOwner;
  TDragCheckFrame* FBmp = nullptr;
  TDragCheckFrame* FTiff = nullptr;
  TDragCheckFrame* FLast = nullptr;
  uint64_t SettBmp = kNoSetting, SettTiff = kNoSetting, SettLast = kNoSetting;
};

class TPreLiveFLIM : public TPreLiveOneDetChan {
  Q_OBJECT
 public:
  explicit TPreLiveFLIM(QWidget* Owner = nullptr);
  std::string ClassName() const override { return "TPreLiveFLIM"; }
  void CreateConfigFrames() override;
  void DestroyConfigFrames() override;
  void StoreSettings() override;
  void ResetSettings() override;
  void RestoreSettings() override;
  void SettingsToLiveView(TLiveViewBase* LV) override;
  void ContentChangeEvent(QObject* Sender);
  // The view's OnSettingsChange: a lock set in the live image is remembered for the next run.
  void FLIMSettingsChange(TLiveViewBase* Sender);

  bool OnlyLastFrame() const { return FChecks.OnlyLastFrame(); }
  TDragFloatEditFrame* SaturationEdit() const { return FSaturation; }
  const TImageEntryChecks& Checks() const { return FChecks; }
  // Null when the group's "FLIMLock" belongs to another entry.
  TRainbowLockSettings* FLIMLockSettings() const { return FLock; }

 private:
  TDragFloatEditFrame* FSaturation = nullptr;
  uint64_t SettSaturationLimit = kNoSetting;
  TImageEntryChecks FChecks{*this};
  TRainbowLockSettings* FLock = nullptr;  // owned by the settings store
};

// The reassigned image of the detector array: the customized mode knows it by its class.
class TPreLiveISMFLIM : public TPreLiveFLIM {
  Q_OBJECT
 public:
  explicit TPreLiveISMFLIM(QWidget* Owner = nullptr) : TPreLiveFLIM(Owner) {}
  std::string ClassName() const override { return "TPreLiveISMFLIM"; }
};

class TPreLiveLTFRET : public TPreLiveOneDetChan {
  Q_OBJECT
 public:
  explicit TPreLiveLTFRET(QWidget* Owner = nullptr) : TPreLiveOneDetChan(Owner) {}
  std::string ClassName() const override { return "TPreLiveLTFRET"; }
  void CreateConfigFrames() override;
  void DestroyConfigFrames() override;
  void StoreSettings() override;
  void ResetSettings() override;
  void RestoreSettings() override;
  void ProcessChanges(TLiveViewBase* LV) override;
  void SettingsToLiveView(TLiveViewBase* LV) override;
  void ContentChangeEvent(QObject* Sender);

  // Seconds (the edit shows nanoseconds); 0 without the edit.
  double DonorOnlyLT() const;
  void SetDonorOnlyLT(double Seconds);
  bool OnlyLastFrame() const { return FChecks.OnlyLastFrame(); }
  const TImageEntryChecks& Checks() const { return FChecks; }
  TDragFloatEditFrame* DonorOnlyEdit() const { return FDonOnlyLT; }

 private:
  void ToView(TLiveViewBase* LV);

  TImageEntryChecks FChecks{*this};
  TDragFloatEditFrame* FDonOnlyLT = nullptr;
  uint64_t SettDonOnlyLT = kNoSetting;
};

class TPreLiveRGB : public TPreLiveRoles {
  Q_OBJECT
 public:
  enum : int32_t { kRed, kGreen, kBlue, kCyan, kMagenta, kYellow };
  explicit TPreLiveRGB(QWidget* Owner = nullptr);
  std::string ClassName() const override { return "TPreLiveRGB"; }
  void SetHints() override;
  void CreateConfigFrames() override;
  void DestroyConfigFrames() override;
  void StoreSettings() override;
  void ResetSettings() override;
  void RestoreSettings() override;
  void SettingsToLiveView(TLiveViewBase* LV) override;
  void ContentChangeEvent(QObject* Sender);
  bool OnlyLastFrame() const { return FChecks.OnlyLastFrame(); }
  const TImageEntryChecks& Checks() const { return FChecks; }

 protected:
  // Three stored channels are red, green and blue; six are all colours.
  int32_t AcceptsStored(int32_t Count) const override { return Count == 3 || Count == 6 ? Count : 0; }
  QString UnknownText(int32_t AnalysisIdx) const override {
    return "<unknown " + QString::number(AnalysisIdx + 1) + " >";
  }

 private:
  TImageEntryChecks FChecks{*this};
};

class TPreLiveCalc : public TPreLiveRoles {
  Q_OBJECT
 public:
  explicit TPreLiveCalc(QWidget* Owner = nullptr);
  std::string ClassName() const override { return "TPreLiveCalc"; }
  void CreateConfigFrames() override;
  void DestroyConfigFrames() override;
  void StoreSettings() override;
  void ResetSettings() override;
  void RestoreSettings() override;
  void SettingsToLiveView(TLiveViewBase* LV) override;
  bool OnlyLastFrame() const;
  // 0 sum, 1 difference, 2 product, 3 quotient; 0 without the combo.
  int32_t Operation() const;
  TDragComboFrame* OperationCombo() const { return FChooseOperation; }
  TDragCheckFrame* OnlyLast() const { return FOnlyLastFrame; }

 private:
  TDragCheckFrame* FOnlyLastFrame = nullptr;
  TDragComboFrame* FChooseOperation = nullptr;
  uint64_t SettOnlyLastFrame = kNoSetting, SettOperation = kNoSetting;
};

class TPreLiveStStAniso : public TPreLiveRoles {
  Q_OBJECT
 public:
  enum : int32_t { acPara, acPerp };
  explicit TPreLiveStStAniso(QWidget* Owner = nullptr);
  std::string ClassName() const override { return "TPreLiveStStAniso"; }
  void CreateConfigFrames() override;
  void DestroyConfigFrames() override;
  void StoreSettings() override;
  void ResetSettings() override;
  void RestoreSettings() override;
  void SettingsToLiveView(TLiveViewBase* LV) override;
  virtual void ContentChangeEvent(QObject* Sender);

  double GFactor() const;
  double L1() const;
  double L2() const;
  int32_t Threshold() const;
  bool OnlyLastFrame() const { return FChecks.OnlyLastFrame(); }
  const TImageEntryChecks& Checks() const { return FChecks; }
  TDragIntEditFrame* ThresholdEdit() const { return FIntThresholdEdit; }
  TDragFloatEditFrame* GFactorEdit() const { return FGFactor; }

 protected:
  TImageEntryChecks FChecks{*this};
  TDragIntEditFrame* FIntThresholdEdit = nullptr;
  TDragFloatEditFrame* FGFactor = nullptr;
  TDragFloatEditFrame* FL1 = nullptr;
  TDragFloatEditFrame* FL2 = nullptr;
  uint64_t SettGFactor = kNoSetting, SettL1 = kNoSetting, SettL2 = kNoSetting, SettIntThreshold = kNoSetting;
};

class TPreLiveStStAnisoHisto : public TPreLiveStStAniso {
  Q_OBJECT
 public:
  explicit TPreLiveStStAnisoHisto(QWidget* Owner = nullptr) : TPreLiveStStAniso(Owner) {}
  std::string ClassName() const override { return "TPreLiveStStAnisoHisto"; }
  void CreateConfigFrames() override;
  void DestroyConfigFrames() override;
  void StoreSettings() override;
  void ResetSettings() override;
  void RestoreSettings() override;
  void SettingsToLiveView(TLiveViewBase* LV) override;
  void ContentChangeEvent(QObject* Sender) override;
  // True without the check.
  bool IntensityWeighted() const;

 private:
  void ToView(TLiveViewBase* LV);

  TDragCheckFrame* FIntWeight = nullptr;
  uint64_t SettIntWeight = kNoSetting;
};

class TPreLiveKymograph : public TPreLiveOneDetChan {
  Q_OBJECT
 public:
  explicit TPreLiveKymograph(QWidget* Owner = nullptr) : TPreLiveOneDetChan(Owner) {}
  std::string ClassName() const override { return "TPreLiveKymograph"; }
  void CreateConfigFrames() override;
  void DestroyConfigFrames() override;
  void StoreSettings() override;
  void ResetSettings() override;
  void RestoreSettings() override;
  // 100 without the edit.
  int32_t LineBinning() const;
  void SetLineBinning(int32_t Value);
  // The time the kymograph window covers, from the live scanner's scan; unchanged without one.
  void UpdateLineTimeView();
  TDragIntEditFrame* LineBinEdit() const { return FLineBin; }
  TDragEditFrame* LineBinTime() const { return FLineBinTime; }

 private:
  TDragIntEditFrame* FLineBin = nullptr;
  TDragEditFrame* FLineBinTime = nullptr;
  uint64_t SettLineScanBinning = kNoSetting;
};

}  // namespace vsk

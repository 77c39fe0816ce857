#pragma once
// The imaging measurement frame, base of every type that records images, and the FLIM frame
// that adds nothing to it: the series of the imaging settings window (time, z and fast z-scan),
// the live images of a run (per analysis channel a fast lifetime image and its lifetime
// histogram, the count-rate trace and the TCSPC decay), one colour scale for all lifetime images
// while it is locked, and the raw-data tag "MeasurementType". GUI thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/SettingsManager.h"
#include "liveview/RainbowLockSettings.h"
#include "ui/measurement/gui/MeasFrames.h"
#include "ui/measurement/gui/OverviewHost.h"

namespace vsk {

class TConfigFLIMWin;
class TLiveFastFLIMImage;
class TSDVRWriterAnalysis;
class TOnlineConfigSMIWin;

// What the imaging frame asks its online-analysis window before a run: which live views are
// shown, their exports and limits, per kind of run (preview or measurement).
class IImagingOnlineConfig {
 public:
  virtual ~IImagingOnlineConfig() = default;
  virtual bool ImageVisible() const = 0;
  virtual bool HistogramVisible() const = 0;
  virtual bool TimeTraceVisible() const = 0;
  virtual bool TCSPCVisible() const = 0;
  virtual bool TCSPCFitting() const = 0;
  virtual bool TCSPCAutoExportASCII() const = 0;
  virtual bool SeriesAutoExportASCII() const = 0;
  virtual bool AutoExpBmpBox() const = 0;
  virtual bool AutoExpTiffBox() const = 0;
  // Both false for a preview.
  virtual bool GetAutoExpBmp(bool Preview) const = 0;
  virtual bool GetAutoExpTiff(bool Preview) const = 0;
  virtual std::string GetExportPath() const = 0;
  virtual bool ExportWJFChecked() const = 0;
  // Counts per second; 0: no limit.
  virtual double GetSaturation() const = 0;
  virtual bool GetHistIntensityWeighted(bool Preview) const = 0;
  virtual bool GetHistAutoMaxLT(bool Preview) const = 0;
  virtual double GetHistMaxLT(bool Preview) const = 0;
  virtual void SetHistMaxLT(bool Preview, double Value) = 0;
  // Time-trace integration (ms).
  virtual double GetIntegrationTime(bool Preview) const = 0;
  // 0 image, 1 histogram, 2 time trace, 3 TCSPC.
  virtual int32_t GetDefaultAnalysisIdx(bool Preview) const = 0;
};

// The answers of a frame whose online-analysis window is not there: every view shown, no
// exports, no saturation limit, the histogram's maximum found automatically.
class TImagingOnlineDefaults : public IImagingOnlineConfig {
 public:
  bool ImageVisible() const override { return true; }
  bool HistogramVisible() const override { return true; }
  bool TimeTraceVisible() const override { return true; }
  bool TCSPCVisible() const override { return true; }
  bool TCSPCFitting() const override { return false; }
  bool TCSPCAutoExportASCII() const override { return false; }
  bool SeriesAutoExportASCII() const override { return false; }
  bool AutoExpBmpBox() const override { return false; }
  bool AutoExpTiffBox() const override { return false; }
  bool GetAutoExpBmp(bool) const override { return false; }
  bool GetAutoExpTiff(bool) const override { return false; }
  std::string GetExportPath() const override { return {}; }
  bool ExportWJFChecked() const override { return false; }
  double GetSaturation() const override { return 0; }
  bool GetHistIntensityWeighted(bool) const override { return false; }
  bool GetHistAutoMaxLT(bool) const override { return true; }
  double GetHistMaxLT(bool Preview) const override { return FMaxLT[Preview ? 1 : 0]; }
  void SetHistMaxLT(bool Preview, double Value) override { FMaxLT[Preview ? 1 : 0] = Value; }
  double GetIntegrationTime(bool) const override { return 10; }
  int32_t GetDefaultAnalysisIdx(bool) const override { return 0; }

 private:
  double FMaxLT[2] = {10, 10};  // ns
};

// The colour-scale lock of a type's own live image, a settings object of the frame's group: owned
// by the store once registered, until then by the frame.
struct TImageLockSlot {
  TImageLockSlot() : Own(std::make_unique<TRainbowLockSettings>()), Lock(Own.get()) {}
  std::unique_ptr<TRainbowLockSettings> Own;
  TRainbowLockSettings* Lock;
  uint64_t Handle = kNoSetting;
};

class TImageLive;

class TMeasImagingFrame : public TMeasBaseFrame {
 public:
  explicit TMeasImagingFrame(QWidget* Owner = nullptr);
  ~TMeasImagingFrame() override;

  void MeasTimerTimer() override;
  bool CheckScanDirForTiling() override;
  void SetOverViewPanel(QWidget* Panel) override;
  TSetLaserPower GetSetLaserPower() const override { return lpSmallestPulse; }
  void GetSettingsForImageMeasurement() override;
  void AddTagsToRawData(TMeasurement& Measurement) override;
  bool IsImageMeasurementAllowed() override;
  std::string GetImageMeasurementName() override;
  void GetScannerOptions(TSelectionStyle Style) override;
  void OpenMeasurementGUI() override;
  void ScannerChanged() override;

  // The auto-export flags of the live images from the online window's getters.
  virtual void AutoExpSettingsChanged(QObject* Sender);
  // The last-frame image and the intensity-per-frame trace of a fast z-scan; the index of the
  // added fast analysis, -1 for a null image.
  virtual int32_t SetFastZStackAnalyses(TLiveFastFLIMImage* Image);

  // The folder of the next image measurement with `Prefix` as the default name; a time, z or
  // fast z series is set up here. Empty: do not start.
  std::string GetImageMeasurementName2(const std::string& Prefix);
  void FLIMSettingstoLiveView(TLiveFastFLIMImage* Image);
  void FLIMSettingsChange(TLiveViewBase* Sender);
  void HistSettingsChanged(QObject* Sender);
  void SaturationChanged(QObject* Sender);
  // The series type changed in the imaging settings window.
  void EnableTSEvent(QObject* Sender);
  void ScanDirChange(QObject* Sender);

  TRainbowLockSettings& FLIMLockSettings() { return *FLIMLock; }
  TConfigFLIMWin* ConfigFLIMWindow = nullptr;
  // The frame's online-analysis window, once there is one; the defaults answer until then.
  IImagingOnlineConfig* OnlineConfigFLIMWin = nullptr;
  IImagingOnlineConfig& OnlineConfig() const;

 protected:
  // The online-analysis window the frame makes for itself; types with more settings make theirs.
  virtual TOnlineConfigSMIWin* CreateOnlineWindow();
  TOnlineConfigSMIWin* OnlineWindow() const { return FOnlineWin; }
  // Registers `Own` under `Name` in the frame's group of the GUI settings and lists its handle;
  // answers the lock in use (the store's once registered, else the frame's own).
  TRainbowLockSettings* RegisterLockSettings(const std::string& Name,
                                             std::unique_ptr<TRainbowLockSettings>& Own, uint64_t& Handle);
  static void ResetLockSettings(TRainbowLockSettings& Lock);
  // Registers the slot's lock under `Name`, once.
  void RegisterLockSlot(const std::string& Name, TImageLockSlot& Slot);
  // A lock onto an image (locked state, and when locked its range and, With colour, its colour
  // flag), and an image's choice back into the lock.
  static void ApplyLock(const TRainbowLockSettings& Lock, TImageLive& Image, bool WithColour);
  static void TakeLock(TRainbowLockSettings& Lock, TImageLive& Image, bool WithColour);
  // True, and `Last` moved on, when more than 500 ms of the steady clock passed since `Last`.
  static bool TickDue(int64_t& Last);
  // The per-pixel writer of the current measurement, or null.
  static TSDVRWriterAnalysis* PixelWriter();
  // The per-pixel writer's fast analysis of one analysis channel in its PIE window (all of its
  // active TCSPC inputs); answers its index.
  int32_t AddChannelFastAnalysis(int32_t Channel, int32_t RealPIE);
  // The channel's lifetime image and lifetime histogram on fast analysis `Fast`; the first
  // image and histogram index go into `Indices` (image, histogram, trace, decay) while unset.
  void AddChannelViews(int32_t Channel, int32_t Fast, bool ImageVisible, bool HistogramVisible,
                       bool FastZViews, int32_t (&Indices)[4]);
  // The count-rate trace and the TCSPC decay, then the live view of the default analysis.
  void AddTraceDecayAndSelect(int32_t (&Indices)[4]);
  // A fast z-scan of more than one step is chosen.
  bool MultiStepFastZ() const;
  // The listed live views of one class (hidden ones are not walked by the settings handlers).
  template <class T>
  std::vector<T*> ListedViewsOf() const {
    std::vector<T*> views;
    if (IOverviewPanel* overview = OverView())
      for (TLiveViewBase* v : overview->ListedLiveViews())
        if (auto* t = dynamic_cast<T*>(v)) views.push_back(t);
    return views;
  }
  void ScanRangeEvent() override;
  void PrepareSystemScanner(uint64_t Transaction) override;
  void SetImageAnalyses() override;
  void SetImageSeriesAnalyses() override;
  void InitConfig(TUserSettingsCategories Category) override;
  void ReloadSettings(TUserSettingsCategories Category, pugi::xml_node Node) override;
  void StoreConfig(TUserSettingsCategories Category) override;
  void ResetSettings(TUserSettingsCategories Category) override;
  void CreateConfigWindows() override;

 private:
  bool AutoFocusChecked() const;
  int32_t SeriesCode() const;
  void UpdateSeriesStatus();

  // Owned by the store once registered; until then by the frame.
  std::unique_ptr<TRainbowLockSettings> FOwnLock;
  TRainbowLockSettings* FLIMLock = nullptr;
  uint64_t FLockHandle = kNoSetting;
  int64_t FLastLiveUpdateCall = 0;
  mutable TImagingOnlineDefaults FDefaults;
  TOnlineConfigSMIWin* FOnlineWin = nullptr;
};

// The measurement type "FLIM": the imaging frame with the type word "FLIM", whose series know
// the fast-lifetime results of their steps.
class TMeasFLIMFrame : public TMeasImagingFrame {
 public:
  using TMeasImagingFrame::TMeasImagingFrame;
  std::string ClassName() const override { return "TMeasFLIMFrame"; }
  // A running series links every fast-lifetime result it stores, in the order of its steps.
  void AddTagsToVMR(TLiveViewBase* Sender, TVMRObject* VMRO) override;
  std::string GetImageMeasurementName() override;
};

// Registers the imaging frame classes that are built ("TMeasFLIMFrame", "TMeasLTFRETFrame",
// "TMeasFRETImgFrame", "TMeasAnisotropyFrame", "TMeasFRAPFrame").
void RegisterImagingFrames();

}  // namespace vsk

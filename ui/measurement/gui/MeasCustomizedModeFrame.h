#pragma once
// The measurement type "Customized Mode": its live views are composed at every start from the
// templates the user chose in the window "Configure Live Analyses" (one page each for images,
// lines and points), it runs line measurements besides point and image ones, configures PIE
// from the lasers that are on and the laser driver's mode, and offers the operations the script
// layer drives it by. GUI thread only.

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/SettingsManager.h"
#include "ui/measurement/MeasCustomizedRules.h"
#include "ui/measurement/gui/ControlPad.h"
#include "ui/measurement/gui/LineSelections.h"
#include "ui/measurement/gui/MeasFrames.h"

namespace vsk {

class TBurstFinder;
class TProdSeries;
class TConfigCustomWin;
class TFitterConfigFCSWin;
class TLVChooser;
class TLinePreviewAnalysis;
class TLiveFastFLIMImage;
class TLiveViewSelectorWindow;
class TPreLiveBase;
class TAnalysisChannel;

// A template and the live view made from it for the current measurement; neither is owned.
struct TOnlineLiveViewLink {
  TPreLiveBase* PreLiveView = nullptr;
  TLiveViewBase* LiveView = nullptr;
};

// The links of the current measurement, through which templates, scripts and the frame find the
// view a template made; a template reaches its view only while the overview still lists it.
class TOnlineLiveViewLinks {
 public:
  // Links the two, lets the template find its view through the list and copies the template's
  // settings into the view.
  void AddLive(TPreLiveBase* Template, TLiveViewBase* View);
  // The view of the first link of that template, as the frame's check lets it through; null
  // without the check or a link.
  TLiveViewBase* GetLiveViewEvent(TPreLiveBase* Template) const;
  // Forgets every link (the templates no longer reach a view).
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(FLinks.size()); }
  const TOnlineLiveViewLink& Link(int32_t Index) const { return FLinks[static_cast<size_t>(Index)]; }

  std::function<TLiveViewBase*(TLiveViewBase* View)> FOnGetLiveView;

 private:
  std::vector<TOnlineLiveViewLink> FLinks;
};

class TMeasCustomizedModeFrame : public TMeasBaseFrame {
 public:
  explicit TMeasCustomizedModeFrame(QWidget* Owner = nullptr);
  ~TMeasCustomizedModeFrame() override;
  std::string ClassName() const override { return "TMeasCustomizedModeFrame"; }

  // ---- opening, windows and settings ----
  void OpenMeasurementGUI() override;
  void CloseMeasurementGUI() override;
  void SetOverViewPanel(QWidget* Panel) override;
  void ExternalButtonClick(TExtButtonID Button) override;
  // The fit settings are those of the point list's FCS entry: none without one.
  bool HasX2Menu() const override;
  void GetSettingsList(TUserSettingsCategories Category, THandleList& List) const override;
  void ResetUserSettingsClick(QObject* Sender);
  void EnableTSEvent(QObject* Sender);
  void GridButtonClick();
  void AutoSpotButtonClick();
  void CfgHMIButtonClick();
  // The control pad's z position became the frame's; the edit's, the pad's.
  void CPZPosChanged(QObject* Sender);
  void ZPosChanged(QObject* Sender) override;
  // The game pad drives the control pad exactly while the frame holds it.
  void AfterJoyEnabled(bool Enabled) override;
  void OverViewActiveEntryChanged() override;
  // Whether the overview's selected entry holds a FRET result; unset: the map's entry is looked at.
  std::function<bool()> EntryHasFRETResult;

  // ---- composing the live views ----
  // The views of one measurement from a page of the selector.
  void CreateLiveViews(TLVChooser& Chooser);
  void ClearOldAnalyses();
  // The view of the first link whose template has that live name; null once the overview no
  // longer lists it.
  TLiveViewBase* GetOnlineLiveView(const std::string& Name) const;
  std::string GetLiveViewName(int32_t Index) const;
  int32_t GetLiveViewCount() const { return OnlineLiveViewLinks.Count(); }
  virtual TLiveViewBase* GetLiveViewEvent(TLiveViewBase* Sender) const;
  void UpdateExpPath();
  void LiveAnalysesChange();
  void UpdateBurstReduction();
  // The record form of an analysis channel's set (bit logical channel + 1) and the writer form
  // (bit logical channel); an unmapped input sets no bit. A channel without a window gives none.
  std::bitset<256> RecordChannelSet(int32_t AnalysisIdx) const;
  std::bitset<256> WriterChannelSet(int32_t AnalysisIdx) const;
  // The per-pixel writer's fast analysis of (channel, sum-frames), made when there is none.
  int32_t FastAnalysisOf(int32_t AnalysisIdx, bool SumFrames);

  // ---- lasers and PIE ----
  bool ConfigPIEMaker() override;
  bool EnableLasers(uint64_t Transaction, bool Enable, std::string& Text) override;
  bool ResetLasers() { return false; }
  void GetChromophoreLimits(int32_t& MaxCount, int32_t& Mode) const override;
  void PrepareDevicefromChromophores() override;
  std::string PrepareChromophoreAddErrorMsg() const override;
  // The 23 reassignment vectors (nm) of the detector array for the present instrument.
  bool GetISMCalibration(std::array<std::array<float, 2>, 23>& Vectors);
  // The vectors as pixel shifts of one fast analysis and one fast-FLIM view: whether
  // reassignment applies.
  bool SetRAVectorToFastAnalysis(int32_t FastIdx, TLiveFastFLIMImage* Image);
  void ExportWJF() override;
  bool GetWriteWJF() const;
  void SetWriteWJF(bool Value);

  // ---- measurements ----
  bool IsImageMeasurementAllowed() override;
  bool IsPointMeasurementAllowed() override;
  std::string GetImageMeasurementName() override;
  std::string GetPointMeasurementName() override;
  void GetScannerOptions(TSelectionStyle Style) override;
  void GetSettingsForImageMeasurement() override;
  void InitMeasurement() override;
  void FinishMeasurement() override;
  void FillMeasEntry(overview::TMeasEntry* Entry, TVMRObject* RawWJF, TVMRObject* RawSDVR) override;
  void MeasTimerTimer() override;
  void StopMeasurement() override;
  void StopOscilloscopeMeasurement() override;
  void StopAndNextMeasurement() override;
  void WaitSeries() override;
  void UpdateMeasTime(bool Point) override;
  void BlockGUIForMeas(bool Block) override;
  bool CheckScanDirForTiling() override;
  void LineStartButtonClick(QObject* Sender);
  void LinePreviewButtonClick(QObject* Sender);
  // What a click on the Stop of the run (or of the start under way) does: the run ends on the
  // run worker and is stored as after the button's click. Nothing while no run is under way.
  void StopAsTheRunsButton();
  void StartNextLineSeriesMeasurement();
  void StartNextImageSeriesMeasurement() override;
  // Prepare-next events of the production series: the tube lens moves, the correction collar
  // is moved by the user.
  void ProdSeriesNextTLPos(TProdSeries& Series);
  void ProdSeriesNextCCPos(TProdSeries& Series);
  virtual void GetSettingsForLineMeasurement();
  virtual void SetLineAnalyses();
  virtual double LineScanSpeed() const;
  virtual void RecalcTimeL();
  void SpeedTrackLChange(QObject* Sender);
  virtual std::string GetLineMeasurementName();
  virtual void MultiLineEvent();
  void AddLineButtonClick();
  void ClearLinesButtonClick();
  void UseLineLimitClick();
  void UseTimeLimitLClick();
  // The size buttons' image size, and a new one (ignored outside 10..4096).
  std::pair<int32_t, int32_t> GetImageSize() const { return {ImagePixX(), ImagePixY()}; }
  void SetImageSize(int32_t X, int32_t Y);

  // ---- what scripts use ----
  TScanningGUIHeaderPnl* GetImgGUIHeader() const { return ImgGUIHdr; }
  TMeasGUIHeaderPnl* GetPointGUIHeader() const { return PointGUIHdr; }
  QString GetLineSeriesStatus() const;
  void SetLineSeriesStatus(const QString& Text);
  bool GetLineSeriesStatusVisible() const;
  void SetLineSeriesStatusVisible(bool Value);
  // The next measurement's name: empty text returns the settings window's name to its default.
  void SetNextMeasurementName(const std::string& Name);

  TConfigCustomWin* ConfigWin() const { return FConfigWin; }
  TLiveViewSelectorWindow* SelectorWindow() const { return FSelector; }
  const TOnlineLiveViewLinks& Links() const { return OnlineLiveViewLinks; }
  TLinePreviewAnalysis* LinePreviewAnalysis() const { return LinePreview; }
  TBurstFinder* CurrentBurstFinder() const { return BurstFinder; }
  int32_t SeriesIndex() const;
  TCustomSeries SeriesKind() const;
  // The laser driver's timing for the PIE set-up; the device-control library unless replaced.
  std::function<TLaserDriverTiming()> ReadLaserTiming;
  // The unmet recommendations for the detector array ("- ...\r\n" lines) while one is on; the
  // instrument's unless replaced (a replacement stands for an array that is on).
  std::function<std::string()> ReadISMRecommendations;
  // Asks the best-performance question (text, the "don't show again" box); the modal result.
  std::function<int32_t(const QString& Text, bool& Remember)> AskBestISMPerformance;
  // Whether the array's lens suits the instrument (the answer in Recommended); false: undecided.
  std::function<bool(bool& Recommended)> CheckISMLens;
  // The detector array's reassignment vectors (nm) for the present instrument; the store's
  // factory vectors unless replaced.
  std::function<bool(std::array<std::array<float, 2>, 23>& Vectors)> ReadISMVectors;

  // The form's own controls.
  QPushButton* CfgHMIButton = nullptr;
  QWidget* HMIPanel = nullptr;
  QLabel* BurstredlimitLabelP = nullptr;
  QLabel* BurstRedLabelP = nullptr;
  QPushButton* AutoSpotButton = nullptr;
  QPushButton* GridButton = nullptr;
  QCheckBox* UseBurstredlimitP = nullptr;
  QWidget* BurstRedLimitPanelP = nullptr;
  QWidget* LinePanel = nullptr;
  QLabel* Label18 = nullptr;
  QLabel* LineNumLabel = nullptr;
  QLabel* MeasTimeLabelL = nullptr;
  QPushButton* AddLineButton = nullptr;
  QPushButton* ClearLinesButton = nullptr;
  QWidget* LineLimitPanel = nullptr;
  QWidget* TimeLimitPanelL = nullptr;
  QCheckBox* UseLineLimit = nullptr;
  QCheckBox* UseTimeLimitL = nullptr;
  TIntParamEdit* BurstRedLimitEditP = nullptr;
  TIntParamEdit* LineLimitEdit = nullptr;
  TFloatParamEdit* TimeLimitEditL = nullptr;
  TScanningGUIHeaderPnl* LineGUIHdr = nullptr;
  TFitterConfigFCSWin* FitterConfigFCSWin = nullptr;
  int32_t FSavedBestPerformanceDlgResult = -1;

 protected:
  void CreateConfigWindows() override;
  void CreateDynamicGUIElements() override;
  void InitConfig(TUserSettingsCategories Category) override;
  void ReloadSettings(TUserSettingsCategories Category, pugi::xml_node Node) override;
  void StoreConfig(TUserSettingsCategories Category) override;
  void ResetSettings(TUserSettingsCategories Category) override;
  void SetImageAnalyses() override;
  void SetPointAnalyses() override;
  void AnalysisChannelsChanged() override;
  void ScanRangeEvent() override;
  void SelectionChanged() override;
  void UpdateDetectorLimits() override;
  void PrepareSystemScanner(uint64_t Transaction) override { (void)Transaction; }

 private:
  // Hands the template to the handler of its kind.
  void ComposeTemplate(TPreLiveBase& Template, bool T3);
  // The template handlers of the composition.
  void AddTCSPCHistogram(TPreLiveBase& Template);
  void AddCountRateMeter(TPreLiveBase& Template);
  void AddFLIM(TPreLiveBase& Template);
  void AddImgLTHist(TPreLiveBase& Template);
  void AddFrameIntensityTrace(TPreLiveBase& Template);
  void AddKymograph(TPreLiveBase& Template);
  void AddISMCountRates(TPreLiveBase& Template);
  void AddLTFRET(TPreLiveBase& Template);
  void AddLTFRETHisto(TPreLiveBase& Template);
  void AddRGBImage(TPreLiveBase& Template);
  void AddCalcImage(TPreLiveBase& Template);
  void AddStStFRET(TPreLiveBase& Template);
  void AddStStFRETHisto(TPreLiveBase& Template);
  void AddStStAniso(TPreLiveBase& Template);
  void AddStStAnisoHisto(TPreLiveBase& Template);
  void AddFCS(TPreLiveBase& Template);
  void AddBurstFRET(TPreLiveBase& Template);
  void Add1DBurstFRET(TPreLiveBase& Template);
  void AddBurstAniso(TPreLiveBase& Template);
  void AddBurstHisto(TPreLiveBase& Template);
  void AddSeriesTrace(TPreLiveBase& Template);
  void CreateBurstFinder();
  // The burst finder's fast analysis of a role's channel (all its inputs); 0 when it has none.
  int32_t BurstRole(int32_t AnalysisIdx);
  bool IsAnalysisChannel(int32_t AnalysisIdx) const;
  // A role's fast analysis by the sharing rule; -1 for a role without a channel.
  int32_t RoleFastAnalysis(int32_t AnalysisIdx, bool SumFrames);
  // The record form of every input of the channel, whether or not it has a window.
  std::bitset<256> RecordSetOfAllInputs(int32_t AnalysisIdx) const;
  // Hands a new view to the overview as a listed live image and links it to its template.
  TLiveViewBase* AddAndLink(TPreLiveBase& Template, std::unique_ptr<TLiveViewBase> View, bool Exports);
  // The first analysis channel of the template's set (lowest index) with a PIE window; -1 when
  // none; without the window check when Valid is false.
  int32_t FirstChannelOf(const TPreLiveBase& Template, bool Valid) const;
  bool ImageSumFrames(const TPreLiveBase& Template) const;
  // The logical channels of an analysis channel's inputs, each at bit channel + Offset.
  std::bitset<256> LogicalChannelSet(int32_t AnalysisIdx, int32_t Offset) const;
  TLaserDriverTiming LaserTimingFromDevices() const;
  ILineSelections* LineSelections() const;
  void LineCleanUp();
  bool PrepareLineRun();
  void ApplyLaserIntensities();
  // The PIE set-up of the next start; a failed one is shown and refuses the start.
  bool PIESetUpAllowsStart();
  // The best-ISM-performance question and the lens check before an image start.
  bool BestISMPerformanceAllows();
  std::string ISMRecommendationsFromInstrument() const;
  void SetAllSeriesStatus();
  // The series object of a start of that kind; false refuses the start (shown).
  bool MakeSeries(TCustomMeasKind Kind, std::string& Name);
  void ShowHeaderStack();
  // The pad's start, preview and z handlers call this frame.
  void BindControlPad();

  TConfigCustomWin* FConfigWin = nullptr;
  TLiveViewSelectorWindow* FSelector = nullptr;
  TBurstFinder* BurstFinder = nullptr;
  TLinePreviewAnalysis* LinePreview = nullptr;
  TOnlineLiveViewLinks OnlineLiveViewLinks;
  uint64_t SettImagingVis = kNoSetting, SettLineVis = kNoSetting, SettPointVis = kNoSetting,
           SettLineSpeedBar = kNoSetting, SettUseLineLimit = kNoSetting, SettLineLimit = kNoSetting,
           SettUseTimeLimitL = kNoSetting, SettTimeLimitL = kNoSetting, SettUseBurstRedLimit = kNoSetting,
           SettBurstRedLimit = kNoSetting;
  THandleList FSelectorHandles;
  bool FLineTimerStarted = false;
};

// Registers "TMeasCustomizedModeFrame".
void RegisterCustomizedModeFrame();

}  // namespace vsk

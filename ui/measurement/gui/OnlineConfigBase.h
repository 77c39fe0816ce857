#pragma once
// The online-analysis windows of the measurement frames: the base with its two tabs
// "Measurement" and "Preview" (the default live analysis of each, the export folder and the copy
// of the photon file), and the imaging window with the image, lifetime histogram, TCSPC decay,
// time trace and series trace settings and the saturation limit. One window per frame; its
// settings live in the frame's group of the GUI settings store. GUI thread only.

#include <QDialog>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/SettingsManager.h"
#include "ui/measurement/gui/ConfigGUIBase.h"
#include "ui/measurement/gui/MeasFrames.h"
#include "ui/measurement/gui/MeasImaging.h"

class QScrollArea;
class QTabWidget;

namespace vsk {

class TConfigPanel;
class TDragCheckFrame;
class TDragEditFPathFrame;
class TDragFloatEditFrame;
class TDragIntEditFrame;
class TDragRadioGroupFrame;
class TDragScalingFrame;

class TOnlineConfigBaseWin : public QDialog, public IWJFExportChoice {
 public:
  explicit TOnlineConfigBaseWin(QWidget* Parent = nullptr);

  // The chosen default of the preview or the measurement tab; 0 when none is chosen.
  int32_t GetDefaultAnalysisIdx(bool Preview) const;
  std::string GetExportPath() const override;
  bool ExportWJFChecked() const override;
  // Not modal, centred on the mouse and kept on the screen.
  virtual void ShowConfigWindow();
  virtual void InitConfig(const std::string& Group, THandleList& List);
  virtual void ResetAll();
  virtual void ReloadSettings();
  virtual void StoreConfig();
  void ExportPathSettingsChange(QObject* Sender);
  TWindowEvent OnExportPathSettingsChange;

  // The settings store: the program's GUI settings unless given (tests).
  void SetSettingsStore(TSettingsManager* Store) { FStore = Store; }
  TSettingsManager* SettingsStore() const;
  // The default export folder: the documents folder and "VeskaronMeasurements".
  static std::string DefaultExportPath();

  QTabWidget* MeasurementModeTabs = nullptr;
  QScrollArea* ScrollBox = nullptr;
  QScrollArea* OsciScrollBox = nullptr;
  TConfigPanel* ConfigPanel = nullptr;
  TConfigPanel* OsciConfigPanel = nullptr;
  TDragRadioGroupFrame* ChooseDefaultAnalysis = nullptr;
  TDragEditFPathFrame* ExportPath = nullptr;
  TDragCheckFrame* ExportWJF = nullptr;
  TDragRadioGroupFrame* ChooseOsciDefaultAnalysis = nullptr;
  uint64_t SettDefaultAna = kNoSetting, SettDefaultOsciAna = kNoSetting, SettExportPath = kNoSetting,
           SettExportWJF = kNoSetting;

 protected:
  void showEvent(QShowEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  // A frame on the measurement or preview panel under its group and name, with its hint.
  static void AddFrame(TConfigPanel* Panel, TDragFrame* Frame, const QString& Group, const QString& Name,
                       const QString& Hint);
  // The analyses both default groups offer (the subclass's).
  void SetDefaultAnalyses(const QStringList& Items);

 private:
  TSettingsManager* FStore = nullptr;
};

// The imaging window of TMeasImagingFrame.
class TOnlineConfigSMIWin : public TOnlineConfigBaseWin, public IImagingOnlineConfig {
 public:
  explicit TOnlineConfigSMIWin(QWidget* Parent = nullptr);

  void InitConfig(const std::string& Group, THandleList& List) override;
  void ResetAll() override;
  void ReloadSettings() override;
  void StoreConfig() override;

  bool ImageVisible() const override;
  bool HistogramVisible() const override;
  bool TimeTraceVisible() const override;
  bool TCSPCVisible() const override;
  bool TCSPCFitting() const override;
  bool TCSPCAutoExportASCII() const override;
  bool SeriesAutoExportASCII() const override;
  bool AutoExpBmpBox() const override;
  bool AutoExpTiffBox() const override;
  bool GetAutoExpBmp(bool Preview) const override;
  bool GetAutoExpTiff(bool Preview) const override;
  std::string GetExportPath() const override { return TOnlineConfigBaseWin::GetExportPath(); }
  bool ExportWJFChecked() const override { return TOnlineConfigBaseWin::ExportWJFChecked(); }
  // Counts per second.
  double GetSaturation() const override;
  bool GetHistIntensityWeighted(bool Preview) const override;
  bool GetHistAutoMaxLT(bool Preview) const override;
  // Nanoseconds.
  double GetHistMaxLT(bool Preview) const override;
  void SetHistMaxLT(bool Preview, double Value) override;
  double GetIntegrationTime(bool Preview) const override;
  int32_t GetDefaultAnalysisIdx(bool Preview) const override {
    return TOnlineConfigBaseWin::GetDefaultAnalysisIdx(Preview);
  }

  void HistSettingsChange(QObject* Sender);
  void SaturationEditChange(QObject* Sender);
  // The plain check boxes with their settings, as reload and store go through them.
  std::vector<std::pair<TDragCheckFrame*, uint64_t>> CheckBoxSettings() const;
  TWindowEvent OnHistSettingsChange;
  TWindowEvent OnSaturationChange;

  TDragCheckFrame* IsImageVisible = nullptr;
  TDragFloatEditFrame* SaturationEdit = nullptr;
  TDragCheckFrame* DoAutoExpBmp = nullptr;
  TDragCheckFrame* DoAutoExpTiff = nullptr;
  TDragCheckFrame* IsHistogramVisible = nullptr;
  TDragCheckFrame* IsHistIntensityWeighted = nullptr;
  TDragScalingFrame* HistogramMaximum = nullptr;
  TDragCheckFrame* IsTCSPCVisible = nullptr;
  TDragCheckFrame* DoTCSPCFitting = nullptr;
  TDragCheckFrame* DoTCSPCAutoExportASCII = nullptr;
  TDragCheckFrame* IsCRMVisible = nullptr;
  TDragIntEditFrame* IntCrmTime = nullptr;
  TDragCheckFrame* SeriesHistIntWeight = nullptr;
  TDragFloatEditFrame* SeriesHistMaxLT = nullptr;
  TDragCheckFrame* SeriesHistAutoExportASCII = nullptr;
  TDragCheckFrame* OsciIsHistIntensityWeighted = nullptr;
  TDragScalingFrame* OsciHistogramMaximum = nullptr;
  TDragIntEditFrame* OsciIntCrmTime = nullptr;

  uint64_t SettImgVis = kNoSetting, SettAutoExpBmp = kNoSetting, SettAutoExpTiff = kNoSetting,
           SettHistVis = kNoSetting, SettHistIntWeight = kNoSetting, SettHistAuto = kNoSetting,
           SettHist = kNoSetting, SettTCSPCVis = kNoSetting, SettTCSPCFit = kNoSetting,
           SettTCSPCExportASCII = kNoSetting, SettCRMVis = kNoSetting, SettCRMTime = kNoSetting,
           SettSeriesHistIntWeight = kNoSetting, SettSeriesHistMaxLT = kNoSetting,
           SettSeriesHistExportASCII = kNoSetting, SettSaturation = kNoSetting, SettOsciCRMTime = kNoSetting,
           SettOsciHistAuto = kNoSetting, SettOsciHist = kNoSetting, SettOsciHistIntWeight = kNoSetting;
};

}  // namespace vsk

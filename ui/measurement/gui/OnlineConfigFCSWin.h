#pragma once
// The online-analysis windows of the FCS types: which live views the next point measurement or
// preview shows (correlation curves, TCSPC decay, time trace, molecular brightness, series
// trace), the correlator's lag range and curve length, FLCS background correction and the
// online fit; the in-cells window adds the auto exports of its images. One window per frame;
// its settings live in the frame's group of the GUI settings store. GUI thread only.

#include <cstdint>
#include <string>

#include "ui/measurement/gui/OnlineConfigBase.h"

namespace vsk {

class TDrag3CheckFrame;

// Which views a run shows and which correlation curves.
struct TFCSVisibleArray {
  bool FCSVisible = false;
  bool TCSPCVisible = false;
  bool TCSPCFitting = false;
  bool TimeTraceVisible = false;
  bool CPMVisible = false;
  bool AutoA = false;
  bool AutoB = false;
  bool CrossAB = false;
};

class TOnlineConfigFCSWin : public TOnlineConfigBaseWin {
 public:
  explicit TOnlineConfigFCSWin(QWidget* Parent = nullptr);

  void InitConfig(const std::string& Group, THandleList& List) override;
  void ResetAll() override;
  void ReloadSettings() override;
  void StoreConfig() override;

  TFCSVisibleArray FCSVisibleCurves() const;
  // A preview always shows correlation, decay and trace; its fitting and brightness flags are
  // those of the measurement tab and not meant to be read.
  TFCSVisibleArray OsciFCSVisibleCurves() const;
  // Seconds.
  double MaxLagTime() const;
  double OsciMaxLagTime() const;
  int32_t CurvePoints() const;
  int32_t OsciCurvePoints() const;
  bool FLCSBkgrCorr() const;
  void SetFLCSBkgrCorr(bool Value);
  bool FCSPerformFit() const;
  bool DoFCSAutoExportASCII() const;
  bool DoTCSPCAutoExportASCII() const;
  bool DoSeriesTrAutoExportASCII() const;
  // Seconds.
  double TimeTraceIntTime() const;
  double OsciTimeTraceIntTime() const;
  double CPMTime() const;
  double OsciCPMTime() const;
  double CPMFullTime() const;
  double OsciCPMFullTime() const;
  bool SeriesTrFCSIntensity() const;
  bool SeriesTrFCSFastLT() const;
  bool SeriesTrFCSMolBright() const;

  TDragCheckFrame* IsFCSVisible = nullptr;
  TDrag3CheckFrame* VisibleFCSCurves = nullptr;
  TDragIntEditFrame* MaxLag = nullptr;
  TDragIntEditFrame* CurvePts = nullptr;
  TDragCheckFrame* FLCSBkgr = nullptr;
  TDragCheckFrame* FCSChoosePerformFit = nullptr;
  TDragCheckFrame* FCSAutoExportASCII = nullptr;
  TDragCheckFrame* IsTCSPCVisible = nullptr;
  TDragCheckFrame* DoTCSPCFitting = nullptr;
  TDragCheckFrame* TCSPCAutoExportASCII = nullptr;
  TDragCheckFrame* IsCRMVisible = nullptr;
  TDragIntEditFrame* IntCrmTime = nullptr;
  TDragCheckFrame* IsCPMVisible = nullptr;
  TDragIntEditFrame* CPMIntTime = nullptr;
  TDragIntEditFrame* CPMAllTime = nullptr;
  TDragCheckFrame* DoSeriesTrFCSIntensity = nullptr;
  TDragCheckFrame* DoSeriesTrFCSFastLT = nullptr;
  TDragCheckFrame* DoSeriesTrFCSMolBright = nullptr;
  TDragCheckFrame* SeriesTrAutoExportASCII = nullptr;
  TDrag3CheckFrame* OsciVisibleFCSCurves = nullptr;
  TDragIntEditFrame* OsciMaxLag = nullptr;
  TDragIntEditFrame* OsciCurvePts = nullptr;
  TDragIntEditFrame* OsciIntCrmTime = nullptr;
  TDragIntEditFrame* OsciCPMIntTime = nullptr;
  TDragIntEditFrame* OsciCPMAllTime = nullptr;

  uint64_t SettFCSVis = kNoSetting, SettFCSBB = kNoSetting, SettFCSAA = kNoSetting, SettFCSAB = kNoSetting,
           SettFCSMaxLag = kNoSetting, SettFCSCurvePoints = kNoSetting, SettFLCSBkgr = kNoSetting,
           SettFCSPerformFit = kNoSetting, SettFCSExportASCII = kNoSetting, SettTCSPCVis = kNoSetting,
           SettTCSPCFit = kNoSetting, SettCRMVis = kNoSetting, SettCRMTime = kNoSetting,
           SettTCSPCExportASCII = kNoSetting, SettCPMVis = kNoSetting, SettCPMTime = kNoSetting,
           SettCPMFullTime = kNoSetting, SettOsciFCSAA = kNoSetting, SettOsciFCSBB = kNoSetting,
           SettOsciFCSAB = kNoSetting, SettOsciFCSMaxLag = kNoSetting, SettOsciFCSCurvePoints = kNoSetting,
           SettOsciCRMTime = kNoSetting, SettOsciCPMTime = kNoSetting, SettOsciCPMFullTime = kNoSetting,
           SettSeriesTrIntensity = kNoSetting, SettSeriesTrFastLT = kNoSetting,
           SettSeriesTrMolBright = kNoSetting, SettSeriesTrExportASCII = kNoSetting;

 protected:
  // Every showing starts on the "Measurement" tab.
  void showEvent(QShowEvent* event) override;
};

class TOnlineConfigFCSInCellsWin : public TOnlineConfigFCSWin {
 public:
  explicit TOnlineConfigFCSInCellsWin(QWidget* Parent = nullptr);

  void InitConfig(const std::string& Group, THandleList& List) override;
  void ResetAll() override;
  void ReloadSettings() override;
  void StoreConfig() override;

  // False for a preview, else the box.
  bool GetAutoExpBmp(bool ForPreview) const;
  bool GetAutoExpTiff(bool ForPreview) const;
  void AutoExpSettingsChange(QObject* Sender);
  TWindowEvent OnAutoExpSettingsChange;

  TDragCheckFrame* DoAutoExpBmp = nullptr;
  TDragCheckFrame* DoAutoExpTiff = nullptr;
  uint64_t SettAutoExpBmp = kNoSetting, SettAutoExpTiff = kNoSetting;
};

}  // namespace vsk

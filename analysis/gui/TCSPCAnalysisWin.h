#pragma once
// The analysis window of a stored decay (a TCSPC result): the decay, or the decay with its stored
// fit; "New Fit" fits one to five exponential components on the OpenCL device in the decay-fit
// plot, within the range its markers set; a second page shows the time trace of the photon file
// the decay was made from. A window with a new fit is saved as a new TCSPC result with the
// fitted curves. GUI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/gui/AnalysisBaseForm.h"

class QPushButton;
class QTabWidget;

namespace vsk {

class TCurve;
class TFittingVisualizerGPU;
class THelpFrame;
class TInitFLIMBase;
class TTCSPCPlot;
class TTimeTraceFrame;
class TVMRCatalog;
class TVMRPlotPanel;
class TVMRTCSPCCurve;
class TVMRTCSPCResult;
class TVMRWJFFile;

class TTCSPCAnalysisWin : public TAnalysisBaseForm {
  Q_OBJECT

 public:
  static constexpr int32_t kMaxExponentials = 5;

  explicit TTCSPCAnalysisWin(QWidget* Owner = nullptr);
  ~TTCSPCAnalysisWin() override;

  std::string AnalysisClassName() const override { return "TTCSPCAnalysisWin"; }
  static bool CanHandleThisType(TVMRObject* VMR);
  bool LoadByVMR(TVMRObject* Analyse) override;
  // Writes a new result only when the window shows a fit.
  void SaveData(const std::string& SaveName) override;

  // "New Fit": the fit runs on the GUI thread and the window waits for it.
  void NewFitClick();
  // Whether the page may change to Index; refused (with the reason shown) for the time trace
  // of a decay without photon file.
  bool PageControl1Changing(int Index);

  bool HasFit() const { return FHasFit; }
  int32_t NumPoints() const { return FNumPoints; }
  const std::vector<float>& Decay() const { return FDecay; }
  const std::vector<float>& XAxis() const { return FxAxis; }
  const std::vector<int32_t>& Binning() const { return FBinning; }
  double DecayResolution() const { return FDEcayResolution; }
  TInitFLIMBase* FitResults() const { return FFitResults.get(); }
  TVMRWJFFile* WJFFile() const { return FVMRWJFFile; }

  QTabWidget* PageControl1() const { return FPageControl1; }
  QWidget* DecayAndFit() const { return FDecayAndFit; }
  QWidget* TimeTracePage() const { return FTimeTrace; }
  QPushButton* NewFit() const { return FNewFit; }
  QPushButton* VMRButton() const { return FVMRButton; }
  TVMRPlotPanel* PlotPanel() const { return FPlotPanel; }
  TVMRPlotPanel* FitPlotPanel() const { return FFitPlotPanel; }
  TTCSPCPlot* TCSPCPlot() const { return FTCSPCPlot; }
  TFittingVisualizerGPU* FitPlot() const { return FFitPlot; }
  TCurve* Curve() const { return FCurve; }
  TTimeTraceFrame* TimeTraceFrame1() const { return FTimeTraceFrame1; }
  THelpFrame* HelpFrame() const { return FHelpFrame; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FormCreate();
  void ShowFitPanel(bool Fit);
  bool RestoreFit(TVMRTCSPCResult& Result);

  bool FHasFit = false;
  int32_t FNumPoints = 0;
  TCurve* FCurve = nullptr;  // owned by the plain plot
  TTCSPCPlot* FTCSPCPlot = nullptr;
  std::vector<int32_t> FBinning;
  std::vector<float> FDecay;
  std::vector<float> FxAxis;
  TFittingVisualizerGPU* FFitPlot = nullptr;  // owned by its panel
  TVMRCatalog* FCatalog = nullptr;
  TVMRTCSPCCurve* FVMRCurve = nullptr;
  std::unique_ptr<TInitFLIMBase> FFitResults;
  TVMRWJFFile* FVMRWJFFile = nullptr;
  TVMRPlotPanel* FPlotPanel = nullptr;
  TVMRPlotPanel* FFitPlotPanel = nullptr;
  double FDEcayResolution = 0;

  QTabWidget* FPageControl1 = nullptr;
  QWidget* FDecayAndFit = nullptr;
  QWidget* FPanel2 = nullptr;
  QWidget* FTimeTrace = nullptr;
  QPushButton* FNewFit = nullptr;
  QPushButton* FVMRButton = nullptr;
  TTimeTraceFrame* FTimeTraceFrame1 = nullptr;
  THelpFrame* FHelpFrame = nullptr;
  int FShownPage = 0;
  bool FRevertingPage = false;
};

// Makes the TCSPC window known to the analysis registry (module start-up).
void RegisterTCSPCAnalysisWindow();

}  // namespace vsk

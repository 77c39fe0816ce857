#pragma once
// The analysis window of a stored FRAP trace (fluorescence recovery after photobleaching): the
// intensity before bleaching, right after it and after recovery, the mobile and immobile
// fractions and the half-time of recovery, estimated at loading and corrected by dragging their
// markers or typing into their edits. It only displays: nothing is changed or saved. GUI thread
// only.

#include <cstdint>
#include <string>

#include "analysis/gui/AnalysisBaseForm.h"

class QCheckBox;
class QLabel;

namespace vsk {

class TCurve;
class TFloatParamEdit;
class TMarker;
class TSimple;
class TVMRCatalog;
class TVMRFRAPCurve;
class TVMROnlineFRAPResult;
class TVMRPlotPanel;

class TFRAPAnalysisWin : public TAnalysisBaseForm {
  Q_OBJECT

 public:
  // The marker tags, in creation order.
  enum TMarkerTag : int32_t { mtStartBleach, mtStopBleach, mtFBleach, mtFFinal, mtFPreBleach, mtT12 };

  explicit TFRAPAnalysisWin(QWidget* Owner = nullptr);
  ~TFRAPAnalysisWin() override;

  std::string AnalysisClassName() const override { return "TFRAPAnalysisWin"; }
  static bool CanHandleThisType(TVMRObject* VMR);
  // False with LastError for a result without trace or with an empty one.
  bool LoadByVMR(TVMRObject* Analyse) override;

  // The estimates, each reading the plot curve and writing its edit and marker.
  void EstimateFPreBleach();
  void EstimateFBleach();
  void EstimateFFinal();
  void CalcFMobile();
  void CalcT12();
  // Mean of the curve's y values First ... Last (Last raised to First); 0 for a range that
  // starts before the curve or ends beyond it.
  double EstAvg(int32_t First, int32_t Last) const;
  // Root mean square distance of those values from Mean; 0 for the same ranges.
  double EstDev(double Mean, int32_t First, int32_t Last) const;

  // A movable marker was dragged by the user.
  void EventMarkerChanged(TMarker* Sender);

  int32_t BleachingPnts() const { return FBleachingPnts; }
  int32_t PreBleachingPnts() const { return FPreBleachingPnts; }
  TVMRPlotPanel* PlotPanel() const { return FPlotPanel; }
  TSimple* SimplePlot() const { return FSimplePlot; }
  TCurve* FRAPCurve() const { return FFRAPCurve; }
  TMarker* Marker(TMarkerTag Tag) const;
  TFloatParamEdit* EdtFPreBleach() const { return DVEdtFPreBleach; }
  TFloatParamEdit* EdtFBleach() const { return DVEdtFBleach; }
  TFloatParamEdit* EdtFFinal() const { return DVEdtFFinal; }
  TFloatParamEdit* EdtT12() const { return DVEdtT12; }
  QCheckBox* ChbxFPreBleach() const { return FChbxFPreBleach; }
  QCheckBox* ChbxFBleach() const { return FChbxFBleach; }
  QCheckBox* ChbxFFinal() const { return FChbxFFinal; }
  QCheckBox* ChbxT12() const { return FChbxT12; }
  QLabel* LblFMobileRes() const { return FLblFMobileRes; }
  QLabel* LblFImmobileRes() const { return FLblFImmobileRes; }
  QWidget* PnlData() const { return FPnlData; }

 private:
  void FormCreate();
  int32_t N() const;
  double X(int32_t I) const;
  double Y(int32_t I) const;
  void SetLevel(TFloatParamEdit* Edit, TMarkerTag Tag, double KiloCounts);
  void LogException(const char* Prefix, const std::exception& E) const;

  int32_t FBleachingPnts = 0;
  TVMRCatalog* FCatalog = nullptr;
  TVMROnlineFRAPResult* FVMRFRAPRes = nullptr;
  TVMRFRAPCurve* FVMRFRAPCurve = nullptr;
  int32_t FPreBleachingPnts = 0;
  TCurve* FFRAPCurve = nullptr;  // owned by the plot
  TVMRPlotPanel* FPlotPanel = nullptr;
  TSimple* FSimplePlot = nullptr;  // owned by the panel
  TMarker* FStartBleachMarker = nullptr;
  TMarker* FStopBleachMarker = nullptr;
  TMarker* FFBleachMarker = nullptr;
  TMarker* FFFinalMarker = nullptr;
  TMarker* FFPreBleachMarker = nullptr;
  TMarker* FT12Marker = nullptr;
  TFloatParamEdit* DVEdtFPreBleach = nullptr;
  TFloatParamEdit* DVEdtFBleach = nullptr;
  TFloatParamEdit* DVEdtFFinal = nullptr;
  TFloatParamEdit* DVEdtT12 = nullptr;

  QWidget* FPnlData = nullptr;
  QWidget* FPnlPlot = nullptr;
  QCheckBox* FChbxFPreBleach = nullptr;
  QCheckBox* FChbxFBleach = nullptr;
  QCheckBox* FChbxFFinal = nullptr;
  QCheckBox* FChbxT12 = nullptr;
  QLabel* FLblFMobileRes = nullptr;
  QLabel* FLblFImmobileRes = nullptr;
};

// Makes the FRAP window known to the analysis registry (module start-up).
void RegisterFRAPAnalysisWindow();

}  // namespace vsk

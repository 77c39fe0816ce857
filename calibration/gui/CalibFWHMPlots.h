#pragma once
// The two plots of the pulse-width calibration window: the latest pulse window as a shift
// register of 40 places with its half-maximum line, and the width curve over the laser power.
// Kept apart from the window so that the plot component's names stay out of the instrument's.

#include <QWidget>

#include <array>

namespace vsk {

class TCurve;
class TMarker;
class TSimple;
class TVMRPlotPanel;

class TCalibFWHMPlots {
 public:
  TCalibFWHMPlots(QWidget* PulseHost, QWidget* FWHMHost);
  // New plot panels in the two hosts.
  void Build();
  // The newest value enters on the right; with Draw false more follow and the plot waits.
  void AddPulseValue(double Value, double ResolutionPerBin, const std::array<double, 2>& Borders,
                     bool ShowHalfMaximum, bool Draw);
  // Every place of the width curve at 0.
  void ResetFWHM();
  // The width curve from values in bins (NaN or 0 not drawn), shown in ps.
  void ShowFWHM(const double* Bins, int Count, double ResolutionPerBin);
  QWidget* PulsePanel() const;
  QWidget* FWHMPanel() const;

 private:
  QWidget* FPulseHost;
  QWidget* FFWHMHost;
  TVMRPlotPanel* FPlotPanelFWHMvsGain = nullptr;
  TVMRPlotPanel* FPlotPanelFWHMes = nullptr;
  TSimple* FFWHMvsGainGraph = nullptr;
  TSimple* FFWHMesGraph = nullptr;
  TCurve* FValuesCurve = nullptr;
  TCurve* FFWHMesCurve = nullptr;
  TCurve* FFWHMesCurve10 = nullptr;
  TMarker* FMarker = nullptr;
  TMarker* FMarker2 = nullptr;
  TMarker* FMarker3 = nullptr;
};

}  // namespace vsk

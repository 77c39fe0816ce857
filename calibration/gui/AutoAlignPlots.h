#pragma once
// The alignment wizard's three plots: the horizontal and vertical profiles of the camera picture
// with their start, end and two centre markers each, and the error chart of the iterations.
// Kept apart from the instrument's headers, whose field class shares a name with the plots'.

#include <QWidget>

#include <cstdint>
#include <vector>

#include "calibration/BeamProfiles.h"

namespace vsk {

class TCurve;
class TMarker;
class TSimple;
class TVMRPlotPanel;

class TAutoAlignPlots {
 public:
  enum TPlot : uint8_t { plH, plV, plErr };
  enum TMark : uint8_t { mkStart, mkEnd, mkCenter1, mkCenter2 };

  // The plots into their hosts, each with a margin of 8.
  TAutoAlignPlots(QWidget* HHost, QWidget* VHost, QWidget* ErrHost);

  void LoadProfiles(const TBeamProfiles& P);
  void EmptyProfiles();
  void LoadErrors(const TBeamProfiles& P);
  void SetMarker(TPlot Plot, TMark Mark, double X);
  void ShowMarkers(bool Center1, bool Center2, bool StartEnd);
  void HideMarkers();
  // The x window of both profile plots.
  void ZoomProfiles(double HMin, double HMax, double VMin, double VMax);
  void ZoomX(TPlot Plot, double Min, double Max);
  void ZoomY(TPlot Plot, double Min, double Max);
  void Rescale(TPlot Plot);
  void Redraw();

  // What the plots show, for the window's checks.
  double XZoomMin(TPlot Plot) const;
  double XZoomMax(TPlot Plot) const;
  double YZoomMax(TPlot Plot) const;
  double MarkerX(TPlot Plot, TMark Mark) const;
  bool MarkerVisible(TPlot Plot, TMark Mark) const;
  int32_t NumPoints(TPlot Plot) const;
  QWidget* Panel(TPlot Plot) const;

 private:
  TSimple* Plot(TPlot P) const;
  TMarker* Marker(TPlot P, TMark M) const;

  TVMRPlotPanel* FPanels[3] = {};
  TSimple* FPlots[3] = {};
  TCurve* FProfile[2] = {};
  TCurve* FErrors[2] = {};
  TMarker* FMarkers[2][4] = {};
};

}  // namespace vsk

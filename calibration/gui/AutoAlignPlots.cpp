/*
 * Builds and feeds the three plots of the alignment: the horizontal profile, the vertical profile
 * and the error history. The constructor creates panels, curves and markers once, and the other
 * methods only change their data, visibility or zoom. Curves and markers are found by the values
 * of TPlot and TMark used as array indices, so the creation order has to match those enums.
 * Loading, marking and zooming do not call Redraw; the caller does so when the changes are
 * complete.
 */
#include "calibration/gui/AutoAlignPlots.h"

#include <QVBoxLayout>

#include <algorithm>

#include "foundation/ColorHelper.h"
#include "ui/plot/BaseMonoPlot.h"
#include "ui/plot/Curve.h"
#include "ui/plot/Marker.h"
#include "ui/plot/gui/VMRPlotPanel.h"

namespace vsk {
namespace {

constexpr TColor kBlue = RGBToColor(0, 0, 255);
constexpr TColor kGray = RGBToColor(128, 128, 128);

void LoadCurve(TCurve* Curve, const std::vector<double>& X, const std::vector<double>& Y) {
  // Vectors of different length are cut to the shorter one, so no point lacks a coordinate; empty
  // input empties the curve.
  const size_t n = std::min(X.size(), Y.size());
  Curve->SetNumPoints(static_cast<int32_t>(n));
  for (size_t i = 0; i < n; ++i) {
    Curve->SetX(static_cast<int32_t>(i), X[i]);
    Curve->SetY(static_cast<int32_t>(i), Y[i]);
  }
  // Done after the last point, so that the statistics cover the new data as a whole.
  Curve->RecalcStatistics();
}

}  // namespace

TAutoAlignPlots::TAutoAlignPlots(QWidget* HHost, QWidget* VHost, QWidget* ErrHost) {
  QWidget* hosts[3] = {HHost, VHost, ErrHost};
  const char* titles[3][2] = {{"Pixel (horiz.)", "Intensity"}, {"Pixel (vert.)", "Intensity"}, {"Index", "Error"}};
  for (int i = 0; i < 3; ++i) {
    FPanels[i] = new TVMRPlotPanel(hosts[i], PlotClassOf<TSimple>());
    // The layout makes each panel a child of its host widget, so the pointers kept here are valid
    // only while the hosts live.
    auto* layout = new QVBoxLayout(hosts[i]);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(FPanels[i]);
    // The cast relies on the panel having been created with the plot class TSimple above.
    FPlots[i] = static_cast<TSimple*>(FPanels[i]->VMRPlot());
    FPlots[i]->SetXTitle(titles[i][0]);
    FPlots[i]->SetYTitle(titles[i][1]);
  }
  FProfile[0] = FPlots[plH]->NewCurve(clRed, "H-Profile", nullptr);
  FProfile[1] = FPlots[plV]->NewCurve(kBlue, "V-Profile", nullptr);
  FErrors[0] = FPlots[plErr]->NewCurve(clRed, "H-Error", nullptr);
  FErrors[1] = FPlots[plErr]->NewCurve(kBlue, "V-Error", nullptr);
  // Only the two profile plots get markers. The index m is also the TMark by which they are looked
  // up later, so styles and colours must stay in the order of that enum.
  for (int p = 0; p < 2; ++p) {
    const TColor colour = p == 0 ? clRed : kBlue;
    const TMarkerStyle styles[4] = {msLower, msUpper, msNone, msNone};
    const TColor colours[4] = {colour, colour, clBlack, kGray};
    for (int m = 0; m < 4; ++m) {
      TMarker* marker = FPlots[p]->NewMarker(m);
      marker->SetIsVertical(true);
      marker->SetVisible(false);
      marker->SetIsMovable(false);
      marker->SetStyle(styles[m]);
      marker->SetColor(colours[m]);
      FMarkers[p][m] = marker;
    }
  }
}

TSimple* TAutoAlignPlots::Plot(TPlot P) const {
  return FPlots[P];
}

// Null for the error plot, which has no markers; SetMarker, MarkerX and MarkerVisible rely on this
// to accept any plot.
TMarker* TAutoAlignPlots::Marker(TPlot P, TMark M) const {
  return P < 2 ? FMarkers[P][M] : nullptr;
}

QWidget* TAutoAlignPlots::Panel(TPlot P) const {
  return FPanels[P];
}

void TAutoAlignPlots::LoadProfiles(const TBeamProfiles& P) {
  LoadCurve(FProfile[0], P.FHProfX, P.FHProfY);
  LoadCurve(FProfile[1], P.FVProfX, P.FVProfY);
}

// Clears the two profile curves only; the error history stays.
void TAutoAlignPlots::EmptyProfiles() {
  for (TCurve* c : FProfile) {
    c->SetNumPoints(0);
    c->RecalcStatistics();
  }
}

void TAutoAlignPlots::LoadErrors(const TBeamProfiles& P) {
  LoadCurve(FErrors[0], P.FHErrX, P.FHErrY);
  LoadCurve(FErrors[1], P.FVErrX, P.FVErrY);
}

// Moves the marker without showing it; visibility is up to ShowMarkers. For the error plot the
// call does nothing.
void TAutoAlignPlots::SetMarker(TPlot Plot, TMark Mark, double X) {
  if (TMarker* m = Marker(Plot, Mark)) m->SetX(X);
}

// Switches both profile plots together, and the start and end markers as a pair.
void TAutoAlignPlots::ShowMarkers(bool Center1, bool Center2, bool StartEnd) {
  for (int p = 0; p < 2; ++p) {
    FMarkers[p][mkCenter1]->SetVisible(Center1);
    FMarkers[p][mkCenter2]->SetVisible(Center2);
    FMarkers[p][mkStart]->SetVisible(StartEnd);
    FMarkers[p][mkEnd]->SetVisible(StartEnd);
  }
}

void TAutoAlignPlots::HideMarkers() {
  ShowMarkers(false, false, false);
}

void TAutoAlignPlots::ZoomX(TPlot P, double Min, double Max) {
  FPlots[P]->SetXZoomMin(Min);
  FPlots[P]->SetXZoomMax(Max);
}

void TAutoAlignPlots::ZoomY(TPlot P, double Min, double Max) {
  FPlots[P]->SetYZoomMin(Min);
  FPlots[P]->SetYZoomMax(Max);
}

void TAutoAlignPlots::ZoomProfiles(double HMin, double HMax, double VMin, double VMax) {
  ZoomX(plH, HMin, HMax);
  ZoomX(plV, VMin, VMax);
}

void TAutoAlignPlots::Rescale(TPlot P) {
  FPlots[P]->Rescale();
}

void TAutoAlignPlots::Redraw() {
  for (TSimple* p : FPlots) p->Redraw();
}

double TAutoAlignPlots::XZoomMin(TPlot P) const {
  return FPlots[P]->XZoomMin();
}
double TAutoAlignPlots::XZoomMax(TPlot P) const {
  return FPlots[P]->XZoomMax();
}
double TAutoAlignPlots::YZoomMax(TPlot P) const {
  return FPlots[P]->YZoomMax();
}
// Also 0 where there is no marker, so a 0 alone does not prove a marker at that position.
double TAutoAlignPlots::MarkerX(TPlot P, TMark M) const {
  const TMarker* m = Marker(P, M);
  return m != nullptr ? m->X() : 0;
}
bool TAutoAlignPlots::MarkerVisible(TPlot P, TMark M) const {
  const TMarker* m = Marker(P, M);
  return m != nullptr && m->Visible();
}
// For the error plot the horizontal curve's count stands for both error curves.
int32_t TAutoAlignPlots::NumPoints(TPlot P) const {
  if (P == plErr) return FErrors[0]->NumPoints();
  return FProfile[P]->NumPoints();
}

}  // namespace vsk

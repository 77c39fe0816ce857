// The pulse-width calibration window's plots.

#include "calibration/gui/CalibFWHMPlots.h"

#include <QLayout>

#include <cmath>

#include "foundation/ColorHelper.h"
#include "ui/plot/BaseMonoPlot.h"
#include "ui/plot/Curve.h"
#include "ui/plot/Marker.h"
#include "ui/plot/gui/VMRPlotPanel.h"

namespace vsk {
namespace {

constexpr int32_t kLengthOfFWHMvsGainGraph = 40;
constexpr int32_t kLengthOfFWHMes = 100;
constexpr TColor kFWHMGreen = 0x008000;  // RGB 0, 128, 0

}  // namespace

TCalibFWHMPlots::TCalibFWHMPlots(QWidget* PulseHost, QWidget* FWHMHost)
    : FPulseHost(PulseHost), FFWHMHost(FWHMHost) {}

QWidget* TCalibFWHMPlots::PulsePanel() const {
  return FPlotPanelFWHMvsGain;
}
QWidget* TCalibFWHMPlots::FWHMPanel() const {
  return FPlotPanelFWHMes;
}

void TCalibFWHMPlots::Build() {
  delete FPlotPanelFWHMvsGain;
  delete FPlotPanelFWHMes;
  FPlotPanelFWHMvsGain = new TVMRPlotPanel(FPulseHost, PlotClassOf<TSimple>());
  FPulseHost->layout()->addWidget(FPlotPanelFWHMvsGain);
  FFWHMvsGainGraph = static_cast<TSimple*>(FPlotPanelFWHMvsGain->VMRPlot());
  FMarker = FFWHMvsGainGraph->NewMarker(1);
  FMarker2 = FFWHMvsGainGraph->NewMarker(2);
  FMarker3 = FFWHMvsGainGraph->NewMarker(3);
  FValuesCurve = FFWHMvsGainGraph->NewCurve(clRed, "INT", nullptr);
  FValuesCurve->SetNumPoints(kLengthOfFWHMvsGainGraph);
  for (int32_t i = 0; i < kLengthOfFWHMvsGainGraph; ++i) FValuesCurve->SetY(i, 0);

  FPlotPanelFWHMes = new TVMRPlotPanel(FFWHMHost, PlotClassOf<TSimple>());
  FFWHMHost->layout()->addWidget(FPlotPanelFWHMes);
  FFWHMesGraph = static_cast<TSimple*>(FPlotPanelFWHMes->VMRPlot());
  FFWHMesCurve = FFWHMesGraph->NewCurve(kFWHMGreen, "INT", nullptr);
  FFWHMesCurve10 = FFWHMesGraph->NewCurve(clYellow, "INT", nullptr);
  // Nothing measured yet. The plot joins every point it holds, so places without a value are
  // left out rather than held as NaN.
  for (TCurve* c : {FFWHMesCurve, FFWHMesCurve10}) {
    c->SetNumPoints(0);
    c->RecalcStatistics();
  }
  FFWHMesGraph->Rescale();
  FFWHMesGraph->Redraw();
}

void TCalibFWHMPlots::AddPulseValue(double Value, double ResolutionPerBin,
                                    const std::array<double, 2>& Borders, bool ShowHalfMaximum, bool Draw) {
  FFWHMvsGainGraph->SetXTitle("(Its's about) time [ps]");
  FFWHMvsGainGraph->SetYTitle("Intensity [counts - norm]");
  for (TMarker* m : {FMarker, FMarker2, FMarker3}) {
    m->SetColor(clRed);
    m->SetVisible(false);
  }
  FMarker->SetIsVertical(true);
  FMarker->SetX(std::nearbyint(Borders[0] * ResolutionPerBin));
  FMarker2->SetIsVertical(true);
  FMarker2->SetX(std::nearbyint(Borders[1] * ResolutionPerBin));
  FMarker3->SetIsVertical(false);
  FMarker3->SetY(0.5);
  FMarker3->SetVisible(ShowHalfMaximum);
  for (int32_t i = 0; i < kLengthOfFWHMvsGainGraph; ++i) {
    FValuesCurve->SetX(i, i * ResolutionPerBin);
    if (i + 1 < kLengthOfFWHMvsGainGraph) FValuesCurve->SetY(i, FValuesCurve->GetY(i + 1));
  }
  FValuesCurve->SetY(kLengthOfFWHMvsGainGraph - 1, Value);
  if (!Draw) return;
  FValuesCurve->RecalcStatistics();
  FFWHMvsGainGraph->Rescale();
  FFWHMvsGainGraph->Redraw();
}

void TCalibFWHMPlots::ResetFWHM() {
  FFWHMesCurve->SetNumPoints(kLengthOfFWHMes);
  for (int32_t i = 0; i < kLengthOfFWHMes; ++i) {
    FFWHMesCurve->SetX(i, i);
    FFWHMesCurve->SetY(i, 0);
  }
  FFWHMesCurve->RecalcStatistics();
  FFWHMesGraph->Rescale();
  FFWHMesGraph->Redraw();
}

void TCalibFWHMPlots::ShowFWHM(const double* Bins, int Count, double ResolutionPerBin) {
  FFWHMesGraph->SetXTitle("Laserpower [%]");
  FFWHMesGraph->SetYTitle("FWHM [ps]");
  int32_t shown = 0;
  for (int32_t i = 0; i < kLengthOfFWHMes && i < Count; ++i)
    if (Bins[i] > 0) ++shown;
  FFWHMesCurve->SetNumPoints(shown);
  int32_t k = 0;
  for (int32_t i = 0; i < kLengthOfFWHMes && i < Count; ++i)
    if (Bins[i] > 0) {
      FFWHMesCurve->SetX(k, i);
      FFWHMesCurve->SetY(k++, Bins[i] * ResolutionPerBin);
    }
  FFWHMesCurve->RecalcStatistics();
  FFWHMesGraph->Rescale();
  FFWHMesGraph->Redraw();
}

}  // namespace vsk

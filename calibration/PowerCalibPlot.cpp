// The picture of the power diode's fit.

#include "calibration/PowerCalibPlot.h"

#include <QImage>
#include <QPainter>

#include "foundation/ColorHelper.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/draw/ImageFile.h"
#include "ui/plot/BASEFitted.h"
#include "ui/plot/Curve.h"

namespace vsk {

// Draws the fit, the fitted points, the left-out points and the residuals into an off-screen plot
// and saves its bitmap as a PNG. X is shared by Y, Model and Resid, so these go point by point,
// while OutX and OutY form a pair of their own. Curves, axis limits and titles are set before
// Rescale and Redraw, because the bitmap is copied afterwards.
bool SavePowerCalibPlot(const std::string& Path, const std::vector<double>& X, const std::vector<double>& Y,
                        const std::vector<double>& Model, const std::vector<double>& Resid,
                        const std::vector<double>& OutX, const std::vector<double>& OutY, double Chi,
                        std::string* Error) {
  TBASEFitted plot(TPlotRect{0, 0, 1000, 750}, nullptr);
  TCurve* fit = plot.NewCurve(clBlack, "Fit", nullptr);
  fit->Update(X, Model);
  TCurve* data = plot.NewCurve(clRed, "Data", nullptr);
  data->SetCurvePointStyle(CurvePointStyleBit(cpsSquare));
  data->Update(X, Y);
  TCurve* out = plot.NewCurve(0x808080, "Data", nullptr);
  out->SetCurvePointStyle(CurvePointStyleBit(cpsSquare));
  out->Update(OutX, OutY);
  TCurve* resid = plot.NewResids(clBlack, "Resid", nullptr);
  resid->SetCurvePointStyle(CurvePointStyleBit(cpsSquare));
  resid->Update(X, Resid);
  plot.SetXIsLog(true);
  plot.SetXHasMinFixed(true);
  plot.SetXHasMaxFixed(true);
  plot.SetXMinFixed(1e-10);
  plot.SetXMaxFixed(0.1);
  plot.SetXTitle("Power");
  plot.SetXUnit("W");
  plot.SetYTitle("ADC");
  plot.SetYUnit("arb. units");
  plot.SetResidsTitle("Err. Power");
  plot.SetResidsUnit("%");
  plot.SetChiSquare(Chi);
  plot.Rescale();
  plot.Redraw();
  // The same size as the plot's rectangle, since the bitmap is drawn at 0, 0 without scaling.
  QImage image(1000, 750, QImage::Format_RGBX64);
  image.fill(ToQColor(StyleColors().Panel));
  {
    // The inner scope ends the painter before the image is saved.
    QPainter painter(&image);
    painter.drawImage(0, 0, plot.DBBmp());
  }
  return SaveImageFile(image, Path, "PNG", Error);
}

}  // namespace vsk

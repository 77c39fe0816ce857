#pragma once
// A diagnostic window that shows one camera image with its horizontal and vertical intensity
// profiles (the red channel summed over each pixel column and each pixel row, scaled to 0..1).
// GUI thread only.

#include <QImage>
#include <QSplitter>
#include <QString>
#include <QWidget>

#include <vector>

#include "foundation/ColorHelper.h"

namespace vsk {

// A plain plot of one curve: its points joined by lines inside the axis limits, an x and a y
// title. The limits are the zoom limits that are set, else the extent of the points.
class TProfilePlot : public QWidget {
  Q_OBJECT
 public:
  TProfilePlot(const QString& XTitle, const QString& YTitle, TColor CurveColor, const QString& CurveName,
               QWidget* parent = nullptr);

  // Replaces the curve by the pairs (X[i], Y[i]); Y must be at least as long as X.
  void UpdateCurve(const std::vector<double>& X, const std::vector<double>& Y);
  void SetXZoomMin(double v) { FXMin = v; }
  void SetXZoomMax(double v) { FXMax = v; }
  void SetYZoomMin(double v) { FYMin = v; }
  void SetYZoomMax(double v) { FYMax = v; }
  double XZoomMin() const { return FXMin; }
  double XZoomMax() const { return FXMax; }
  double YZoomMin() const { return FYMin; }
  double YZoomMax() const { return FYMax; }
  const std::vector<double>& CurveX() const { return FX; }
  const std::vector<double>& CurveY() const { return FY; }
  const QString& CurveName() const { return FCurveName; }
  TColor CurveColor() const { return FCurveColor; }
  // Where the curve is drawn.
  QRect PlotArea() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString FXTitle, FYTitle, FCurveName;
  TColor FCurveColor;
  std::vector<double> FX, FY;
  double FXMin, FXMax, FYMin, FYMax;
};

class TCameraDebug : public QWidget {
  Q_OBJECT
 public:
  explicit TCameraDebug(QWidget* parent = nullptr);

  // Shows the image and draws its profiles. A flat profile cannot be scaled: the message
  // "Exception: " with the reason, and the curves keep what they showed.
  void SetImage(const QImage& BP);

  QWidget* Image1;
  QSplitter* Splitter1;
  QWidget* Panel1;
  QWidget* Pnl_HProfPlot;
  QSplitter* Splitter2;
  QWidget* Pnl_VProfPlot;
  TProfilePlot* HProfPlot;
  TProfilePlot* VProfPlot;
  std::vector<double> FHProfX, FHProfY;
  std::vector<double> FVProfX, FVProfY;
};

}  // namespace vsk

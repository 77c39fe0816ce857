#include "devices/gui/CameraDebug.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "devices/CameraProfiles.h"
#include "foundation/CommonFunctions.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/gui/ProgressPanel.h"  // ShowMsg

namespace vsk {

namespace {

constexpr double kNoLimit = std::numeric_limits<double>::quiet_NaN();

// The image control: the picture scaled into the control with its aspect ratio kept, at the
// top-left corner.
class TImageView : public QWidget {
 public:
  explicit TImageView(QWidget* parent) : QWidget(parent) {}
  void SetPicture(const QImage& picture) {
    FPicture = picture;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (FPicture.isNull()) return;
    QPainter p(this);
    const QSize fitted = FPicture.size().scaled(size(), Qt::KeepAspectRatio);
    p.drawImage(QRect(QPoint(0, 0), fitted), FPicture);
  }

 private:
  QImage FPicture;
};

std::pair<double, double> Extent(const std::vector<double>& v) {
  if (v.empty()) return {0, 1};
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  return {*lo, *hi};
}

QString AxisNumber(double v) {
  return QString::fromStdString(FormatFloatGeneral(v, 4));
}

QWidget* NewPanel(const char* name, QWidget* parent) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(name);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  return panel;
}

}  // namespace

TProfilePlot::TProfilePlot(const QString& XTitle, const QString& YTitle, TColor CurveColor,
                           const QString& CurveName, QWidget* parent)
    : QWidget(parent),
      FXTitle(XTitle),
      FYTitle(YTitle),
      FCurveName(CurveName),
      FCurveColor(CurveColor),
      FXMin(kNoLimit),
      FXMax(kNoLimit),
      FYMin(kNoLimit),
      FYMax(kNoLimit) {
  setObjectName(CurveName);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
}

void TProfilePlot::UpdateCurve(const std::vector<double>& X, const std::vector<double>& Y) {
  const size_t n = std::min(X.size(), Y.size());
  FX.assign(X.begin(), X.begin() + static_cast<std::ptrdiff_t>(n));
  FY.assign(Y.begin(), Y.begin() + static_cast<std::ptrdiff_t>(n));
  update();
}

QRect TProfilePlot::PlotArea() const {
  const int th = fontMetrics().height();
  const int left = 2 * th + fontMetrics().horizontalAdvance(QStringLiteral("0.000")) / 2;
  return QRect(left, th / 2, std::max(0, width() - left - th), std::max(0, height() - 3 * th));
}

void TProfilePlot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  const QRect area = PlotArea();
  const auto [dx0, dx1] = Extent(FX);
  const auto [dy0, dy1] = Extent(FY);
  const double x0 = std::isnan(FXMin) ? dx0 : FXMin, x1 = std::isnan(FXMax) ? dx1 : FXMax;
  const double y0 = std::isnan(FYMin) ? dy0 : FYMin, y1 = std::isnan(FYMax) ? dy1 : FYMax;
  const double sx = x1 != x0 ? area.width() / (x1 - x0) : 0;
  const double sy = y1 != y0 ? area.height() / (y1 - y0) : 0;

  p.setPen(Qt::black);
  p.drawRect(area.adjusted(0, 0, -1, -1));
  const int th = TextHeight(p);
  TextOut(p, area.left(), area.bottom() + 2, AxisNumber(x0));
  const QString xMax = AxisNumber(x1);
  TextOut(p, area.right() - TextWidth(p, xMax), area.bottom() + 2, xMax);
  TextOut(p, area.left() + (area.width() - TextWidth(p, FXTitle)) / 2, area.bottom() + 2 + th, FXTitle);
  const QString yMax = AxisNumber(y1);
  TextOut(p, area.left() - TextWidth(p, yMax) - 2, area.top(), yMax);
  const QString yMin = AxisNumber(y0);
  TextOut(p, area.left() - TextWidth(p, yMin) - 2, area.bottom() - th, yMin);
  RotOut(p, 0, area.top() + (area.height() + TextWidth(p, FYTitle)) / 2, 90, FYTitle);

  if (FX.empty()) return;
  QPainterPath path;
  for (size_t i = 0; i < FX.size(); ++i) {
    const QPointF pt(area.left() + (FX[i] - x0) * sx, area.bottom() - (FY[i] - y0) * sy);
    if (i == 0)
      path.moveTo(pt);
    else
      path.lineTo(pt);
  }
  p.setClipRect(area);
  p.setPen(QPen(ToQColor(FCurveColor), 1));
  p.drawPath(path);
}

TCameraDebug::TCameraDebug(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("CameraDebug");
  setWindowTitle("CameraDebug");
  resize(635, 514);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  Splitter1 = new QSplitter(Qt::Vertical, this);
  Splitter1->setObjectName("Splitter1");
  Splitter1->setHandleWidth(14);
  Splitter1->setChildrenCollapsible(false);
  column->addWidget(Splitter1);

  Image1 = new TImageView(Splitter1);
  Image1->setObjectName("Image1");
  Panel1 = NewPanel("Panel1", Splitter1);
  Splitter1->addWidget(Image1);
  Splitter1->addWidget(Panel1);
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);
  Splitter1->setSizes({514 - 14 - 170, 170});

  Splitter2 = new QSplitter(Qt::Horizontal, Panel1);
  Splitter2->setObjectName("Splitter2");
  Splitter2->setHandleWidth(8);
  Splitter2->setChildrenCollapsible(false);
  Panel1->layout()->addWidget(Splitter2);
  Pnl_HProfPlot = NewPanel("Pnl_HProfPlot", Splitter2);
  Pnl_VProfPlot = NewPanel("Pnl_VProfPlot", Splitter2);
  Splitter2->addWidget(Pnl_HProfPlot);
  Splitter2->addWidget(Pnl_VProfPlot);
  Splitter2->setStretchFactor(0, 0);
  Splitter2->setStretchFactor(1, 1);
  Splitter2->setSizes({185, 635 - 185 - 8});

  // The column and row numbers are there from the start, so that a first image of the
  // arrays' length still gets its x values.
  FHProfX.resize(10);
  FHProfY.resize(10);
  FVProfX.resize(10);
  FVProfY.resize(10);
  InitProf(FHProfX, 1, 0);
  InitProf(FVProfX, 1, 0);

  HProfPlot = new TProfilePlot("Pixel (horiz.)", "Intensity", clRed, "H-Profile", Pnl_HProfPlot);
  VProfPlot =
      new TProfilePlot("Pixel (vert.)", "Intensity", RGBToColor(0, 0, 255), "V-Profile", Pnl_VProfPlot);
  for (auto [plot, panel, last] : {std::tuple{HProfPlot, Pnl_HProfPlot, FHProfX.size()},
                                   std::tuple{VProfPlot, Pnl_VProfPlot, FVProfX.size()}}) {
    panel->layout()->addWidget(plot);
    plot->SetXZoomMin(0);
    plot->SetXZoomMax(static_cast<double>(last) - 1);
    plot->SetYZoomMin(0);
    plot->SetYZoomMax(1.05);
  }
}

void TCameraDebug::SetImage(const QImage& BP) {
  static_cast<TImageView*>(Image1)->SetPicture(BP.copy());
  Image1->show();

  const auto width = static_cast<size_t>(std::max(0, BP.width()));
  const auto height = static_cast<size_t>(std::max(0, BP.height()));
  if (width != FHProfX.size()) {
    FHProfX.resize(width);
    FHProfY.resize(width);
    InitProf(FHProfX, 1, 0);
    HProfPlot->SetXZoomMax(static_cast<double>(width) - 1);
  }
  if (height != FVProfX.size()) {
    FVProfX.resize(height);
    FVProfY.resize(height);
    InitProf(FVProfX, 1, 0);
    VProfPlot->SetXZoomMax(static_cast<double>(height) - 1);
  }
  InitProf(FHProfY, 0, 0);
  InitProf(FVProfY, 0, 0);

  std::string error;
  if (CalcHVProfiles(BP, FHProfY, FVProfY, error)) {
    HProfPlot->UpdateCurve(FHProfX, FHProfY);
    VProfPlot->UpdateCurve(FVProfX, FVProfY);
  } else {
    ShowMsg("Exception: " + QString::fromStdString(error));
  }
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace vsk

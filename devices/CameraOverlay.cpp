/*
 * Converts real-space coordinates to image pixels and on to canvas pixels, and paints selections
 * and the scale bar with the result. A selection's point passes through its camera's calibration
 * to a whole image pixel, which ToCanvas then scales by the ratio of drawing size to image size.
 * TSelections owns the items and hands each the camera pointer it needs for this. The scale bar is
 * worked out by CameraScaleBar without a painter, and DrawCameraScaleBar paints the finished
 * values.
 */
#include "devices/CameraOverlay.h"

#include <QFont>
#include <QPainter>

#include <cmath>
#include <cstdlib>

#include "devices/CameraInterface.h"
#include "foundation/CommonFunctions.h"
#include "foundation/draw/CanvasHelpers.h"
#include "platform/Rounding.h"

namespace vsk {

namespace {

// The nearest integer, halves to even, when it fits the 32-bit range.
bool TryRound(double v, int& r) {
  // Checked before the cast, because converting an out-of-range double to int is undefined. The
  // negated form also rejects NaN, for which both comparisons are false.
  if (!(v >= -2147483648.0 && v <= 2147483647.0)) return false;  // also NaN
  r = static_cast<int>(std::nearbyint(v));
  return true;
}

}  // namespace

TFloatPoint TCameraCalibration::PixelToReal(QPoint P) const {
  if (!Valid()) return {static_cast<float>(P.x()), static_cast<float>(P.y())};
  return {static_cast<float>(double(P.x()) * FResolution.x + FOffset.x),
          static_cast<float>(double(P.y()) * FResolution.y + FOffset.y)};
}

bool TCameraCalibration::TryRealToPixel(TFloatPoint P, QPoint& Pixel) const {
  double x = P.x, y = P.y;
  // Valid also guards the divisions against a zero resolution. With offset 0.001 and resolution
  // 0.000002, a coordinate of 0.002 gives pixel 500.
  if (Valid()) {
    x = (x - FOffset.x) / FResolution.x;
    y = (y - FOffset.y) / FResolution.y;
  }
  int px = 0, py = 0;
  const bool ok = TryRound(x, px) && TryRound(y, py);
  // Pixel is written even on failure, which RealToPixel relies on because it ignores the result.
  Pixel = ok ? QPoint(px, py) : QPoint(RoundToInt32(x), RoundToInt32(y));
  return ok;
}

QPoint TCameraCalibration::RealToPixel(TFloatPoint P) const {
  QPoint pixel;
  TryRealToPixel(P, pixel);
  return pixel;
}

void TCameraCalibration::Assign(const TCameraCalibration* Src) {
  if (Src == nullptr) return;
  FOffset = Src->FOffset;
  FResolution = Src->FResolution;
}

bool TBaseSelection::ToCanvas(TFloatPoint P, const QRect& ARect, QPoint& C) const {
  if (Camera == nullptr) return false;
  const QPoint image = Camera->GetImageSize();
  if (image.x() == 0 || image.y() == 0) return false;
  QPoint px;
  if (!Camera->Calibration().TryRealToPixel(P, px)) return false;
  int cx = 0, cy = 0;
  // Pixel 250 of an image 1000 wide lands at 125 on a drawing 500 wide. The division is done in
  // double, as integers would give 0. C stays untouched unless both coordinates fit.
  if (!TryRound(double(px.x()) / image.x() * ARect.width(), cx) ||
      !TryRound(double(px.y()) / image.y() * ARect.height(), cy))
    return false;
  C = QPoint(cx, cy);
  return true;
}

void TBaseSelection::SetPen(QPainter& Canvas) const {
  // The qualifier is needed: inside the class the member SetPen hides the free function of that
  // name.
  vsk::SetPen(Canvas, Color, Width, Qt::SolidLine);
  Canvas.setBrush(Qt::NoBrush);
}

void TPointSelection::DrawSelection(QPainter& Canvas, const QRect& ARect) {
  if (Camera == nullptr) return;
  const QPoint image = Camera->GetImageSize();
  // ToCanvas makes the same test, but its failure is replaced by the origin below, so a missing
  // image has to be caught here. It also protects the division by the image height.
  if (image.x() == 0 || image.y() == 0) return;
  QPoint c;
  // A centre that cannot be converted is drawn at the canvas origin.
  if (!ToCanvas(SelPoint, ARect, c)) c = QPoint(0, 0);
  SetPen(Canvas);
  const int h = ARect.height();
  if (Radius > 0) {
    // Both axes use the height ratio, so the shape stays a circle even when the drawing stretches
    // the image. Radius 50 in an image 1000 high becomes 25 on a drawing 500 high.
    const int r = RoundToInt32(double(Radius) / image.y() * h);
    Canvas.drawEllipse(QRect(c.x() - r, c.y() - r, 2 * r, 2 * r));
    return;
  }
  int a = RoundToInt32(double(h) * Size);
  if (a < 5) a = 5;
  Canvas.drawLine(c.x() - a, c.y(), c.x() + a, c.y());
  Canvas.drawLine(c.x(), c.y() - a, c.x(), c.y() + a);
}

void TLineSelection::DrawSelection(QPainter& Canvas, const QRect& ARect) {
  QPoint p1, p2;
  // A corner beyond the integer range leaves the line out.
  if (!ToCanvas({SelLine.Left, SelLine.Top}, ARect, p1) ||
      !ToCanvas({SelLine.Right, SelLine.Bottom}, ARect, p2))
    return;
  SetPen(Canvas);
  Canvas.drawLine(p1, p2);
}

void TRangeSelection::DrawSelection(QPainter& Canvas, const QRect& ARect) {
  QPoint p1, p2;
  if (!ToCanvas({SelRange.Left, SelRange.Top}, ARect, p1) ||
      !ToCanvas({SelRange.Right, SelRange.Bottom}, ARect, p2))
    return;
  SetPen(Canvas);
  // The corners are listed in order round the outline, so it closes properly whichever of p1 and
  // p2 lies further left or higher.
  const QPoint outline[] = {p1, {p2.x(), p1.y()}, p2, {p1.x(), p2.y()}};
  Canvas.drawPolygon(outline, 4);
}

// Takes ownership and fills the fields common to all kinds. Width replaces the default a point
// selection sets in its constructor. The camera pointer is copied here, so a later change of
// FCamera does not reach items already in the list.
int32_t TSelections::Append(std::unique_ptr<TBaseSelection> Item, TColor AColor, const std::string& ACaption,
                            int32_t Width) {
  Item->Camera = FCamera;
  Item->Color = AColor;
  Item->Caption = ACaption;
  Item->Width = Width;
  FItems.push_back(std::move(Item));
  return Count() - 1;
}

int32_t TSelections::AddPoint(TFloatPoint APt, int32_t ARadius, TColor AColor, const std::string& ACaption,
                              int32_t Width) {
  auto item = std::make_unique<TPointSelection>();
  item->SelPoint = APt;
  item->Radius = ARadius;
  return Append(std::move(item), AColor, ACaption, Width);
}

int32_t TSelections::AddLine(const TFloatRect& ARect, TColor AColor, const std::string& ACaption,
                             int32_t Width) {
  auto item = std::make_unique<TLineSelection>();
  item->SelLine = ARect;
  return Append(std::move(item), AColor, ACaption, Width);
}

int32_t TSelections::AddRange(const TFloatRect& ARect, TColor AColor, const std::string& ACaption,
                              int32_t Width) {
  auto item = std::make_unique<TRangeSelection>();
  item->SelRange = ARect;
  return Append(std::move(item), AColor, ACaption, Width);
}

void TSelections::DrawSelections(QPainter& Canvas, const QRect& ARect) {
  for (const auto& item : FItems) item->DrawSelection(Canvas, ARect);
}

// The list keeps ownership; the pointer is good until the item is deleted or the list cleared. An
// index outside the list gives null.
TBaseSelection* TSelections::Items(int32_t Index) const {
  return Index >= 0 && Index < Count() ? FItems[static_cast<size_t>(Index)].get() : nullptr;
}

void TSelections::Delete(int32_t Index) {
  // Items behind the erased one move down by one, so indices returned earlier for them no longer
  // match.
  if (Index >= 0 && Index < Count()) FItems.erase(FItems.begin() + Index);
}

TCameraScaleBar CameraScaleBar(int w, int h, float TargetMicrons, float MicronsPerPixel, int ImageWidth) {
  TCameraScaleBar bar;
  bar.Thickness = std::max(1, RoundToInt32(h / 100.0));
  const float target = std::fabs(TargetMicrons);
  if (!(target > 0) || !std::isfinite(target) || !(MicronsPerPixel != 0) || ImageWidth == 0) return bar;
  // k is the number of decimal places that leaves one digit before the point. A target of 0.034
  // gives k = 2, u = 100, v = 3 and so 0.03 with two decimals; 230 gives k = -2, v = 2 and so 200
  // with none.
  const int k = -static_cast<int>(std::floor(std::log10(target)));
  if (k >= 50) return bar;
  const float u = std::pow(10.0f, static_cast<float>(k));
  if (!std::isfinite(u)) return bar;  // a target below single precision's normal range
  const int v = std::max(1, RoundToInt32(TargetMicrons * u));
  bar.Microns = static_cast<float>(v) / u;
  bar.Decimals = std::max(k, 0);
  bar.X0 = static_cast<int>(std::trunc(0.1 * w));
  bar.Y0 = static_cast<int>(std::trunc(0.9 * h));
  // Microns to image pixels, then to a share of the image width, then to canvas pixels. 8 µm at
  // 0.5 µm per pixel is 16 pixels; in an image 640 wide drawn 1280 wide the bar is 32 long.
  const double length = double(bar.Microns) / MicronsPerPixel / ImageWidth * w;
  // Keeps the cast to int below in range and, being negated, also stops NaN. Some fields are
  // already filled by now, so Shown decides whether the bar may be used.
  if (!(std::fabs(length) < 1e9)) return bar;
  bar.X1 = bar.X0 + static_cast<int>(std::trunc(length));
  bar.Y1 = bar.Y0 + bar.Thickness;
  // A drawing 400 high has thickness 4 and font size 16; one 600 high would reach 24 and is held
  // at 21.
  bar.FontSize = std::min(21, std::max(8, 4 * bar.Thickness));
  bar.Label = FormatFloatFixed(std::fabs(bar.Microns), 8, bar.Decimals) + " µm";
  bar.Shown = true;
  return bar;
}

void DrawCameraScaleBar(QPainter& Canvas, const TCameraScaleBar& Bar, TColor Color) {
  if (!Bar.Shown) return;
  QFont font(QStringLiteral("Arial"));
  font.setBold(true);
  font.setPointSize(Bar.FontSize);
  font.setStyleStrategy(QFont::NoAntialias);
  // Set before the label is measured, since its width and height depend on the font.
  Canvas.setFont(font);
  Canvas.setPen(ToQColor(Color));
  Canvas.setBrush(Qt::NoBrush);
  const QString text = QString::fromStdString(Bar.Label);
  // Half the bar's length to its middle, then back by half the label: a bar from 128 to 160 with a
  // label 40 wide starts the text at 124.
  const int x = Bar.X0 + std::abs((Bar.X0 - Bar.X1) / 2) - TextWidth(Canvas, text) / 2;
  const int y = Bar.Y0 - RoundToInt32(TextHeight(Canvas) * 1.2);
  TextOut(Canvas, x, y, text);
  FillRect(Canvas, RectFromEdges(Bar.X0, Bar.Y0, Bar.X1, Bar.Y1), Color);
}

}  // namespace vsk

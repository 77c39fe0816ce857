/*
 * Maps the scanned region between metres and screen pixels, draws the frame, axes, size texts,
 * colour scales and cross hair around the live image, and turns mouse input into new scan
 * parameters. DrawImgBorders has to run first in a redraw: it computes ImageRect and the real
 * offsets and sizes that the axes, DrawScanImage and the mouse handlers use. Edits, middle-button
 * drags and wheel zooms write the scanner's parameter and report through OnLiveScanChange.
 * FGeomLock guards the geometry and that parameter, MainMinMaxLock the colour limits; the redraw
 * thread reads FDrawnScan, a copy taken before it starts.
 */
#include "liveview/ImageLive.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "data/VMRObject.h"
#include "data/VMRCatalog.h"
#include "devices/ScannerInterface.h"
#include "engine/Measurement.h"
#include "engine/SDVRWriterAnalysis.h"
#include "foundation/draw/ImageFile.h"
#include "foundation/draw/ScaleBars.h"
#include "liveview/LiveContext.h"
#include "liveview/LiveImageSupport.h"

namespace vsk {
namespace {
// Set through SetValueEditorOpener; while it is empty, OpenValueEditor does nothing and clicks on
// the value texts have no effect.
TOpenValueEditor GEditorOpener;

QString Microns(double metres) { return QString::number(metres * 1e6, 'f', 3); }

// The lower bound is applied last, so it wins when the bounds cross: v = 5 with lo = 2 and hi = 1
// gives 2. That happens when a scan field is longer than the range it has to fit in.
double Clamp(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }
}  // namespace

TLiveViewEvent OnLiveScanChange;
void SetValueEditorOpener(TOpenValueEditor Opener) { GEditorOpener = std::move(Opener); }

// Returns a round tick spacing of about a tenth of the range. For 50 µm, a is 5e-6 and e settles
// at 6, so r = 5, which is in the table, and the step is 5 µm. If ticks would then be less than 10
// pixels apart, the next larger entries are tried: on 60 pixels 5 µm is only 6 pixels, so the step
// becomes 10 µm.
float SetIncrement(float Range, double PixelsPerMetre) {
  const double a = std::fabs(static_cast<double>(Range)) / 10;
  // Zero, infinite and NaN ranges have no power of ten to search for, so they get a step of 1
  // before the loops.
  if (!std::isfinite(a)) return 1;
  if (a <= 0) return 1;
  int e = 0;
  while (a * std::pow(10.0, e) < 10) e += 3;
  while (a * std::pow(10.0, e) >= 1000) e -= 3;
  const double r = a * std::pow(10.0, e);
  static constexpr double kNice[] = {1, 5, 10, 50, 100, 200, 300, 400, 500, 1000, 1500};
  int idx = 0;
  for (int i = 1; i < 11; ++i)
    if (std::fabs(kNice[i] - r) < std::fabs(kNice[idx] - r)) idx = i;
  // Without a pixel scale the spacing cannot be tested, and the plain tenth of the range is
  // returned without rounding to the table.
  if (PixelsPerMetre <= 0) return static_cast<float>(r / std::pow(10.0, e));
  while (std::abs(std::lround(PixelsPerMetre * kNice[idx] / std::pow(10.0, e))) < 10 && idx < 10) ++idx;
  return static_cast<float>(kNice[idx] / std::pow(10.0, e));
}

TImageLive::TImageLive() = default;

// Stops the drawing threads while the members they read still exist.
TImageLive::~TImageLive() { StopThreads(); }

// Gives the redraw thread its private copy and other threads the scanner's current parameter;
// without a scanner the result is a default one. It takes FGeomLock, which is not recursive, so a
// caller must not hold that lock already.
TScanParameter TImageLive::ScanNow() {
  std::lock_guard<std::mutex> g(FGeomLock);
  TScanParameter p;
  if (OnRedrawThread())
    p.Assign(FDrawnScan);
  else if (FScanner)
    p.Assign(FScanner->ScanParameter());
  return p;
}

void TImageLive::BeforeRedrawThread() {
  // The scanner's parameter is the GUI thread's: the overview and the frames write it there
  // without this view's lock. No redraw thread reads the copy now.
  if (FScanner) FDrawnScan.Assign(FScanner->ScanParameter());
}

// Writes without a range check. EditValueApplied has the scanner check the parameter right
// afterwards, a drag only when the button is released.
void TImageLive::SetScan(const TScanParameter& P) {
  std::lock_guard<std::mutex> g(FGeomLock);
  if (FScanner) FScanner->ScanParameter().Assign(P);
}

bool TImageLive::Running() {
  TMeasurement* m = LiveMeasurement();
  return m && m->IsMeasurementRunning();
}

void TImageLive::Restart() {
  TLiveViewBase::Restart();
  if (!FScanner) FScanner = LiveScanner();
  if (!FScanner) return;
  const TScanParameter p = ScanNow();
  // The region at the start is remembered as the live area. LeavesLiveArea, the drag limits and
  // the wheel zoom all measure against it, whatever the scanner's parameter becomes later.
  StartPt = p.StartPoint;
  StartSize = {p.FastLength, p.SlowLength};
  // 0 stands for X/Y and also for any axis pair not listed here, 1 for X/Z, 2 for Y/Z. The first
  // letter is the fast axis, drawn horizontally.
  ScanDir = p.FastAxis == aiX && p.SlowAxis == aiZ ? 1 : p.FastAxis == aiY && p.SlowAxis == aiZ ? 2 : 0;
}

// Locking also fixes both rainbow limits at their current values; unlocking leaves them fixed.
void TImageLive::SetRainbowLocked(bool Value) {
  FRainbowLocked = Value;
  if (Value) {
    std::lock_guard<std::mutex> g(MainMinMaxLock);
    MainMinMax.MinFLTFixed = MainMinMax.MaxFLTFixed = true;
  }
}
double TImageLive::MinRainbow() {
  std::lock_guard<std::mutex> g(MainMinMaxLock);
  return MainMinMax.MinFLT;
}
double TImageLive::MaxRainbow() {
  std::lock_guard<std::mutex> g(MainMinMaxLock);
  return MainMinMax.MaxFLT;
}
void TImageLive::SetMinRainbow(double Value) {
  std::lock_guard<std::mutex> g(MainMinMaxLock);
  MainMinMax.MinFLT = Value;
}
void TImageLive::SetMaxRainbow(double Value) {
  std::lock_guard<std::mutex> g(MainMinMaxLock);
  MainMinMax.MaxFLT = Value;
}
// Copies the limits under one lock, so minimum and maximum belong together; two separate calls to
// MinRainbow and MaxRainbow do not guarantee that.
TImageMinMax TImageLive::MainLimits() {
  std::lock_guard<std::mutex> g(MainMinMaxLock);
  return MainMinMax;
}
void TImageLive::SetMainLimits(const TImageMinMax& Value) {
  std::lock_guard<std::mutex> g(MainMinMaxLock);
  MainMinMax = Value;
}
QRect TImageLive::ImageRectNow() const {
  std::lock_guard<std::mutex> g(FGeomLock);
  return ImageRect;
}
QRect TImageLive::WidthRectNow() const {
  std::lock_guard<std::mutex> g(FGeomLock);
  return WidthRect;
}
QRect TImageLive::HeightRectNow() const {
  std::lock_guard<std::mutex> g(FGeomLock);
  return HeightRect;
}
TImageLive::THitRects TImageLive::HitRects() const {
  std::lock_guard<std::mutex> g(FGeomLock);
  return FHit;
}

// Caller holds FGeomLock or owns the geometry.
int32_t TImageLive::RealToPixelX(double x) const {
  if (RealWidth == 0) return 0;
  // With ImageRect starting at 20 and 500 pixels wide, a real width of 50 µm and an offset of 10
  // µm, x = 20 µm gives 20 + 100 = 120.
  return ImageRect.left() + static_cast<int32_t>(std::lround(ImageRect.width() / RealWidth * (x - RealOffsetFastAxis)));
}
int32_t TImageLive::RealToPixelY(double y) const {
  if (RealHeight == 0) return 0;
  return ImageRect.top() + static_cast<int32_t>(std::lround(ImageRect.height() / RealHeight * (y - RealOffsetSlowAxis)));
}
// The inverse of RealToPixelX. It takes no lock itself, so the caller holds FGeomLock around it
// and the geometry cannot change between two conversions.
double TImageLive::PixelToRealX(int32_t px) const {
  if (ImageRect.width() == 0) return 0;
  return RealOffsetFastAxis + RealWidth / ImageRect.width() * (px - ImageRect.left());
}
double TImageLive::PixelToRealY(int32_t py) const {
  if (ImageRect.height() == 0) return 0;
  return RealOffsetSlowAxis + RealHeight / ImageRect.height() * (py - ImageRect.top());
}

// Image properties are in micrometres, scanner values in metres; both become whole picometres
// before the comparison, so 12.5 µm and 12.5e-6 m both stand for 12500000. Only the start point
// and the pixel size are compared, not the number of pixels. ScanNow takes FGeomLock, so this must
// be called without it.
bool TImageLive::PositionEqualsScanner(const TImageProps& Props) {
  if (!FScanner) return false;
  const TScanParameter p = ScanNow();
  auto um = [](double v) { return std::llround(v * 1e6); };
  auto m = [](double v) { return std::llround(v * 1e12); };
  const double res = p.FastPixels > 0 ? p.FastLength / p.FastPixels : 0;
  return um(Props.X0) == m(p.StartPoint.x) && um(Props.Y0) == m(p.StartPoint.y) &&
         um(Props.Z0) == m(p.StartPoint.z) && um(Props.PixRes) == m(res);
}

void TImageLive::SetDefaultEmptyPicture(QImage& Bitmap) {
  Bitmap = QImage(256, 256, QImage::Format_RGB32);
  Bitmap.fill(Qt::black);
}

void TImageLive::RedrawMain(QPainter& Canvas, const QRect& Rect) {
  QRect r = Rect;
  DrawImgBorders(Canvas, r);
}

void TImageLive::DrawImgBorders(QPainter& Canvas, QRect& Rect) {
  QFont font("Liberation Sans");
  // The font grows slowly with the screen: a height of 1080 gives 3080 / 300 = 10 points, 2160
  // gives 13.
  font.setPointSize(std::max(6, (ScreenHeight() + 2000) / 300));
  Canvas.setFont(font);
  // TH, the line height plus a fifth, is the unit for the margins, the tick lengths and the text
  // strips around the image.
  TH = static_cast<int32_t>(std::lround(Canvas.fontMetrics().height() * 1.2));
  QRect inner = Rect.adjusted(TH, TH, -TH, -TH);
  std::lock_guard<std::mutex> g(FGeomLock);
  if (FWithColorScaler) {
    // Reserves three text heights under the image. With TH = 20 and a lower edge at 599 the inner
    // area ends at 519 and the colour scale runs from 539 to 599.
    inner.setHeight(inner.height() - 3 * TH);
    FColorScaleRect = QRect(QPoint(inner.left(), inner.bottom() + TH), QPoint(inner.right(), Rect.bottom()));
  }
  Canvas.fillRect(Rect, ToQColor(kLiveWindowColor));
  if (!FScanner) return;
  // Other threads than the redraw thread read the scanner's own parameter here, which is why
  // FGeomLock is already held.
  const TScanParameter& p = OnRedrawThread() ? FDrawnScan : FScanner->ScanParameter();
  // The fast axis is Y only in a Y/Z scan, the slow axis is Y only in an X/Y scan; the same rule
  // recurs wherever a start coordinate or an axis letter is chosen.
  RealOffsetFastAxis = ScanDir == 2 ? p.StartPoint.y : p.StartPoint.x;
  RealOffsetSlowAxis = ScanDir == 0 ? p.StartPoint.y : p.StartPoint.z;
  RealWidth = p.FastLength;
  RealHeight = p.SlowLength;
  ImageRect = inner;
  TSDVRWriterAnalysis* w = LiveSDVRWriter();
  const TImageSize size = w ? w->GetImageSize() : TImageSize{};
  if (size.cx > 0) {
    // Fits the image to the width first and, if it is then too tall, to the height: a 512 x 512
    // image in 600 x 400 would be 600 high, so it becomes 400 x 400. Without an image size the
    // area is a square found the same way.
    ImageRect.setHeight(static_cast<int>(std::lround(double(size.cy) / size.cx * ImageRect.width())));
    if (ImageRect.height() > inner.height()) {
      ImageRect = inner;
      ImageRect.setWidth(static_cast<int>(std::lround(double(size.cx) / std::max(size.cy, 1) * ImageRect.height())));
    }
  } else {
    ImageRect.setHeight(ImageRect.width());
    if (ImageRect.height() > inner.height()) {
      ImageRect = inner;
      ImageRect.setWidth(ImageRect.height());
    }
  }
  Canvas.setPen(ToQColor(kLiveBorderColor));
  Canvas.setBrush(Qt::NoBrush);
  // Qt draws a one-pixel outline one pixel beyond the rectangle's right and bottom, so shifting
  // only the left and top puts the frame just outside the image on all four sides.
  Canvas.drawRect(ImageRect.adjusted(-1, -1, 0, 0));
  if (ShowXAxis) DrawXAxis(Canvas);
  if (ShowYAxis) DrawYAxis(Canvas);
  Canvas.setPen(ToQColor(kLiveTextColor));
  const QFontMetrics fm = Canvas.fontMetrics();
  if (ShowXAxis) {
    const QString text = "Width = " + Microns(p.FastLength) + " µm";
    const int half = fm.horizontalAdvance(text) / 2;
    const int x = ImageRect.left() + ImageRect.width() / 2 - half + 2;
    const int y = ImageRect.bottom() + 2;
    Canvas.drawText(x, y + fm.ascent(), text);
    // The area of the text is kept for CheckGUIElements and UpdateHint, which make it clickable.
    WidthRect = QRect(QPoint(x, y), QPoint(ImageRect.left() + ImageRect.width() / 2 + half + 2, y + TH));
  }
  if (ShowYAxis) DrawHeightText(Canvas, ImageRect);
}

void TImageLive::DrawHeightText(QPainter& Canvas, const QRect& R) {
  const TScanParameter& p = OnRedrawThread() ? FDrawnScan : FScanner->ScanParameter();
  const QString text = "Height = " + Microns(p.SlowLength) + " µm";
  const QFontMetrics fm = Canvas.fontMetrics();
  const int half = fm.horizontalAdvance(text) / 2;
  // After the 90 degree turn the text runs downwards and its height extends to the left of the
  // origin, so the origin sits a full text height to the right of the image.
  const int x = R.right() + TH + 2, y = R.top() + R.height() / 2 - half + 2;
  Canvas.save();
  Canvas.translate(x, y);
  Canvas.rotate(90);
  Canvas.drawText(0, fm.ascent(), text);
  Canvas.restore();
  HeightRect = QRect(QPoint(R.right() + 2, y), QPoint(R.right() + TH + 2, R.top() + R.height() / 2 + half + 2));
}

void TImageLive::DrawXAxis(QPainter& Canvas) {
  // The spacing is kept while it gives 10 to 100 steps, so the ticks do not change their grid at
  // each small zoom: 5 µm serves widths from 50 to 500 µm.
  if (XIncrement == 0 || RealWidth / XIncrement < 10 || RealWidth / XIncrement > 100)
    XIncrement = SetIncrement(static_cast<float>(RealWidth), RealWidth > 0 ? ImageRect.width() / RealWidth : 0);
  Canvas.setPen(ToQColor(kLiveBorderColor));
  // Ticks start at a multiple of the spacing, not at the image edge, so they mark round
  // coordinates. An offset of 12 µm with a 5 µm spacing starts at 10 µm.
  if (XIncrement > 0)
    for (double c = std::round(RealOffsetFastAxis / XIncrement) * XIncrement; c <= RealOffsetFastAxis + RealWidth;
         c += XIncrement) {
      const int x = RealToPixelX(c);
      // Rounding the first tick may put it left of the image, as the 10 µm tick is for an offset
      // of 12 µm.
      if (x < ImageRect.left() || x > ImageRect.right()) continue;
      Canvas.drawLine(x, ImageRect.top() - 1, x, ImageRect.top() - TH / 2);
      Canvas.drawLine(x, ImageRect.bottom() + 1, x, ImageRect.bottom() + TH / 2);
    }
  Canvas.setPen(ToQColor(kLiveTextColor));
  const QString letter = ScanDir == 2 ? "Y" : "X";
  const int w = Canvas.fontMetrics().horizontalAdvance(letter);
  Canvas.drawText(ImageRect.left() + ImageRect.width() / 2 - w, ImageRect.top() - TH + Canvas.fontMetrics().ascent(), letter);
}

void TImageLive::DrawYAxis(QPainter& Canvas) {
  if (YIncrement == 0 || RealHeight / YIncrement < 10 || RealHeight / YIncrement > 100)
    YIncrement = SetIncrement(static_cast<float>(RealHeight), RealWidth > 0 ? ImageRect.width() / RealWidth : 0);
  Canvas.setPen(ToQColor(kLiveBorderColor));
  // Same scheme as the x axis: multiples of the spacing, with those outside the image skipped.
  if (YIncrement > 0)
    for (double c = std::round(RealOffsetSlowAxis / YIncrement) * YIncrement; c <= RealOffsetSlowAxis + RealHeight;
         c += YIncrement) {
      const int y = RealToPixelY(c);
      if (y < ImageRect.top() || y > ImageRect.bottom()) continue;
      Canvas.drawLine(ImageRect.left() - 1, y, ImageRect.left() - TH / 2, y);
      Canvas.drawLine(ImageRect.right() + 1, y, ImageRect.right() + TH / 2, y);
    }
  Canvas.setPen(ToQColor(kLiveTextColor));
  const QString letter = ScanDir == 0 ? "Y" : "Z";
  const int w = Canvas.fontMetrics().horizontalAdvance(letter);
  Canvas.drawText(ImageRect.left() - 2 * w, ImageRect.top() + ImageRect.height() / 2 - w + Canvas.fontMetrics().ascent(), letter);
}

void TImageLive::DrawScanImage(QPainter& Canvas, const QImage& Bitmap, const TImageProps& Props) {
  // Has to happen before the lock below, because the comparison takes FGeomLock itself and would
  // block on it.
  const bool same = PositionEqualsScanner(Props);
  std::lock_guard<std::mutex> g(FGeomLock);
  if (same) {
    DrawStretched(Canvas, ImageRect, Bitmap);
    return;
  }
  // A frame recorded at another position, for instance before the latest drag, is drawn where it
  // belongs in the present view; a and b are its start on the fast and slow axis in micrometres.
  double a = 0, b = 0;
  if (Props.ScanDir == 0) a = Props.X0, b = Props.Y0;
  else if (Props.ScanDir == 1) a = Props.X0, b = Props.Z0;
  else if (Props.ScanDir == 2) a = Props.Y0, b = Props.Z0;
  QRect dest;
  if (Props.ScanDir >= 0 && Props.ScanDir <= 2) {
    a *= 1e-6, b *= 1e-6;
    dest = QRect(QPoint(RealToPixelX(a), RealToPixelY(b)),
                 QPoint(RealToPixelX(a + Props.PixRes * 1e-6 * Props.PixX), RealToPixelY(b + Props.PixRes * 1e-6 * Props.PixY)));
  }
  // From here on the rectangle is relative to the temporary picture, whose origin is the image's
  // corner.
  dest.translate(-ImageRect.topLeft());
  if (ImageRect.width() <= 0 || ImageRect.height() <= 0) return;
  // Drawing into a picture of the image's size cuts off what lies outside the view: with 10 pixels
  // per µm, a frame starting 10 µm left of the view begins at -100. Uncovered parts keep the
  // window colour.
  QImage tmp(ImageRect.size(), QImage::Format_RGB32);
  tmp.fill(ToQColor(kLiveWindowColor));
  {
    QPainter p(&tmp);
    if (!dest.isEmpty()) DrawStretched(p, dest.normalized(), Bitmap);
  }
  BlitImage(Canvas, ImageRect.topLeft(), tmp);
}

void TImageLive::DrawColorScale(QPainter& Canvas, const QRect& Rect) {
  TH = static_cast<int32_t>(std::lround(Canvas.fontMetrics().height() * 1.2));
  TScaleBarRects gray;
  TLockableScaleBarRects rainbow;
  TImageMinMax limits;
  {
    // The limits are copied so that the lock is not held while drawing; the resulting rectangles
    // are published afterwards under FGeomLock, and the two locks are not nested.
    std::lock_guard<std::mutex> g(MainMinMaxLock);
    limits = MainMinMax;
  }
  DrawRainbowScaleBars(Canvas, Rect, RainbowScaleDisplayFactor(), FGrayName, FRainbowName, limits, FColorEnabled,
                       FRainbowLocked, gray, rainbow, true);
  std::lock_guard<std::mutex> g(FGeomLock);
  FHit = {gray.MinTextRect, gray.MaxTextRect, rainbow.MinTextRect, rainbow.MaxTextRect, gray.MinPinRect,
          gray.MaxPinRect, rainbow.MinPinRect, rainbow.MaxPinRect, rainbow.EyeRect, rainbow.LockRect};
}

void TImageLive::StoreScaleEdit(TValueScaleEntry Entry, double Value, bool IsAuto, double RainbowToStored) {
  {
    std::lock_guard<std::mutex> g(MainMinMaxLock);
    liveimg::ApplyScaleEdit(MainMinMax, Entry, Value, IsAuto, RainbowToStored);
  }
  // Runs after the limits' lock is released, since a listener that reads the limits on this thread
  // would otherwise block. The change is reported only while the rainbow scale is locked.
  if (FRainbowLocked) DoSettingsChange();
  ForceRedrawMain();
}

// Expects DrawImgBorders to have laid out the image and scale areas. FGeomLock is taken in short
// blocks because DrawScanImage and DrawColorScale both take it themselves.
void TImageLive::FinishScanPicture(QPainter& Canvas, const QImage& Picture, const TImageProps& Props) {
  QRect scale;
  {
    std::lock_guard<std::mutex> g(FGeomLock);
    ImgProps = Props;
  }
  DrawScanImage(Canvas, Picture, Props);
  {
    std::lock_guard<std::mutex> g(FGeomLock);
    scale = FColorScaleRect;
  }
  DrawColorScale(Canvas, scale);
}

void TImageLive::AfterMainDraw(QPainter& Canvas) {
  QRect img;
  double rx = 0, ry = 0;
  {
    std::lock_guard<std::mutex> g(FGeomLock);
    img = ImageRect;
    rx = PixelToRealX(FCurCoord.x());
    ry = PixelToRealY(FCurCoord.y());
  }
  if (!FShowCoords || !img.contains(FCurCoord)) return;
  Canvas.save();
  // XOR with blue flips the blue bits beneath the lines, so they stay visible on any brightness:
  // black turns blue, white turns yellow.
  Canvas.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  Canvas.setPen(Qt::blue);
  const int x = FCurCoord.x(), y = FCurCoord.y();
  Canvas.drawLine(img.left() - TH, y, img.right() + TH, y);
  Canvas.drawLine(x, img.top() - TH, x, img.bottom() + TH);
  Canvas.restore();
  Canvas.setPen(ToQColor(kLiveTextColor));
  const QString tx = Microns(rx) + " µm", ty = Microns(ry) + " µm";
  const QFontMetrics fm = Canvas.fontMetrics();
  Canvas.drawText(x - fm.horizontalAdvance(tx) / 2, img.top() + fm.ascent(), tx);
  Canvas.save();
  Canvas.translate(img.right() - 1, y - fm.horizontalAdvance(ty) / 2);
  Canvas.rotate(90);
  Canvas.drawText(0, 0, ty);
  Canvas.restore();
}

void TImageLive::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, QPoint P) {
  if (Button == Qt::LeftButton) {
    CheckGUIElements(P);
  } else if (Button == Qt::MiddleButton && FScanner && FZoomingAllowed && ImageRectNow().contains(P)) {
    // The start pixel and start point stay unchanged during the drag; each move is computed from
    // them, so rounding does not add up over many moves.
    FStartMouse = P;
    FStartReal = ScanNow().StartPoint;
    FMiddleMouseDown = true;
  }
}

void TImageLive::MouseLeave() { FMiddleMouseDown = false; }

void TImageLive::CheckGUIElements(QPoint P) {
  QRect wr, hr;
  THitRects h;
  {
    std::lock_guard<std::mutex> g(FGeomLock);
    wr = WidthRect, hr = HeightRect, h = FHit;
  }
  // Flips one of the "fixed" flags, chosen by member pointer. The lock ends before the redraw and
  // the settings event are triggered.
  auto toggle = [&](bool TImageMinMax::*flag) {
    {
      std::lock_guard<std::mutex> g(MainMinMaxLock);
      MainMinMax.*flag = !(MainMinMax.*flag);
    }
    ForceRedrawMain();
    DoSettingsChange();
  };
  if (hr.contains(P)) return ClickToValue(hr.topLeft(), veHeight);
  if (wr.contains(P)) return ClickToValue(wr.topLeft(), veWidth);
  if (h.MinI.contains(P)) return ClickToScaleValue(h.MinI, vsMinGray);
  if (h.MaxI.contains(P)) return ClickToScaleValue(h.MaxI, vsMaxGray);
  if (h.LockMinI.contains(P)) return toggle(&TImageMinMax::MinCFixed);
  if (h.LockMaxI.contains(P)) return toggle(&TImageMinMax::MaxCFixed);
  if (h.MinF.contains(P)) return ClickToScaleValue(h.MinF, vsMinRainbow);
  if (h.MaxF.contains(P)) return ClickToScaleValue(h.MaxF, vsMaxRainbow);
  if (h.LockMinF.contains(P)) return toggle(&TImageMinMax::MinFLTFixed);
  if (h.LockMaxF.contains(P)) return toggle(&TImageMinMax::MaxFLTFixed);
  if (h.Lock.contains(P)) {
    SetRainbowLocked(!FRainbowLocked);
    ForceRedrawMain();
    DoSettingsChange();
    return;
  }
  if (h.ColorEnable.contains(P)) {
    FColorEnabled = !FColorEnabled;
    ForceRedrawMain();
    if (FRainbowLocked) DoSettingsChange();
  }
}

void TImageLive::ClickToValue(QPoint P, TValueEntry Entry) {
  if (!FScanner) return;
  const TScanRange range = FScanner->GetScanRange();
  const TScanParameter p = ScanNow();
  TValueEditRequest q;
  q.Entry = Entry;
  q.At = P;
  q.Height = WidthRectNow().height() + 2;
  // Converts metres to the micrometres of the editor; EditValueApplied converts back.
  auto set = [&](const char* title, double lo, double hi, double v) {
    q.Title = QString::fromUtf8(title);
    q.MinValue = lo * 1e6;
    q.MaxValue = hi * 1e6;
    q.Value = v * 1e6;
  };
  switch (Entry) {
    case veLeft:
      if (ScanDir == 2) set("Y Start [µm]", range.Y.MinV, range.Y.MaxV, p.StartPoint.y);
      else set("X Start [µm]", range.X.MinV, range.X.MaxV, p.StartPoint.x);
      break;
    case veTop:
      if (ScanDir == 0) set("Y Start [µm]", range.Y.MinV, range.Y.MaxV, p.StartPoint.y);
      else set("Z Start [µm]", range.Z.MinV, range.Z.MaxV, p.StartPoint.z);
      break;
    case veWidth: {
      // The longest field allowed is the whole range of the axis, so a range from -40 to 40 µm
      // permits 0.5 to 80 µm.
      const TAxisRange& a = ScanDir == 2 ? range.Y : range.X;
      set("Width [µm]", 0.5e-6, a.MaxV - a.MinV, p.FastLength);
      break;
    }
    case veHeight: {
      const TAxisRange& a = ScanDir == 0 ? range.Y : range.Z;
      set("Height [µm]", 0.5e-6, a.MaxV - a.MinV, p.SlowLength);
      break;
    }
  }
  OpenValueEditor(q);
}

void TImageLive::OpenValueEditor(const TValueEditRequest& Request) {
  if (GEditorOpener) GEditorOpener(this, Request);
}

// Compares x with the fast and y with the slow length, so it fits X/Y scans only, and both callers
// restrict it to them. The 1e-12 m at the far edges absorbs rounding, so a field filling the live
// area exactly still counts as inside.
bool TImageLive::LeavesLiveArea(const TScanParameter& p) const {
  return p.StartPoint.x < StartPt.x || p.StartPoint.y < StartPt.y ||
         p.StartPoint.x + p.FastLength > StartPt.x + StartSize.cx + 1e-12 ||
         p.StartPoint.y + p.SlowLength > StartPt.y + StartSize.cy + 1e-12;
}

void TImageLive::ScanChanged() {
  if (OnLiveScanChange) OnLiveScanChange(this);
}

void TImageLive::EditValueApplied(TValueEntry Entry, double Value) {
  if (!FScanner) return;
  const bool running = Running();
  TScanParameter p = ScanNow();
  const float v = static_cast<float>(Value * 1e-6);
  switch (Entry) {
    case veLeft:
      (ScanDir == 2 ? p.StartPoint.y : p.StartPoint.x) = v;
      break;
    case veTop:
      (ScanDir == 0 ? p.StartPoint.y : p.StartPoint.z) = v;
      break;
    case veWidth:
      p.FastLength = v;
      // Width and height change together to keep the pixels square: 50 µm at 512 x 256 pixels
      // gives a height of 25 µm.
      if (p.FastPixels > 0) p.SlowLength = p.FastLength / p.FastPixels * p.SlowPixels;
      break;
    case veHeight:
      p.SlowLength = v;
      if (p.SlowPixels > 0) p.FastLength = p.SlowLength / p.SlowPixels * p.FastPixels;
      break;
  }
  // With no measurement running, a region outside the live area is not stored; the overview is
  // told instead. During a run the value is accepted and goes to the scanner's check.
  if (!running && ScanDir == 0 && LeavesLiveArea(p)) {
    TellOverViewToLeaveLive();
    return;
  }
  SetScan(p);
  {
    std::lock_guard<std::mutex> g(FGeomLock);
    FScanner->CheckScanParameter();
  }
  ForceRedrawMain();
  ScanChanged();
}

void TImageLive::MouseMove(Qt::KeyboardModifiers Shift, QPoint P) {
  FCurCoord = P;
  if (FMiddleMouseDown) {
    if (!FScanner) return;
    double dx, dy;
    TScanRange range = FScanner->GetScanRange();
    {
      std::lock_guard<std::mutex> g(FGeomLock);
      // Both pixels are converted with the same geometry, so the offset cancels even if a redraw
      // has moved it since the drag began. At 0.1 µm per pixel, 100 pixels to the right lower the
      // start by 10 µm and the picture follows the mouse.
      dx = PixelToRealX(P.x()) - PixelToRealX(FStartMouse.x());
      dy = PixelToRealY(P.y()) - PixelToRealY(FStartMouse.y());
    }
    const bool running = Running();
    TScanParameter p = ScanNow();
    T3DPoint s = FStartReal;
    switch (ScanDir) {
      case 0: {
        s.x = static_cast<float>(FStartReal.x - dx);
        s.y = static_cast<float>(FStartReal.y - dy);
        TScanParameter q = p;
        q.StartPoint = s;
        // Tested before the clamping below, which would pull the region back inside and hide that
        // it left.
        if (!running && LeavesLiveArea(q)) {
          TellOverViewToLeaveLive();
          if (!Surface()) FMiddleMouseDown = false;
          return;
        }
        s.x = static_cast<float>(Clamp(s.x, StartPt.x, StartPt.x + StartSize.cx - p.FastLength));
        s.y = static_cast<float>(Clamp(s.y, StartPt.y, StartPt.y + StartSize.cy - p.SlowLength));
        break;
      }
      case 1:
        // The X/Z and Y/Z cases are limited by the scanner's range, not by the live area.
        s.x = static_cast<float>(Clamp(FStartReal.x - dx, range.X.MinV, range.X.MaxV - p.FastLength));
        s.z = static_cast<float>(Clamp(FStartReal.z - dy, range.Z.MinV, range.Z.MaxV - p.SlowLength));
        break;
      case 2:
        s.y = static_cast<float>(Clamp(FStartReal.y - dx, range.Y.MinV, range.Y.MaxV - p.FastLength));
        s.z = static_cast<float>(Clamp(FStartReal.z - dy, range.Z.MinV, range.Z.MaxV - p.SlowLength));
        break;
      default:
        ForceRedrawMain();
        return;
    }
    p.StartPoint = s;
    SetScan(p);
    ForceRedrawMain();
    return;
  }
  const bool ctrl = Shift.testFlag(Qt::ControlModifier);
  // Repaints on each move while Ctrl is down and once more after its release, which removes the
  // cross hair.
  if (ctrl != FShowCoords || ctrl) {
    FShowCoords = ctrl;
    if (Surface()) Surface()->Invalidate();
  }
}

void TImageLive::MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers, QPoint) {
  if (Button != Qt::MiddleButton || !FMiddleMouseDown) return;
  FMiddleMouseDown = false;
  if (FScanner) {
    std::lock_guard<std::mutex> g(FGeomLock);
    FScanner->CheckScanParameter();
  }
  ScanChanged();
}

bool TImageLive::MouseWheel(Qt::KeyboardModifiers, int WheelDelta, QPoint MousePos) {
  if (!FScanner || !FZoomingAllowed) return true;
  const double f = WheelDelta / 120.0;
  const bool running = Running();
  TScanParameter p = ScanNow();
  const TScanRange range = FScanner->GetScanRange();
  // A unique_lock because it has to be released midway: the overview call and ScanChanged run
  // without it.
  std::unique_lock<std::mutex> g(FGeomLock);
  const double gx = PixelToRealX(MousePos.x()), gy = PixelToRealY(MousePos.y());
  double w = p.FastLength;
  const double r = p.SlowLength > 0 ? double(p.FastLength) / p.SlowLength : 1;
  // Only the wheel's direction counts, not its distance: one event turns 55 µm into 50 µm or 60.5
  // µm.
  if (f > 0) w = p.FastLength / 1.1;
  else if (f < 0) w = p.FastLength * 1.1;
  if (!running && w > StartSize.cx * (1 + 1e-6)) {
    g.unlock();
    TellOverViewToLeaveLive();
    return true;
  }
  const double curFast = ScanDir == 2 ? p.StartPoint.y : p.StartPoint.x;
  const double curSlow = ScanDir == 0 ? p.StartPoint.y : p.StartPoint.z;
  const double H = (ScanDir == 2 ? StartPt.y : StartPt.x) + StartSize.cx - curFast;
  const double c = (RealWidth - w) / 2, h = w / r, dv = (RealHeight - h) / 2;
  const double wpx = ImageRect.width() > 0 ? w / ImageRect.width() : 0;
  const double hpx = ImageRect.height() > 0 ? h / ImageRect.height() : 0;
  const double gx2 = RealOffsetFastAxis + c + wpx * (MousePos.x() - ImageRect.left());
  const double gy2 = RealOffsetSlowAxis + dv + hpx * (MousePos.y() - ImageRect.top());
  // Keeps the point under the mouse in place. Going from 55 to 50 µm with the mouse at 40 % of the
  // width moves the start by 0.4 * 5 = 2 µm, and the point 22 µm from the old start is again at 2
  // + 20. The centring term c cancels out.
  double nf = curFast + (gx - gx2 + c), ns = curSlow + (gy - gy2 + dv);
  bool apply = true;
  switch (ScanDir) {
    case 0:
      nf = Clamp(nf, StartPt.x, range.X.MaxV - w);
      ns = Clamp(ns, StartPt.y, range.Y.MaxV - h);
      p.StartPoint.x = static_cast<float>(nf), p.StartPoint.y = static_cast<float>(ns);
      break;
    case 1:
      nf = Clamp(nf, StartPt.x, range.X.MaxV - w);
      ns = Clamp(ns, StartPt.z, range.Z.MaxV - h);
      p.StartPoint.x = static_cast<float>(nf), p.StartPoint.z = static_cast<float>(ns);
      break;
    case 2:
      nf = Clamp(nf, StartPt.y, range.Y.MaxV - w);
      ns = Clamp(ns, StartPt.z, range.Z.MaxV - h);
      p.StartPoint.y = static_cast<float>(nf), p.StartPoint.z = static_cast<float>(ns);
      break;
    default:
      apply = false;
  }
  if (apply) {
    // The geometry is updated at once, so a further wheel event that arrives before the next
    // redraw starts from the new view.
    RealOffsetFastAxis = nf;
    RealOffsetSlowAxis = ns;
    // The width ends at the live area's far edge, measured from the old start, and does not fall
    // below 0.1 µm; the height follows from the old aspect ratio.
    RealWidth = std::max(1e-7, std::min(w, H));
    RealHeight = RealWidth / r;
    p.FastLength = static_cast<float>(RealWidth);
    p.SlowLength = static_cast<float>(RealHeight);
    // Written directly, because SetScan would take the lock that is already held.
    FScanner->ScanParameter().Assign(p);
  }
  g.unlock();
  ScanChanged();
  {
    std::lock_guard<std::mutex> lg(FGeomLock);
    FScanner->CheckScanParameter();
  }
  ForceRedrawMain();
  return true;
}

// Tests the same rectangles as CheckGUIElements, so a new clickable area needs an entry in both.
// Where nothing lies under the pointer the hint is empty and Code is -1.
std::string TImageLive::UpdateHint(QPoint P, int32_t& Code) {
  QRect wr, hr;
  THitRects h;
  {
    std::lock_guard<std::mutex> g(FGeomLock);
    wr = WidthRect, hr = HeightRect, h = FHit;
  }
  std::string hint;
  Code = -1;
  if (wr.contains(P) || hr.contains(P)) hint = "Click to set the width of the viewport.|OVERVIEW_COORD", Code = 3;
  else if (h.MinI.contains(P) || h.MinF.contains(P)) hint = "Click to set the lower scale limit.|OVERVIEW_SCALE", Code = 4;
  else if (h.MaxI.contains(P) || h.MaxF.contains(P)) hint = "Click to set the upper scale limit.|OVERVIEW_SCALE", Code = 5;
  else if (h.LockMinI.contains(P) || h.LockMaxI.contains(P) || h.LockMinF.contains(P) || h.LockMaxF.contains(P))
    hint = "Fix/release the corresponding scale limit at the current value.|OVERVIEW_SCALE_FIX", Code = 6;
  else if (h.Lock.contains(P)) hint = "Click to lock/unlock the rainbow scale.|OVERVIEW_SCALE_LOCKRAINBOW", Code = 7;
  else if (h.ColorEnable.contains(P)) hint = "Click to switch between rainbow and grayscale.|OVERVIEW_SCALE_HIDERAINBOW", Code = 8;
  FLastHelpCode = Code;
  return hint;
}

// Returns false when the catalog or result is null, when there is no valid export path or when
// writing fails; the last two are logged.
bool TImageLive::SaveBmp(TVMRCatalog* Catalog, TVMRObject* Result, const QImage& Bitmap) {
  if (!Catalog || !Result) return false;
  const std::string file = GetExportFileName(Catalog->BaseFolder(), Result->Name(), ".bmp");
  if (file.empty()) {
    LiveLogInfo("AutoExport: Export path not valid.");
    return false;
  }
  std::string error;
  if (SaveImageFile(Bitmap, file, "BMP", &error)) return true;
  LiveLogInfo("AutoExport: " + error);
  return false;
}

}  // namespace vsk

#pragma once
// The base of the live views that show a scanned image: the frame of the scan area with its
// axis ticks, the width and height of the area in micrometres and the two colour-scale bars,
// and the steering of the scanner from the picture while the live mode runs: a click on the
// width or height text or on a scale limit opens a small value editor, the wheel zooms about
// the cursor, the middle button pans and Ctrl shows the cursor's coordinates. Every change of
// the scan area goes to the scanner's scan parameter and is announced through OnLiveScanChange.
//
// The geometry of the last drawing (image rectangle, shown area, hit areas) is written by the
// redraw thread and read by the GUI thread under the view's geometry lock; the scan parameter
// is read and written under the same lock by the view.

#include <QRect>
#include <QString>

#include <mutex>

#include "devices/ScannerHelper.h"
#include "engine/ImageProps.h"
#include "foundation/ScaleLimits.h"
#include "liveview/LiveViewBase.h"

namespace vsk {

class TScanner;

// A width and height in metres.
struct TSizeF {
  double cx = 0;
  double cy = 0;
};

enum TValueEntry : uint8_t { veLeft, veTop, veWidth, veHeight };
enum TValueScaleEntry : uint8_t {
  vsMinGray, vsMaxGray, vsMinRainbow, vsMaxRainbow, vsMinBlue, vsMaxBlue,
  vsMinCyan, vsMaxCyan, vsMinMagenta, vsMaxMagenta, vsMinYellow, vsMaxYellow
};

class TImageLive;

// A value editor to open at a point of the paint surface: the windows' layer shows it
// (TValueEditForm, or TValueEditCheckForm with the automatic flag) and hands the applied value
// back through EditValueApplied or EditScaleValueApplied.
struct TValueEditRequest {
  bool IsScale = false;  // a scale limit (TValueScaleEntry) rather than a scan value (TValueEntry)
  int32_t Entry = 0;
  QString Title;
  double MinValue = 0, MaxValue = 100, Value = 0;
  int32_t Digits = 3;
  QPoint At;  // top-left corner, paint-surface coordinates
  int32_t Height = 0;
  int32_t Width = 150;
  bool IsAuto = false;
};
using TOpenValueEditor = std::function<void(TImageLive* View, const TValueEditRequest& Request)>;
// Installed by the windows' layer; without it no editor opens.
void SetValueEditorOpener(TOpenValueEditor Opener);
// The scan-change callback of the measurement frame (GUI thread); empty by default.
extern TLiveViewEvent OnLiveScanChange;

// Tick spacing in metres for a range: a nice value of 1, 5, 10, 50 … 1500 times a power of
// 1000, at least 10 pixels apart on `PixelsPerMetre` (0: no pixel rule).
float SetIncrement(float Range, double PixelsPerMetre);

class TImageLive : public TLiveViewBase {
 public:
  TImageLive();
  ~TImageLive() override;
  std::string ClassName() const override { return "TImageLive"; }

  void RedrawMain(QPainter& Canvas, const QRect& Rect) override;
  void RedrawIcon(QPainter& Canvas, QRect& Rect) override { TLiveViewBase::RedrawIcon(Canvas, Rect); }
  void AfterMainDraw(QPainter& Canvas) override;
  bool MouseWheel(Qt::KeyboardModifiers Shift, int WheelDelta, QPoint MousePos) override;
  void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPoint P) override;
  void MouseMove(Qt::KeyboardModifiers Shift, QPoint P) override;
  void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPoint P) override;
  void MouseLeave() override;
  void Restart() override;

  virtual void DrawScanImage(QPainter& Canvas, const QImage& Bitmap, const TImageProps& Props);
  virtual void CheckGUIElements(QPoint P);
  // The hint of the element at the point and its code (3 … 8, -1 for none).
  virtual std::string UpdateHint(QPoint P, int32_t& Code);
  virtual void DrawXAxis(QPainter& Canvas);
  virtual void DrawYAxis(QPainter& Canvas);
  virtual void DrawColorScale(QPainter& Canvas, const QRect& Rect);
  virtual double RainbowScaleDisplayFactor() { return 1.0; }
  virtual void ClickToValue(QPoint P, TValueEntry Entry);
  virtual void ClickToScaleValue(const QRect& Rect, TValueScaleEntry Entry) { (void)Rect, (void)Entry; }
  // The scan value edited in µm.
  virtual void EditValueApplied(TValueEntry Entry, double Value);
  virtual void EditScaleValueApplied(TValueScaleEntry Entry, double Value, bool IsAuto) { (void)Entry, (void)Value, (void)IsAuto; }
  // Saves the picture as "<...>_<result name>.bmp" (GetExportFileName).
  virtual bool SaveBmp(TVMRCatalog* Catalog, TVMRObject* Result, const QImage& Bitmap);
  virtual void DrawImgBorders(QPainter& Canvas, QRect& Rect);
  virtual void DrawHeightText(QPainter& Canvas, const QRect& Rect);

  int32_t RealToPixelX(double x) const;
  int32_t RealToPixelY(double y) const;
  double PixelToRealX(int32_t px) const;
  double PixelToRealY(int32_t py) const;
  bool PositionEqualsScanner(const TImageProps& Props);
  static void SetDefaultEmptyPicture(QImage& Bitmap);

  TScanner* Scanner() const { return FScanner; }
  void SetScanner(TScanner* Value) { FScanner = Value; }
  bool DoAutoExpBmp() const { return FDoAutoExpBmp; }
  void SetDoAutoExpBmp(bool Value) { FDoAutoExpBmp = Value; }
  bool DoAutoExpTiff() const { return FDoAutoExpTiff; }
  void SetDoAutoExpTiff(bool Value) { FDoAutoExpTiff = Value; }
  bool ColorEnabled() const { return FColorEnabled; }
  void SetColorEnabled(bool Value) { FColorEnabled = Value; }
  bool RainbowLocked() const { return FRainbowLocked; }
  void SetRainbowLocked(bool Value);
  double MinRainbow();
  double MaxRainbow();
  void SetMinRainbow(double Value);
  void SetMaxRainbow(double Value);
  TImageMinMax MainLimits();
  void SetMainLimits(const TImageMinMax& Value);
  bool ZoomingAllowed() const { return FZoomingAllowed; }
  void SetZoomingAllowed(bool Value) { FZoomingAllowed = Value; }
  bool ShowCoords() const { return FShowCoords; }
  bool Panning() const { return FMiddleMouseDown; }
  QRect ImageRectNow() const;
  QRect WidthRectNow() const;
  QRect HeightRectNow() const;
  // The hit areas of the scale bars as last drawn.
  struct THitRects {
    QRect MinI, MaxI, MinF, MaxF, LockMinI, LockMaxI, LockMinF, LockMaxF, ColorEnable, Lock;
  };
  THitRects HitRects() const;
  T3DPoint LiveAreaStart() const { return StartPt; }
  TSizeF LiveAreaSize() const { return StartSize; }
  int32_t ScanDirection() const { return ScanDir; }

 protected:
  // A copy of the scan parameter, and writing one back (under the geometry lock).
  TScanParameter ScanNow();
  void SetScan(const TScanParameter& P);
  void BeforeRedrawThread() override;
  bool Running();
  bool LeavesLiveArea(const TScanParameter& P) const;
  void ScanChanged();
  // An applied limit of the two bars stored under the limit lock (rainbow values times
  // `RainbowToStored`), then a settings change when the rainbow is locked, and a redraw.
  void StoreScaleEdit(TValueScaleEntry Entry, double Value, bool IsAuto, double RainbowToStored);
  // The end of a main drawing: the image properties kept for the hit areas, the picture in the
  // scan area and the colour scale in its rectangle.
  void FinishScanPicture(QPainter& Canvas, const QImage& Picture, const TImageProps& Props);
  // Hands the request to the windows' layer's editor (none installed: nothing opens).
  void OpenValueEditor(const TValueEditRequest& Request);

  TScanner* FScanner = nullptr;
  // The scan parameter a redraw thread draws: the GUI thread's, as it started the thread.
  TScanParameter FDrawnScan;
  mutable std::mutex FGeomLock;
  double RealOffsetFastAxis = 0, RealOffsetSlowAxis = 0, RealWidth = 0, RealHeight = 0;
  float XIncrement = 0, YIncrement = 0;
  QRect WidthRect, HeightRect, ImageRect;
  T3DPoint StartPt;
  int32_t ScanDir = 0;
  TSizeF StartSize;
  uint32_t MainLastCall = 0;
  bool FDoAutoExpBmp = false, FDoAutoExpTiff = false;
  std::atomic<bool> FColorEnabled{true};
  std::atomic<bool> FRainbowLocked{false};
  QString FGrayName, FRainbowName;
  int32_t TH = 12;
  TImageProps ImgProps;
  bool FMiddleMouseDown = false;
  QPoint FStartMouse;
  T3DPoint FStartReal;
  bool FShowCoords = false;
  QPoint FCurCoord;
  bool FZoomingAllowed = true;
  int32_t FLastHelpCode = -1;
  THitRects FHit;
  TImageMinMax MainMinMax;
  std::mutex MainMinMaxLock;
  bool FWithColorScaler = false;
  QRect FColorScaleRect;
  bool ShowXAxis = true, ShowYAxis = true;
};

}  // namespace vsk

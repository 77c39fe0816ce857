/*
 * Implements the driver-independent half of a camera: a process-wide list of driver classes, one
 * log receiver, one view factory, and the TCamera operations that wrap a driver's Do functions. A
 * search walks the registered classes and pairs each connect string with its class, whose Create
 * function can then build the camera. The factory is consulted once per camera, in the
 * constructor, so it has to be installed before cameras are created. From then on the camera
 * reaches its widgets only through FView, which is never null. The geometry helpers are free
 * functions without state.
 */
#include "devices/CameraInterface.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "foundation/draw/CanvasHelpers.h"
#include "platform/Rounding.h"

namespace vsk {

namespace {

// A function-local static is built on first use, so code running during static initialisation can
// already log or register, whatever the order of the translation units.
TCamLogOutput& LogOutput() {
  static TCamLogOutput output;
  return output;
}

std::vector<TCameraClass>& Registry() {
  static std::vector<TCameraClass> classes;
  return classes;
}

TCameraViewFactory& ViewFactory() {
  static TCameraViewFactory factory;
  return factory;
}

// The view of a camera without widgets (headless programs, tests): never shown, never sized.
class TNoCameraView : public TCameraView {
 public:
  // The zero size makes ScreenToImage and ImageToScreen return (0, 0) for a camera without
  // widgets.
  QSize CamPanelSize() const override { return {0, 0}; }
  bool MainPanelHasParent() const override { return false; }
  bool ExtWinVisible() const override { return false; }
  void LayOut() override {}
  void RepaintMainPanel() override {}
  void RepaintCamPanel() override {}
  bool OpenExternalWindow() override { return false; }
  void CloseExternalWindow() override {}
  void CheckExtWinParameter() override {}
  std::string ExtWindowName() const override { return FName; }
  void SetExtWindowName(const std::string& Name) override { FName = Name; }

 private:
  std::string FName = "External camera window";
};

}  // namespace

TCameraView::~TCameraView() = default;

void SetCameraViewFactory(TCameraViewFactory Factory) {
  // Cameras that already exist keep the view they were built with.
  ViewFactory() = std::move(Factory);
}

void RegisterCamLogOutput(TCamLogOutput Output) {
  LogOutput() = std::move(Output);
}

void CamLogOut(TCamSev Sev, const std::string& Msg) {
  // Calling an empty std::function would throw, hence the test.
  if (LogOutput()) LogOutput()(Sev, Msg);
}

void RegisterCameraClass(TCameraClass AClass) {
  if (AClass == nullptr) return;
  CamDebugOut(AClass->CameraTypeIdent() + " registered.");
  auto& classes = Registry();
  // Classes are compared by address. CameraClassOf returns the same record for a given driver type
  // each time, so registering a driver twice logs twice but lists it once.
  if (std::find(classes.begin(), classes.end(), AClass) == classes.end()) classes.push_back(AClass);
}

const std::vector<TCameraClass>& RegisteredCameraClasses() {
  return Registry();
}

void ClearCameraClasses() {
  Registry().clear();
}

TCameraList SearchAvailableCameras(std::string& InitError) {
  CamInfoOut("Search for cameras");
  InitError.clear();
  TCameraList result;
  for (TCameraClass cls : Registry()) {
    // Whatever one driver class throws ends the search of that class only.
    try {
      std::string text;
      // The call empties the string it is given, so each class gets a local one; passing InitError
      // itself would erase the errors of earlier classes. A driver that reports an error can still
      // contribute the cameras it found.
      const std::vector<std::string> found = cls->GetAvailableDevices(text);
      if (!text.empty()) CamWarnOut(cls->CameraTypeIdent() + " Init Error: " + text);
      InitError += text;
      for (const std::string& connect : found) {
        if (connect.empty()) continue;
        result.push_back(TCameraEntry{connect, cls});
        CamDebugOut("found camera " + connect);
      }
    } catch (...) {
    }
  }
  return result;
}

bool FitCamPanel(QPoint ImageSize, QSize Container, QSize& Panel) {
  const int W = ImageSize.x(), H = ImageSize.y();
  if (W == 0 || H == 0) return false;
  const double r = double(H) / W;
  const int w = Container.width(), h = Container.height();
  // Compares the height needed at full container width with the height available. A 1280 × 1024
  // image has r = 0.8: a 400 × 400 container needs 320 and gives 400 × 320, while a 400 × 200
  // container is too low and gives 250 × 200.
  if (w * r > h)
    Panel = QSize(RoundToInt32(h / r), h);
  else
    Panel = QSize(w, RoundToInt32(w * r));
  return true;
}

QPoint ScreenToImagePoint(QPoint Pt, QSize Panel, QPoint ImageSize) {
  const int w = Panel.width(), h = Panel.height();
  if (w == 0 || h == 0) return {0, 0};
  // Nothing is clamped, so a point outside the panel maps outside the image. With a 400 × 320
  // panel and a 1280 × 1024 image, (100, 80) becomes (320, 256).
  return {RoundToInt32(double(Pt.x()) / w * ImageSize.x()), RoundToInt32(double(Pt.y()) / h * ImageSize.y())};
}

QPoint ImageToScreenPoint(QPoint Pt, QSize Panel, QPoint ImageSize) {
  const int w = Panel.width(), h = Panel.height(), W = ImageSize.x(), H = ImageSize.y();
  if (w == 0 || h == 0 || W == 0 || H == 0) return {0, 0};
  return {RoundToInt32(double(Pt.x()) / W * w), RoundToInt32(double(Pt.y()) / H * h)};
}

bool TrackPosition(float Value, const cam::TValueRange& Range, int& Position) {
  // Subtracting in double keeps wide float ranges from overflowing; infinite or NaN bounds are
  // refused along with an empty range. For a range of 10 to 50, value 20 gives position 25, and
  // TrackValue turns 25 back into 20.
  const double span = double(Range.MaxValue) - Range.MinValue;
  if (span == 0 || !std::isfinite(span)) return false;
  Position = RoundToInt32((double(Value) - Range.MinValue) / span * 100);
  return true;
}

float TrackValue(int Position, const cam::TValueRange& Range) {
  return static_cast<float>(Position / 100.0 * (double(Range.MaxValue) - Range.MinValue) + Range.MinValue);
}

TCamera::TCamera()
    : FCameraCalibration(std::make_unique<TCameraCalibration>()),
      FSelections(std::make_unique<TSelections>(this)) {
  // The driver's part of the object does not exist yet, so a factory may keep the reference but
  // must not call the camera's pure virtual operations through it.
  if (ViewFactory()) FView = ViewFactory()(*this);
  if (!FView) FView = std::make_unique<TNoCameraView>();
}

TCamera::~TCamera() = default;

void TCamera::Log(TCamSev Sev, const std::string& Literal) const {
  // No separator is inserted, which is why the literals passed in start with a space. The
  // identifier comes from the pure virtual ClassType, so this must not be called from the base
  // constructor or destructor.
  CamLogOut(Sev, CameraTypeIdent() + Literal);
}

bool TCamera::Connect(const std::string& AConnectStr) {
  Log(csDebug, " connect camera " + AConnectStr);
  const bool connected = DoConnect(AConnectStr);
  if (connected) {
    // A failed attempt leaves the previous connect string in place.
    FConnectStr = AConnectStr;
    Log(csInfo, " connected camera " + AConnectStr);
    FView->LayOut();
  } else {
    Log(csError, " error connect camera " + FLastError);
  }
  return connected;
}

void TCamera::SetValue(TCamParameter DeviceParameter, float AValue) {
  DoSetValue(DeviceParameter, AValue);
  if (FView->ExtWinVisible()) FView->CheckExtWinParameter();
}

bool TCamera::OpenExternalWindow() {
  if (!IsConnected()) {
    FLastError = CameraTypeIdent() + " no camera connected.";
    return false;
  }
  if (!FView->OpenExternalWindow()) {
    FLastError = CameraTypeIdent() + " has no camera window.";
    return false;
  }
  return true;
}

bool TCamera::CloseExternalWindow() {
  FView->CloseExternalWindow();
  return true;
}

std::optional<QImage> TCamera::SnapImage() {
  QImage bitmap;
  if (!DoSnapBitmap(bitmap)) return std::nullopt;
  // A null image is passed on as it is, so a caller can receive a filled optional holding a null
  // image. Formats that already use 32 bits stay unconverted.
  if (!bitmap.isNull() && bitmap.depth() != 32) bitmap = bitmap.convertToFormat(QImage::Format_RGB32);
  return bitmap;
}

QPoint TCamera::ScreenToImage(QPoint Pt) const {
  // GetImageSize is not const, hence the cast. Both sizes are read anew on each call, so the
  // mapping follows a resized panel.
  return ScreenToImagePoint(Pt, FView->CamPanelSize(), const_cast<TCamera*>(this)->GetImageSize());
}

QPoint TCamera::ImageToScreen(QPoint Pt) const {
  return ImageToScreenPoint(Pt, FView->CamPanelSize(), const_cast<TCamera*>(this)->GetImageSize());
}

void TCamera::DoOnValueChange() {
  if (OnValueChange) OnValueChange(this);
}

void TCamera::PaintEvent(QPainter& Canvas, const QSize& ClientSize) {
  (void)Canvas;
  (void)ClientSize;
}

void TCamera::DrawOverlay(QPainter& Canvas, const QRect& ARect) {
  FSelections->DrawSelections(Canvas, ARect);
}

void TCamera::ForceRedrawOverlay() {
  if (GetIsLive() && FView->MainPanelHasParent()) FView->RepaintMainPanel();
}

void TCamera::DrawOverlayFeatures(QPainter& Canvas, int w, int h, float ScaleBarMicrons) {
  if (FOverlayFeatures.Contains(ofBorder)) {
    vsk::SetPen(Canvas, FBorderColor, 2);
    Canvas.setBrush(Qt::NoBrush);
    Rectangle(Canvas, QRect(0, 0, w, h));
  }
  // QRect::right() is left + width - 1, so the extra pixel makes the right and bottom edges equal
  // w and h.
  if (FOverlayFeatures.Contains(ofSelection)) DrawOverlay(Canvas, QRect(0, 0, w + 1, h + 1));
  if (FOverlayFeatures.Contains(ofMiddleCross)) {
    vsk::SetPen(Canvas, FMiddleCrossColor, 1);
    Canvas.drawLine(0, h / 2, w, h / 2);
    Canvas.drawLine(w / 2, 0, w / 2, h);
  }
  if (FOverlayFeatures.Contains(ofScalebar) && FCameraCalibration->Valid()) {
    const TCameraScaleBar bar =
        CameraScaleBar(w, h, ScaleBarMicrons, FCameraCalibration->FResolution.x * 1e6f, GetImageSize().x());
    DrawCameraScaleBar(Canvas, bar, FScalebarColor);
  }
}

}  // namespace vsk

#pragma once
// The abstract camera through which the program reaches the instrument's cameras (side-port,
// laser-beam, pinhole and focus camera), the registry in which camera drivers enrol, and the
// camera log output.
//
// The public operations are template methods that forward to the driver's Do operations and
// keep the camera's window controls in step. Each camera owns a live view and an external
// camera window; they are widgets, so this layer declares what it needs of them (TCameraView)
// and how they are made (TCameraViewFactory), and reaches them through nothing else: the
// windows layer above installs a factory at start-up. A camera created without one behaves as
// one whose view is never shown. The base takes no lock: a camera is created on the
// GUI thread and, apart from connecting on the start-up's camera thread, used there.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/CameraOverlay.h"
#include "devices/EnumSet.h"
#include "foundation/ColorHelper.h"

class QPainter;
class QWidget;

namespace vsk {

enum TCamSev : uint8_t { csDebug = 0, csInfo = 1, csWarn = 2, csError = 3 };

enum TCamParameter : uint8_t {
  cpFramesPerSecond = 0,
  cpAutoFramesPerSecond = 1,
  cpIntegrationTime = 2,
  cpAutoIntegrationTime = 3,
  cpGain = 4,
  cpAutoGain = 5,
  cpGainBoost = 6,
  cpMirrorX = 7,
  cpMirrorY = 8,
  cpHardwarePixelResolution = 9,
  cpTransferRate = 10,
  cpBinningX = 11,
  cpBinningY = 12,
  cpROI = 13
};
using TCamParameters = TEnumSet<TCamParameter, uint16_t>;

enum TCameraProperty : uint8_t {
  caHasFPSSetting = 0,
  caHasAutoFPS = 1,
  caHasIntegrationTime = 2,
  caHasAutoIntegrationTime = 3,
  caHasGain = 4,
  caHasAutoGain = 5,
  caHasGainBoost = 6,
  caHasMirrorX = 7,
  caHasMirrorY = 8,
  caHasTransferRate = 9,
  caHasBinning = 10,
  caHasROI = 11
};
using TCameraProperties = TEnumSet<TCameraProperty, uint16_t>;

enum TOverlayFeature : uint8_t { ofBorder = 0, ofSelection = 1, ofScalebar = 2, ofMiddleCross = 3 };
using TOverlayFeatures = TEnumSet<TOverlayFeature, uint8_t>;

// The TCSPC interface has a value range of its own (64-bit integer bounds).
namespace cam {
// The current allowed range of a camera parameter.
struct TValueRange {
  float MinValue = 0;
  float MaxValue = 0;
  float Increment = 0;
  bool operator==(const TValueRange&) const = default;
};
}  // namespace cam

class TCamera;

// A camera driver class: its class-level operations and its constructor.
struct TCameraClassRec {
  std::string (*GetCameraTypeIdent)();
  std::vector<std::string> (*DoGetAvailableDevices)(std::string& InitError);
  std::unique_ptr<TCamera> (*Create)();

  std::string CameraTypeIdent() const { return GetCameraTypeIdent(); }
  // Empties InitError, then asks the driver for the connect strings of its cameras.
  std::vector<std::string> GetAvailableDevices(std::string& InitError) const {
    InitError.clear();
    return DoGetAvailableDevices(InitError);
  }
};
using TCameraClass = const TCameraClassRec*;

// The class reference of a driver T with the static members GetCameraTypeIdent and
// DoGetAvailableDevices and a default constructor.
template <class T>
TCameraClass CameraClassOf() {
  static const TCameraClassRec rec{&T::GetCameraTypeIdent, &T::DoGetAvailableDevices,
                                   []() -> std::unique_ptr<TCamera> { return std::make_unique<T>(); }};
  return &rec;
}

struct TCameraEntry {
  std::string ConnectStr;
  TCameraClass FClass = nullptr;
};
using TCameraList = std::vector<TCameraEntry>;

// The camera's widgets as the camera sees them: its live view (main panel, draw panel, camera
// panel) and its external window. Every operation may be called from any thread; what changes
// widgets reaches them on the GUI thread. The states are as last seen there.
class TCameraView {
 public:
  // Out of line, so that the seam's type information lives with the camera that owns it.
  virtual ~TCameraView();
  // Client size of the camera panel, on which frames are painted.
  virtual QSize CamPanelSize() const = 0;
  // An adopting window has placed the main panel.
  virtual bool MainPanelHasParent() const = 0;
  // The widget that holds the main panel (null when none), and a new one: the main panel then
  // fills it; null takes it out of its window. The alignment lends the cameras to its own
  // window this way and gives them back where they were. A view without widgets has none.
  virtual QWidget* MainPanelParent() const { return nullptr; }
  virtual void SetMainPanelParent(QWidget* Parent) { (void)Parent; }
  // The live view sits in the shown external window.
  virtual bool ExtWinVisible() const = 0;
  // Lays the camera panel out again in the container it sits in.
  virtual void LayOut() = 0;
  // Repaints the main panel and the camera panel in it.
  virtual void RepaintMainPanel() = 0;
  virtual void RepaintCamPanel() = 0;
  // Shows the external window (or brings it to the front) with the live view in it.
  virtual bool OpenExternalWindow() = 0;
  virtual void CloseExternalWindow() = 0;
  // Brings the external window's controls in line with the camera.
  virtual void CheckExtWinParameter() = 0;
  virtual std::string ExtWindowName() const = 0;
  virtual void SetExtWindowName(const std::string& Name) = 0;
};

// Builds the view of a new camera; installed by the camera GUI at start-up. Without one (or
// when it gives none) a camera has a view that is never shown.
using TCameraViewFactory = std::function<std::unique_ptr<TCameraView>(TCamera& Camera)>;
void SetCameraViewFactory(TCameraViewFactory Factory);

class TCamera {
 public:
  TCamera();
  // A connected driver disconnects in its own destructor: the base can no longer reach the
  // driver's operations in its own.
  virtual ~TCamera();
  TCamera(const TCamera&) = delete;
  TCamera& operator=(const TCamera&) = delete;

  virtual TCameraClass ClassType() const = 0;
  std::string CameraTypeIdent() const { return ClassType()->GetCameraTypeIdent(); }

  // Connects through the driver; on success keeps the connect string and lays the live view out.
  bool Connect(const std::string& AConnectStr);
  // The driver disconnects; the connect string stays.
  void Disconnect() { DoDisconnect(); }

  // The driver writes the parameter (and may adjust it); a shown external window follows.
  void SetValue(TCamParameter DeviceParameter, float AValue);
  float GetValue(TCamParameter DeviceParameter) { return DoGetValue(DeviceParameter); }
  cam::TValueRange GetValueRange(TCamParameter DeviceParameter) { return DoGetValueRange(DeviceParameter); }
  bool GetBoolValue(TCamParameter DeviceParameter) { return GetValue(DeviceParameter) != 0.0f; }
  void SetBoolValue(TCamParameter DeviceParameter, bool Value) {
    SetValue(DeviceParameter, Value ? 1.0f : 0.0f);
  }

  // False with " no camera connected." after the type identifier while not connected.
  bool OpenExternalWindow();
  // Closes the window when it is shown; always true.
  bool CloseExternalWindow();

  // One frame in 32 bits per pixel; none when the driver fails.
  std::optional<QImage> SnapImage();
  // Camera-panel pixels to image pixels and back.
  QPoint ScreenToImage(QPoint Pt) const;
  QPoint ImageToScreen(QPoint Pt) const;
  void RedrawSelection() { ForceRedrawOverlay(); }
  // Fires OnValueChange with this camera; the external window calls it after a user change.
  void DoOnValueChange();

  virtual std::string GetDebugText() = 0;
  virtual bool GetIsLive() = 0;
  virtual void SetIsLive(bool Value) = 0;
  // Whether SetIsLive may run on a worker while the GUI thread paints the camera's panel; the
  // frames then switch the live view there, off the GUI thread.
  virtual bool SwitchesLiveOffGuiThread() const { return false; }
  // Width (x) and height (y) in pixels; (0, 0) when unknown.
  virtual QPoint GetImageSize() = 0;
  virtual TCameraProperties GetCameraProperties() = 0;

  // Paints the latest frame and the overlay onto the camera panel, called by the panel while
  // live with a painter on it; the base paints nothing.
  virtual void PaintEvent(QPainter& Canvas, const QSize& ClientSize);
  // The selections, scaled to the rectangle.
  virtual void DrawOverlay(QPainter& Canvas, const QRect& ARect);
  // While live and placed in a window: repaints the live view.
  virtual void ForceRedrawOverlay();
  virtual QRect GetROI() { return FROIRect; }
  // Base: nothing (drivers with caHasROI override it).
  virtual void SetROI(const QRect& Value) { (void)Value; }
  virtual QPoint GetMaxImageSize() { return GetImageSize(); }
  // Lays the camera panel out again.
  virtual void ForceResize() { FView->LayOut(); }

  // For drivers that paint frames: the overlay features that are switched on, drawn onto a
  // drawing of w × h: the border, the selections, the middle cross and, while the calibration
  // is valid, the scale bar for about ScaleBarMicrons.
  void DrawOverlayFeatures(QPainter& Canvas, int w, int h, float ScaleBarMicrons);

  bool IsConnected() const { return FCameraHandle != -1; }
  const std::string& ConnectStr() const { return FConnectStr; }
  TCameraProperties CameraProperties() { return GetCameraProperties(); }
  const std::string& LastError() const { return FLastError; }
  bool IsLive() { return GetIsLive(); }
  QPoint ImageSize() { return GetImageSize(); }
  QPoint MaxImageSize() { return GetMaxImageSize(); }
  TCameraView& View() const { return *FView; }
  bool ExtWinShown() const { return FView->ExtWinVisible(); }

  float FramesPerSecond() { return GetValue(cpFramesPerSecond); }
  void SetFramesPerSecond(float v) { SetValue(cpFramesPerSecond, v); }
  bool AutoFramesPerSecond() { return GetBoolValue(cpAutoFramesPerSecond); }
  void SetAutoFramesPerSecond(bool v) { SetBoolValue(cpAutoFramesPerSecond, v); }
  float IntegrationTime() { return GetValue(cpIntegrationTime); }
  void SetIntegrationTime(float v) { SetValue(cpIntegrationTime, v); }
  bool AutoIntegrationTime() { return GetBoolValue(cpAutoIntegrationTime); }
  void SetAutoIntegrationTime(bool v) { SetBoolValue(cpAutoIntegrationTime, v); }
  float Gain() { return GetValue(cpGain); }
  void SetGain(float v) { SetValue(cpGain, v); }
  bool AutoGain() { return GetBoolValue(cpAutoGain); }
  void SetAutoGain(bool v) { SetBoolValue(cpAutoGain, v); }
  bool GainBoost() { return GetBoolValue(cpGainBoost); }
  void SetGainBoost(bool v) { SetBoolValue(cpGainBoost, v); }
  bool MirrorX() { return GetBoolValue(cpMirrorX); }
  void SetMirrorX(bool v) { SetBoolValue(cpMirrorX, v); }
  bool MirrorY() { return GetBoolValue(cpMirrorY); }
  void SetMirrorY(bool v) { SetBoolValue(cpMirrorY, v); }
  float HardwarePixelRes() { return GetValue(cpHardwarePixelResolution); }
  float TransferRate() { return GetValue(cpTransferRate); }
  void SetTransferRate(float v) { SetValue(cpTransferRate, v); }
  bool ROIEnabled() { return GetBoolValue(cpROI); }
  void SetROIEnabled(bool v) { SetBoolValue(cpROI, v); }
  float BinningX() { return GetValue(cpBinningX); }
  void SetBinningX(float v) { SetValue(cpBinningX, v); }
  float BinningY() { return GetValue(cpBinningY); }
  void SetBinningY(float v) { SetValue(cpBinningY, v); }
  QRect ROI() { return GetROI(); }

  std::string ExtWindowName() const { return FView->ExtWindowName(); }
  void SetExtWinName(const std::string& Name) { FView->SetExtWindowName(Name); }
  TOverlayFeatures OverlayFeatures() const { return FOverlayFeatures; }
  // Stores the set; nothing is redrawn.
  void SetOverlayPlots(TOverlayFeatures Value) { FOverlayFeatures = Value; }
  TColor ScaleBarColor() const { return FScalebarColor; }
  void SetScaleBarColor(TColor c) { FScalebarColor = c; }
  TColor BorderColor() const { return FBorderColor; }
  void SetBorderColor(TColor c) { FBorderColor = c; }
  TColor MiddleCrossColor() const { return FMiddleCrossColor; }
  void SetMiddleCrossColor(TColor c) { FMiddleCrossColor = c; }
  TCameraCalibration& Calibration() { return *FCameraCalibration; }
  TSelections& Selections() { return *FSelections; }
  std::string DebugText() { return GetDebugText(); }

  // Fired after the user changed a value in the external window.
  std::function<void(TCamera* Sender)> OnValueChange;

 protected:
  // Opens the device named by the connect string and keeps its handle in FCameraHandle; on
  // failure FLastError and false.
  virtual bool DoConnect(const std::string& AConnectStr) = 0;
  // Stops live acquisition, closes the device (when one is open) and sets FCameraHandle to -1.
  virtual void DoDisconnect() = 0;
  virtual void DoSetValue(TCamParameter DeviceParameter, float AValue) = 0;
  virtual float DoGetValue(TCamParameter DeviceParameter) = 0;
  virtual cam::TValueRange DoGetValueRange(TCamParameter DeviceParameter) = 0;
  // Grabs one frame into the bitmap, sizing it (32 bits per pixel); false on failure.
  virtual bool DoSnapBitmap(QImage& Bitmap) = 0;

  void Log(TCamSev Sev, const std::string& Literal) const;

  // The library's camera handle; -1 while not connected.
  int64_t FCameraHandle = -1;
  std::string FLastError;
  std::unique_ptr<TCameraCalibration> FCameraCalibration;
  std::unique_ptr<TSelections> FSelections;
  TOverlayFeatures FOverlayFeatures;
  TColor FScalebarColor = RGBToColor(55, 168, 41);
  TColor FBorderColor = clYellow;
  TColor FMiddleCrossColor = clYellow;
  // The region of interest on the sensor.
  QRect FROIRect;
  std::string FConnectStr;

 private:
  std::unique_ptr<TCameraView> FView;
};

// Layout of the live view: the camera panel keeps the image's aspect ratio inside the
// container, placed at its top-left corner. False (nothing to lay out) while the image has no
// pixels, so no division by a zero width.
bool FitCamPanel(QPoint ImageSize, QSize Container, QSize& Panel);
// Camera-panel pixels of a panel w × h to image pixels of an image W × H and back, rounded
// halves to even; (0, 0) when a size they divide by is 0.
QPoint ScreenToImagePoint(QPoint Pt, QSize Panel, QPoint ImageSize);
QPoint ImageToScreenPoint(QPoint Pt, QSize Panel, QPoint ImageSize);

// Track bars of the external window run 0 to 100 over a parameter's range. False (leave the
// bar where it is) when the range is empty.
bool TrackPosition(float Value, const cam::TValueRange& Range, int& Position);
float TrackValue(int Position, const cam::TValueRange& Range);

// The camera log output: one receiver of every line of the camera layer, written only during
// start-up and shutdown.
using TCamLogOutput = std::function<void(TCamSev Sev, const std::string& Msg)>;
void RegisterCamLogOutput(TCamLogOutput Output);
// Hands a line to the registered receiver; drops it when none is registered.
void CamLogOut(TCamSev Sev, const std::string& Msg);
inline void CamDebugOut(const std::string& Msg) {
  CamLogOut(csDebug, Msg);
}
inline void CamInfoOut(const std::string& Msg) {
  CamLogOut(csInfo, Msg);
}
inline void CamWarnOut(const std::string& Msg) {
  CamLogOut(csWarn, Msg);
}
inline void CamErrorOut(const std::string& Msg) {
  CamLogOut(csError, Msg);
}

// The registry of camera driver classes, filled by the drivers' start-up code.
void RegisterCameraClass(TCameraClass AClass);
const std::vector<TCameraClass>& RegisteredCameraClasses();
// Empties the registry (at shutdown).
void ClearCameraClasses();
// Asks every registered class for its cameras, in registration order; InitError receives the
// drivers' initialisation errors. A class that throws contributes nothing.
TCameraList SearchAvailableCameras(std::string& InitError);

}  // namespace vsk

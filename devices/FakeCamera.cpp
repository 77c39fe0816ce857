/*
 * Registers a simulated camera during static initialisation, answers parameter reads with
 * constants and paints its own pictures. Connecting sets FCameraHandle to 1 and disconnecting sets
 * it to -1; LiveImage draws its cross only with handle 1 and FIsLive set, and is plain black
 * otherwise. PaintEvent stretches that picture over the whole client area, whatever its
 * proportions.
 */
#include "devices/FakeCamera.h"

#include <QPainter>

#include <algorithm>

namespace vsk {

namespace {
// The comma operator drops the result of the registration call, which runs for its side effect
// when this constant is initialised.
const bool kRegistered = (RegisterCameraClass(CameraClassOf<TFakeCamera>()), true);
}  // namespace

std::vector<std::string> TFakeCamera::DoGetAvailableDevices(std::string& InitError) {
  (void)kRegistered;
  InitError.clear();
  return {"FakeCamera"};
}

bool TFakeCamera::DoConnect(const std::string& AConnectStr) {
  (void)AConnectStr;
  FCameraHandle = 1;
  View().RepaintCamPanel();
  return true;
}

void TFakeCamera::SetIsLive(bool Value) {
  FIsLive = Value;
  View().RepaintCamPanel();
}

TCameraProperties TFakeCamera::GetCameraProperties() {
  TCameraProperties p;
  for (TCameraProperty c : {caHasFPSSetting, caHasAutoFPS, caHasIntegrationTime, caHasAutoIntegrationTime,
                            caHasGain, caHasAutoGain, caHasGainBoost, caHasMirrorX, caHasMirrorY, caHasROI})
    p.Include(c);
  return p;
}

// Values written to the camera are discarded by DoSetValue, so these answers never change.
float TFakeCamera::DoGetValue(TCamParameter DeviceParameter) {
  switch (DeviceParameter) {
    case cpFramesPerSecond:
      return 10.0f;
    case cpAutoFramesPerSecond:
    case cpIntegrationTime:
    case cpAutoIntegrationTime:
    case cpGain:
    case cpAutoGain:
    case cpTransferRate:
    case cpBinningX:
    case cpBinningY:
      return 1.0f;
    case cpHardwarePixelResolution:
      return 2.5e-5f;
    case cpGainBoost:
    case cpMirrorX:
    case cpMirrorY:
    case cpROI:
      return 0.0f;
  }
  return 0.0f;
}

bool TFakeCamera::DoSnapBitmap(QImage& Bitmap) {
  Bitmap = QImage(kImageSize, kImageSize, QImage::Format_RGB32);
  Bitmap.fill(QColor(128, 128, 128));
  QPainter p(&Bitmap);
  p.setPen(QPen(Qt::black, 1));
  // Both end points are drawn, so the last valid coordinate is 1023.
  p.drawLine(0, 0, kImageSize - 1, kImageSize - 1);
  p.drawLine(kImageSize - 1, 0, 0, kImageSize - 1);
  return true;
}

QImage TFakeCamera::LiveImage(int PanelWidth) {
  QImage image(kImageSize, kImageSize, QImage::Format_RGB32);
  image.fill(Qt::black);
  if (FIsLive && FCameraHandle == 1) {
    QPainter p(&image);
    // The lines stay visible however far the panel shrinks the picture.
    const int width = std::max(1, kImageSize / std::max(1, PanelWidth)) + 2;
    // For a panel 256 wide the width is 1024 / 256 + 2 = 6 image pixels, about 1.5 on the panel. A
    // panel width of 0 counts as 1, which avoids a division by zero.
    p.setPen(QPen(Qt::white, width));
    p.drawLine(0, 0, kImageSize, kImageSize);
    p.drawLine(kImageSize, 0, 0, kImageSize);
    DrawOverlay(p, QRect(0, 0, kImageSize + 1, kImageSize + 1));
  }
  return image;
}

void TFakeCamera::PaintEvent(QPainter& Canvas, const QSize& ClientSize) {
  Canvas.drawImage(QRect(QPoint(0, 0), ClientSize), LiveImage(ClientSize.width()));
}

void TFakeCamera::SetROI(const QRect& Value) {
  TCamera::SetROI(Value);
  FROIRect = Value;
}

}  // namespace vsk

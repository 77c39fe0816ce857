#pragma once
// A camera without hardware that the camera search always lists: it connects with any connect
// string and draws synthetic pictures (a grey snapshot with a black X, a white X while live).

#include <atomic>
#include <string>
#include <vector>

#include "devices/CameraInterface.h"

namespace vsk {

class TFakeCamera : public TCamera {
 public:
  static constexpr int kImageSize = 1024;

  static std::string GetCameraTypeIdent() { return "FakeCamera"; }
  static std::vector<std::string> DoGetAvailableDevices(std::string& InitError);
  TCameraClass ClassType() const override { return CameraClassOf<TFakeCamera>(); }
  ~TFakeCamera() override { Disconnect(); }

  std::string GetDebugText() override { return "Fake Camera"; }
  bool GetIsLive() override { return FIsLive; }
  void SetIsLive(bool Value) override;
  bool SwitchesLiveOffGuiThread() const override { return true; }
  QPoint GetImageSize() override { return QPoint(kImageSize, kImageSize); }
  TCameraProperties GetCameraProperties() override;
  void PaintEvent(QPainter& Canvas, const QSize& ClientSize) override;
  void SetROI(const QRect& Value) override;

  // The picture the live view paints (1024 × 1024) for a camera panel of that width.
  QImage LiveImage(int PanelWidth);

 protected:
  bool DoConnect(const std::string& AConnectStr) override;
  void DoDisconnect() override { FCameraHandle = -1; }
  void DoSetValue(TCamParameter, float) override {}
  float DoGetValue(TCamParameter DeviceParameter) override;
  cam::TValueRange DoGetValueRange(TCamParameter) override { return {0.0f, 10.0f, 1.0f}; }
  bool DoSnapBitmap(QImage& Bitmap) override;

 private:
  std::atomic<bool> FIsLive{false};  // set on the focus worker, read by the paint
};

}  // namespace vsk

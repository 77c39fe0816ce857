#pragma once
// The camera driver for the maker's USB cameras of the older family, through its library
// (UEyeAPIInterface.h): listing and connecting cameras, their parameters with ranges, single
// pictures from the image memory, the live view (the camera panel paints the latest frame of the
// capture under the overlay) and the optimisation of the pixel clock (the transfer rate).

#include <QImage>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/CameraInterface.h"
#include "devices/UEyeApi.h"

namespace vsk {

class TIDSuEyeCamera : public TCamera {
 public:
  TIDSuEyeCamera() = default;
  ~TIDSuEyeCamera() override;

  static std::string GetCameraTypeIdent() { return "IDS-uEye"; }
  static std::vector<std::string> DoGetAvailableDevices(std::string& InitError);
  TCameraClass ClassType() const override { return CameraClassOf<TIDSuEyeCamera>(); }

  std::string GetDebugText() override { return FDebugInfo; }
  bool GetIsLive() override { return FIsLive; }
  void SetIsLive(bool Value) override;
  bool SwitchesLiveOffGuiThread() const override { return true; }
  QPoint GetImageSize() override { return QPoint(int(PInfo.Sensor.MaxWidth), int(PInfo.Sensor.MaxHeight)); }
  TCameraProperties GetCameraProperties() override { return FSavedProperties; }
  void PaintEvent(QPainter& Canvas, const QSize& ClientSize) override;

  std::string GetErrorMessage(int32_t Code);
  TCameraProperties GetStartUpProperties();
  // Finds the best pixel clock (MHz) with the camera's timing optimisation and applies the
  // closest listed clock below 90 % of it.
  int32_t OptimalCameraTiming();
  // The overlay of a live window of w × h on a transparent picture.
  QImage DrawLiveOverlay(int w, int h);
  // The scale bar's target length in micrometres for a window w pixels wide.
  float ScaleBarTarget(int w);
  // The display mode in force: 0 live, 1 snapshot.
  uint8_t Mode() const { return FMode; }

 protected:
  bool DoConnect(const std::string& AConnectStr) override;
  void DoDisconnect() override;
  void DoSetValue(TCamParameter DeviceParameter, float AValue) override;
  float DoGetValue(TCamParameter DeviceParameter) override;
  cam::TValueRange DoGetValueRange(TCamParameter DeviceParameter) override;
  bool DoSnapBitmap(QImage& Bitmap) override;

 private:
  struct TCameraInfo {
    UEYE_BOARD_INFO Board;
    UEYE_SENSOR_INFO Sensor;
  };
  HIDS Handle() const { return static_cast<HIDS>(FCameraHandle); }
  bool Fail(const std::string& Text, int32_t Code);
  void CopyImageMemory(QImage& Bitmap, bool Grab);
  void StartTicker();
  void StopTicker();

  bool FAutoGain = false;
  bool FAutoInt = false;
  // Changed on the focus worker while the panel paints on the GUI thread.
  std::atomic<uint8_t> FMode{0};
  std::atomic<bool> FIsLive{false};
  char* ImageMemory = nullptr;
  int32_t MemoryId = 0;
  std::string FDebugInfo;
  TCameraInfo PInfo{};
  TCameraProperties FSavedProperties;
  // Once a frame period while live: copies the camera's frame off the GUI thread and asks the
  // camera panel for a repaint, which draws the latest copy.
  std::thread FTicker;
  std::mutex FTickerLock;
  std::condition_variable FTickerWake;
  bool FTickerStop = false;
  float FTickerFps = 10;
  std::mutex FFrameLock;
  QImage FLatestFrame;
};

}  // namespace vsk

#pragma once
// The camera driver for the maker's newer camera family, run through its comfort library
// (IDSPeakBinding.h): listing and connecting cameras, their parameters with ranges, the region of
// interest on the camera's grid, single pictures, and the live view, in which an acquisition
// thread hands each frame in grey to the camera panel, which paints it under the overlay.

#include <QImage>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/CameraInterface.h"
#include "devices/PeakApi.h"

namespace vsk {

class TIDSpeakCamera;

// Picks the candidate Min, Min + Inc, Min + 2 Inc ... (not above Max) closest to Value, the lower
// one on a tie. False when there is none: Min above Max, or a step of 0, which gives no grid.
bool FindClosest(uint32_t Value, uint32_t Min, uint32_t Inc, uint32_t Max, uint32_t& Best);

// The live-mode thread of one camera: waits for frames, converts them to 8-bit grey in place and
// hands them to the driver for painting; serves a snapshot request with a copy of the next frame.
class TIDSPeakAcqThread {
 public:
  TIDSPeakAcqThread(TIDSpeakCamera& Camera, TPeak_Camera_Handle CamHdl);
  ~TIDSPeakAcqThread();
  TIDSPeakAcqThread(const TIDSPeakAcqThread&) = delete;
  TIDSPeakAcqThread& operator=(const TIDSPeakAcqThread&) = delete;

  // Asks the thread to end and waits for it.
  void Terminate();
  // 42 while running or after an exception, 0 after a clean end.
  int ReturnValue() const { return FReturnValue; }
  // The exception text that ended the thread, if one did.
  std::string Failure();

  // The snapshot hand-over: a request is pending while non-zero; the thread clears it once the
  // copy of the frame lies in SnapshotFrame.
  void SetSnapBitmapFrame(int32_t Value) { FSnapBitmapFrame.exchange(Value); }
  int32_t GetSnapBitmapFrame() const { return FSnapBitmapFrame.load(); }
  // Waits up to TimeoutMs for the request to be served; true with the frame in grey.
  bool WaitForSnapshot(int TimeoutMs, QImage& Frame);

  // The last frame shown, in grey (null before the first).
  QImage LatestFrame();

  // While the acquisition is not running, how long each round waits before asking again.
  static constexpr int kIdlePollMs = 20;

 private:
  void Execute();
  void Report(const char* Where);
  bool Terminated() const { return FTerminated.load(); }

  TIDSpeakCamera& FIDSpeakCamera;
  TPeak_Camera_Handle FHdlCam;
  TPeak_Frame_Handle FHdlFrm = nullptr;
  std::atomic<int32_t> FSnapBitmapFrame{0};
  std::atomic<bool> FTerminated{false};
  std::atomic<int> FReturnValue{42};
  std::mutex FLock;  // guards the frames below, the failure text and the waits
  std::condition_variable FWake;
  QImage FSnapshot;
  QImage FLatest;
  std::string FFailure;
  std::thread FThread;
};

class TIDSpeakCamera : public TCamera {
 public:
  TIDSpeakCamera();
  ~TIDSpeakCamera() override;

  static std::string GetCameraTypeIdent() { return "IDS-peak"; }
  static std::vector<std::string> DoGetAvailableDevices(std::string& InitError);
  TCameraClass ClassType() const override { return CameraClassOf<TIDSpeakCamera>(); }

  std::string GetDebugText() override { return FDebugInfo; }
  bool GetIsLive() override { return AcqThread != nullptr; }
  void SetIsLive(bool Value) override;
  QPoint GetImageSize() override { return QPoint(int(SizeInfo.Width), int(SizeInfo.Height)); }
  TCameraProperties GetCameraProperties() override { return FSavedProperties; }
  void PaintEvent(QPainter& Canvas, const QSize& ClientSize) override;
  void ForceRedrawOverlay() override;
  void SetROI(const QRect& Value) override;
  QPoint GetMaxImageSize() override { return QPoint(int(ROISizeMax.Width), int(ROISizeMax.Height)); }

  // Not offered by this family: false with "Not implemented".
  bool OptimalCameraTiming();
  std::string GetErrorMessage(TPeak_Status Status);
  TCameraProperties GetStartUpProperties();
  // The overlay for a live window of w × h: border, selections, middle cross and scale bar on a
  // transparent picture.
  QImage RedrawOverlay(int w, int h);
  // The length the scale bar stands for in a window w pixels wide: a third of it, or 1000 pixels
  // of a wider one, in micrometres of the image.
  float ScaleBarTarget(int w);

  // Longest wait for the frame of a snapshot, in live mode and outside it (10 s).
  uint32_t SnapTimeoutMs() const { return FSnapTimeoutMs; }
  void SetSnapTimeoutMs(uint32_t Value) { FSnapTimeoutMs = Value; }

 protected:
  bool DoConnect(const std::string& AConnectStr) override;
  void DoDisconnect() override;
  void DoSetValue(TCamParameter DeviceParameter, float AValue) override;
  float DoGetValue(TCamParameter DeviceParameter) override;
  cam::TValueRange DoGetValueRange(TCamParameter DeviceParameter) override;
  bool DoSnapBitmap(QImage& Bitmap) override;

 private:
  friend class TIDSPeakAcqThread;
  void PeakLastError(const std::string& Where, TPeak_Status Status);
  // The cameras of the library (at most the list's room); false with Error on a failed call.
  static bool CameraList(std::vector<TPeak_Camera_Descriptor>& Cameras, std::string& Error);
  void ROIRectFromPeakROI(const TPeak_ROI& ROI);
  TPeak_Status GainRange(cam::TValueRange& Range);
  void ReadROIRanges();
  void StopLive();

  TPeak_Camera_Handle FHdlCam = nullptr;
  std::unique_ptr<TIDSPeakAcqThread> AcqThread;
  std::vector<double> PixelClockList;
  TPeak_Range FGainRangeRaw{0, 0, 0};
  double FOldGainRaw = 0;
  std::string FDebugInfo;
  TPeak_Camera_Descriptor PInfo{};
  TPeak_Size SizeInfo{0, 0};
  TCameraProperties FSavedProperties;
  TPeak_Size ROISizeMin{0, 0}, ROISizeMax{0, 0}, ROISizeInc{0, 0};
  TPeak_Position ROIOffsMin{0, 0}, ROIOffsMax{0, 0}, ROIOffsInc{0, 0};
  TPeak_Gain_Type peak_gain_type_Choosen = PEAK_GAIN_TYPE_COMBINED;
  bool GainHardwareMode = true;
  // The overlay as last drawn (GUI thread), rebuilt for a new window size or on request.
  QImage FOverlay;
  bool FOverlayDirty = true;
  uint32_t FSnapTimeoutMs = 10000;
};

}  // namespace vsk

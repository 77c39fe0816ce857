/*
 * Plays the device behind TCamera: a test fills the public fields, drives the camera through the
 * base class and reads the recorded fields afterwards. A written value is kept twice, as asked in
 * Writes and as accepted in Values, so that request and result can be compared. Connecting and
 * disconnecting change the inherited handle, 1 when open and -1 when closed, and a refused
 * connection leaves its text in FLastError.
 */
#pragma once
// A camera driver for the tests of the camera interface and its windows: every answer is set by
// the test, every call the base makes is recorded, and values are kept per parameter, clamped
// to their ranges as a device would.

#include <QPainter>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "devices/CameraInterface.h"

namespace vsk::test {

class TTestCamera : public TCamera {
 public:
  static std::string GetCameraTypeIdent() { return "TestCamera"; }
  static std::vector<std::string> DoGetAvailableDevices(std::string& InitError) {
    InitError.clear();
    return {"TestCamera 1"};
  }
  TCameraClass ClassType() const override { return CameraClassOf<TTestCamera>(); }
  // Disconnects here because a virtual call made from the base destructor would no longer reach
  // this class's DoDisconnect.
  ~TTestCamera() override { Disconnect(); }

  std::string GetDebugText() override { return "Test camera"; }
  bool GetIsLive() override { return Live; }
  void SetIsLive(bool Value) override {
    Live = Value;
    // Switching to the state it already has is recorded too, while DoDisconnect clears Live
    // without an entry.
    LiveSwitches.push_back(Value);
  }
  QPoint GetImageSize() override { return Size; }
  TCameraProperties GetCameraProperties() override { return Properties; }
  void PaintEvent(QPainter& Canvas, const QSize& ClientSize) override {
    ++Paints;
    Canvas.fillRect(QRect(QPoint(0, 0), ClientSize), QColor(0, 0, 255));
  }
  void ForceRedrawOverlay() override {
    RedrawThreads.push_back(QThread::currentThread());
    TCamera::ForceRedrawOverlay();
  }

  using TCamera::FCameraHandle;
  using TCamera::FLastError;

  // Set by the test.
  bool Accept = true;
  std::string RefusalText = "TestCamera refused";
  QPoint Size{1000, 500};
  TCameraProperties Properties;
  bool Live = false;
  bool SnapWorks = true;
  std::map<TCamParameter, cam::TValueRange> Ranges;

  // Recorded.
  std::map<TCamParameter, float> Values;
  std::vector<std::pair<TCamParameter, float>> Writes;
  std::vector<bool> LiveSwitches;
  std::vector<QThread*> RedrawThreads;
  std::atomic<int> Paints{0};

 protected:
  bool DoConnect(const std::string& AConnectStr) override {
    (void)AConnectStr;
    if (!Accept) {
      FLastError = RefusalText;
      return false;
    }
    FCameraHandle = 1;
    return true;
  }
  void DoDisconnect() override {
    Live = false;
    FCameraHandle = -1;
  }
  void DoSetValue(TCamParameter P, float V) override {
    Writes.emplace_back(P, V);
    // With a range of 0 to 10, writing 12 leaves 12 in Writes and 10 in Values; without a range
    // the value is stored as given.
    if (auto r = Ranges.find(P); r != Ranges.end()) V = std::clamp(V, r->second.MinValue, r->second.MaxValue);
    Values[P] = V;
  }
  float DoGetValue(TCamParameter P) override {
    auto v = Values.find(P);
    return v != Values.end() ? v->second : 0.0f;
  }
  cam::TValueRange DoGetValueRange(TCamParameter P) override {
    auto r = Ranges.find(P);
    return r != Ranges.end() ? r->second : cam::TValueRange{};
  }
  bool DoSnapBitmap(QImage& Bitmap) override {
    // A refused snapshot leaves Bitmap as the caller passed it.
    if (!SnapWorks) return false;
    Bitmap = QImage(Size.x(), Size.y(), QImage::Format_Grayscale8);
    Bitmap.fill(0);
    return true;
  }
};

}  // namespace vsk::test

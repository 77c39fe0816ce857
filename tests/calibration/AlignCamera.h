#pragma once
// A camera for the alignment tests: its settings in plain members, a view that records where
// its main panel sits, and pictures either from a script of brightness levels (one a snapshot,
// the last repeated) or from a small optical model, a spot whose brightness grows with exposure
// and gain and clips at 255.

#include <QImage>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devices/CameraInterface.h"

namespace vsk::test {

class TRecordingView : public TCameraView {
 public:
  QSize CamPanelSize() const override { return {0, 0}; }
  bool MainPanelHasParent() const override { return Parent != nullptr; }
  QWidget* MainPanelParent() const override { return Parent; }
  void SetMainPanelParent(QWidget* Value) override { Parent = Value; }
  bool ExtWinVisible() const override { return false; }
  void LayOut() override {}
  void RepaintMainPanel() override {}
  void RepaintCamPanel() override {}
  bool OpenExternalWindow() override { return false; }
  void CloseExternalWindow() override {}
  void CheckExtWinParameter() override {}
  std::string ExtWindowName() const override { return {}; }
  void SetExtWindowName(const std::string&) override {}
  QWidget* Parent = nullptr;
};

class TAlignCamera : public TCamera {
 public:
  static std::string GetCameraTypeIdent() { return "TestCamera"; }
  static std::vector<std::string> DoGetAvailableDevices(std::string&) { return {}; }
  TCameraClass ClassType() const override { return CameraClassOf<TAlignCamera>(); }
  ~TAlignCamera() override { Disconnect(); }

  std::string GetDebugText() override { return "Test camera"; }
  bool GetIsLive() override { return Live; }
  void SetIsLive(bool Value) override { Live = Value; }
  QPoint GetImageSize() override { return Size; }
  TCameraProperties GetCameraProperties() override { return Caps; }
  TRecordingView& Recorder() { return static_cast<TRecordingView&>(View()); }

  bool Live = false;
  QPoint Size{64, 48};
  TCameraProperties Caps{caHasFPSSetting, caHasAutoFPS,  caHasIntegrationTime, caHasAutoIntegrationTime,
                         caHasGain,       caHasAutoGain, caHasGainBoost};
  std::map<TCamParameter, float> Values{{cpFramesPerSecond, 25}, {cpIntegrationTime, 10}, {cpGain, 0}};
  cam::TValueRange Fps{1, 50, 0.1f};
  cam::TValueRange Exposure{1, 1001, 1};
  // The brightest pixel of each snapshot in turn; when empty, the optical model.
  std::deque<int> Script;
  // The model: Counts × exposure × (1 + gain) at the spot's centre.
  double Counts = 1;
  bool FailSnap = false;
  int Snaps = 0;
  // The exposure at each snapshot.
  std::vector<float> Exposures;

 protected:
  bool DoConnect(const std::string&) override {
    FCameraHandle = 1;
    return true;
  }
  void DoDisconnect() override { FCameraHandle = -1; }
  void DoSetValue(TCamParameter P, float V) override { Values[P] = V; }
  float DoGetValue(TCamParameter P) override { return Values.count(P) ? Values[P] : 0.0f; }
  cam::TValueRange DoGetValueRange(TCamParameter P) override {
    return P == cpFramesPerSecond ? Fps : P == cpIntegrationTime ? Exposure : cam::TValueRange{0, 100, 1};
  }
  bool DoSnapBitmap(QImage& Bitmap) override {
    if (FailSnap) return false;
    ++Snaps;
    Exposures.push_back(Values[cpIntegrationTime]);
    int peak;
    if (!Script.empty()) {
      peak = Script.front();
      if (Script.size() > 1) Script.pop_front();
    } else {
      peak = int(std::min(255.0, Counts * Values[cpIntegrationTime] * (1 + Values[cpGain])));
    }
    Bitmap = QImage(Size.x(), Size.y(), QImage::Format_RGB32);
    Bitmap.fill(qRgb(peak / 8, peak / 8, peak / 8));
    for (int y = Size.y() / 2 - 1; y <= Size.y() / 2 + 1; ++y)
      for (int x = Size.x() / 2 - 1; x <= Size.x() / 2 + 1; ++x)
        Bitmap.setPixel(x, y, qRgb(peak, peak, peak));
    return true;
  }
};

// Every camera made while it lives gets a recording view.
class RecordingViews {
 public:
  RecordingViews() {
    SetCameraViewFactory([](TCamera&) { return std::make_unique<TRecordingView>(); });
  }
  ~RecordingViews() { SetCameraViewFactory(nullptr); }
};

}  // namespace vsk::test

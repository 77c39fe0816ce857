#pragma once
// What the tests of the plot-drawn views share: a count-rate analysis prepared for a run
// (10 ms bins, time tags of 100 ns, decay bins of 16 ps) fed with crafted photons, the
// synthetic TCSPC unit (40 MHz on the sync input) as the current device, and a current
// measurement for the scope.

#include <QImage>
#include <QPainter>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/CountRateAnalysis.h"
#include "engine/Measurement.h"
#include "liveview/LiveContext.h"
#include "tests/engine/ImageStream.h"
#include "tests/engine/SyntheticTCSPC.h"
#include "tests/liveview/LiveViewTestSupport.h"

namespace vsk::test {

class TPlotRun {
 public:
  explicit TPlotRun(double BinTime = 0.01, bool WithDevice = true) {
    CRM.SetIntegrationTime(BinTime);
    CRM.SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, 1e-7);
    CRM.SetHeaderValue("MeasDesc_Resolution", -1, htFloat8, 16e-12);
    if (WithDevice) {
      Dev.Connect(0, T3);
      M.SetTCSPC(&Dev);
      SetLiveTCSPC(&Dev);
    }
    SetLiveMeasurement(&M);
  }
  ~TPlotRun() {
    SetLiveMeasurement(nullptr);
    SetLiveTCSPC(nullptr);
    if (FPrepared) CRM.FinishRecording(0);
  }
  // The resolutions come again at the start, as the device's entries do, so that the
  // plug-ins added since take them.
  void Prepare() {
    if (FPrepared) return;
    CRM.SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, 1e-7);
    CRM.SetHeaderValue("MeasDesc_Resolution", -1, htFloat8, 16e-12);
    CRM.PrepareRecording();
    FPrepared = true;
  }
  // Ends the run; the next feed starts a new one with empty histograms.
  void NewRun() {
    if (FPrepared) CRM.FinishRecording(0);
    FPrepared = false;
  }
  // N photons of channel number Channel (detector Channel − 1) at decay bin DTime, one sync
  // period apart from time tag T on.
  TPlotRun& Photons(uint64_t T, int32_t N, uint32_t Channel, uint32_t DTime, uint64_t Step = 1) {
    for (int32_t i = 0; i < N; ++i) E.Photon(T + static_cast<uint64_t>(i) * Step, Channel - 1, DTime);
    return *this;
  }
  // Hands the records gathered so far to the analysis.
  bool Feed() {
    Prepare();
    TMemBlock block{static_cast<int32_t>(R.size()), 0, R.data()};
    const bool ok = CRM.GotBlock(&block);
    R.clear();
    return ok;
  }

  // Records of a block built on another thread (as the engine's would be).
  struct TBlock {
    std::vector<uint32_t> R;
    TT3Encoder E{R};
    TMemBlock M{};
    void Photon(uint64_t T, uint32_t Channel, uint32_t DTime) { E.Photon(T, Channel - 1, DTime); }
    PMemBlock Mem() {
      M = TMemBlock{static_cast<int32_t>(R.size()), 0, R.data()};
      return &M;
    }
  };

  TSyntheticTCSPC Dev{1 << 12};
  TCountRateAnalysis CRM;
  TMeasurement M;

 private:
  std::vector<uint32_t> R;
  TT3Encoder E{R};
  bool FPrepared = false;
};

inline QImage RenderView(TLiveViewBase& v, QSize size = QSize(600, 400)) {
  QImage img(size, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  v.RedrawMain(p, QRect(QPoint(0, 0), size));
  return img;
}

inline QImage RenderIcon(TLiveViewBase& v, QSize size = QSize(300, 300)) {
  QImage img(size, QImage::Format_RGB32);
  img.fill(Qt::black);
  QPainter p(&img);
  QRect r(QPoint(0, 0), size);
  v.RedrawIcon(p, r);
  return img;
}

}  // namespace vsk::test

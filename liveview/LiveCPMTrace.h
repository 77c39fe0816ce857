#pragma once
// The molecular brightness of the correlation sets A and B over the last seconds of a point
// measurement: the count rate of each set times the amplitude G0 of the latest correlation job
// older than the point (once a later job exists), in counts per molecule. Nothing is stored.
//
// Creation (the measurement frame): construct, set the tracer, the two count-rate traces of the
// sets (added to the count-rate analysis), the show flags and MaxTime. RedrawMain (redraw thread)
// and RedrawIcon (icon thread) each copy into their own count buffers and plot; the G0 list is
// copied under the correlator's CurveLock.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "liveview/LiveViewBase.h"

namespace vsk {

class TChannelCountRateTrace;
class TCurve;
class TFCSTracer;
class TTimeTrace;
namespace onlinefcs {
struct TFCSValueTime;
}

class TLiveCPMTrace : public TLiveViewBase {
 public:
  static constexpr int32_t kMaxPoints = 1000;

  TLiveCPMTrace();
  ~TLiveCPMTrace() override;
  std::string ClassName() const override { return "TLiveCPMTrace"; }

  void RedrawMain(QPainter& Canvas, const QRect& Rect) override;
  void RedrawIcon(QPainter& Canvas, QRect& Rect) override;
  void StatusOut(QPainter& Canvas, const QRect& Rect) override;

  TFCSTracer* FCSTracer() const { return FFCS; }
  void SetFCSTracer(TFCSTracer* Value) { FFCS = Value; }
  TChannelCountRateTrace* ChannelCountRateTraceA() const { return FCountTraceA; }
  TChannelCountRateTrace* ChannelCountRateTraceB() const { return FCountTraceB; }
  void SetChannelCountRateTraceA(TChannelCountRateTrace* Value) { FCountTraceA = Value; }
  void SetChannelCountRateTraceB(TChannelCountRateTrace* Value) { FCountTraceB = Value; }
  bool ShowA() const { return FShowA; }
  bool ShowB() const { return FShowB; }
  void SetShowA(bool Value) { FShowA = Value; }
  void SetShowB(bool Value) { FShowB = Value; }
  float MaxTime() const { return FMaxTime; }
  void SetMaxTime(float Value) { FMaxTime = Value; }

  // For tests (take the picture's lock).
  TCurve* MainCurve(int32_t Set) const { return Set == 0 ? MainA : MainB; }
  TCurve* IconCurve(int32_t Set) const { return Set == 0 ? IconA : IconB; }
  TTimeTrace* MainPlotOf() const { return CpmPlot.get(); }

 private:
  // The G0 estimates, oldest first.
  std::vector<onlinefcs::TFCSValueTime> CopyG0s() const;
  // The points of both shown curves from the buffers; IconMode lets points older than every job
  // take the oldest.
  void FillPoints(TCurve& A, TCurve& B, const int64_t* CountsA, const int64_t* CountsB, int32_t N,
                  const std::vector<onlinefcs::TFCSValueTime>& G0s, bool IconMode);

  std::unique_ptr<TTimeTrace> CpmPlot;
  TCurve* MainA = nullptr;
  TCurve* MainB = nullptr;
  std::unique_ptr<TTimeTrace> IconPlot;
  TCurve* IconA = nullptr;
  TCurve* IconB = nullptr;
  TFCSTracer* FFCS = nullptr;
  TChannelCountRateTrace* FCountTraceA = nullptr;
  TChannelCountRateTrace* FCountTraceB = nullptr;
  std::atomic<float> FMaxTime{10};
  std::atomic<bool> FShowB{true}, FShowA{true};
  std::array<int64_t, kMaxPoints> MainCRMBufferA{}, MainCRMBufferB{}, IconCRMBufferA{}, IconCRMBufferB{};
  std::mutex FMainLock, FIconLock;
};

}  // namespace vsk

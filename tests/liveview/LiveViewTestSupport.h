#pragma once
// What the live-view tests share: a surface that counts its paints, a current measurement that
// is set for the test's scope, a waiting loop that runs the GUI thread's queued calls, and a
// manual millisecond clock.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <vector>

#include "engine/CountRateAnalysis.h"
#include "engine/Measurement.h"
#include "liveview/LiveContext.h"
#include "liveview/LiveViewBase.h"
#include "tests/engine/ImageStream.h"

namespace vsk::test {

struct TCountingSurface : ILiveSurface {
  std::atomic<int> Invalidates{0};
  bool Gone = false;
  void Invalidate() override { ++Invalidates; }
  void ViewGone() override { Gone = true; }
};

// A current measurement object for the scope: the views draw only while one exists.
struct TScopedLiveMeasurement {
  explicit TScopedLiveMeasurement(TMeasurement* m = nullptr) : M(m ? m : &Own) { SetLiveMeasurement(M); }
  ~TScopedLiveMeasurement() { SetLiveMeasurement(nullptr); }
  TMeasurement Own;
  TMeasurement* M;
};

// Runs the queued calls of the GUI thread until the condition holds. The cap only ends a hung
// test: a sanitizer build on a loaded machine may take many seconds for one fit.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 600000) {
  QElapsedTimer t;
  t.start();
  while (!condition()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// A clock the test moves by hand.
inline std::atomic<uint32_t>& ManualTicks() {
  static std::atomic<uint32_t> ticks{100000};
  return ticks;
}
inline uint32_t ManualTick() { return ManualTicks().load(); }
struct TManualClock {
  TManualClock() { SetLiveTickSource(&ManualTick); }
  ~TManualClock() { SetLiveTickSource(nullptr); }
  void Advance(uint32_t ms) { ManualTicks() += ms; }
};

// Photons of one decay time on one input, as a count-rate analysis counts them.
struct TDecayPhotons {
  int32_t Count;
  uint32_t Channel;  // the record's input (the histogram's channel is one more)
  uint32_t DTime;
};

// Starts `Rates` at 5 ps a decay bin and 100 ns a sync period and hands it the photons in one block.
inline void CountDecayPhotons(TCountRateAnalysis& Rates, std::initializer_list<TDecayPhotons> Photons) {
  Rates.SetHeaderValue("MeasDesc_Resolution", -1, htFloat8, 5e-12);
  Rates.SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, 1e-7);
  Rates.PrepareRecording();
  std::vector<uint32_t> records;
  TT3Encoder e(records);
  for (const TDecayPhotons& p : Photons)
    for (int32_t k = 0; k < p.Count; ++k) e.Photon(10, p.Channel, p.DTime);
  TMemBlock block{static_cast<int32_t>(records.size()), 0, records.data()};
  Rates.GotBlock(&block);
}

}  // namespace vsk::test

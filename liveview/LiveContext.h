#pragma once
// What the live views read around them while a run goes on: the current measurement, the
// scanner of the hardware start-up and the TCSPC device, and the millisecond tick count by
// which the views smooth their colour-scale limits. The measurement frame sets them around a
// run; until the hardware start-up hands its devices over, whoever starts the run sets them.
// Every getter may be called from any thread.

#include <cstdint>
#include <shared_mutex>

namespace vsk {

class TMeasurement;
class TScanner;
class TTCSPCDevice;
class TSDVRWriterAnalysis;
class TCountRateAnalysis;

TMeasurement* LiveMeasurement();
// Another measurement (or none) for the views; returns once no thread holds the one before
// (TLiveMeasurementHold), so that its owner may free it right after. None also lets go of the
// count rate set below: a run's count rate is set before its measurement.
void SetLiveMeasurement(TMeasurement* Measurement);
// Kept by a thread that reads the live measurement apart from the GUI thread (a view's drawing
// thread): while it lives, the measurement is neither replaced nor freed.
class TLiveMeasurementHold {
 public:
  TLiveMeasurementHold();

 private:
  std::shared_lock<std::shared_mutex> FLock;
};
// The per-pixel writer of the current measurement; null without one.
TSDVRWriterAnalysis* LiveSDVRWriter();

TScanner* LiveScanner();
void SetLiveScanner(TScanner* Scanner);
TTCSPCDevice* LiveTCSPC();
void SetLiveTCSPC(TTCSPCDevice* Device);
// The count-rate analysis of the current run (the engine's CountRateMeter unless set here).
TCountRateAnalysis* LiveCountRate();
void SetLiveCountRate(TCountRateAnalysis* Analysis);

// Milliseconds of the steady clock, wrapping at 32 bits; tests set a clock of their own
// (null: the steady clock again).
uint32_t LiveTickCount();
void SetLiveTickSource(uint32_t (*Source)());

}  // namespace vsk

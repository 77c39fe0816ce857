/*
 * Keeps the pointers the live views share in atomics, so a getter reads them without taking a
 * lock; none of the objects is owned here. Replacing the measurement takes the mutex exclusively
 * and so waits until the shared holds are released. A getter alone does not keep its object alive:
 * a thread that goes on using the measurement takes the hold first and reads the pointer after it.
 */
#include "liveview/LiveContext.h"

#include <atomic>
#include <chrono>

#include "engine/CurrentMeasurement.h"
#include "engine/Measurement.h"
#include "engine/SDVRWriterAnalysis.h"

namespace vsk {
namespace {
std::atomic<TMeasurement*> GMeasurement{nullptr};
std::shared_mutex GMeasurementHolds;
std::atomic<TScanner*> GScanner{nullptr};
std::atomic<TTCSPCDevice*> GTCSPC{nullptr};
std::atomic<TCountRateAnalysis*> GCountRate{nullptr};
std::atomic<uint32_t (*)()> GTick{nullptr};
}  // namespace

TMeasurement* LiveMeasurement() { return GMeasurement.load(); }
void SetLiveMeasurement(TMeasurement* Measurement) {
  // Waits for the holds, so a thread that has one itself must not call this.
  std::lock_guard<std::shared_mutex> g(GMeasurementHolds);
  // The count rate set for the views is an analysis of the measurement let go: it goes with it.
  if (Measurement == nullptr) GCountRate = nullptr;
  GMeasurement = Measurement;
}
TLiveMeasurementHold::TLiveMeasurementHold() : FLock(GMeasurementHolds) {}
TSDVRWriterAnalysis* LiveSDVRWriter() {
  TMeasurement* m = GMeasurement.load();
  return m ? dynamic_cast<TSDVRWriterAnalysis*>(m->SDVRWriter()) : nullptr;
}
TScanner* LiveScanner() { return GScanner.load(); }
void SetLiveScanner(TScanner* Scanner) { GScanner = Scanner; }
TTCSPCDevice* LiveTCSPC() {
  if (TTCSPCDevice* d = GTCSPC.load()) return d;
  TMeasurement* m = GMeasurement.load();
  return m ? m->TCSPC() : nullptr;
}
void SetLiveTCSPC(TTCSPCDevice* Device) { GTCSPC = Device; }
TCountRateAnalysis* LiveCountRate() {
  if (TCountRateAnalysis* a = GCountRate.load()) return a;
  return CountRateMeter;
}
void SetLiveCountRate(TCountRateAnalysis* Analysis) { GCountRate = Analysis; }

uint32_t LiveTickCount() {
  if (auto source = GTick.load()) return source();
  using namespace std::chrono;
  // Cutting to 32 bits keeps unsigned differences right across one wrap.
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
void SetLiveTickSource(uint32_t (*Source)()) { GTick = Source; }

}  // namespace vsk

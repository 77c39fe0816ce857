/*
 * Keeps the globals of the current run and the worker behind them. The worker is made by the first
 * MeasRunWorker call; the other functions test GRunWorker itself, so neither creates one. Release
 * goes in order: devices on the worker, then measurement, worker, series and catalog.
 */
#include "engine/CurrentMeasurement.h"

#include <future>
#include "data/VMRCatalog.h"

#include "engine/MeasRunWorker.h"
#include "engine/SeriesMeasurement.h"

namespace vsk {

std::unique_ptr<TMeasurement> CurrentMeasurement;
std::unique_ptr<TSeriesMeasurement> CurrentSeries;
TVMRCatalog* CurrentCatalog = nullptr;
TMeasMode CurrentMeasMode = mmPoint;
TCountRateAnalysis* CountRateMeter = nullptr;
TBinWidths GlobalBinWidth;
bool FirstMeasurement = true;
TScanner* LastImageScanner = nullptr;

namespace {

std::unique_ptr<TMeasRunWorker> GRunWorker;

}  // namespace

TMeasRunWorker& MeasRunWorker() {
  if (!GRunWorker) GRunWorker = std::make_unique<TMeasRunWorker>();
  return *GRunWorker;
}

bool CurrentRunRunning() {
  if (!CurrentMeasurement) return false;
  if (GRunWorker && GRunWorker->Watches(CurrentMeasurement.get())) return GRunWorker->RunRunning();
  return CurrentMeasurement->ReaderRunning();
}

void ReleaseCurrentMeasurement() {
  // The globals are cleared first: whatever a destructor calls sees no half-freed run.
  std::unique_ptr<TMeasurement> measurement = std::move(CurrentMeasurement);
  CountRateMeter = nullptr;
  if (measurement && GRunWorker) {
    // The lambda refers to these locals, so the wait below must outlast its use of them: set_value
    // comes last, after the measurement is unwatched and its devices are released.
    std::promise<void> released;
    GRunWorker->Post("release", [&] {
      GRunWorker->Unwatch(measurement.get());
      measurement->ReleaseDevices();
      released.set_value();
    });
    released.get_future().wait();
  }
  measurement.reset();
  GRunWorker.reset();
  std::unique_ptr<TSeriesMeasurement> series = std::move(CurrentSeries);
  series.reset();
  if (CurrentCatalog != nullptr) ForgetVMRCatalog(CurrentCatalog);
}

}  // namespace vsk

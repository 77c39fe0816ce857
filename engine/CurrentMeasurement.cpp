#include "engine/CurrentMeasurement.h"

#include "data/VMRCatalog.h"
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

void ReleaseCurrentMeasurement() {
  // The globals are cleared first: whatever a destructor calls sees no half-freed run.
  std::unique_ptr<TMeasurement> measurement = std::move(CurrentMeasurement);
  CountRateMeter = nullptr;
  measurement.reset();
  std::unique_ptr<TSeriesMeasurement> series = std::move(CurrentSeries);
  series.reset();
  if (CurrentCatalog != nullptr) ForgetVMRCatalog(CurrentCatalog);
}

}  // namespace vsk

#pragma once
// The state of the current run that the measurement GUI fills and reads around the measurement:
// its measurement object, its series and catalog, its mode, its count-rate analysis and the decay
// bins for its per-pixel writer. GUI thread only.

#include <memory>

#include "engine/Measurement.h"

namespace vsk {

class TCountRateAnalysis;
class TScanner;
class TSeriesMeasurement;
class TVMRCatalog;

// The measurement of the running or last run; the next start or a clear frees it.
extern std::unique_ptr<TMeasurement> CurrentMeasurement;
// The series being run (tiles, time, z, points); null outside a series.
extern std::unique_ptr<TSeriesMeasurement> CurrentSeries;
// The catalog of the current measurement folder, a reference of NewVMRCatalog released with
// ForgetVMRCatalog; null without one.
extern TVMRCatalog* CurrentCatalog;

extern TMeasMode CurrentMeasMode;
// The count-rate analysis of the current run, owned by its measurement; null without one.
extern TCountRateAnalysis* CountRateMeter;
// The bin widths handed to the per-pixel writer of the current run.
extern TBinWidths GlobalBinWidth;
// The scanner of the last started image measurement (not owned); null before the first.
extern TScanner* LastImageScanner;
// No smart bin width set has been computed since the program started.
extern bool FirstMeasurement;

class TMeasRunWorker;
// The worker that runs the devices' part of the current run (created on first use).
TMeasRunWorker& MeasRunWorker();
// Whether the current run still runs: the worker's kept state while it watches the run, else
// whether its reader thread runs (a run started without the worker); never asks a device.
bool CurrentRunRunning();

// At shutdown: the measurement and the series are cleared before they are freed, and the
// catalog reference is released; the run's devices are released on the worker, which then ends.
void ReleaseCurrentMeasurement();

}  // namespace vsk

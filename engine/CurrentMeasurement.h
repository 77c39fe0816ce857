#pragma once
// The state of the current run that the measurement GUI fills and reads around the measurement:
// its mode, its count-rate analysis and the decay bins for its per-pixel writer. GUI thread only.

#include "engine/Measurement.h"

namespace vsk {

class TCountRateAnalysis;

extern TMeasMode CurrentMeasMode;
// The count-rate analysis of the current run, owned by its measurement; null without one.
extern TCountRateAnalysis* CountRateMeter;
// The bin widths handed to the per-pixel writer of the current run.
extern TBinWidths GlobalBinWidth;

}  // namespace vsk

#include "engine/CurrentMeasurement.h"

namespace vsk {

TMeasMode CurrentMeasMode = mmPoint;
TCountRateAnalysis* CountRateMeter = nullptr;
TBinWidths GlobalBinWidth;

}  // namespace vsk

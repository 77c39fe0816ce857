/*
 * Maps the number of a run's stop reason to a fixed English text; a number outside TStopReason,
 * which the int32_t parameter lets through, gives "unknown".
 */
#include "engine/BlockAnalysis.h"

namespace vsk {

const char* StopReasonText(int32_t Reason) {
  switch (Reason) {
    case srNone:
      return "not ended";
    case srEnded:
      return "measurement ended";
    case srUserStop:
      return "stopped by the user";
    case srAnalysisStop:
      return "stopped by an analysis";
    case srDeviceError:
      return "TCSPC read error";
    case srAnalysisError:
      return "analysis error";
    case srForcedStop:
      return "forced stop";
  }
  return "unknown";
}

}  // namespace vsk

#include "ui/measurement/MeasCustomizedRules.h"

#include <algorithm>
#include <cmath>

#include "foundation/CommonFunctions.h"
#include "ui/measurement/MeasGUIRules.h"

namespace vsk {

double CustomLineScanSpeed(int32_t Bar, double ScannerScanSpeed) {
  if (Bar <= 0) return 0;
  if (ScannerScanSpeed > 0.2) return Bar / 10.0 * 0.001;
  if (Bar <= 50) return Bar * 5e-7;
  if (Bar <= 75) return ((Bar - 50) * 5 + 25) * 1e-6;
  return ((Bar - 75) * 50 + 375) * 1e-6;
}

TCustomPIEPlan PlanCustomPIE(const TLaserDriverTiming& Timing, int32_t LasersOn, double Resolution,
                             int32_t SyncDivider) {
  TCustomPIEPlan plan;
  // An unreadable mode is taken as the plain repetition rate.
  const int32_t mode = Timing.ModeRead ? Timing.Mode : 1;
  const int32_t lasers = std::max(LasersOn, 0);
  if (mode == 0 || mode == 1) {
    plan.ModeKnown = true;
    const int32_t f = Timing.FrequencyRead ? Timing.Frequency : 0;
    if (Timing.FrequencyRead && f > 0) {
      if (f > 900000 && SyncDivider < 16) plan.SyncDivider = 16;
      const double period = 1.0 / f;
      // One period spans 10 to 32000 bins; otherwise 1000 of them.
      const double bins = Resolution > 0 ? period / Resolution : HUGE_VAL;
      if (!(bins >= 10 && bins <= 32000)) plan.RequestResolution = period / 1000;
    }
    plan.NumPIEWindows = lasers;
    plan.SyncRate = f > 0 ? f / std::max(lasers, 1) : 0;
    return plan;
  }
  if (mode == 2 && Timing.PeriodRead && Timing.AlexPeriod > 0) {
    plan.ModeKnown = true;
    const double period = Timing.AlexPeriod * 1e-6;
    plan.SyncDivider = 1;
    plan.RequestResolution = period / 1000;
    plan.NumPIEWindows = 2;
    plan.SyncRate = static_cast<int32_t>(std::lround(1.0 / period));
  }
  return plan;
}

std::string CustomDefaultMeasName(TCustomMeasKind Kind, TCustomSeries Series) {
  static const char* const kNames[3][7] = {
      // none, time, multi, z, fast z, tube lens, correction collar
      {"Point", "Pointts", "Pointmp", "Pointzs", "Point", "TubeLens", "CorrCollar"},
      {"LineScan", "LineScants", "LineScanml", "LineScanzs", "", "", ""},
      {"FLIM", "FLIMts", "", "FLIMzs", "FLIMfastz", "", ""},
  };
  if (Kind > cmkImage || Series > csCorrCollar) return {};
  return kNames[Kind][Series];
}

std::string CleanMeasurementName(const std::string& Name) {
  // The separators and control characters go with the other characters a file name cannot
  // hold; leading dots would hide the folder or climb out of the workspace ("..").
  std::string clean = ValidFileName(Name);
  const size_t first = clean.find_first_not_of('.');
  return first == std::string::npos ? std::string() : clean.substr(first);
}

std::string BurstReductionText(double Percent) {
  if (!(Percent > 0)) return {};
  return std::to_string(static_cast<int32_t>(std::lround(std::clamp(Percent, 0.0, 100.0)))) + "%";
}

std::string LineCountText(int64_t Lines) {
  if (Lines <= 9900000) return FormatCountRate(static_cast<int32_t>(std::max<int64_t>(Lines, 0)));
  return FormatFloatFixed(static_cast<double>(Lines) / 1e6, 8, 1) + "M";
}

}  // namespace vsk

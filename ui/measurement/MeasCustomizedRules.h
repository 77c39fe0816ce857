#pragma once
// The customized mode's rules without a window: the line scan's pixel dwell time from its speed
// bar, the PIE windows and TCSPC timing from the laser driver's mode and rate, the default names
// of its measurements per kind and series, and the cleaning of a name a script hands in.

#include <cstdint>
#include <string>

namespace vsk {

// Seconds per pixel of a line scan at speed-bar position `Bar` (0 to 100) on a scanner whose
// scan speed is `ScannerScanSpeed`: 0 at 0; Bar / 10 ms on a slow scanner (above 0.2); else
// 0.5 µs steps up to 50, 5 µs steps from 25 µs up to 75, 50 µs steps from 375 µs above.
double CustomLineScanSpeed(int32_t Bar, double ScannerScanSpeed);

// What the laser driver reports for the PIE set-up; a failed read leaves its flag false.
struct TLaserDriverTiming {
  bool ModeRead = false;
  int32_t Mode = 1;  // 0 and 1: repetition rate, 2: alternating excitation
  bool FrequencyRead = false;
  int32_t Frequency = 0;  // Hz
  bool PeriodRead = false;
  double AlexPeriod = 0;  // µs
};

// The PIE set-up the laser driver's timing asks for, with the TCSPC unit's present resolution
// (seconds) and sync divider.
struct TCustomPIEPlan {
  bool ModeKnown = false;        // false: any other mode, or alternation without a period
  int32_t NumPIEWindows = 0;
  int32_t SyncRate = 0;          // Hz per window
  double RequestResolution = 0;  // seconds; 0 keeps the unit's resolution
  int32_t SyncDivider = -1;      // -1 keeps the unit's divider
};
TCustomPIEPlan PlanCustomPIE(const TLaserDriverTiming& Timing, int32_t LasersOn, double Resolution,
                             int32_t SyncDivider);

// The kinds of measurement of the customized mode.
enum TCustomMeasKind : uint8_t { cmkPoint, cmkLine, cmkImage };
// The series of the settings window as the names know them.
enum TCustomSeries : uint8_t {
  csNoSeries,
  csTimeSeries,
  csMultiSeries,
  csZSeries,
  csFastZSeries,
  csTubeLens,
  csCorrCollar,
};
// The default name of a measurement of that kind in that series; empty where the kind cannot
// run that series.
std::string CustomDefaultMeasName(TCustomMeasKind Kind, TCustomSeries Series);

// A measurement name from outside (a script): what a file name cannot hold, control characters
// and separators, and leading dots go, so the name stays one folder inside the workspace.
std::string CleanMeasurementName(const std::string& Name);

// The burst reduction read-out: empty at 0 % or below, else the value clamped to 0..100 and "%".
std::string BurstReductionText(double Percent);
// The line count read-out: thin-space thousands up to 9,900,000, above that millions with one
// decimal and "M".
std::string LineCountText(int64_t Lines);

}  // namespace vsk

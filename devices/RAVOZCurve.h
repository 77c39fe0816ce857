#pragma once
// The galvo scan curves: turns a scan program whose geometry is filled in into the sample-by-sample
// output curve and the matching line-trigger arrays. The fast axis follows one of two profiles (a
// sweep at constant speed with a smooth turnaround and a fast flyback, or forward and backward
// sweeps with two turnarounds), stretched to the period by linear interpolation and scaled to the
// scan width; the slow axis steps once per line, and a fast z-stack adds a third output that steps
// once per plane, with empty line periods for the Z axis to settle. Also the debug dumps of stack
// curves and triggers, and the routing of this module's log lines to one receiver.

#include <array>
#include <filesystem>
#include <functional>
#include <string>

#include "devices/NIControl.h"

namespace vsk::ni {

// One period of the unidirectional curve in scan widths (0 the scan area's left edge, 1 its right):
// the straight ramp (k - 116) * 0.002 from entry 65 to 667, turnarounds to the extremes
// -0.19061619 (entry 0) and 1.19061619 (entry 732), and the flyback through 0.5 at entry 866.
const std::array<double, 1000>& MonoScanProfile();
// One period of the bidirectional curve: the unidirectional one up to its maximum at 732, then
// mirrored back down (1 again at entry 848, 0 at 1348).
const std::array<double, 1464>& BiScanProfile();
inline constexpr int32_t MaxStackDumpPlanes = 3;

// The profile value of sample k of a period of n samples; past the last entry the last entry.
double InterPolMono(int64_t k, int64_t n);
double InterPolBi(int64_t k, int64_t n);

// Fills IsBi, Offset, LinePoints and NotLinePoints of `Prg`, and with WithArrays also its curve
// (GenArray, for stacks GenArray3D and NumEmptyLines) and its line trigger. WidthCorrection widens
// the fast-axis amplitude by that many volts.
void MakeScanArray(TScanPrg& Prg, double WidthCorrection, bool WithArrays);
void MakeMonoArray(TScanPrg& Prg, double WidthCorrection, bool WithArrays);
void MakeBiArray(TScanPrg& Prg, double WidthCorrection, bool WithArrays);
void MakeMonoArray3D(TScanPrg& Prg, double WidthCorrection, bool WithArrays);
void MakeBiArray3D(TScanPrg& Prg, double WidthCorrection, bool WithArrays);

// Empty curve periods per stack plane for the Z axis to settle; 0 without a base clock or a
// waiting time.
int32_t CalcNumEmptyLines3D(const TScanPrg* Prg);

// Debug dumps of a stack scan into `Folder`, as UTF-16 text files named after the local time.
void WriteGenArrayToFile(const TGenArray3& Points, int64_t Count, const std::filesystem::path& Folder);
void WriteTriggerToFile(const TTrigger& Trigger, int64_t Count, const std::filesystem::path& Folder);
void WriteStackArrays(const TScanPrg* Prg, const std::filesystem::path& Folder);
// Writes ASCII `Text` to `Path` as UTF-16 little-endian code units without a byte-order mark,
// replacing whatever file was there (through a temporary file); false when it cannot be written.
bool WriteDumpFile(const std::filesystem::path& Path, const std::string& Text);

// The one receiver of this module's log lines (null removes it).
using TCurveLogOutput = std::function<void(const std::string&)>;
void RegisterRAVOZCurveLogOutput(TCurveLogOutput Proc);
void ScanLogOut(const std::string& Msg);

}  // namespace vsk::ni

#pragma once
// The measurement page's small rules without a window: the aspect ratios of the custom image
// size, the choices of the TCSPC resolution, the next measurement's name and the series progress.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vsk {

// Rounds halves to even (2.5 gives 2, 3.5 gives 4), into the range of a 32-bit integer (0 for NaN).
int32_t RoundEvenInt(double Value);

// The custom size's aspect ratios, fast pixels / slow pixels, by list index ("1:1", "2:1", "4:1",
// "1:2", "1:4"); 1 for any other index.
double AspectRatioOf(int32_t Index);
inline constexpr int32_t kAspectChoices = 5;
// The index whose ratio is nearest to `Aspect`; on a tie the earlier index.
int32_t NearestAspectIndex(double Aspect);

// The TCSPC resolutions offered for binnings 0 to `MaxBinning` of a device with the base
// resolution `BaseResolution` (seconds): BaseResolution · 2^b each, with an SI prefix, 2 decimals
// and the unit "s" ("250.00 ps"). Empty for a negative upper end.
std::vector<std::string> ResolutionChoices(double BaseResolution, int64_t MaxBinning);

// Whether a character may stand in a file name of the instrument's data folders (neither a
// control character nor one of < > : " / \ | ? *).
bool IsValidFileNameChar(char32_t C);
// The name without the characters a file name cannot hold.
std::string ValidFileName(const std::string& Name);

// ---- Measurement folders and names ----------------------------------------------------------

// The folder of a new measurement: the base folder, the name, "_" and the local time as
// "yyyymmdd-hhnnss". Two starts within one second would share it and overwrite each other's
// raw files, so a name that is taken gets "_1", "_2", … after the time.
std::string NewMeasurementFolder(const std::string& BaseFolder, const std::string& Name,
                                 std::chrono::system_clock::time_point Time);
// What a stored result's name starts with in a series: the step number counted from 1 (Current
// counts from 0), padded with zeros to the digits of Count, and ". " ("03. " for step 3 of 12).
// Empty for Count 0 (no series).
std::string SeriesNamePrefix(int32_t Current, int32_t Count);
// The export target of a photon file: "<export path>/<folder name>.wjf", or with "_1", "_2", …
// before ".wjf" when that file exists.
std::string WJFExportTarget(const std::string& ExportPath, const std::string& FolderName);

}  // namespace vsk

#pragma once
// The measurement page's small rules without a window: the aspect ratios of the custom image
// size, the choices of the TCSPC resolution, the next measurement's name and the series progress.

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

}  // namespace vsk

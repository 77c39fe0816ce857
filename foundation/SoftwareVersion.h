#pragma once
// The program's name, version and release date, as the About box, the log and the scripts tell
// them.

namespace vsk {

inline constexpr char kSoftwareName[] = "Veskaron";
inline constexpr char kSoftwareVersion[] = "2.1.0.9077";
inline constexpr char kSoftwareDate[] = "25.11.2026";

}  // namespace vsk

#pragma once
// Where the program keeps its settings, logs, calibration and list files.

#include <filesystem>
#include <string>

#include "platform/DynamicLibrary.h"

namespace vsk {

// "Dravelund/Veskaron/" under $XDG_DATA_HOME (default ~/.local/share), with a trailing '/'.
std::string CommonDataFolder();

// The data folder, always ending with '/': the folder named by $VESKARON_DATA when that is set;
// otherwise the common folder, unless it does not exist while "data/" beside the executable
// (in `programFolder`) does. Nothing is created here.
std::string FindDataFolder(const std::filesystem::path& programFolder = ProgramFolder());

}  // namespace vsk

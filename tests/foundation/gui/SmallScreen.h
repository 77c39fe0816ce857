#pragma once
// The smallest screen the program supports, for the offscreen platform of a test or of a program
// a test starts.

#include <filesystem>
#include <fstream>
#include <string>

namespace vsk::test {

// A screen of 1280 x 800 whose windows have frames, as a small laptop's: the QT_QPA_PLATFORM
// value of a process started on it, with its description written into `folder`.
inline std::string SmallScreenPlatform(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / "screen.json";
  std::ofstream(file) << R"({"windowFrameMargins": true, "screens": [{"name": "small", "x": 0, "y": 0,
      "width": 1280, "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
  return "offscreen:configfile=" + file.string();
}

}  // namespace vsk::test

#pragma once
// What the benchmarks that start the whole program share: their scratch folders and the lines
// of the program's log.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vsk::bench {

// An empty folder `Name` below the benchmark's own temporary folder `Prefix`_<pid>.
inline std::filesystem::path Scratch(const std::string& Prefix, const std::string& Name) {
  const std::filesystem::path p =
      std::filesystem::temp_directory_path() / (Prefix + "_" + std::to_string(::getpid())) / Name;
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p;
}

// One of the logs in the data folder's "Logs" holds the line.
inline bool LogHas(const std::filesystem::path& Data, const std::string& Line) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(Data / "Logs", ec)) {
    std::ifstream in(e.path());
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    if (text.find(Line) != std::string::npos) return true;
  }
  return false;
}

}  // namespace vsk::bench

#pragma once
// Logs written by the real device-control library for the log viewer's tests: bound from the
// build's folder, told to write its log file, given the lines, and finished, which writes the
// end line and closes the file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/DVDCImport.h"

namespace vsk::test {

struct TLogLine {
  std::string Source;
  TLogSeverity Severity;
  std::string Text;
};

// Registers the sources (id, description), writes the lines and finishes the library. A
// source named in a line but not among `sources` is passed as an unknown handle ("NoID").
inline void WriteLibraryLog(const std::filesystem::path& file,
                            const std::vector<std::pair<std::string, std::string>>& sources,
                            const std::function<void(const std::function<void(const TLogLine&)>&)>& lines) {
  ASSERT_TRUE(LoadLib(VSK_BIN_DIR));
  std::vector<std::pair<std::string, uint64_t>> handles;
  for (const auto& [id, desc] : sources) {
    uint64_t h = 0;
    ASSERT_EQ(DVDC_RegisterLogSource(id, desc, h), 0);
    handles.emplace_back(id, h);
  }
  ASSERT_EQ(DVDC_ConfigureLog(lsDebug, 2, file.string()), 0);
  lines([&](const TLogLine& line) {
    uint64_t handle = 987654;
    for (const auto& [id, h] : handles)
      if (id == line.Source) handle = h;
    DVDC_LogMessage(handle, line.Severity, line.Text);
  });
  CloseLib();
}

inline std::vector<std::string> FileLines(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

inline void WriteLines(const std::filesystem::path& file, const std::vector<std::string>& lines, bool append = false) {
  std::ofstream out(file, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  for (const std::string& l : lines) out << l << "\r\n";
}

}  // namespace vsk::test

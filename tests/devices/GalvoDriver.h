#pragma once
// What the tests of the galvo scan-box driver and of the Tovasel scanner share: the simulated
// library with the box on "Dev1", a data folder of their own (so that no debug settings file of the
// machine is found), and the lines the driver logs and writes to the debugger output.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "devices/NIControl.h"
#include "tests/devices/SimulatedDAQmx.h"
#include "tests/platform/TempFolder.h"

namespace vsk::test {

// Lines of any thread, kept in order.
class LineLog {
 public:
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(FLock);
    FLines.push_back(line);
  }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FLines;
  }
  bool Has(const std::string& line) const {
    const std::vector<std::string> lines = Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  bool HasPrefix(const std::string& prefix) const {
    for (const std::string& line : Lines())
      if (line.rfind(prefix, 0) == 0) return true;
    return false;
  }
  int Count(const std::string& line) const {
    const std::vector<std::string> lines = Lines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(FLock);
    FLines.clear();
  }

 private:
  mutable std::mutex FLock;
  std::vector<std::string> FLines;
};

class GalvoFixture : public ::testing::Test {
 protected:
  GalvoFixture() : FDataEnv("VESKARON_DATA", FData.Path().c_str()) {
    ni::SetDebugOutput([this](const std::string& line) { Debug.Add(line); });
  }
  ~GalvoFixture() override { ni::SetDebugOutput(nullptr); }

  // The levels of the control lines in their order of writing: 10, 24, 26, 25, 16.
  std::vector<int32_t> ControlLines() {
    std::vector<int32_t> levels;
    for (const char* line : {"Dev1/port0/line10", "Dev1/port0/line24", "Dev1/port0/line26",
                             "Dev1/port0/line25", "Dev1/port0/line16"})
      levels.push_back(FSim.Line(line));
    return levels;
  }

  TempFolder FData;
  ScopedEnv FDataEnv;
  SimulatedDAQmx FSim;
  LineLog Debug;
};

}  // namespace vsk::test

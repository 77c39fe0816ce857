#pragma once
// Collects the scanner log lines while it lives, from any thread.

#include <mutex>
#include <string>
#include <vector>

#include "devices/ScannerInterface.h"

namespace vsk::test {

class ScanLog {
 public:
  ScanLog() {
    RegisterScanLogOutput([this](TScanSev sev, const std::string& text) {
      std::lock_guard<std::mutex> lock(FMutex);
      FLines.emplace_back(sev, text);
    });
  }
  ~ScanLog() { RegisterScanLogOutput(nullptr); }
  ScanLog(const ScanLog&) = delete;
  ScanLog& operator=(const ScanLog&) = delete;

  // The number of lines of that severity (any, for -1) that contain `fragment`.
  int Count(const std::string& fragment, int sev = -1) const {
    std::lock_guard<std::mutex> lock(FMutex);
    int n = 0;
    for (const auto& [s, text] : FLines)
      if ((sev < 0 || s == sev) && text.find(fragment) != std::string::npos) ++n;
    return n;
  }
  bool Has(const std::string& fragment, int sev = -1) const { return Count(fragment, sev) > 0; }
  std::string All() const {
    std::lock_guard<std::mutex> lock(FMutex);
    std::string all;
    for (const auto& line : FLines) all += line.second + "\n";
    return all;
  }

 private:
  mutable std::mutex FMutex;
  std::vector<std::pair<TScanSev, std::string>> FLines;
};

}  // namespace vsk::test

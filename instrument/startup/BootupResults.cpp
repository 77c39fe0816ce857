#include "instrument/startup/BootupResults.h"

namespace vsk {

std::vector<std::string> SplitBootMessage(std::string_view Msg) {
  // As a string list reads a text: a line break at the very end adds no empty line.
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < Msg.size(); ++i) {
    if (Msg[i] != '\n' && Msg[i] != '\r') continue;
    lines.emplace_back(Msg.substr(start, i - start));
    if (Msg[i] == '\r' && i + 1 < Msg.size() && Msg[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < Msg.size()) lines.emplace_back(Msg.substr(start));
  return lines;
}

std::vector<TBootupResult>& BootupResults() {
  static std::vector<TBootupResult> results;
  return results;
}

}  // namespace vsk

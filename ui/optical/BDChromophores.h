#pragma once
// The fluorophores the planner chose for each laser line, as the simplified block diagram labels
// them: per selected laser its wavelength and the names (full and short) of its dyes, joined by
// line breaks without repeats. GUI thread.

#include <cstdint>
#include <string>
#include <vector>

namespace vsk {

class TMainBlockDiagram;
class TVirtualChannelSelector;

struct TChromophoreLine {
  int32_t WL = 0;
  std::string Names;
  std::string ShortNames;
  bool operator==(const TChromophoreLine&) const = default;
};
std::vector<TChromophoreLine> ChromophoreLinesOf(const TVirtualChannelSelector& VCS);

// Empties the diagram's labels, then labels each selected laser line.
void SetChromophores(TMainBlockDiagram& Diagram, const TVirtualChannelSelector& VCS);

}  // namespace vsk

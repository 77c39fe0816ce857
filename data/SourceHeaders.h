#pragma once
// The headers of a data object and of its sources, as far as they are read, each once.

#include <unordered_set>
#include <vector>

#include "data/VMRObject.h"

namespace vsk {

template <class F>
void ForEachReadHeader(TVMRObject& object, F&& visit) {
  std::unordered_set<const TVMRObject*> seen;
  std::vector<TVMRObject*> open{&object};
  while (!open.empty()) {
    TVMRObject* o = open.back();
    open.pop_back();
    if (!seen.insert(o).second) continue;
    if (const THeaderEntries* header = o->HeaderEntries()) visit(*header);
    open.insert(open.end(), o->Sources().begin(), o->Sources().end());
  }
}

}  // namespace vsk

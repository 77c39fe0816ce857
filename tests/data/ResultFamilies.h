#pragma once
// The series, FRAP, time-trace, burst, histogrammer and RGB results in the round trip of the
// stored classes: one filled object of each class, and the text of what their getters give.

#include <functional>
#include <sstream>
#include <utility>
#include <vector>

#include "data/VMRCatalog.h"

namespace vsk::test {

// Receives an object whose file must hold these tags in this order.
using TNoteFormat = std::function<void(TVMRObject*, std::vector<std::pair<const char*, THeaderTypes>>)>;

void BuildResultFamilies(TVMRCatalog& catalog, const TNoteFormat& format);
void DescribeResultFamilies(TVMRObject& object, std::ostringstream& out);

}  // namespace vsk::test

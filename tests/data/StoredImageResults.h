#pragma once
// The image results of the stored-classes table: one object of each class filled with values of
// its own (with the images, decays and fits it links), and the text that describes what their
// getters give.

#include <functional>
#include <sstream>
#include <utility>
#include <vector>

#include "data/VMRCatalog.h"

namespace vsk::test {

using TTagFormat = std::vector<std::pair<const char*, THeaderTypes>>;
// Receives an object whose stored tags must stand in the file in this order, with these types.
using TFormatSink = std::function<void(TVMRObject*, TTagFormat)>;

void BuildImageResults(TVMRCatalog& catalog, const TFormatSink& format);
void DescribeImageResult(TVMRObject& object, std::ostringstream& out);

}  // namespace vsk::test

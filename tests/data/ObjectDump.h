#pragma once
// A text description of data objects (class, identity, sources, every header tag and the values
// their getters give), so that an object written in one process can be compared with what
// another process reads back.

#include <string>

#include "data/VMRCatalog.h"

namespace vsk::test {

std::string DescribeObject(TVMRObject& object);
// Every saved object of the catalog, in catalog order.
std::string DescribeCatalog(TVMRCatalog& catalog);

}  // namespace vsk::test

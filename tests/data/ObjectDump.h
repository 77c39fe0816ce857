#pragma once
// A text description of data objects (class, identity, sources, every header tag and the values
// their getters give), so that an object written in one process can be compared with what
// another process reads back.

#include <string>

#include "data/VMRCatalog.h"

namespace vsk::test {

// Without `withTags` only what the getters give, not the tags as they stand.
std::string DescribeObject(TVMRObject& object, bool withTags = true);
// Every saved object of the catalog, in catalog order.
std::string DescribeCatalog(TVMRCatalog& catalog);

}  // namespace vsk::test

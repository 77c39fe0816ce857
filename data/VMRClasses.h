#pragma once
// The data module's own data-object classes, in the order their modules register them.

#include <vector>

#include "data/VMRObject.h"

namespace vsk {

std::vector<TVMRClass> BuiltInVMRClasses();

}  // namespace vsk

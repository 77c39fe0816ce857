#include "engine/SDVRFormat.h"

#include <mutex>

#include "data/HeaderEntries.h"

namespace vsk {

void RegisterSDVRFastLoadTags() {
  static std::once_flag once;
  std::call_once(once, [] { AddFastLoadTag(kSDVRPrevImageLink); });
}

namespace {
// At start-up, so that every header of the program places the tag among the fast-load ones.
[[maybe_unused]] const bool kRegistered = (RegisterSDVRFastLoadTags(), true);
}  // namespace

}  // namespace vsk

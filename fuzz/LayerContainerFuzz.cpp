// The multi-layer image container's file: a stream that reads is all container, its counts and
// sizes read as they stand: written again the container takes exactly the stream's bytes, and
// reads back to what it wrote. A stream that does not read says why.

#include <sstream>
#include <string>

#include "data/Vadavavev.h"
#include "fuzz/FuzzSupport.h"

namespace vsk::fuzz {

namespace {

std::string Written(const TVadavavev& container) {
  std::ostringstream out;
  Check(NoThrow("writing a container", [&] { return container.AddToStream(out); }), "a container writes");
  return out.str();
}

}  // namespace

int FuzzLayerContainer(const uint8_t* data, size_t size) {
  AllocationBound bound(size);
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::string error;
  const std::unique_ptr<TVadavavev> container =
      NoThrow("reading a container", [&] { return TVadavavev::GetFromStream(in, &error); });
  if (!container) {
    Check(!error.empty(), "a stream that does not read says why");
    return 0;
  }
  const std::string written = Written(*container);
  Check(written.size() == size, "a container that reads takes all of its stream");
  std::istringstream again(written);
  const std::unique_ptr<TVadavavev> reread =
      NoThrow("reading a written container", [&] { return TVadavavev::GetFromStream(again, &error); });
  Check(reread != nullptr, "a written container reads: " + error);
  Check(Written(*reread) == written, "a written container reads back to what it wrote");
  return 0;
}

}  // namespace vsk::fuzz

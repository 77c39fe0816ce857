// A whole per-pixel photon file ".sdvr" opened by the loader: a file it refuses says why; of a
// file it opens every getter answers without raising, nothing larger than the file (or one
// scan line of decays) is allocated, and the decay of the whole run is the sum of the decays of
// its lines.

#include <algorithm>

#include "engine/SDVRLoader.h"
#include "fuzz/FuzzSupport.h"

namespace vsk::fuzz {

int FuzzSDVRFile(const uint8_t* data, size_t size) {
  ScratchFolder scratch;
  const std::string path = scratch.Write("run.sdvr", data, size);
  // One line of decays, the widest the format allows, is what any read needs at least.
  AllocationBound bound(size, 16, sizeof(THistogram) * kSDVRMaxPixels * 2);
  TSDVRLoader loader(path);
  if (!loader.IsValidFile()) {
    Check(!loader.LastErrorMessage().empty(), "a file the loader refuses says why");
    return 0;
  }
  NoThrow("the loader's getters", [&] {
    (void)loader.GetCRCStatus();
    (void)loader.GetPreviewBitmap();
    (void)loader.NumFrames();
    return 0;
  });
  THistogram64 overall{};
  Check(NoThrow("the overall decay", [&] { return loader.GetOverallDecay(-1, -1, overall); }),
        "a file that opened gives its overall decay: " + loader.LastErrorMessage());
  // Every listed line takes at least eight bytes of the directory; the lines after the listed
  // ones hold nothing.
  const int64_t lines = std::min<int64_t>(loader.ImageSize().cy, static_cast<int64_t>(size / 8) + 1);
  THistogram64 summed{};
  THistogramLine line;
  for (int64_t y = 0; y < lines; ++y) {
    if (!NoThrow("a line decay", [&] { return loader.GetLineDecay(-1, static_cast<int32_t>(y), -1, line); }))
      continue;
    for (const THistogram& pixel : line)
      for (size_t k = 0; k < summed.size(); ++k) summed[k] += pixel.Data[k];
  }
  Check(summed == overall, "the overall decay is the sum of the decays of the lines");
  return 0;
}

}  // namespace vsk::fuzz

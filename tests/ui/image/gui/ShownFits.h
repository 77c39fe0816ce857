#pragma once
// What a lifetime window's frame shows, as text, for tests that compare two opens of the same
// photons: every value of every model of the whole-image fit, and a hash of the bits of every
// layer of the frame (the pixel fits' and the phasor's), by name (the fit and the phasor run side
// by side: either may join the frame first).

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fitting/InitFLIMBase.h"
#include "fitting/ModelDataExp.h"
#include "ui/image/ImageFrames.h"

namespace vsk::test {

inline std::string ShownFits(TImageFrame& Frame) {
  std::string text;
  char buf[64];
  if (TDecayData* data = Frame.GetDecayData(0); data && data->OverallFit()) {
    const TInitFLIMBase& fit = *data->OverallFit();
    for (int32_t i = 0; i < fit.Count(); ++i) {
      TModelDataExp* m = fit.GetModelData(i);
      for (int32_t p = 0; m && p < m->NumPar(); ++p) {
        std::snprintf(buf, sizeof buf, " %a", static_cast<double>(m->FitParam(p)->FittedValue));
        text += buf;
      }
      text += "\n";
    }
  }
  std::vector<std::string> layers;
  for (int32_t l = 0; l < Frame.Count(); ++l) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const auto& column : Frame.Items(l)->Data())
      for (float v : column) hash = (hash ^ std::bit_cast<uint32_t>(v)) * 0x100000001B3ull;
    std::snprintf(buf, sizeof buf, " %016llx\n", static_cast<unsigned long long>(hash));
    layers.push_back(Frame.Items(l)->Name() + buf);
  }
  std::sort(layers.begin(), layers.end());
  for (const std::string& l : layers) text += l;
  return text;
}

}  // namespace vsk::test

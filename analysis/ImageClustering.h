#pragma once
// The clustering of an image frame's pixels by the amplitudes of a channel's lifetime fit.

#include <cstdint>
#include <memory>

#include "analysis/ClusterThread.h"

namespace vsk {

class TImageFrame;

// Starts a clustering of the pixels by their amplitudes of the channel's lifetime fit, for
// kMin .. kMax clusters (one more each, as the weakest cluster is dropped). Null without a fit,
// or when the frame's component count is not the fit's.
std::unique_ptr<TClusterThread> ClusterDecays(TImageFrame* frame, int32_t ch, int32_t kMin, int32_t kMax);

}  // namespace vsk

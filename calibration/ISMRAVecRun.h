#pragma once
// One whole computation of the detector array's reassignment vectors from its 23 intensity
// images, as the lifetime analysis window asks for it: the correlation with the centre pixel on
// the OpenCL device and the grid fit, waited for on the caller's thread.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vsk {

using TISMVectorList = std::vector<std::pair<double, double>>;  // (first index, second index) per pixel

// Correlates the channels marked in `correlated` with channel `reference` and fits the grid;
// `grid` and `raw` get 23 vectors in image pixels. `idle` runs every 25 ms while the run goes on
// (the window keeps its events flowing there). False with the reason in `error` when the run
// could not correlate.
bool ComputeISMRAVectors(const std::vector<std::vector<std::vector<int64_t>>>& cube, int32_t reference,
                         const std::vector<bool>& correlated, TISMVectorList& grid, TISMVectorList& raw,
                         const std::function<void()>& idle, std::string* error = nullptr);

}  // namespace vsk

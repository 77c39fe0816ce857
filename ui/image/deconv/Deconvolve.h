#pragma once
// The deconvolution of an intensity image with the parameters of a view: Richardson-Lucy on
// the OpenCL device in a worker thread, the image decimated by the binning before and
// replicated after; the caller's thread waits, showing progress through the hooks below.

#include <cstdint>
#include <functional>
#include <string>

#include "data/DeconvPar.h"
#include "data/VMRPixelatedValue.h"

namespace vsk {

// `image` indexed [x][y]; `resolution` in pixels per nanometre (0.001 / pixel size in
// micrometres), `binning` the decimation step. `decPar` takes the parameters the deconvolution
// ended with; a stop, or a device that could not be set up, returns the input and switches
// the deconvolution off in them.
TSingleMatrix Deconvolve(const TSingleMatrix& image, TDeconvParBase& decPar, double resolution, int32_t binning);

// The progress panel of the waiting thread; the GUI installs it, without one nothing is shown.
struct TDeconvProgress {
  std::function<void(const std::string& title)> Start;  // range 0 .. 100, with a stop button
  std::function<void(int32_t percent)> Update;
  std::function<bool()> StopPressed;                     // also processes pending GUI events
  std::function<void()> Finish;
};
void SetDeconvProgress(TDeconvProgress progress);

}  // namespace vsk

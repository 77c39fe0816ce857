#pragma once
// The deconvolution of an intensity image with the parameters of a view. Until the iterative
// deconvolution is written, every call returns a copy of the image, which is what it gives
// without iterations.

#include <cstdint>

#include "data/DeconvPar.h"
#include "data/VMRPixelatedValue.h"

namespace vsk {

// `image` indexed [x][y]; `scale` is 0.001 / pixel size in micrometres, `binning` the binning
// of the data (a block of binning x binning pixels per value). `decPar` takes the parameters
// the deconvolution ended with.
TSingleMatrix Deconvolve(const TSingleMatrix& image, TDeconvParBase& decPar, double scale, int32_t binning);

}  // namespace vsk

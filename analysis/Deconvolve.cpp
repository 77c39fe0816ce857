/*
 * Hands the image back as a copy and leaves decPar as it came.
 */
#include "analysis/Deconvolve.h"

namespace vsk {

TSingleMatrix Deconvolve(const TSingleMatrix& image, TDeconvParBase& decPar, double scale, int32_t binning) {
  (void)decPar;
  (void)scale;
  (void)binning;
  return image;
}

}  // namespace vsk

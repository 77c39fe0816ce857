#pragma once
// The convolution of an image with a small kernel on the OpenCL device, set up once for an
// image size and kernel and run as often as the deconvolution needs it; and the normalised
// Gaussian kernel of a point-spread function.

#include <cstdint>
#include <memory>
#include <vector>

#include "data/DoublePoint.h"
#include "data/VMRPixelatedValue.h"
#include "fitting/opencl/OpenCLDevice.h"

namespace vsk {

// The Gaussian of the FWHM (in pixels, at least one) as a matrix [column][row], cut where it
// falls below 0.001 of its peak and to trunc((N - 1) / 2) cells of an image of N pixels (at
// least one); the rows never outnumber the columns. Centred on the middle cell, as the device
// convolves, so that a cut kernel does not shift the image. Sums to 1.
TSingleMatrix CreateKernelvec(TDoublePoint fwhm, int32_t nx, int32_t ny);

class TImageGPUConv {
 public:
  TImageGPUConv(int32_t nx, int32_t ny, TDoublePoint fwhm);
  // A kernel of the caller's, [column][row]; an empty one leaves the object unusable.
  TImageGPUConv(int32_t nx, int32_t ny, const TSingleMatrix& kernel);
  ~TImageGPUConv();
  TImageGPUConv(const TImageGPUConv&) = delete;
  TImageGPUConv& operator=(const TImageGPUConv&) = delete;

  bool IsInitialized() const { return Fsuccess; }
  // Both arrays of exactly nx * ny values, flattened row by row; they may be the same.
  bool RunConvolution(const std::vector<float>& inArray, std::vector<float>& outArray);
  int32_t Kernelwidthx() const { return FKernelwidthx; }
  int32_t Kernelwidthy() const { return FKernelwidthy; }
  const std::vector<float>& Kernelvec() const { return Fkernelvec; }
  bool Separable() const { return FSeparable; }

 private:
  void SetKernel(const TSingleMatrix& kernel);
  bool InitGPUConv();

  int32_t FKernelwidthx = 0;
  int32_t FKernelwidthy = 0;
  std::unique_ptr<TCLContext> FGPUContext;
  std::unique_ptr<TCLCommandQueue> FGPUCommandQueue;
  std::unique_ptr<TCLKernel> FGPUKernel;
  std::vector<float> Fkernelvec;  // row * width + column
  bool Fsuccess = false;
  int32_t FNx = 0;
  int32_t FNy = 0;
  std::unique_ptr<TCLBuffer> FKernelBuffer, FDataBuffer, FInBuffer, FOutBuffer;
  // A kernel that is a product of a column and a row profile runs as two passes along x and y.
  bool FSeparable = false;
  std::vector<float> FColumnWeights, FRowWeights;
  std::unique_ptr<TCLKernel> FKernelX, FKernelY;
  std::unique_ptr<TCLBuffer> FColumnBuffer, FRowBuffer, FTmpBuffer;
};

}  // namespace vsk

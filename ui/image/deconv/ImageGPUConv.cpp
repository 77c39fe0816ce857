/*
 * Convolves images with a fixed kernel through OpenCL. The constructor flattens the kernel, tests
 * whether it splits into two one-dimensional profiles, and creates the context, queue, buffers and
 * device kernels; RunConvolution then only uploads an image, executes and reads back. Separable
 * kernels run as an x pass and a y pass, others as one two-dimensional pass. Any failure in the
 * basic set-up leaves the object uninitialised, and RunConvolution then returns false.
 */
#include "ui/image/deconv/ImageGPUConv.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "fitting/opencl/ProgramStore.h"

namespace vsk {

namespace {

// The cells of one axis: the size where the Gaussian has fallen below 0.001 (2u + 3), or 0.
int32_t AxisSize(double w, int32_t n) {
  // With w = 3, which is a FWHM of about 5 pixels, exp(-(u/w)^2) first drops below 0.001 at u = 8,
  // giving 19 cells. Zero means that the limit was not reached within 2n - 1 steps, and the caller
  // then takes the largest size it allows.
  for (int32_t u = 0; u <= 2 * n - 1; ++u)
    if (std::exp(-std::pow(u / w, 2)) < 0.001) return 2 * u + 3;
  return 0;
}

}  // namespace

TSingleMatrix CreateKernelvec(TDoublePoint fwhm, int32_t nx, int32_t ny) {
  const double fx = std::max(fwhm.X, 1.0), fy = std::max(fwhm.Y, 1.0);
  // Converts the full width at half maximum to the w of exp(-(d/w)^2): at d = fwhm / 2 the
  // exponent is -ln 2, so the value is one half.
  const double wx = std::max(fx / (2 * std::sqrt(std::log(2.0))), 1e-6);
  const double wy = std::max(fy / (2 * std::sqrt(std::log(2.0))), 1e-6);
  // Integer division: an image of 20 pixels allows at most 9 cells. A side of 1 or 2 pixels gives
  // 0, which the later lower bound raises to 1.
  const int32_t hx = std::max(nx - 1, 0) / 2, hy = std::max(ny - 1, 0) / 2;
  int32_t sizeX = AxisSize(wx, nx);
  if (sizeX == 0) sizeX = hx;
  sizeX = std::max(std::min(sizeX, hx), 1);
  int32_t sizeY = AxisSize(wy, ny);
  if (sizeY == 0) sizeY = hy;
  // sizeX is already at least 1 here, which std::clamp needs for its lower bound not to exceed the
  // upper one. The x size must therefore be settled first.
  sizeY = std::clamp(sizeY, 1, sizeX);
  // The device takes the middle cell as the centre; a kernel cut to fewer cells keeps its
  // peak there instead of at the uncut centre.
  const double cx = sizeX / 2, cy = sizeY / 2;
  TSingleMatrix k(static_cast<size_t>(sizeX), std::vector<float>(static_cast<size_t>(sizeY)));
  double sum = 0;
  for (int32_t i = 0; i < sizeX; ++i)
    for (int32_t j = 0; j < sizeY; ++j) {
      const double v = std::exp(-std::pow((cx - i) / wx, 2) - std::pow((cy - j) / wy, 2));
      k[static_cast<size_t>(i)][static_cast<size_t>(j)] = static_cast<float>(v);
      sum += v;
    }
  // Dividing by the sum taken over the cut kernel, not by the analytic integral, keeps the total
  // at 1 whatever was cut off.
  for (auto& col : k)
    for (float& v : col) v = static_cast<float>(v / sum);
  return k;
}

TImageGPUConv::TImageGPUConv(int32_t nx, int32_t ny, TDoublePoint fwhm) : FNx(nx), FNy(ny) {
  if (nx <= 0 || ny <= 0) return;
  // The kernel must be set before InitGPUConv, which sizes the kernel buffers from it and reads
  // the result of the separability test.
  SetKernel(CreateKernelvec(fwhm, nx, ny));
  Fsuccess = InitGPUConv();
}

TImageGPUConv::TImageGPUConv(int32_t nx, int32_t ny, const TSingleMatrix& kernel) : FNx(nx), FNy(ny) {
  if (nx <= 0 || ny <= 0 || kernel.empty() || kernel[0].empty()) return;
  SetKernel(kernel);
  Fsuccess = InitGPUConv();
}

TImageGPUConv::~TImageGPUConv() = default;

// Turns [column][row] into a row-by-row array. The first column fixes the height; shorter columns
// are filled up with zeros and longer ones are cut.
void TImageGPUConv::SetKernel(const TSingleMatrix& kernel) {
  FKernelwidthx = static_cast<int32_t>(kernel.size());
  FKernelwidthy = static_cast<int32_t>(kernel[0].size());
  Fkernelvec.assign(static_cast<size_t>(FKernelwidthx) * static_cast<size_t>(FKernelwidthy), 0.0f);
  for (int32_t c = 0; c < FKernelwidthx; ++c)
    for (int32_t r = 0; r < FKernelwidthy && r < static_cast<int32_t>(kernel[static_cast<size_t>(c)].size());
         ++r)
      Fkernelvec[static_cast<size_t>(r * FKernelwidthx + c)] =
          kernel[static_cast<size_t>(c)][static_cast<size_t>(r)];
  // The profiles are the margins; the kernel is their product (over its sum) when it is one.
  const auto kx = static_cast<size_t>(FKernelwidthx), ky = static_cast<size_t>(FKernelwidthy);
  FColumnWeights.assign(kx, 0.0f);
  FRowWeights.assign(ky, 0.0f);
  double total = 0, peak = 0;
  for (size_t r = 0; r < ky; ++r)
    for (size_t c = 0; c < kx; ++c) {
      const float v = Fkernelvec[r * kx + c];
      FColumnWeights[c] += v;
      FRowWeights[r] += v;
      total += v;
      peak = std::max(peak, std::fabs(static_cast<double>(v)));
    }
  // A total of zero or less rules out the split, which also keeps the division below from dividing
  // by zero.
  FSeparable = total > 0;
  // For k = a[c] * b[r] the margins are a[c] * B and b[r] * A and the total is A * B, so margin
  // times margin over total gives k back. The tolerance is relative to the largest absolute value,
  // because cells near zero would fail a test relative to themselves.
  for (size_t r = 0; r < ky && FSeparable; ++r)
    for (size_t c = 0; c < kx && FSeparable; ++c)
      FSeparable =
          std::fabs(Fkernelvec[r * kx + c] - FColumnWeights[c] * FRowWeights[r] / total) <= 1e-5 * peak;
}

// Builds the two-dimensional path first and demands all of it; the separable path is an extra
// whose failure only clears FSeparable. The constant data, meaning sizes, kernel and profiles, are
// uploaded once here, leaving just the image for each run.
bool TImageGPUConv::InitGPUConv() {
  try {
    TCLDevice* device = OpenCLDevice();
    if (!device) {
      GPULog(gsError, "OpenclDevice is mising");
      return false;
    }
    FGPUContext = device->CreateContext();
    if (!FGPUContext || !FGPUContext->Valid()) {
      GPULog(gsError, "GPUContext is mising");
      return false;
    }
    FGPUCommandQueue = device->CreateCommandQueue(*FGPUContext);
    if (!FGPUCommandQueue || !FGPUCommandQueue->Valid() || FGPUCommandQueue->Status != CL_SUCCESS) {
      GPULog(gsError, "Img Deconv: Commandqueue  issue");
      return false;
    }
    std::unique_ptr<TCLProgram> program = GPUProgs().GetGPUProgContext(*FGPUContext, PROG_ConvVec);
    if (program) FGPUKernel = program->CreateKernel("ConvImg");
    if (program && FSeparable) {
      FKernelX = program->CreateKernel("ConvImgX");
      FKernelY = program->CreateKernel("ConvImgY");
      FSeparable = FKernelX && FKernelX->Valid() && FKernelY && FKernelY->Valid();
    }
    const size_t n = static_cast<size_t>(FNx) * static_cast<size_t>(FNy);
    // The device kernels receive the image and kernel sizes in this order, from one buffer that
    // all three share.
    const int32_t par[4] = {FNx, FNy, FKernelwidthx, FKernelwidthy};
    bool ok = FGPUKernel && FGPUKernel->Valid() && FGPUKernel->Status == CL_SUCCESS;
    if (ok) {
      FInBuffer = device->CreateBuffer(*FGPUContext, CL_MEM_READ_ONLY, n * sizeof(float));
      FKernelBuffer = device->CreateBuffer(*FGPUContext, CL_MEM_READ_ONLY, Fkernelvec.size() * sizeof(float));
      FOutBuffer = device->CreateBuffer(*FGPUContext, CL_MEM_WRITE_ONLY, n * sizeof(float));
      FDataBuffer = device->CreateBuffer(*FGPUContext, CL_MEM_READ_ONLY, sizeof(par));
      ok = FInBuffer && FInBuffer->Valid() && FKernelBuffer && FKernelBuffer->Valid() && FOutBuffer &&
           FOutBuffer->Valid() && FDataBuffer && FDataBuffer->Valid() &&
           FGPUCommandQueue->Write(*FDataBuffer, par, sizeof(par)) &&
           FGPUCommandQueue->Write(*FKernelBuffer, Fkernelvec.data(), Fkernelvec.size() * sizeof(float)) &&
           FGPUKernel->SetArg(0, *FKernelBuffer) && FGPUKernel->SetArg(1, *FInBuffer) &&
           FGPUKernel->SetArg(2, *FOutBuffer) && FGPUKernel->SetArg(3, *FDataBuffer);
    }
    if (ok && FSeparable) {
      FColumnBuffer =
          device->CreateBuffer(*FGPUContext, CL_MEM_READ_ONLY, FColumnWeights.size() * sizeof(float));
      FRowBuffer = device->CreateBuffer(*FGPUContext, CL_MEM_READ_ONLY, FRowWeights.size() * sizeof(float));
      FTmpBuffer = device->CreateBuffer(*FGPUContext, CL_MEM_READ_WRITE, n * sizeof(float));
      // Both passes are chained through FTmpBuffer: x reads the input and writes it, y reads it
      // and writes the same output buffer that the two-dimensional kernel uses, so reading the
      // result does not depend on the path.
      FSeparable =
          FColumnBuffer && FColumnBuffer->Valid() && FRowBuffer && FRowBuffer->Valid() && FTmpBuffer &&
          FTmpBuffer->Valid() &&
          FGPUCommandQueue->Write(*FColumnBuffer, FColumnWeights.data(),
                                  FColumnWeights.size() * sizeof(float)) &&
          FGPUCommandQueue->Write(*FRowBuffer, FRowWeights.data(), FRowWeights.size() * sizeof(float)) &&
          FKernelX->SetArg(0, *FColumnBuffer) && FKernelX->SetArg(1, *FInBuffer) &&
          FKernelX->SetArg(2, *FTmpBuffer) && FKernelX->SetArg(3, *FDataBuffer) &&
          FKernelY->SetArg(0, *FRowBuffer) && FKernelY->SetArg(1, *FTmpBuffer) &&
          FKernelY->SetArg(2, *FOutBuffer) && FKernelY->SetArg(3, *FDataBuffer);
    }
    if (!ok || FGPUKernel->Status != CL_SUCCESS || FGPUCommandQueue->Status != CL_SUCCESS) {
      GPULog(gsError, "Img Deconv: Commandqueue or Kernel issue");
      return false;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TImageGPUConv::RunConvolution(const std::vector<float>& inArray, std::vector<float>& outArray) {
  const size_t n = static_cast<size_t>(FNx) * static_cast<size_t>(std::max(FNy, 0));
  // Both arrays must already have the full size; outArray is not resized here.
  if (!Fsuccess || inArray.size() != n || outArray.size() != n) return false;
  try {
    if (!FGPUCommandQueue->Write(*FInBuffer, inArray.data(), n * sizeof(float))) return false;
    // The x pass has to come first because the y pass reads what it left in FTmpBuffer. Each pass
    // runs one work item per pixel.
    const bool run =
        FSeparable ? FGPUCommandQueue->Execute(*FKernelX, {n}) && FGPUCommandQueue->Execute(*FKernelY, {n})
                   : FGPUCommandQueue->Execute(*FGPUKernel, {n});
    return run && FGPUCommandQueue->Read(*FOutBuffer, outArray.data(), n * sizeof(float));
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace vsk

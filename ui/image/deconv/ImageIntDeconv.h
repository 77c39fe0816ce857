#pragma once
// The Richardson-Lucy deconvolution of one intensity image with a Gaussian point-spread
// function, run in a worker thread of its own: the convolutions on the OpenCL device, optional
// roughness regularisation and an automatic stop rule.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "ui/image/deconv/ImageGPUConv.h"
#include "data/DeconvPar.h"

namespace vsk {

class TImageIntDeconv {
 public:
  // aImage [x][y]; resolution in pixels per nanometre. Nothing runs before Start.
  TImageIntDeconv(const TSingleMatrix& aImage, const TDeconvParBase& deconvPar, double resolution);
  ~TImageIntDeconv();
  TImageIntDeconv(const TImageIntDeconv&) = delete;
  TImageIntDeconv& operator=(const TImageIntDeconv&) = delete;

  void Start();
  void Terminate() { FTerminated.store(true); }
  void WaitFor();
  bool Finished() const { return FFinished.load(); }
  bool Terminated() const { return FTerminated.load(); }
  int32_t Progress() const { return FProgress.load(); }
  bool IsInitialized() const { return FGPUisInitialized; }
  // The parameters the run ended with: the stop rule's iteration count.
  const TDeconvParBase& DeconvPar() const { return *FDeconvPar; }
  // Empty until a run completed; [x][y].
  const TSingleMatrix& ResPic() const { return FResPic; }
  // The run in the calling thread.
  void Execute();

 private:
  std::vector<float> FImageVec;  // y * nx + x
  std::unique_ptr<TDeconvParBase> FDeconvPar;
  TSingleMatrix FResPic;
  std::unique_ptr<TImageGPUConv> FConv;
  int32_t FNx = 0;
  int32_t FNy = 0;
  std::atomic<int32_t> FProgress{0};
  bool FGPUisInitialized = false;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  std::thread FThread;
};

// The derivative of Good's roughness of u (nx by ny, row by row) into g.
void GRReg(const std::vector<float>& u, int32_t nx, int32_t ny, std::vector<float>& g);

}  // namespace vsk

#pragma once
// The refit of one decay's background and amplitudes with every lifetime held at a model's
// value, on the OpenCL device and in the caller's thread: the decay-fit view runs it while a
// lifetime marker is dragged. The results go into the caller's model.

#include <cstdint>
#include <vector>

#include "fitting/pixel/PixelatedBaseFitter.h"

namespace vsk {

// Hands out the one decay.
class TInputHandleSPF : public TInputHandler {
 public:
  explicit TInputHandleSPF(std::vector<float> decay);
  bool LoadFLimDecay(int32_t run, int32_t numKernel, int32_t decayLength, std::vector<float>& inputArray,
                     int32_t& numLoadedDecays, int32_t& inputIdx) override;
  std::vector<float> Decay;
};

// Writes background, amplitudes and chi-square into the model.
class TOutPutHandleSPF : public TOutPutHandler {
 public:
  explicit TOutPutHandleSPF(TModelDataExp* model) : FModelData(model) {}
  void FillOutPut(const std::vector<float>& outArray, int32_t numberRun, int32_t numKernel,
                  TFitBufferType bufferType) override;

 private:
  TModelDataExp* FModelData;
};

class TSinglePixelFit : public TPixelatedBaseFitter {
 public:
  // allowNegAmpl lets the least-squares program of long decays fit negative amplitudes.
  TSinglePixelFit(TModelDataExp* initData, const std::vector<float>& decay, const std::vector<int32_t>& binning,
                  const std::vector<int32_t>& decayMask, double resolution, bool issmartBinned, bool allowNegAmpl);
  bool CheckDataforFit() override;
  void FillLayout();
  const std::vector<int32_t>& RoundedDecay() const { return ADecay; }

 private:
  bool FissmartBinned = false;
  TModelDataExp* FModelData = nullptr;
  std::vector<int32_t> ADecay;
};

}  // namespace vsk

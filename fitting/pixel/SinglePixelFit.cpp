/*
 * Refits one decay with the lifetimes held fixed. The constructor checks the input, rounds the
 * decay to whole counts, takes start values from the model's current parameters and creates the
 * two handlers. The input handler gives out the same stored decay for whatever run is asked, and
 * the output handler writes results back into the caller's model. A failed check returns before
 * either handler exists.
 */
#include "fitting/pixel/SinglePixelFit.h"

#include <cmath>

#include "fitting/ModelData.h"

namespace vsk {

TInputHandleSPF::TInputHandleSPF(std::vector<float> decay) : Decay(std::move(decay)) {
  FNumCurves = 1;
  FNumRuns = 1;
  FNumKernelPerRun = 1;
}

bool TInputHandleSPF::LoadFLimDecay(int32_t run, int32_t numKernel, int32_t decayLength,
                                    std::vector<float>& inputArray, int32_t& numLoadedDecays, int32_t& inputIdx) {
  (void)run;
  (void)decayLength;
  inputArray = Decay;
  inputIdx = 0;
  numLoadedDecays = numKernel;
  return true;
}

void TOutPutHandleSPF::FillOutPut(const std::vector<float>& outArray, int32_t numberRun, int32_t numKernel,
                                  TFitBufferType bufferType) {
  (void)numberRun;
  (void)numKernel;
  if (!FModelData || outArray.empty()) return;
  if (bufferType == fbLT) {
    const int32_t numExp = FModelData->NumExp();
    // Background sits at 0 and the amplitudes follow, so two exponentials need three values; a
    // shorter buffer leaves the model untouched.
    if (static_cast<int32_t>(outArray.size()) < numExp + 1) return;
    FModelData->SetBgr(outArray[0]);
    // The deviations are zeroed so that those of an earlier fit don't stay beside the new values.
    FModelData->SetBgrStd(0);
    for (int32_t i = 0; i < numExp; ++i) {
      FModelData->SetFAmplitude(i, outArray[static_cast<size_t>(i) + 1]);
      FModelData->SetFAmplitudeStd(i, 0);
      FModelData->SetLifetimeStd(i, 0);
    }
    FModelData->CalcRelAmpl();
  } else if (bufferType == fbChi2) {
    FModelData->SetChi2(outArray[0]);
  }
}

TSinglePixelFit::TSinglePixelFit(TModelDataExp* initData, const std::vector<float>& decay,
                                 const std::vector<int32_t>& binning, const std::vector<int32_t>& decayMask,
                                 double resolution, bool issmartBinned, bool allowNegAmpl)
    : TPixelatedBaseFitter("", true, false, 1) {
  FFitterLimits.FPixBinning = 1;
  FissmartBinned = issmartBinned;
  FModelData = initData;
  SetNumBin(static_cast<int32_t>(decay.size()));
  FFitterLimits.FResolution = static_cast<float>(resolution);
  FFitterLimits.NumIter = 8;
  FFitterLimits.FIRFModel = 0;
  ADecay.assign(decay.size(), 0);
  // Set before the checks so that each early return leaves the failure standing; the last
  // statement clears it.
  FInitFailed = true;
  // The loop below reads all three arrays with one index, so their lengths must agree.
  if (decay.size() <= 1 || binning.size() != decay.size() || decayMask.size() != decay.size()) {
    FErrorMessage = "SPF: Binning, Decay or Mask not correct";
    GPULog(gsError, FErrorMessage);
    return;
  }
  // A model without its parameters is as unusable as none.
  if (!initData || initData->NumExp() <= 0 || initData->NumPar() < 2 * initData->NumExp() + 1) {
    FErrorMessage = "SPF: InitData not correct";
    GPULog(gsError, FErrorMessage);
    return;
  }
  const int32_t numExp = initData->NumExp();
  SetNumExp(numExp);
  std::vector<float> rounded(decay.size());
  for (size_t i = 0; i < decay.size(); ++i) {
    // Halves go to the even neighbour, as the counts were rounded where they were made.
    ADecay[i] = static_cast<int32_t>(std::nearbyint(decay[i]));
    rounded[i] = static_cast<float>(ADecay[i]);
    FDecayHandling[i] = {binning[i], decayMask[i]};
  }
  if (!issmartBinned && (dynamic_cast<TModelData*>(initData) || dynamic_cast<TModelDataTail*>(initData)))
    initData->CalcIRFfromParametersBinned(decay, binning);
  initData->CalcCurvesFromParameters(binning, resolution, true);
  for (int32_t i = 0; i < numExp; ++i) {
    // Odd parameters feed the slots after the first: for i = 1, parameter 3 goes to slot 2, where
    // the result buffer also holds that amplitude.
    const TGPUFitParamObj* a = initData->FitParam(2 * i + 1);
    FStartValues[static_cast<size_t>(i) + 1] = {i + 1, a->FittedValue, a->UpperLimit, a->LowerLimit};
  }
  SetPattern(initData->ExpDecays());
  FOutHandler = std::make_unique<TOutPutHandleSPF>(initData);
  FInPutHandler = std::make_unique<TInputHandleSPF>(rounded);
  FillLayout();
  FPosAmps = !allowNegAmpl;
  FInitFailed = false;
}

// Checks nothing: it selects the fixed-lifetime method and accepts.
bool TSinglePixelFit::CheckDataforFit() {
  FFitterMethod = fmFixedLT;
  return true;
}

// With two exponentials fbLT takes values 0 to 2 and chi-square value 3. The constructor calls
// SetNumExp before this.
void TSinglePixelFit::FillLayout() {
  const int32_t numExp = FFitterLimits.NumExp;
  AddOutputLayout(fbLT, numExp + 1, 0);
  AddOutputLayout(fbChi2, 1, numExp + 1);
}

}  // namespace vsk

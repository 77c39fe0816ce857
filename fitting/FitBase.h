#pragma once
// The base of the GPU curve fits: one to three curves on a common axis, fitted with a list of
// candidate models by many Levenberg-Marquardt runs from different start values ("shots") in
// one kernel launch, keeping the best shot per model, then standard deviations from a bootstrap
// of resampled refits started from the best values. Fit kinds supply the models, the start
// values, the parameter handling and the data layout. A fit never raises: failures are logged
// through the GPU log and recorded in its error state.

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "data/DecayMask.h"
#include "data/FitRange.h"
#include "fitting/FitParams.h"
#include "fitting/FitRandom.h"
#include "fitting/opencl/OpenCLDevice.h"
#include "fitting/opencl/ProgramStore.h"

namespace vsk {

// The records exchanged with the kernel FitterBase; it declares the same layouts.
#pragma pack(push, 1)
struct TRawData {
  float RawData = 0;
  float Weights = 0;
};
struct TRawDataHandl {
  float TimeAxis = 0;
  int32_t DecayMask = 0;  // > 0: the point is fitted
};
struct TParamHandling {
  int32_t IsFitted = 0;  // record r·NumPar + i: parameter i is varied in model r
  float LowerLimit = 0;  // record i: bounds of parameter i
  float UpperLimit = 0;
  int32_t GroupidxVec = 0;  // record i: group value of parameter i
  float AddVec = 0;         // records 2c, 2c+1: start values of parameters 0 and 4 of curve c > 0
};
struct TFitControl {
  int32_t Seed = 0;
  int32_t NumPar = 0;
  int32_t NumBin = 0;
  int32_t NumModels = 0;    // models per curve
  int32_t DoBootstrap = 0;  // > 0: bootstrap run with this many shots per model
  int32_t MaxIter = 0;
};
#pragma pack(pop)
static_assert(sizeof(TRawData) == 8);
static_assert(sizeof(TRawDataHandl) == 8);
static_assert(sizeof(TParamHandling) == 20);
static_assert(sizeof(TFitControl) == 24);

// The class name of an exception, and "<class name> <message>", as the fits log them.
std::string ExceptionClassName(const std::exception& e);
std::string ExceptionText(const std::exception& e);

class TFitBase {
 public:
  TFitBase();
  virtual ~TFitBase();
  TFitBase(const TFitBase&) = delete;
  TFitBase& operator=(const TFitBase&) = delete;

  // The candidate models, curve by curve (models 0..m-1 of curve 0, m..2m-1 of curve 1, ...).
  int32_t Count() const { return static_cast<int32_t>(FModels.size()); }
  TModelDataBase* Items(int32_t i) const;
  void Add(std::unique_ptr<TModelDataBase> model) { FModels.push_back(std::move(model)); }
  void Clear() { FModels.clear(); }

  // One curve with its axis (the shorter length is used when they differ); every point fitted.
  void SetDecay(const std::vector<float>& decay, const std::vector<float>& timeAxis);
  // The mask restricted to the span of the data; refused when its length is not NumPoints.
  void SetDecayMask(const std::vector<int32_t>& value);
  // The mask from a range on the axis; false when fewer than 2 points remain.
  bool CalcMaskfromRange(const TFitRange& fitRange);
  void CalcRangefromMask(TFitRange& fitRange);
  // Lends a context the caller keeps; null lets each fit create and free its own.
  void SetGPUContext(TCLContext* value);
  TCLContext* GPUContext() const { return FGPUContext; }

  virtual bool CheckDataForGPU();
  // What the fit kinds provide. Each fill answers false when it cannot; the fit then stops.
  virtual void CreateModelData(int32_t idx) { (void)idx; }
  // The point records, the data records of all curves and one weight array per curve (of the
  // curve's full length, for the curves computed on the host).
  virtual bool FillDecayInput(std::vector<TRawDataHandl>& rawDataHandl, std::vector<TRawData>& rawData,
                              std::vector<std::vector<float>>& weights);
  virtual bool FillParamHandling(std::vector<TParamHandling>& paramHandl);
  // NumPar start values per shot and the model of each shot, for FNumShots shots.
  virtual bool FillStartValues(std::vector<float>& initValues, std::vector<int32_t>& numModelidx);
  virtual void InitializeFitandModels();
  virtual void SetMaxCurveLength(int32_t value);
  virtual bool IsGauss() const { return false; }
  // The span of the data that masks keep to: from the first to the last point above 0, as a
  // decay's ends without counts hold no data; a kind whose values below 0 are data (a
  // correlation's tail) keeps every point but the exact zeros at the ends.
  virtual bool DataIsPositive() const { return true; }
  virtual const char* FitClassName() const = 0;
  // The class named in the recorded errors; the fit class name unless a kind names itself.
  virtual const char* ErrorClassName() const { return FitClassName(); }
  virtual void Assign(const TFitBase* src);
  // The fit: search, best shot per model, curves, then the bootstrap.
  virtual void EstimateInit();
  virtual bool RunBootstrap();

  // The size checks of the host arrays of a run; the first failure's text goes to msg.
  bool CheckGPUFitBuffers(const std::vector<TParamHandling>& paramHandl, const std::vector<float>& initValues,
                          const std::vector<int32_t>& numModelidx, const std::vector<TRawData>& rawData,
                          const std::vector<TRawDataHandl>& rawDataHandl, const std::vector<float>& outChi,
                          const std::vector<float>& outPar, const TFitControl& fitControl, int32_t numShots,
                          int32_t decDim, std::string& msg);
  // One kernel launch over (FNumShots, DecDim) in the fit's context.
  bool RunGPUFit(const std::vector<TRawData>& rawData, const std::vector<TRawDataHandl>& rawDataHandl,
                 const std::vector<float>& initValues, const std::vector<int32_t>& numModelidx,
                 const std::vector<TParamHandling>& paramHandl, std::vector<float>& outChi,
                 std::vector<float>& outPar);
  // The best shot of each of numModels models: the first with the smallest chi-square below the
  // largest float among the shots whose model (modelOfShot[s] − firstModel) it is; -1 for a model
  // none of whose shots has one. Shot s's chi-square is outChi[offset + s]; the models' smallest
  // go to chi (the largest float for those without a best shot).
  static std::vector<int64_t> BestShots(const std::vector<float>& outChi, size_t offset,
                                        const std::vector<int32_t>& modelOfShot, int32_t firstModel,
                                        int32_t numModels, std::vector<float>& chi);
  // What is logged and recorded for a model without a best shot.
  static std::string NoFiniteShot(const TFitModelData& model);
  // The program for a run: the Gauss or FCS family, the long one above 512 (Gauss) or 700 (FCS)
  // point records.
  static TProgEnum FitProgram(bool isGauss, size_t numPointRecords);

  int32_t DecDim() const { return static_cast<int32_t>(FDecay.size()); }
  // The first curve (empty, with a message, when there is none).
  std::vector<float> GetDecay();
  const std::vector<std::vector<float>>& Decays() const { return FDecay; }
  const std::vector<int32_t>& DecayMask() const { return FDecMask.Mask; }
  int32_t DecayMaskPoints() const { return FDecMask.NumPoints; }
  const std::vector<int32_t>& GroupIdx() const { return FGroupIdx; }
  void SetGroupIdx(std::vector<int32_t> value) { FGroupIdx = std::move(value); }
  bool IsCalculated() const { return FIsCalculated; }
  // A fit rebuilt from stored results, or one the live fit marks as done without a usable curve.
  void SetIsCalculated(bool value) { FIsCalculated = value; }
  bool IsWorking() const { return FIsWorking; }
  int32_t MaxDecayLength() const { return FMaxCurveLength; }
  // The iteration limit of the search; every fit starts with it (the bootstrap uses its own).
  int32_t MaxIter() const { return FSearchMaxIter; }
  void SetMaxIter(int32_t value);
  // The shots of the search per curve; every fit starts with them.
  int32_t NumShots() const { return FSearchNumShots; }
  void SetNumShots(int32_t value);
  int32_t MaxNumPar() const;
  int32_t ModelSmallestChi2() const { return FModelSmallestChi2; }
  void SetModelSmallestChi2(int32_t value) { FModelSmallestChi2 = value; }
  int32_t NumModels() const { return Count(); }
  int32_t NumPoints() const { return FDecay.empty() ? 0 : static_cast<int32_t>(FDecay[0].size()); }
  int32_t Seed() const { return FFitControl.Seed; }
  void SetSeed(int32_t value) { FFitControl.Seed = value; }
  const std::vector<float>& TimeAxis() const { return FTimeAxis; }
  const TFitControl& FitControl() const { return FFitControl; }
  bool HasStd() const { return FHasStd; }
  bool EstimateInitSuccess() const { return FEstimateInitSuccess; }
  TErrorState& ErrorState() { return FErrorState; }
  const TErrorState& ErrorState() const { return FErrorState; }

 protected:
  // Logs at the severity and records "Class.method: recorded".
  void Fail(TGPUSeverity severity, const std::string& logged, const std::string& method,
            const std::string& recorded);
  void Record(const std::string& method, const std::string& text) {
    FErrorState.AddMessage(ErrorClassName(), method, text);
  }
  // The context of a run: the lent one, or a new one the fit owns until FreeOwnedContext.
  bool EnsureContext(const char* method);
  void FreeOwnedContext();
  // Starts the fit's generator (FRandom) again from a seed of what it fits and of `Stage` (the
  // search or the bootstrap): the same data draw the same start values and seeds.
  void SeedFromData(uint64_t Stage);

  std::vector<std::unique_ptr<TModelDataBase>> FModels;
  std::vector<std::vector<float>> FDecay;
  TDecayMask FDecMask;
  TFitControl FFitControl;
  TCLContext* FGPUContext = nullptr;
  std::vector<int32_t> FGroupIdx;
  std::atomic<bool> FIsCalculated{false};
  std::atomic<bool> FIsWorking{false};
  int32_t FMaxCurveLength = 0;
  int32_t FModelSmallestChi2 = 0;
  int32_t FNumShots = 0;
  bool FOwnsContext = true;
  std::vector<float> FTimeAxis;
  bool FHasStd = false;
  bool FEstimateInitSuccess = false;
  TErrorState FErrorState;
  int32_t FSearchMaxIter = 0;
  int32_t FSearchNumShots = 0;
  std::vector<std::vector<float>> FWeights;  // per curve, from FillDecayInput
  TFitRandom FRandom;

 private:
  std::unique_ptr<TCLContext> FOwnedContext;
};

}  // namespace vsk

/*
 * Runs a least-chi-square fit of one to three curves on the GPU and then a bootstrap for the
 * spread of the fitted parameters. EstimateInit is the centre: it seeds the random numbers from
 * the data, lets the fit kind fill start values, parameter records and points, checks the buffers,
 * runs the kernel and keeps the best shot per model and curve. RunBootstrap then starts from those
 * fitted values, so it needs a finished search. Both share FFitControl, FNumShots, FWeights and
 * the context, which the bootstrap changes and each new search sets again. Data and mask have to
 * be in place before a run.
 */
#include "fitting/FitBase.h"

#include <cxxabi.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <typeinfo>


namespace vsk {

// The demangler allocates its result with malloc, so it goes back through free, which accepts the
// null pointer of a failed call. When demangling fails, the raw type name is returned instead.
std::string ExceptionClassName(const std::exception& e) {
  int status = 0;
  char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
  std::string text = status == 0 && name ? name : typeid(e).name();
  std::free(name);
  return text;
}

std::string ExceptionText(const std::exception& e) {
  return ExceptionClassName(e) + " " + e.what();
}

TFitBase::TFitBase() = default;

// Releases a context this fit created itself; a context lent through SetGPUContext is never held
// by FOwnedContext and stays with its lender.
TFitBase::~TFitBase() {
  FreeOwnedContext();
}

// Returns null outside the list. The models lie curve by curve, so with m models per curve, model
// r of curve c has index c * m + r; with three curves and five models, model 3 of curve 2 is item
// 13.
TModelDataBase* TFitBase::Items(int32_t i) const {
  return i >= 0 && i < Count() ? FModels[static_cast<size_t>(i)].get() : nullptr;
}

// Writes one text to the log and another to the fit's own record. It returns void, which lets
// EstimateInit report and leave in a single return statement.
void TFitBase::Fail(TGPUSeverity severity, const std::string& logged, const std::string& method,
                    const std::string& recorded) {
  GPULog(severity, logged);
  Record(method, recorded);
}

// --- data and mask ----------------------------------------------------------------------------

void TFitBase::SetDecay(const std::vector<float>& decay, const std::vector<float>& timeAxis) {
  size_t n = decay.size();
  if (decay.size() != timeAxis.size()) {
    GPULog(gsWarning, "FittingBase: Length of Curves do not match");
    // Values and lags are cut to the shorter length, so that every point has its lag: 100 values
    // with 98 lags leave 98 points.
    n = std::min(decay.size(), timeAxis.size());
  }
  FDecay.assign(1, std::vector<float>(decay.begin(), decay.begin() + static_cast<std::ptrdiff_t>(n)));
  FTimeAxis.assign(timeAxis.begin(), timeAxis.begin() + static_cast<std::ptrdiff_t>(n));
  // New data start with every point in the fit; a narrower mask has to be set after the data,
  // since this replaces it.
  FDecMask.Mask.assign(n, 1);
  FDecMask.NumPoints = static_cast<int32_t>(n);
  FFitControl.NumBin = static_cast<int32_t>(n);
}

namespace {
// The first and last index, over all curves of length n, at which a curve holds data (a value
// above 0 or, where values below 0 are data, one not 0), starting from `first` and `last`.
void DataSpan(const std::vector<std::vector<float>>& curves, size_t n, bool positive, int64_t& first,
              int64_t& last) {
  // Both scans narrow values given by the caller, so the result is the union over the curves, and
  // a curve without data changes nothing. Where the caller's start values cross, they stay crossed
  // if no curve has data, which is how the callers recognise that case.
  const auto data = [positive](float v) { return positive ? v > 0 : v != 0; };
  for (const std::vector<float>& c : curves) {
    const size_t len = std::min(c.size(), n);
    for (size_t i = 0; i < len; ++i)
      if (data(c[i])) {
        first = std::min(first, static_cast<int64_t>(i));
        break;
      }
    // The index is tested before it is decremented, so the unsigned count runs down through 0
    // without wrapping round.
    for (size_t i = len; i-- > 0;)
      if (data(c[i])) {
        last = std::max(last, static_cast<int64_t>(i));
        break;
      }
  }
}

int32_t CountSet(const std::vector<int32_t>& mask) {
  return static_cast<int32_t>(std::count_if(mask.begin(), mask.end(), [](int32_t v) { return v > 0; }));
}
}  // namespace

// Takes over the user's mask but forces the empty points before the first and after the last data
// point to 0. With positive data 0 0 5 7 0 a mask of ones becomes 0 0 1 1 0. A mask of the wrong
// length is refused and the old one stays.
void TFitBase::SetDecayMask(const std::vector<int32_t>& value) {
  const size_t n = static_cast<size_t>(NumPoints());
  if (value.size() != n) {
    GPULog(gsWarning, "Mask Length not correct");
    Record("SetDecayMask", "Mask length not correct.");
    return;
  }
  // The start values are crossed on purpose: with no data b stays n and e stays -1.
  int64_t b = static_cast<int64_t>(n), e = -1;
  DataSpan(FDecay, n, DataIsPositive(), b, e);
  // No data, or a single data point (b equals e), gives no usable span; the user's mask then
  // applies to the whole curve.
  if (b >= e) {
    b = 0;
    e = static_cast<int64_t>(n) - 1;
  }
  FDecMask.Mask.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const auto k = static_cast<int64_t>(i);
    FDecMask.Mask[i] = k < b || k > e ? 0 : value[i];
  }
  // Only entries above 0 count as points, and NumPoints has to follow each change of the mask
  // because CheckDataForGPU relies on it.
  FDecMask.NumPoints = CountSet(FDecMask.Mask);
}

// Builds the mask from scratch out of the lag limits, both inclusive, and the span of the data.
// The new mask is stored even when the result is false.
bool TFitBase::CalcMaskfromRange(const TFitRange& fitRange) {
  const size_t n = FTimeAxis.size();
  FDecMask.Mask.assign(n, 1);
  // Crossed start values again: without data, first stays at n - 1 and last at 0, and only the lag
  // limits decide.
  int64_t first = static_cast<int64_t>(n) - 1, last = 0;
  if (!FDecay.empty() && FDecay[0].size() == n) DataSpan(FDecay, n, DataIsPositive(), first, last);
  const bool span = first < last;
  for (size_t i = 0; i < n; ++i) {
    const auto k = static_cast<int64_t>(i);
    const float t = FTimeAxis[i];
    if (t < fitRange.LowerLimit || t > fitRange.UpperLimit || (span && (k < first || k > last)))
      FDecMask.Mask[i] = 0;
  }
  FDecMask.NumPoints = CountSet(FDecMask.Mask);
  // A range needs at least two points in the mask.
  if (FDecMask.NumPoints >= 2) return true;
  Fail(gsWarning, "invalid Fitting Range", "CalcMaskFromRange", "invalid fitting range");
  return false;
}

// Takes the lags of the first and last masked point, so gaps inside are lost: lags 1 2 3 4 with
// mask 0 1 0 1 give 2 to 4. An empty time axis leaves the range as it was.
void TFitBase::CalcRangefromMask(TFitRange& fitRange) {
  if (FTimeAxis.empty()) {
    Record("CalcRangefromMask", "Length(TimeAxis) = 0, nothing is calculated");
    return;
  }
  const size_t n = std::min(FTimeAxis.size(), FDecMask.Mask.size());
  // These values remain if no point is masked: the lower limit is the last lag and the upper limit
  // is 0.
  fitRange.LowerLimit = FTimeAxis.back();
  fitRange.UpperLimit = 0;
  for (size_t i = 0; i < n; ++i)
    if (FDecMask.Mask[i] > 0) {
      fitRange.LowerLimit = FTimeAxis[i];
      break;
    }
  for (size_t i = n; i-- > 0;)
    if (FDecMask.Mask[i] > 0) {
      fitRange.UpperLimit = FTimeAxis[i];
      break;
    }
}

// --- context ------------------------------------------------------------------------------------

void TFitBase::SetGPUContext(TCLContext* value) {
  // The fit's own context goes first, before the pointer is replaced. A null value leaves the fit
  // without a context, and EnsureContext creates one at the next run.
  FreeOwnedContext();
  FGPUContext = value;
  FOwnsContext = value == nullptr;
}

// Keeps a context that is already set, lent or owned, and creates one otherwise. This lets the
// bootstrap run in the context of the search that called it.
bool TFitBase::EnsureContext(const char* method) {
  if (FGPUContext) return true;
  TCLDevice* device = OpenCLDevice();
  std::unique_ptr<TCLContext> context = device ? device->SharedContext() : nullptr;
  if (!context || !context->Valid() || context->Status != CL_SUCCESS) {
    Fail(gsError, "GPUContext creation failed", method, "GPUContext creation failed");
    return false;
  }
  // FOwnedContext holds the ownership while FGPUContext is the plain pointer the run uses; for a
  // lent context only the latter is set.
  FOwnedContext = std::move(context);
  FGPUContext = FOwnedContext.get();
  FOwnsContext = true;
  return true;
}

void TFitBase::FreeOwnedContext() {
  if (!FOwnedContext) return;
  // The working pointer is cleared only if it points to the context about to be destroyed, so it
  // never dangles and a lent context stays in use.
  if (FGPUContext == FOwnedContext.get()) FGPUContext = nullptr;
  FOwnedContext.reset();
}

// Chains mask, curves and time axis into one seed, each result being the basis of the next, so the
// random numbers follow from the data and not from the clock. Stage separates the search (1) from
// the bootstrap (2), which would otherwise start from the same seed.
void TFitBase::SeedFromData(uint64_t Stage) {
  uint64_t seed = FitDataSeed(kFitSeedBasis ^ Stage, std::span<const int32_t>(FDecMask.Mask));
  for (const std::vector<float>& curve : FDecay) seed = FitDataSeed(seed, std::span<const float>(curve));
  seed = FitDataSeed(seed, std::span<const float>(FTimeAxis));
  FRandom = TFitRandom(seed);
}

// --- what the fit kinds provide -----------------------------------------------------------------

bool TFitBase::FillDecayInput(std::vector<TRawDataHandl>&, std::vector<TRawData>&,
                              std::vector<std::vector<float>>&) {
  // The default false makes EstimateInit stop with a recorded message before it reaches the GPU; a
  // fit kind has to override this and the next two methods to be run.
  return false;
}

bool TFitBase::FillParamHandling(std::vector<TParamHandling>&) {
  return false;
}

bool TFitBase::FillStartValues(std::vector<float>&, std::vector<int32_t>&) {
  return false;
}

// Drops the context of either kind: an owned one is destroyed, a lent one merely forgotten.
void TFitBase::InitializeFitandModels() {
  FreeOwnedContext();
  FGPUContext = nullptr;
  FOwnsContext = true;
}

void TFitBase::SetMaxCurveLength(int32_t) {
  FFitControl.NumBin = FMaxCurveLength;
}

// The value is kept twice because RunBootstrap overwrites the one in FFitControl with 10;
// EstimateInit restores it from FSearchMaxIter.
void TFitBase::SetMaxIter(int32_t value) {
  FSearchMaxIter = value;
  FFitControl.MaxIter = value;
}

// FNumShots is likewise replaced during the bootstrap, and FSearchNumShots keeps the user's
// number.
void TFitBase::SetNumShots(int32_t value) {
  FSearchNumShots = value;
  FNumShots = value;
}

// The first model speaks for all: this number is the stride of the start values and of the fitted
// parameters, so the models of a fit have to agree on it.
int32_t TFitBase::MaxNumPar() const {
  return FModels.empty() || !FModels[0] ? 0 : FModels[0]->NumPar();
}

std::vector<float> TFitBase::GetDecay() {
  if (FDecay.empty()) {
    Record("GetDecay", "Dimension of FDecay = 0");
    return {};
  }
  return FDecay[0];
}

// Copies data, mask, settings and the calculated flag. Models and context are not copied here, and
// a null source leaves the fit unchanged.
void TFitBase::Assign(const TFitBase* src) {
  if (!src) {
    Record("Assign", "src is not TFitBase, nothing has been assigned.");
    return;
  }
  FModelSmallestChi2 = src->FModelSmallestChi2;
  FGroupIdx = src->FGroupIdx;
  // Every curve gets the length of the first one; shorter curves are filled up with zeros and
  // longer ones cut.
  const size_t len = src->FDecay.empty() ? 0 : src->FDecay[0].size();
  FDecay.assign(src->FDecay.size(), std::vector<float>(len, 0.0f));
  for (size_t c = 0; c < FDecay.size(); ++c)
    std::copy_n(src->FDecay[c].begin(), std::min(len, src->FDecay[c].size()), FDecay[c].begin());
  FTimeAxis = src->FTimeAxis;
  FDecMask = src->FDecMask;
  FFitControl = src->FFitControl;
  FSearchMaxIter = src->FSearchMaxIter;
  FSearchNumShots = src->FSearchNumShots;
  FMaxCurveLength = src->FMaxCurveLength;
  FIsCalculated = src->FIsCalculated.load();
}

// --- checks -------------------------------------------------------------------------------------

bool TFitBase::CheckDataForGPU() {
  bool ok = true;
  const auto fail = [&](const std::string& text) {
    Record("CheckDataForGPU", text);
    ok = false;
  };
  try {
    if (DecDim() < 1 || DecDim() > 3) {
      fail("Wrong dimension of FDecay");
      return false;
    }
    const int64_t n = static_cast<int64_t>(FDecay[0].size());
    if (n < 3) fail("NumPoints < 3");
    if (static_cast<int64_t>(FTimeAxis.size()) != n) fail("Length (TimeAxis) <> Length(Decay)");
    if (FDecMask.NumPoints < 1 || FDecMask.NumPoints > n)
      fail("Number of DecayMaskPoints is not between 1 and Length(Decay)");
    if (FNumShots < 1 || FNumShots > 1000000) fail("NumShots is smaller than 1 or above 1e6");
  } catch (const std::exception& e) {
    fail(std::string("Exception: ") + e.what());
  }
  return ok;
}

// OpenCL does not check a kernel's buffer indexes, so sizes are compared here beforehand. A search
// with 300 shots, 3 curves and 16 parameters needs 4800 start values, 900 chi-squares and 14400
// fitted parameters. The first mismatch ends the check and its text is returned in msg.
bool TFitBase::CheckGPUFitBuffers(const std::vector<TParamHandling>& paramHandl,
                                  const std::vector<float>& initValues,
                                  const std::vector<int32_t>& numModelidx,
                                  const std::vector<TRawData>& rawData,
                                  const std::vector<TRawDataHandl>& rawDataHandl,
                                  const std::vector<float>& outChi, const std::vector<float>& outPar,
                                  const TFitControl& fitControl, int32_t numShots, int32_t decDim,
                                  std::string& msg) {
  // The counts are widened to 64 bits so that the products below are formed without 32-bit
  // overflow.
  const auto numModels = static_cast<int64_t>(fitControl.NumModels);
  const auto numPar = static_cast<int64_t>(fitControl.NumPar);
  const auto numBin = static_cast<int64_t>(fitControl.NumBin);
  const auto shots = static_cast<int64_t>(numShots);
  const auto dims = static_cast<int64_t>(decDim);
  const auto size = [](const auto& v) { return static_cast<int64_t>(v.size()); };
  const char* failure = nullptr;
  // The kernel also reads the start values of later curves from records 2c and 2c+1.
  const int64_t paramRecords = std::max(numModels * numPar, numPar > 4 ? 2 * dims : 0);
  // The larger of the two needs counts: one model with 5 parameters has 5 records, but three
  // curves need 6.
  if (size(paramHandl) < paramRecords)
    failure = "ParamInput too small";
  else if (size(numModelidx) != shots)
    failure = "ModelIdxVec too small/big. It has to equal NumShots";
  else if (std::any_of(numModelidx.begin(), numModelidx.end(),
                       [&](int32_t v) { return v < 0 || v >= numModels; }))
    failure = "Invalid ModelIdxVec ";
  else if (size(rawDataHandl) < numBin)
    failure = "RawDataHandlInput too small";
  else if (size(rawData) < dims * numBin)
    failure = "RawDataInput too small";
  else if (fitControl.DoBootstrap <= 0 && size(initValues) < shots * numPar)
    failure = "InitValues too small";
  else if (fitControl.DoBootstrap > 0 && size(initValues) < numModels * dims * numPar)
    failure = "InitValues too small (bootstrap)";
  else if (size(outChi) < shots * dims)
    failure = "OutputChi too small";
  else if (size(outPar) < shots * dims * numPar)
    failure = "OutputFitPara too small";
  if (!failure) return true;
  msg = failure;
  Record("CheckGPUFitBuffers", msg);
  return false;
}

// --- the run ------------------------------------------------------------------------------------

std::vector<int64_t> TFitBase::BestShots(const std::vector<float>& outChi, size_t offset,
                                         const std::vector<int32_t>& modelOfShot, int32_t firstModel,
                                         int32_t numModels, std::vector<float>& chi) {
  // Finds, for each model, the shot with the smallest chi-square among those starting at offset,
  // where the block of one curve begins. A model without a usable shot keeps index -1 and
  // chi-square FLT_MAX.
  std::vector<int64_t> best(static_cast<size_t>(std::max(numModels, 0)), -1);
  chi.assign(best.size(), FLT_MAX);
  for (size_t s = 0; s < modelOfShot.size() && offset + s < outChi.size(); ++s) {
    const int64_t r = static_cast<int64_t>(modelOfShot[s]) - firstModel;
    if (r < 0 || r >= numModels) continue;
    const float v = outChi[offset + s];
    // The comparison is false for NaN and for infinity, so such shots can never win; of two equal
    // shots the earlier one stays.
    if (chi[static_cast<size_t>(r)] > v) {
      chi[static_cast<size_t>(r)] = v;
      // The stored index includes the offset, so it also addresses the shot's record in the
      // parameter output.
      best[static_cast<size_t>(r)] = static_cast<int64_t>(offset + s);
    }
  }
  return best;
}

std::string TFitBase::NoFiniteShot(const TFitModelData& model) {
  return "No shot of model " + model.ModelName() + " returned a finite chi-square";
}

// Chooses the short or long program by the number of point records; the limits belong to the short
// one, so 700 points of a non-Gauss fit still use it and 701 do not.
TProgEnum TFitBase::FitProgram(bool isGauss, size_t numPointRecords) {
  if (isGauss) return numPointRecords > 512 ? PROG_GAUSS_FIT : PROG_GAUSS_FIT_SHORT;
  return numPointRecords > 700 ? PROG_FCS_FIT : PROG_FCS_FIT_SHORT;
}

// Copies the inputs to the device, runs the kernel once and reads the results back. The sizes of
// outChi and outPar set the sizes of the output buffers, so the caller has to size both
// beforehand. On failure the reason is logged here and false returned.
bool TFitBase::RunGPUFit(const std::vector<TRawData>& rawData, const std::vector<TRawDataHandl>& rawDataHandl,
                         const std::vector<float>& initValues, const std::vector<int32_t>& numModelidx,
                         const std::vector<TParamHandling>& paramHandl, std::vector<float>& outChi,
                         std::vector<float>& outPar) {
  TCLDevice* device = OpenCLDevice();
  std::unique_ptr<TCLProgram> program;
  if (device && FGPUContext)
    program = GPUProgs().GetGPUProgContext(*FGPUContext, FitProgram(IsGauss(), rawDataHandl.size()));
  if (!program) {
    Fail(gsWarning, "Kernel program not available", "RunGPUFit", "Kernel program not available");
    return false;
  }
  const std::unique_ptr<TCLCommandQueue> queue = device->CreateCommandQueue(*FGPUContext);
  if (!queue->Valid() || queue->Status != CL_SUCCESS) {
    Fail(gsWarning, "CreateCommandQueue failed", "RunGPUFit", "CreateCommandQueue failed");
    return false;
  }
  const auto setupFailed = [this] {
    Fail(gsWarning, "Kernel setup failed", "RunGPUFit", "Kernel setup failed");
    return false;
  };
  const size_t shots = static_cast<size_t>(std::max(FNumShots, 0));
  const size_t dims = static_cast<size_t>(DecDim());
  // OpenCL has no empty buffers; a run without shots or data cannot be set up.
  if (rawData.empty() || rawDataHandl.empty() || initValues.empty() || numModelidx.empty() ||
      paramHandl.empty() || outChi.empty() || outPar.empty() || shots == 0 || dims == 0)
    return setupFailed();
  // The buffer is filled from host memory when it is created and is read-only for the kernel, so
  // casting the const away does not lead to a write into the caller's vectors.
  const auto input = [&](const void* data, size_t bytes) {
    return device->CreateBuffer(*FGPUContext, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, bytes,
                                const_cast<void*>(data));
  };
  const auto output = [&](size_t bytes) {
    return device->CreateBuffer(*FGPUContext, CL_MEM_WRITE_ONLY, bytes);
  };
  // The position in this list is the kernel's argument number; the reads below fetch 6
  // (parameters) and 7 (chi-squares), so a change of order has to be made in the kernel and there
  // too.
  std::unique_ptr<TCLBuffer> buffers[8] = {
      input(rawData.data(), rawData.size() * sizeof(TRawData)),
      input(rawDataHandl.data(), rawDataHandl.size() * sizeof(TRawDataHandl)),
      input(initValues.data(), initValues.size() * sizeof(float)),
      input(numModelidx.data(), numModelidx.size() * sizeof(int32_t)),
      input(paramHandl.data(), paramHandl.size() * sizeof(TParamHandling)),
      input(&FFitControl, sizeof(TFitControl)),
      output(outPar.size() * sizeof(float)),
      output(outChi.size() * sizeof(float))};
  const std::unique_ptr<TCLKernel> kernel = program->CreateKernel("FitterBase");
  if (!kernel->Valid() || kernel->Status != CL_SUCCESS) return setupFailed();
  for (cl_uint i = 0; i < 8; ++i)
    if (!buffers[i]->Valid() || buffers[i]->Status != CL_SUCCESS || !kernel->SetArg(i, *buffers[i]))
      return setupFailed();
  // A processor device runs the work items of a work-group one after the other in one thread: one
  // work item per group spreads the shots over its cores. Graphics cards choose for themselves.
  const std::vector<size_t> local = device->Info().IsCPU ? std::vector<size_t>{1, 1} : std::vector<size_t>{};
  // The range has one work item per shot and curve. The chain stops at the first failure, so
  // results are not read after a run that did not start.
  if (!queue->Execute(*kernel, {shots, dims}, local) ||
      !queue->Read(*buffers[6], outPar.data(), outPar.size() * sizeof(float)) ||
      !queue->Read(*buffers[7], outChi.data(), outChi.size() * sizeof(float)))
    return setupFailed();
  return true;
}

// Runs the whole fit: search, choice of the best shots, curves of the models, bootstrap. The
// outcome is left in the flags: FIsCalculated says that at least one model has a result,
// FEstimateInitSuccess that the bootstrap succeeded too.
void TFitBase::EstimateInit() {
  FIsWorking = true;
  FIsCalculated = false;
  FEstimateInitSuccess = false;
  GPULog(gsInfo, "InitFit start");
  // Every fit searches with its own limits, whatever the last bootstrap left in the record.
  FNumShots = FSearchNumShots;
  FFitControl.MaxIter = FSearchMaxIter;
  // The destructor runs on every way out, including the early returns, so the working flag cannot
  // stay set. It also runs after the bootstrap, which therefore still finds the context.
  struct TEnd {
    TFitBase& Fit;
    ~TEnd() {
      Fit.FIsWorking = false;
      Fit.FreeOwnedContext();
    }
  } end{*this};

  const int32_t dims = DecDim();
  // The number of models per curve: 15 models on three curves give 5. The test keeps a fit without
  // curves from dividing by zero.
  const int32_t m = dims > 0 ? NumModels() / dims : 0;
  std::vector<float> initValues;
  std::vector<int32_t> numModelidx;
  std::vector<TParamHandling> paramHandl;
  std::vector<TRawDataHandl> rawDataHandl;
  std::vector<TRawData> rawData;
  try {
    // Has to come before anything draws from FRandom, or the same data would no longer give the
    // same numbers.
    SeedFromData(1);
    if (!FillStartValues(initValues, numModelidx))
      return Fail(gsWarning, "No Startvalues", "EstimateInit", "No Startvalues");
    if (!FillParamHandling(paramHandl))
      return Fail(gsWarning, "No ParamHandling", "EstimateInit", "NoParamHandling");
    if (!FillDecayInput(rawDataHandl, rawData, FWeights))
      return Fail(gsWarning, "No DecayInput", "EstimateInit", "No DecayInput");
    FFitControl.Seed = static_cast<int32_t>(FRandom.Below(10000));
    // Set after FillDecayInput because the number of bins is that of the records it delivered, not
    // the length of the curve.
    FFitControl.NumBin = static_cast<int32_t>(rawDataHandl.size());
    FFitControl.DoBootstrap = 0;
    FFitControl.NumModels = m;
    FFitControl.NumPar = MaxNumPar();
    if (!CheckDataForGPU()) {
      FIsCalculated = false;
      return Fail(gsWarning, "FittingBase: CheckData Failed", "EstimateInit", "CheckDataForGPU failed");
    }
  } catch (const std::exception& e) {
    return Record("EstimateInit", e.what());
  }

  try {
    const int32_t numPar = MaxNumPar();
    const size_t shots = static_cast<size_t>(FNumShots);
    // Both outputs are ordered by curve, then by shot; in outPar each shot holds numPar values in
    // a row.
    std::vector<float> outChi(shots * static_cast<size_t>(dims));
    std::vector<float> outPar(static_cast<size_t>(numPar) * shots * static_cast<size_t>(dims));
    std::string msg;
    if (!CheckGPUFitBuffers(paramHandl, initValues, numModelidx, rawData, rawDataHandl, outChi, outPar,
                            FFitControl, FNumShots, dims, msg))
      return Fail(gsWarning, "GPU buffer check failed: " + msg, "EstimateInit",
                  "GPU buffer check failed: " + msg);
    if (!OpenCLDevice())
      return Fail(gsError, "InitFit: OpenCL device is not initialized.", "EstimateInit",
                  "OpenCL device is not initialized");
    if (!EnsureContext("EstimateInit")) return;
    if (!RunGPUFit(rawData, rawDataHandl, initValues, numModelidx, paramHandl, outChi, outPar))
      return Fail(gsError, "GPURun failed", "EstimateInit", "GPURun failed");

    int32_t withResult = 0;
    for (int32_t c = 0; c < dims; ++c) {
      std::vector<float> chi;
      const std::vector<int64_t> best =
          BestShots(outChi, static_cast<size_t>(c) * shots, numModelidx, 0, m, chi);
      for (int32_t r = 0; r < m; ++r) {
        TModelDataBase* model = Items(c * m + r);
        // Set before the test below, so a model without a result carries FLT_MAX as its
        // chi-square.
        model->SetChi2(chi[static_cast<size_t>(r)]);
        if (best[static_cast<size_t>(r)] < 0) {
          // No shot of the model ended with a finite chi-square: no curve to show for it.
          const std::vector<float> zeros(FDecay[static_cast<size_t>(c)].size(), 0.0f);
          model->SetNumPoints(static_cast<int32_t>(zeros.size()));
          model->SetDecayFit(zeros);
          model->SetResids(zeros);
          model->SetScore(0);
          Fail(gsWarning, "FittingBase: " + NoFiniteShot(*model), "EstimateInit", NoFiniteShot(*model));
          continue;
        }
        ++withResult;
        // The start of the winning shot's parameters: with 16 parameters and 300 shots, shot 7 of
        // curve 1 has index 307 and begins at 4912.
        const size_t base = static_cast<size_t>(numPar) * static_cast<size_t>(best[static_cast<size_t>(r)]);
        // The fitted values must be stored first, as the model computes its curve from them.
        for (int32_t i = 0; i < numPar; ++i)
          if (TGPUFitParamObj* p = model->FitParam(i)) p->FittedValue = outPar[base + static_cast<size_t>(i)];
        // Stands in as an empty vector for a curve for which FillDecayInput left no weights.
        static const std::vector<float> none;
        model->CalcCurvesFromParameters(
            FTimeAxis, FDecay[static_cast<size_t>(c)],
            static_cast<size_t>(c) < FWeights.size() ? FWeights[static_cast<size_t>(c)] : none,
            FDecMask.Mask);
      }
    }
    // Without a single result there is nothing to resample.
    if (withResult == 0) return;
    FIsCalculated = true;
    // The return value is not needed, since FHasStd carries the same answer. A failed bootstrap
    // does not undo the fit: FIsCalculated stays true and the fitted values remain.
    RunBootstrap();
    FEstimateInitSuccess = FHasStd;
  } catch (const std::exception& e) {
    FIsCalculated = false;
    const std::string text = "Exception: Fitting Process" + ExceptionText(e) + " stack \r\n";
    Fail(gsError, "FittingBase: " + text, "EstimateInit", text);
  }
}

// Repeats short fits from the values EstimateInit found and hands the scatter of the results to
// each model's CalcVariance. FHasStd is cleared at the start and set only at the end, so a failure
// on the way leaves it false.
bool TFitBase::RunBootstrap() {
  FHasStd = false;
  const int32_t dims = DecDim();
  if (dims < 1 || dims > 3) {
    Fail(gsInfo, "InitFit Bootstr: Curve dimension is wrong.", "RunBootstrap", "Curve dimension is wrong");
    return false;
  }
  if (FDecay[0].size() <= 2) {
    Fail(gsInfo, "InitFit Bootstr: Curve too short.", "RunBootstrap", "Curve too short");
    return false;
  }
  const int32_t m = NumModels() / dims;
  // Dividing by the number of curves keeps the work about even, as each shot runs on every curve:
  // five models make 1000 runs on one curve and 5 * 66 * 3 = 990 on three.
  const int32_t shotsPerModel = 200 / dims;
  const int32_t numPar = MaxNumPar();
  std::vector<float> initValues;
  std::vector<int32_t> numModelidx;
  std::vector<TParamHandling> paramHandl;
  std::vector<TRawDataHandl> rawDataHandl;
  std::vector<TRawData> rawData;
  std::vector<float> outChi, outPar;
  try {
    // A value above 0 also marks the run as a bootstrap, for which CheckGPUFitBuffers expects one
    // set of start values per model and curve instead of one per shot.
    FFitControl.DoBootstrap = shotsPerModel;
    SeedFromData(2);
    FFitControl.Seed = static_cast<int32_t>(FRandom.Below(10000));
    FFitControl.NumModels = m;
    FFitControl.NumPar = numPar;
    GPULog(gsInfo, "InitFit Bootstr start");
    FillParamHandling(paramHandl);
    FillDecayInput(rawDataHandl, rawData, FWeights);
    FFitControl.NumBin = static_cast<int32_t>(rawData.size() / static_cast<size_t>(dims));
    // These two settings replace those of the search, which is why EstimateInit sets them anew
    // from FSearchMaxIter and FSearchNumShots.
    FFitControl.MaxIter = 10;
    FNumShots = m * shotsPerModel;
    // The shots of a model lie together: with 66 per model, model 0 has shots 0 to 65 and model 1
    // has 66 to 131.
    for (int32_t r = 0; r < m; ++r)
      numModelidx.insert(numModelidx.end(), static_cast<size_t>(shotsPerModel), r);
    for (const auto& model : FModels)
      for (int32_t i = 0; i < numPar; ++i) {
        const TGPUFitParamObj* p = model->FitParam(i);
        // A missing parameter still takes its place with 0, so that the values of the models after
        // it do not shift.
        initValues.push_back(p ? p->FittedValue : 0.0f);
      }
    outChi.assign(static_cast<size_t>(FNumShots) * static_cast<size_t>(dims), 0.0f);
    outPar.assign(outChi.size() * static_cast<size_t>(numPar), 0.0f);
  } catch (const std::exception&) {
    return false;
  }

  // Here this means any context present on entry, including the one EstimateInit created and will
  // release itself. Only a context created by this method is freed at its end.
  const bool lentContext = FGPUContext != nullptr;
  struct TEnd {
    TFitBase& Fit;
    bool Lent;
    ~TEnd() {
      if (!Lent) Fit.FreeOwnedContext();
    }
  } end{*this, lentContext};
  try {
    if (!CheckDataForGPU()) {
      Fail(gsWarning, "FittingBase: Bootstr: CheckData Failed", "RunBootstrap", "CheckDataForGPU failed");
      return false;
    }
    GPULog(gsInfo, "InitFit Bootstr start GPU");
    // Stricter than the general check below, which accepts start values that are too long; here
    // the number has to match exactly.
    if (initValues.size() != static_cast<size_t>(numPar) * static_cast<size_t>(NumModels()) ||
        numModelidx.size() != static_cast<size_t>(FNumShots) ||
        paramHandl.size() < static_cast<size_t>(numPar) * static_cast<size_t>(m)) {
      Fail(gsInfo, " Buffer issue", "RunBootstrap",
           "Length of InitValues or ModelIdxVec or ParamInput (Buffers) does not align with the "
           "expectations.");
      return false;
    }
    std::string msg;
    if (!CheckGPUFitBuffers(paramHandl, initValues, numModelidx, rawData, rawDataHandl, outChi, outPar,
                            FFitControl, FNumShots, dims, msg)) {
      Fail(gsWarning, "GPU buffer check failed: " + msg, "RunBootstrap", "GPU buffer check failed: " + msg);
      return false;
    }
    if (!OpenCLDevice()) {
      Fail(gsError, "InitFit: OpenCL device is not initialized.", "RunBootstrap",
           "OpenCL device is not initialized");
      return false;
    }
    if (!EnsureContext("RunBootstrap")) return false;
    if (!RunGPUFit(rawData, rawDataHandl, initValues, numModelidx, paramHandl, outChi, outPar)) {
      Fail(gsWarning, "RunGPUFit did not return in RunBootstrap", "RunBootstrap",
           "RunGPUFit has not run with success");
      return false;
    }
    // The results of model j, counted over all curves, begin at shot j * shotsPerModel. With three
    // curves, five models and 66 shots, model 7 is model 2 of curve 1: 330 shots of curve 0 plus 2
    // * 66 make 462, which is 7 * 66.
    for (int32_t j = 0; j < NumModels(); ++j) Items(j)->CalcVariance(outPar, outChi, j, shotsPerModel);
    FHasStd = true;
    return true;
  } catch (const std::exception& e) {
    const std::string text =
        "Exception: Fitting " + std::string(FitClassName()) + " " + e.what() + " stack \r\n";
    Fail(gsError, "FittingBase Bootstrap: " + text, "RunBootstrap", text);
    return false;
  }
}

}  // namespace vsk

/*
 * Fits an image's decays on the GPU while the host already prepares the next ones. Body checks the
 * input, loads run 0 during the GPU set-up and then queues run after run; QueueRun cuts a run into
 * launches that use a ring of queues and buffers. Collect waits for a launch, copies its results
 * into the run's entry in FPendingRuns and hands finished runs to the output handler in order. The
 * bin count, number of exponentials, pattern and handlers have to be in place before Body starts.
 * The message box and main-thread hooks are shared by all fitters.
 */
#include "fitting/pixel/PixelatedBaseFitter.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "foundation/WorkerPool.h"
#include "platform/TypeName.h"

namespace vsk {

namespace {

// Guards the two hooks below. They are copied while it is held and called after it is released, so
// a hook may itself set a new one without a deadlock.
std::mutex GHookLock;
TPixelatedBaseFitter::TMainThreadRunner GMainThreadRunner;
std::function<void(const std::string&)> GMessageBox;

// The program and the kernel's limits (decay length, parameters, pattern floats) of a method.
struct TKernelChoice {
  TProgEnum Program;
  int32_t MaxLength, MaxPar, MaxPattern;
};

// Picks the program by method and length: 128 bins still take the short entry, 129 the long one.
// The parameter limit bounds the exponentials: 7 allows 6 with fixed lifetimes (n + 1), and 19
// allows 9 with variable ones (2n + 1). An unknown method leaves c as it was.
bool ChooseKernel(TFittingMethod method, int32_t decayLength, TKernelChoice& c) {
  const bool shortDecay = decayLength <= 128;
  switch (method) {
    case fmFixedLT:
      c = shortDecay ? TKernelChoice{PROG_LINFIT_LS_SDVR, 128, 7, 896} : TKernelChoice{PROG_LINFIT_LS, 701, 7, 21000};
      return true;
    case fmFixedLTMLE:
      c = shortDecay ? TKernelChoice{PROG_LINFIT_MLE_SDVR, 128, 7, 896}
                     : TKernelChoice{PROG_LINFIT_MLE, 3000, 7, 21000};
      return true;
    case fmVarLT:
      c = shortDecay ? TKernelChoice{PROG_MLFitter_LS, 128, 19, 128} : TKernelChoice{PROG_MLFitter_LS, 701, 19, 701};
      return true;
    case fmVarLTMLE:
      c = shortDecay ? TKernelChoice{PROG_MLFitter_MLE_SDVR, 128, 19, 128}
                     : TKernelChoice{PROG_MLFitter_MLE, 701, 19, 701};
      return true;
    default:
      return false;
  }
}

}  // namespace

void TPixelatedBaseFitter::SetMainThreadRunner(TMainThreadRunner runner) {
  std::lock_guard lock(GHookLock);
  GMainThreadRunner = std::move(runner);
}

void TPixelatedBaseFitter::SetOnMessageBox(std::function<void(const std::string&)> show) {
  std::lock_guard lock(GHookLock);
  GMessageBox = std::move(show);
}

TPixelatedBaseFitter::TPixelatedBaseFitter(std::string progBarTitle, bool hasfixedLT, bool withStopBtn,
                                           int32_t progPnlOpenAfter)
    : TProgressThread(std::move(progBarTitle), withStopBtn, progPnlOpenAfter) {
  // Set before the defaults, because SetNumExp derives the number of start values from the method.
  FFitterMethod = hasfixedLT ? fmFixedLTMLE : fmVarLTMLE;
  FFitterLimits = TPixFitterControls{};
  SetProgress(1);
  // Named with its class because a constructor does not reach a derived class's override.
  TPixelatedBaseFitter::SetDefaults();
}

TPixelatedBaseFitter::~TPixelatedBaseFitter() {
  // The body reads the handlers: it ends before they go.
  WaitFor();
  FOutHandler.reset();
  FInPutHandler.reset();
}

int32_t TPixelatedBaseFitter::GetNumOutPutStruct() const {
  return FOutHandler ? FOutHandler->NumOutStructs() : 0;
}

void TPixelatedBaseFitter::SetDefaults() {
  // The order matters: the bin count creates the mask entries written below, and SetPosAmps checks
  // the start values that SetNumExp creates.
  SetNumBin(128);
  SetNumExp(2);
  SetPosAmps(true);
  for (TFLIMDecayHandling& h : FDecayHandling) h.DecayMask = 1;
  // The last of the 128 default bins never takes part.
  if (FDecayHandling.size() > 127) FDecayHandling[127].DecayMask = 0;
}

void TPixelatedBaseFitter::SetNumBin(int32_t n) {
  FFitterLimits.NumBin = std::max(n, 0);
  // Bins that remain keep their width and mask; added ones get the default entry, and a smaller
  // count drops those at the end.
  FDecayHandling.resize(static_cast<size_t>(FFitterLimits.NumBin), TFLIMDecayHandling{});
}

// Replaces the start values, including limits set earlier, so SetPosAmps has to follow when its
// bounds are wanted. Two exponentials give 5 entries with variable lifetimes and 3 with fixed
// ones. A count of 0 or less changes nothing but the error text.
void TPixelatedBaseFitter::SetNumExp(int32_t n) {
  if (n <= 0) {
    FErrorMessage += "Loading of Initial Data failed";
    return;
  }
  FFitterLimits.NumExp = n;
  int32_t count = 0;
  if (IsVariableMethod())
    count = 2 * n + 1;
  else if (IsFixedMethod())
    count = n + 1;
  else
    return;
  FStartValues.assign(static_cast<size_t>(count), TStartvalues{});
  for (int32_t i = 0; i < count; ++i)
    FStartValues[static_cast<size_t>(i)] = {i, 0.0f, kMaxSingle, kMinPositiveSingle};
  FNumMaxFitPar = count;
}

// With fixed lifetimes each entry counts as an amplitude. With variable ones these are the odd
// entries, so two exponentials and 5 entries give 1 and 3.
std::vector<size_t> TPixelatedBaseFitter::AmplitudeEntries() const {
  std::vector<size_t> entries;
  if (IsFixedMethod())
    for (size_t i = 0; i < FStartValues.size(); ++i) entries.push_back(i);
  else
    for (size_t i = 1; i < FStartValues.size(); i += 2) entries.push_back(i);
  return entries;
}

void TPixelatedBaseFitter::SetPosAmps(bool b) {
  FPosAmps = b;
  // The variable layout needs exactly 2 * NumExp + 1 entries; with another count the odd positions
  // would not be the amplitudes.
  const bool countOk = static_cast<int32_t>(FStartValues.size()) >= FNumMaxFitPar &&
                       (!IsVariableMethod() || static_cast<int32_t>(FStartValues.size()) == 2 * FFitterLimits.NumExp + 1);
  if (!countOk) {
    FErrorMessage += "Number of StartValues not correct";
    ReportErrorMessage();
    return;
  }
  if (!IsFixedMethod() && !IsVariableMethod()) return;
  // Positive from the start; a least-squares program lifts the bound when it runs (GPU set-up).
  for (size_t i : AmplitudeEntries()) {
    FStartValues[i].SVLowerLimit = 1e-6f;
    FStartValues[i].SVUpperLimit = kMaxSingle;
  }
}

void TPixelatedBaseFitter::SetBinning(const std::vector<int32_t>& values) {
  // Extra values are ignored and bins without a value keep theirs, so the bin count has to be set
  // first.
  for (size_t i = 0; i < std::min(values.size(), FDecayHandling.size()); ++i) FDecayHandling[i].DecayBinning = values[i];
}

void TPixelatedBaseFitter::SetDecayMask(const std::vector<int32_t>& values) {
  for (size_t i = 0; i < std::min(values.size(), FDecayHandling.size()); ++i) FDecayHandling[i].DecayMask = values[i];
}

std::vector<int32_t> TPixelatedBaseFitter::GetBinning() const {
  std::vector<int32_t> v;
  for (const TFLIMDecayHandling& h : FDecayHandling) v.push_back(h.DecayBinning);
  return v;
}

std::vector<int32_t> TPixelatedBaseFitter::GetDecayMask() const {
  std::vector<int32_t> v;
  for (const TFLIMDecayHandling& h : FDecayHandling) v.push_back(h.DecayMask);
  return v;
}

// Stores the patterns one after the other, NumBin floats each, in NumExp + 1 rows. With 2
// exponentials and 128 bins that is 384 floats, and bin 5 of pattern 1 is element 133. Missing
// rows or bins stay 0 and surplus ones are dropped. A later change of NumBin or NumExp does not
// reshape the array, so this comes after both.
void TPixelatedBaseFitter::SetPattern(const std::vector<std::vector<float>>& patterns) {
  const auto n = static_cast<size_t>(FFitterLimits.NumBin);
  const auto rows = static_cast<size_t>(std::max<int32_t>(int32_t{FFitterLimits.NumExp}, 0)) + 1;
  FIRForPattern.assign(rows * n, 0.0f);
  for (size_t i = 0; i < rows && i < patterns.size(); ++i)
    for (size_t j = 0; j < n && j < patterns[i].size(); ++j) FIRForPattern[i * n + j] = patterns[i][j];
}

// The context passed in stays the caller's: with FownsGPUContext false, FreeGPU leaves it in
// place. Null makes the next set-up take the device's shared context.
void TPixelatedBaseFitter::SetGPUContext(TCLContext* ctx) {
  FOwnedContext.reset();
  FGPUContext = ctx;
  FownsGPUContext = false;
}

bool TPixelatedBaseFitter::AddOutputLayout(TFitBufferType bufferType, int32_t numBufferValues, int32_t startLayer) {
  return FOutHandler && FOutHandler->AddOutputLayout(bufferType, numBufferValues, startLayer);
}

bool TPixelatedBaseFitter::CheckDataforFit() {
  const auto n = static_cast<size_t>(FFitterLimits.NumBin);
  // A fixed fit needs one pattern per parameter, 3 * 128 = 384 floats for two exponentials and 128
  // bins; a variable fit needs a single curve of 128. This catches a pattern stored before the
  // sizes changed.
  if (IsFixedMethod() && FIRForPattern.size() != static_cast<size_t>(FNumMaxFitPar) * n) {
    FErrorMessage = "Fitting: wrong pattern length";
    GPULog(gsError, FErrorMessage);
    return false;
  }
  if (IsVariableMethod() && FIRForPattern.size() != n) {
    FErrorMessage = "Fitting: wrong IRF length";
    GPULog(gsError, FErrorMessage);
    return false;
  }
  // Written as a negated comparison so that NaN is refused too, not just 0 and negative values.
  if (!(FFitterLimits.FResolution > 0)) {
    FFitterLimits.FResolution = 1;
    GPULog(gsError, "Fitting: Resolution is missing.");
    return false;
  }
  return true;
}

std::unique_ptr<TCLKernel> TPixelatedBaseFitter::CompGPUkernel(TFittingMethod method, int32_t decayLength) {
  if (!FGPUContext) {
    FErrorMessage = "CreateKernel: GPU context is not available.";
    GPULog(gsError, FErrorMessage);
    ReportErrorMessage();
    return nullptr;
  }
  TKernelChoice c{};
  if (!ChooseKernel(method, decayLength, c)) {
    FErrorMessage = "CreateKernel: Unknown fitter method.";
    GPULog(gsError, FErrorMessage);
    return nullptr;
  }
  // The limits are kept in the fitter because the set-up compares them with the bins, parameters
  // and pattern of this fit before it creates the buffers.
  FKernelMaxDecayLength = c.MaxLength;
  FKernelMaxNumpar = c.MaxPar;
  FKernelIRFSize = c.MaxPattern;
  FKernelProgram = c.Program;
  std::unique_ptr<TCLProgram> program = GPUProgs().GetGPUProgContext(*FGPUContext, c.Program);
  if (!program) {
    FErrorMessage = "CreateKernel: GPU model could not be created.";
    GPULog(gsError, FErrorMessage);
    return nullptr;
  }
  return program->CreateKernel("fitter");
}

// Builds what the runs share (kernel, limits, start values, bin data, pattern) and the ring of
// launches with their own queues and buffers. FMaxKernel must be set before, as it determines the
// launch size. A failure returns at once and leaves what was already created to FreeGPU.
bool TPixelatedBaseFitter::CreateandCheckGPUKernelandBuffer() {
  const auto fail = [this](const std::string& text, TGPUSeverity severity = gsWarning) {
    FErrorMessage = text;
    GPULog(severity, text);
    return false;
  };
  const int32_t n = FFitterLimits.NumBin;
  if (FMaxKernel <= 0) return fail("InitGPU: FMaxKernel <= 0");
  if (n <= 0) return fail("InitGPU: DecayLength <= 0");
  if (FStartValues.empty()) return fail("InitGPU: No start values");
  if (static_cast<int32_t>(FDecayHandling.size()) < n) return fail("InitGPU: DecayHandling too small");
  TCLDevice* device = OpenCLDevice();
  if (!device) return fail("InitGPU: OpenCL device is not initialized.", gsError);
  if (!FGPUContext) {
    FOwnedContext = device->SharedContext();
    FownsGPUContext = true;
    if (!FOwnedContext || !FOwnedContext->Valid()) {
      FOwnedContext.reset();
      return fail("InitGPU: Context creation failed");
    }
    FGPUContext = FOwnedContext.get();
  }
  // Kept for comparison: a changed text after the kernel call means that call gave its own reason,
  // while an equal one is left from earlier and is not repeated.
  const std::string before = FErrorMessage;
  FGPUKernel = CompGPUkernel(FFitterMethod, n);
  if (!FGPUKernel || !FGPUKernel->Valid() || FGPUKernel->Status != CL_SUCCESS) {
    // The kernel's own reason stays beside the set-up's.
    const std::string cause = FErrorMessage != before ? FErrorMessage : "";
    fail("InitGPU: Kernel creation failed");
    if (!cause.empty()) FErrorMessage += " (" + cause + ")";
    return false;
  }
  FCommandQueue = device->CreateCommandQueue(*FGPUContext);
  if (!FCommandQueue || !FCommandQueue->Valid() || FCommandQueue->Status != CL_SUCCESS)
    return fail("InitGPU: CommandQueue creation failed");
  // The kernel was chosen by method and length alone, so its room for bins and parameters is
  // checked here, before its buffers are made.
  if (FKernelMaxDecayLength < n || FKernelMaxNumpar < FNumMaxFitPar ||
      FKernelMaxNumpar < static_cast<int32_t>(FStartValues.size()))
    return fail("InitGPU: Kernel limit exceeded.");
  if (FFitterLimits.FIRFisArray == 0 && static_cast<int64_t>(FIRForPattern.size()) > FKernelIRFSize)
    return fail("InitGPU: IRF pattern size too big", gsError);

  // Negative amplitudes: the least-squares code takes them; maximum likelihood needs a positive
  // model curve and keeps its bound.
  std::vector<TStartvalues> startValues = FStartValues;
  if (!FPosAmps) {
    if (FKernelProgram == PROG_LINFIT_LS)
      for (size_t i : AmplitudeEntries())
        if (i > 0 || IsVariableMethod()) startValues[i].SVLowerLimit = -kMaxSingle;
    if (FKernelProgram != PROG_LINFIT_LS)
      GPULog(gsInfo, "PixelatedFitter: amplitudes stay positive in a maximum-likelihood fit");
  }

  const auto mk = [&](cl_mem_flags flags, size_t size) {
    return device->CreateBuffer(*FGPUContext, flags, size);
  };
  FStartValuesBuffer = mk(CL_MEM_READ_ONLY, sizeof(TStartvalues) * startValues.size());
  FLimitsBuffer = mk(CL_MEM_READ_ONLY, sizeof(TPixFitterControls));
  FBinningBuffer = mk(CL_MEM_READ_ONLY, sizeof(TFLIMDecayHandling) * static_cast<size_t>(n));
  // At least one float, since OpenCL refuses a buffer of size 0; an empty pattern is then simply
  // not written.
  FIRForPatternBuffer = mk(CL_MEM_READ_ONLY, sizeof(float) * std::max<size_t>(FIRForPattern.size(), 1));
  std::vector<const TCLBuffer*> all = {FStartValuesBuffer.get(), FLimitsBuffer.get(), FBinningBuffer.get(),
                                       FIRForPatternBuffer.get()};
  // A run is cut into launches of equal size; a fit of fewer launches than kLaunchesInFlight
  // makes only as many.
  const auto perRun = static_cast<size_t>(FMaxKernel);
  // Rounded up, so that kLaunchesInFlight launches are enough for a full run, and padded because
  // Launch pads its decay count in the same way and must still fit into the buffers.
  FLaunchSize = PaddedCount((perRun + kLaunchesInFlight - 1) / kLaunchesInFlight);
  const size_t runs = FInPutHandler ? static_cast<size_t>(std::max(FInPutHandler->GetNumRuns(), 1)) : 1;
  const size_t launches = std::min(kLaunchesInFlight, runs * ((perRun + FLaunchSize - 1) / FLaunchSize));
  const size_t numPar = static_cast<size_t>(std::max(FNumMaxFitPar, 1));
  // A minimum of 1 keeps the FRET buffer from having size 0 in a fit without FRET values; the
  // kernel gets this argument in either case.
  const size_t numFRET = static_cast<size_t>(std::max<int32_t>(int32_t{FFitterLimits.FFRETidx}, 1));
  // Values per decay of each output buffer (TFitBufferType's order).
  const size_t perDecay[kOutputs] = {numPar, 1, 2, 2 * numFRET};
  FLaunches.clear();
  FLaunches.resize(launches);
  // The ring starts empty, so launches and pending runs of an earlier fit cannot be mistaken for
  // those of this one.
  FNextLaunch = 0;
  FPendingRuns.clear();
  for (TLaunch& l : FLaunches) {
    l.Queue = device->CreateCommandQueue(*FGPUContext);
    if (!l.Queue || !l.Queue->Valid() || l.Queue->Status != CL_SUCCESS)
      return fail("InitGPU: CommandQueue creation failed");
    l.Decays = mk(CL_MEM_READ_ONLY, sizeof(float) * FLaunchSize * static_cast<size_t>(n));
    all.push_back(l.Decays.get());
    for (size_t o = 0; o < kOutputs; ++o) {
      l.Out[o] = mk(CL_MEM_WRITE_ONLY, sizeof(float) * FLaunchSize * perDecay[o]);
      all.push_back(l.Out[o].get());
    }
  }
  // Missing buffers are sorted out first, so the loop after it can read each status without
  // meeting a null pointer.
  for (const TCLBuffer* b : all)
    if (!b || !b->Valid()) return fail("InitGPU: Buffer creation failed");
  for (const TCLBuffer* b : all)
    if (b->Status != CL_SUCCESS) return fail("BufferCreation failed", gsError);

  // The pattern or IRF does not change during a fit: it is written once, also where the
  // controls load it for every run.
  bool ok = FCommandQueue->Write(*FStartValuesBuffer, startValues.data(), sizeof(TStartvalues) * startValues.size()) &&
            FCommandQueue->Write(*FLimitsBuffer, &FFitterLimits, sizeof(TPixFitterControls)) &&
            FCommandQueue->Write(*FBinningBuffer, FDecayHandling.data(), sizeof(TFLIMDecayHandling) * static_cast<size_t>(n));
  if (ok && !FIRForPattern.empty())
    ok = FCommandQueue->Write(*FIRForPatternBuffer, FIRForPattern.data(), sizeof(float) * FIRForPattern.size());
  if (!ok) return fail("BufferCreation failed", gsError);
  // The shared arguments; each launch sets its own buffers (the kernel takes the arguments as
  // they are when a launch is queued).
  const TCLBuffer* shared[] = {FBinningBuffer.get(), FLimitsBuffer.get(), FStartValuesBuffer.get(),
                               FIRForPatternBuffer.get()};
  // Arguments 1 to 4 are set once here; Launch sets 0 and 5 to 8 for each launch.
  for (cl_uint i = 0; i < 4; ++i)
    if (!FGPUKernel->SetArg(i + 1, *shared[i])) return fail("InitGPU: Kernel creation failed");
  return true;
}

// Returns the result of the set-up alone. A failed load is left in first.Error, which the run loop
// reports when it reaches run 0.
bool TPixelatedBaseFitter::SetUpWhileStaging(int32_t perRun, int32_t runs, TLoadedRun& first) {
  // The device has nothing to do before both are done, and the set-up (the program from its
  // cache, the buffers) takes about as long as staging a run. The staging reads the input
  // handler and writes the host array only, and keeps its error text to itself.
  TTaskGroup staging;
  if (runs > 0) {
    // What the loop sets before each run: a handler may read it while it loads.
    SetProgress(0);
    staging.Run([this, perRun, &first] { LoadRun(0, perRun, first); });
  }
  const bool ready = CreateandCheckGPUKernelandBuffer();
  // Waits even if the set-up failed: the task still writes into `first`, which belongs to the
  // caller, and into the host array.
  staging.Wait();
  return ready;
}

bool TPixelatedBaseFitter::RunFailed(const std::string& text) {
  FErrorMessage = text;
  GPULog(gsError, FErrorMessage);
  return false;
}

namespace {
// The kernel's output arguments, in the order of TFitBufferType.
constexpr cl_uint kOutputArg[] = {6, 5, 7, 8};
// Position o means the same output here, in kOutputArg, in the set-up's perDecay and in a launch's
// Out and HostOut. Chi2, for example, is position 1 and kernel argument 5. A new output has to be
// added to all of them.
constexpr TFitBufferType kOutputType[] = {fbLT, fbChi2, fbVarLT, fbFRET};
}  // namespace

// Loads a run into FHostDecays and describes it in `into`. It may run on a worker thread during
// the set-up, so an error is returned as text in `into` and not written to FErrorMessage, which
// the set-up uses at the same time.
bool TPixelatedBaseFitter::LoadRun(int32_t run, int32_t decaysPerRun, TLoadedRun& into) {
  into = TLoadedRun{};
  into.Run = run;
  try {
    const int32_t n = FFitterLimits.NumBin;
    const size_t want = static_cast<size_t>(std::max(decaysPerRun, 0)) * static_cast<size_t>(n);
    // Grows when needed and is then reused. A run of 49,664 decays with 128 bins takes 6,356,992
    // floats.
    if (FHostDecays.size() < want) FHostDecays.resize(want);
    int32_t& loaded = into.Loaded;
    int32_t& start = into.Start;
    if (!FInPutHandler || !FInPutHandler->LoadFLimDecay(run, decaysPerRun, n, FHostDecays, loaded, start) ||
        loaded > decaysPerRun || loaded > FMaxKernel || start < 0 ||
        (start >= static_cast<int32_t>(FHostDecays.size()) && loaded > 0)) {
      into.Error = "Error loading Decays";
      return false;
    }
    // The count and start come from the handler, so the whole range they describe is checked
    // against the array before Launch copies from it.
    const size_t values = static_cast<size_t>(loaded) * static_cast<size_t>(n);
    if (static_cast<size_t>(start) + values > FHostDecays.size()) {
      into.Error = "RunFit: Decay buffer exceeds host array";
      return false;
    }
    // The description now holds a range that QueueRun can cut up without further bounds checks.
    return true;
  } catch (const std::exception&) {
    into.Error = "Exception in RunFit";
    return false;
  }
}

// Loading may overwrite FHostDecays while earlier runs are still on the device, because Launch
// copies the decays into arrays of its own.
bool TPixelatedBaseFitter::RunFit(int32_t run, int32_t decaysPerRun) {
  TLoadedRun loaded;
  return LoadRun(run, decaysPerRun, loaded) ? QueueRun(loaded) : RunFailed(loaded.Error);
}

// Registers the run in FPendingRuns and spreads its decays over the launch ring. A full ring makes
// it wait for the oldest launch, which limits how far the host gets ahead of the device.
bool TPixelatedBaseFitter::QueueRun(const TLoadedRun& loadedRun) {
  try {
    const int32_t n = FFitterLimits.NumBin;
    const int32_t run = loadedRun.Run, loaded = loadedRun.Loaded, start = loadedRun.Start;
    // An empty run has no launches to wait for, so it is not registered, and the output handler is
    // not called for it.
    if (loaded == 0) return true;
    if (FLaunches.empty()) return RunFailed("RunFit: GPU is not set up");
    TPendingRun pending;
    pending.Run = run;
    pending.Loaded = loaded;
    for (size_t o = 0; o < kOutputs; ++o) {
      const TOutputBufferLayout* layout =
          FOutHandler ? FOutHandler->GetOutputLayout(kOutputType[o]) : nullptr;
      if (!layout) {
        // Lifetimes and chi2 are required; the other two outputs are skipped when they have no
        // layout.
        if (kOutputType[o] == fbLT || kOutputType[o] == fbChi2)
          return RunFailed("RunFit: Output layout is missing");
        continue;
      }
      const auto perDecay = static_cast<size_t>(std::max(layout->NumBufferValues, 0));
      // A layout wider than the kernel's output would read beyond its buffer.
      if (std::min(FLaunchSize, static_cast<size_t>(loaded)) * perDecay * sizeof(float) >
          FLaunches[0].Out[o]->Size)
        return RunFailed("RunFit: Output layout exceeds the GPU buffer");
      pending.Wanted[o] = true;
      pending.Values[o].assign(static_cast<size_t>(loaded) * perDecay, 0.0f);
    }
    // Counts all launches of the run before the first is queued. With a launch size of 4,096, a
    // run of 10,000 decays needs 3, of 4,096, 4,096 and 1,808 decays. The run therefore cannot
    // count as finished while some of its launches are still to come.
    pending.Pending = static_cast<int32_t>((static_cast<size_t>(loaded) + FLaunchSize - 1) / FLaunchSize);
    // Registered before the loop, because Launch takes the last entry as its run and Collect looks
    // the run up by its number.
    FPendingRuns.push_back(std::move(pending));
    for (int32_t first = 0; first < loaded; first += static_cast<int32_t>(FLaunchSize)) {
      const int32_t count = std::min(static_cast<int32_t>(FLaunchSize), loaded - first);
      TLaunch& launch = FLaunches[FNextLaunch];
      // Moves on before the launch is queued, so between runs this index names the oldest slot,
      // the one CollectLaunches starts with.
      FNextLaunch = (FNextLaunch + 1) % FLaunches.size();
      // The launch queued before this one on the same buffers comes back first.
      if (!Collect(launch)) return false;
      if (!Launch(launch, run,
                  FHostDecays.data() + start + static_cast<size_t>(first) * static_cast<size_t>(n), first,
                  count))
        return false;
    }
    return true;
  } catch (const std::exception&) {
    GPULog(gsError, "Exception in RunFit");
    return false;
  }
}

// Queues the write, the kernel and the reads without waiting for them. The host arrays belong to
// the launch and must stay untouched until Collect has finished its queue.
bool TPixelatedBaseFitter::Launch(TLaunch& launch, int32_t run, const float* decays, int32_t first,
                                  int32_t count) {
  const auto n = static_cast<size_t>(FFitterLimits.NumBin);
  // Work-groups of a fixed size: the kernels hold their sums and (variable lifetimes) whole
  // curves per work item, and in groups of the implementation's choice (PoCL takes thousands)
  // they would not fit into a thread's stack. The decays of the last group are padded with
  // empty ones, fitted at no cost, whose outputs are never read.
  const size_t global = PaddedCount(static_cast<size_t>(count));
  const size_t used = static_cast<size_t>(count) * n;
  // Covers the padded count, and the tail is cleared below, because a reused array still holds
  // decays of an earlier launch.
  launch.HostDecays.resize(global * n);
  std::copy(decays, decays + used, launch.HostDecays.begin());
  std::fill(launch.HostDecays.begin() + static_cast<std::ptrdiff_t>(used), launch.HostDecays.end(), 0.0f);
  // QueueRun has just added this run, so it is the last entry even while older runs are waiting.
  const TPendingRun& pending = FPendingRuns.back();
  cl::CommandQueue& q = launch.Queue->Handle;
  cl_int& status = launch.Queue->Status;
  status = q.enqueueWriteBuffer(launch.Decays->Handle, CL_FALSE, 0, sizeof(float) * global * n,
                                launch.HostDecays.data());
  bool ok = status == CL_SUCCESS && FGPUKernel->SetArg(0, *launch.Decays);
  for (size_t o = 0; o < kOutputs && ok; ++o) ok = FGPUKernel->SetArg(kOutputArg[o], *launch.Out[o]);
  if (!ok) {
    // A failed argument leaves the queue's status at success, so the kernel's error is copied
    // there; the code below and Collect then see one status for all steps.
    if (status == CL_SUCCESS) status = FGPUKernel->Status;
  } else {
    status = q.enqueueNDRangeKernel(FGPUKernel->Handle, cl::NullRange, cl::NDRange(global),
                                    cl::NDRange(kWorkGroup));
    for (size_t o = 0; o < kOutputs && status == CL_SUCCESS; ++o) {
      if (!pending.Wanted[o]) continue;
      // Values per decay times the decays of this launch, without the padding. With 5 values per
      // decay and a run of 10,000, a launch of 1,808 reads 50,000 / 10,000 * 1,808 = 9,040 floats.
      const size_t size =
          pending.Values[o].size() / static_cast<size_t>(pending.Loaded) * static_cast<size_t>(count);
      launch.HostOut[o].resize(size);
      status = q.enqueueReadBuffer(launch.Out[o]->Handle, CL_FALSE, 0, size * sizeof(float),
                                   launch.HostOut[o].data());
    }
    // Submits the commands now, so the device can work while the host loads the next run.
    if (status == CL_SUCCESS) status = q.flush();
  }
  // What was queued may still run and write into the launch's host arrays: it is waited for.
  launch.Busy = true;
  launch.Run = run;
  launch.First = first;
  launch.Count = count;
  if (status != CL_SUCCESS) {
    // The text is made before Collect, which overwrites the status with the result of finish().
    const std::string text = "RunFit: " + CLErrorText(status);
    Collect(launch);
    return RunFailed(text);
  }
  return true;
}

// Waits for a launch and puts its results in place. An idle launch counts as success, so the ring
// can be collected at any time, also before it has been filled once.
bool TPixelatedBaseFitter::Collect(TLaunch& launch) {
  if (!launch.Busy) return true;
  launch.Busy = false;
  // Saved because the next line replaces it: a failure while queueing must still count when
  // finish() itself succeeds.
  const cl_int queued = launch.Queue->Status;
  launch.Queue->Status = launch.Queue->Handle.finish();
  auto it = std::find_if(FPendingRuns.begin(), FPendingRuns.end(),
                         [&launch](const TPendingRun& p) { return p.Run == launch.Run; });
  // The run may be gone already, when another of its launches failed; this launch's results are
  // then dropped.
  if (it == FPendingRuns.end()) return true;
  if (queued != CL_SUCCESS || launch.Queue->Status != CL_SUCCESS) {
    // The run stays incomplete: none of its outputs are handed on.
    FPendingRuns.erase(it);
    // A queueing error is reported by Launch, which made the text beforehand; just an error met
    // while waiting is recorded here.
    return queued != CL_SUCCESS ? false : RunFailed("RunFit: " + CLErrorText(launch.Queue->Status));
  }
  for (size_t o = 0; o < kOutputs; ++o) {
    if (!it->Wanted[o]) continue;
    // Recovered from the array's size, which was set to Loaded times this value. A launch starting
    // at decay 4,096 with 5 values per decay is copied to element 20,480.
    const size_t perDecay = it->Values[o].size() / static_cast<size_t>(it->Loaded);
    std::copy(
        launch.HostOut[o].begin(), launch.HostOut[o].end(),
        it->Values[o].begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(launch.First) * perDecay));
  }
  --it->Pending;
  // Runs are handed on in their order, each once all its launches are back.
  while (!FPendingRuns.empty() && FPendingRuns.front().Pending == 0) {
    // A later run that finishes early waits behind the front one. When the front is complete, this
    // loop hands on all complete runs that follow it.
    TPendingRun& done = FPendingRuns.front();
    for (size_t o = 0; o < kOutputs; ++o)
      if (done.Wanted[o] && FOutHandler)
        FOutHandler->FillOutPut(done.Values[o], done.Run, done.Loaded, kOutputType[o]);
    FPendingRuns.pop_front();
  }
  return true;
}

// Waits for the whole ring. Collect stands before `&& ok`, so it is called for the remaining
// launches even after one has failed. Runs still incomplete afterwards are dropped without output.
bool TPixelatedBaseFitter::CollectLaunches() {
  bool ok = true;
  // In the order they were queued, the oldest first.
  for (size_t k = 0; k < FLaunches.size(); ++k)
    ok = Collect(FLaunches[(FNextLaunch + k) % FLaunches.size()]) && ok;
  FPendingRuns.clear();
  return ok;
}

void TPixelatedBaseFitter::Execute() {
  // Linux allows thread names of 15 characters at most, which this one uses up; a longer name
  // would be refused.
  pthread_setname_np(pthread_self(), "PixelatedFitter");
  Body(false);
}

// Runs the fit in the caller's thread and returns when it has ended; its callbacks are called
// there too, without the main-thread runner.
void TPixelatedBaseFitter::Fitdirect() {
  Body(true);
}

void TPixelatedBaseFitter::CallInMainThread(const std::function<void()>& call) {
  TMainThreadRunner runner;
  {
    // The lock covers the copy alone. Holding it during the call would block any fitter that needs
    // a hook meanwhile, and deadlock if the call sets one.
    std::lock_guard lock(GHookLock);
    runner = GMainThreadRunner;
  }
  if (!runner)
    call();
  else
    runner(call);
}

void TPixelatedBaseFitter::RunInMainThread(const std::function<void()>& call, bool direct) {
  if (direct)
    call();
  else
    CallInMainThread(call);
}

// The whole fit for both entry points. Each way of failing sets the aborted mark, and
// FitterFinished is called just for a fit whose runs all came back.
void TPixelatedBaseFitter::Body(bool direct) {
  const auto t0 = std::chrono::steady_clock::now();
  const auto elapsed = [&t0] {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
  };
  const auto report = [this, direct] { RunInMainThread([this] { ReportErrorMessage(); }, direct); };
  try {
    if (auto* out2d = dynamic_cast<TOutPutHandler2d*>(FOutHandler.get())) {
      const int32_t b = out2d->PixData().PixBinning;
      // Sizes below 2 all mean no binning. This comes before the set-up, which copies the limits
      // to the device.
      FFitterLimits.FPixBinning = b < 2 ? 1 : b;
    }
    if (FInitFailed || !FInPutHandler) {
      GPULog(gsError, "Fitter initialization failed. Measurement data may not be suitable for fitting.");
      report();
      SetIsAborted(true);
    } else {
      const int32_t perRun = FInPutHandler->GetNumKernelperRun();
      const int32_t runs = FInPutHandler->GetNumRuns();
      // Set before the set-up and the first load: one sizes the launches by it, the other refuses
      // runs that are larger.
      FMaxKernel = perRun;
      if (perRun <= 0) {
        FErrorMessage = "NumKernel = 0: Terminate";
        GPULog(gsWarning, FErrorMessage);
        SetIsAborted(true);
      } else if (!CheckDataforFit()) {
        FErrorMessage = "CheckData failed: Terminate";
        GPULog(gsWarning, FErrorMessage);
        SetIsAborted(true);
        report();
      } else if (Terminated()) {
        // Asked to end before its programs are built (the session ends): a build takes seconds.
        GPULog(gsInfo, "Terminated before the fit's set-up");
        SetIsAborted(true);
      } else if (TLoadedRun first; !SetUpWhileStaging(perRun, runs, first)) {
        // The user learns why no layer came: the set-up's own reason goes with it.
        const std::string cause = FErrorMessage;
        FErrorMessage = "InitGPU failed";
        GPULog(gsWarning, FErrorMessage);
        if (!cause.empty()) FErrorMessage += ": " + cause;
        SetIsAborted(true);
        report();
      } else {
        bool ok = true, stopped = false;
        for (int32_t run = 0; run < runs && ok; ++run) {
          // A stop asked during the set-up ends the fit before its first run, which the set-up
          // loaded: a fit of one run would otherwise finish whatever the user asked.
          if (Terminated()) {
            // The runs already queued still fill their lines.
            CollectLaunches();
            GPULog(gsInfo, "Terminated " + FErrorMessage);
            SetIsAborted(true);
            ok = false;
            stopped = true;
            break;
          }
          // Six runs show 0, 20, 40, 60, 80 and 100. The divisor is at least 1, so a single run
          // shows 0 and does not divide by zero.
          SetProgress(static_cast<int32_t>(std::lround(100.0 * run / std::max(runs - 1, 1))));
          // Run 0 was loaded during the set-up and just needs queueing; later runs are loaded and
          // queued here.
          ok = run > 0 ? RunFit(run, perRun) : first.Error.empty() ? QueueRun(first) : RunFailed(first.Error);
        }
        // The last launches are still on the device when the loop ends, so success is not known
        // before they are collected.
        if (ok) ok = CollectLaunches();
        if (!ok && !stopped) {
          // Waits for launches left after a failure; complete runs among them still reach the
          // output handler.
          CollectLaunches();
          GPULog(gsError, "Error in RunFit " + FErrorMessage);
          report();
          SetIsAborted(true);
        }
        if (ok) {
          GPULog(gsInfo, "Flim RunTime GPU: " + elapsed());
          // Called before FreeGPU and after the last FillOutPut, so the callback finds the outputs
          // written.
          RunInMainThread([this] { FitterFinished(); }, direct);
          GPULog(gsInfo, "Flim RunTime: " + elapsed());
        }
      }
    }
  } catch (const std::exception& e) {
    GPULog(gsError, ExceptionClassName(e) + ": " + e.what());
    SetIsAborted(true);
  }
  // Also reached after a failure, a stop or a caught exception, so the device's memory is not held
  // until the fitter is destroyed.
  FreeGPU();
}

void TPixelatedBaseFitter::FreeGPU() {
  FIRForPatternBuffer.reset();
  FStartValuesBuffer.reset();
  FLimitsBuffer.reset();
  FBinningBuffer.reset();
  FGPUKernel.reset();
  FCommandQueue.reset();
  // Nothing queued may still write into the launches' host arrays.
  for (TLaunch& l : FLaunches)
    if (l.Busy && l.Queue && l.Queue->Valid()) l.Queue->Handle.finish();
  // Frees the host arrays too, which is why the busy queues are finished first.
  FLaunches.clear();
  FPendingRuns.clear();
  if (FownsGPUContext && FOwnedContext) {
    FOwnedContext.reset();
    // Cleared with the context it pointed to, so a later set-up asks for the shared one again. A
    // context given by SetGPUContext is not touched.
    FGPUContext = nullptr;
  }
}

void TPixelatedBaseFitter::FitterFinished() {
  if (FOnFitterEnd) FOnFitterEnd(this);
}

void TPixelatedBaseFitter::ReportErrorMessage() {
  std::function<void(const std::string&)> show;
  {
    std::lock_guard lock(GHookLock);
    show = GMessageBox;
  }
  // Without a message box the same text goes to the log, so the error is not lost in a program
  // that sets no hook.
  const std::string text = "TPixelatedFitter error: " + FErrorMessage;
  if (show)
    show(text);
  else
    GPULog(gsError, text);
}

}  // namespace vsk

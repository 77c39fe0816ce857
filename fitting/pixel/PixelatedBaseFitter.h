#pragma once
// The worker thread that fits many decays at once on the OpenCL device: one decay per (binned)
// image pixel, run by run, or a single decay in the caller's thread. It owns the fit controls,
// start values and limits, the per-bin table, the patterns or IRF, the choice of program by
// method and decay length, the GPU buffers, progress, stop and error reports; an input handler
// delivers each run's decays and an output handler takes the fitted values.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fitting/InitFLIMBase.h"
#include "fitting/pixel/InputHandler.h"
#include "fitting/pixel/OutPutHandler.h"
#include "fitting/opencl/ProgramStore.h"
#include "foundation/ProgressThread.h"
#include "ui/image/ImgAnaITF.h"

namespace vsk {

// The kernels' copy of the fit controls (FittingStructs.cl declares the same).
#pragma pack(push, 1)
struct TPixFitterControls {
  int32_t NumBin = 0;
  int32_t NumExp = 0;
  float FResolution = 1.0f;  // seconds per raw time bin
  int32_t FFRETidx = 0;      // 1: FRET outputs
  int32_t FFRETDonor = 0;    // 1-based components
  int32_t FFRETQuDonor = 0;
  int32_t FPixBinning = 1;
  int32_t FIRFisArray = 0;  // > 0: the pattern or IRF is loaded for every run
  int32_t NumIter = -1;     // negative: the program's own limit
  int32_t FIRFModel = 0;
};
struct TStartvalues {
  int32_t ParamIsFittedMap = 0;  // variable lifetimes: the fitted indices, ended by 99
  float StartValues = 0;
  float SVUpperLimit = 0;
  float SVLowerLimit = 0;
};
#pragma pack(pop)
static_assert(sizeof(TPixFitterControls) == 40);
static_assert(sizeof(TStartvalues) == 16);

inline constexpr float kMaxSingle = 3.4028235e38f;
inline constexpr float kMinPositiveSingle = 1.17549435e-38f;

class TPixelatedBaseFitter : public TProgressThread {
 public:
  using TFitterEndEvent = std::function<void(TPixelatedBaseFitter* sender)>;

  TPixelatedBaseFitter(std::string progBarTitle, bool hasfixedLT, bool withStopBtn, int32_t progPnlOpenAfter);
  ~TPixelatedBaseFitter() override;

  virtual int32_t GetNumOutPutStruct() const;
  virtual TOutPutHandler* GetOutHandl() const { return FOutHandler.get(); }
  virtual TInputHandler* GetInHandl() const { return FInPutHandler.get(); }
  void SetOutHandler(std::unique_ptr<TOutPutHandler> handler) { FOutHandler = std::move(handler); }
  void SetInPutHandler(std::unique_ptr<TInputHandler> handler) { FInPutHandler = std::move(handler); }
  virtual bool CheckDataforFit();
  virtual void SetDefaults();
  // The kernel "fitter" of the program for the method and decay length; null on failure.
  virtual std::unique_ptr<TCLKernel> CompGPUkernel(TFittingMethod method, int32_t decayLength);

  void SetNumBin(int32_t n);
  void SetNumExp(int32_t n);
  void SetPosAmps(bool b);
  void SetBinning(const std::vector<int32_t>& values);
  void SetDecayMask(const std::vector<int32_t>& values);
  std::vector<int32_t> GetBinning() const;
  std::vector<int32_t> GetDecayMask() const;
  void SetIRForPattern(const std::vector<float>& values) { FIRForPattern = values; }
  // (NumExp + 1) rows of NumBin values, row after row.
  void SetPattern(const std::vector<std::vector<float>>& patterns);
  // A context the fitter uses and does not free.
  void SetGPUContext(TCLContext* ctx);
  void SetOnFitterEnd(TFitterEndEvent event) { FOnFitterEnd = std::move(event); }
  bool AddOutputLayout(TFitBufferType bufferType, int32_t numBufferValues, int32_t startLayer);

  bool CreateandCheckGPUKernelandBuffer();
  // Loads a run and queues its decays in launches of at most LaunchSize(); a run's outputs go
  // to the output handler once all its launches are back (within RunFit of a later run, or
  // CollectLaunches).
  bool RunFit(int32_t run, int32_t decaysPerRun);
  // Waits for every queued launch and hands the outputs of their runs on; false when one
  // failed (the runs before it are handed on all the same).
  bool CollectLaunches();
  // The decays of one launch, a multiple of the work-group size.
  size_t LaunchSize() const { return FLaunchSize; }
  // The launches that may be queued at once.
  size_t LaunchesInFlight() const { return FLaunches.size(); }
  // The thread's body in the calling thread.
  void Fitdirect();
  void FitterFinished();
  void ReportErrorMessage();

  int32_t NumIter() const { return FFitterLimits.NumIter; }
  void SetNumIter(int32_t value) { FFitterLimits.NumIter = value; }
  int32_t NumExponent() const { return FFitterLimits.NumExp; }
  int32_t NumBin() const { return FFitterLimits.NumBin; }
  float Resolution() const { return FFitterLimits.FResolution; }
  void SetResolution(float value) { FFitterLimits.FResolution = value; }
  const std::string& Errormessage() const { return FErrorMessage; }
  bool PosAmps() const { return FPosAmps; }
  TFittingMethod FitterMethod() const { return FFitterMethod; }
  void SetFitterMethod(TFittingMethod method) { FFitterMethod = method; }
  bool InitFailed() const { return FInitFailed; }
  const TPixFitterControls& FitterLimits() const { return FFitterLimits; }
  TPixFitterControls& FitterLimits() { return FFitterLimits; }
  const std::vector<TStartvalues>& StartValues() const { return FStartValues; }
  const std::vector<float>& IRForPattern() const { return FIRForPattern; }
  int32_t NumMaxFitPar() const { return FNumMaxFitPar; }
  int32_t KernelMaxNumpar() const { return FKernelMaxNumpar; }
  int32_t KernelIRFSize() const { return FKernelIRFSize; }
  int32_t KernelMaxDecayLength() const { return FKernelMaxDecayLength; }
  // The program the last kernel was made from.
  TProgEnum KernelProgram() const { return FKernelProgram; }
  TCLContext* GPUContext() const { return FGPUContext; }

  // Where the calls that belong to the GUI thread run (the message box, the end event): the
  // GUI installs a blocking queued call; without one they run in the fitter's thread.
  using TMainThreadRunner = std::function<void(const std::function<void()>&)>;
  static void SetMainThreadRunner(TMainThreadRunner runner);
  // Runs a call through the installed runner (in the calling thread without one); for the other
  // GPU threads whose end events belong to the GUI thread.
  static void CallInMainThread(const std::function<void()>& call);
  // The message box of the fitters; without one the text is only logged.
  static void SetOnMessageBox(std::function<void(const std::string&)> show);

 protected:
  void Execute() override;
  void Body(bool direct);
  void RunInMainThread(const std::function<void()>& call, bool direct);
  void FreeGPU();
  static constexpr size_t kWorkGroup = 64;
  // The launches queued at once. A processor device deals a launch's work-groups out to its
  // threads in shares of what is left (the first a fifteenth of it); a thread that others' load
  // holds up keeps the whole device waiting at the end of every launch unless further launches
  // are queued behind it. A run is cut into this many launches, so that the device's memory
  // for them stays that of one run.
  static constexpr size_t kLaunchesInFlight = 4;
  static size_t PaddedCount(size_t decays) { return (decays + kWorkGroup - 1) / kWorkGroup * kWorkGroup; }
  bool IsVariableMethod() const { return FFitterMethod == fmVarLT || FFitterMethod == fmVarLTMLE; }
  bool IsFixedMethod() const { return FFitterMethod == fmFixedLT || FFitterMethod == fmFixedLTMLE; }
  // The amplitude entries of the start values.
  std::vector<size_t> AmplitudeEntries() const;

  int32_t FKernelMaxNumpar = 0;
  int32_t FKernelIRFSize = 0;
  int32_t FKernelMaxDecayLength = 0;
  std::unique_ptr<TCLBuffer> FStartValuesBuffer, FBinningBuffer, FIRForPatternBuffer, FLimitsBuffer;
  bool FPosAmps = true;
  std::unique_ptr<TCLCommandQueue> FCommandQueue;
  std::unique_ptr<TCLKernel> FGPUKernel;
  int32_t FMaxKernel = 0;
  bool FInitFailed = false;
  TCLContext* FGPUContext = nullptr;
  std::unique_ptr<TCLContext> FOwnedContext;
  bool FownsGPUContext = true;
  // Aligned as its fields, so that they can be read by reference.
  alignas(4) TPixFitterControls FFitterLimits;
  std::vector<TStartvalues> FStartValues;
  std::vector<TFLIMDecayHandling> FDecayHandling;
  std::vector<float> FIRForPattern;
  int32_t FNumMaxFitPar = 0;
  std::string FErrorMessage;
  TFitterEndEvent FOnFitterEnd;
  std::unique_ptr<TOutPutHandler> FOutHandler;
  std::unique_ptr<TInputHandler> FInPutHandler;
  TFittingMethod FFitterMethod = fmFixedLTMLE;
  TProgEnum FKernelProgram = PROG_NOCOMPILE;
  // The run's host array, kept between runs.
  std::vector<float> FHostDecays;

 private:
  // The output buffers, in the order of TFitBufferType.
  static constexpr size_t kOutputs = 4;
  // One launch's queue, buffers and host copies: its decays stay untouched and its outputs
  // arrive while the device still works on it.
  struct TLaunch {
    std::unique_ptr<TCLCommandQueue> Queue;
    std::unique_ptr<TCLBuffer> Decays;
    std::unique_ptr<TCLBuffer> Out[kOutputs];
    std::vector<float> HostDecays, HostOut[kOutputs];
    bool Busy = false;
    int32_t Run = 0, First = 0, Count = 0;
  };
  // A run whose launches are not all back: the outputs gathered so far.
  struct TPendingRun {
    int32_t Run = 0, Loaded = 0, Pending = 0;
    bool Wanted[kOutputs] = {};
    std::vector<float> Values[kOutputs];
  };
  // A run's decays in the host array as the input handler delivered them; Error is empty when
  // they are there.
  struct TLoadedRun {
    int32_t Run = 0, Loaded = 0, Start = 0;
    std::string Error;
  };
  // Loads a run into the host array; sets no error text of the fitter's, so that it may run
  // beside the set-up.
  bool LoadRun(int32_t run, int32_t decaysPerRun, TLoadedRun& into);
  // Queues a loaded run's launches (RunFit's second half).
  bool QueueRun(const TLoadedRun& loaded);
  // CreateandCheckGPUKernelandBuffer while the worker pool stages the first run.
  bool SetUpWhileStaging(int32_t perRun, int32_t runs, TLoadedRun& first);
  bool Launch(TLaunch& launch, int32_t run, const float* decays, int32_t first, int32_t count);
  bool Collect(TLaunch& launch);
  bool RunFailed(const std::string& text);
  std::vector<TLaunch> FLaunches;
  size_t FNextLaunch = 0;
  size_t FLaunchSize = kWorkGroup;
  std::deque<TPendingRun> FPendingRuns;
};

}  // namespace vsk

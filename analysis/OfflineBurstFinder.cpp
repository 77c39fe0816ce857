/*
 * Runs the analyses of a stored photon file one run at a time and turns the bursts found into
 * per-burst values. RunOfflineProcessing drops the analyses of the run before, adds new ones to
 * the base processor and starts it, while a timer polls the percentage. At the end OfflWJFFinish
 * fills the six copies made by the constructor before the base class goes on, OfflWJFSync closes
 * the progress display and OfflWJFTerminate clears FIsProcessing, which until then refuses a
 * second run. FBurstFinder and FCRM are borrowed pointers, valid until ClearWJFAnalyses, so
 * results can still be read after a run.
 */
#include "analysis/OfflineBurstFinder.h"

#include <limits>
#include <stdexcept>

#include "data/VMRCatalog.h"
#include "data/VMRPixelatedValue.h"
#include "data/VMRRawDataFile.h"
#include "engine/CountRateAnalysis.h"
#include "engine/CRMAnalysis.h"
#include "foundation/Logging.h"
#include "analysis/BurstFinder.h"

namespace vsk {

namespace {

// Indices into FCopies, in the order of TIntensValArr; the first three are photon counts, looked
// up by analysis channel.
enum : size_t { kAA, kAD, kDD, kStart, kEnd, kLength };

void Debug(const std::string& text) {
  if (IsDebugLevel()) LogDebug(GUILogSource(), text);
}

}  // namespace

TOfflineBurstFinder::TOfflineBurstFinder(const TIntensValArr& AIntensValArr, TNotifyEvent AFinishProc,
                                         std::function<void()> ASyncProc, TNotifyEvent ABurstEnd,
                                         TNotifyEvent ATerminateProc)
    : FUserFinish(std::move(AFinishProc)),
      FUserSync(std::move(ASyncProc)),
      FOnBurstEnd(std::move(ABurstEnd)),
      FUserTerminate(std::move(ATerminateProc)) {
  for (size_t i = 0; i < FCopies.size(); ++i) FCopies[i] = CopyPixVal(AIntensValArr[i], false);
  // The base calls these only when set; the overrides below call the user's events.
  FinishProc = [this](TOfflineWJFProcessor*) {
    // The handler gets a TOfflineBurstFinder* as void* and must cast back to that type, not to the
    // base class.
    if (FUserFinish) FUserFinish(this);
  };
  SyncProc = [this] {
    if (FUserSync) FUserSync();
  };
  OnTerminateProcThread = [this](TOfflineWJFProcessor*) {
    if (FUserTerminate) FUserTerminate(this);
  };
  FRecalcTimer.setInterval(100);
  // The connection ends with the timer, a member, so the captured this cannot outlive the object.
  QObject::connect(&FRecalcTimer, &QTimer::timeout, [this] { RecalcTimerTimer(); });
}

TOfflineBurstFinder::~TOfflineBurstFinder() {
  FRecalcTimer.stop();
  // The run ends before the copies go, and before the analyses it feeds.
  ClearAnalyses();
  for (TVMRBurstFRETIntensityValue*& copy : FCopies)
    if (copy && copy->Catalog()) copy->Catalog()->FreeVMRObject(copy);
}

TVMRBurstFRETIntensityValue* TOfflineBurstFinder::CopyPixVal(TVMRBurstFRETIntensityValue* Value, bool CopyValues) {
  if (!Value || !Value->Catalog()) return nullptr;
  TVMRCatalog* catalog = Value->Catalog();
  TVMRBurstFRETIntensityValue* copy = nullptr;
  try {
    copy = catalog->NewObject<TVMRBurstFRETIntensityValue>();
    CopyPixValLayout(*Value, *copy, CopyValues);
    return copy;
  } catch (const std::exception&) {
    // Frees the half-made object when copying the layout throws, so that the catalog does not keep
    // it.
    if (copy) catalog->FreeVMRObject(copy);
    return nullptr;
  }
}

void TOfflineBurstFinder::SetLogChSet(const TChannelSet& Set) {
  // A run under way is stopped before the set changes. The new set reaches a trace only when
  // SetupCRM builds the next one, as an existing FCRM is kept.
  if (FIsProcessing) StopProcessing(true);
  FLogChSet = Set;
  FNumLogChan = static_cast<int32_t>(Set.count());
}

void TOfflineBurstFinder::SetWJF(TVMRWJFFile* Value) {
  if (FIsProcessing) StopProcessing(true);
  TOfflineWJFProcessor::SetWJF(Value);
}

bool TOfflineBurstFinder::SetupCRM() {
  if (FCRM) return true;
  auto crm = std::make_unique<TCountRateAnalysis>();
  auto trace = std::make_unique<TChannelCountRateTrace>();
  trace->SetChannels(FLogChSet);
  crm->AddCRMAnalysis(std::move(trace));
  // AddAna takes the ownership; the cast holds because the object was created as a
  // TCountRateAnalysis just above.
  FCRM = static_cast<TCountRateAnalysis*>(AddAna(std::move(crm)));
  return true;
}

bool TOfflineBurstFinder::SetupBurstFinder() {
  TVMRWJFFile* wjf = GetWJF();
  if (!wjf) return false;
  auto finder = std::make_unique<TBurstFinder>();
  finder->DoDecaysOffline = true;
  finder->OnBurstEnd = [this](TBurstFinder* sender) {
    // Unlike the other events, this one passes the TBurstFinder as its sender.
    if (FOnBurstEnd) FOnBurstEnd(sender);
  };
  int64_t count = 0;
  if (wjf->GetParameterAsInt("AnaChCount", count, -1)) {
    for (int32_t k = 0; k < count; ++k) {
      std::string text;
      if (!wjf->GetParameterAsString("AnaChLgChannel", text, k)) continue;
      // For example, "-VV-" gives the set {2, 3}. Characters after the 255th are ignored.
      TChannelSet set;
      // Position p (from 1) stands for logical channel p.
      for (size_t p = 1; p <= std::min<size_t>(text.size(), 255); ++p)
        if (text[p - 1] == 'V') set.set(p);
      finder->AddFastAnalysis(set, k);
    }
  }
  // -1 marks a value that the file does not hold; the test before AddAna relies on it.
  int64_t recType = -1;
  double globRes = -1, res = -1;
  if (wjf->GetParameterAsInt("TTResultFormat_TTTRRecType", recType, -1))
    finder->SetHeaderValue("TTResultFormat_TTTRRecType", -1, htInt8, recType);
  else
    Debug("TBurstFRETAnalysisWin.SetBurstFinder: Could not load TTTRRecType");
  if (wjf->GetParameterAsFloat("MeasDesc_GlobalResolution", globRes, -1))
    finder->SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, globRes);
  else
    Debug("TBurstFRETAnalysisWin.SetBurstFinder: Could not load TTTRGlobRes");
  if (wjf->GetParameterAsFloat("MeasDesc_Resolution", res, -1))
    finder->SetHeaderValue("MeasDesc_Resolution", -1, htFloat8, res);
  else
    Debug("TBurstFRETAnalysisWin.SetBurstFinder: Could not load TTTRRes");
  // The finder answers 0 bursts when it took no part, so the copies are emptied at the end.
  FBurstFinder = finder.get();
  // Moving the unique_ptr leaves the finder where it is, so FBurstFinder stays valid whether the
  // finder remains here or goes on to the processor below.
  FIdleFinder = std::move(finder);
  if (recType < 0 || globRes < 0 || res < 0) return false;
  FBurstFinder->SetThreshold(FThreshold);
  AddAna(std::move(FIdleFinder));
  return true;
}

void TOfflineBurstFinder::ClearWJFAnalyses() {
  ClearAnalyses();
  FIdleFinder.reset();
  // Both pointers would dangle after ClearAnalyses, and SetupCRM would take a stale FCRM for a
  // trace already in place.
  FBurstFinder = nullptr;
  FCRM = nullptr;
}

bool TOfflineBurstFinder::RunOfflineProcessing() {
  if (FIsProcessing) return false;
  // Set before anything else, so that a call made from within the steps below is refused; FailRun
  // clears it again through OfflWJFTerminate.
  FIsProcessing = true;
  if (StopFitThread) StopFitThread();
  StopProcessing(true);
  ClearWJFAnalyses();
  SetupCRM();
  // The result is not needed: without the header values the run goes on with the count rates
  // alone.
  if (FDoBurstFinder) SetupBurstFinder();
  if (!PrepareProcessing()) {
    FailRun("preparing");
    return false;
  }
  if (!StartProcessing()) {
    FailRun("running");
    return false;
  }
  if (Progress.Start) Progress.Start("Processing .wjf-file.");
  FProgressShown = true;
  FRecalcTimer.start();
  return true;
}

void TOfflineBurstFinder::FailRun(const std::string& Step) {
  // A run that never started ends here: no progress stays open, the window gets its terminate
  // event and may start another.
  const std::string text =
      "TBurstFRETAnalysisWin.RunOfflineProcessing: Error encountered while " + Step + ": " + LastError();
  LogWarn(GUILogSource(), text);
  StopProgress();
  OfflWJFTerminate(this);
}

// May be called repeatedly: FProgressShown lets Progress.Stop through only for a display that was
// opened.
void TOfflineBurstFinder::StopProgress() {
  FRecalcTimer.stop();
  if (FProgressShown && Progress.Stop) Progress.Stop();
  FProgressShown = false;
}

void TOfflineBurstFinder::OfflWJFFinish(void* Sender) {
  if (!FBurstFinder) {
    TOfflineWJFProcessor::OfflWJFFinish(Sender);
    return;
  }
  if (!FCopies[kAA] || !FCopies[kAD] || !FCopies[kDD]) {
    Debug("OfflWJFFinish: Cannot copy burst finder results, missing an intensity pixelated value");
    return;
  }
  if (!FCopies[kStart] || !FCopies[kEnd] || !FCopies[kLength]) {
    Debug("OfflWJFFinish: Cannot copy burst finder results, missing a burst pixelated value");
    return;
  }
  const int64_t n = FBurstFinder->GetNumBursts();
  // A finder that took no part gives n = 0, which empties the copies of an earlier run's values.
  for (TVMRBurstFRETIntensityValue* copy : FCopies)
    if (copy->GetNumPixel() != n) copy->SetSize(n, -1);
  const std::array<int64_t, 3> fa{FCopies[kAA]->AnalysisChannel(), FCopies[kAD]->AnalysisChannel(),
                                  FCopies[kDD]->AnalysisChannel()};
  const int64_t groups = FBurstFinder->GetNumFastAnalyses();
  // Each copy is written block by block: its block of the current burst and where it ends. A
  // block that does not hold its values takes them one by one.
  struct TTarget {
    TVMRBurstFRETIntensityValue* Copy;
    double* Data = nullptr;
    int64_t First = 0, End = 0;
  };
  std::array<TTarget, 6> targets{};
  for (size_t i = 0; i < targets.size(); ++i) targets[i].Copy = FCopies[i];
  // Needs b to rise from call to call, as a block is looked up only when b reaches End. With
  // blocks of 1000 values, b = 1000 sets First = 1000 and End = 2000, and b = 1500 then writes
  // Data[500]. Without block data End is b + 1, so the next burst looks again.
  const auto put = [](TTarget& target, int64_t b, double value) {
    if (b >= target.End) {
      int32_t pos = 0;
      const int32_t block = target.Copy->GetBlockByPixelNum(b, pos);
      int32_t length = 0;
      target.Data = block >= 0 ? target.Copy->GetPixelBlock(block, length) : nullptr;
      target.First = b - pos;
      target.End = target.Data && length > pos ? target.First + length : b + 1;
      if (!target.Data) target.First = b;
    }
    if (target.Data)
      target.Data[b - target.First] = value;
    else
      target.Copy->SetPPixelValue(b, value);
  };
  FBurstFinder->VisitBursts(0, n, [&](int64_t b, const TBurstFinder::TBurstView& v) {
    // A copy whose analysis channel has no fast analysis gets no counts: NaN, no value.
    for (size_t i = 0; i < fa.size(); ++i)
      put(targets[i], b,
          fa[i] >= 0 && fa[i] < groups ? static_cast<double>(v.Values[static_cast<size_t>(fa[i])].Intensity)
                                       : std::numeric_limits<double>::quiet_NaN());
    put(targets[kStart], b, static_cast<double>(v.StartTimeTag));
    put(targets[kEnd], b, static_cast<double>(v.EndTimeTag));
    // Start, end and length are in time-tag units, not in seconds.
    put(targets[kLength], b, static_cast<double>(v.EndTimeTag - v.StartTimeTag));
  });
  // Comes last, so that the copies are complete when the user's finish event runs.
  TOfflineWJFProcessor::OfflWJFFinish(Sender);
}

void TOfflineBurstFinder::OfflWJFSync() {
  StopProgress();
  TOfflineWJFProcessor::OfflWJFSync();
}

void TOfflineBurstFinder::OfflWJFTerminate(void* Sender) {
  // Cleared before the base class goes on, so that a terminate handler may start the next run.
  FIsProcessing = false;
  TOfflineWJFProcessor::OfflWJFTerminate(Sender);
}

void TOfflineBurstFinder::ProgBarStopPress() {
  // The run must end before the analyses it feeds are deleted; afterwards GetBurstFinder and
  // GetCRM return null.
  StopProcessing(true);
  ClearWJFAnalyses();
  OfflWJFTerminate(this);
}

void TOfflineBurstFinder::StopProcessing(bool ForceStop) {
  TOfflineWJFProcessor::StopProcessing(ForceStop);
  StopProgress();
}

void TOfflineBurstFinder::RecalcTimerTimer() {
  if (!FProgressShown) {
    FRecalcTimer.stop();
    return;
  }
  const int32_t percent = GetPercentDone();
  // A percentage out of range skips this tick only; the timer goes on.
  if (percent < 0 || percent > 100) return;
  try {
    if (Progress.Update) Progress.Update(percent);
  } catch (...) {
    // An exception must not pass into Qt's event loop. Only the polling ends here: the run goes
    // on, and StopProgress still closes the display.
    FRecalcTimer.stop();
  }
}

}  // namespace vsk

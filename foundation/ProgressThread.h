#pragma once
// Worker threads of long computations that publish a percentage and honour an abort request.
// The program's list holds every live thread by shared ownership; a 100 ms timer on the GUI
// thread (foundation/gui/ProgressPanel.h) mirrors each thread's progress into its panel, turns a
// Stop click into an abort and frees threads that have ended. Owners keep only the thread's
// identifier and ask the list whether it is still there, so they never touch a freed thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vsk {

class TProgressThread {
 public:
  // An empty title means the thread has no panel.
  TProgressThread(std::string title, bool withStopButton, int32_t openAfterSeconds);
  // Waits for the thread. The list frees threads only after they ended; a subclass whose
  // Execute uses its own members waits in its own destructor (WaitFor) if it may go earlier.
  virtual ~TProgressThread();
  TProgressThread(const TProgressThread&) = delete;
  TProgressThread& operator=(const TProgressThread&) = delete;

  uint64_t Id() const { return FId; }
  const std::string& Title() const { return FProgBarTitle; }
  bool WithStopButton() const { return FWithStopBtn; }
  int32_t OpenAfter() const { return FProgPnlOpenAfter; }

  int32_t GetProgress() const { return FProgress.load(); }
  void SetProgress(int32_t percent) { FProgress.store(percent); }
  bool GetIsAborted() const { return FIsAborted.load() != 0; }
  void SetIsAborted(bool aborted) { FIsAborted.store(aborted ? 1 : 0); }
  // Sets the abort flag and asks the thread to end.
  void DoAborted();
  bool Terminated() const { return FTerminated.load(); }
  bool Finished() const { return FFinished.load(); }

  // Called on the GUI thread when the thread has ended, before it is freed.
  void SetOnThreadEnd(std::function<void()> event) { FOnThreadEnd = std::move(event); }
  void CallOnThreadEnd() {
    if (FOnThreadEnd) FOnThreadEnd();
  }

  // Runs Execute on its own thread (once); StartProgressThread calls it.
  void Start();
  // Waits for the end of Execute.
  void WaitFor();

 protected:
  // The work; it reads GetIsAborted (or Terminated) between its steps.
  virtual void Execute() = 0;

 private:
  uint64_t FId;
  std::string FProgBarTitle;
  bool FWithStopBtn;
  int32_t FProgPnlOpenAfter;
  std::atomic<int32_t> FIsAborted{0};
  std::atomic<int32_t> FProgress{0};
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  std::function<void()> FOnThreadEnd;
  std::thread FThread;
};

// Adds a thread to the program's list and starts it; returns its identifier. Once the session
// ends, a thread starts asked to end.
uint64_t StartProgressThread(std::shared_ptr<TProgressThread> thread);
// Whether the thread is still in the list, i.e. not yet freed by the timer.
bool IsThreadInGlobalList(uint64_t id);
// The thread while it is in the list, null afterwards.
std::shared_ptr<TProgressThread> FindProgressThread(uint64_t id);
// The live threads, in the order they were added.
std::vector<std::shared_ptr<TProgressThread>> ProgressThreadList();
// Takes an ended thread out of the list (the timer's step); false when it was not there.
bool RemoveProgressThread(uint64_t id);
// The session ends (a terminate signal; any thread may call it): every thread in the list is
// asked to end, and so is every thread started from now on.
void EndProgressThreadsForSessionEnd();
// Whether the session's end has come: work on the GUI thread that has not started (a window's
// fit in its load) does not start.
bool SessionEnds();
// At shutdown: every thread still in the list is asked to end, waited for and freed.
void FreeAllProgressThreads();
// Called whenever a thread joins the list (the GUI timer enables itself).
void SetOnProgressThreadAdded(std::function<void()> event);

// The remaining-time estimate of a progress display.
struct TProgressEstimate {
  int64_t Run = 0;    // whole seconds since the start
  int64_t Total = 0;  // estimated total run time, smoothed
  int64_t ToGo = 0;   // 0 .. 2147483647
};
// From the elapsed milliseconds, the position in a range (already divided by the range's
// scale) and the last smoothed total (0 before the first). The minimum of the range counts:
// the estimate is of the part of the range already done.
TProgressEstimate EstimateProgress(int64_t elapsedMs, int64_t pos, int64_t minV, int64_t maxV, int64_t lastTotal);
// "h:mm:ss" (hours unpadded).
std::string FormatHMS(int64_t seconds);

}  // namespace vsk

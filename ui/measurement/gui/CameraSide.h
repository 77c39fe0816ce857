#pragma once
// The measurement frame's camera, focus and control-pad side as far as it needs no frame: the
// intensity test's choice of the OD button that should glow, the iris position of the focus
// control, the worker that takes the focus camera's pictures off the GUI thread, and the
// find-sample window made ready on the program's instrument before the frame's side-port
// buttons run it.

#include <QImage>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class QObject;

namespace vsk {

class TFindSampleWin;

// Runs the focus camera's pictures, and what is worked out of them, on a thread of its own, one
// after another: a job runs there and returns the call that shows its result, which then runs on
// the GUI thread, queued to the receiver. Two pictures are never in flight at once.
class TFocusSnapWorker {
 public:
  using TShow = std::function<void()>;
  using TJob = std::function<TShow()>;
  // The receiver lives on the GUI thread and outlives the worker.
  explicit TFocusSnapWorker(QObject* Receiver);
  ~TFocusSnapWorker();
  TFocusSnapWorker(const TFocusSnapWorker&) = delete;
  TFocusSnapWorker& operator=(const TFocusSnapWorker&) = delete;

  // Takes a job only while no other is in flight (queued, running or its result still to be
  // shown): a periodic test skips a turn rather than pile up. False, and nothing runs, else or
  // once the worker is stopped.
  bool Offer(TJob Job);
  // Takes a job after those in flight (a user's request, which must not be lost); false only
  // once the worker is stopped.
  bool Queue(TJob Job);
  // A job is in flight.
  bool Busy() const;
  // Waits for the job that runs, if any, and drops the jobs and results in flight: what they
  // used may go from here on. Later jobs are taken again.
  void Drain();
  // Drain, and the thread ends; later jobs are refused.
  void Stop();

 private:
  struct TState;
  static void RunJobs(const std::shared_ptr<TState>& State, QObject* Receiver);
  bool Take(TJob Job, bool OnlyWhenIdle);
  QObject* FReceiver;
  std::shared_ptr<TState> FState;
  std::thread FThread;
};

// The OD glow button (0 to 3) a focus picture asks for, or -1 for none: too bright (a fifth of
// the pixels saturated) asks for the next denser filter after the first one down, too dark (the
// brightest pixel's mean of B, G, R below 100) for the next lighter one before the first one down
// while a laser is on.
int32_t ODGlowAdvice(const QImage& Picture, const std::array<bool, 4>& Down, bool LaserOn);

// The iris position of the focus control's position (0 to 1, the widest beam at 0).
int32_t IrisTarget(double FocusPosition, double Min, double Max);

// The window's devices and beam path from the program's instrument, its side-port camera and
// its share of the control pad (the main window's pad, the active frame's boxes).
void PrepareFindSampleWin(TFindSampleWin& Win);

}  // namespace vsk

#pragma once
// A device's own thread: it runs the unit operations of one device one after another, in the order
// in which they were handed in. The GUI thread hands its commands over and goes on; any other
// caller waits for its turn (everything handed in before it has run) and then runs its operation
// itself, while the device's thread waits. So the order of the unit's operations is the order of
// the calls, whichever thread made them.

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace vsk {

class TDeviceStrand {
 public:
  using TLogLine = std::function<void(const std::string& Line)>;

  // Name opens the log lines and names the thread; Log receives the lines of dropped commands
  // and of operations that threw. The thread starts with the first command.
  TDeviceStrand(std::string Name, TLogLine Log);
  // Stops (see Stop).
  ~TDeviceStrand();
  TDeviceStrand(const TDeviceStrand&) = delete;
  TDeviceStrand& operator=(const TDeviceStrand&) = delete;

  // True on the thread that must never wait for a unit: the GUI thread (the thread of the Qt
  // application object). Without an application object no thread is.
  static bool OnGuiThread();

  // True when a command of the calling thread is queued rather than run at once: on the GUI
  // thread, unless that thread holds the turn (runs an operation through InOrder).
  bool Queues() const;

  // Queues Op to run on the device's thread after everything handed in before; returns at once.
  // After Stop, Op is dropped with a log line naming What.
  void Post(const char* What, std::function<void()> Op);

  // Waits until everything handed in before has run, then runs Op on the calling thread while the
  // device's thread waits, and returns what Op returns (or throws what it throws). Nested calls
  // (from the device's thread or from inside Op) run at once.
  template <class F>
  std::invoke_result_t<F&> InOrder(F&& Op) {
    TTurn turn(*this);
    return Op();
  }

  // A command: queued from the GUI thread (returns true: the result follows on the device's
  // thread), run in order from any other (returns Op's result).
  template <class F>
  bool Command(const char* What, F&& Op) {
    if (Queues()) {
      Post(What, [op = std::forward<F>(Op)]() mutable { (void)op(); });
      return true;
    }
    return InOrder(Op);
  }

  // Waits until everything handed in so far has run.
  void Drain() {
    InOrder([] {});
  }

  // For a GUI-thread caller that needs the unit itself: Op runs as one operation of the device's
  // thread after everything handed in before, while the GUI thread goes on processing its events
  // until Op has run. Returns what Op returns; false when Op throws (logged) or is dropped after
  // Stop. From any other thread, or while the caller holds the turn, Op runs in order (InOrder).
  bool RunAnswering(const char* What, std::function<bool()> Op);

  // Lets the queued operations run, then ends the thread and joins it. Idempotent; later commands
  // are dropped with a log line, later in-order calls run at once on their caller.
  void Stop();
  bool Stopped() const;

 private:
  // A caller's turn: queued behind what was handed in before; held from the device's thread's
  // hand-over until the caller's operation ends.
  struct TBarrier {
    bool Granted = false;
  };
  class TTurn {
   public:
    explicit TTurn(TDeviceStrand& AStrand);
    ~TTurn();
    TTurn(const TTurn&) = delete;
    TTurn& operator=(const TTurn&) = delete;

   private:
    TDeviceStrand& FStrand;
    TBarrier FBarrier;
    bool FNested = false;
    bool FQueued = false;
  };
  struct TItem {
    std::string What;
    std::function<void()> Op;
    TBarrier* Barrier = nullptr;
  };

  void Execute();
  bool HeldByCaller() const;

  const std::string FName;
  const TLogLine FLog;
  mutable std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<TItem> FQueue;
  std::thread FThread;
  // The thread runs its loop: a caller's turn can be queued behind its work.
  bool FRunning = false;
  bool FStopping = false;
  // The thread that runs unit operations now: the device's thread or a caller holding its turn.
  std::thread::id FHolder;
  // The device's thread has granted a caller its turn and waits for the caller to end it.
  bool FTurnOut = false;
};

// The unit thread a device may have: without one (Start never called), every operation runs at
// once on its caller, as a device used from one thread at a time needs.
class TUnitThread {
 public:
  void Start(std::string Name, TDeviceStrand::TLogLine Log) {
    if (!FStrand) FStrand = std::make_unique<TDeviceStrand>(std::move(Name), std::move(Log));
  }
  // The owner calls it first in its destructor, while the members the operations use still live.
  void Stop() {
    if (FStrand) FStrand->Stop();
  }
  void Drain() {
    if (FStrand) FStrand->Drain();
  }
  bool Active() const { return FStrand != nullptr; }
  // Stop has begun: the device is being freed.
  bool Stopping() const { return FStrand && FStrand->Stopped(); }
  bool Queues() const { return FStrand && FStrand->Queues(); }
  template <class F>
  bool Command(const char* What, F&& Op) {
    return FStrand ? FStrand->Command(What, std::forward<F>(Op)) : Op();
  }
  template <class F>
  auto InOrder(F&& Op) {
    return FStrand ? FStrand->InOrder(std::forward<F>(Op)) : Op();
  }
  bool RunAnswering(const char* What, std::function<bool()> Op) {
    return FStrand ? FStrand->RunAnswering(What, std::move(Op)) : Op();
  }

 private:
  std::unique_ptr<TDeviceStrand> FStrand;
};

// The body of the destroying delete of a class with a unit thread: ends the thread (its queued
// operations run on the whole object) before the first destructor, then destroys and frees.
template <class TBase>
void EndUnitThenDelete(TBase* Object, TUnitThread& Unit) {
  Unit.Stop();
  void* const block = dynamic_cast<void*>(Object);
  Object->~TBase();
  ::operator delete(block);
}

// A text that the unit's thread writes and other threads read, such as a device's last error: a
// queued operation fails on the unit's thread while the GUI thread shows the text. Every access is
// one copy under a lock of its own, never the device's lock, which a long unit operation holds.
class TLockedText {
 public:
  TLockedText() = default;
  TLockedText(const TLockedText&) = delete;
  TLockedText& operator=(const TLockedText&) = delete;

  TLockedText& operator=(std::string Text) {
    std::lock_guard lock(FLock);
    FText = std::move(Text);
    return *this;
  }
  std::string Get() const {
    std::lock_guard lock(FLock);
    return FText;
  }
  operator std::string() const { return Get(); }
  bool empty() const {
    std::lock_guard lock(FLock);
    return FText.empty();
  }
  void clear() { *this = std::string(); }

  friend std::string operator+(const std::string& Left, const TLockedText& Right) {
    return Left + Right.Get();
  }
  friend std::string operator+(const char* Left, const TLockedText& Right) { return Left + Right.Get(); }

 private:
  mutable std::mutex FLock;
  std::string FText;
};

}  // namespace vsk

#include "analysis/OwnerThreadCalls.h"

#include <QMetaObject>
#include <QObject>

#include "foundation/HandOver.h"

namespace vsk {

TOwnerThreadCalls::TOwnerThreadCalls() : FOwner(std::this_thread::get_id()), FReceiver(std::make_unique<QObject>()) {}

TOwnerThreadCalls::~TOwnerThreadCalls() {
  {
    std::lock_guard lock(FLock);
    FClosed = true;
  }
  FChanged.notify_all();
  // Queued deliveries to the receiver die with it.
  FReceiver.reset();
}

bool TOwnerThreadCalls::Run(const std::function<void()>& Call) {
  if (IsOwnerThread()) {
    Call();
    return true;
  }
  std::unique_lock lock(FLock);
  // One call at a time: a second worker waits for the first one's turn.
  FChanged.wait(lock, [this] { return FPending == nullptr || FClosed; });
  if (FClosed || FRefusing) return false;
  FPending = &Call;
  FState = stWaiting;
  ReleaseHandOver(this);
  QMetaObject::invokeMethod(FReceiver.get(), HandedOver([this] { Serve(); }), Qt::QueuedConnection);
  FChanged.notify_all();
  FChanged.wait(lock, [this] { return FState == stRan || FState == stRefused || (FClosed && !FServing); });
  const bool ran = FState == stRan;
  FPending = nullptr;
  FState = stIdle;
  FChanged.notify_all();
  AcquireHandOver(this);
  return ran;
}

void TOwnerThreadCalls::Post(std::function<void()> Call) {
  QMetaObject::invokeMethod(FReceiver.get(), HandedOver(std::move(Call)), Qt::QueuedConnection);
}

void TOwnerThreadCalls::Serve() {
  const std::function<void()>* call = nullptr;
  {
    std::lock_guard lock(FLock);
    // A wait inside the call itself must not run it again.
    if (FServing || FState != stWaiting) return;
    call = FPending;
    FServing = true;
  }
  AcquireHandOver(this);
  // The worker waits for the end of the call whatever it does; a failure is the caller's to catch.
  struct TDone {
    TOwnerThreadCalls& Calls;
    ~TDone() {
      ReleaseHandOver(&Calls);
      {
        std::lock_guard lock(Calls.FLock);
        Calls.FState = stRan;
        Calls.FServing = false;
      }
      Calls.FChanged.notify_all();
    }
  } done{*this};
  (*call)();
}

void TOwnerThreadCalls::SetRefusing(bool Value) {
  {
    std::lock_guard lock(FLock);
    FRefusing = Value;
    if (Value && FState == stWaiting && !FServing) FState = stRefused;
  }
  FChanged.notify_all();
}

bool TOwnerThreadCalls::Serving() {
  std::lock_guard lock(FLock);
  return FServing;
}

void TOwnerThreadCalls::WaitServing(const std::function<bool()>& Done, std::chrono::milliseconds StepTime,
                                    const std::function<void()>& Step) {
  while (!Done()) {
    Serve();
    {
      std::unique_lock lock(FLock);
      FChanged.wait_for(lock, StepTime);
    }
    Serve();
    if (Done()) return;
    if (Step) Step();
  }
}

void TOwnerThreadCalls::Wake() {
  { std::lock_guard lock(FLock); }
  FChanged.notify_all();
}

}  // namespace vsk

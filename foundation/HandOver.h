#pragma once
// The order of a hand-over between threads that only an uninstrumented library gives (a call
// queued to another thread's Qt event loop, a blocking queued call), stated to ThreadSanitizer:
// the thread that hands over releases a token, the one that takes over acquires it. Without the
// sanitizer the calls compile to nothing.

#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define VSK_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VSK_TSAN 1
#endif
#endif

#if defined(VSK_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

namespace vsk {

inline void ReleaseHandOver([[maybe_unused]] const void* Token) {
#if defined(VSK_TSAN)
  __tsan_release(const_cast<void*>(Token));
#endif
}
inline void AcquireHandOver([[maybe_unused]] const void* Token) {
#if defined(VSK_TSAN)
  __tsan_acquire(const_cast<void*>(Token));
#endif
}

// The token of the calls queued to event loops. One for all of them, as Qt's queue of posted
// events is one lock per receiving thread: a call's captures can then be read without first
// reading the call's own memory for a token of its own.
inline char GQueuedCallOrder = 0;

// A call for another thread's event loop that carries the order of what the caller did before
// handing it over. The release comes after each copy or move of the call, so it also covers the
// last one, made inside the queuing library; the receiving thread acquires before it runs or
// destroys the call.
template <class F>
class THandedOver {
 public:
  explicit THandedOver(F Call) : FCall(std::move(Call)) { ReleaseHandOver(&GQueuedCallOrder); }
  THandedOver(const THandedOver& Other) : FCall(Other.FCall) { ReleaseHandOver(&GQueuedCallOrder); }
  THandedOver(THandedOver&& Other) noexcept(std::is_nothrow_move_constructible_v<F>)
      : FCall(std::move(Other.FCall)) {
    ReleaseHandOver(&GQueuedCallOrder);
  }
  THandedOver& operator=(const THandedOver&) = delete;
  ~THandedOver() { AcquireHandOver(&GQueuedCallOrder); }
  void operator()() {
    AcquireHandOver(&GQueuedCallOrder);
    FCall();
  }

 private:
  F FCall;
};

// Call as a call for another thread's event loop, e.g. for
// QMetaObject::invokeMethod(receiver, HandedOver(call), Qt::QueuedConnection).
template <class F>
THandedOver<std::decay_t<F>> HandedOver(F&& Call) {
  return THandedOver<std::decay_t<F>>(std::forward<F>(Call));
}

// The two hand-overs of a blocking call on another thread: there on entry, back on return.
// Run(call) queues the call and returns once it has run.
template <class F, class TRun>
void RunHandedOver(F&& Call, TRun&& Run) {
  Run(HandedOver([&Call] {
    Call();
    ReleaseHandOver(&GQueuedCallOrder);
  }));
  AcquireHandOver(&GQueuedCallOrder);
}

}  // namespace vsk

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

// A call for another thread's event loop that carries the order of what the caller did before
// handing it over, and only that: its token is the call object itself, so a thread that runs
// it is ordered after the thread that made or last copied it, and after nothing else that was
// handed over anywhere. The address is the token, and taking it reads none of the object's
// memory, which the receiving thread may touch only once it has acquired. Each copy or move
// acquires what its source carries and releases it again under its own address, so the order
// also reaches the last copy, made inside the queuing library; the receiving thread acquires
// before it runs or destroys the call.
template <class F>
class THandedOver {
 public:
  explicit THandedOver(F Call) : FCall(std::move(Call)) { ReleaseHandOver(this); }
  THandedOver(const THandedOver& Other) : FCall((AcquireHandOver(&Other), Other.FCall)) {
    ReleaseHandOver(this);
  }
  THandedOver(THandedOver&& Other) noexcept(std::is_nothrow_move_constructible_v<F>)
      : FCall((AcquireHandOver(&Other), std::move(Other.FCall))) {
    ReleaseHandOver(this);
  }
  THandedOver& operator=(const THandedOver&) = delete;
  ~THandedOver() { AcquireHandOver(this); }
  void operator()() {
    AcquireHandOver(this);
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

// The two hand-overs of a blocking call on another thread: there on entry, back on return, the
// way back through a token of this call alone. Run(call) queues the call and returns once it
// has run.
template <class F, class TRun>
void RunHandedOver(F&& Call, TRun&& Run) {
  char back = 0;
  Run(HandedOver([&Call, &back] {
    Call();
    ReleaseHandOver(&back);
  }));
  AcquireHandOver(&back);
}

}  // namespace vsk

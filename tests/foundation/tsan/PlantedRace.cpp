// The thread sanitizer's own check, run as a child of CTest in the sanitizer build: "loop" plants
// a race in the body of a parallel loop, "timer" one between a thread's write and a read in a
// QTimer call-back, and "handed-over" one between a write and a read that each stand beside a
// handed-over call of their own (one to another thread, one to the main loop), none of which
// orders the two; the sanitizer must report each with the suppressions of the test preset in
// force. "ordered-loop" and "ordered-timer" make the same accesses in the order that the worker
// pool and a handed-over queued call give, and "ordered-blocking" accesses on both sides of a
// blocking call on the main loop, where it must report nothing.

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/HandOver.h"
#include "foundation/WorkerPool.h"

namespace {

constexpr int64_t kCount = int64_t{1} << 18;

int Loop(bool ordered) {
  if (!ordered) {
    int64_t sum = 0;
    vsk::ParallelFor(kCount, [&sum](int64_t i, int32_t) { sum += i; });  // the planted race
    std::printf("sum %lld\n", static_cast<long long>(sum));
    return 0;
  }
  // Each thread its own slot; the caller reads them all once the loop has returned.
  std::vector<int64_t> sums(static_cast<size_t>(vsk::ParallelWorkers(kCount)), 0);
  vsk::ParallelFor(kCount, [&sums](int64_t i, int32_t slot) { sums[static_cast<size_t>(slot)] += i; });
  int64_t sum = 0;
  for (int64_t s : sums) sum += s;
  vsk::TTaskGroup group;
  int64_t tasks[4] = {};
  for (int t = 0; t < 4; ++t) group.Run([&tasks, t] { tasks[t] = t + 1; });
  group.Wait();
  std::printf("sum %lld tasks %lld\n", static_cast<long long>(sum),
              static_cast<long long>(tasks[0] + tasks[1] + tasks[2] + tasks[3]));
  return sum == kCount * (kCount - 1) / 2 ? 0 : 1;
}

// Hands the main loop a call that reads `value` and ends the loop.
void PostReadAndQuit(QCoreApplication& app, const int& value) {
  QMetaObject::invokeMethod(&app, vsk::HandedOver([&app, &value] {
    std::printf("value %d\n", value);
    app.quit();
  }),
                            Qt::QueuedConnection);
}

int Timer(QCoreApplication& app, bool ordered) {
  int value = 0;
  std::thread writer;
  if (!ordered) {
    writer = std::thread([&value] { value = 42; });  // the planted race with the call-back's read
    QTimer::singleShot(100, &app, [&] {
      std::printf("value %d\n", value);
      app.quit();
    });
  } else {
    writer = std::thread([&] {
      value = 42;
      PostReadAndQuit(app, value);
    });
  }
  app.exec();
  writer.join();
  return 0;
}

// A blocking call on the main loop: the caller's write before it is read there, the write there
// is read by the caller after it returned.
int Blocking(QCoreApplication& app) {
  int value = 0;
  std::thread caller([&] {
    value = 1;
    vsk::RunHandedOver(
        [&] { value += 41; },
        [&](auto&& call) { QMetaObject::invokeMethod(&app, std::move(call), Qt::BlockingQueuedConnection); });
    std::printf("value %d\n", value);
    QMetaObject::invokeMethod(&app, vsk::HandedOver([&app] { app.quit(); }), Qt::QueuedConnection);
  });
  app.exec();
  caller.join();
  return value == 42 ? 0 : 1;
}

int HandedOverElsewhere(QCoreApplication& app) {
  int value = 0;
  std::atomic<bool> posted{false};
  QThread other;
  QObject receiver;
  receiver.moveToThread(&other);
  other.start();
  std::thread writer([&] {
    value = 42;  // the planted race with the read of the main loop's call
    QMetaObject::invokeMethod(&receiver, vsk::HandedOver([] {}), Qt::QueuedConnection);
    // Relaxed: the main thread learns that the call went, and the sanitizer no order from it.
    posted.store(true, std::memory_order_relaxed);
  });
  while (!posted.load(std::memory_order_relaxed)) std::this_thread::yield();
  PostReadAndQuit(app, value);
  app.exec();
  writer.join();
  other.quit();
  other.wait();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const char* mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "loop") == 0) return Loop(false);
  if (std::strcmp(mode, "ordered-loop") == 0) return Loop(true);
  if (std::strcmp(mode, "timer") == 0) return Timer(app, false);
  if (std::strcmp(mode, "ordered-timer") == 0) return Timer(app, true);
  if (std::strcmp(mode, "handed-over") == 0) return HandedOverElsewhere(app);
  if (std::strcmp(mode, "ordered-blocking") == 0) return Blocking(app);
  std::fprintf(stderr,
               "usage: PlantedRace loop|ordered-loop|timer|ordered-timer|handed-over|ordered-blocking\n");
  return 2;
}

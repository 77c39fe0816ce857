// The thread sanitizer's own check, run as a child of CTest in the sanitizer build: "loop" plants
// a race in the body of a parallel loop and "timer" one between a thread's write and a read in a
// QTimer call-back, each of which the sanitizer must report with the suppressions of the test
// preset in force; "ordered-loop" and "ordered-timer" make the same accesses in the order that
// the worker pool and a handed-over queued call give, where it must report nothing.

#include <QCoreApplication>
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
      QMetaObject::invokeMethod(&app, vsk::HandedOver([&] {
        std::printf("value %d\n", value);
        app.quit();
      }),
                                Qt::QueuedConnection);
    });
  }
  app.exec();
  writer.join();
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
  std::fprintf(stderr, "usage: PlantedRace loop|ordered-loop|timer|ordered-timer\n");
  return 2;
}

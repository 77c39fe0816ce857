#include "ui/measurement/gui/RunDeviceWork.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <future>
#include <memory>

#include "engine/CurrentMeasurement.h"
#include "engine/MeasRunWorker.h"
#include "foundation/HandOver.h"

namespace vsk {

void QueueOnGuiThread(std::function<void()> Call) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  // Qt's queue orders the call after what the caller did before, but out of the sanitizer's
  // sight: the hand-over states that order, for the call object and what it reads.
  QMetaObject::invokeMethod(app, HandedOver(std::move(Call)), Qt::QueuedConnection);
}

void PostDeviceWork(const std::string& Name, std::function<void()> Job) {
  MeasRunWorker().Post(Name, std::move(Job));
}

namespace {
// The GUI thread's nested waits (a handler run inside one may wait for device work of its own).
int GGuiWaits = 0;
}  // namespace

bool GuiWaitsForDeviceWork() {
  return GGuiWaits > 0 && QCoreApplication::instance() != nullptr &&
         QCoreApplication::instance()->thread() == QThread::currentThread();
}

void WaitForDeviceWork(const std::string& Name, std::function<void()> Job) {
  TMeasRunWorker& worker = MeasRunWorker();
  if (worker.OnWorkerThread()) {
    Job();
    return;
  }
  struct TDone {
    std::atomic<bool> Flag{false};
    std::promise<void> Promise;
  };
  auto done = std::make_shared<TDone>();
  worker.Post(Name, [Job = std::move(Job), done] {
    // Set however the job ends, a throw included: the GUI thread waits on it.
    struct TSignal {
      TDone& D;
      ~TSignal() {
        D.Flag = true;
        D.Promise.set_value();
        // Wakes the GUI thread's wait below.
        QueueOnGuiThread([] {});
      }
    } signal{*done};
    Job();
  });
  if (QCoreApplication::instance() == nullptr ||
      QCoreApplication::instance()->thread() != QThread::currentThread()) {
    done->Promise.get_future().wait();
    return;
  }
  ++GGuiWaits;
  struct TWaitEnd {
    ~TWaitEnd() { --GGuiWaits; }
  } waitEnd;
  while (!done->Flag) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace vsk

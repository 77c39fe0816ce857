/*
 * Runs queued jobs one by one on a single thread and lets callers either go on at once or wait for
 * a job. Post and RunAndWait append to FQueue under FLock, Run takes jobs from the front and
 * executes them with the lock released, and FRunCount tells waiting callers how far it has got.
 * PostToGUIThread is the way back to the GUI thread.
 */
#include "instrument/automation/DeviceWriter.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <exception>

#include "foundation/HandOver.h"
#include "foundation/Logging.h"

namespace vsk {

namespace {

// An exception leaving the thread function would end the program. Because it stops here, Run also
// counts a failed job, and whoever waits for that job returns.
void RunJob(const std::function<void()>& Job) {
  try {
    Job();
  } catch (const std::exception& e) {
    LogError(GUILogSource(), std::string("TDeviceWriter: ") + e.what());
  } catch (...) {
    LogError(GUILogSource(), "TDeviceWriter: unknown exception in a device write");
  }
}

}  // namespace

TDeviceWriter::~TDeviceWriter() {
  Stop();
}

void TDeviceWriter::Start() {
  std::lock_guard lock(FLock);
  if (FThread.joinable()) return;
  FStopping = false;
  // FLock is still held here, so Run cannot take a job before FThreadID is set.
  FThread = std::thread([this] { Run(); });
  FThreadID = FThread.get_id();
}

void TDeviceWriter::Stop() {
  {
    std::lock_guard lock(FLock);
    if (!FThread.joinable()) return;
    FStopping = true;
  }
  FWake.notify_all();
  // Joined without FLock, which Run needs to drain the queue.
  FThread.join();
  std::lock_guard lock(FLock);
  FThread = std::thread();
  FThreadID = std::thread::id();
}

bool TDeviceWriter::Running() const {
  std::lock_guard lock(FLock);
  return FThread.joinable() && !FStopping;
}

bool TDeviceWriter::OnWriterThread() const {
  std::lock_guard lock(FLock);
  return FThreadID == std::this_thread::get_id();
}

void TDeviceWriter::Post(std::function<void()> Job) {
  {
    std::lock_guard lock(FLock);
    if (FThread.joinable() && !FStopping && FThreadID != std::this_thread::get_id()) {
      FQueue.push_back(std::move(Job));
      ++FQueuedCount;
      FWake.notify_one();
      return;
    }
  }
  RunJob(Job);
}

void TDeviceWriter::RunAndWait(const std::function<void()>& Job) {
  uint64_t ticket = 0;
  {
    std::lock_guard lock(FLock);
    if (!FThread.joinable() || FStopping || FThreadID == std::this_thread::get_id()) {
      ticket = 0;
    } else {
      // The reference to Job stays valid because this call returns only after the job has run.
      // Tickets start at 1, leaving 0 for a job run directly: with three jobs queued before, the
      // ticket is 4 and the wait ends once FRunCount reaches 4.
      FQueue.push_back([&Job] { Job(); });
      ticket = ++FQueuedCount;
      FWake.notify_one();
    }
  }
  if (ticket == 0) {
    RunJob(Job);
    return;
  }
  for (;;) {
    {
      std::unique_lock lock(FLock);
      // Short: the answers of earlier writes come as window messages of this thread.
      FRan.wait_for(lock, std::chrono::milliseconds(2), [&] { return FRunCount >= ticket; });
      if (FRunCount >= ticket) return;
    }
    if (QCoreApplication::instance() != nullptr)
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
}

void TDeviceWriter::Flush() {
  RunAndWait([] {});
}

void TDeviceWriter::Run() {
  std::unique_lock lock(FLock);
  for (;;) {
    FWake.wait(lock, [this] { return FStopping || !FQueue.empty(); });
    if (FQueue.empty()) return;  // stopping, and everything queued has gone out
    std::function<void()> job = std::move(FQueue.front());
    FQueue.pop_front();
    lock.unlock();
    RunJob(job);
    // Frees the job's captures without the lock and before the job counts as run.
    job = nullptr;
    lock.lock();
    ++FRunCount;
    FRan.notify_all();
  }
}

TDeviceWriter& DeviceWriter() {
  static TDeviceWriter writer;
  return writer;
}

void PostToGUIThread(std::function<void()> Call) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) {
    // On the writer's thread only after the application has gone: nobody is left to answer.
    if (!DeviceWriter().OnWriterThread()) Call();
    return;
  }
  QMetaObject::invokeMethod(app, HandedOver(std::move(Call)), Qt::QueuedConnection);
}

}  // namespace vsk

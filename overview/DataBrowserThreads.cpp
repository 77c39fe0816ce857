/*
 * Loads folder items and searches folder trees on worker threads, whose callbacks all run on the
 * GUI thread through a shared queue. A worker queues a call and sleeps until the GUI thread has
 * run it, so the GUI thread must keep draining, even while it waits for a worker to end. The
 * queue's lock guards the call list, the done marks and the step to ended. Cancelling sets a flag
 * that the loops poll; a cancelled worker returns without its finish callback.
 */
#include "overview/DataBrowserThreads.h"

#include <pthread.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "data/VMRCatalog.h"
#include "overview/OverviewLog.h"

namespace vsk {

namespace fs = std::filesystem;

uint32_t BrowserTickCount() {
  using namespace std::chrono;
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// --- the call queue ---------------------------------------------------------------------------

void TSyncQueue::Synchronize(std::function<void()> Call) {
  // The queue holds only a pointer to this local, which stays valid because the function returns
  // only after Done is set.
  TCall call{std::move(Call)};
  std::unique_lock lock(FLock);
  FCalls.push_back(&call);
  FChanged.notify_all();
  if (OnPending) {
    // The lock is released so that OnPending may itself reach the queue. The call may be done
    // before the wait starts; the predicate covers that.
    lock.unlock();
    OnPending();
    lock.lock();
  }
  FChanged.wait(lock, [&] { return call.Done; });
}

// Entered and left with Lock held, but released while the call runs, so other workers can queue
// theirs. Done is set even after a caught exception, or the worker would sleep forever.
bool TSyncQueue::RunOne(std::unique_lock<std::mutex>& Lock) {
  if (FCalls.empty()) return false;
  TCall* call = FCalls.front();
  FCalls.pop_front();
  Lock.unlock();
  try {
    if (call->Run) call->Run();
  } catch (const std::exception& e) {
    overview::LogDebug(glsError, std::string("TShowOverViewWin: ") + e.what());
  }
  Lock.lock();
  call->Done = true;
  FChanged.notify_all();
  return true;
}

void TSyncQueue::Drain() {
  std::unique_lock lock(FLock);
  while (RunOne(lock)) {
  }
}

// A plain join would deadlock with a worker asleep in Synchronize. The thread must have been
// started, otherwise it never counts as ended.
void TSyncQueue::WaitFor(TBrowserThread& Thread) {
  {
    std::unique_lock lock(FLock);
    for (;;) {
      if (RunOne(lock)) continue;
      if (Thread.Ended()) break;
      FChanged.wait(lock, [&] { return !FCalls.empty() || Thread.Ended(); });
    }
  }
  // Joined without FLock, because the ending thread still takes it in ThreadEnded.
  Thread.Join();
}

void TSyncQueue::ThreadEnded() {
  std::lock_guard lock(FLock);
  FChanged.notify_all();
}

// --- threads ----------------------------------------------------------------------------------

TBrowserThread::~TBrowserThread() {
  // Owners wait through the queue; this only guards against a thread left running.
  Terminate();
  if (FThread.joinable()) FQueue.WaitFor(*this);
}

void TBrowserThread::Start() {
  FThread = std::thread([this] {
    try {
      Execute();
    } catch (const std::exception& e) {
      overview::LogDebug(glsError, std::string(ClassName()) + ": " + e.what());
    }
    {
      // Set under the lock, so WaitFor cannot miss the change between testing Ended and going to
      // sleep.
      std::lock_guard lock(FQueue.FLock);
      FEnded.store(true, std::memory_order_release);
    }
    FQueue.ThreadEnded();
  });
}

void TBrowserThread::Join() {
  if (FThread.joinable()) FThread.join();
}

std::vector<int32_t> LoadThreadShares(int32_t Count) {
  std::vector<int32_t> shares;
  if (Count <= 0) return shares;
  // Rounding up lets eight shares cover any count: 20 items give 3 per thread, so six threads take
  // 3 and a seventh takes 2. Below 8 items each thread takes one.
  int32_t per = Count / 8;
  per = per >= 1 ? per + 1 : 1;
  for (int32_t given = 0; given < Count && shares.size() < 8; given += per)
    shares.push_back(std::min(per, Count - given));
  return shares;
}

void TLoadEntriesThread::Execute() {
  pthread_setname_np(pthread_self(), "Load Entries");
  for (TFolderEntry* e : ToInspect) {
    if (Terminated()) return;
    LoadEntryPictures(*e);
  }
  Synchronize([this] {
    if (OnImagesDone) OnImagesDone(this);
  });
  // Second pass, after every picture is loaded, because reading the measurement folders fills in
  // only the details.
  for (TFolderEntry* e : ToInspect) {
    if (Terminated()) return;
    if (e->EntryType != etMeasurement) continue;
    // One folder with a broken device state must not leave the rest of the share unread.
    try {
      ReadMeasurementFolder(*e, 0, false, &AddInfo);
    } catch (const std::exception& x) {
      overview::LogDebug(glsWarn, std::string("TLoadEntriesThread: ") + e->FPathName + ": " + x.what());
    }
  }
  Synchronize([this] {
    if (OnFinished) OnFinished(this);
  });
  Terminate();
}

void TSearchThread::AddSearchParam(std::string Parameter, TRelation Relation, TSearchParamType ValueType,
                                   TVarValue Value) {
  // The list has no lock and the worker reads it during the walk, so conditions belong before
  // Start.
  FSearchParams.push_back({std::move(Parameter), Relation, ValueType, std::move(Value)});
}

bool TSearchThread::CheckMeasurementFolder(TFolderEntry& Entry) {
  ReadMeasurementFolder(Entry, -2, true, nullptr);
  return MatchSearchParams(Entry, FSearchParams);
}

uint32_t TSearchThread::Now() const {
  return TickCount ? TickCount() : BrowserTickCount();
}

void TSearchThread::HandOver(std::unique_ptr<TFolderEntry> Found) {
  // Capturing by reference keeps the lambda copyable, as std::function demands of it despite the
  // unique_ptr. The worker sleeps meanwhile, so LastUpdate needs no lock.
  Synchronize([&] {
    LastUpdate = Now();
    if (OnResult) OnResult(std::move(Found));
  });
}

void TSearchThread::Execute() {
  pthread_setname_np(pthread_self(), "Search Thread");
  LastUpdate = Now();
  SearchInFolder(BaseFolder);
  if (Terminated()) return;
  // Set before the callback, so OnFinish already sees the thread as terminated; the load thread
  // does it afterwards.
  Terminate();
  Synchronize([this] {
    if (OnFinish) OnFinish(this);
  });
}

// Tests the subfolders of Folder, not Folder itself, so a base folder that is a measurement folder
// is not reported.
void TSearchThread::SearchInFolder(const std::string& Folder) {
  struct stat st {};
  if (::stat(Folder.c_str(), &st) != 0) return;
  if (!FVisited.emplace(uint64_t(st.st_dev), uint64_t(st.st_ino)).second) return;
  FolderName = Folder;
  Synchronize([this] {
    if (OnFolder) OnFolder(FolderName);
  });
  if (Terminated()) return;
  std::error_code ec;
  fs::directory_iterator it(Folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (Terminated()) return;
    const fs::directory_entry& d = *it;
    std::error_code kind;
    // Links are never followed: a link back up the tree would make the walk endless.
    if (d.is_symlink(kind) || !d.is_directory(kind)) continue;
    const std::string path = d.path().string();
    if (fs::is_regular_file(d.path() / std::string(kCatalogFileName), kind)) {
      auto entry = std::make_unique<TFolderEntry>();
      entry->EntryType = etMeasurement;
      entry->FShortName = d.path().filename().string();
      entry->FPathName = path + "/";
      bool hit = false;
      try {
        hit = CheckMeasurementFolder(*entry);
        if (hit) LoadEntryPictures(*entry, false);
      } catch (const std::exception&) {
        continue;  // a folder that cannot be tested is skipped
      }
      // The unsigned difference survives the tick count's wrap: from 4294967000 to 300 is 596 ms,
      // enough for a heartbeat.
      if (hit)
        HandOver(std::move(entry));
      else if (Now() - LastUpdate > 500)
        HandOver(nullptr);
      continue;  // a measurement folder is never searched below
    }
    SearchInFolder(path);
    if (Terminated()) return;
    // The recursion left its own path in FolderName, so the current folder is announced again.
    FolderName = Folder;
    Synchronize([this] {
      if (OnFolder) OnFolder(FolderName);
    });
  }
}

std::string SearchFolderText(const std::string& Folder, bool& RightAligned) {
  std::vector<size_t> starts;  // byte offsets of the characters
  // UTF-8 continuation bytes (10xxxxxx) are passed over, so a cut never splits a character. With
  // 60 characters the text starts at the tenth.
  for (size_t i = 0; i < Folder.size(); ++i)
    if ((uint8_t(Folder[i]) & 0xC0) != 0x80) starts.push_back(i);
  RightAligned = starts.size() > 50;
  if (!RightAligned) return Folder;
  return "..." + Folder.substr(starts[starts.size() - 51]);
}

}  // namespace vsk

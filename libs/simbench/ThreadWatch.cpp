// The bench's watch of the calls one thread makes into the simulated libraries (SimBench.h): the
// one place where every simulated library reports its entry points, so that a test can show that
// its GUI thread reaches no device.

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "libs/simbench/SimBench.h"

namespace simbench {
namespace {

// The paths of calls written to the watch file at most: a path is written once, and a program
// that calls a library from its GUI thread in a loop must not fill the disk.
constexpr size_t kMaxPathsWritten = 2000;
constexpr int kMaxFrames = 96;

struct TThreadWatch {
  TThreadWatch() {
    const char* path = std::getenv("VESKARON_SIM_WATCH");
    if (path != nullptr && path[0] == '/')
      File = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }
  // Set once the calling thread of SimBench_WatchThread is to be recorded.
  std::atomic<bool> Watching{false};
  std::atomic<std::thread::id> Watched{};
  int File = -1;  // the watch file of a whole program run, -1 without
  std::mutex Lock;
  std::string Calls;         // the watched thread's record
  std::set<size_t> Written;  // hashes of the paths in the file
};

TThreadWatch& Watch() {
  static TThreadWatch watch;
  return watch;
}

// The file is named by the environment at the bench's load, before any library calls it.
[[maybe_unused]] const bool kWatchReadAtLoad = (Watch(), true);

bool OnFirstThread() {
  thread_local const bool first = ::syscall(SYS_gettid) == ::getpid();
  return first;
}

// "<entry point> <module>+0x<offset> ..." of the calls that led here, once per path.
void WritePath(TThreadWatch& w, const char* entryPoint) {
  void* frames[kMaxFrames];
  const int count = ::backtrace(frames, kMaxFrames);
  size_t hash = std::hash<std::string_view>()(entryPoint);
  for (int i = 1; i < count; ++i) hash = hash * 1000003u ^ reinterpret_cast<size_t>(frames[i]);
  if (w.Written.size() >= kMaxPathsWritten || !w.Written.insert(hash).second) return;
  std::string line = entryPoint;
  for (int i = 1; i < count; ++i) {  // frame 0 is this bench's own
    Dl_info info{};
    char where[64];
    if (::dladdr(frames[i], &info) != 0 && info.dli_fname != nullptr) {
      std::snprintf(where, sizeof where, "+0x%zx",
                    static_cast<size_t>(static_cast<char*>(frames[i]) - static_cast<char*>(info.dli_fbase)));
      line.append(" ").append(info.dli_fname).append(where);
    } else {
      std::snprintf(where, sizeof where, " ?+%p", frames[i]);
      line.append(where);
    }
  }
  line.push_back('\n');
  for (size_t done = 0; done < line.size();) {
    const ssize_t n = ::write(w.File, line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

}  // namespace
}  // namespace simbench

#define BENCH_EXPORT __attribute__((visibility("default")))

extern "C" {

BENCH_EXPORT void SimBench_Entered(const char* entryPoint) {
  using namespace simbench;
  TThreadWatch& w = Watch();
  if (entryPoint == nullptr) return;
  const bool recorded = w.Watching.load(std::memory_order_acquire) &&
                        w.Watched.load(std::memory_order_relaxed) == std::this_thread::get_id();
  const bool written = w.File >= 0 && OnFirstThread();
  if (!recorded && !written) return;
  std::lock_guard lock(w.Lock);
  if (recorded) w.Calls.append(entryPoint).push_back('\n');
  if (written) WritePath(w, entryPoint);
}

BENCH_EXPORT void SimBench_WatchThread(void) {
  using namespace simbench;
  TThreadWatch& w = Watch();
  std::lock_guard lock(w.Lock);
  w.Calls.clear();
  w.Watched.store(std::this_thread::get_id(), std::memory_order_relaxed);
  w.Watching.store(true, std::memory_order_release);
}

BENCH_EXPORT int32_t SimBench_GetWatchedCalls(char* buffer, int32_t* length) {
  using namespace simbench;
  if (length == nullptr) return -1;
  TThreadWatch& w = Watch();
  std::lock_guard lock(w.Lock);
  const int32_t needed = static_cast<int32_t>(w.Calls.size() + 1);
  if (buffer == nullptr) {
    *length = needed;
    return 0;
  }
  if (*length < needed) return -1;
  std::memcpy(buffer, w.Calls.c_str(), static_cast<size_t>(needed));
  return 0;
}

}  // extern "C"

/*
 * Replaces files by writing a temporary beside the target and renaming it over the target, so
 * readers find either the old or the new contents. WriteFileAtomically does this for one file;
 * TAtomicFileBatch collects files with Add, and Commit flushes them all before it renames the
 * first. Both first clear leftover temporaries from the target's folder, once per folder and
 * process. A leftover is recognised by its name and then judged by its age and by its writer's
 * process or a lock on it.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

namespace vsk {
namespace {

// The result is always false, so a caller can report and return in one statement. A null error
// drops the text.
bool Fail(std::string* error, const std::string& what, int err) {
  if (error != nullptr) *error = what + ": " + std::strerror(err);
  return false;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // write may take less than offered: if 4096 of 10000 bytes go out, the next round offers the
    // other 5904. An interrupted call is repeated.
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool IsDigits(std::string_view text, bool hex) {
  if (text.empty()) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (hex && c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The writer's process of a "<name>.tmp<pid>_<n>" name; 0 for any other name.
pid_t WriterOf(std::string_view name) {
  // The last ".tmp" counts, since the target's name may contain one too. "map.dat.tmp812_3" leaves
  // "812_3" and gives 812. At most nine digits are accepted before the underscore, so the number
  // fits a 32-bit pid_t.
  const size_t tmp = name.rfind(".tmp");
  if (tmp == std::string_view::npos || tmp == 0) return 0;
  const std::string_view rest = name.substr(tmp + 4);
  const size_t underscore = rest.find('_');
  if (underscore == std::string_view::npos || !IsDigits(rest.substr(0, underscore), false) ||
      !IsDigits(rest.substr(underscore + 1), false) || underscore > 9)
    return 0;
  return static_cast<pid_t>(std::stol(std::string(rest.substr(0, underscore))));
}

// ".<name>.<16 hex>.tmp"
bool IsClaimedKindName(std::string_view name) {
  constexpr size_t kTail = 1 + 16 + 4;  // ".<hex>.tmp"
  // The shortest match has 2 + 21 = 23 characters: the leading dot, one character of name and the
  // tail. Checking the size first keeps the subtractions below from wrapping around.
  if (name.size() < 2 + kTail || name.front() != '.' || name.substr(name.size() - 4) != ".tmp") return false;
  const std::string_view hex = name.substr(name.size() - kTail + 1, 16);
  return name[name.size() - kTail] == '.' && IsDigits(hex, true);
}

// Signal 0 sends nothing and only tests for the process. Failure with EPERM means that it exists
// under another user, so ESRCH alone counts as gone.
bool ProcessGone(pid_t pid) {
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Whether `file` (a name of ours, already checked) is stale; a claim held on it says no.
bool IsStale(const std::filesystem::path& file, std::string_view name) {
  // lstat doesn't follow links, so a link with a matching name is left alone, as is a folder.
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const auto age = std::chrono::seconds(::time(nullptr) - st.st_mtime);
  if (IsClaimedKindName(name)) {
    // The entry may have been exchanged since lstat: O_NOFOLLOW refuses a link, and O_NONBLOCK
    // keeps a FIFO from blocking the open.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    // Fails while another open of the file holds the claim. Closing the descriptor gives this
    // trial lock back.
    const bool unclaimed = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    // The age is needed even without a claim, because a writer may have created the file and not
    // claimed it yet.
    return unclaimed && age >= kUnclaimedTemporaryAge;
  }
  const pid_t writer = WriterOf(name);
  if (writer <= 0) return false;
  if (writer == ::getpid()) return false;  // this process may be writing it right now
  // A living process may be a later one that got the same number, so a high enough age decides as
  // well.
  return ProcessGone(writer) || age >= kStaleTemporaryAge;
}

}  // namespace

// The lock belongs to the open file, not to its name: it lasts until the descriptor and its
// duplicates are closed, which the end of the process also does. False at once if another holder
// has it.
bool ClaimTemporary(int fd) {
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

bool IsOwnTemporaryName(std::string_view name) {
  return IsClaimedKindName(name) || WriterOf(name) > 0;
}

size_t RemoveStaleTemporaries(const std::filesystem::path& folder) {
  size_t removed = 0;
  std::error_code ec;
  // An unreadable folder or an error on the way ends the loop quietly, and the count so far is
  // returned.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (IsOwnTemporaryName(name) && IsStale(it->path(), name) && ::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

// Depth 0 covers the folder alone, 1 also its direct subfolders. Linked folders are skipped, so
// the walk can't leave the tree or run in circles through them.
size_t RemoveStaleTemporariesBelow(const std::filesystem::path& folder, int depth) {
  size_t removed = RemoveStaleTemporaries(folder);
  if (depth <= 0) return removed;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (it->is_directory(typeError) && !it->is_symlink(typeError))
      removed += RemoveStaleTemporariesBelow(it->path(), depth - 1);
  }
  return removed;
}

void RemoveStaleTemporariesOnce(const std::filesystem::path& folder) {
  static std::mutex lock;
  static std::set<std::string> done;
  // Normalised so that "a/./b" and "a/b" count as one folder. A bare file name has an empty parent
  // path, which stands for the current folder.
  const std::string key = (folder.empty() ? std::filesystem::path(".") : folder).lexically_normal().string();
  {
    // The lock covers the set and not the scan. The folder is marked first, so a second thread
    // goes on at once, even while the first is still cleaning.
    std::lock_guard guard(lock);
    if (!done.insert(key).second) return;
  }
  RemoveStaleTemporaries(folder.empty() ? std::filesystem::path(".") : folder);
}

namespace {

// The process number separates processes and the counter separates calls and threads. Staying in
// the target's folder keeps the rename within one file system. The form has to match what WriterOf
// parses.
std::string TemporaryName(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  return path.string() + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
}

// Writes the temporary without flushing it; false with the temporary removed.
bool WriteTemporary(const std::string& temp, std::string_view contents, std::string* error, mode_t mode) {
  // O_EXCL makes an existing file of that name an error instead of overwriting it.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return Fail(error, "cannot create " + temp, errno);
  const bool written = WriteAll(fd, contents);
  const int err = errno;
  // close stands first in the condition so that it also runs after a failed write; err keeps the
  // write's errno, which close could change.
  if (::close(fd) != 0 || !written) {
    ::unlink(temp.c_str());
    return Fail(error, "cannot write " + temp, written ? errno : err);
  }
  return true;
}

}  // namespace

// Removes what was never renamed; after a complete Commit the list is empty.
TAtomicFileBatch::~TAtomicFileBatch() {
  for (const TPending& p : FPending) ::unlink(p.Temp.c_str());
}

// The target stays untouched until Commit. A failure here leaves the files added earlier pending.
bool TAtomicFileBatch::Add(const std::filesystem::path& path, std::string_view contents, std::string* error,
                           mode_t mode) {
  RemoveStaleTemporariesOnce(path.parent_path());
  std::string temp = TemporaryName(path);
  if (!WriteTemporary(temp, contents, error, mode)) return false;
  FPending.push_back({std::move(temp), path.string()});
  return true;
}

bool TAtomicFileBatch::Commit(std::string* error) {
  // One flush per file system: syncfs on any file of it flushes all of its files.
  std::vector<dev_t> flushed;
  for (const TPending& p : FPending) {
    struct stat st {};
    if (::stat(p.Temp.c_str(), &st) != 0) return Fail(error, "cannot write " + p.Temp, errno);
    // Three files on one device need a single syncfs.
    if (std::find(flushed.begin(), flushed.end(), st.st_dev) != flushed.end()) continue;
    const int fd = ::open(p.Temp.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::syncfs(fd) == 0;
    const int err = errno;
    if (fd >= 0) ::close(fd);
    // Returns before any rename, so a failed flush leaves all targets as they were and the files
    // pending.
    if (!synced) return Fail(error, "cannot write " + p.Temp, err);
    flushed.push_back(st.st_dev);
  }
  size_t renamed = 0;
  bool ok = true;
  for (; renamed < FPending.size(); ++renamed) {
    const TPending& p = FPending[renamed];
    if (::rename(p.Temp.c_str(), p.Path.c_str()) != 0) {
      ok = Fail(error, "cannot replace " + p.Path, errno);
      break;
    }
  }
  // The batch isn't atomic as a whole: if the second of three renames fails, the first target is
  // already replaced and two files stay pending, for another Commit or the destructor.
  FPending.erase(FPending.begin(), FPending.begin() + static_cast<std::ptrdiff_t>(renamed));
  return ok;
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view contents, std::string* error,
                         mode_t mode) {
  RemoveStaleTemporariesOnce(path.parent_path());
  const std::string temp = TemporaryName(path);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return Fail(error, "cannot create " + temp, errno);
  // Flushed before the rename; otherwise a crash could leave the new name pointing to contents
  // that never reached the disk.
  if (!WriteAll(fd, contents) || ::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return Fail(error, "cannot write " + temp, err);
  }
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return Fail(error, "cannot write " + temp, err);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    // Saved first, because unlink may overwrite errno.
    const int err = errno;
    ::unlink(temp.c_str());
    return Fail(error, "cannot replace " + path.string(), err);
  }
  return true;
}

}  // namespace vsk

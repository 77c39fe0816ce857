#include "tools/parvane/ProcessWatch.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <string>

namespace vsk {

std::optional<TParvaneArguments> ParseParvaneArguments(const std::vector<std::string>& Args) {
  if (Args.size() != 2) return std::nullopt;
  const std::string& number = Args[1];
  long long pid = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), pid);
  if (number.empty() || ec != std::errc() || end != number.data() + number.size() || pid <= 0 ||
      pid > 0x7FFFFFFF)
    return std::nullopt;
  return TParvaneArguments{Args[0], static_cast<pid_t>(pid)};
}

bool TProcessWatch::Open(pid_t Pid) {
  Close();
  if (Pid <= 0) return false;
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, Pid, 0));
  if (fd < 0) return false;
  FFd = fd;
  // The owner is read from the process's folder, which may already name another process when
  // this one ended in between; it names ours as long as the pidfd says ours still runs.
  struct stat st {};
  const std::string folder = "/proc/" + std::to_string(Pid);
  if (::stat(folder.c_str(), &st) != 0 || st.st_uid != ::getuid() || HasEnded()) {
    Close();
    return false;
  }
  return true;
}

void TProcessWatch::Close() {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
}

bool TProcessWatch::HasEnded() const {
  if (FFd < 0) return true;
  pollfd p{FFd, POLLIN, 0};
  const int n = ::poll(&p, 1, 0);
  return n != 0;  // readable once the process ended; an error counts as ended
}

}  // namespace vsk

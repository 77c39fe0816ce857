#pragma once
// The shutdown notice's watch on the closing program: the arguments that name it and a handle
// on its process that tells when it has ended. The handle is a pidfd, which stays bound to that
// one process: a process number that is used again after the program ended never looks alive,
// and the end is seen whatever exit code the program chose.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vsk {

struct TParvaneArguments {
  std::string SoftwareName;
  pid_t MainProgPid = 0;
};

// Exactly two arguments (after the program's name): the displayed name and the process number
// in decimal. None for any other count, and for a number that is not a whole decimal above 0.
std::optional<TParvaneArguments> ParseParvaneArguments(const std::vector<std::string>& Args);

class TProcessWatch {
 public:
  TProcessWatch() = default;
  ~TProcessWatch() { Close(); }
  TProcessWatch(const TProcessWatch&) = delete;
  TProcessWatch& operator=(const TProcessWatch&) = delete;

  // Watches the process `Pid` when it runs and belongs to this user; false otherwise.
  bool Open(pid_t Pid);
  void Close();
  bool IsOpen() const { return FFd >= 0; }
  // True once the watched process has ended (a process not yet reaped by its parent counts as
  // ended); also true when nothing is watched.
  bool HasEnded() const;

 private:
  int FFd = -1;
};

}  // namespace vsk

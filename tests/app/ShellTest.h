#pragma once
// A private runtime folder per test, and the test peer program run as another process.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/platform/TempFolder.h"

extern char** environ;

namespace vsk::test {

// The cap of a wait for the peer: minutes, for a loaded machine; a wait ends at once when the
// peer ends.
inline constexpr std::chrono::milliseconds kPeerWaitCap = std::chrono::minutes(10);

class TPeer {
 public:
  // `errFile`, when given, receives the program's standard error.
  TPeer(const std::string& out, std::vector<std::pair<std::string, std::string>> vars,
        std::vector<std::string> args = {}, std::string program = VSK_TEST_PEER,
        const std::string& errFile = {})
      : FOut(out) {
    vars.emplace_back("VSK_TESTPEER_OUT", out);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      bool replaced = false;  // the peer's own variables win over the test's
      for (const auto& [k, v] : vars) replaced |= entry.rfind(k + "=", 0) == 0;
      if (!replaced) env.push_back(entry);
    }
    for (auto& [k, v] : vars) env.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errFile.empty())
      posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&FPid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) FPid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TPeer() { Kill(); }
  pid_t Pid() const { return FPid; }
  void Kill() {
    if (FPid > 0) {
      ::kill(FPid, SIGKILL);
      ::waitpid(FPid, nullptr, 0);
      FPid = -1;
    }
  }
  // Whether the program has ended; its exit code is kept for Wait.
  bool Ended() {
    if (FPid <= 0) return true;
    int status = 0;
    if (::waitpid(FPid, &status, WNOHANG) != FPid) return false;
    FPid = -1;
    FExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }
  // The exit code once the program ends, -1 when it still runs after `timeout` (then it is
  // killed). The cap is minutes: a loaded machine may start the program late.
  int Wait(std::chrono::milliseconds timeout = kPeerWaitCap) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!Ended()) {
      if (std::chrono::steady_clock::now() >= end) {
        Kill();
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return FExit;
  }
  std::string Output() const {
    std::ifstream in(FOut);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Waits until the output holds `line`; false at once when the program ended without it.
  bool Saw(const std::string& line, std::chrono::milliseconds timeout = kPeerWaitCap) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      const bool ended = Ended();
      if (Output().find(line) != std::string::npos) return true;
      if (ended) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  std::string FOut;
  pid_t FPid = -1;
  int FExit = -1;
};

// Every test gets its own private runtime folder (the companions' blocks and sockets live there).
class ShellFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    FOldRuntime = old ? old : "";
    ::setenv("XDG_RUNTIME_DIR", Folder.Path().c_str(), 1);
  }
  void TearDown() override {
    if (FOldRuntime.empty())
      ::unsetenv("XDG_RUNTIME_DIR");
    else
      ::setenv("XDG_RUNTIME_DIR", FOldRuntime.c_str(), 1);
  }
  std::string File(const std::string& name) const { return (Folder.Path() / name).string(); }
  TempFolder Folder;

 private:
  std::string FOldRuntime;
};

}  // namespace vsk::test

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
  // The exit code within `timeout`, -1 when it is still running (then it is killed).
  int Wait(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(FPid, &status, WNOHANG) == FPid) {
        FPid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Kill();
    return -1;
  }
  std::string Output() const {
    std::ifstream in(FOut);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Waits (10 s at most) until the output holds `line`.
  bool Saw(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (Output().find(line) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  std::string FOut;
  pid_t FPid = -1;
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

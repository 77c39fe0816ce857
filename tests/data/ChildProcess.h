#pragma once
// Runs one test of this very test program in a new process, with extra environment variables,
// so that files written here are read back by a process that shares no memory with this one.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace vsk::test {

// The exit code of the child (0 when the test passed), -1 when it could not be started.
inline int RunTestInChild(const std::string& testName,
                          const std::vector<std::pair<std::string, std::string>>& vars) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const auto& [name, value] : vars) env.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string exe = "/proc/self/exe";
  std::string filter = "--gtest_filter=" + testName;
  char* argv[] = {exe.data(), filter.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline constexpr const char* kChildFolder = "VSK_DATA_CHILD_FOLDER";
inline constexpr const char* kChildOutput = "VSK_DATA_CHILD_OUTPUT";

// Reopens the catalog of `folder` in a new process (CatalogChild.DescribesTheCatalogOfAnotherProcess)
// and returns how that process describes it; empty when the child failed.
inline std::string DescribeCatalogInChild(const std::string& folder, const std::string& output) {
  if (RunTestInChild("CatalogChild.DescribesTheCatalogOfAnotherProcess",
                     {{kChildFolder, folder}, {kChildOutput, output}}) != 0)
    return {};
  std::ifstream in(output);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace vsk::test

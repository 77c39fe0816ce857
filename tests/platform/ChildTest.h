#pragma once
// Runs one test of this very test program in a new process, for what needs a process of its own
// (files read back by a process that shares no memory, switches read when a library loads, two
// programs at once). A child whose filter matches no test, or whose test skips itself, also ends
// with code 0: the child writes a report, and its run counts as passed only when the report
// shows exactly that test, run to its end without a failure.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/platform/Spawn.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace vsk::test {

struct ChildOptions {
  std::vector<std::pair<std::string, std::string>> Environment;  // added to this process's
  std::vector<std::string> Arguments;                            // after the test filter
  // Empty: the child's standard output is kept apart and shown with a failure (CTest must not
  // read the child's lines as this test's), its standard error is this process's.
  std::string StdoutFile, StderrFile;
  std::chrono::seconds Timeout{120};  // then the child is killed
};

// Starts the child at once; Wait (or the destructor) collects it.
class ChildTest {
 public:
  ChildTest(std::string testName, ChildOptions options = {})
      : FName(std::move(testName)), FOptions(std::move(options)) {
    static std::atomic<unsigned> counter{0};
    const std::string stem = "vsk_child_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    FReport = std::filesystem::temp_directory_path() / (stem + ".xml");
    if (FOptions.StdoutFile.empty()) {
      FOutput = std::filesystem::temp_directory_path() / (stem + ".out");
      FOptions.StdoutFile = FOutput.string();
    }
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    for (const auto& [name, value] : FOptions.Environment) env.push_back(name + "=" + value);
    std::vector<std::string> args = {std::filesystem::read_symlink("/proc/self/exe").string(),
                                     "--gtest_filter=" + FName, "--gtest_output=xml:" + FReport.string()};
    args.insert(args.end(), FOptions.Arguments.begin(), FOptions.Arguments.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    FPid = SpawnWithFiles(std::move(args), FOptions.StdoutFile, FOptions.StderrFile, envp.data());
  }
  ~ChildTest() { Wait(); }
  ChildTest(const ChildTest&) = delete;
  ChildTest& operator=(const ChildTest&) = delete;

  // Success when the child ran exactly its test and the test passed.
  ::testing::AssertionResult Wait() {
    if (FDone) return FResult;
    FDone = true;
    FResult = Collect();
    if (!FResult && !FOutput.empty()) {
      std::ifstream in(FOutput);
      const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      FResult << "\nThe child's output:\n" << output.substr(output.size() > 4000 ? output.size() - 4000 : 0);
    }
    std::error_code ec;
    std::filesystem::remove(FReport, ec);
    if (!FOutput.empty()) std::filesystem::remove(FOutput, ec);
    return FResult;
  }

 private:
  ::testing::AssertionResult Collect() {
    if (FPid < 0) return ::testing::AssertionFailure() << "the child for " << FName << " did not start";
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + FOptions.Timeout;
    pid_t done = 0;
    while ((done = waitpid(FPid, &status, WNOHANG)) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(FPid, SIGKILL);
        waitpid(FPid, &status, 0);
        return ::testing::AssertionFailure() << "the child for " << FName << " did not end in time";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (done != FPid) return ::testing::AssertionFailure() << "the child for " << FName << " was lost";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return ::testing::AssertionFailure()
             << "the child for " << FName << " failed (status " << status << ")";
    std::ifstream in(FReport);
    const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t dot = FName.find('.');
    const std::string suite = FName.substr(0, dot),
                      test = dot == std::string::npos ? "" : FName.substr(dot + 1);
    const size_t at = report.find("<testcase name=\"" + test + "\"");
    const std::string testcase = at == std::string::npos ? "" : report.substr(at, report.find('>', at) - at);
    if (report.find("<testsuites tests=\"1\"") == std::string::npos || testcase.empty() ||
        testcase.find("classname=\"" + suite + "\"") == std::string::npos)
      return ::testing::AssertionFailure() << "the child did not run " << FName << " alone";
    if (testcase.find("result=\"completed\"") == std::string::npos ||
        report.find("<failure") != std::string::npos)
      return ::testing::AssertionFailure() << "the child did not run " << FName << " to its end";
    return ::testing::AssertionSuccess();
  }

  std::string FName;
  ChildOptions FOptions;
  std::filesystem::path FReport;
  std::filesystem::path FOutput;  // the child's standard output when kept apart
  pid_t FPid = -1;
  bool FDone = false;
  ::testing::AssertionResult FResult = ::testing::AssertionFailure();
};

inline ::testing::AssertionResult RunTestInChild(const std::string& testName, ChildOptions options = {}) {
  return ChildTest(testName, std::move(options)).Wait();
}

}  // namespace vsk::test

#pragma once
// The OpenCL start-up once per test program, with the GPU log collected for the tests.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fitting/opencl/OpenCLDevice.h"

namespace vsk::test {

struct TGPULogLines {
  std::mutex Lock;
  std::vector<std::pair<TGPUSeverity, std::string>> Lines;
  size_t Count(const std::string& part) {
    std::lock_guard lock(Lock);
    size_t n = 0;
    for (const auto& l : Lines) n += l.second.find(part) != std::string::npos;
    return n;
  }
  void Clear() {
    std::lock_guard lock(Lock);
    Lines.clear();
  }
};

// Chooses the device (PoCL's processor device on machines without a graphics card) and installs
// the log callback, once.
inline TGPULogLines& StartOpenCL() {
  static TGPULogLines* lines = [] {
    auto* l = new TGPULogLines;
    InitializeOpenCL();
    SetOnGPULog([l](TGPUSeverity s, const std::string& t) {
      std::lock_guard lock(l->Lock);
      l->Lines.emplace_back(s, t);
    });
    return l;
  }();
  return *lines;
}

// Runs a test of this program in a child process with extra variables; the child proves that it
// ran by writing the file `proof`.
inline std::string RunChild(const std::string& test, const std::vector<std::string>& vars, const std::string& proof) {
  std::string command = "env";
  for (const std::string& v : vars) command += " " + v;
  command += " /proc/" + std::to_string(::getpid()) + "/exe --gtest_filter=" + test + " > /dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(proof);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace vsk::test

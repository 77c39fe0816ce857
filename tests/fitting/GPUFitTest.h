#pragma once
// The fixture of the tests that fit on the OpenCL device (PoCL's processor device on machines
// without a graphics card): the device chosen and the GPU log collected once per test program,
// the program table loaded with its includes resolved and nothing built, and a binary cache of
// the program's own, so that each program is built once and taken from the cache after that.

#include <gtest/gtest.h>

#include <string>

#include "fitting/FitParams.h"
#include "fitting/opencl/ProgramStore.h"
#include "tests/fitting/opencl/OpenCLTest.h"
#include "tests/platform/TempFolder.h"

namespace vsk::test {

class GPUFitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log = &StartOpenCL();
    ASSERT_NE(OpenCLDevice(), nullptr);
    static TempFolder cache;  // removed when the test program ends
    static const bool loaded = [] {
      GPUProgs().SetUseProgCache(true);
      GPUProgs().SetProgCacheFolder((cache.Path() / "cache").string());
      return GPUProgs().Refresh(true, "no product");
    }();
    (void)loaded;
    Log->Clear();
  }
  static bool Recorded(const TErrorState& state, const std::string& text) {
    return state.GetAllMessages().find(text) != std::string::npos;
  }
  TGPULogLines* Log = nullptr;
};

}  // namespace vsk::test

#pragma once
// The OpenCL device and the two correlation programs for the correlation tests: built once into
// a program cache of a temporary folder, so that every later correlation loads them as the
// program does after its start-up instead of compiling them again.

#include <gtest/gtest.h>

#include <memory>

#include "fitting/opencl/ProgramStore.h"
#include "tests/fitting/opencl/OpenCLTest.h"
#include "tests/platform/TempFolder.h"

namespace vsk::test {

inline std::unique_ptr<TempFolder>& CorrelationProgramCache() {
  static std::unique_ptr<TempFolder> cache;
  return cache;
}

inline TGPULogLines& StartCorrelationPrograms() {
  TGPULogLines& log = StartOpenCL();
  EXPECT_NE(OpenCLDevice(), nullptr);
  if (!CorrelationProgramCache()) {
    CorrelationProgramCache() = std::make_unique<TempFolder>();
    TProgs& progs = GPUProgs();
    progs.SetUseProgCache(true);
    progs.SetProgCacheFolder((CorrelationProgramCache()->Path() / "cache").string());
    EXPECT_TRUE(progs.Refresh(true, "Correlation tests"));  // a product nothing is built for
    EXPECT_NE(progs.GetGPUProgram(PROG_FCS_CORRELATION), nullptr);
    EXPECT_NE(progs.GetGPUProgram(PROG_FLCS_CORRELATION), nullptr);
  }
  return log;
}

// The place of program `Ident` in the store's table; -1 when it is not there.
inline int32_t ProgramIndex(TProgEnum Ident) {
  TProgs& progs = GPUProgs();
  for (int32_t i = 0; i < progs.Count(); ++i)
    if (progs.ProgEntry(i).Ident == Ident) return i;
  return -1;
}

inline void StopCorrelationPrograms() {
  GPUProgs().SetUseProgCache(false);
  CorrelationProgramCache().reset();
}

}  // namespace vsk::test

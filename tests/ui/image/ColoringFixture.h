#pragma once
// The OpenCL device and the colour scheme for the colouring tests.

#include "fitting/opencl/ProgramStore.h"
#include "foundation/ColorSchemes.h"
#include "tests/fitting/opencl/OpenCLTest.h"

namespace vsk::test {

// The device (PoCL here) with the built-in program table, no program built ahead (the
// colouring builds its own on first use), scheme 0, and the GPU log emptied.
inline TGPULogLines& StartColoring() {
  TGPULogLines& log = StartOpenCL();
  static const bool loaded = GPUProgs().Refresh(true, "Image tests");
  (void)loaded;
  log.Clear();
  MakeColors(0);
  return log;
}

}  // namespace vsk::test

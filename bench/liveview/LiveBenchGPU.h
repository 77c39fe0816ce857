#pragma once
// The OpenCL device and every program of the product, set up once for the live-view benchmarks
// that fit on it; false without a device.

#include <string>

#include "fitting/opencl/OpenCLDevice.h"
#include "fitting/opencl/ProgramStore.h"

namespace vsk::bench {

inline bool LiveGPUReady() {
  static const bool ready = [] {
    InitializeOpenCL();
    SetOnGPULog([](TGPUSeverity, const std::string&) {});
    return OpenCLDevice() && GPUProgs().Refresh(true, "Veskaron");
  }();
  return ready;
}

}  // namespace vsk::bench

#pragma once
// The simulated scanner with a field of the test's size.

#include "devices/SimulatorScanner.h"

namespace vsk::test {

class TSizedScanner : public TSimulatorScanner {
 public:
  // A connected simulated scanner whose field is ±HalfX by ±HalfY metres, Z ±HalfZ.
  explicit TSizedScanner(double HalfX = 50e-6, double HalfY = 50e-6, double HalfZ = 100e-6) {
    Connect("Simulator");
    FScanRange = {{-HalfX, HalfX}, {-HalfY, HalfY}, {-HalfZ, HalfZ}};
    ScanParameter().FastPixels = 256;
    ScanParameter().SlowPixels = 256;
  }
};

}  // namespace vsk::test

#pragma once
// The wait of the whole-run tests for a measurement to end by itself.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/Measurement.h"

namespace vsk::test {

// Waits for the run to end by itself (minutes at most, for a loaded machine), then stops it.
inline void RunUntilItEnds(TMeasurement& m) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (m.IsMeasurementRunning()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the run does not end";
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  m.StopMeasurement();
}

}  // namespace vsk::test

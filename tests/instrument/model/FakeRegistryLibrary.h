#pragma once
// The registry tests' fake device-control library, bound for one test with a fresh state.

#include "tests/instrument/BoundFakeLibrary.h"
#include "tests/instrument/model/FakeRegistryState.h"

namespace vsk::test {

class FakeRegistryLibrary : public BoundFakeLibrary<FakeRegistryState> {
 public:
  FakeRegistryLibrary() : BoundFakeLibrary("fake_dvdc_registry", "Fake_RegistryState") {
    State() = FakeRegistryState{};
    Bind();
  }
};

}  // namespace vsk::test

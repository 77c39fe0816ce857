// The simulated CAN nodes that serve the beam-path devices publish what they are set to into the
// bench: a write to such a node changes the photons that the bench generates.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "libs/can/sim/BenchLink.h"
#include "libs/can/sim/SimulationConfig.h"
#include "libs/simbench/SimBench.h"
#include "tests/libs/can/NodeWrites.h"
#include "tests/libs/simbench/BenchRecords.h"
#include "tests/libs/simbench/SampleBusNodes.h"

namespace vsk {
namespace {

// Photons per channel (0, 1) of a stream over 5 ms from `start`, with the beam at rest.
std::vector<int64_t> CountsPerChannel(double start) {
  SimBenchStream* s = SimBench_StreamOpen(3, 5, 2, 21, start);
  std::vector<uint32_t> records, chunk(1 << 15);
  for (int64_t n;
       (n = SimBench_StreamFill(s, chunk.data(), static_cast<int64_t>(chunk.size()), start + 0.005)) > 0;)
    records.insert(records.end(), chunk.begin(), chunk.begin() + n);
  SimBench_StreamClose(s);
  std::vector<int64_t> counts(2, 0);
  for (const test::TBenchEvent& e : test::DecodeBenchRecords(records, 3))
    if (e.Markers == 0 && e.Channel < 2) ++counts[static_cast<size_t>(e.Channel)];
  return counts;
}

// The photons of each channel over 5 ms at `at` against the shares of `full` that the case expects:
// none where none is expected, else within five standard deviations of the count.
void ExpectCounts(double at, double full, double channel0, double channel1) {
  const std::vector<int64_t> counts = CountsPerChannel(at);
  const double expected[2] = {channel0 * full, channel1 * full};
  for (size_t ch = 0; ch < 2; ++ch) {
    if (expected[ch] == 0)
      EXPECT_EQ(counts[ch], 0) << "channel " << ch;
    else
      EXPECT_NEAR(static_cast<double>(counts[ch]), expected[ch], 5 * std::sqrt(expected[ch])) << "channel " << ch;
  }
}

TEST(CanBench, WritesToTheBeamPathNodesChangeWhatTheBenchGenerates) {
  using namespace brinlok::sim;
  using namespace halvern;
  char error[256];
  ASSERT_EQ(SimBench_LoadSampleText("[bench]\ndark_cps = 0\nafterpulse = 0\ndead_time_ns = 0\n"
                                    "[species a]\nbrightness_cps = 4e6\nemission_nm = 500 550\n"
                                    "[region r]\nspecies = a\n",
                                    error, sizeof error),
            0)
      << error;
  SimulationConfig config;
  std::string message;
  ASSERT_TRUE(
      ParseSimulationConfig("[bridge]\n[node]\nserial = 41\n"
                            "param.100 = 100 min=0 max=100\nbench.100 = attenuator:0 scale=0.01\n"
                            "param.101 = 0 min=0 max=1\nbench.101 = detector:1\n"
                            "param.102 = 1 min=1 max=3\nbench.102 = filter:1 1=400-800 2=650-700\n",
                            config, message))
      << message;
  SimulatedNode node(config.Bridges.at(0).Nodes.at(0));
  can_test::NodeWriter bus(node);
  auto write = [&](uint8_t destination, uint16_t parameter, uint32_t value, uint8_t last = 0) {
    bus.Write(destination, parameter, value, last);
  };
  write(kAllNodes, ASSIGN_ID, 41, 2);  // joins as id 2: the bench takes its states
  const double full = 4e6 * 0.005;     // photons in 5 ms at full transmission
  const struct {
    const char* Name;
    uint16_t Parameter;
    uint32_t Value;
    double Channel0, Channel1;  // shares of `full`
  } cases[] = {
      {"as the node joined: detector 1 off", 0, 0, 1.0, 0.0},
      {"attenuator at half", 100, 50, 0.5, 0.0},
      {"detector 1 on: the light splits", 101, 1, 0.25, 0.25},
      {"detector 1's filter off the dye's band", 102, 2, 0.5, 0.0},
      {"its filter back on the band", 102, 1, 0.25, 0.25},
      {"attenuator closed", 100, 0, 0.0, 0.0},
  };
  double at = 2000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Parameter != 0) write(2, c.Parameter, c.Value);
    ExpectCounts(at, full, c.Channel0, c.Channel1);
    at += 1;
  }
  write(2, 100, 100);
  write(2, 101, 0);
  SimBench_SetDetector(1, 0, 400, 800, 0);
}

// The sample instrument's detection path as its simulated nodes serve it: the detectors see what
// the emission wheel, the beam splitter between them and their own filters pass. A green dye (500-550 nm) and a red one (650-700 nm) everywhere; the photons of each
// channel over 5 ms against the share of each dye's band that the path passes.
TEST(CanBench, TheInstrumentsDetectorsSeeWhatItsFiltersAndBeamSplitterPass) {
  using namespace brinlok::sim;
  using namespace halvern;
  char error[256];
  ASSERT_EQ(SimBench_LoadSampleText("[bench]\ndark_cps = 0\nafterpulse = 0\ndead_time_ns = 0\n"
                                    "[species green]\nbrightness_cps = 2e6\nemission_nm = 500 550\n"
                                    "[species red]\nbrightness_cps = 2e6\nemission_nm = 650 700\n"
                                    "[region r]\nspecies = green\nspecies = red\n",
                                    error, sizeof error),
            0)
      << error;
  // The emission wheel, the beam splitter 1/2 - 3/4, the two detectors' filters and the detectors.
  test::SampleBusNodes nodes({52040, 52041, 52042, 52043, 52044, 52045}, 10);
  ASSERT_TRUE(nodes.Ok());
  const auto set = [&](size_t device, uint32_t value) { nodes.Set(device, 100, static_cast<int32_t>(value)); };
  const double full = 2e6 * 0.005;  // photons of one dye in 5 ms through open optics
  // 520/35 passes 35 of the green dye's 50 nm, 690/70 45 of the red one's.
  const double green520 = 35.0 / 50, red690 = 45.0 / 50;
  const struct {
    const char* Name;
    std::vector<std::pair<size_t, uint32_t>> Writes;  // device, position
    double Channel0, Channel1;                         // shares of `full`
  } cases[] = {
      {"as the nodes joined: both detectors off", {}, 0, 0},
      {"both on behind the 520/35 of the emission wheel, the 50/50 splitter and their own 520/35",
       {{4, 1}, {5, 1}}, green520 / 2, green520 / 2},
      {"the wheel empty, the 560 nm long pass: red through to detector 1's 690/70, green to detector "
       "2's 520/35",
       {{0, 5}, {1, 2}, {2, 3}}, red690, green520},
      {"the wheel's 600/52 passes neither", {{0, 3}}, 0, 0},
      {"the wheel blocked", {{0, 6}}, 0, 0},
      {"the wheel empty again", {{0, 5}}, red690, green520},
      {"the mirror sends both dyes to detector 2, now without its filter", {{1, 4}, {3, 4}}, 0, 2},
      {"detector 2 off", {{5, 0}}, 0, 0},
  };
  double at = 3000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const auto& [device, value] : c.Writes) set(device, value);
    ExpectCounts(at, full, c.Channel0, c.Channel1);
    at += 1;
  }
  // The bench's default detection path again.
  nodes.Clear();
  ForgetBenchOptics();
  SimBench_SetDetector(0, 1, 400, 800, 0);
  SimBench_SetDetector(1, 0, 400, 800, 0);
  SimBench_SetDetectorShare(0, 1);
  SimBench_SetDetectorShare(1, 1);
}

// The polarisation controller's node tells the bench its wave plates' steps; only plates 0 and 1
// exist.
TEST(CanBench, TheControllerNodePublishesItsWavePlates) {
  using namespace brinlok::sim;
  using namespace halvern;
  BenchBinding binding;
  EXPECT_FALSE(ParseBenchTarget("waveplate:2", binding));
  SimulationConfig config;
  std::string message;
  ASSERT_TRUE(ParseSimulationConfig("[bridge]\n[node]\nserial = 42\n"
                                    "param.103 = 1600 min=0 max=20000\nbench.103 = waveplate:0\n"
                                    "param.104 = 1700 min=0 max=20000\nbench.104 = waveplate:1\n",
                                    config, message))
      << message;
  SimulatedNode node(config.Bridges.at(0).Nodes.at(0));
  can_test::NodeWriter bus(node);
  bus.Write(kAllNodes, ASSIGN_ID, 42, 3);
  EXPECT_EQ(SimBench_Waveplate(0), 1600);
  EXPECT_EQ(SimBench_Waveplate(1), 1700);
  bus.Write(3, 104, 2500, 0);
  EXPECT_EQ(SimBench_Waveplate(1), 2500);
  SimBench_SetWaveplate(0, 0);
  SimBench_SetWaveplate(1, 0);
}

}  // namespace
}  // namespace vsk

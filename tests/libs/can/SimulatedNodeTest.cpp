// What the simulated nodes do on their own, seen through the CAN management library: heartbeats
// at their period, faults switched from outside that change parameters and stop the heartbeat,
// and moves whose done answer comes after the move's simulated time.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "libs/can/halvern/NodeProtocol.h"
#include "libs/can/sim/BenchLink.h"
#include "libs/can/sim/SimulatedNode.h"
#include "libs/can/sim/SimulationConfig.h"
#include "tests/libs/can/HalvernTestSupport.h"
#include "tests/libs/can/NodeWrites.h"

namespace can_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// VESKARON_SIM_FAULT_FILE set for one test; the file starts absent (no fault).
class FaultFile {
 public:
  explicit FaultFile(const TempFolder& folder) : FPath(folder.Path() / "faults") {
    ::setenv("VESKARON_SIM_FAULT_FILE", FPath.c_str(), 1);
  }
  ~FaultFile() { ::unsetenv("VESKARON_SIM_FAULT_FILE"); }
  void Set(const std::string& faults) const { std::ofstream(FPath) << faults; }
  void Clear() const { std::filesystem::remove(FPath); }

 private:
  std::filesystem::path FPath;
};

// Both under the events' lock: inside a WaitFor predicate, or through Count and LastValue.
size_t CountOf(uint16_t parameter) {
  return static_cast<size_t>(std::count_if(Events().NodeMessages.begin(), Events().NodeMessages.end(),
                                           [&](const NodeMessage& m) { return m.Parameter == parameter; }));
}
// The last value the node sent on its own for the parameter; -1 for none.
int64_t LastValueOf(uint16_t parameter) {
  for (auto m = Events().NodeMessages.rbegin(); m != Events().NodeMessages.rend(); ++m)
    if (m->Parameter == parameter && m->Value.size() >= 4) return Word(m->Value);
  return -1;
}

class SimulatedNodeTest : public HalvernTest {
 protected:
  size_t Count(uint16_t parameter) {
    return Events().Read([&] { return CountOf(parameter); });
  }
  int64_t LastValue(uint16_t parameter) {
    return Events().Read([&] { return LastValueOf(parameter); });
  }
};

TEST_F(SimulatedNodeTest, HeartbeatKeepsItsPeriodAndStopsWhileItsFaultIsOn) {
  FaultFile faults(FFolder);
  OpenBus(
      "[bridge]\n[node]\nserial = 1\nparam.100 = 0 ro\nfault.water = 100:2\nparam.101 = 7 ro\n"
      "heartbeat.101 = 100\n");
  ASSERT_TRUE(Events().WaitFor([&] { return CountOf(101) >= 3; })) << "no heartbeat";
  EXPECT_EQ(LastValue(101), 7);

  // The node takes both faults in one round and sends the water's value ahead of that round's
  // beat: once the value has come, every beat sent before it has come too, and none may follow.
  faults.Set("water, heartbeat\n");
  ASSERT_TRUE(Events().WaitFor([&] { return LastValueOf(100) == 2; })) << "the faults were not taken";
  const size_t stopped = Count(101);
  std::this_thread::sleep_for(500ms);  // five periods
  EXPECT_EQ(Count(101), stopped) << "beats while the fault is on";

  faults.Clear();
  ASSERT_TRUE(Events().WaitFor([&] { return CountOf(101) >= stopped + 2; }))
      << "the heartbeat did not return";
}

TEST_F(SimulatedNodeTest, FaultsHoldTheirValuesAndGiveBackTheOldOnesWhenTheyGo) {
  FaultFile faults(FFolder);
  OpenBus(R"(
[bridge]
[node]
serial = 1
param.100 = 0 ro
param.105 = 1 ro
param.101 = 0 ro
fault.water = 100:2
fault.keyswitch = 105:0, 101:262144
)");
  struct Case {
    const char* Faults;
    uint32_t Water, Key, Events;
  } cases[] = {
      {"water", 2, 1, 0},   {"water,keyswitch", 2, 0, 262144}, {"keyswitch", 0, 0, 262144}, {"", 0, 1, 0},
      {"unknown", 0, 1, 0},
  };
  for (const Case& c : cases) {
    faults.Set(c.Faults);
    auto holds = [&] {
      uint32_t water = 99, key = 99, events = 99;
      return Read(2, 100, water) == 0 && Read(2, 105, key) == 0 && Read(2, 101, events) == 0 &&
             water == c.Water && key == c.Key && events == c.Events;
    };
    const auto deadline = Clock::now() + 10min;
    while (!holds() && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(holds()) << c.Faults;
    // The node announced what it holds now.
    EXPECT_TRUE(Events().WaitFor([&] { return LastValueOf(100) == c.Water || CountOf(100) == 0; }))
        << c.Faults;
  }
  EXPECT_EQ(LastValue(105), 1) << "the key switch's return was announced";
  EXPECT_EQ(LastValue(101), 0);
}

TEST_F(SimulatedNodeTest, FaultsNamedAtTheStartAreOnFromTheFirstRead) {
  ::setenv("VESKARON_SIM_FAULTS", "water", 1);
  OpenBus("[bridge]\n[node]\nserial = 1\nparam.100 = 0 ro\nfault.water = 100:2\n");
  ::unsetenv("VESKARON_SIM_FAULTS");
  uint32_t value = 0;
  const auto deadline = Clock::now() + 10min;
  while ((Read(2, 100, value) != 0 || value != 2) && Clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(value, 2u);
}

// A move from 0 to 600 units at 1000 units per second takes 600 ms, divided by the bridge's
// speed factor; the done answer (and what the node sends after the write) comes after it.
TEST_F(SimulatedNodeTest, AMoveTakesItsSimulatedTimeAtTheBridgesSpeed) {
  struct Case {
    const char* Speed;
    std::chrono::milliseconds Move;
  } cases[] = {{"1", 600ms}, {"3", 200ms}};
  int32_t id = 1;
  for (const Case& c : cases) {
    std::ostringstream config;
    config << "[bridge]\nspeed = " << c.Speed << "\n[node]\nserial = 1\n"
           << "param.100 = 0 min=-1000 max=1000 speed=1000\nparam.101 = 0\non_write.100 = value:101\n";
    H.CloseInterface();
    OpenBus(config.str());
    Events().Record([] { Events().NodeMessages.clear(); });
    const auto start = Clock::now();
    ASSERT_EQ(Write(2, 100, 600, id, 10), 0);
    ASSERT_TRUE(Events().WaitForOutcome(id));
    const auto took = Clock::now() - start;
    EXPECT_GE(took, c.Move - 20ms) << "speed " << c.Speed;
    EXPECT_EQ(Word(Events().OutcomeOf(id).Value), 600u);
    EXPECT_TRUE(Events().WaitFor([] { return CountOf(101) == 1; }))
        << "the message after the write comes with the done answer";
    // Back by 300 units: half the time.
    const auto back = Clock::now();
    ASSERT_EQ(Write(2, 100, 300, id + 1, 10), 0);
    ASSERT_TRUE(Events().WaitForOutcome(id + 1));
    EXPECT_GE(Clock::now() - back, c.Move / 2 - 20ms) << "speed " << c.Speed;
    id += 2;
  }
}

// What the nodes published to the simulated bench.
struct Published {
  brinlok::sim::BenchTarget Target;
  int32_t Index;
  double Value;
};
std::vector<Published>& PublishedToBench() {
  static std::vector<Published> published;
  return published;
}
// From now on the nodes publish into PublishedToBench instead of the bench.
void RecordPublications() {
  PublishedToBench().clear();
  brinlok::sim::SetBenchPublisher([](brinlok::sim::BenchTarget target, int32_t index, double value) {
    PublishedToBench().push_back({target, index, value});
  });
}
// The bench back in place, and what was published compared with `expected`.
void ExpectPublished(const std::vector<Published>& expected) {
  brinlok::sim::SetBenchPublisher(nullptr);
  ASSERT_EQ(PublishedToBench().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(PublishedToBench()[i].Target, expected[i].Target) << i;
    EXPECT_EQ(PublishedToBench()[i].Index, expected[i].Index) << i;
    EXPECT_DOUBLE_EQ(PublishedToBench()[i].Value, expected[i].Value) << i;
  }
}

// A node whose parameters are bound to bench states tells the bench their values when it joins
// the bus, on every accepted write and when a fault changes them; a refused write tells nothing.
TEST(SimulatedNodeBench, BoundParametersReachTheBench) {
  using namespace brinlok::sim;
  using namespace halvern;
  SimulationConfig config;
  std::string error;
  ASSERT_TRUE(
      ParseSimulationConfig("[bridge]\n[node]\nserial = 7\n"
                            "param.100 = 250 min=-1000 max=1000\nbench.100 = focus scale=0.01\n"
                            "param.101 = 100 min=0 max=100\nbench.101 = attenuator:2 scale=0.01\n"
                            "param.102 = 3\nfault.water = 101:0\n"
                            "param.103 = 1 min=1 max=3\nbench.103 = array_split 2=1 3=0.5\n",
                            config, error))
      << error;
  RecordPublications();
  SimulatedNode node(config.Bridges.at(0).Nodes.at(0));
  NodeWriter bus(node);
  auto write = [&](uint8_t destination, uint16_t parameter, uint32_t value, uint8_t last = 0) {
    bus.Write(destination, parameter, value, last);
  };
  write(kAllNodes, ASSIGN_ID, 7, 2);  // the node joins as id 2
  write(2, 100, static_cast<uint32_t>(-400));
  write(2, 101, 500);  // out of range: refused
  write(2, 102, 4);    // bound to nothing
  write(2, 103, 3);    // the array's splitter: its position's share
  node.Tick(SimClock::now(), {"water"}, bus);
  node.Tick(SimClock::now(), {}, bus);
  ExpectPublished({
      {BenchTarget::Focus, 0, 2.5},
      {BenchTarget::Attenuator, 2, 1.0},
      {BenchTarget::ArraySplit, 0, 0.0},
      {BenchTarget::Focus, 0, -4.0},
      {BenchTarget::ArraySplit, 0, 0.5},
      {BenchTarget::Attenuator, 2, 0.0},
      {BenchTarget::Attenuator, 2, 1.0},
  });
}

// A unit's main attenuator is in front of several lasers: its node tells the bench its value for
// each laser listed, and the list names lasers 0 to 7 only.
TEST(SimulatedNodeBench, AMainAttenuatorReachesEachLaserBehindIt) {
  using namespace brinlok::sim;
  using namespace halvern;
  struct Case {
    const char* Text;
    bool Valid;
    uint8_t Lasers;
  } cases[] = {
      {"main_attenuator:0,1", true, 0x03},   {"main_attenuator:2", true, 0x04},
      {"main_attenuator:7,3,3", true, 0x88}, {"main_attenuator:", false, 0},
      {"main_attenuator:8", false, 0},       {"main_attenuator:0,", false, 0},
      {"main_attenuator:,1", false, 0},      {"main_attenuator:-1", false, 0},
      {"main_attenuator", false, 0},         {"main_attenuator:1 2", false, 0},
  };
  for (const Case& c : cases) {
    BenchBinding binding;
    EXPECT_EQ(ParseBenchTarget(c.Text, binding), c.Valid) << c.Text;
    if (!c.Valid) continue;
    EXPECT_EQ(binding.Target, BenchTarget::MainAttenuator) << c.Text;
    EXPECT_EQ(binding.Lasers, c.Lasers) << c.Text;
  }
  SimulationConfig config;
  std::string error;
  ASSERT_TRUE(
      ParseSimulationConfig("[bridge]\n[node]\nserial = 9\n"
                            "param.100 = 11\nbench.100 = main_attenuator:1,3 scale=0.1\n",
                            config, error))
      << error;
  RecordPublications();
  SimulatedNode node(config.Bridges.at(0).Nodes.at(0));
  NodeWriter bus(node);
  bus.Write(kAllNodes, ASSIGN_ID, 9, 4);
  bus.Write(4, 100, 5);
  ExpectPublished({
      {BenchTarget::MainAttenuator, 1, 1.1},
      {BenchTarget::MainAttenuator, 3, 1.1},
      {BenchTarget::MainAttenuator, 1, 0.5},
      {BenchTarget::MainAttenuator, 3, 0.5},
  });
}

// The frames a node answers with or sends on its own, kept.
class FrameLog : public brinlok::sim::FrameSink {
 public:
  void Post(const CanMessage& frame, std::chrono::milliseconds) override { Frames.push_back(frame); }
  std::vector<CanMessage> Frames;
};

// What the scripted bench's meter sees now; no bench while `Present` is false.
struct ScriptedMeter {
  static inline double Watts = 0;
  static inline int Saturated = 0;
  static inline bool Present = true;
  static bool Read(brinlok::sim::BenchSource source, double& value) {
    if (!Present) return false;
    value = source == brinlok::sim::BenchSource::MeterSaturated ? Saturated : Watts;
    return true;
  }
};

// A meter's node reads its power and saturation from the bench: a read request is answered with
// what the bench gives now, and a poll of the bus sends each reading that changed (once), as a
// meter sends its readings; without a bench the parameter keeps its last value.
TEST(SimulatedNodeBench, ReadBackParametersFollowTheBench) {
  using namespace brinlok::sim;
  using namespace halvern;
  SimulationConfig config;
  std::string error;
  ASSERT_TRUE(
      ParseSimulationConfig("[bridge]\n[node]\nserial = 8\n"
                            "param.100 = 0 ro\nbench_read.100 = meter_power scale=1e8\n"
                            "param.104 = 0 ro\nbench_read.104 = meter_saturated\n",
                            config, error))
      << error;
  ScriptedMeter::Watts = 1.25e-6, ScriptedMeter::Saturated = 0, ScriptedMeter::Present = true;
  SetBenchReader(&ScriptedMeter::Read);
  SimulatedNode node(config.Bridges.at(0).Nodes.at(0));
  NodeWriter(node).Write(kAllNodes, ASSIGN_ID, 8, 5);
  FrameLog log;
  auto read = [&](uint16_t parameter) {
    log.Frames.clear();
    CanMessage frame = MakeFrame(MakeIdentifier(kMasterNode, 5, parameter) | kMasterBit, 0);
    node.OnFrame(frame, log);
    EXPECT_EQ(log.Frames.size(), 1u);
    return log.Frames.empty() ? int64_t{-1} : int64_t{static_cast<int32_t>(DataWord(log.Frames[0]))};
  };
  // Sent on its own: the parameters and values of what one poll sent.
  auto poll = [&] {
    log.Frames.clear();
    node.Tick(SimClock::now(), {}, log);
    std::vector<std::pair<uint16_t, int32_t>> sent;
    for (const CanMessage& f : log.Frames)
      sent.emplace_back(ParameterOf(f.Identifier), static_cast<int32_t>(DataWord(f)));
    return sent;
  };
  using Sent = std::vector<std::pair<uint16_t, int32_t>>;
  EXPECT_EQ(read(100), 125) << "1.25 uW as the value x 100 in uW";
  EXPECT_EQ(poll(), Sent{}) << "the read took it already";
  ScriptedMeter::Watts = 2.5e-4, ScriptedMeter::Saturated = 1;
  EXPECT_EQ(poll(), (Sent{{100, 25000}, {104, 1}}));
  EXPECT_EQ(poll(), Sent{}) << "an unchanged reading is not sent again";
  ScriptedMeter::Watts = 1e3;  // beyond 32 bits: held at their largest value
  EXPECT_EQ(poll(), (Sent{{100, 2147483647}}));
  ScriptedMeter::Present = false;
  EXPECT_EQ(poll(), Sent{});
  EXPECT_EQ(read(100), 2147483647);
  EXPECT_EQ(read(104), 1);
  SetBenchReader(nullptr);
}

TEST(SimulationConfig, RejectsMalformedSimulationKeys) {
  const char* bad[] = {
      "[bridge]\nspeed = 0\n",
      "[bridge]\nspeed = fast\n",
      "[bridge]\n[node]\nserial = 1\nparam.100 = 0 speed=-2\n",
      "[bridge]\n[node]\nserial = 1\nheartbeat.100 = 0\n",
      "[bridge]\n[node]\nserial = 1\nfault.water = 100\n",
      "[bridge]\n[node]\nserial = 1\nfault.water = 100:2, 101\n",
      "[bridge]\n[node]\nserial = 1\nbench.100 = laser\n",
      "[bridge]\n[node]\nserial = 1\nbench.100 = attenuator:9\n",
      "[bridge]\n[node]\nserial = 1\nbench.100 = focus gain=2\n",
      "[bridge]\n[node]\nserial = 1\nbench.100 = detector:8\n",
      "[bridge]\n[node]\nserial = 1\nbench.100 = filter:0 1=550-500\n",
      "[bridge]\n[node]\nserial = 1\nbench.100 = filter:0 1=green\n",
      "[bridge]\n[node]\nserial = 1\nbench.100 = filter:0 1=500\n",
      "[bridge]\n[node]\nserial = 1\nbench.100 = focus 1=500-550\n",
      "[bridge]\n[node]\nserial = 1\nbench_read.100 = focus\n",
      "[bridge]\n[node]\nserial = 1\nbench_read.100 = meter_power gain=2\n",
      "[bridge]\n[node]\nserial = 1\nbench_read.100 = meter_power scale=high\n",
      "[bridge]\n[node]\nserial = 1\nbench_read.100 =\n",
      "[bridge]\n[node]\nserial = 1\nbench.100 = array_split 2=1.5\n",
      "[bridge]\n[node]\nserial = 1\nbench.100 = array_split 2=all\n",
      "[bridge]\n[node]\nserial = 1\nbench.100 = filter:0,0 1=500-550\n",
      "[bridge]\n[node]\nserial = 1\nbench.100 = filter:0,ism 1=500-550\n",
      "[bridge]\n[node]\nserial = 1\nbench.100 = splitter:0 1=50%\n",
      "[bridge]\n[node]\nserial = 1\nbench.100 = splitter:0,1,2 1=50%\n",
      "[bridge]\n[node]\nserial = 1\nbench.100 = splitter:0,1 1=half\n",
      "[bridge]\n[node]\nserial = 1\nbench.100 = splitter:0,1 1=150%\n",
      "[bridge]\n[node]\nserial = 1\nbench.100 = splitter:0,1 1=LP\n",
      "[bridge]\n[node]\nserial = 1\nbench.100 = splitter:0,1 1=560XP\n",
  };
  for (const char* text : bad) {
    brinlok::sim::SimulationConfig config;
    std::string error;
    EXPECT_FALSE(brinlok::sim::ParseSimulationConfig(text, config, error)) << text;
    EXPECT_NE(error.find("line "), std::string::npos) << text << error;
  }
  brinlok::sim::SimulationConfig config;
  std::string error;
  ASSERT_TRUE(brinlok::sim::ParseSimulationConfig(
      "[bridge]\nspeed = 2.5\n[node]\nserial = 1\nparam.100 = 0 speed=40\nheartbeat.100 = 1000\n"
      "fault.keyswitch = 105:0, 101:262144\nbench.101 = filter:3 1=500-550 4=600.5-650 scale=1\n"
      "bench.100 = array_split 2=1 3=0.5\n"
      "param.102 = 1\nbench.102 = filter:1,array,0 2=520-560\n"
      "param.103 = 1\nbench.103 = splitter:1,0 1=50% 2=560LP 3=600SP 4=0%\n",
      config, error))
      << error;
  const brinlok::sim::NodeConfig& node = config.Bridges.at(0).Nodes.at(0);
  // A filter in front of several paths, the array among them, and a splitter between two; each
  // bound parameter an optic of its own.
  const brinlok::sim::BenchBinding& wheel = node.Bench.at(102);
  EXPECT_EQ(wheel.Target, brinlok::sim::BenchTarget::Filter);
  EXPECT_EQ(wheel.Paths, (std::vector<int32_t>{1, brinlok::sim::kArrayPath, 0}));
  EXPECT_EQ(wheel.Optic, "1.102");
  const brinlok::sim::BenchBinding& dichroic = node.Bench.at(103);
  EXPECT_EQ(dichroic.Target, brinlok::sim::BenchTarget::Splitter);
  EXPECT_EQ(dichroic.Paths, (std::vector<int32_t>{1, 0}));
  ASSERT_EQ(dichroic.Splits.size(), 4u);
  EXPECT_FALSE(dichroic.Splits.at(1).Dichroic);
  EXPECT_DOUBLE_EQ(dichroic.Splits.at(1).FirstShare, 0.5);
  EXPECT_TRUE(dichroic.Splits.at(2).Dichroic);
  EXPECT_TRUE(dichroic.Splits.at(2).LongPass);
  EXPECT_DOUBLE_EQ(dichroic.Splits.at(2).EdgeNm, 560);
  EXPECT_FALSE(dichroic.Splits.at(3).LongPass);
  EXPECT_DOUBLE_EQ(dichroic.Splits.at(3).EdgeNm, 600);
  EXPECT_DOUBLE_EQ(dichroic.Splits.at(4).FirstShare, 0);
  // An emission filter's bands by position.
  const brinlok::sim::BenchBinding& filter = node.Bench.at(101);
  EXPECT_EQ(filter.Target, brinlok::sim::BenchTarget::Filter);
  EXPECT_EQ(filter.Index, 3);
  ASSERT_EQ(filter.Bands.size(), 2u);
  EXPECT_DOUBLE_EQ(filter.Bands.at(1).first, 500);
  EXPECT_DOUBLE_EQ(filter.Bands.at(4).first, 600.5);
  EXPECT_DOUBLE_EQ(filter.Bands.at(4).second, 650);
  // The array splitter's shares by position.
  const brinlok::sim::BenchBinding& splitter = node.Bench.at(100);
  EXPECT_EQ(splitter.Target, brinlok::sim::BenchTarget::ArraySplit);
  EXPECT_EQ(splitter.Shares, (std::map<int32_t, double>{{2, 1.0}, {3, 0.5}}));
  EXPECT_DOUBLE_EQ(config.Bridges[0].Speed, 2.5);
  EXPECT_DOUBLE_EQ(node.Parameters.at(100).Speed.value_or(0), 40);
  EXPECT_EQ(node.HeartbeatMs.at(100), 1000u);
  ASSERT_EQ(node.Faults.at("keyswitch").size(), 2u);
  EXPECT_EQ(node.Faults.at("keyswitch")[1].Value, 262144u);
}

}  // namespace
}  // namespace can_test

// The moves of devices without back-end: a field with a simulated speed takes its new value,
// its change message and the end of its request only once the move has had its time; the others,
// and a write to the value a field already has, are taken at once; the library's end does not
// wait for a move.

#include <chrono>
#include <thread>
#include <vector>

#include "tests/libs/devicecontrol/DvdcHost.h"

namespace dvdctest {
namespace {

using namespace std::chrono_literals;

const std::string MovingDevice =
    "<Device Name=\"Wheel\" DeviceType=\"TDeviceEntry\"><Fields>"
    "<Field Name=\"Position\" type=\"Int\" ftype=\"Main\" Value=\"0\" MinValue=\"0\" MaxValue=\"100\" "
    "SimSpeed=\"20\"/>"
    "<Field Name=\"Angle\" type=\"Float\" ftype=\"Main\" Value=\"0\" SimSpeed=\"200\"/>"
    "<Field Name=\"Instant\" type=\"Int\" ftype=\"Main\" Value=\"0\"/>"
    "<Field Name=\"Flag\" type=\"Bool\" ftype=\"Main\" Value=\"False\" SimSpeed=\"1\"/>"
    "</Fields></Device>";

class SimulatedMovesTest : public DvdcTest {
 protected:
  void SetUp() override {
    DvdcTest::SetUp();
    InitAndWait(Write("moves.db", Database(MovingDevice)));
  }
  TRequestStatus Status(int32_t id) {
    TRequestStatus s = rsRunning;
    EXPECT_EQ(Host.GetRequestStatus(id, &s), 0);
    return s;
  }
  float Value(const char* field) {
    float v = -1;
    EXPECT_EQ(Host.GetValueAsFloat("Wheel", field, -1, &v), 0) << field;
    return v;
  }
};

TEST_F(SimulatedMovesTest, AMoveEndsItsRequestAfterItsTime) {
  struct Case {
    const char* Name;
    const char* Field;
    float Value;
    std::chrono::milliseconds Takes;  // 0: at once
  } cases[] = {
      {"an integer field, 5 at 20 a second", "Position", 5, 250ms},
      {"back by 3", "Position", 2, 150ms},
      {"to where it is", "Position", 2, 0ms},
      {"a float field, 40 at 200 a second", "Angle", 40, 200ms},
      {"a field without speed", "Instant", 7, 0ms},
      {"a switch, which does not move", "Flag", 1, 0ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const float before = Value(c.Field);
    // The move is due no earlier than its time after `start`: what the test sees before then is
    // the move under way. A look that a loaded machine delays past that proves nothing and
    // is not judged; the end is waited for as long as a loaded machine needs.
    const auto start = std::chrono::steady_clock::now();
    int32_t id = 0;
    ASSERT_EQ(Host.SetValueAsFloat("Wheel", c.Field, -1, c.Value, 0, &id), 0);
    if (c.Takes == 0ms) {
      EXPECT_EQ(Status(id), rsDone) << "taken at once";
      EXPECT_EQ(Value(c.Field), c.Value);
      continue;
    }
    const auto cap = std::chrono::steady_clock::now() + 10min;
    for (;;) {
      const TRequestStatus status = Status(id);
      const float value = Value(c.Field);
      // A millisecond spare for the rounding of the move's time.
      const bool beforeItsTime = std::chrono::steady_clock::now() - start < c.Takes - 1ms;
      if (beforeItsTime) {
        EXPECT_EQ(status, rsRunning) << "ended before the move's time";
        EXPECT_EQ(value, before) << "moved before the move's time";
      }
      if (status == rsDone || std::chrono::steady_clock::now() > cap) break;
      std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(Status(id), rsDone);
    EXPECT_EQ(Value(c.Field), c.Value);
  }
}

// Moves written while the library waits for an earlier one's end grow its list of moves under
// the wait; each still ends in its turn (under the address sanitizer the wait read a moved list).
TEST_F(SimulatedMovesTest, MovesWrittenDuringAWaitAllEnd) {
  int32_t first = 0;
  ASSERT_EQ(Host.SetValueAsFloat("Wheel", "Angle", -1, 60, 0, &first), 0);  // 0.3 s
  std::this_thread::sleep_for(20ms);                                        // the wait is on
  std::vector<int32_t> ids;
  for (int32_t i = 1; i <= 40; ++i) {
    int32_t id = 0;
    ASSERT_EQ(Host.SetValueAsInt("Wheel", "Position", -1, i % 2 ? 1 : 0, 0, &id), 0);
    ids.push_back(id);
  }
  const auto deadline = std::chrono::steady_clock::now() + 10min;
  auto allDone = [&] {
    if (Status(first) != rsDone) return false;
    for (int32_t id : ids)
      if (Status(id) != rsDone) return false;
    return true;
  };
  while (!allDone() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(allDone());
  EXPECT_EQ(Value("Angle"), 60);
}

// The change message comes with the move's end, not with the write.
TEST_F(SimulatedMovesTest, TheChangeMessageComesAtTheMovesEnd) {
  PopAll();
  int32_t id = 0;
  ASSERT_EQ(Host.SetValueAsInt("Wheel", "Position", -1, 10, 0, &id), 0);
  for (const Message& m : PopAll()) EXPECT_NE(m.Field, "Position") << "a message before the move's end";
  const auto deadline = std::chrono::steady_clock::now() + 10min;
  bool changed = false;
  while (!changed && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
    for (const Message& m : PopAll()) changed = changed || m.Field == "Position";
  }
  EXPECT_TRUE(changed);
  EXPECT_EQ(Status(id), rsDone);
}

// A move of weeks under way when the library ends: the end does not wait for it (it would
// hold the test up until the test program's own limit).
TEST_F(SimulatedMovesTest, TheLibrarysEndDoesNotWaitForAMove) {
  int32_t id = 0;
  ASSERT_EQ(Host.SetValueAsFloat("Wheel", "Angle", -1, 4e8f, 0, &id), 0);
  EXPECT_EQ(Status(id), rsRunning);
  Reopen();
}

}  // namespace
}  // namespace dvdctest

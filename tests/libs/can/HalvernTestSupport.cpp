/*
 * Turns the library's callbacks into recorded events that tests can wait on and query. Plain
 * functions append to the single `Events()` object under its lock, and the wait and lookup methods
 * read the same lists. The fixture installs the callbacks first, then `OpenBus` starts the
 * simulation and polls until registration is over, after which `DeviceList` can be asked for the
 * nodes.
 */
#include "tests/libs/can/HalvernTestSupport.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace can_test {

using namespace std::chrono_literals;

namespace {

void OnSetDone(uint8_t node, int32_t requestId, const uint8_t* value, uint8_t size) {
  Events().Record([&] {
    Events().Outcomes.push_back({requestId, 0, node, std::vector<uint8_t>(value, value + size)});
  });
}

// Node stays 0 and the value empty here, so `Word` of a failed write's value gives 0; tell success
// by the code.
void OnSetError(int32_t requestId, int32_t code) {
  Events().Record([&] { Events().Outcomes.push_back({requestId, code}); });
}

void OnAuto(uint8_t node, uint16_t parameter, const uint8_t* value, uint8_t size) {
  Events().Record([&] {
    Events().NodeMessages.push_back({node, parameter, 0, std::vector<uint8_t>(value, value + size)});
  });
}

void OnAutoError(uint8_t node, uint16_t parameter, int32_t code) {
  Events().Record([&] { Events().NodeMessages.push_back({node, parameter, code, {}}); });
}

void OnLog(int32_t, const char* text) {
  Events().Record([&] { Events().Log.emplace_back(text); });
}

void OnProgress(uint8_t, const char* text, uint8_t percent) {
  Events().Record([&] { Events().Progress.push_back({text, percent}); });
}

}  // namespace

HalvernEvents& Events() {
  static HalvernEvents events;
  return events;
}

bool HalvernEvents::WaitForOutcome(int32_t requestId, std::chrono::milliseconds timeout) {
  return WaitFor(
      [&] {
        return std::any_of(Outcomes.begin(), Outcomes.end(),
                           [&](const Outcome& o) { return o.RequestId == requestId; });
      },
      timeout);
}

bool HalvernEvents::HasLogLine(const std::string& text) {
  return Read([&] { return std::find(Log.begin(), Log.end(), text) != Log.end(); });
}

// The first match wins, so a request id reused within one test yields the older outcome. Code -1
// with an empty value means nothing has been recorded for the id yet.
Outcome HalvernEvents::OutcomeOf(int32_t requestId) {
  return Read([&] {
    for (const Outcome& o : Outcomes)
      if (o.RequestId == requestId) return o;
    return Outcome{requestId, -1};
  });
}

void InstallCallbacks(const HalvernLibrary& h) {
  h.CallbackSetDone(&OnSetDone);
  h.CallbackSetError(&OnSetError);
  h.CallbackAuto(&OnAuto);
  h.CallbackAutoError(&OnAutoError);
  h.CallbackLogOutput(&OnLog);
  h.CallbackFwUpdateInfo(&OnProgress);
  // The record outlives each test because `Events()` is static; clearing it keeps earlier outcomes
  // with the same ids from satisfying a new wait.
  Events().Record([] {
    Events().Outcomes.clear();
    Events().NodeMessages.clear();
    Events().Log.clear();
    Events().Progress.clear();
  });
}

uint32_t Word(const std::vector<uint8_t>& value) {
  // Starting from zero keeps missing bytes zero: on a little-endian host the bytes 2C 01 give 300.
  // Bytes after the fourth are ignored.
  uint32_t word = 0;
  std::memcpy(&word, value.data(), std::min<size_t>(4, value.size()));
  return word;
}

void HalvernTest::OpenBus(const std::string& config, bool fullRegistrationWindow) {
  UseSimulation(FFolder.Write("bus.cansim", config), fullRegistrationWindow);
  int32_t count = 0;
  // A failed ASSERT leaves only this function; the calling test goes on unless it checks for fatal
  // failures.
  ASSERT_EQ(H.GetInterfaceCount(&count), 0);
  ASSERT_GE(count, 1);
  ASSERT_EQ(H.OpenInterface(0), 0);
  int32_t status = kHalvernInitBusy;
  uint8_t nodes = 0;
  auto deadline = std::chrono::steady_clock::now() + 10min;
  while (status == kHalvernInitBusy && std::chrono::steady_clock::now() < deadline) {
    ASSERT_EQ(H.GetInitStatus(&status, &nodes), 0);
    if (status == kHalvernInitBusy) std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(status, kHalvernInitReady);
}

std::vector<CanNodeInfo> HalvernTest::DeviceList() {
  int32_t status = 0;
  uint8_t count = 0;
  EXPECT_EQ(H.GetInitStatus(&status, &count), 0);
  // The extra element keeps `data()` pointing at real storage when the count is 0; the resize
  // below drops it.
  std::vector<CanNodeInfo> records(count + 1u);
  EXPECT_EQ(H.GetDeviceList(records.data(), &count), 0);
  records.resize(count);
  return records;
}

}  // namespace can_test

// External synchronisation of a VUX-D to a trigger: switching on, waiting for the oscillator,
// dividing the trigger, losing it, and switching off again.

#include <gtest/gtest.h>

#include <chrono>

#include "tests/plugins/laser/PluginHost.h"

namespace morvi::test {
namespace {

// Each test opens a rack of its own under this handle and drives it by parameter number: 102
// switches the synchronisation, 101 tells whether it holds. The order of calls matters, since the
// tests clear the journal or the events just before the step they judge, so that earlier calls are
// not counted.
constexpr TPluginHandle kHandle = 0x4242;

// Serial A has its VUX-D at module 2 of driver 0, which is why the journal lines expected below
// carry "0 2" after the function name. Serial B has a plain VUX there. A `triggerHz` of 0 stands
// for no trigger.
std::string Rack(int32_t triggerHz, int32_t syncDelayMs) {
  return "[Driver 0]\nSerial = A\nTrigger = " + std::to_string(triggerHz) +
         "\nSyncDelay = " + std::to_string(syncDelayMs) +
         "\nModule 1 = VCY\nModule 2 = VUXD 80 40 20\nModule 100 = VLY\nModule 101 = VLY\n"
         "[Driver 1]\nSerial = B\nModule 1 = VCY\nModule 2 = VUX\nModule 100 = VLY\n";
}

TEST(Synchronization, WaitsForTheOscillatorWithoutHammeringIt) {
  PluginHost host(Rack(40000000, 200));
  ASSERT_EQ(host.Open(kHandle, "A"), 0);
  host.ClearJournal();
  ASSERT_EQ(host.SetBool(kHandle, 102, true), 0);

  EXPECT_EQ(host.Journal("MORVI2_VUXD_SetFreqTrigMode"),
            std::vector<std::string>{"MORVI2_VUXD_SetFreqTrigMode 0 2 1 1"});
  // Attempts are paced: a loop without a pause makes thousands within the 200 ms.
  const size_t rounds = host.Journal("MORVI2_VUXD_SynchronizeNow").size();
  // Fewer than two attempts would mean the 200 ms delay was never waited for; 40 attempts allow
  // one per 5 ms on average.
  EXPECT_GE(rounds, 2u);
  EXPECT_LE(rounds, 40u);

  const std::vector<RecordedEvent> events = host.Events();
  ASSERT_EQ(events.size(), 9u);
  // The events are checked by position: eight zeros for 30 to 37 must come before the single
  // report that the synchronisation holds.
  for (int32_t n = 0; n < 8; ++n) {
    EXPECT_EQ(events[n].ParamID, 30 + n);
    EXPECT_EQ(events[n].AsInt(), 0);
  }
  EXPECT_EQ(events[8].ParamID, 101);
  EXPECT_EQ(events[8].AsInt(), -1);
  EXPECT_EQ(host.GetInt(kHandle, 101), -1);
  EXPECT_EQ(host.GetInt(kHandle, 102), -1);
}

TEST(Synchronization, FrequenciesDivideTheExternalTrigger) {
  PluginHost host(Rack(40000000, 0));
  ASSERT_EQ(host.Open(kHandle, "A"), 0);
  ASSERT_EQ(host.SetBool(kHandle, 102, true), 0);
  // Straight after synchronising, before any idle poll has measured the trigger.
  host.ClearJournal();
  // The divider is rounded up, so the result does not exceed the request: 40 MHz / 15 MHz = 2.67
  // gives 3, hence 13333333 Hz. That is below 2^24, so a float holds it exactly and EXPECT_EQ is
  // enough.
  float request = 15e6f;
  ASSERT_EQ(host.SetValue(kHandle, 1, &request, 4), 0);
  EXPECT_EQ(host.Journal("MORVI2_VUXD_SetBurstValues"),
            std::vector<std::string>{"MORVI2_VUXD_SetBurstValues 0 2 3 0 1"});
  EXPECT_EQ(host.GetFloat(kHandle, 1), 13333333.0f);
  // 40 / 30 = 1.33 becomes 2, so 20 MHz. Parameter 9 divides the trigger itself, not the 13.3 MHz
  // just set through parameter 1.
  ASSERT_EQ(host.SetFloat(kHandle, 9, 30e6f), 0);
  EXPECT_EQ(host.GetFloat(kHandle, 9), 20e6f);
}

TEST(Synchronization, ALostTriggerIsReportedAndASynchronisationCanBeStartedAgain) {
  PluginHost host(Rack(40000000, 0));
  ASSERT_EQ(host.Open(kHandle, "A"), 0);
  ASSERT_EQ(host.SetBool(kHandle, 102, true), 0);
  host.ClearEvents();
  ASSERT_EQ(host.IdleFunction(kHandle), 0);
  ASSERT_EQ(host.EventsFor(1).size(), 1u);
  EXPECT_EQ(host.EventsFor(1)[0].AsFloat(), 40e6f);

  host.ClearEvents();
  // The second argument is the trigger frequency; 0 takes the trigger away, which the next idle
  // poll has to notice.
  host.SetTrigger(0, 0, 0);
  ASSERT_EQ(host.IdleFunction(kHandle), 0);
  const std::vector<RecordedEvent> events = host.Events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].ParamID, 101);
  EXPECT_EQ(events[0].AsInt(), 0);
  // The error event has -1 in place of a parameter number and carries only a code, no value.
  EXPECT_EQ(events[1].ParamID, -1);
  EXPECT_EQ(events[1].ErrorCode, 8);
  EXPECT_TRUE(events[1].Value.empty());
  EXPECT_EQ(host.ErrorText(8), "Synchronization lost");
  // Watching has ended: no second report.
  host.ClearEvents();
  ASSERT_EQ(host.IdleFunction(kHandle), 0);
  EXPECT_TRUE(host.EventsFor(-1).empty());

  // Without a synchronised trigger there is nothing to divide.
  EXPECT_EQ(host.SetFloat(kHandle, 1, 15e6f), -5107);

  host.SetTrigger(0, 20000000, 0);
  host.ClearEvents();
  // Writing 101 starts a new attempt while 102 is left alone. Write and poll together may report
  // 101 just once.
  ASSERT_EQ(host.SetBool(kHandle, 101, true), 0);
  ASSERT_EQ(host.IdleFunction(kHandle), 0);
  ASSERT_EQ(host.EventsFor(101).size(), 1u);
  EXPECT_EQ(host.EventsFor(101)[0].AsInt(), -1);
  ASSERT_EQ(host.EventsFor(1).size(), 1u);
  EXPECT_EQ(host.EventsFor(1)[0].AsFloat(), 20e6f);
  // 20 / 15 = 1.33 becomes 2, so 10 MHz; a divider still based on the old 40 MHz would give 13.3
  // MHz.
  EXPECT_EQ(host.SetFloat(kHandle, 1, 15e6f), 0);
  EXPECT_EQ(host.GetFloat(kHandle, 1), 10e6f);
}

TEST(Synchronization, SwitchingOffReturnsToTheInternalClock) {
  PluginHost host(Rack(40000000, 0));
  ASSERT_EQ(host.Open(kHandle, "A"), 0);
  ASSERT_EQ(host.SetBool(kHandle, 102, true), 0);
  host.ClearJournal();
  host.ClearEvents();
  ASSERT_EQ(host.SetBool(kHandle, 102, false), 0);
  EXPECT_EQ(host.Journal("MORVI2_VUXD_SetFreqTrigMode"),
            std::vector<std::string>{"MORVI2_VUXD_SetFreqTrigMode 0 2 2 0"});
  ASSERT_EQ(host.EventsFor(1).size(), 1u);
  EXPECT_EQ(host.EventsFor(1)[0].AsFloat(), 20e6f);  // the frequency of the start state
  EXPECT_EQ(host.GetFloat(kHandle, 1), 20e6f);
  host.ClearEvents();
  // The frequency is reported by the write itself, whereas the loss of synchronisation is expected
  // from the next idle poll.
  ASSERT_EQ(host.IdleFunction(kHandle), 0);
  ASSERT_EQ(host.EventsFor(101).size(), 1u);
  EXPECT_EQ(host.EventsFor(101)[0].AsInt(), 0);
  EXPECT_EQ(host.GetInt(kHandle, 101), 0);
}

TEST(Synchronization, ATriggerLevelOfTheOtherSignSetsUpTheOtherEdge) {
  PluginHost host(Rack(40000000, 0));
  ASSERT_EQ(host.Open(kHandle, "A"), 0);
  ASSERT_EQ(host.SetInt(kHandle, 100, -100), 0);
  ASSERT_EQ(host.SetBool(kHandle, 102, true), 0);
  host.ClearJournal();
  ASSERT_EQ(host.SetInt(kHandle, 100, -300), 0);  // same sign: the level only
  // The journal is read without a prefix here, so any further driver call would fail the test.
  EXPECT_EQ(host.Journal(), std::vector<std::string>{"MORVI2_VUXD_SetTriggerLevel 0 2 -300"});
  ASSERT_EQ(host.SetInt(kHandle, 100, 250), 0);
  EXPECT_EQ(host.Journal("MORVI2_VUXD_SetFreqTrigMode"),
            std::vector<std::string>{"MORVI2_VUXD_SetFreqTrigMode 0 2 0 1"});
}

TEST(Synchronization, AVuxCannotFollowAnExternalTrigger) {
  PluginHost host(Rack(40000000, 0));
  ASSERT_EQ(host.Open(kHandle, "B"), 0);
  EXPECT_EQ(host.SetBool(kHandle, 102, true), -9019);
  EXPECT_EQ(host.ErrorText(-9019), "VUX-D function called for a VUX module");
  // The journal was not cleared after opening, so this also covers the opening of B.
  EXPECT_TRUE(host.Journal("MORVI2_VUXD_").empty());
}

TEST(Synchronization, GivesUpAfterTenSecondsWithoutATrigger) {
  PluginHost host(Rack(0, 0));
  ASSERT_EQ(host.Open(kHandle, "A"), 0);
  const auto start = std::chrono::steady_clock::now();
  // The write returns 0 even though the wait fails; only the warning and the 101 event with 0 tell
  // of it. The test really takes the ten seconds.
  EXPECT_EQ(host.SetBool(kHandle, 102, true), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10000));
  EXPECT_TRUE(host.Logged(lsWarning, "Unable to Sync, Timeout"));
  ASSERT_EQ(host.EventsFor(101).size(), 1u);
  EXPECT_EQ(host.EventsFor(101)[0].AsInt(), 0);
  // At most one attempt per pause of the loop.
  EXPECT_LE(host.Journal("MORVI2_VUXD_SynchronizeNow").size(), 10000u / 20u + 2u);
}

}  // namespace
}  // namespace morvi::test

// Progress threads (their list, abort, the end) and estimates; the computer facts of this
// machine and their text blocks.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "foundation/ComputerFacts.h"
#include "foundation/ProgressThread.h"
#include "tests/platform/ChildTest.h"

namespace vsk {
namespace {

// One call of EstimateProgress and its results. The elapsed time is in milliseconds, while Last,
// the previous total, and the three results are in seconds.
struct TEstimateCase {
  const char* Name;
  int64_t ElapsedMs, Pos, Min, Max, Last;
  int64_t Run, Total, ToGo;
};

class ProgressEstimates : public ::testing::TestWithParam<TEstimateCase> {};

// With a quarter done after 10 s the total is 40 s and 30 s remain. The part done is counted from
// Min, so 75 in 50..150 is a quarter as well.
TEST_P(ProgressEstimates, SmoothTheTotalAndCountFromTheMinimum) {
  const TEstimateCase& c = GetParam();
  const TProgressEstimate e = EstimateProgress(c.ElapsedMs, c.Pos, c.Min, c.Max, c.Last);
  EXPECT_EQ(e.Run, c.Run);
  EXPECT_EQ(e.Total, c.Total);
  EXPECT_EQ(e.ToGo, c.ToGo);
}

// A Last of 0 means no earlier total, so nothing is smoothed. Otherwise the old total dominates:
// 99 of 100 after 100 s alone gives about 101 s, yet with Last 20 the result is 28, which fits
// nine parts old to one part new. As 28 is less than the 100 s already run, the time to go is held
// at 0. A position still at Min has no rate to divide by and gives 0 for both.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressEstimates,
    ::testing::Values(TEstimateCase{"QuarterAfterTenSeconds", 10000, 25, 0, 100, 0, 10, 40, 30},
                      TEstimateCase{"SmoothedWithTheLast", 10500, 25, 0, 100, 40, 10, 40, 30},
                      TEstimateCase{"TheMinimumCounts", 10000, 75, 50, 150, 0, 10, 40, 30},
                      TEstimateCase{"NothingDoneYet", 5000, 50, 50, 150, 0, 5, 0, 0},
                      TEstimateCase{"OverdueGivesZeroToGo", 100000, 99, 0, 100, 20, 100, 28, 0},
                      TEstimateCase{"RangesBeyond32BitsScaled", 2000, 1000000, 0, 5000000, 0, 2, 10, 8}),
    [](const auto& info) { return std::string(info.param.Name); });

// Hours are not padded, minutes and seconds take two digits: 303 is 5 * 60 + 3. Negative times are
// shown as zero.
TEST(ProgressTimes, AreHoursMinutesAndSeconds) {
  EXPECT_EQ(FormatHMS(303), "0:05:03");
  EXPECT_EQ(FormatHMS(36000 + 61), "10:01:01");
  EXPECT_EQ(FormatHMS(-5), "0:00:00");
}

// A thread that stands at its first step until the test sets Release or aborts it, so that a test
// decides when it ends. Once released it counts to 100 without waiting.
class TCountingThread : public TProgressThread {
 public:
  TCountingThread() : TProgressThread("Counting", true, 0) {}
  // The wait belongs in this destructor: Execute reads Release, which is gone by the time the base
  // class is destroyed.
  ~TCountingThread() override { WaitFor(); }
  std::atomic<bool> Release{false};

 protected:
  void Execute() override {
    // The abort is tested before the first step too, so a thread asked to end before it starts
    // leaves without setting any progress.
    for (int i = 0; i <= 100 && !GetIsAborted(); ++i) {
      SetProgress(i);
      while (!Release && !GetIsAborted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

// A finished thread stays in the list until it is removed, which is why its identifier can still
// be looked up in the loop below.
TEST(ProgressThreads, OwnersKeepIdentifiersThatOutliveTheThreads) {
  auto thread = std::make_shared<TCountingThread>();
  std::weak_ptr<TCountingThread> weak = thread;
  // The move gives away the only strong reference. The weak one can therefore show that the
  // removal really freed the thread.
  const uint64_t id = StartProgressThread(std::move(thread));
  EXPECT_TRUE(IsThreadInGlobalList(id));
  FindProgressThread(id)->DoAborted();
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (!FindProgressThread(id)->Finished() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(FindProgressThread(id)->Finished());
  EXPECT_TRUE(RemoveProgressThread(id));
  EXPECT_FALSE(IsThreadInGlobalList(id));  // a sound question after the thread is gone
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(RemoveProgressThread(id));
}

// None of these threads is released, so they can end only if the shutdown aborts them before it
// waits.
TEST(ProgressThreads, TheShutdownEndsAndFreesEveryThread) {
  std::vector<uint64_t> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(StartProgressThread(std::make_shared<TCountingThread>()));
  FreeAllProgressThreads();
  for (uint64_t id : ids) EXPECT_FALSE(IsThreadInGlobalList(id));
}

// Polls rather than joins, so a thread that hangs gives a failed check after ten minutes. The
// state is read once more at the end, in case the thread finished after the last poll.
bool EndsWithinMinutes(const TProgressThread& thread) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (!thread.Finished() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return thread.Finished();
}

// The session's end asks every running thread to end, and every thread started after it: a
// window's load that goes on after a terminate signal starts no fit that runs. In a process of
// its own, since the session's end lasts for the process.
TEST(ProgressThreads, TheSessionsEndStopsTheRunningThreadsAndThoseStartedAfterIt) {
  test::ChildOptions options;
  options.Environment = {{"VSK_SESSION_END_CHILD", "1"}};
  EXPECT_TRUE(test::RunTestInChild("ProgressThreadsChild.AtTheSessionsEnd", options));
}

// The body of the child process. In an ordinary run the variable is not set and the test skips
// itself, so the lasting session end does not reach the other tests.
TEST(ProgressThreadsChild, AtTheSessionsEnd) {
  if (!std::getenv("VSK_SESSION_END_CHILD"))
    GTEST_SKIP() << "run by ProgressThreads.TheSessionsEndStopsTheRunningThreadsAndThoseStartedAfterIt";
  // The test keeps its own references to the threads, so that their flags can be read after they
  // have ended.
  auto running = std::make_shared<TCountingThread>();
  StartProgressThread(running);
  const auto started = std::make_shared<TCountingThread>();
  StartProgressThread(started);
  started->Release = true;
  ASSERT_TRUE(EndsWithinMinutes(*started));
  EXPECT_FALSE(started->GetIsAborted());  // a thread that had ended is left as it ended

  EndProgressThreadsForSessionEnd();
  // The request is checked before Release is set, while the thread can still be standing at its
  // first step.
  EXPECT_TRUE(running->Terminated());
  running->Release = true;  // a thread not asked to end shows as a failure, not as a wait
  ASSERT_TRUE(EndsWithinMinutes(*running));
  EXPECT_TRUE(running->GetIsAborted());
  EXPECT_FALSE(started->GetIsAborted());

  auto late = std::make_shared<TCountingThread>();
  StartProgressThread(late);
  EXPECT_TRUE(late->Terminated());  // asked to end before it ran
  late->Release = true;
  ASSERT_TRUE(EndsWithinMinutes(*late));
  EXPECT_TRUE(late->GetIsAborted());
  EXPECT_EQ(late->GetProgress(), 0);  // it did none of its work
  FreeAllProgressThreads();
}

// The largest number sets the width of both columns: 11 digits and three characters on either
// side, for the rule as for the values. Fields left unset print as 0.
TEST(ComputerFactsText, TheMemoryTableIsAsWideAsTheLargestNumber) {
  TMemoryStatus m;
  m.TotalPhys = 17179869184;  // 11 digits
  m.AvailPhys = 1;
  m.TotalPageFile = 5;
  m.TotalVirtual = 42;
  const std::string t = FormatMemoryText(m);
  EXPECT_EQ(t.substr(0, t.find("\r\n")), "Memory         |        Total:   |        Avail:   |");
  EXPECT_NE(t.find("---------------+---" + std::string(11, '-') + "---+"), std::string::npos);
  EXPECT_NE(t.find("  Physical:    |   17179869184   |             1   |\r\n"), std::string::npos);
  EXPECT_NE(t.find("  PageFile:    |             5   |             0   |\r\n"), std::string::npos);
}

// Packages are threads divided by logical processors per package: 16 / 8 gives 2. With 4 threads
// and room for 16 there is still one package, and hyper-threading halves the cores to 2. A count
// of 0 per package must not be divided by.
TEST(ComputerFactsText, ProcessorTopology) {
  struct {
    uint32_t Threads, LogicalPerPackage;
    bool HT;
    uint32_t Cores, CPUs;
  } cases[] = {{4, 16, true, 2, 1}, {8, 1, false, 8, 8}, {16, 8, false, 16, 2}, {2, 0, false, 2, 2}};
  for (const auto& c : cases) {
    TCPU cpu;
    // Cores start out equal to threads, and the call then corrects them where hyper-threading is
    // found.
    cpu.NumberOfCores = cpu.NumberOfThreads = c.Threads;
    ApplyProcessorTopology(cpu, c.LogicalPerPackage);
    EXPECT_EQ(cpu.HT, c.HT) << c.Threads << "/" << c.LogicalPerPackage;
    EXPECT_EQ(cpu.NumberOfCores, c.Cores);
    EXPECT_EQ(cpu.NumberOfCPUs, c.CPUs);
  }
}

// Two mappings of one library give one entry, names are put in lower case, and the version is what
// follows ".so.". Lines without a file, such as [heap], are left out.
TEST(ComputerFactsText, ModulesAndMemoryFromProc) {
  const auto modules = ModulesFromMaps(
      "7f00-7f10 r--p 00000000 08:01 12 /usr/lib/libQt6Core.so.6.4.2\n"
      "7f10-7f20 r-xp 00001000 08:01 12 /usr/lib/libQt6Core.so.6.4.2\n"
      "7f20-7f30 r-xp 00000000 08:01 13 /opt/Veskaron/ZVLib64.so\n"
      "7f30-7f40 rw-p 00000000 00:00 0 [heap]\n"
      "7f40-7f50 r-xp 00000000 08:01 14 /usr/lib/LIBFOO.so.1\n");
  ASSERT_EQ(modules.size(), 3u);
  EXPECT_EQ(modules[0], (std::pair<std::string, std::string>{"libqt6core.so.6.4.2", "6.4.2"}));
  EXPECT_EQ(modules[1], (std::pair<std::string, std::string>{"zvlib64.so", ""}));
  EXPECT_EQ(modules[2].first, "libfoo.so.1");
  EXPECT_EQ(FormatDLLText({{"a.so", "1"}, {"longer.so", ""}}),
            "Loaded Modules:\r\n  a.so:        1\r\n  longer.so:   \r\n");
  const TMemoryStatus m =
      MemoryFromMeminfo("MemTotal:  1000 kB\nMemAvailable: 500 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n");
  // The kernel's kB are 1024 bytes: 1000 * 1024 = 1024000.
  EXPECT_EQ(m.TotalPhys, 1024000u);
  EXPECT_EQ(m.AvailPhys, 512000u);
}

TEST(ComputerFactsText, ThisMachineIsDescribedFromWhatItReports) {
  TComputerFacts facts;
  EXPECT_EQ(facts.CPU.NumberOfThreads, static_cast<uint32_t>(::sysconf(_SC_NPROCESSORS_ONLN)));
  EXPECT_FALSE(facts.CPU.VendorString.empty());
  EXPECT_GT(facts.Memory.TotalPhys, 0u);
  EXPECT_TRUE(facts.Win.IsWin64);
  const std::string text = facts.GetCompleteText();
  // A search backwards from position 0 can match only there, so this tests how the text begins.
  EXPECT_EQ(text.rfind("System:\r\n  64bit ", 0), 0u);
  EXPECT_NE(text.find("Processors:\r\n  "), std::string::npos);
  EXPECT_NE(text.find("Loaded Modules:\r\n"), std::string::npos);
  EXPECT_NE(text.find("libc.so.6:"), std::string::npos);  // the modules really mapped
}

}  // namespace
}  // namespace vsk

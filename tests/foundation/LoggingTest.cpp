/*
 * Drives the logging functions against the fake device-control library, whose record shows the
 * source, severity and text of each line that crossed the binding. Tests that need a log load the
 * library first and call LogStartup second, because startup without a library leaves logging off.
 * Startup itself writes one line that names the level, so tests that count their own lines clear
 * the record before they begin. The helpers for switches, file names, version and memory are
 * called directly and need no library.
 */
#include "foundation/Logging.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "foundation/DVDCImport.h"
#include "tests/foundation/FakeLibrary.h"
#include "tests/foundation/RecordingFeed.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

using test::FakeLibrary;

// Cuts at each separator and keeps empty parts, so a text that ends with the separator yields a
// last empty part: "a\r\nb\r\n" gives "a", "b" and "". The separator must not be empty, or the
// search would find the same position forever.
std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size())
    parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  return parts;
}

TEST(LogLevel, SwitchesSetTheLevel) {
  struct Case {
    std::vector<std::string> args;
    TLogSeverity level;
  } cases[] = {
      {{}, lsInfo},
      {{"-log=error"}, lsError},
      {{"/LOG=WARN"}, lsWarning},
      {{"-Log=Info"}, lsInfo},
      {{"/log=debug"}, lsDebug},
      {{"-log=debug", "/LOG=WARN"}, lsDebug},  // debug over info over warn over error
      {{"-log=warn", "-log=error"}, lsWarning},
      {{"log=debug", "--log=debug"}, lsInfo},  // not switches
      {{"-log=verbose"}, lsInfo},
  };
  for (const Case& c : cases) {
    // The message shows just the first switch, and the empty list needs the guard because it has
    // no element 0.
    EXPECT_EQ(SeverityFromSwitches(c.args), c.level) << (c.args.empty() ? "" : c.args[0]);
  }
}

TEST(LogFile, NamedAfterTheStartTime) {
  std::tm when{};
  when.tm_year = 2025 - 1900;
  // tm_mon counts from 0, so 2 is March and appears as "03" in the name; tm_year counts from 1900.
  when.tm_mon = 2;
  when.tm_mday = 2;
  when.tm_hour = 9;
  when.tm_min = 5;
  when.tm_sec = 3;
  EXPECT_EQ(LogFileNameFor("/data/", when), "/data/Logs/Log_20250302_090503.dvlog");
  // A data folder without a closing slash gives the same name as one with it.
  EXPECT_EQ(LogFileNameFor("/data", when), "/data/Logs/Log_20250302_090503.dvlog");
}

TEST(LogStartup, WithoutTheLibraryNothingHappens) {
  test::TempFolder data;
  // Closes a binding that may still be open, so that the test does not depend on what ran before
  // it.
  CloseLib();
  const std::vector<std::string> args = {"-log=debug"};
  LogStartup(data.Path().string(), args);
  // The level is still info although the switch asks for debug: without the library the switches
  // have no effect.
  EXPECT_EQ(CurrentSeverityLevel(), lsInfo);
  EXPECT_TRUE(LogFileName().empty());
  // 0 stands for no source here; the fake numbers its sources from 1.
  EXPECT_EQ(GUILogSource(), 0u);
  EXPECT_FALSE(std::filesystem::exists(data / "Logs"));
  LogError(GUILogSource(), "dropped");  // returns silently
}

struct StartupCase {
  std::vector<std::string> args;
  TLogSeverity level;
  // The one line that names the level, at the mildest severity the level admits: no start
  // writes an error or a warning unless nothing milder is logged.
  TLogSeverity lineSeverity;
  std::string levelLine;
};

class LogStartupTest : public ::testing::TestWithParam<StartupCase> {};

TEST_P(LogStartupTest, OpensTheFileAndNamesTheLevelInForce) {
  const StartupCase& c = GetParam();
  FakeLibrary fake("accepted");
  // Must come before LogStartup, which otherwise does nothing.
  ASSERT_TRUE(fake.Load());
  test::TempFolder data;
  LogStartup(data.Path().string(), c.args);

  EXPECT_EQ(CurrentSeverityLevel(), c.level);
  // The program's own level and the one handed to the library must agree, since both decide which
  // lines are written.
  EXPECT_EQ(fake.State().LogLevel, c.level);
  EXPECT_EQ(fake.State().LogOptions, 2u);
  EXPECT_EQ(fake.State().LogFile, LogFileName());
  const std::filesystem::path file = LogFileName();
  EXPECT_EQ(file.parent_path(), data / "Logs");
  EXPECT_TRUE(std::filesystem::is_directory(data / "Logs"));
  // The start time is not known to the test, so it compares the length, which is fixed because the
  // date and time are padded with zeros.
  EXPECT_EQ(file.filename().string().size(), std::string("Log_20250302_090503.dvlog").size());
  EXPECT_EQ(file.filename().string().rfind("Log_", 0), 0u);

  // The order matters: the fake derives a handle from the position, so GUI is 1 and LV is 2.
  EXPECT_EQ(fake.State().Sources, (std::vector<std::string>{"GUI", "LV"}));
  EXPECT_EQ(GUILogSource(), 1u);
  EXPECT_EQ(LVLogSource(), 2u);
  // Exactly one line: a second one would mean that startup reports more than its level.
  ASSERT_EQ(fake.State().Lines.size(), 1u);
  const auto& line = fake.State().Lines[0];
  EXPECT_EQ(line.Source, GUILogSource());
  EXPECT_EQ(line.Severity, c.lineSeverity);
  EXPECT_EQ(line.Text, c.levelLine);
  LogShutdown();
  EXPECT_TRUE(LogFileName().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Levels, LogStartupTest,
    ::testing::Values(StartupCase{{}, lsInfo, lsInfo, "Log level: info"},
                      StartupCase{{"-log=debug", "/LOG=WARN"}, lsDebug, lsInfo, "Log level: debug"},
                      StartupCase{{"-log=warn"}, lsWarning, lsWarning, "Log level: warn"},
                      StartupCase{{"/log=error"}, lsError, lsError, "Log level: error"}),
    [](const auto& info) {
      // Turns the level into the last part of the test's name, which must be unique within the
      // suite; two cases with the same level would clash.
      switch (info.param.level) {
        case lsError:
          return std::string("Error");
        case lsWarning:
          return std::string("Warn");
        case lsDebug:
          return std::string("Debug");
        default:
          return std::string("Info");
      }
    });

TEST(Logging, CallsCrossOnlyWhenTheLevelAdmitsThem) {
  FakeLibrary fake("accepted");
  ASSERT_TRUE(fake.Load());
  test::TempFolder data;
  const std::vector<std::string> args = {"-log=warn"};
  LogStartup(data.Path().string(), args);
  EXPECT_TRUE(IsErrorLevel());
  EXPECT_TRUE(IsWarnLevel());
  EXPECT_FALSE(IsInfoLevel());
  EXPECT_FALSE(IsDebugLevel());
  // Removes the line written by startup, so the two lines counted below come from the four calls
  // that follow.
  fake.State().Lines.clear();
  // Source 5 was not registered; the fake records whatever handle arrives, which shows that it is
  // passed on unchanged.
  LogError(5, "e");
  LogWarn(5, "w \xC2\xB5");
  LogInfo(5, "i");
  LogDebug(5, "d");
  ASSERT_EQ(fake.State().Lines.size(), 2u);
  EXPECT_EQ(fake.State().Lines[0].Severity, lsError);
  EXPECT_EQ(fake.State().Lines[1].Severity, lsWarning);
  // The micro sign enters as UTF-8, two bytes C2 B5, and reaches the library as the single
  // Windows-1252 byte B5.
  EXPECT_EQ(fake.State().Lines[1].Text, "w \xB5");
  EXPECT_EQ(fake.State().Lines[1].Source, 5u);
}

// The library answers each line with the file's error once a write cut the log file (a full
// disk): the main window's help frame says so, once, with the file's name.
TEST(Logging, ALogFileTheLibraryCutIsToldInTheMainWindowOnce) {
  FakeLibrary fake("accepted");
  ASSERT_TRUE(fake.Load());
  test::TempFolder data;
  LogStartup(data.Path().string(), std::vector<std::string>{});
  fake.State().Lines.clear();
  // Created after startup and before the first line, so it holds only messages caused by the three
  // calls below.
  test::RecordingFeed feed;
  LogWarn(5, "written");
  EXPECT_TRUE(feed.Messages.empty());
  // From here on the fake answers every line with an error. The first such answer produces the
  // message, the second must not repeat it.
  fake.State().LogAnswer = -15;
  LogWarn(5, "cut");
  LogError(5, "cut too");
  ASSERT_EQ(feed.Messages.size(), 1u);
  EXPECT_EQ(feed.Messages[0].Type, hmtWarning);
  EXPECT_NE(feed.Messages[0].Text.find("The log file " + LogFileName() + " could not be written any more"),
            std::string::npos)
      << feed.Messages[0].Text;
  // Three lines: the one before the error and both after it. The failure does not stop the program
  // from passing lines on.
  EXPECT_EQ(fake.State().Lines.size(), 3u) << "the lines still go to the library";
}

namespace failures {
// An exception type in a nested namespace of the test program, so the log text has to show a scope
// and a module that differ from those of a standard exception.
class EDeviceTimeout : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
}  // namespace failures

TEST(ExceptionToLog, WritesFourLinesForTheGUISource) {
  FakeLibrary fake("accepted");
  ASSERT_TRUE(fake.Load());
  test::TempFolder data;
  LogStartup(data.Path().string(), std::vector<std::string>{});
  fake.State().Lines.clear();

  ExceptionToLog("TMainGUI.FormShow", std::invalid_argument("bad index"));
  // The third argument replaces the default source: this line goes to handle 2, the one above to
  // the GUI source.
  ExceptionToLog("Boot", failures::EDeviceTimeout("no answer"), 2);
  // Each exception is a single log call; its four lines are parts of one text joined by line
  // breaks.
  ASSERT_EQ(fake.State().Lines.size(), 2u);

  const auto& first = fake.State().Lines[0];
  EXPECT_EQ(first.Source, GUILogSource());
  EXPECT_EQ(first.Severity, lsError);
  auto lines = Split(first.Text, "\r\n");
  ASSERT_EQ(lines.size(), 4u);
  // The module is the one that holds the exception's type: libstdc++ for std::invalid_argument,
  // the test program for EDeviceTimeout further down.
  EXPECT_EQ(
      lines[0],
      "TMainGUI.FormShow Exception std::invalid_argument: bad index in libstdc++.so.6 scope std Version: " +
          ProgramFileVersion());
  EXPECT_EQ(lines[1], "Handles: GDI 0 Peak 0; USER 0 Peak 0");
  EXPECT_EQ(lines[2].rfind("Memory: Working: ", 0), 0u) << lines[2];
  // The text ends with a line break, which Split turns into this empty fourth part.
  EXPECT_EQ(lines[3], "");

  const auto& second = fake.State().Lines[1];
  EXPECT_EQ(second.Source, 2u);
  lines = Split(second.Text, "\r\n");
  EXPECT_EQ(
      lines[0],
      "Boot Exception vsk::(anonymous namespace)::failures::EDeviceTimeout: no answer in foundation_tests "
      "scope vsk::(anonymous namespace)::failures Version: " +
          ProgramFileVersion());
}

TEST(ExceptionToLog, VersionHasFourNumbers) {
  EXPECT_EQ(Split(ProgramFileVersion(), ".").size(), 4u);
}

TEST(MemoryUsage, FromTheProcessCounters) {
  // VmRSS gives the working size and VmHWM the peak, divided by 1024 and cut off, not rounded:
  // 13311 kB is just under 13 MB and shows as 12, 15360 kB is exactly 15. VmPeak is there to be
  // ignored.
  const char* status = "Name:\ttest\nVmPeak:\t  999 kB\nVmHWM:\t   15360 kB\nVmRSS:\t   13311 kB\n";
  EXPECT_EQ(MemoryUsageFromStatus(status), "Memory: Working: 12 MB Peak: 15 MB");
  // Without the counters the result is an empty text, not a line with zeros.
  EXPECT_EQ(MemoryUsageFromStatus("Name:\ttest\n"), "");
  EXPECT_EQ(GetMemoryUsage().rfind("Memory: Working: ", 0), 0u);
}

}  // namespace
}  // namespace vsk

// The library log as hosts use it: sources, levels, the log file line by line, the held lines
// and their read-out, and the end of the log.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>
#include <thread>

#include "tests/libs/devicecontrol/DvdcHost.h"
#include "tests/platform/ChildTest.h"

namespace dvdctest {
namespace {

using LogTest = DvdcTest;

constexpr char LibrarySources[] =
    "I;Plugins:Plugin system;CAN:CAN Handling;Halvern:CAN Management;DB:Database;DVDC:DVDC Interface;"
    "DVDCM:DVDC Messages";

uint64_t Source(DvdcHost& host, const char* name, const char* description) {
  uint64_t h = 0;
  EXPECT_EQ(host.RegisterLogSource(name, description, &h), 0);
  return h;
}

TEST_F(LogTest, TheFileHoldsHeaderSourcesEntriesAndTheEnd) {
  const auto load = static_cast<size_t>(LoadLines());
  const uint64_t early = Source(Host, "GUI", "Main program");
  ASSERT_EQ(Host.LogMessage(early, lsInfo, "held before the file"), 0);
  const auto file = Dir / "run.dvlog";
  ASSERT_EQ(Host.ConfigureLog(lsInfo, 2, file.c_str()), 0);
  // The writer copies the held line into the new file; wait for it so that the order of the
  // lines below is fixed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (ReadLines(file).size() < 3 + load && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const uint64_t late = Source(Host, "DVAI", "DVAutomationInterface");
  EXPECT_EQ(Source(Host, "gui", "other description"), early) << "names are compared without case";
  Host.LogMessage(late, lsWarning, "a; b\r\nc");
  Host.LogMessage(late, lsDebug, "above the level");
  Host.LogMessage(12345, lsError, "unknown source");
  Host.LogMessage(early, lsInfo, "\xE4\xF6\xFC \x80");  // Windows-1252 text stays byte for byte
  Host.FinishLibrary();

  auto lines = ReadLines(file);
  ASSERT_EQ(lines.size(), 8u + load) << ::testing::PrintToString(lines);
  // The lines of the library's own start (the plug-in search) come first.
  for (size_t i = 2; i < 2 + load; ++i) EXPECT_NE(lines[i].find(";Plugins;"), std::string::npos) << lines[i];
  lines.erase(lines.begin() + 2, lines.begin() + 2 + static_cast<std::ptrdiff_t>(load));
  EXPECT_TRUE(std::regex_match(lines[0],
                               std::regex(R"(DVDCLog;\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \(.+\);1\.0\.0\.2561)")))
      << lines[0];
  EXPECT_EQ(lines[1], std::string(LibrarySources) + ";GUI:Main program");
  const std::regex entry(R"((\d+);(\d+);([^;]+);(-?\d+);(.*))");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[2], m, entry)) << lines[2];
  EXPECT_EQ(m[3], "GUI");
  EXPECT_EQ(m[4], "0");
  EXPECT_EQ(m[5], "held before the file");
  EXPECT_EQ(lines[3], "I;DVAI:DVAutomationInterface");
  ASSERT_TRUE(std::regex_match(lines[4], m, entry)) << lines[4];
  EXPECT_EQ(m[3], "DVAI");
  EXPECT_EQ(m[4], "-1");
  EXPECT_EQ(m[5], "a: b\\nc");
  ASSERT_TRUE(std::regex_match(lines[5], m, entry));
  EXPECT_EQ(m[3], "NoID");
  EXPECT_EQ(m[5], "unknown source");
  EXPECT_TRUE(lines[6].ends_with(";GUI;0;\xE4\xF6\xFC \x80")) << lines[6];
  ASSERT_TRUE(std::regex_match(lines[7], m, entry));
  EXPECT_EQ(m[3], "NoID");
  EXPECT_EQ(m[4], "0");
  EXPECT_EQ(m[5], "Program terminated");
}

TEST_F(LogTest, HeldLinesKeepSemicolonsAndRespectTheLevel) {
  const int32_t load = LoadLines();
  const uint64_t h = Source(Host, "GUI", "Main program");
  Host.LogMessage(h, lsDebug, "dropped at level 0");
  Host.LogMessage(h, lsInfo, "x; y\r\nz");
  Host.ConfigureLog(static_cast<TLogSeverity>(2), 0, nullptr);
  Host.LogMessage(h, lsDebug, "debug");
  Host.LogMessage(h, static_cast<TLogSeverity>(2), "more than debug");
  const auto lines = HeldLines(load);
  EXPECT_EQ(lines, (std::vector<std::string>{"0;GUI;x; y\\nz", "1;GUI;debug"}))
      << "severity 2 is held but never handed out";
}

TEST_F(LogTest, ConfigureOpensOneFileOnly) {
  const auto file = Dir / "one.dvlog";
  EXPECT_EQ(Host.ConfigureLog(lsInfo, 1, file.c_str()), 0) << "option 1 only turns debugger output on";
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(Host.ConfigureLog(lsInfo, 2, file.c_str()), 0);
  EXPECT_EQ(Host.ConfigureLog(lsInfo, 2, file.c_str()), 0) << "the same name again is fine";
  const auto other = Dir / "two.dvlog";
  EXPECT_EQ(Host.ConfigureLog(lsInfo, 2, other.c_str()), -15);
  EXPECT_FALSE(std::filesystem::exists(other));
  Host.FinishLibrary();
  const auto lines = ReadLines(file);
  int headers = 0;
  for (const auto& l : lines) headers += l.rfind("DVDCLog;", 0) == 0;
  EXPECT_EQ(headers, 1);
  bool warned = false, refused = false;
  for (const auto& l : lines) {
    warned |= l.ends_with(";NoID;-1;LogFile already set to " + file.string());
    refused |= l.ends_with(";DVDC;-2;Unable to write LogFile " + other.string());
  }
  EXPECT_TRUE(warned);
  EXPECT_TRUE(refused);
}

TEST_F(LogTest, AFileThatCannotBeCreatedIsRefused) {
  const auto file = Dir / "no such folder" / "x.dvlog";
  EXPECT_EQ(Host.ConfigureLog(lsInfo, 2, file.c_str()), -15);
  EXPECT_TRUE(HasHeldLine("-2;DVDC;Unable to write LogFile " + file.string()));
  // Logging goes on in memory, and a good file can still be opened.
  EXPECT_EQ(Host.ConfigureLog(lsInfo, 2, (Dir / "good.dvlog").c_str()), 0);
}

TEST_F(LogTest, ReadOutHandsOutWholeLinesOnly) {
  const int32_t load = LoadLines();
  const uint64_t h = Source(Host, "GUI", "Main program");
  // Each item "0;GUI;" + 20 letters is 26 bytes; CR LF separates them.
  for (char c = 'a'; c <= 'e'; ++c) Host.LogMessage(h, lsInfo, std::string(20, c).c_str());
  Host.LogMessage(h, lsInfo, std::string(200, 'L').c_str());
  Host.LogMessage(h, lsInfo, "after the long one");

  char buffer[300];
  int32_t size = 100, index = load;
  ASSERT_EQ(Host.GetLogMessages(buffer, &size, &index), 0);
  EXPECT_EQ(size, 100) << "the size is not changed";
  // Three items and two separators: 3 * 26 + 4 = 82 bytes and the zero byte; a fourth would not fit.
  EXPECT_EQ(std::string(buffer), "0;GUI;" + std::string(20, 'a') + "\r\n0;GUI;" + std::string(20, 'b') +
                                     "\r\n0;GUI;" + std::string(20, 'c'));
  EXPECT_EQ(index, load + 3);

  // A zero buffer takes nothing and skips nothing.
  size = 0;
  ASSERT_EQ(Host.GetLogMessages(nullptr, &size, &index), 0);
  EXPECT_EQ(index, load + 3);

  size = 100;
  ASSERT_EQ(Host.GetLogMessages(buffer, &size, &index), 0);
  EXPECT_EQ(index, load + 5);
  // The long line never fits 100 bytes: it stays where it is.
  ASSERT_EQ(Host.GetLogMessages(buffer, &size, &index), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(index, load + 5);
  size = sizeof buffer;
  ASSERT_EQ(Host.GetLogMessages(buffer, &size, &index), 0);
  EXPECT_EQ(index, load + 7);

  size = 10;
  EXPECT_EQ(Host.GetLogMessages(nullptr, &size, &index), -6);
  EXPECT_EQ(Host.GetLogMessages(buffer, nullptr, &index), -6);
  EXPECT_EQ(Host.GetLogMessages(buffer, &size, nullptr), -6);
  index = -5;
  size = sizeof buffer;
  ASSERT_EQ(Host.GetLogMessages(buffer, &size, &index), 0);
  const std::string oldest = HeldLines(0).front();
  EXPECT_EQ(std::string(buffer).substr(0, oldest.size()), oldest)
      << "a negative index starts at the oldest line";
}

TEST_F(LogTest, OldestHeldLinesAreDroppedBeyondTheLimit) {
  const int32_t load = LoadLines();
  const uint64_t h = Source(Host, "GUI", "Main program");
  constexpr int Lines = 100002;
  for (int i = 0; i < Lines; ++i) Host.LogMessage(h, lsInfo, ("L" + std::to_string(i)).c_str());
  // The writer trims the held lines on its passes; the last one leaves 100000.
  char buffer[64];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  int32_t index = 0;
  for (;;) {
    int32_t size = 16;
    index = 0;
    ASSERT_EQ(Host.GetLogMessages(buffer, &size, &index), 0);
    if (std::string(buffer) == "0;GUI;L2" || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_STREQ(buffer, "0;GUI;L2");
  // The lines held at load and L0, L1 went first.
  EXPECT_EQ(index, load + 3) << "an index of 0 starts at the oldest line still held";
}

TEST_F(LogTest, AWriterThatCannotKeepUpDropsTheOldestLinesWithAWarning) {
  // A log file on a pipe that nobody reads blocks the writer: the held lines must stay bounded.
  const auto fifo = Dir / "stuck.dvlog";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(Host.ConfigureLog(lsInfo, 2, fifo.c_str()), 0);
  const uint64_t h = Source(Host, "GUI", "Main program");
  constexpr int Lines = 230000;
  for (int i = 0; i < Lines; ++i) Host.LogMessage(h, lsInfo, ("L" + std::to_string(i)).c_str());

  std::vector<char> buffer(1 << 23);
  int32_t size = static_cast<int32_t>(buffer.size()), index = 0;
  ASSERT_EQ(Host.GetLogMessages(buffer.data(), &size, &index), 0);
  const std::string held = buffer.data();
  EXPECT_EQ(held.find("0;GUI;L0\r\n"), std::string::npos) << "the oldest lines are gone";
  EXPECT_NE(held.find("-1;NoID;Log: more than 200000 lines held, the oldest lines are dropped"),
            std::string::npos);
  EXPECT_NE(held.find("0;GUI;L229999"), std::string::npos);
  size_t count = 0;
  for (size_t p = held.find("\r\n"); p != std::string::npos; p = held.find("\r\n", p + 2)) ++count;
  EXPECT_LE(count + 1, 200000u);

  // Drain the pipe so that the writer can finish.
  std::atomic<bool> done{false};
  std::thread drain([&] {
    fcntl(reader, F_SETFL, 0);
    char chunk[65536];
    while (read(reader, chunk, sizeof chunk) > 0) {
    }
    done = true;
  });
  Host.FinishLibrary();
  Host.Close();
  drain.join();
  close(reader);
  EXPECT_TRUE(done);
}

TEST_F(LogTest, UnloadWithoutFinishWritesBothEndLines) {
  const auto file = Dir / "unload.dvlog";
  ASSERT_EQ(Host.ConfigureLog(lsInfo, 2, file.c_str()), 0);
  Host.Close();
  const auto lines = ReadLines(file);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_TRUE(lines[lines.size() - 2].ends_with(";NoID;-1;Program terminated without calling FinishLibrary"))
      << lines[lines.size() - 2];
  EXPECT_TRUE(lines.back().ends_with(";NoID;0;Program terminated")) << lines.back();
}

// The host's switches are read when the library is loaded: the test runs itself again with
// them, and the run checks what it finds.
TEST_F(LogTest, HostSwitchesSetLevelAndDebuggerOutputAtLoad) {
  if (std::getenv("DVDC_SWITCH_CHILD") != nullptr) {
    const uint64_t h = Source(Host, "GUI", "Main program");
    Host.LogMessage(h, lsDebug, "debug line of the child");
    EXPECT_TRUE(HasHeldLine("1;GUI;debug line of the child")) << "-verbose raises the level to debug";
    Host.FinishLibrary();  // the writer's last pass copies the line to standard error
    return;
  }
  const auto err = Dir / "stderr.txt";
  vsk::test::ChildOptions options;
  options.Environment = {{"DVDC_SWITCH_CHILD", "1"}};
  options.Arguments = {"-verbose", "/TODEBUGVIEW"};
  options.StdoutFile = "/dev/null";
  options.StderrFile = err.string();
  EXPECT_TRUE(vsk::test::RunTestInChild("LogTest.HostSwitchesSetLevelAndDebuggerOutputAtLoad", options))
      << "the run with the switches";
  std::ifstream in(err);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(";GUI;1;debug line of the child"), std::string::npos)
      << "-ToDebugView copies the lines";
}

// A file that stops taking bytes mid-session (a full disk; here the child's file-size limit) ends
// at the failed write, standard error says so once, and the host learns it from the answer to
// every line from then on.
TEST_F(LogTest, AFileThatStopsTakingBytesIsSaidOnceAndToldToTheHost) {
  constexpr rlim_t kRoom = 65536;
  // The child writes into the parent's folder, so that the parent knows the name said.
  if (const char* named = std::getenv("DVDC_FULL_CHILD"); named != nullptr) {
    const std::filesystem::path file = named;
    ASSERT_EQ(Host.ConfigureLog(lsInfo, 2, file.c_str()), 0);
    ::signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails with EFBIG instead
    const rlimit limit{kRoom, kRoom};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const uint64_t h = Source(Host, "GUI", "Main program");
    const std::string line(100, 'x');
    int32_t answer = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    for (int i = 0; answer == 0 && std::chrono::steady_clock::now() < deadline; ++i) {
      answer = Host.LogMessage(h, lsInfo, (std::to_string(i) + line).c_str());
      if (i % 100 == 99) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(answer, -15);
    EXPECT_EQ(Host.LogMessage(h, lsInfo, "after the cut"), -15);
    Host.FinishLibrary();
    EXPECT_LE(std::filesystem::file_size(file), kRoom);
    return;
  }
  const auto file = Dir / "full.dvlog";
  const auto err = Dir / "stderr.txt";
  vsk::test::ChildOptions options;
  options.Environment = {{"DVDC_FULL_CHILD", file.string()}};
  options.StdoutFile = "/dev/null";
  options.StderrFile = err.string();
  options.Timeout = std::chrono::seconds(600);
  EXPECT_TRUE(vsk::test::RunTestInChild("LogTest.AFileThatStopsTakingBytesIsSaidOnceAndToldToTheHost", options));
  std::ifstream in(err);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string said = "DVDC log: writing " + file.string() + " failed (File too large): the log file ends here.";
  const size_t at = text.find(said);
  EXPECT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find("DVDC log:", at + 1), std::string::npos) << "said once\n" << text;
}

TEST_F(LogTest, NullArgumentsAreAnsweredWithCodes) {
  EXPECT_EQ(Host.RegisterLogSource("X", "Y", nullptr), -6);
  uint64_t h = 0;
  EXPECT_EQ(Host.RegisterLogSource(nullptr, nullptr, &h), 0);
  EXPECT_EQ(Host.LogMessage(h, lsInfo, nullptr), 0);
  EXPECT_EQ(Host.ConfigureLog(lsInfo, 2, nullptr), -15);
}

}  // namespace
}  // namespace dvdctest

// The shutdown notice as the closing program starts it: a process of its own, given a name and
// the process number to watch.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/platform/TempFolder.h"
#include "tests/tools/Process.h"
#include "tools/parvane/ProcessWatch.h"
#include "tools/parvane/gui/EndMsgWin.h"

namespace vsk {
namespace {

using namespace std::chrono_literals;
using test::TChildProcess;

const std::string kParvane = std::string(VSK_BIN_DIR) + "/Parvane";
// How long a child may take to end where it must: a loaded machine may start it late.
constexpr std::chrono::minutes kCap{10};

std::string DeadPid() {
  // A child that has ended and been reaped leaves a number that names no process.
  TChildProcess child({"/bin/true"});
  EXPECT_TRUE(child.WaitFor(kCap).has_value());
  return std::to_string(child.Pid());
}

TEST(ParvaneTest, BadArgumentsOrNoProcessEndAtOnceWithCodeZero) {
  const std::string self = std::to_string(::getpid());
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"Veskaron"},
      {"Veskaron", self, "extra"},
      {"Veskaron", "0"},
      {"Veskaron", "abc"},
      {"Veskaron", "12abc"},
      {"Veskaron", "-5"},
      {"Veskaron", DeadPid()},
  };
  for (const auto& args : cases) {
    std::vector<std::string> argv = {kParvane};
    argv.insert(argv.end(), args.begin(), args.end());
    TChildProcess parvane(argv);
    const auto status = parvane.WaitFor(kCap);
    ASSERT_TRUE(status.has_value()) << ::testing::PrintToString(args) << " left the notice running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << ::testing::PrintToString(args);
  }
}

TEST(ParvaneTest, EndsSoonAfterTheWatchedProcessWhateverItsExitCode) {
  // 259 is what the other platform's query answers for a running process; here an exit code is
  // one byte, and every end counts. The watched process runs until the test lets it end.
  test::TempFolder folder;
  const std::string letGo = (folder.Path() / "end").string();
  TChildProcess watched({"/bin/sh", "-c", "while [ ! -e '" + letGo + "' ]; do sleep 0.02; done; exit 3"});
  TChildProcess parvane({kParvane, "Veskaron", std::to_string(watched.Pid())});
  EXPECT_FALSE(parvane.WaitFor(500ms).has_value()) << "the notice ended while the program ran";
  std::ofstream(letGo).put('x');
  ASSERT_TRUE(watched.WaitFor(kCap).has_value());
  const auto ended = std::chrono::steady_clock::now();
  const auto status = parvane.WaitFor(kCap);
  ASSERT_TRUE(status.has_value()) << "the notice outlived the program";
  const auto lag =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - ended);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  RecordProperty("lag_ms", static_cast<int>(lag.count()));
  std::printf("notice ended %d ms after the program\n", static_cast<int>(lag.count()));
}

TEST(ParvaneTest, TheWatchSeesTheEndOfAProcessNotYetReaped) {
  TChildProcess child({"/bin/sleep", "30"});
  TProcessWatch watch;
  ASSERT_TRUE(watch.Open(child.Pid()));
  EXPECT_FALSE(watch.HasEnded());
  ::kill(child.Pid(), SIGTERM);
  // Not reaped yet: the process is a zombie, which counts as ended.
  const auto deadline = std::chrono::steady_clock::now() + 10min;
  while (!watch.HasEnded() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(watch.HasEnded());
  TProcessWatch dead;
  EXPECT_FALSE(dead.Open(0));
  EXPECT_TRUE(dead.HasEnded());
}

TEST(ParvaneTest, ArgumentsAreANameAndAWholeDecimalNumber) {
  const auto parsed = ParseParvaneArguments({"Veskaron", "4711"});
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->SoftwareName, "Veskaron");
  EXPECT_EQ(parsed->MainProgPid, 4711);
  for (const auto& bad : std::vector<std::vector<std::string>>{
           {"Veskaron", ""}, {"Veskaron", " 12"}, {"Veskaron", "99999999999"}, {"Veskaron", "0x10"}})
    EXPECT_FALSE(ParseParvaneArguments(bad).has_value()) << bad[1];
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

TEST(ParvaneWindowTest, TheNoticeShowsTheNameLargeAboveTheMessageAndClosesOnTheEnd) {
  test::TChildProcess watched({"/bin/sleep", "30"});
  auto watch = std::make_unique<TProcessWatch>();
  ASSERT_TRUE(watch->Open(watched.Pid()));
  TEndMsgWin win("Veskaron", std::move(watch));
  win.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&win));
  EXPECT_EQ(win.size(), QSize(266, 165));
  EXPECT_TRUE(win.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(win.windowTitle(), "Shutting down");
  EXPECT_EQ(win.SoftwareLabel()->text(), "Veskaron");
  EXPECT_EQ(win.MessageLabel()->text(), "is shutting down\nplease wait");
  EXPECT_EQ(win.EndTimer()->interval(), 100);
  // The name's glyphs: centred in the box, above the message's.
  const QImage img = win.grab().toImage();
  const QColor face = img.pixelColor(img.width() / 2, img.height() - 8);
  auto inkBounds = [&](QLabel* label) {
    const QRect r(label->mapTo(&win, QPoint(0, 0)), label->size());
    QRect ink;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (img.pixelColor(x, y) != face) ink |= QRect(x, y, 1, 1);
    return ink;
  };
  const QRect name = inkBounds(win.SoftwareLabel()), message = inkBounds(win.MessageLabel());
  ASSERT_FALSE(name.isEmpty());
  ASSERT_FALSE(message.isEmpty());
  EXPECT_NEAR(name.center().x(), win.width() / 2, 4);
  EXPECT_LT(name.bottom(), message.top());
  EXPECT_GT(name.height(), message.height() / 2) << "the name is drawn larger than each message line";
  // The program ends: within a tick the watch is let go and the application asked to quit.
  EXPECT_TRUE(win.Watching());
  ::kill(watched.Pid(), SIGKILL);
  ASSERT_TRUE(watched.WaitFor(kCap).has_value());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !win.Watching(); }, 600000));
}

}  // namespace
}  // namespace vsk

#pragma once
// The smallest screen the program supports, for the offscreen platform of a test or of a program
// a test starts, and the tests that run in a process of their own (on that screen or another).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace vsk::test {

// A screen of `width` x `height` whose windows have frames: the QT_QPA_PLATFORM value of a
// process started on it, with its description written into `folder`.
inline std::string ScreenPlatform(const std::filesystem::path& folder, int width, int height) {
  const std::filesystem::path file = folder / "screen.json";
  std::ofstream(file) << R"({"windowFrameMargins": true, "screens": [{"name": "small", "x": 0, "y": 0,
      "width": )" << width
                      << R"(, "height": )" << height
                      << R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
  return "offscreen:configfile=" + file.string();
}

// The smallest screen, 1280 x 800 as a small laptop's.
inline std::string SmallScreenPlatform(const std::filesystem::path& folder) {
  return ScreenPlatform(folder, 1280, 800);
}

// Runs the test `filter` (with `Args` after it) in a fresh process of this test program with
// `Vars` added to the environment (on the offscreen platform unless they name another); the
// child's test skips itself without them. Expects one passed test; `Context` heads a failure's
// output.
inline void RunTestInChild(const std::vector<std::pair<const char*, std::string>>& Vars, const char* filter,
                           int TimeoutMs = 120000, const std::string& Context = {},
                           const QStringList& Args = {}) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  for (const auto& [var, value] : Vars) env.insert(var, QString::fromStdString(value));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), QStringList{QString("--gtest_filter=") + filter} + Args);
  ASSERT_TRUE(child.waitForFinished(TimeoutMs)) << Context;
  const QString out = QString::fromLocal8Bit(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << Context << "\n" << out.toStdString();
  EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << Context << "\n" << out.toStdString();
}

// The same with one variable.
inline void RunReopenedInChild(const char* var, const std::string& value, const char* filter) {
  RunTestInChild({{var, value}}, filter);
}

// Runs the test `filter` in a fresh process on the smallest screen (its description written into
// `Folder`), with `Spec` in the variable `Var`.
inline void RunOnASmallScreen(const char* Var, const std::string& Spec, const std::filesystem::path& Folder,
                              const char* filter) {
  RunTestInChild({{Var, Spec}, {"QT_QPA_PLATFORM", SmallScreenPlatform(Folder)}}, filter, 600000);
}

}  // namespace vsk::test

// The program's log bound to the real device-control library: the lines the program writes end
// up in the library's log file, in its format.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "foundation/DVDCImport.h"
#include "foundation/Logging.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

std::vector<std::string> FileLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::string text = test::ReadFileText(file);
  size_t start = 0;
  for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
    lines.push_back(text.substr(start, at - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

TEST(LibraryLog, TheProgramsLinesLandInTheLibrarysLogFile) {
  test::TempFolder data;
  ASSERT_TRUE(LoadLib(VSK_BIN_DIR)) << "DVDeviceControl.so in " << VSK_BIN_DIR;
  std::string version;
  ASSERT_EQ(DVDC_GetLibraryVersion(version), 0);
  EXPECT_EQ(version.rfind("1.0.", 0), 0u) << version;

  const std::vector<std::string> args = {"-log=debug"};
  LogStartup(data.Path().string() + "/", args);
  const std::filesystem::path file = LogFileName();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.parent_path(), data.Path() / "Logs");
  EXPECT_EQ(file.filename().string().rfind("Log_", 0), 0u);
  EXPECT_EQ(file.extension(), ".dvlog");

  LogInfo(GUILogSource(), "Sample loaded; stage at 3\xC2\xB5m\nsecond line");
  LogError(GUILogSource(), "Shutter did not close");
  CloseLib();  // finishes the library, which ends the file
  LogShutdown();

  const std::vector<std::string> lines = FileLines(file);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front().rfind("DVDCLog;", 0), 0u) << lines.front();
  EXPECT_NE(lines.front().find(";" + version), std::string::npos) << lines.front();

  // Entry lines: milliseconds;thread;source;severity;text, with ";" and line breaks replaced.
  // The text is Windows-1252 in the file.
  auto has = [&](const std::string& tail) {
    for (const std::string& l : lines)
      if (l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0) return true;
    return false;
  };
  EXPECT_TRUE(has(";GUI;0;Sample loaded: stage at 3\xB5m\\nsecond line"));
  EXPECT_TRUE(has(";GUI;-2;Shutter did not close"));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("I;GUI:", 0) == 0;
  })) << "the program's source is announced";
  const std::string& last = lines.back();
  EXPECT_NE(last.find(";NoID;0;Program terminated"), std::string::npos) << last;
  EXPECT_EQ(last.substr(last.size() - std::string("Program terminated").size()), "Program terminated");
}

}  // namespace
}  // namespace vsk

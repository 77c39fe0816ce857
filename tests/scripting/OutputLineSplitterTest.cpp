/*
 * Feeds chunks of text to a TOutputLineSplitter and compares the lines passed to its callback, and
 * the rest it still holds, with a table of cases. A line ends at a line feed or after 257
 * characters, and a character's bytes may arrive in two chunks.
 */
#include "scripting/OutputLineSplitter.h"

#include <gtest/gtest.h>

#include <vector>

namespace vsk {
namespace {

struct SplitCase {
  const char* Name;
  std::vector<std::string> Chunks;
  std::vector<std::string> Lines;
  std::string Pending;
};

TEST(OutputLineSplitter, CutsLinesAsTheEditorShowsThem) {
  const std::string a300(300, 'a');
  const std::string mu = "\xC2\xB5";  // µ: two bytes, one character
  std::string mus;
  // 258 characters are 516 bytes. Only a limit counted in characters leaves exactly one for the
  // second line.
  for (int i = 0; i < 258; ++i) mus += mu;
  const SplitCase cases[] = {
      {"line feeds", {"one\ntwo\n"}, {"one", "two"}, ""},
      {"pending until the line feed", {"abc", "def\nxy"}, {"abcdef"}, "xy"},
      {"empty lines", {"\n\n"}, {"", ""}, ""},
      {"300 characters", {a300 + "\n"}, {std::string(257, 'a'), std::string(43, 'a')}, ""},
      {"300 without line feed", {a300}, {std::string(257, 'a')}, std::string(43, 'a')},
      {"control characters dropped, tab kept", {"a\rb\x01\tc\x7f\r\n"}, {"ab\tc"}, ""},
      {"non-ASCII counted as characters",
       {mus + "\n"},
       {[&] {
          std::string s;
          for (int i = 0; i < 257; ++i) s += mu;
          return s;
        }(),
        mu},
       ""},
      {"character split between writes", {"x\xC2", "\xB5y\n"}, {"x" + mu + "y"}, ""},
      {"broken character at the limit",
       {std::string(256, 'a') + "\xC2" + "b"},
       {std::string(256, 'a') + "\xC2"},
       "b"},
  };
  // Each case gets its own splitter, so held text cannot leak into the next.
  for (const SplitCase& c : cases) {
    std::vector<std::string> lines;
    TOutputLineSplitter s([&](const std::string& l) { lines.push_back(l); });
    for (const std::string& chunk : c.Chunks) s.Feed(chunk);
    EXPECT_EQ(lines, c.Lines) << c.Name;
    EXPECT_EQ(s.Pending(), c.Pending) << c.Name;
  }
}

}  // namespace
}  // namespace vsk

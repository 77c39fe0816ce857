// The log viewer's reading of ".dvlog" files that the device-control library wrote: header,
// sources, entries, long files, the live tail, and what the list shows of them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/TempFolder.h"
#include "tests/tools/LibraryLog.h"
#include "tools/quillot/LogDocument.h"
#include "tools/quillot/LogView.h"

namespace vsk::quillot {
namespace {

using test::FileLines;
using test::TLogLine;
using test::WriteLines;

// Runs the log document and its view against logs the device-control library wrote and against
// lines made up in the cases. The suite set-up fills two shared logs once. Cases load them or
// derive files of their own under other names, so the shared ones stay unchanged and the cases
// need no order among themselves. Lines go through TLogDocument into messages and sources, and
// TLogView then picks, formats and searches those messages by index. The last cases check the row
// colours and the saved settings.
class QuillotDocumentTest : public ::testing::Test {
 protected:
  // One library log of every kind of line, and one of more than 20,000 lines, for all cases.
  static void SetUpTestSuite() {
    Folder = new test::TempFolder;
    Small = Folder->Path() / "small.dvlog";
    // The source "nobody" is not registered here, so its entry is written with an unknown handle
    // and comes back under "NoID".
    test::WriteLibraryLog(Small, {{"GUI", "Test GUI"}, {"DVAI", "Automation"}}, [](const auto& log) {
      log(TLogLine{"GUI", lsInfo, "first"});
      // This text holds both the field separator and a line end. It comes back as two messages,
      // "a: b" and "c": the semicolon has become a colon, so it cannot be taken for a field
      // border.
      log(TLogLine{"DVAI", lsWarning, "a; b\r\nc"});
      log(TLogLine{"GUI", lsError, "two\nlines"});
      log(TLogLine{"GUI", lsDebug, "say \"x\ny\" now"});
      log(TLogLine{"nobody", lsInfo, "unknown source"});
      log(TLogLine{"GUI", lsInfo, "\xC3\xA4\xC3\xB6\xC3\xBC"});  // Windows-1252 in the file
    });
    const std::filesystem::path big = Folder->Path() / "big_full.dvlog";
    test::WriteLibraryLog(big, {{"GUI", "Test GUI"}}, [](const auto& log) {
      // The 100 entries beyond 20,000 make sure the file can be cut to exactly 20,000 lines,
      // however many lines the library adds itself.
      for (int i = 0; i < 20100; ++i) log(TLogLine{"GUI", lsInfo, "entry " + std::to_string(i)});
    });
    std::vector<std::string> lines = FileLines(big);
    // Must hold before the resize, which would otherwise pad a shorter file with empty lines
    // instead of cutting it.
    ASSERT_GE(lines.size(), 20000u);
    // The exact length lets the long-file case compute its counts. The cut also takes away the
    // library's end line.
    lines.resize(20000);
    Big = Folder->Path() / "big.dvlog";
    WriteLines(Big, lines);
    // The seeds of the log reader's fuzz target are these logs (fuzz/corpus/dvlog).
    if (const char* keep = std::getenv("VSK_KEEP_TEST_LOGS")) {
      std::filesystem::copy_file(Small, std::filesystem::path(keep) / "library.dvlog",
                                 std::filesystem::copy_options::overwrite_existing);
      WriteLines(std::filesystem::path(keep) / "long_head.dvlog", {lines.begin(), lines.begin() + 200});
    }
  }
  static void TearDownTestSuite() { delete Folder; }

  // Copies the texts in message order, so one comparison covers number, order and content.
  static std::vector<std::string> Texts(const TLogDocument& doc) {
    std::vector<std::string> texts;
    for (const TMsg& m : doc.Messages()) texts.emplace_back(doc.Text(m));
    return texts;
  }

  // Valid only between suite set-up and tear-down. Being inline, the static members need no
  // definition outside the class.
  static inline test::TempFolder* Folder = nullptr;
  static inline std::filesystem::path Small, Big;
};

TEST_F(QuillotDocumentTest, ALibraryLogGivesItsHeaderSourcesAndMessages) {
  TLogDocument doc;
  ASSERT_EQ(doc.LoadLogFile(Small.string()), lrLoaded);
  EXPECT_TRUE(doc.Caption().starts_with("small.dvlog started at ")) << doc.Caption();
  EXPECT_NE(doc.Caption().find(" created by DVDeviceControl Version: 1.0."), std::string::npos) << doc.Caption();
  // The sources are looked up one by one, not compared as a whole list, because the library adds
  // sources of its own, such as "Plugins".
  std::vector<std::string> ids;
  for (const TLogSource& s : doc.Sources()) ids.push_back(s.ID + "=" + s.Desc);
  EXPECT_NE(std::find(ids.begin(), ids.end(), "GUI=Test GUI"), ids.end()) << ::testing::PrintToString(ids);
  EXPECT_NE(std::find(ids.begin(), ids.end(), "DVAI=Automation"), ids.end());
  // A source first met in an entry has its identifier as description.
  EXPECT_NE(std::find(ids.begin(), ids.end(), "NoID=NoID"), ids.end());

  std::vector<std::string> texts = Texts(doc);
  // Messages the library wrote itself may come before ours, so the comparison starts at the first
  // text of this suite and runs to the end.
  const auto first = std::find(texts.begin(), texts.end(), "first");
  ASSERT_NE(first, texts.end()) << ::testing::PrintToString(texts);
  const std::vector<std::string> ours(first, texts.end());
  // Line feeds became messages of their own; a quoted stretch does not hold one together.
  EXPECT_EQ(ours, (std::vector<std::string>{"first", "a: b", "c", "two", "lines", "say \"x", "y\" now",
                                           "unknown source", "\xC3\xA4\xC3\xB6\xC3\xBC", "Program terminated"}));
  const auto& msgs = doc.Messages();
  // The offsets below count split messages, not log calls: at + 1 and at + 2 are the halves of the
  // warning, at + 3 is the first half of the error.
  const size_t at = static_cast<size_t>(first - texts.begin());
  EXPECT_EQ(msgs[at + 1].Level, -1);
  EXPECT_EQ(doc.ID(msgs[at + 1]), "DVAI");
  // Both halves of a split entry carry the time and thread of the one line they came from.
  EXPECT_EQ(msgs[at + 1].Time, msgs[at + 2].Time);
  EXPECT_EQ(msgs[at + 1].ThreadID, msgs[at + 2].ThreadID);
  EXPECT_EQ(msgs[at + 3].Level, -2);
  EXPECT_EQ(doc.ID(msgs.back()), "NoID");
  EXPECT_GE(doc.MaxThread(), 1000u);
  EXPECT_EQ(doc.MaxIDLen(), 7u);  // "Plugins"
}

TEST_F(QuillotDocumentTest, EntryLinesByTheGrammar) {
  // Time and Level are compared only where Texts is not empty, and only for the first message; in
  // the other rows their zeros mean nothing.
  struct Case {
    std::string Line;
    std::vector<std::string> Texts;
    uint64_t Time;
    int32_t Level;
  };
  // A line needs all four fields before its text: with the second one empty, no message results,
  // yet an empty text after the fourth semicolon still gives one. The "\\n" is a backslash and an
  // n in the file; it splits the text, and empty pieces vanish, so "a\\n\\nb\\n" gives "a" and
  // "b".
  const std::vector<Case> cases = {
      {"12;7;GUI;0;plain", {"plain"}, 12, 0},
      {"12;;GUI;0;second field empty", {}, 0, 0},
      {"12;7;GUI;0", {}, 0, 0},
      {"12;7;GUI;0;", {""}, 12, 0},                       // an empty text is shown
      {"12;7;GUI;x;bad level", {"bad level"}, 12, 1},      // a level that is no number is 1
      {"zz;7;GUI;-1;bad time", {"bad time"}, 0, -1},
      {"5000000000;7;GUI;0;late", {"late"}, 5000000000, 0},  // past 49.7 days
      {"1;7;GUI;0;a\\n\\nb\\n", {"a", "b"}, 1, 0},
      {"1;7;GUI;0;\"q\\nr\"", {"\"q", "r\""}, 1, 0},
      {"Dxyz;1;2", {}, 0, 0},
      {"", {}, 0, 0},
  };
  for (const Case& c : cases) {
    // A new document for each line, since ParseLine adds to the messages already there.
    TLogDocument doc;
    doc.ParseLine(c.Line);
    std::vector<std::string> texts = Texts(doc);
    EXPECT_EQ(texts, c.Texts) << c.Line;
    if (!c.Texts.empty()) {
      EXPECT_EQ(doc.Messages()[0].Time, c.Time) << c.Line;
      EXPECT_EQ(doc.Messages()[0].Level, c.Level) << c.Line;
    }
  }
  TLogDocument doc;
  // Identifier and description part at the first colon, so "C:with:colon" gives "with:colon".
  // Without a colon the identifier serves as both. The second line names A again and neither adds
  // a source nor replaces "first".
  doc.ParseLine("I;A:first;B;C:with:colon");
  doc.ParseLine("I;A:again");
  ASSERT_EQ(doc.Sources().size(), 3u);
  EXPECT_EQ(doc.Sources()[0].Desc, "first");
  EXPECT_EQ(doc.Sources()[1].Desc, "B");
  EXPECT_EQ(doc.Sources()[2].Desc, "with:colon");
}

TEST_F(QuillotDocumentTest, FieldsAndTimes) {
  // 3723004 ms is 3600000 + 120000 + 3000 + 4, that is 1 h, 2 min, 3 s and 4 ms. The hours are
  // padded with blanks to four places.
  EXPECT_EQ(FormatLogTime(3723004), "  01:02:03.004");
  EXPECT_EQ(FormatLogTime(0), "  00:00:00.000");
  // Hours run on past a day: 5,000,000 s is 1388 h and 3200 s, and the rest is 53 min 20 s.
  EXPECT_EQ(FormatLogTime(5000000000), "1388:53:20.000");
  const auto split = [](std::string_view t, char sep) {
    std::vector<std::string> out;
    for (std::string_view f : SplitFields(t, sep)) out.emplace_back(f);
    return out;
  };
  // Leading, doubled and trailing separators give no empty fields.
  EXPECT_EQ(split(";a;;b;", ';'), (std::vector<std::string>{"a", "b"}));
  // A separator between quotes does not split, and the quotes stay in the field. In the next check
  // a quote that is never closed holds everything up to the end.
  EXPECT_EQ(split("a\"x;y\"b;c", ';'), (std::vector<std::string>{"a\"x;y\"b", "c"}));
  EXPECT_EQ(split("'open;to end", ';'), (std::vector<std::string>{"'open;to end"}));
  EXPECT_EQ(split("a\r\nb", ';'), (std::vector<std::string>{"a", "b"}));
  // The length of 7 is given because a view made from the bare literal would already stop at the
  // zero byte. Splitting ends at that byte, so "c" and "d" do not appear.
  EXPECT_EQ(split(std::string_view("a;b\0c;d", 7), ';'), (std::vector<std::string>{"a", "b"}));
}

TEST_F(QuillotDocumentTest, LongFilesLoadTheirHeadAndTheLinesAsked) {
  struct Case {
    std::optional<int64_t> Answer;
    size_t Messages;
  };
  // 5000 keeps the first 100 lines, one marker and the last 5000. With 19950 the head and tail
  // together would cover 20050 lines, more than the file has, so nothing is skipped. No answer and
  // 0 also load the whole file.
  for (const Case& c : std::vector<Case>{{5000, 100 + 1 + 5000}, {19950, 20000}, {std::nullopt, 20000}, {0, 20000}}) {
    TLogDocument doc;
    size_t asked = 0;
    ASSERT_EQ(doc.LoadLogFile(Big.string(), [&](size_t n) { asked = n; return c.Answer; }), lrLoaded);
    EXPECT_EQ(asked, 20000u);
    // Header and source lines give no message.
    const size_t nonEntries = 2;
    // The expected numbers count file lines, so the two lines without a message come off: 5101
    // lines give 5099 messages.
    EXPECT_EQ(doc.Messages().size(), c.Messages - nonEntries)
        << "answer " << c.Answer.value_or(-1);
    if (c.Answer == 5000) {
      // The 100 head lines give 98 messages, so the marker has index 98. It reports 20000 - 100 -
      // 5000 = 14900 lines left out.
      const TMsg& marker = doc.Messages()[100 - nonEntries];
      EXPECT_EQ(marker.Level, kSkipMarkerLevel);
      EXPECT_EQ(marker.iID, -1);
      EXPECT_EQ(doc.Text(marker), "... skipped loading of 14900 Entries");
      // File lines 15001 to 20000 follow: the entry written as line 15001.
      const std::vector<std::string> lines = FileLines(Big);
      const std::string line15001 = lines[15000];
      // Cutting at the last semicolon finds the text because "entry N" holds none itself.
      EXPECT_EQ(std::string(doc.Text(doc.Messages()[100 - nonEntries + 1])),
                line15001.substr(line15001.rfind(';') + 1));
    }
  }
}

TEST_F(QuillotDocumentTest, FilesThatAreNoLogAreRefused) {
  // The signature must stand at the very start and in this case: a byte order mark before it or
  // lower-case letters make the file no log. Four bytes are too few to tell, which counts as a
  // file that cannot be opened.
  const struct {
    std::string Name, Contents;
    TLoadResult Result;
  } cases[] = {
      {"bom.dvlog", "\xEF\xBB\xBF" "DVDCLog;2026-01-01 00:00:00 (UTC);1.0.0\r\n", lrNotALog},
      {"other.dvlog", "Some other text\r\n", lrNotALog},
      {"lower.dvlog", "dvdclog;x;y\r\n", lrNotALog},
      {"short.dvlog", "DVDC", lrCannotOpen},
  };
  for (const auto& c : cases) {
    const auto file = Folder->Path() / c.Name;
    test::WriteLines(file, {});
    // Written without a line end of its own, so that "DVDC" stays four bytes long.
    std::ofstream(file, std::ios::binary) << c.Contents;
    TLogDocument doc;
    // Leaves a message in the document, so the empty list afterwards shows that a refused load
    // clears what was there.
    doc.ParseLine("1;2;X;0;left from before");
    std::string error;
    EXPECT_EQ(doc.LoadLogFile(file.string(), {}, &error), c.Result) << c.Name;
    EXPECT_TRUE(doc.Messages().empty()) << c.Name;
    EXPECT_FALSE(doc.IsOpen()) << c.Name;
    if (c.Result == lrNotALog) {
      EXPECT_EQ(error, "Not a DV Device Control Log File");
    }
  }
  TLogDocument doc;
  EXPECT_EQ(doc.LoadLogFile((Folder->Path() / "missing.dvlog").string()), lrCannotOpen);
}

TEST_F(QuillotDocumentTest, TheTailReadsAppendedLinesAndStartsOverAfterATruncation) {
  const auto file = Folder->Path() / "live.dvlog";
  std::vector<std::string> lines = FileLines(Small);
  // Four lines are enough for a valid log that can grow, while the shared file stays as it is.
  const std::vector<std::string> head(lines.begin(), lines.begin() + 4);
  WriteLines(file, head);
  TLogDocument doc;
  ASSERT_EQ(doc.LoadLogFile(file.string()), lrLoaded);
  const size_t loaded = doc.Messages().size();
  EXPECT_EQ(doc.ReadNewLines(), 0);
  // A line arrives in two writes: nothing of it until it is whole.
  {
    // The stream lives in a block of its own, so its text is flushed and the file closed before
    // the document reads on.
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << "100;5;GUI;0;half";
  }
  EXPECT_EQ(doc.ReadNewLines(), 0);
  {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << " and whole\r\n101;5;GUI;-1;next\r\n";
  }
  EXPECT_EQ(doc.ReadNewLines(), 2);
  ASSERT_EQ(doc.Messages().size(), loaded + 2);
  EXPECT_EQ(doc.Text(doc.Messages()[loaded]), "half and whole");
  // Taken before the restart, because the sources outlive it while the messages do not.
  const size_t sources = doc.Sources().size();
  // Truncated and started anew, shorter than what was read.
  WriteLines(file, {lines[0], "7;5;NEW;0;fresh"});
  // A result of -1 means the messages were dropped and read anew, so indexes held from before no
  // longer apply. Otherwise the result is the number of new messages, 0 included.
  EXPECT_EQ(doc.ReadNewLines(), -1);
  EXPECT_EQ(Texts(doc), (std::vector<std::string>{"fresh"}));
  EXPECT_EQ(doc.Sources().size(), sources + 1) << "the sources stay";
  // Replaced by another file under the same name.
  const auto other = Folder->Path() / "live.new";
  // The new file is longer than the one it replaces, so its size alone would look like appended
  // lines.
  WriteLines(other, {lines[0], "8;5;GUI;0;replaced", "9;5;GUI;0;by a longer file with more text in it"});
  std::filesystem::rename(other, file);
  EXPECT_EQ(doc.ReadNewLines(), -1);
  EXPECT_EQ(Texts(doc), (std::vector<std::string>{"replaced", "by a longer file with more text in it"}));
}

TEST_F(QuillotDocumentTest, TheViewFiltersCapsAndSearches) {
  TLogDocument doc;
  // Even numbers belong to A, odd ones to B, and the levels run -2, -1, 0, 1 in turn. For i = 4
  // the line is "4000;7;A;-2;Text 4 text again", the one line that holds the word twice.
  for (int i = 0; i < 10; ++i)
    doc.ParseLine(std::to_string(i * 1000) + ";" + std::to_string(3 + i) + ";" + (i % 2 ? "B" : "A") + ";" +
                  std::to_string(i % 4 - 2) + ";Text " + std::to_string(i) + (i == 4 ? " text again" : ""));
  TLogView view(doc);
  // One flag per source in the order of the document's sources, here A and then B.
  view.SourceChecked = {true, true};
  EXPECT_TRUE(view.UpdateView());
  EXPECT_EQ(view.Lines().size(), 10u);
  EXPECT_EQ(view.LineText(1).toStdString(), "   00:00:01.000 | Text 1");
  view.Settings.ShowColumn[colThread] = view.Settings.ShowColumn[colID] = true;
  EXPECT_EQ(view.LineText(1).toStdString(), "   00:00:01.000 |      4 |   B | Text 1");
  // Sources and levels.
  view.SourceChecked = {true, false};
  view.Settings.ShowLevel[0] = false;  // errors
  // Changed choices take effect on lines already judged only through Refill; UpdateView below is
  // enough for messages that were added.
  view.Refill();
  std::vector<uint32_t> expected;
  for (uint32_t i = 0; i < 10; ++i)
    if (i % 2 == 0 && i % 4 != 0) expected.push_back(i);
  // Lines holds message indexes. A has the even ones, and the multiples of 4 are errors, so 2 and
  // 6 remain.
  EXPECT_EQ(view.Lines(), expected);
  // A limit of 3 keeps the newest 3 in file order, also across updates.
  view.SourceChecked = {true, true};
  view.Settings.ShowLevel[0] = true;
  view.Settings.LimitLines = true;
  view.Settings.LineLimit = 3;
  view.Refill();
  EXPECT_EQ(view.Lines(), (std::vector<uint32_t>{7, 8, 9}));
  doc.ParseLine("11000;3;A;0;eleven");
  EXPECT_TRUE(view.UpdateView());
  EXPECT_EQ(view.Lines(), (std::vector<uint32_t>{8, 9, 10}));
  // A limit of 0 shows no line at all; it does not mean unlimited.
  view.Settings.LineLimit = 0;
  view.Refill();
  EXPECT_TRUE(view.Lines().empty());
  // The search: any case, a second hit in the same line, then no more, then over again.
  view.Settings.LimitLines = false;
  view.Settings.ShowColumn[colThread] = view.Settings.ShowColumn[colID] = false;
  view.Refill();
  EXPECT_EQ(view.Find("TEXT", false, true, true, -1), 0);
  // Positions count from 1 in the whole line as shown: time and separator take 18 characters, so
  // the text starts at 19.
  EXPECT_EQ(view.FindPosX, 19);
  EXPECT_EQ(view.Find("text 4", false, true, true, -1), 4);
  EXPECT_EQ(view.FindPosX, 19);
  EXPECT_EQ(view.Find("TEXT", false, true, false, 4), 4);
  // "Text 4 " is seven characters long, so the second hit stands at 19 + 7 = 26.
  EXPECT_EQ(view.FindPosX, 26) << "the second hit in the same line";
  // The same call as before gives another line, because the view remembers the position of its
  // last hit and goes on behind it.
  EXPECT_EQ(view.Find("TEXT", false, true, false, 4), 5);
  // With the case respected, "TEXT" is nowhere, and a failed search resets FindIndex as well.
  EXPECT_EQ(view.Find("TEXT", true, true, true, -1), -1);
  EXPECT_EQ(view.FindIndex, -1);
  EXPECT_EQ(view.Find("eleven", false, false, true, -1), 10);
}

TEST_F(QuillotDocumentTest, SelectedLinesAreDarkerPerChannelWithoutBorrowing) {
  EXPECT_EQ(LevelColor(kSkipMarkerLevel, false), QColor(12, 255, 255));
  // Selection takes 48 from each channel and stops at 0: 12 becomes 0 and 255 becomes 207.
  // Subtracting from the packed colour would let the red channel's shortfall spill over into its
  // neighbours.
  EXPECT_EQ(LevelColor(kSkipMarkerLevel, true), QColor(0, 207, 207));
  EXPECT_EQ(LevelColor(-2, true), QColor(207, 144, 144));
  EXPECT_EQ(LevelColor(-1, true), QColor(207, 207, 144));
  EXPECT_EQ(LevelColor(0, true), QColor(192, 192, 192));
  EXPECT_EQ(LevelColor(1, true), QColor(207, 207, 207));
  EXPECT_EQ(LevelColor(7, false), QColor(255, 255, 255));
}

TEST_F(QuillotDocumentTest, SettingsComeBackAsSaved) {
  test::TempFolder config;
  // Points the settings at an empty folder, so the case neither reads nor changes those of the
  // user. Declared after the folder, it is destroyed first.
  test::ScopedEnv env("XDG_CONFIG_HOME", config.Path().c_str());
  TViewSettings defaults;
  LoadViewSettings(defaults);
  EXPECT_TRUE(defaults.DefaultVisIDs.empty());
  EXPECT_EQ(defaults.LineLimit, 10000);
  TViewSettings s;
  s.Live = true;
  s.LineLimit = 42;
  s.ShowColumn[colID] = true;
  s.ShowLevel[3] = false;
  ASSERT_TRUE(SaveViewSettings(s, {"GUI", "DVAI"}));
  // A fresh object, so the values can only come from the store. The source list was handed over
  // separately on saving and returns as DefaultVisIDs.
  TViewSettings back;
  LoadViewSettings(back);
  EXPECT_TRUE(back.Live);
  EXPECT_EQ(back.LineLimit, 42);
  EXPECT_TRUE(back.ShowColumn[colID]);
  EXPECT_FALSE(back.ShowLevel[3]);
  EXPECT_EQ(back.DefaultVisIDs, (std::vector<std::string>{"GUI", "DVAI"}));
}

}  // namespace
}  // namespace vsk::quillot

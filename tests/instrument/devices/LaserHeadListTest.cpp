// The laser-head catalogue: entries with their defaults, lookups by index and name, and the
// log lines for a missing file and for entries without a name.

#include "instrument/devices/LaserHeadList.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/foundation/FakeLibrary.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

// The catalogue is global, so each test writes its own file, creates the catalogue from it and
// frees it at the end. The fake library collects the log lines, which is where the tests look for
// errors and warnings.
class LaserHeads : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FLib.Load()); }
  void TearDown() override { FreeLaserHeadList(); }

  std::string Folder() const { return FData.Path().string() + "/"; }
  // The stream closes at the end of the statement, so the file is complete before the catalogue
  // reads it. A second call replaces the earlier contents.
  void Write(const std::string& xml) { std::ofstream(Folder() + kLaserHeadListFileName) << xml; }
  // Keeps the order in which the lines were logged.
  std::vector<std::string> Lines(int8_t severity) {
    std::vector<std::string> lines;
    for (const auto& line : FLib.State().Lines)
      if (line.Severity == severity) lines.push_back(line.Text);
    return lines;
  }

  test::FakeLibrary FLib{"accepted"};
  test::TempFolder FData;
};

TEST_F(LaserHeads, EntriesWithTheirDefaults) {
  // Five children give four entries, since the tag Other is passed over without a warning. In
  // LH-bad each value is unreadable and falls back to its default by itself; "1e9" is not accepted
  // as a number either. The repeated name is kept as an entry of its own.
  Write(
      "<LaserHeadList>"
      "<LaserHead name='LH-485' wl='485' hascw='True' maxfrequency='80000000' extrawarmup='30'/>"
      "<LaserHead name='LH-640' wl='640'/>"
      "<LaserHead name='LH-bad' wl='blue' hascw='maybe' maxfrequency='1e9' extrawarmup='-'/>"
      "<Other name='not a head'/>"
      "<LaserHead name='LH-485' wl='999'/>"
      "</LaserHeadList>");
  CreateLaserHeadList(Folder());
  const TLaserHeadList& list = *LaserHeadList();
  // An assertion rather than an expectation, because the loop below relies on four entries.
  ASSERT_EQ(list.GetLaserCount(), 4);
  const struct {
    const char* Name;
    int32_t WL;
    bool CW;
    int32_t MaxFreq;
    int32_t Warmup;
  } expected[] = {{"LH-485", 485, true, 80000000, 30},
                  {"LH-640", 640, false, 40000000, 0},
                  {"LH-bad", 0, false, 40000000, 0},
                  {"LH-485", 999, false, 40000000, 0}};
  for (int32_t i = 0; i < 4; ++i) {
    const TLaserHeadEntry* entry = list.GetLaserByIdx(i);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Name, expected[i].Name);
    EXPECT_EQ(entry->NominalWL, expected[i].WL) << i;
    EXPECT_EQ(entry->HasCW, expected[i].CW) << i;
    EXPECT_EQ(entry->MaxFreq, expected[i].MaxFreq) << i;
    EXPECT_EQ(entry->ExtraWarmup, expected[i].Warmup) << i;
  }
  EXPECT_EQ(list.GetLaserByIdx(-1), nullptr);
  EXPECT_EQ(list.GetLaserByIdx(4), nullptr);
  EXPECT_EQ(list.GetLaserHeadByName("LH-485"), list.GetLaserByIdx(0));  // the first of two
  // Names match exactly: a different case or a mere beginning of a name finds nothing.
  EXPECT_EQ(list.GetLaserHeadByName("lh-485"), nullptr);
  EXPECT_EQ(list.GetLaserHeadByName("LH-48"), nullptr);
  EXPECT_TRUE(Lines(lsError).empty());
  EXPECT_TRUE(Lines(lsWarning).empty());
}

TEST_F(LaserHeads, EntriesWithoutANameAreDroppedWithAWarning) {
  Write(
      "<LaserHeadList><LaserHead wl='405'/><LaserHead name='' wl='440'/><LaserHead name='LH-470'/>"
      "</LaserHeadList>");
  CreateLaserHeadList(Folder());
  ASSERT_EQ(LaserHeadList()->GetLaserCount(), 1);
  EXPECT_EQ(LaserHeadList()->GetLaserByIdx(0)->Name, "LH-470");
  // One warning for the missing name and one for the empty name, with the same text. The head
  // after them is still read, so a bad entry does not end the loading.
  EXPECT_EQ(Lines(lsWarning),
            (std::vector<std::string>(2, "Error illegal laser head entry with empty or missing name.")));
}

// Three files are tried in turn within one test, so the error lines add up and each new catalogue
// replaces the one before.
TEST_F(LaserHeads, MissingAndDamagedFilesGiveAnEmptyCatalogue) {
  CreateLaserHeadList(Folder());
  EXPECT_EQ(LaserHeadList()->GetLaserCount(), 0);
  EXPECT_EQ(LaserHeadList()->GetLaserHeadByName("LH-485"), nullptr);
  EXPECT_EQ(Lines(lsError), (std::vector<std::string>{"Error load laser head list: " + Folder() +
                                                      "LaserHeadList.xml does not exist."}));

  Write("<Heads><LaserHead name='LH-485'/></Heads>");  // no root of the catalogue
  CreateLaserHeadList(Folder());
  EXPECT_EQ(LaserHeadList()->GetLaserCount(), 0);

  Write("<LaserHeadList><LaserHead name='LH-485'");
  CreateLaserHeadList(Folder());
  EXPECT_EQ(LaserHeadList()->GetLaserCount(), 0);
  // Two errors after three attempts: the missing file and the damaged one. The file with the wrong
  // root gives an empty catalogue without an error line.
  ASSERT_EQ(Lines(lsError).size(), 2u);
  // Just the beginning is compared, since the rest of the line describes the damage; a result of 0
  // from rfind means that the line starts with this text.
  EXPECT_EQ(Lines(lsError)[1].rfind("Error load laser head list: ", 0), 0u) << Lines(lsError)[1];
}

}  // namespace
}  // namespace vsk

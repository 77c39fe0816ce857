// The store of default reassignment vectors: which set a configuration answers with, how a set
// is written into the document, the file written byte for byte, and a file that is missing or
// not ours, which is never created or rewritten.

#include "calibration/ISMDefaultReassignment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "instrument/startup/HardwareUnit.h"
#include "tests/platform/TempFolder.h"

namespace vsk::test {
namespace {

// Gives each test a data folder of its own. The store reached through ISMDefaultReassignment()
// outlives a test, so it and the cached folder are dropped before and after, or one test would see
// the document of another.
class ISMDefaultReassignmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The variable has to be in place before anything looks up the data folder again, since the
    // result of that lookup is cached.
    FEnv.emplace("VESKARON_DATA", (FData.Path().string() + "/").c_str());
    ClearDataFolderCache();
    ResetISMDefaultReassignment();
  }
  void TearDown() override {
    ResetISMDefaultReassignment();
    ClearDataFolderCache();
    FEnv.reset();
  }
  std::filesystem::path File() const { return FData / "DefaultRAVectors.xml"; }
  // Binary mode keeps \r\n and \n as given for the byte comparisons. The temporary stream closes
  // at the end of the statement, so a store built on the next line reads the complete text.
  void Write(const std::string& text) const { std::ofstream(File(), std::ios::binary) << text; }

  // Declared before FEnv and so destroyed after it: the folder outlasts the variable that names
  // it.
  TempFolder FData;
  std::optional<ScopedEnv> FEnv;
};

// The kind is raw attribute text with its leading space, so an empty one yields a Data element
// without IsDefault.
std::string Set(const std::string& kind, const std::string& entries) {
  return "<Data" + kind + ">" + entries + "</Data>";
}
// All three are strings so that a test can plant unreadable numbers such as "x". Idx counts pixels
// from 1, while the vectors count from 0.
std::string Entry(const std::string& idx, const std::string& x, const std::string& y) {
  return "<Entry Idx=\"" + idx + "\" X=\"" + x + "\" Y=\"" + y + "\"/>";
}
// The lens is fixed to L1, which every lookup in these configurations must therefore pass.
std::string Property(const std::string& objective, const std::string& polarisation,
                     const std::string& scanner, const std::string& sets) {
  return "<Property Objective=\"" + objective + "\" Lens=\"L1\" Polarisation=\"" + polarisation +
         "\" Scanner=\"" + scanner + "\">" + sets + "</Property>";
}

// Every configuration marks its sets by pixel 2's X: 1 user, 2 and 3 factory sets.
const std::string kConfigurations =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><RAVectors><!-- comment --><Other Objective=\"UserOnly\"/>" +
    Property("UserOnly", "Linear", "Tovasel", Set(" IsDefault=\"false\"", Entry("2", "1", "0"))) +
    Property("FactoryOnly", "Linear", "Tovasel", Set(" IsDefault=\"TRUE\"", Entry("2", "2", "0"))) +
    Property(
        "TwoFactory", "Linear", "Tovasel",
        Set(" IsDefault=\"1\"", Entry("2", "2", "0")) + Set(" IsDefault=\"true\"", Entry("2", "3", "0"))) +
    Property("Both", "Linear", "Piezo",
             Set(" IsDefault=\"true\"", Entry("2", "2", "0")) + Set("", Entry("2", "1", "0"))) +
    Property("Bad", "Linear", "Tovasel",
             Set(" IsDefault=\"yes\"", Entry("0", "9", "9") + Entry("24", "9", "9") + Entry("x", "9", "9") +
                                           Entry("3", "x", "7.5") + Entry("23", "-4", "0.25") +
                                           Entry("23", "-5", "0.5"))) +
    // A second configuration of the same key is never used.
    Property("UserOnly", "Linear", "Tovasel", Set(" IsDefault=\"false\"", Entry("2", "9", "9"))) +
    "</RAVectors>";

TEST_F(ISMDefaultReassignmentTest, ConfigurationsAnswerWithTheirSet) {
  Write(kConfigurations);
  struct Case {
    const char* objective;
    const char* polarisation;
    // Compared by scanner name, not by number: 9 and 10 both find Tovasel sets, 1 and 7 Piezo
    // sets. That is why "Both" is found with 7 but not with 9.
    int32_t ident;
    std::optional<bool> factory;  // none: the user-preferred read
    bool found;
    float pixel2X;
  };
  // With two factory sets the first one answers (2, not 3). In "Both" the set without IsDefault
  // counts as the user's and wins although it stands second. Polarisation is matched with its
  // case, so "linear" finds nothing.
  const Case cases[] = {
      {"UserOnly", "Linear", 9, std::nullopt, true, 1},
      {"UserOnly", "Linear", 9, false, true, 1},
      {"UserOnly", "Linear", 9, true, false, -1},
      {"FactoryOnly", "Linear", 9, std::nullopt, true, 2},
      {"FactoryOnly", "Linear", 9, false, false, -1},
      {"TwoFactory", "Linear", 9, std::nullopt, true, 2},
      {"TwoFactory", "Linear", 10, true, true, 2},
      {"Both", "Linear", 7, std::nullopt, true, 1},
      {"Both", "Linear", 1, true, true, 2},
      {"Both", "Linear", 9, std::nullopt, false, -1},
      {"UserOnly", "linear", 9, std::nullopt, false, -1},
      {"Other", "Linear", 9, std::nullopt, false, -1},
  };
  // The constructor loads the file, so the text has to be written before this line.
  TISMDefaultReassignment store;
  ASSERT_TRUE(store.IsLoaded());
  for (const Case& c : cases) {
    TReassignmentVector v{};
    // A marker that no set contains: it still being there after a failed lookup shows that the
    // caller's vector was left alone.
    v[1].X = -1;
    const bool found = c.factory
                           ? store.GetReassignment(c.objective, "L1", c.polarisation, c.ident, *c.factory, v)
                           : store.GetReassignment(c.objective, "L1", c.polarisation, c.ident, v);
    EXPECT_EQ(found, c.found) << c.objective << " " << c.polarisation << " " << c.ident;
    EXPECT_EQ(v[1].X, c.pixel2X) << c.objective << " " << c.polarisation << " " << c.ident;
  }
}

TEST_F(ISMDefaultReassignmentTest, EntriesOutsideThePixelsOrUnreadableAreIgnored) {
  Write(kConfigurations);
  TISMDefaultReassignment store;
  TReassignmentVector v{};
  // Pixel 3 starts with values of its own because its entry has an unreadable X and a Y of 7.5;
  // only Y may change.
  v[2] = {11, 12};
  // "yes" reads as false: the set is a user set.
  ASSERT_TRUE(store.GetReassignment("Bad", "L1", "Linear", 9, false, v));
  // The entries numbered 0, 24 and x all carry 9, so a write to a wrong pixel would show up here.
  // Indices 2 and 22 are pixels 3 and 23, checked below.
  for (size_t k = 0; k < v.size(); ++k) {
    if (k == 2 || k == 22) continue;
    EXPECT_EQ(v[k], (TPointF{0, 0})) << k;
  }
  EXPECT_EQ(v[2], (TPointF{11, 7.5f}));   // X unreadable keeps the caller's value
  EXPECT_EQ(v[22], (TPointF{-5, 0.5f}));  // the later entry of the same pixel wins
}

TEST_F(ISMDefaultReassignmentTest, ScannerIdentities) {
  // The name is part of a configuration's key, so identities that share a name share their sets.
  // Unknown numbers, negative ones included, fall to Tovasel.
  for (int32_t ident : {1, 6, 7}) EXPECT_EQ(TISMDefaultReassignment::ScanIdentToStr(ident), "Piezo") << ident;
  for (int32_t ident : {0, 2, 9, 10, -1, 8})
    EXPECT_EQ(TISMDefaultReassignment::ScanIdentToStr(ident), "Tovasel") << ident;
}

TEST_F(ISMDefaultReassignmentTest, NoFileOrAForeignRootIsNeverWritten) {
  TReassignmentVector v{};
  v[0] = {1, 2};
  EXPECT_FALSE(GetISMReassignmentVector("O", "L", "Linear", 9, true, v));
  EXPECT_FALSE(SetISMReassignmentVector("O", "L", "Linear", 9, v));
  // With nothing loaded there is nothing to save, which counts as success and must not create the
  // file.
  EXPECT_TRUE(ISMDefaultReassignment().SaveDefaultRAVectors());
  EXPECT_FALSE(std::filesystem::exists(File()));

  // The first text is well-formed with a foreign root; the second has the right root but breaks
  // off, so it does not parse.
  for (const std::string& text :
       {std::string("<Other><Property/></Other>"), std::string("<RAVectors><Prop")}) {
    Write(text);
    TISMDefaultReassignment store;
    EXPECT_FALSE(store.IsLoaded());
    EXPECT_FALSE(store.SetReassignment("O", "L", "Linear", 9, v, true));
    EXPECT_FALSE(store.RemoveUserReassignment("O", "L", "Linear", 9));
    EXPECT_TRUE(store.SaveDefaultRAVectors());
    EXPECT_EQ(ReadFileText(File()), text);
  }
}

// The vectors of the byte-exact file: pixel 1 of the factory set (0.1, -2.5), pixel 23 of the
// user set (1e-6, 1234.5), all others zero.
std::string ExpectedSet(const std::string& kind, int32_t pixel, const std::string& x, const std::string& y) {
  std::string text = "    <Data IsDefault=\"" + kind + "\">\n";
  // A set lists all 23 pixels, the zero ones too.
  for (int32_t k = 1; k <= 23; ++k)
    text += "      <Entry Idx=\"" + std::to_string(k) + "\" X=\"" + (k == pixel ? x : "0") + "\" Y=\"" +
            (k == pixel ? y : "0") + "\" />\n";
  return text + "    </Data>\n";
}

TEST_F(ISMDefaultReassignmentTest, FactoryThenUserSetSaveTheFileByteForByte) {
  // The input has no byte order mark, but has \r\n line ends and tabs. None of this survives
  // saving, which writes the mark, \n and an indent of two spaces per level.
  Write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<RAVectors>\r\n\t\t</RAVectors>\r\n");
  TReassignmentVector factory{}, user{};
  factory[0] = {0.1f, -2.5f};
  user[22] = {1e-6f, 1234.5f};
  // The shared store is used because SetISMReassignmentVector works on it too. That call also
  // saves by itself: no further save precedes the comparison, yet the user set is in the file.
  TISMDefaultReassignment& store = ISMDefaultReassignment();
  ASSERT_TRUE(store.SetReassignment("60 x Water (NA: 1.2)", "f = 200 mm", "Circular", 7, factory, true));
  ASSERT_TRUE(store.SaveDefaultRAVectors());
  ASSERT_TRUE(SetISMReassignmentVector("60 x Water (NA: 1.2)", "f = 200 mm", "Circular", 7, user));
  // Numbers appear with 15 significant digits of the float's exact value, so 0.1f reads
  // 0.100000001490116. This is enough to get the same float back.
  const std::string expected =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<RAVectors>\n"
      "  <Property Objective=\"60 x Water (NA: 1.2)\" Lens=\"f = 200 mm\" Polarisation=\"Circular\" "
      "Scanner=\"Piezo\">\n" +
      ExpectedSet("true", 1, "0.100000001490116", "-2.5") +
      ExpectedSet("false", 23, "9.99999997475243E-7", "1234.5") + "  </Property>\n</RAVectors>\n";
  EXPECT_EQ(ReadFileText(File()), expected);

  // A new run reads both sets back.
  ResetISMDefaultReassignment();
  TReassignmentVector f{}, u{};
  // The flag here runs opposite to the one of the store's methods: false yields the factory set,
  // true the user's. Identities 6 and 1 find what was written under 7, as all three are Piezo.
  ASSERT_TRUE(GetISMReassignmentVector("60 x Water (NA: 1.2)", "f = 200 mm", "Circular", 6, false, f));
  ASSERT_TRUE(GetISMReassignmentVector("60 x Water (NA: 1.2)", "f = 200 mm", "Circular", 1, true, u));
  EXPECT_EQ(f, factory);
  EXPECT_EQ(u, user);
}

TEST_F(ISMDefaultReassignmentTest, WritingOverASetKeepsItsPlaceAndNumbersItsEntries) {
  // Four entries of odd numbers among other children; the second Data is the one overwritten.
  Write("<RAVectors>" +
        Property("O", "Linear", "Tovasel",
                 Set(" IsDefault=\"true\"", Entry("5", "1", "1")) +
                     Set(" IsDefault=\"false\"",
                         Entry("9", "1", "1") + "<Note/>" + Entry("9", "2", "2") + Entry("1", "3", "3")) +
                     "<After/>") +
        "</RAVectors>");
  TReassignmentVector v{};
  // Pixel n gets (n, -n), so a swapped axis or a shifted entry cannot go unnoticed.
  for (size_t k = 0; k < v.size(); ++k) v[k] = {static_cast<float>(k + 1), -static_cast<float>(k + 1)};
  TISMDefaultReassignment store;
  ASSERT_TRUE(store.SetReassignment("O", "L1", "Linear", 9, v, false));
  const pugi::xml_node property = store.DataNode("O", "L1", "Linear", "Tovasel");
  const pugi::xml_node user = property.child("Data").next_sibling("Data");
  ASSERT_TRUE(user);
  // The set was overwritten where it stood, not removed and appended behind After.
  EXPECT_STREQ(user.next_sibling().name(), "After");
  // Existing entries are reused in document order and renumbered: 9, 9, 1 become 1, 2, 3, with
  // Note still between the first two. Entries 4 to 23 are added after them.
  EXPECT_STREQ(user.child("Note").next_sibling().attribute("Idx").value(), "2");
  int32_t idx = 0;
  for (pugi::xml_node e : user.children("Entry")) {
    ++idx;
    EXPECT_EQ(e.attribute("Idx").as_int(), idx);
    EXPECT_EQ(e.attribute("X").as_float(), static_cast<float>(idx));
  }
  EXPECT_EQ(idx, 23);
  TReassignmentVector back{};
  ASSERT_TRUE(store.GetReassignment("O", "L1", "Linear", 9, back));
  EXPECT_EQ(back, v);
  TReassignmentVector factory{};
  ASSERT_TRUE(store.GetReassignment("O", "L1", "Linear", 9, true, factory));
  // Pixel 5 of the factory set keeps its old value, so writing the user set did not touch its
  // neighbour.
  EXPECT_EQ(factory[4], (TPointF{1, 1}));
}

TEST_F(ISMDefaultReassignmentTest, RemovingTheUserSet) {
  Write(kConfigurations);
  TISMDefaultReassignment store;
  // False means that there was no user set to remove, whether the configuration has only a factory
  // set or does not exist.
  EXPECT_FALSE(store.RemoveUserReassignment("FactoryOnly", "L1", "Linear", 9));
  EXPECT_FALSE(store.RemoveUserReassignment("Missing", "L1", "Linear", 9));
  ASSERT_TRUE(store.RemoveUserReassignment("Both", "L1", "Linear", 7));
  TReassignmentVector v{};
  EXPECT_FALSE(store.GetReassignment("Both", "L1", "Linear", 7, false, v));
  // With the user set gone, the read without a flag falls back to the factory set, whose marker is
  // 2.
  EXPECT_TRUE(store.GetReassignment("Both", "L1", "Linear", 7, v));
  EXPECT_EQ(v[1].X, 2);
  ASSERT_TRUE(store.RemoveUserReassignment("UserOnly", "L1", "Linear", 9));
  // Removing the last set leaves the Property element in place, without children.
  const pugi::xml_node emptied = store.DataNode("UserOnly", "L1", "Linear", "Tovasel");
  ASSERT_TRUE(emptied);
  EXPECT_FALSE(emptied.first_child());
  // Not written until saved.
  EXPECT_EQ(ReadFileText(File()), kConfigurations);
}

}  // namespace
}  // namespace vsk::test

// The data browser without its window: the value registry and the match rule of the search,
// the reading of folder items (catalog choice, header values, device state, pictures), and the
// load and search threads with their hand-over through the call queue.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "data/TextFormats.h"
#include "overview/DataBrowserThreads.h"
#include "overview/FolderEntries.h"
#include "overview/SearchParams.h"
#include "tests/data/TestFolder.h"
#include "tests/overview/BrowserTree.h"
#include "tests/overview/OverviewTestSupport.h"

namespace vsk::test {

namespace {

namespace fs = std::filesystem;

// The registry of value names is shared by the whole process, so it is reset on both sides of each
// test. Without the reset afterwards, a name registered here would change the types and the counts
// that later tests see.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override { ResetParamRegistry(); }
  void TearDown() override { ResetParamRegistry(); }
};

TEST_F(Registry, StartsWithItsNamesAndTheLastRegistrationWins) {
  EXPECT_EQ(GlobalFirstNames(),
            (std::vector<std::string>{"Name", "Rating", "Comment", "MeasurementType", "Fluorophores",
                                      "DecayResolution", "Sync rate", "X position", "Y position"}));
  const TParamEntry decay = TypeByParamName("DecayResolution");
  EXPECT_EQ(decay.SType, spFloat);
  EXPECT_EQ(decay.VUnit, "ps");
  // The factor turns the stored value into the shown one: 2.5e-11 times 1e12 gives 25 in the unit
  // "ps".
  EXPECT_FLOAT_EQ(decay.VOOM, 1e12f);
  EXPECT_EQ(TypeByParamName("Sync rate").SType, spInteger);

  // Registering a known name again replaces its type and its unit together; no second entry is
  // made.
  RegisterParamType("Sync rate", spFloat, "Hz", 1);
  EXPECT_EQ(TypeByParamName("Sync rate").SType, spFloat);
  EXPECT_EQ(TypeByParamName("Sync rate").VUnit, "Hz");

  // Another letter case is another name to the registry, but not to the names listed first.
  RegisterParamType("SYNC RATE", spString);
  EXPECT_EQ(TypeByParamName("SYNC RATE").SType, spString);
  EXPECT_EQ(TypeByParamName("Sync rate").SType, spFloat);
  RegisterGlobalFirst("sync RATE");
  RegisterGlobalFirst("Laser.Power");
  // Nine names plus one: "sync RATE" differs from the listed "Sync rate" only in letter case and
  // is dropped, so "Laser.Power" alone is appended.
  EXPECT_EQ(GlobalFirstNames().size(), 10u);
  EXPECT_EQ(GlobalFirstNames().back(), "Laser.Power");

  // A name that was never registered is no error. It gives a default entry whose empty name tells
  // it apart, and whose factor of 1 leaves a number as it is.
  const TParamEntry unknown = TypeByParamName("nothing");
  EXPECT_TRUE(unknown.Name.empty());
  EXPECT_EQ(unknown.SType, spUnknown);
  EXPECT_EQ(unknown.VOOM, 1.0f);
}

// The four threads register the same 200 names with two competing types and look one up in
// between. Which type wins depends on the timing, so only the counts are checked.
TEST_F(Registry, RegistersFromManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) {
        RegisterParamType("P" + std::to_string(i), t % 2 ? spFloat : spString);
        RegisterGlobalFirst("P" + std::to_string(i));
        (void)TypeByParamName("P1");
      }
    });
  for (auto& t : threads) t.join();
  // A name registered by four threads still counts once: 11 names are there after the reset and P0
  // to P199 add 200. The list of first names starts with 9 and grows by the same 200.
  EXPECT_EQ(RegisteredParamNames().size(), 11u + 200u);
  EXPECT_EQ(GlobalFirstNames().size(), 9u + 200u);
}

// One folder's values as the reading gives them.
std::unique_ptr<TFolderEntry> Folder(int32_t Rating, std::string Comment) {
  auto e = std::make_unique<TFolderEntry>();
  e->FRating = Rating;
  e->Comment = std::move(Comment);
  // The text is what a hit shows, the number is what a numeric comparison uses. The flag chooses
  // between them, so the 0 given with a text value has no meaning.
  auto add = [&](std::string caption, std::string value, bool num, double n) {
    auto d = std::make_unique<TDeviceEntry>();
    d->Caption = std::move(caption);
    d->Value = std::move(value);
    d->UseNumValue = num;
    d->NumValue = n;
    e->DevEntries.push_back(std::move(d));
  };
  add("Name", "Cells_01", false, 0);
  // The number is in seconds although the text is in picoseconds, just as the reading of a header
  // leaves it.
  add("DecayResolution", "25.0 ps", true, 2.5e-11);
  add("Sync rate", "40000000.0 Hz", true, 4e7);
  add("MeasurementType", "FLIM", false, 0);
  return e;
}

TEST(SearchMatch, TheRulesOfEachKindOfValue) {
  // The values are compared for failing cases too, because a folder that does not match can
  // already have collected some.
  struct Case {
    const char* Name;
    int32_t Rating;
    const char* Comment;
    std::vector<TSearchParam> Params;
    bool Match;
    std::vector<std::string> Vals;
  };
  // The float 1e12f is really 999999995904, so this quotient is about 2.50000001e-11 and not the
  // 2.5e-11 of the folder. The equality rule has to accept that small difference, or a value typed
  // in ps would not be found.
  const double shownDecay = 25.0 / double(1e12f);  // as the float editor gives it
  // A rating typed as a word counts as -1, and a missing rating is stored as -2. The latter is
  // compared like any other number, so it is smaller than 0 but not equal to 0. Text is compared
  // without regard to letter case, which is why "b" sorts after "A". For numbers, "contains" means
  // equal, and a word such as "fast" counts as 0, so 4e7 is greater than it.
  const std::vector<Case> cases = {
      {"no parameters", 0, "", {}, true, {}},
      {"rating greater", 3, "", {{"Rating", reGreaterThan, spRating, 2}}, true, {"3"}},
      {"rating not greater", 2, "", {{"Rating", reGreaterThan, spRating, 2}}, false, {}},
      {"rating smaller", 1, "", {{"Rating", reSmallerThan, spRating, 2}}, true, {"1"}},
      {"rating contains is equal", 2, "", {{"Rating", reContains, spRating, 2}}, true, {"2"}},
      {"rating as a word gives -1", -1, "", {{"Rating", reEqual, spString, "many"}}, true, {"-1"}},
      {"no rating attribute is below 0", -2, "", {{"Rating", reSmallerThan, spRating, 0}}, true, {"-2"}},
      {"no rating attribute is never 0", -2, "", {{"Rating", reEqual, spRating, 0}}, false, {}},
      {"comment contains, any case",
       0,
       "Good Cells",
       {{"Comment", reContains, spString, "CELL"}},
       true,
       {"Good Cells"}},
      {"empty search text is contained in nothing",
       0,
       "Good",
       {{"Comment", reContains, spString, ""}},
       false,
       {}},
      {"equal empty finds no comment", 0, "", {{"Comment", reEqual, spString, ""}}, true, {""}},
      {"comment sorts after", 0, "b", {{"Comment", reGreaterThan, spString, "A"}}, true, {"b"}},
      {"comment sorts before", 0, "b", {{"Comment", reSmallerThan, spString, "A"}}, false, {}},
      {"decay typed in ps", 0, "", {{"DecayResolution", reEqual, spFloat, shownDecay}}, true, {"25.0 ps"}},
      {"decay as text", 0, "", {{"DecayResolution", reEqual, spString, "2.5E-11"}}, true, {"25.0 ps"}},
      {"numbers: contains is equal",
       0,
       "",
       {{"Sync rate", reContains, spInteger, 4e7}},
       true,
       {"40000000.0 Hz"}},
      {"numbers: greater", 0, "", {{"Sync rate", reGreaterThan, spInteger, 1e7}}, true, {"40000000.0 Hz"}},
      {"numbers: equal is not greater", 0, "", {{"Sync rate", reGreaterThan, spInteger, 4e7}}, false, {}},
      {"numbers: a word is 0",
       0,
       "",
       {{"Sync rate", reGreaterThan, spString, "fast"}},
       true,
       {"40000000.0 Hz"}},
      {"text value contains", 0, "", {{"MeasurementType", reContains, spString, "li"}}, true, {"FLIM"}},
      {"unknown name", 0, "", {{"Laser.Power", reEqual, spUnknown, "1"}}, false, {}},
      {"names are exact", 0, "", {{"measurementtype", reEqual, spString, "FLIM"}}, false, {}},
      {"all must hold, in order",
       4,
       "x",
       {{"Rating", reGreaterThan, spRating, 3}, {"Name", reContains, spString, "cells"}},
       true,
       {"4", "Cells_01"}},
      {"the first that fails ends it",
       4,
       "x",
       {{"Rating", reGreaterThan, spRating, 3}, {"Name", reEqual, spString, "other"}},
       false,
       {"4"}},
  };
  for (const Case& c : cases) {
    // Each case gets a new folder, since the match writes the values it collects into the entry
    // itself.
    auto e = Folder(c.Rating, c.Comment);
    EXPECT_EQ(MatchSearchParams(*e, c.Params), c.Match) << c.Name;
    // The values stand in the order of the parameters and stop before the first one that fails.
    // With rating 4 and a wrong name the list is "4" alone; with a wrong rating first it is empty.
    EXPECT_EQ(e->FSearchVals, c.Vals) << c.Name;
  }
}

// Reading a header registers the names and types it meets, so these tests need the registry reset
// just as the registry's own tests do.
class Reading : public ::testing::Test {
 protected:
  void SetUp() override { ResetParamRegistry(); }
  void TearDown() override { ResetParamRegistry(); }

  // The folder is split into parent and name, as an entry wants them. The names are collected only
  // when a list is passed.
  std::unique_ptr<TFolderEntry> Read(const fs::path& Dir, TNameList* Names = nullptr, bool Search = false) {
    auto e = NewFolderEntry(Dir.parent_path().string(), Dir.filename().string());
    // The second argument is the rating an entry keeps if its catalog gives none: 0 for browsing,
    // and -2 for the search, which has to tell "no rating" from a rating of 0.
    ReadMeasurementFolder(*e, Search ? -2 : 0, Search, Names);
    return e;
  }
  std::string Value(const TFolderEntry& e, const char* caption) {
    const TDeviceEntry* d = e.GetDevEntryByName(caption);
    // A missing value gets a text of its own, so that it cannot be mistaken for a value that is
    // present but empty.
    return d ? d->Value : "<none>";
  }
  TTempFolder Tmp;
};

// Each data file carries its own name as "MeasurementType", so the value that comes back tells
// which file was opened.
TEST_F(Reading, TheCatalogChoosesOneDataFile) {
  struct Case {
    const char* Name;
    std::vector<TCatalogObject> Objects;
    std::string Read;  // the file whose header gives "MeasurementType"; empty: none
  };
  // The first per-pixel file is taken, but the last time-tagged one: of c.sdvr and d.sdvr it is c,
  // of a.wjf and c.wjf it is c again. An object whose name contains a path is passed over, even if
  // its type would win.
  const std::vector<Case> cases = {
      {"per-pixel file wins",
       {{"a.dvdat", "TVMRBitmap"},
        {"b.wjf", "VMRWJFFile"},
        {"c.sdvr", "VMRSDVRFile"},
        {"d.sdvr", "VMRSDVRFile"}},
       "c.sdvr"},
      {"else the last time-tagged file",
       {{"a.wjf", "VMRWJFFile"}, {"b.dvdat", "TVMRCurve"}, {"c.wjf", "VMRWJFFile"}},
       "c.wjf"},
      {"else the first object", {{"a.dvdat", "TVMRCurve"}, {"b.dvdat", "TVMRBitmap"}}, "a.dvdat"},
      {"a name leaving the folder is never read",
       {{"../outside.sdvr", "VMRSDVRFile"},
        {"sub/inner.sdvr", "VMRSDVRFile"},
        {"/abs.sdvr", "VMRSDVRFile"},
        {"a.dvdat", "TVMRCurve"}},
       "a.dvdat"},
      {"no objects", {}, ""},
  };
  int n = 0;
  fs::create_directories(Tmp.Path() / "ws");
  // This file lies exactly where "../outside.sdvr" leads from each case's folder, and it has a
  // valid header. If the name were followed, its value would appear; a file that did not exist
  // would prove nothing.
  WriteHeaderFile(Tmp.Path() / "ws" / "outside.sdvr", "DVSDVR",
                  {{"MeasurementType", htAnsiString, "outside"}});
  for (const Case& c : cases) {
    // A folder for each case keeps the catalogs and files of one case away from the next.
    const fs::path dir = Tmp.Path() / "ws" / ("M" + std::to_string(n++));
    fs::create_directories(dir / "sub");
    for (const char* name :
         {"a.dvdat", "b.dvdat", "a.wjf", "b.wjf", "c.wjf", "c.sdvr", "d.sdvr", "sub/inner.sdvr"}) {
      const std::string ext = fs::path(name).extension().string();
      const std::string_view magic = ext == ".wjf" ? "DVTTTR" : ext == ".sdvr" ? "DVSDVR" : "DVDATA";
      WriteHeaderFile(dir / name, magic, {{"MeasurementType", htAnsiString, std::string(name)}});
    }
    WriteText(dir / "index.dvcat", CatalogText("3", "", c.Objects));
    auto e = Read(dir);
    // The rating comes from the catalog alone, so it is there even when no data file was chosen.
    EXPECT_EQ(e->FRating, 3) << c.Name;
    EXPECT_EQ(Value(*e, "MeasurementType"), c.Read.empty() ? "<none>" : c.Read) << c.Name;
  }
}

// Both halves keep to one rule: what was read before a failure stays in the entry, and what
// depends on the failed part stays at its default.
TEST_F(Reading, TheMagicFollowsTheExtensionAndBrokenCatalogsKeepWhatWasRead) {
  const fs::path dir = Tmp.Path() / "M";
  fs::create_directories(dir);
  // A per-pixel file that carries a data object's magic does not read.
  WriteHeaderFile(dir / "x.SDVR", "DVDATA", {{"MeasurementType", htAnsiString, "FLIM"}});
  // The upper-case extension still makes this a per-pixel file, for which "DVDATA" is the wrong
  // magic.
  WriteText(dir / "index.dvcat", CatalogText("4", "Nice", {{"x.SDVR", "VMRSDVRFile"}}));
  auto e = Read(dir);
  EXPECT_EQ(e->FRating, 4);
  EXPECT_EQ(e->Comment, "Nice");
  // The refused header leaves neither a header object nor values, while the rating and comment of
  // the catalog remain.
  EXPECT_EQ(e->FH, nullptr);
  EXPECT_TRUE(e->DevEntries.empty());

  struct Case {
    const char* Name;
    std::string Text;
    int32_t Rating;
    const char* Comment;
  };
  // A document that breaks off gives nothing at all: the Rating="5" at its start is not taken
  // over. A Comment element that holds another element instead of text gives an empty comment, but
  // the rating of 2 beside it counts.
  const std::vector<Case> cases = {
      {"no rating attribute", CatalogText(std::nullopt, "c", {}), 0, "c"},
      {"rating not a number", CatalogText("lots", "", {}), 0, ""},
      {"not XML", "<VMRCatalog Rating=\"5\"><Comment>x", 0, ""},
      {"comment not text", "<VMRCatalog Rating=\"2\"><Comment><b/></Comment></VMRCatalog>", 2, ""},
      {"empty file", "", 0, ""},
  };
  for (const Case& c : cases) {
    // The same catalog file is overwritten for each case, and both readings below see the same
    // text.
    WriteText(dir / "index.dvcat", c.Text);
    auto f = Read(dir);
    EXPECT_EQ(f->FRating, c.Rating) << c.Name;
    EXPECT_EQ(f->Comment, c.Comment) << c.Name;
    EXPECT_TRUE(f->DevEntries.empty()) << c.Name;
    auto s = Read(dir, nullptr, true);
    // The search keeps its -2 where no rating could be found, which holds for the missing
    // attribute, the broken document and the empty file. The rating "lots" is the exception: the
    // attribute is there, so it becomes 0 and not -2. The first condition names this case because
    // its expected 0 would otherwise select -2.
    EXPECT_EQ(s->FRating, c.Name == std::string("rating not a number") || c.Rating ? c.Rating : -2) << c.Name;
  }
}

// One header with all kinds of tags: values taken over with a unit, values put together from
// several tags, and values left out because a tag is absent.
TEST_F(Reading, HeaderTagsBecomeNamedValues) {
  const double created = EncodeDateTime(2026, 12, 18, 11, 12, 7, 0);
  const fs::path dir = WriteMeasurement(Tmp.Path() / "Cells_01", 3,
                                        {{"MeasDesc_Resolution", htFloat8, 2.5e-11},
                                         {"TTResult_SyncRate", htInt8, int64_t(40000000)},
                                         {"MeasurementType", htAnsiString, "FLIM"},
                                         {"File_CreatingTime", htDateTime, TVarValue::DateTime(created)},
                                         {"ImgHdr_ScanDirection", htInt8, int64_t(2)},
                                         {"ImgHdr_X0", htFloat8, 10.0},
                                         {"ImgSamplePosX", htFloat8, 2.5},
                                         {"ImgHdr_Y0", htFloat8, -1.0},
                                         {"ImgHdr_PixX", htInt8, int64_t(256)},
                                         {"ImgHdr_PixResol", htFloat8, 0.5},
                                         {"ChromophoreCount", htInt8, int64_t(3)},
                                         {"Chromophore", htAnsiString, "Atto488", 0},
                                         {"Chromophore", htAnsiString, "Cy5", 2}});
  TNameList names;
  auto e = Read(dir, &names);
  ASSERT_NE(e->FH, nullptr);
  EXPECT_EQ(Value(*e, "DecayResolution"), "25.0 ps");
  // The number stays in the unit of the header; only the text is scaled.
  EXPECT_DOUBLE_EQ(e->GetDevEntryByName("DecayResolution")->NumValue, 2.5e-11);
  EXPECT_EQ(Value(*e, "Sync rate"), "40000000.0 Hz");
  EXPECT_EQ(Value(*e, "MeasurementType"), "FLIM");
  EXPECT_FALSE(e->GetDevEntryByName("MeasurementType")->UseNumValue);
  EXPECT_EQ(Value(*e, "Date"), "2026-12-18");
  EXPECT_EQ(Value(*e, "Time"), "11:12:07");
  // One tag gives two values. The number of "Date" is the bare day without its time, so that a
  // search for a day can be equal, while the entry's own time keeps both.
  EXPECT_DOUBLE_EQ(e->GetDevEntryByName("Date")->NumValue, EncodeDateTime(2026, 12, 18, 0, 0, 0, 0));
  EXPECT_DOUBLE_EQ(e->FTime, created);
  EXPECT_EQ(Value(*e, "Scan Direction"), "YZ");
  // The position is the sum of the image corner and the sample position, 10.0 + 2.5.
  EXPECT_EQ(Value(*e, "X position"), "12.5 \u00b5m");
  EXPECT_DOUBLE_EQ(e->GetDevEntryByName("X position")->NumValue, 12.5);
  // There is no "ImgSamplePosY", so nothing is added and the corner of -1.0 stands alone.
  EXPECT_EQ(Value(*e, "Y position"), "-1.0 \u00b5m");
  // The width is the number of pixels times the pixel size, 256 times 0.5. Without a pixel count
  // the value is left out, not shown as 0.
  EXPECT_EQ(Value(*e, "Width"), "128.0 \u00b5m");
  EXPECT_EQ(Value(*e, "Height"), "<none>");  // no "ImgHdr_PixY"
  // The count is 3 but index 1 has no tag. The gap is skipped and leaves no empty name between the
  // separators.
  EXPECT_EQ(Value(*e, "Fluorophores"), "Atto488;Cy5;");
  // Looking up a value in an entry minds the letter case, unlike the name list further down, which
  // finds "fluorophores" for "Fluorophores".
  EXPECT_EQ(e->GetDevEntryByName("decayresolution"), nullptr);
  EXPECT_EQ(e->GetDevEntryByName("Name"), nullptr);  // only the search adds it
  // The entry is a temporary that lives to the end of this statement, so the pointer into it must
  // not be kept.
  EXPECT_EQ(Read(dir, nullptr, true)->GetDevEntryByName("Name")->Value, "Cells_01");

  EXPECT_TRUE(names.Contains("fluorophores"));
  EXPECT_TRUE(names.Contains("Width"));
  // The type follows the kind of the tag, here an integer. It decides how the search treats the
  // name later.
  EXPECT_EQ(TypeByParamName("Sync rate").SType, spInteger);
  EXPECT_EQ(TypeByParamName("X position").SType, spFloat);
  EXPECT_EQ(TypeByParamName("Date").SType, spDate);
  EXPECT_EQ(TypeByParamName("Time").SType, spTime);
  EXPECT_EQ(TypeByParamName("Scan Direction").SType, spString);
  EXPECT_EQ(TypeByParamName("PixelResolution").VUnit, "\u00b5m/px");

  // A header with the sync rate as a float turns the name into a float one.
  const fs::path other = WriteMeasurement(Tmp.Path() / "Cells_02", 0, {{"TTResult_SyncRate", htFloat8, 2e7}});
  Read(other);
  // The last header read decides the type for the whole registry, even if other folders have the
  // value as an integer.
  EXPECT_EQ(TypeByParamName("Sync rate").SType, spFloat);
}

TEST_F(Reading, ScanDirectionsAndSizes) {
  struct Case {
    int64_t Direction;
    const char* Text;
  };
  // A direction outside the known ones, here 7, is shown as "XY".
  for (const Case& c : std::vector<Case>{{0, "XY"}, {1, "XZ"}, {2, "YZ"}, {7, "XY"}}) {
    const fs::path dir = WriteMeasurement(Tmp.Path() / ("D" + std::to_string(c.Direction)), 0,
                                          {{"ImgHdr_ScanDirection", htInt8, c.Direction},
                                           {"ImgHdr_PixY", htInt8, int64_t(10)},
                                           {"ImgHdr_PixResol", htFloat8, 0.25}});
    auto e = Read(dir);
    EXPECT_EQ(Value(*e, "Scan Direction"), c.Text) << c.Direction;
    // The text is marked as not numeric, so a search compares "XZ" and not the number 1 from the
    // header.
    EXPECT_FALSE(e->GetDevEntryByName("Scan Direction")->UseNumValue);
    // 10 pixels of 0.25 give 2.5. The width is missing because only "ImgHdr_PixY" was written.
    EXPECT_EQ(Value(*e, "Height"), "2.5 \u00b5m");
    EXPECT_EQ(Value(*e, "Width"), "<none>");
  }
}

TEST_F(Reading, TheDeviceStateGivesDeviceDotFieldValues) {
  // "DBDeviceName" goes before "Name" and "ValueString" before "Value", with the second of each
  // pair used when the first is absent. A device without either name gives the bare field name,
  // and elements other than Device and Field are ignored.
  const std::string state =
      "<DVAutomationValues>"
      "<Device DBDeviceName=\"Laser1\" Name=\"LDH\"><Field DBFieldName=\"Power\" Value=\"3\" ValueString=\"3 "
      "mW\"/>"
      "<Field DBFieldName=\"On\" Value=\"1\"/></Device>"
      "<Device Name=\"Pinhole\"><Field DBFieldName=\"Size\" Value=\"50\"/><Other/></Device>"
      "<Device><Field DBFieldName=\"Bare\" Value=\"x\"/></Device>"
      "<NotADevice><Field DBFieldName=\"No\"/></NotADevice>"
      "</DVAutomationValues>";
  const fs::path dir = WriteMeasurement(Tmp.Path() / "M", 0, {{"VMRDevice", htAnsiString, state}});
  TNameList names;
  auto e = Read(dir, &names);
  ASSERT_NE(e->DevXML, nullptr);
  // The name comes from "Laser1", not "LDH", and the value is the text with its unit, not the bare
  // "3".
  EXPECT_EQ(Value(*e, "Laser1.Power"), "3 mW");
  EXPECT_EQ(Value(*e, "Laser1.On"), "1");
  EXPECT_EQ(Value(*e, "Pinhole.Size"), "50");
  EXPECT_EQ(Value(*e, "Bare"), "x");
  EXPECT_EQ(Value(*e, "No"), "<none>");
  // The names are in the order of the document, and the list holds nothing else for this header.
  EXPECT_EQ(names.Names(), (std::vector<std::string>{"Laser1.Power", "Laser1.On", "Pinhole.Size", "Bare"}));
  EXPECT_EQ(TypeByParamName("Pinhole.Size").SType, spUnknown);
  const auto first = GlobalFirstNames();
  // Device fields are found by name but are not put among the names listed first.
  EXPECT_EQ(std::find(first.begin(), first.end(), "Pinhole.Size"), first.end());

  // A malformed device state is an error of the reading, which the threads deal with.
  const fs::path bad =
      WriteMeasurement(Tmp.Path() / "Bad", 0, {{"VMRDevice", htAnsiString, "<DVAutomation"}});
  auto b = NewFolderEntry(Tmp.Path().string(), "Bad");
  EXPECT_ANY_THROW(ReadMeasurementFolder(*b, 0, false, nullptr));
}

// The registry has an upper limit, but neither the browse's list nor the search may lose names
// because of it.
TEST_F(Reading, LargeDeviceStatesLeaveTheRegistryBoundedAndTheirFieldsSearchable) {
  // Three device states of 2000 fields each, every name new: more than the registry keeps.
  constexpr int kStates = 3, kFields = 2000;
  TNameList browse;
  std::vector<std::unique_ptr<TFolderEntry>> read;
  for (int m = 0; m < kStates; ++m) {
    std::string state = "<DVAutomationValues><Device DBDeviceName=\"D" + std::to_string(m) + "\">";
    for (int f = 0; f < kFields; ++f)
      state += "<Field DBFieldName=\"F" + std::to_string(f) + "\" Value=\"" + std::to_string(f) + "\"/>";
    state += "</Device></DVAutomationValues>";
    const fs::path dir =
        WriteMeasurement(Tmp.Path() / ("M" + std::to_string(m)), 0, {{"VMRDevice", htAnsiString, state}});
    read.push_back(Read(dir, &browse));
  }
  EXPECT_LE(RegisteredParamNames().size(), kMaxParamNames);
  // The browse's own list keeps every name it met, in order, whatever their letter case.
  ASSERT_EQ(browse.Count(), kStates * kFields);
  EXPECT_EQ(browse.Names().back(), "D2.F1999");
  // There are 6000 names, so the last has index 5999. It is found in another letter case as well.
  EXPECT_EQ(browse.IndexOf("d2.f1999"), kStates * kFields - 1);
  // A name that differs only in letter case counts as a duplicate, and the result false says that
  // nothing was added.
  EXPECT_FALSE(browse.Add("D0.f0"));
  // "D0.F1" had index 1; once it is gone, "D0.F2" moves from 2 to 1. The index has to follow, not
  // just the list.
  EXPECT_TRUE(browse.Remove("d0.F1"));
  EXPECT_EQ(browse.IndexOf("D0.F2"), 1) << "the names after a removed one move up";
  EXPECT_FALSE(browse.Contains("D0.F1"));
  // A field the registry no longer took is still found when its name is typed.
  EXPECT_EQ(TypeByParamName("D2.F1999").SType, spUnknown);
  // The unknown type is what the registry gives for such a name. The match then works on the
  // folder's own values, so the full registry does not matter.
  TSearchParam last{"D2.F1999", reEqual, spUnknown, TVarValue(std::string("1999"))};
  EXPECT_TRUE(MatchSearchParams(*read.back(), {last}));
  // The header's own names still get their types once it is full.
  const fs::path typed = WriteMeasurement(Tmp.Path() / "Z", 0, {{"ImgHdr_Z0", htFloat8, 2.5}});
  // The browse's list already holds 6000 names here, and the registry has taken all it will of the
  // device fields.
  Read(typed, &browse);
  EXPECT_EQ(TypeByParamName("Z position").SType, spFloat);
  EXPECT_EQ(TypeByParamName("Z position").VUnit, "\u00b5m");
}

// The kind of a folder decides where its picture comes from: "index.png" for a measurement,
// ".Overview.png" for a workspace, and a drawn symbol for a plain folder.
TEST_F(Reading, PicturesByKind) {
  const fs::path m = WriteMeasurement(Tmp.Path() / "M", 0, {});
  WritePicture(m / "index.png", 0xff20c040);
  const fs::path o = Tmp.Path() / "W";
  fs::create_directories(o);
  WriteText(o / ".Overview.dvov", "DVOVER");
  WritePicture(o / ".Overview.png", 0xff2040c0);
  const fs::path f = Tmp.Path() / "F";
  fs::create_directories(f);
  const fs::path broken = WriteMeasurement(Tmp.Path() / "B", 0, {});
  WriteText(broken / "index.png", "not a picture");

  auto em = NewFolderEntry(Tmp.Path().string(), "M");
  auto eo = NewFolderEntry(Tmp.Path().string(), "W");
  auto ef = NewFolderEntry(Tmp.Path().string(), "F");
  auto eb = NewFolderEntry(Tmp.Path().string(), "B");
  // The kind is known as soon as the entry is made, before pictures or values are loaded.
  EXPECT_EQ(em->EntryType, etMeasurement);
  EXPECT_EQ(eo->EntryType, etOverview);
  EXPECT_EQ(ef->EntryType, etFolder);
  EXPECT_EQ(em->FPathName, (Tmp.Path() / "M").string() + "/");
  for (auto* e : {em.get(), eo.get(), ef.get(), eb.get()}) LoadEntryPictures(*e);

  EXPECT_EQ(em->FIcon.size(), QSize(128, 128));
  EXPECT_EQ(em->FIcon.pixel(0, 0), 0xff20c040u);
  // The corners show that the picture fills the whole icon without a border; the small one is
  // checked at x = 31 of its 32 pixels.
  EXPECT_EQ(em->FIcon.pixel(127, 127), 0xff20c040u);
  EXPECT_EQ(em->FSmallIcon.pixel(31, 0), 0xff20c040u);
  EXPECT_EQ(eo->FIcon.pixel(64, 64), 0xff2040c0u);
  const double now = NowAsDateTime();
  // Times are counted in days, so 1.0 / 24 allows a difference of one hour.
  EXPECT_NEAR(em->FTime, now, 1.0 / 24);
  EXPECT_NEAR(ef->FTime, now, 1.0 / 24);
  // A plain folder: black with the folder symbol at half size in the middle of the large one.
  EXPECT_EQ(ef->FIcon.pixel(4, 4), 0xff000000u);
  EXPECT_NE(ef->FIcon.pixel(64, 64), 0xff000000u);
  // The symbol at half size covers 32 to 95 in both directions. The point (64, 64) lies within it,
  // while (64, 20) lies above it and has to stay black.
  EXPECT_EQ(ef->FIcon.pixel(64, 20), 0xff000000u);
  // A broken picture leaves blank pictures and no time.
  EXPECT_TRUE(eb->FIcon.isNull());
  EXPECT_EQ(eb->FTime, 0);
  // The search draws the picture without a time.
  auto es = NewFolderEntry(Tmp.Path().string(), "M");
  LoadEntryPictures(*es, false);
  EXPECT_EQ(es->FIcon.pixel(9, 9), 0xff20c040u);
  EXPECT_EQ(es->FTime, 0);
  // A folder that does not exist gives the time 0 and does not throw.
  EXPECT_EQ(GetFolderDate((Tmp.Path() / "missing").string()), 0);

  // A larger picture with two halves and a half-transparent band is stretched over both sizes.
  QImage two(300, 200, QImage::Format_ARGB32);
  two.fill(0xffff0000);
  for (int y = 0; y < 200; ++y)
    for (int x = 150; x < 300; ++x) two.setPixel(x, y, y < 100 ? 0xff0000ffu : 0x800000ffu);
  const fs::path big = WriteMeasurement(Tmp.Path() / "Big", 0, {});
  ASSERT_TRUE(two.save(QString::fromStdString((big / "index.png").string()), "PNG"));
  auto eg = NewFolderEntry(Tmp.Path().string(), "Big");
  LoadEntryPictures(*eg);
  EXPECT_EQ(eg->FIcon.pixel(10, 10), 0xffff0000u);
  // Pixel 117 of 128 comes from about column 274 of 300, in the right half. Row 120 in the next
  // check comes from about row 187 of 200, in the half-transparent part, whose alpha has to
  // survive the scaling. All points lie well away from the edges, where smoothing could mix
  // colours.
  EXPECT_EQ(eg->FIcon.pixel(117, 10), 0xff0000ffu);
  EXPECT_EQ(qAlpha(eg->FIcon.pixel(117, 120)), 0x80);
  EXPECT_EQ(eg->FSmallIcon.pixel(2, 2), 0xffff0000u);
  EXPECT_EQ(eg->FSmallIcon.pixel(29, 2), 0xff0000ffu);
}

TEST(LoadThreads, ShareTheItemsOfAFolder) {
  struct Case {
    int32_t Items;
    std::vector<int32_t> Shares;
  };
  // The rows fit a share of n / 8 + 1 in whole numbers, with the last thread taking the rest. For
  // 71 items that is 9, so seven threads take 63 and the eighth takes 8; 1000 items give 126 each
  // and 118 at the end. There are never more than eight threads here, and none for an empty
  // folder.
  const std::vector<Case> cases = {{0, {}},
                                   {1, {1}},
                                   {5, {1, 1, 1, 1, 1}},
                                   {8, {2, 2, 2, 2}},
                                   {16, {3, 3, 3, 3, 3, 1}},
                                   {20, {3, 3, 3, 3, 3, 3, 2}},
                                   {71, {9, 9, 9, 9, 9, 9, 9, 8}},
                                   {1000, {126, 126, 126, 126, 126, 126, 126, 118}}};
  for (const Case& c : cases) EXPECT_EQ(LoadThreadShares(c.Items), c.Shares) << c.Items;
}

TEST(SearchWhere, LongFoldersShowTheirEnd) {
  // The flag starts as true so that the first check shows it is also cleared for a short text, not
  // only set for a long one.
  bool right = true;
  const std::string fifty(50, 'a');
  EXPECT_EQ(SearchFolderText(fifty, right), fifty);
  EXPECT_FALSE(right);
  // 60 characters are too many: the first 9 go, and the last 51 stay behind the dots.
  const std::string sixty = std::string(9, 'x') + std::string(51, 'b');
  EXPECT_EQ(SearchFolderText(sixty, right), "..." + std::string(51, 'b'));
  EXPECT_TRUE(right);
  // Characters, not bytes.
  const std::string umlauts = std::string(48, 'a') + "\u00e4\u00f6";
  EXPECT_EQ(SearchFolderText(umlauts, right), umlauts);
  EXPECT_FALSE(right);
}

// A tree of workspaces, measurement and plain folders with a link loop and a hostile catalog.
class SearchTree : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetParamRegistry();
    Root = Tmp.Path() / "data";
    const fs::path ws = Root / "WS_A";
    fs::create_directories(ws);
    WriteText(ws / ".Overview.dvov", "DVOVER");
    WriteMeasurement(ws / "M_25", 3, {{"MeasDesc_Resolution", htFloat8, 2.5e-11}});
    WriteMeasurement(ws / "M_16", 1, {{"MeasDesc_Resolution", htFloat8, 1.6e-11}});
    WritePicture(ws / "M_25" / "index.png", 0xffff0000);
    // Below a measurement folder nothing is searched.
    WriteMeasurement(ws / "M_25" / "Inner", 0, {{"MeasDesc_Resolution", htFloat8, 2.5e-11}});
    // This measurement lies two plain folders down, so it is found only if the search goes on
    // below folders that are no measurements.
    WriteMeasurement(Root / "Plain" / "Deeper" / "M_deep", 5, {{"MeasDesc_Resolution", htFloat8, 2.5e-11}});
    // Following this link would lead the walk round in circles, and following the next one would
    // report the workspace's measurements a second time.
    fs::create_directory_symlink(Root, Root / "Plain" / "loop");
    fs::create_directory_symlink(Root / "WS_A", Root / "Plain" / "linked_ws");
    // A catalog naming a file outside its folder.
    // A device state that does not parse: the search skips the folder.
    WriteMeasurement(ws / "M_bad", 2, {{"VMRDevice", htAnsiString, "<DVAutomationValues><Device"}});
    fs::create_directories(Root / "Hostile");
    // The file holds the very resolution that a test searches for. If the catalog's
    // "../secret.sdvr" were followed, "Hostile" would turn up among those hits.
    WriteHeaderFile(Root / "secret.sdvr", "DVSDVR", {{"MeasDesc_Resolution", htFloat8, 2.5e-11}});
    WriteText(Root / "Hostile" / "index.dvcat", CatalogText("0", "", {{"../secret.sdvr", "VMRSDVRFile"}}));
  }
  void TearDown() override { ResetParamRegistry(); }

  struct TRun {
    std::vector<std::string> Hits;
    // These lists stay in the order of arrival while the hits are sorted at the end, so equal
    // indexes need not belong to the same folder.
    std::vector<std::vector<std::string>> Vals;
    int Heartbeats = 0;
    std::vector<std::string> Folders;
    int Finished = 0;
  };
  // Runs one whole search on its own thread and gathers what it reports. The queue is declared
  // before the thread, so it is destroyed after it.
  TRun Search(std::vector<TSearchParam> Params) {
    TSyncQueue queue;
    TRun run;
    TSearchThread t(queue);
    t.BaseFolder = Root.string();
    for (auto& p : Params) t.AddSearchParam(p.Parameter, p.Relation, p.ValueType, p.Value);
    const std::thread::id gui = std::this_thread::get_id();
    t.OnResult = [&](std::unique_ptr<TFolderEntry> e) {
      // The handlers have to run on the thread that started the search, as a window needs it,
      // although the walk itself runs on another.
      EXPECT_EQ(std::this_thread::get_id(), gui);
      // A null entry is no hit but a sign that the search is still running, so it must not be
      // dereferenced.
      if (!e) {
        ++run.Heartbeats;
        return;
      }
      run.Hits.push_back(e->ShortName());
      run.Vals.push_back(e->SearchVals());
    };
    t.OnFolder = [&](const std::string& f) { run.Folders.push_back(f); };
    t.OnFinish = [&](TSearchThread*) { ++run.Finished; };
    t.Start();
    // The test's thread is the one that runs the handlers, so the queued calls are carried out
    // during this wait. Afterwards the results are complete.
    t.WaitFor();
    // The order in which a directory gives its entries is not fixed.
    std::sort(run.Hits.begin(), run.Hits.end());
    return run;
  }
  TTempFolder Tmp;
  fs::path Root;
};

TEST_F(SearchTree, FindsMeasurementFoldersByTheirValues) {
  const TRun run = Search({{"DecayResolution", reEqual, spFloat, 25.0 / double(1e12f)}});
  EXPECT_EQ(run.Hits, (std::vector<std::string>{"M_25", "M_deep"}));
  // Both hits have the same resolution, so it does not matter which of them came first.
  EXPECT_EQ(run.Vals.front(), std::vector<std::string>{"25.0 ps"});
  EXPECT_EQ(run.Finished, 1);
  // The walk reports every folder it enters and goes back to the parent afterwards.
  EXPECT_EQ(run.Folders.front(), Root.string());
  EXPECT_EQ(run.Folders.back(), Root.string());

  const TRun all = Search({});
  // Without parameters each readable measurement is a hit. "M_bad" is missing because of its
  // device state and "Inner" because it lies within a measurement.
  EXPECT_EQ(all.Hits, (std::vector<std::string>{"Hostile", "M_16", "M_25", "M_deep"}));
  const TRun rated = Search({{"Rating", reGreaterThan, spRating, 2}});
  EXPECT_EQ(rated.Hits, (std::vector<std::string>{"M_25", "M_deep"}));
  // "M_bad" would fit this text too, but a folder that is skipped is not matched at all.
  const TRun named = Search({{"Name", reContains, spString, "m_"}});
  // "Hostile" has no readable header and so no "Name".
  EXPECT_EQ(named.Hits, (std::vector<std::string>{"M_16", "M_25", "M_deep"}));
}

// Four folders would match without parameters. Ending the search from within the first hit must
// keep the others back, as well as the final call that a window would take for a completed search.
TEST_F(SearchTree, AStoppedSearchEndsWithoutItsFinishCall) {
  TSyncQueue queue;
  TSearchThread t(queue);
  t.BaseFolder = Root.string();
  int hits = 0, finished = 0;
  t.OnResult = [&](std::unique_ptr<TFolderEntry> e) {
    if (e) {
      ++hits;
      t.Terminate();
    }
  };
  t.OnFinish = [&](TSearchThread*) { ++finished; };
  t.Start();
  t.WaitFor();
  EXPECT_EQ(hits, 1);
  EXPECT_EQ(finished, 0);
}

TEST_F(SearchTree, HeartbeatsWhileNothingMatches) {
  // A clock that moves 400 ms per look: every second folder that does not match beats.
  TSyncQueue queue;
  TSearchThread t(queue);
  // The clock is atomic because the thread under test may read it while the test's thread runs
  // too.
  std::atomic<uint32_t> clock{0};
  t.TickCount = [&] { return clock += 400; };
  t.BaseFolder = Root.string();
  // No folder of the tree has this comment, so the search has nothing but heartbeats to report.
  t.AddSearchParam("Comment", reEqual, spString, "nowhere");
  int beats = 0;
  t.OnResult = [&](std::unique_ptr<TFolderEntry> e) { beats += e == nullptr; };
  t.Start();
  t.WaitFor();
  // Only a lower bound is checked; how many folders fail depends on the tree, not on the rule
  // tested here.
  EXPECT_GE(beats, 1);
}

TEST_F(SearchTree, LoadThreadsFillTheirItemsAndAreCancelledBeforeTheyAreFreed) {
  const fs::path ws = Root / "WS_A";
  // The catalog is rewritten with rating 4 so that the value differs from the 1 written at the
  // start.
  WriteText(ws / "M_16" / "index.dvcat", CatalogText("4", "", {{"RawImage.sdvr", "VMRSDVRFile"}}));
  std::vector<std::unique_ptr<TFolderEntry>> items;
  // The folder that fails stands in the middle, so the one after it shows whether the thread goes
  // on.
  for (const char* n : {"M_25", "M_bad", "M_16"}) items.push_back(NewFolderEntry(ws.string(), n));
  TSyncQueue queue;
  TLoadEntriesThread t(queue);
  // The thread gets plain pointers while the list keeps the ownership. The items may be freed only
  // once the thread has ended.
  for (auto& e : items) t.ToInspect.push_back(e.get());
  std::vector<std::string> calls;
  TLogLines log;
  t.OnImagesDone = [&](TLoadEntriesThread* s) {
    EXPECT_EQ(s, &t);
    calls.push_back("images");
    EXPECT_EQ(items[0]->FIcon.pixel(5, 5), 0xffff0000u);
    // Pictures are loaded for the whole share first, so that a window can show them before the
    // slower reading of values. At this call the rating is still at its default.
    EXPECT_EQ(items[2]->FRating, 0);  // values come after the pictures
  };
  t.OnFinished = [&](TLoadEntriesThread*) { calls.push_back("finished"); };
  t.Start();
  t.WaitFor();
  EXPECT_EQ(calls, (std::vector<std::string>{"images", "finished"}));
  EXPECT_EQ(items[0]->FRating, 3);
  EXPECT_EQ(items[1]->FRating, 2);  // read as far as it goes
  EXPECT_EQ(items[2]->FRating, 4);  // a broken folder before it does not stop the share
  // The thread gathers the names it met in a list of its own, which is read here only after the
  // wait.
  EXPECT_TRUE(t.AddInfo.Contains("DecayResolution"));
  // The failure is reported once, with the folder's path, and does not reach the caller as an
  // exception.
  EXPECT_EQ(log.Count(glsWarn, "TLoadEntriesThread: " + (ws / "M_bad").string() + "/: device state: "), 1);

  // Terminated before its images call: no call reaches the window.
  TLoadEntriesThread c(queue);
  for (auto& e : items) c.ToInspect.push_back(e.get());
  c.OnImagesDone = [&](TLoadEntriesThread*) { calls.push_back("late"); };
  // The order matters: ended before it starts, the thread has no chance to queue a call.
  c.Terminate();
  c.Start();
  c.WaitFor();
  // The entries are freed only after the wait, when the thread can no longer touch them. The count
  // stays at the two calls of the first thread.
  items.clear();
  EXPECT_EQ(calls.size(), 2u);
}

}  // namespace

}  // namespace vsk::test

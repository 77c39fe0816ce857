// The clustering result and interface, and the sectioning parameters stored in a data object.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/ClusterResult.h"
#include "data/HeaderEntries.h"
#include "data/VMRCatalog.h"
#include "tests/data/CatalogFixture.h"
#include "tests/platform/ChildTest.h"
#include "ui/image/Cluster.h"
#include "ui/image/ISMSectioning.h"

namespace vsk {
namespace {

// Checks the clustering result, the clustering interface and the two sectioning parameter objects,
// first in memory and then through the header entries of a catalog's data object. The store tests
// share a fixture that fills one sectioning of each kind; they save these under frame 2 and load
// them into fresh objects. A text form of the sectionings lets the round trip compare a load in
// this process with one in a child process. The child gets the catalog folder and its output path
// from the two environment variables named here, and skips itself without them.
constexpr const char* kChildFolder = "VSK_ISMSEC_CHILD_FOLDER";
constexpr const char* kChildOutput = "VSK_ISMSEC_CHILD_OUTPUT";

// Values count up row by row from base, so a swapped or shifted cell shows in a comparison:
// Matrix(2, 2, 7) is {{7, 8}, {9, 10}}. Zero rows give an empty matrix whatever the column count.
TSingleMatrix Matrix(size_t rows, size_t columns, float base) {
  TSingleMatrix m(rows, std::vector<float>(columns));
  for (size_t r = 0; r < rows; ++r)
    for (size_t c = 0; c < columns; ++c) m[r][c] = base + static_cast<float>(r * columns + c);
  return m;
}

TEST(ClusterResult, CountsOutsideTwoToFiveAreGuarded) {
  TClusterResult r;
  r.SetPatterns(5, Matrix(5, 3, 1));
  r.SetPatterns(6, Matrix(6, 3, 1));
  r.SetMeansDistMin(6, 4);
  r.SetFailed(1, true);
  r.SetClusterLTs(1, {1});
  EXPECT_EQ(r.GetPatterns(5), Matrix(5, 3, 1));
  EXPECT_TRUE(r.GetPatterns(6).empty());
  // -1 marks a count outside two to five, while 0 is the value of a valid count that was never
  // set.
  EXPECT_EQ(r.GetMeansDistMin(6), -1);
  EXPECT_EQ(r.GetMeansDistMin(2), 0);
  EXPECT_FALSE(r.GetFailed(1));
  EXPECT_TRUE(r.GetClusterLTs(1).empty());
  EXPECT_EQ(r.GetNumCluster(7), 0);
  EXPECT_TRUE(r.GetDists(1, 0).empty());

  // Rows take the first row's length; an empty matrix empties the entry.
  r.SetClusterAmps(3, {{1, 2}, {3}, {4, 5, 6}});
  // The first row has two values, so {3} is padded with a zero and {4, 5, 6} loses its 6.
  EXPECT_EQ(r.GetClusterAmps(3), (TSingleMatrix{{1, 2}, {3, 0}, {4, 5}}));
  r.SetClusterAmps(3, {});
  EXPECT_TRUE(r.GetClusterAmps(3).empty());
  r.SetDecayMask({});
  r.SetDecayMask({1, 1, 0, 1});
  // Unlike an empty matrix, an empty mask is ignored: the three ones of {1, 1, 0, 1} still count.
  r.SetDecayMask({});
  EXPECT_EQ(r.DecayMaskPoints(), 3);
}

TEST(ClusterResult, DistanceMapsFollowTheClustersOfACount) {
  TClusterResult r;
  r.SetDists(3, 3, Matrix(2, 2, 0));  // three clusters: index 3 is outside
  EXPECT_EQ(r.GetNumCluster(3), 0);
  r.SetDists(3, 1, {});
  // An empty map is no map, so the count still has no clusters after this call.
  EXPECT_EQ(r.GetNumCluster(3), 0);
  r.SetDists(3, 2, Matrix(2, 2, 7));
  EXPECT_EQ(r.GetNumCluster(3), 3);
  // Storing index 2 alone sets up all three places; the ones not yet given read as empty.
  EXPECT_TRUE(r.GetDists(3, 0).empty());
  EXPECT_EQ(r.GetDists(3, 2), Matrix(2, 2, 7));

  r.SetDropLowestIntensCluster(true);  // now four clusters
  r.SetDists(3, 3, Matrix(2, 2, 9));
  EXPECT_EQ(r.GetNumCluster(3), 4);
  // Going from three to four clusters keeps the maps already stored.
  EXPECT_EQ(r.GetDists(3, 2), Matrix(2, 2, 7));
  EXPECT_EQ(r.GetDists(3, 3), Matrix(2, 2, 9));
}

TEST(ClusterResult, ACopyHoldsEveryCountButNotItsPlace) {
  TClusterResult r;
  r.SetDropLowestIntensCluster(true);
  // The flag set above makes five clusters of count 4, so index 4 is accepted. Without it the last
  // map would be outside and the copy would have nothing to show there.
  for (int32_t k = 0; k < 5; ++k) r.SetDists(4, k, Matrix(3, 2, static_cast<float>(k)));
  for (int32_t s = 2; s <= 5; ++s) {
    r.SetPatterns(s, Matrix(static_cast<size_t>(s), 4, static_cast<float>(s)));
    r.SetClusterAmps(s, Matrix(static_cast<size_t>(s), 2, 10.0f * s));
    r.SetClusterLTs(s, {static_cast<float>(s)});
    r.SetLabels(s, {{{s, 0.5f}}});
    r.SetMeansDistMin(s, 0.25f * s);
    // Only one count fails, so a copy that used one flag for all counts would be noticed.
    r.SetFailed(s, s == 3);
  }
  r.SetBGPattern({1, 2, 3});
  r.SetDecayMask({1, 0, 1});
  r.SetChannel(2);
  r.FilePath = "a.dvdat";

  const std::unique_ptr<TClusterResult> copy = r.CopySelf();
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->DropLowestIntensCluster());
  EXPECT_EQ(copy->GetNumCluster(4), 5);
  for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(copy->GetDists(4, k), Matrix(3, 2, static_cast<float>(k)));
  for (int32_t s = 2; s <= 5; ++s) {
    EXPECT_EQ(copy->GetPatterns(s), r.GetPatterns(s));
    EXPECT_EQ(copy->GetClusterAmps(s), r.GetClusterAmps(s));
    EXPECT_EQ(copy->GetClusterLTs(s), r.GetClusterLTs(s));
    EXPECT_EQ(copy->GetLabels(s), r.GetLabels(s));
    EXPECT_EQ(copy->GetMeansDistMin(s), 0.25f * s);
    EXPECT_EQ(copy->GetFailed(s), s == 3);
  }
  EXPECT_EQ(copy->BGPattern(), r.BGPattern());
  EXPECT_EQ(copy->DecayMaskPoints(), 2);
  // The channel and the path say where a result belongs; they were set to 2 and "a.dvdat" and must
  // be back at their defaults in the copy.
  EXPECT_EQ(copy->Channel(), 0);
  EXPECT_TRUE(copy->FilePath.empty());
}

TEST(ClusterInterface, SettingsIgnoreEmptyValuesAndComeFromAStoredInterface) {
  TCluster cluster(3);
  cluster.SetNumSpecies(2);
  EXPECT_EQ(cluster.NumCluster(), 2);
  cluster.SetDropLowestIntensCluster(true);
  EXPECT_EQ(cluster.NumCluster(), 3);
  cluster.SetClusterAmp({{1, 2}, {3, 4}});
  // The empty calls must not undo the values before them: NumExp stays at the two columns of the
  // amplitudes and the mask keeps its two points.
  cluster.SetClusterAmp({});
  cluster.SetClusterLTs({});
  cluster.SetDecayMaskFLIM({1, 1});
  cluster.SetDecayMaskFLIM({});
  EXPECT_EQ(cluster.NumExp(), 2);
  EXPECT_EQ(cluster.DecayMaskPointsFLIM(), 2);

  TClusterSettings stored(-1);
  stored.SetNumSpecies(4);
  stored.SetClusterAmp({{1}, {2}, {3}, {4}});
  cluster.AssignSettings(stored);
  // The stored interface was built with index -1, but the receiver keeps its own 3. The settings
  // are replaced as a whole, including the drop flag, so four species now give four clusters and
  // not five.
  EXPECT_EQ(cluster.AnalysisIdx(), 3);
  EXPECT_EQ(cluster.NumSpecies(), 4);
  EXPECT_EQ(cluster.NumCluster(), 4);
  EXPECT_EQ(cluster.GetNumOutputParam(), 10);
  EXPECT_EQ(cluster.NumExp(), 1);

  cluster.Clear();
  EXPECT_EQ(cluster.NumSpecies(), 0);
  EXPECT_EQ(cluster.NumExp(), 0);
}

TEST(FlimSectioning, PatternsOfThreeToElevenRowsMakeComponents) {
  for (int32_t rows = 0; rows <= 13; ++rows) {
    TISMFlimSectioning s(0);
    s.SetPattern(Matrix(static_cast<size_t>(rows), 4, 0));
    // Only odd counts fit, as n components take 2n + 1 rows: 9 rows make 4. Even counts, 1 and 13
    // are refused, which leaves both numbers at -1 and no patterns.
    const bool valid = rows >= 3 && rows <= 11 && rows % 2 == 1;
    EXPECT_EQ(s.NumPattern(), valid ? rows : -1) << rows;
    EXPECT_EQ(s.NumExp(), valid ? (rows - 1) / 2 : -1) << rows;
    EXPECT_EQ(s.Pattern().size(), valid ? static_cast<size_t>(rows) : 0u) << rows;
  }
}

TEST(Sectioning, DetectorPatternsKeepTwentyThreeValues) {
  TISMSectioning s(0);
  s.SetinFocusPattern({1, 2});
  // One pattern is too short and one too long: the first is filled up with zeros, the second cut
  // after 23 values.
  s.SetoutFocusPattern(std::vector<float>(30, 5));
  ASSERT_EQ(s.InFocusPattern().size(), 23u);
  EXPECT_EQ(s.InFocusPattern()[1], 2);
  EXPECT_EQ(s.InFocusPattern()[2], 0);
  EXPECT_EQ(s.OutFocusPattern(), std::vector<float>(23, 5));
}

// A sectioning of each kind with every parameter set.
void FillSectionings(TISMFlimSectioning& flim, TISMSectioning& intensity) {
  flim.SetPattern(Matrix(9, 5, 0.5f));
  flim.SetIFFactor(0.75f);
  flim.SetOoFFactor(1.5f);
  std::vector<int32_t> mask(128, 0);
  // Sets indices 0, 3 and so on up to 117. The 40 points differ from the length of 128, so the
  // store tests can tell which of the two was saved or loaded.
  for (size_t i = 0; i < 40; ++i) mask[i * 3] = 1;
  flim.SetDecayMask(mask);
  TISMSecFitParams fit;
  fit.SetSigmaX(1.25);
  fit.SetShiftY(-0.5);
  fit.SetAmplitude(300);
  flim.SetISMSecFitParams(fit);
  intensity.SetIFFactor(2);
  intensity.SetinFocusPattern({1, 2, 3});
  intensity.SetoutFocusPattern({4});
}

// Numbers are printed with the stream's default precision, so equal texts mean equal values to
// about six significant digits.
std::string Describe(const TISMSectioningBase& s) {
  std::ostringstream out;
  out << "factors " << s.IFFactor() << " " << s.OoFFactor() << " mask " << s.DecayMask().size() << " "
      << s.DecayMaskPoints();
  for (int32_t flag : s.DecayMask()) out << flag;
  const TISMSecFitParams& f = *s.ISMSecFitParams();
  out << " fit " << f.SigmaX() << " " << f.SigmaY() << " " << f.ShiftX() << " " << f.ShiftY() << " "
      << f.Amplitude();
  // A failed pointer cast gives null, so a sectioning prints just the part its own kind has.
  if (const auto* flim = dynamic_cast<const TISMFlimSectioning*>(&s)) {
    out << " patterns " << flim->NumPattern() << " " << flim->NumExp();
    for (const auto& row : flim->Pattern())
      for (float v : row) out << " " << v;
  }
  if (const auto* intensity = dynamic_cast<const TISMSectioning*>(&s)) {
    for (float v : intensity->InFocusPattern()) out << " i" << v;
    for (float v : intensity->OutFocusPattern()) out << " o" << v;
  }
  return out.str();
}

// Loads both sectionings of the stored object as the tests save them.
std::string LoadAndDescribe(TVMRObject* obj) {
  TISMFlimSectioning flim(0);
  TISMSectioning intensity(0);
  std::ostringstream out;
  // Since C++17 the operands of << are evaluated from left to right, so each load is finished
  // before its object is described. Every line begins with the load's result as 1 or 0.
  out << flim.Load(2, 0, 1, obj) << " " << Describe(flim) << "\n"
      << intensity.Load(2, 1, 1, obj) << " " << Describe(intensity) << "\n";
  return out.str();
}

// Each test starts with a new catalog, one object in it and both sectionings filled but not yet
// saved. The raw pointers are not deleted here.
class SectioningStore : public test::CatalogFixture {
 protected:
  void SetUp() override {
    CatalogFixture::SetUp();
    Catalog = NewCatalog();
    Obj = Catalog->NewObject<TVMRObject>();
    FillSectionings(Flim, Intensity);
  }
  // A failed ASSERT returns only from this helper; the calling test goes on. Different channels, 0
  // and 1, keep the keys of the two sectionings apart.
  void SaveBoth() {
    ASSERT_TRUE(Flim.Save(2, 0, 1, Obj));
    ASSERT_TRUE(Intensity.Save(2, 1, 1, Obj));
  }
  TBaseHeaderEntry* Entry(const char* key, int32_t idx = 2) {
    return Obj->HeaderEntries()->GetEntryByName(key, idx);
  }

  TVMRCatalog* Catalog = nullptr;
  TVMRObject* Obj = nullptr;
  TISMFlimSectioning Flim{0};
  TISMSectioning Intensity{0};
};

TEST_F(SectioningStore, ParametersAreKeyedByChannelAndAnalysisWithTheFrameAsIndex) {
  SaveBoth();
  // Save(2, 0, 1) gives the key suffix _0_1 and the index 2; looking the key up with index -1
  // finds nothing.
  ASSERT_NE(Entry("ISMSecIFFactor_0_1"), nullptr);
  EXPECT_EQ(Entry("ISMSecIFFactor_0_1")->GetAsFloat(), 0.75);
  EXPECT_EQ(Entry("ISMSecIFFactor_0_1", -1), nullptr);
  EXPECT_EQ(Entry("ISMSecDecMaskPnts_0_1")->GetAsInt(), 40);
  EXPECT_EQ(Entry("ISMSecNumPatt_0_1")->GetAsInt(), 9);
  // Nine rows of five floats at four bytes each make 180 bytes.
  EXPECT_EQ(Obj->HeaderEntries()->GetEntryAs<TBinaryBlob>("ISMSecPattern_0_1", 2)->Count(), 9 * 5 * 4);
  EXPECT_EQ(Obj->HeaderEntries()->GetEntryAs<TFloatArray>("ISMSecInFocPat_1_1", 2)->Count(), 23);
  // An empty mask still has its entry.
  EXPECT_NE(Entry("ISMSecDecMaskArr_1_1"), nullptr);
  EXPECT_EQ(Obj->HeaderEntries()->GetEntryAs<TFloatArray>("ISMSecDecMaskArr_1_1", 2)->Count(), 0);

  // The mask reads back at its full length, which counts as its points.
  TISMFlimSectioning back(0);
  ASSERT_TRUE(back.Load(2, 0, 1, Obj));
  EXPECT_EQ(back.DecayMask(), Flim.DecayMask());
  EXPECT_EQ(back.DecayMaskPoints(), 128);
  EXPECT_EQ(back.Pattern(), Flim.Pattern());
  EXPECT_EQ(back.NumExp(), 4);
  EXPECT_FALSE(back.Load(3, 0, 1, Obj));  // another frame has nothing stored
  EXPECT_FALSE(back.Load(2, 0, 1, nullptr));
  EXPECT_FALSE(Flim.Save(2, 0, 1, nullptr));
}

// Run by the round trip in a new process: describes the stored sectionings.
TEST(SectioningChild, DescribesTheStoredSectionings) {
  const char* folder = std::getenv(kChildFolder);
  const char* output = std::getenv(kChildOutput);
  if (!folder || !output) GTEST_SKIP() << "runs only as the child of a round trip across processes";
  // A new process has none of the parent's registrations, so this comes before the catalog is
  // loaded.
  test::RegisterTestClasses();
  TVMRCatalog* catalog = LoadVMRCatalog(folder);
  ASSERT_NE(catalog, nullptr);
  ASSERT_EQ(catalog->Count(), 1);
  TVMRObject* obj = catalog->GetVMRObject(catalog->CatEntry(0)->GUID());
  ASSERT_NE(obj, nullptr);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the child exits.
  std::ofstream(output) << LoadAndDescribe(obj);
  ForgetVMRCatalog(catalog);
}

TEST_F(SectioningStore, NinePatternsComeBackInANewProcess) {
  SaveBoth();
  ASSERT_TRUE(Obj->SaveToFile()) << Obj->LastError();
  // The expected text comes from a load and not from Flim, because a loaded mask counts 128 points
  // where the filled one counts 40.
  const std::string expected = LoadAndDescribe(Obj);
  // Two equally failed loads would give equal texts, so the expected one is first checked for a
  // successful load with nine patterns.
  EXPECT_EQ(expected.substr(0, 2), "1 ");
  EXPECT_NE(expected.find("patterns 9 4"), std::string::npos);
  const std::string output = Folder.File("child.txt");
  test::ChildOptions options;
  options.Environment = {{kChildFolder, Catalog->BaseFolder()}, {kChildOutput, output}};
  test::ChildTest child("SectioningChild.DescribesTheStoredSectionings", options);
  // The output is complete only after the child has ended, so the wait comes before the read.
  ASSERT_TRUE(child.Wait());
  std::ifstream in(output);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), expected);
}

TEST_F(SectioningStore, ABlobOfTheWrongSizeLeavesThePatterns) {
  SaveBoth();
  // The new blob has 112 bytes, or 28 floats, which nine rows cannot share evenly.
  Obj->HeaderEntries()
      ->GetEntryAs<TBinaryBlob>("ISMSecPattern_0_1", 2)
      ->SetBytes(std::vector<uint8_t>(9 * 4 * 3 + 4));
  TISMFlimSectioning back(0);
  back.SetPattern(Matrix(3, 2, 7));
  EXPECT_FALSE(back.Load(2, 0, 1, Obj));
  EXPECT_EQ(back.Pattern(), Matrix(3, 2, 7));
  EXPECT_EQ(back.NumPattern(), 9);          // the stored count is taken before the blob is checked
  EXPECT_FLOAT_EQ(back.IFFactor(), 0.75f);  // the base parameters are read all the same
  EXPECT_TRUE(Logged(0, "ISMFLIMSectioning: BinaryBlob has unexpected size"));
}

TEST_F(SectioningStore, AnEntryOfAnotherTypeIsAnsweredWithFalse) {
  // The blob's key holds text while the count is a valid 3, so the load gets as far as the pattern
  // and must answer false without throwing.
  Obj->SetParameter("ISMSecPattern_0_1", 2, htAnsiString, "not a blob");
  Obj->SetParameter("ISMSecNumPatt_0_1", 2, htInt8, int64_t{3});
  Obj->SetParameter("ISMSecInFocPat_0_1", 2, htInt8, int64_t{5});
  TISMFlimSectioning back(0);
  EXPECT_NO_THROW(EXPECT_FALSE(back.Load(2, 0, 1, Obj)));
  EXPECT_EQ(back.NumPattern(), 3);
  EXPECT_TRUE(back.Pattern().empty());
  // The float-array keys are ignored under another type.
  TISMSectioning intensity(0);
  EXPECT_TRUE(intensity.Load(2, 0, 1, Obj));
  EXPECT_EQ(intensity.InFocusPattern(), std::vector<float>(23, 0));
  // Saving over an entry of another type fails instead of writing elsewhere.
  TISMFlimSectioning writer(0);
  writer.SetPattern(Matrix(3, 2, 0));
  EXPECT_FALSE(writer.Save(2, 0, 1, Obj));
}

TEST_F(SectioningStore, OlderFilesOfThreeFiveOrSevenPatternsReadAsBefore) {
  for (int32_t rows : {3, 5, 7}) {
    TISMFlimSectioning s(0);
    s.SetPattern(Matrix(static_cast<size_t>(rows), 6, static_cast<float>(rows)));
    // Each round saves over the last one under the same keys, so blobs of 72, 120 and 168 bytes
    // replace one another.
    ASSERT_TRUE(s.Save(4, 2, 0, Obj));
    TISMFlimSectioning back(0);
    EXPECT_TRUE(back.Load(4, 2, 0, Obj)) << rows;
    EXPECT_EQ(back.NumExp(), (rows - 1) / 2);
    EXPECT_EQ(back.Pattern(), s.Pattern());
  }
}

TEST_F(SectioningStore, StoredCountsThatMakeNoComponentsEmptyThePatterns) {
  SaveBoth();
  // The blob still holds nine rows; only the count is changed, to an even number. Here the earlier
  // patterns are emptied, whereas a blob of the wrong size leaves them in place.
  Obj->SetParameter("ISMSecNumPatt_0_1", 2, htInt8, int64_t{4});
  TISMFlimSectioning back(0);
  back.SetPattern(Matrix(3, 2, 7));
  EXPECT_FALSE(back.Load(2, 0, 1, Obj));
  EXPECT_EQ(back.NumPattern(), -1);
  EXPECT_EQ(back.NumExp(), -1);
  EXPECT_TRUE(back.Pattern().empty());
}

TEST_F(SectioningStore, PatternsThatDoNotMatchTheirCountAreNotSaved) {
  TISMFlimSectioning s(0);
  EXPECT_FALSE(s.Save(0, 0, 0, Obj));  // no patterns
  s.SetPattern({{}, {}, {}});
  EXPECT_FALSE(s.Save(0, 0, 0, Obj));  // empty rows
  // A refused save must leave no partial entries, not even the first factor. The header may not
  // exist yet on an object without entries, hence the null check.
  EXPECT_EQ(Obj->HeaderEntries() ? Obj->HeaderEntries()->GetEntryByName("ISMSecIFFactor_0_0", 0) : nullptr,
            nullptr);
}

TEST_F(SectioningStore, ABrokenMaskCountDoesNotGrowTheMaskBeyondReason) {
  SaveBoth();
  // The count becomes 2 to the power 40. The load still succeeds, with the mask held to 65536
  // flags and the stored ones in their places, such as the 1 at index 3.
  Obj->SetParameter("ISMSecDecMaskPnts_0_1", 2, htInt8, int64_t{1} << 40);
  TISMFlimSectioning back(0);
  EXPECT_TRUE(back.Load(2, 0, 1, Obj));
  EXPECT_EQ(back.DecayMask().size(), 65536u);
  EXPECT_EQ(back.DecayMask()[3], 1);
}

}  // namespace
}  // namespace vsk

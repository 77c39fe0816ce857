// Replays every seed and every kept crashing or slow input of the fuzz targets through the
// target it belongs to, built with the normal compiler: what once broke a promise keeps it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "fuzz/FuzzSupport.h"

namespace vsk::fuzz {
namespace {

namespace fs = std::filesystem;

// Walks the corpus and regressions folder of each fuzz target and makes one parameterised test per
// file found there, which reads the bytes and passes them to that target's Run. The list is built
// before the tests start, so a file put into one of the folders becomes a test without a change
// here. A separate test goes over the same folders to match targets and folders in both
// directions.
struct Input {
  // Points into the list FuzzTargets() returns, so that list must stay in place while the tests
  // run.
  const FuzzTarget* Target;
  fs::path File;
  std::string Kind;  // "corpus" or "regressions"
};

void PrintTo(const Input& input, std::ostream* out) {
  *out << input.File;
}

std::vector<Input> AllInputs() {
  std::vector<Input> inputs;
  for (const FuzzTarget& target : FuzzTargets()) {
    for (const char* kind : {"corpus", "regressions"}) {
      const fs::path folder = fs::path(VSK_SOURCE_DIR) / "fuzz" / kind / target.Name;
      std::error_code ec;
      std::vector<fs::path> files;
      // With the error code a missing folder yields no entries instead of an exception, so a
      // target may have no regressions folder.
      for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file()) files.push_back(e.path());
      // Directory order is unspecified; sorting keeps the order of the tests the same on each
      // machine.
      std::sort(files.begin(), files.end());
      for (const fs::path& file : files) inputs.push_back({&target, file, kind});
    }
  }
  return inputs;
}

std::string NameOf(const testing::TestParamInfo<Input>& info) {
  std::string name = std::string(info.param.Target->Name) + "_" + info.param.Kind + "_" +
                     info.param.File.filename().string();
  // GoogleTest takes only letters, digits and underscores, and no name twice: "a-b" and "a.b" in
  // one folder would both end as "a_b".
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

class FuzzReplay : public testing::TestWithParam<Input> {
 protected:
  void SetUp() override { ThrowOnFailure(true); }
  void TearDown() override { ThrowOnFailure(false); }
};

TEST_P(FuzzReplay, KeepsEveryPromise) {
  std::ifstream in(GetParam().File, std::ios::binary);
  ASSERT_TRUE(in) << GetParam().File;
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    EXPECT_EQ(GetParam().Target->Run(bytes.data(), bytes.size()), 0);
  } catch (const FuzzFailure& e) {
    ADD_FAILURE() << GetParam().File << ": " << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzReplay, testing::ValuesIn(AllInputs()), NameOf);

// Every target has seeds to start from, and every folder of inputs belongs to a target.
TEST(FuzzCorpus, EveryTargetHasSeedsAndEveryFolderATarget) {
  std::set<std::string_view> seeded;
  for (const Input& input : AllInputs())
    if (input.Kind == "corpus") seeded.insert(input.Target->Name);
  for (const FuzzTarget& target : FuzzTargets()) EXPECT_TRUE(seeded.count(target.Name)) << target.Name;
  for (const char* kind : {"corpus", "regressions"}) {
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(VSK_SOURCE_DIR) / "fuzz" / kind)) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(std::any_of(FuzzTargets().begin(), FuzzTargets().end(),
                              [&](const FuzzTarget& t) { return t.Name == name; }))
          << kind << "/" << name << " belongs to no target";
    }
  }
}

}  // namespace
}  // namespace vsk::fuzz

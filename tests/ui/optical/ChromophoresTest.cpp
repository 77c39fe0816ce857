/*
 * Covers the dye library by writing XML text into a folder of the test's own, loading it and
 * comparing the entries that result. One sample text feeds the loading, saving, reload and laser
 * tests, so a change to it shifts expectations in several places. The laser tests follow a fixed
 * order: load, bind entries to installed lasers, then ask for the best laser, which also fills the
 * filter names. The remaining tests need no file and check number formatting, colours, laser line
 * matching and a wavelength range.
 */
#include "ui/optical/Chromophores.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <stdexcept>

#include "foundation/ColorHelper.h"
#include "foundation/XMLHelper.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

// A directory that lives as long as this object and is deleted with its contents. Process id and
// test name make the path, so test processes running side by side do not meet, but two objects
// within one test would share a directory.
class TempFolder {
 public:
  TempFolder() {
    // current_test_info() is null outside a running test, so the object has to be created in a
    // test body or in SetUp.
    FPath = fs::temp_directory_path() / ("vsk_optical_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(FPath);
  }
  ~TempFolder() { fs::remove_all(FPath); }
  std::string File(const char* Name) const { return (FPath / Name).string(); }
  // The temporary stream is destroyed at the end of its statement, which flushes and closes the
  // file before the path is handed to a loader.
  std::string Write(const char* Name, const std::string& Text) const {
    std::ofstream(File(Name), std::ios::binary) << Text;
    return File(Name);
  }

 private:
  fs::path FPath;
};

// Distinct stand-ins for installed lasers; the library only compares and hands them on.
alignas(8) char LaserStorage[4][8];
// Takes 0 to 3. There is no TLaserAssembly behind the address, so the result may be compared but
// not dereferenced.
TLaserAssembly* Laser(int i) {
  return reinterpret_cast<TLaserAssembly*>(&LaserStorage[i]);
}

// Entries hold metres while WLtoColor is given nanometres. The product is formed in double and
// narrowed once, because a float product could round differently and upset the exact colour
// comparisons.
TColor ColorOfNm(float Metres) {
  return WLtoColor(static_cast<float>(double{Metres} * 1e9));
}

// Each entry carries its own edge cases: a fractional laser wavelength and two equal priorities in
// the first, two parameter sets with priorities -1 and 0 in the pair, and a missing short name
// with unreadable values in the last.
const char* const kLibrary = R"(<?xml version="1.0" encoding="utf-8"?>
<ChromophoreList>
  <Chromophore name="Atto 488" short="A488" hide="true">
    <Param excitation="501.0e-9" emission="523.0e-9" lifetime="4.1e-9">
      <Laser WL="488.6" priority="2"><Filter name="BP 525/50"/><Filter name="LP 500"/></Laser>
      <Laser WL="470" priority="2"><Filter name="BP 520/40"/></Laser>
    </Param>
  </Chromophore>
  <Chromophore short="nameless"/>
  <Other name="ignored"/>
  <Chromophore name="CFP-YFP" short="CFP/YFP" type="FRET Pair">
    <Param excitation="433e-9" emission="475e-9" lifetime="2.5e-9">
      <Laser WL="440" priority="1"><Filter name="BP 480/40"/></Laser>
    </Param>
    <Param excitation="514e-9" emission="527e-9" lifetime="3.1e-9">
      <Laser WL="510" priority="-1"><Filter name="never"/></Laser>
      <Laser WL="520" priority="0"><Filter name="BP 545/35"/></Laser>
    </Param>
  </Chromophore>
  <Chromophore name="lower" type="fret" hide="maybe">
    <Param excitation="abc" emission="600e-9"/>
  </Chromophore>
</ChromophoreList>)";

TEST(DyeLibrary, LoadsEntriesTypesAndDefaults) {
  TempFolder dir;
  TChromophoreLibrary lib;
  lib.LoadChromophores(dir.Write("ChromophoreList.xml", kLibrary));
  ASSERT_EQ(lib.ChromoList.size(), 3u);  // the nameless element is skipped

  const auto& atto = *lib.ChromoList[0];
  EXPECT_FALSE(atto.IsFRETPair());
  // The element has no type attribute, so "dye" is the default.
  EXPECT_EQ(atto.FAttribute, "dye");
  EXPECT_TRUE(atto.FHideEntry);
  EXPECT_FLOAT_EQ(atto.GetEmWL(0), 523e-9f);
  EXPECT_FLOAT_EQ(atto.GetLT(0), 4.1e-9f);
  // 488.6 is rounded to the nearest whole nanometre, 489, not cut to 488. Binding later looks the
  // laser up under this number.
  EXPECT_EQ(atto.GetParam(0).SuiteableLaser[0].LaserWL, 489);
  EXPECT_EQ(atto.GetParam(0).SuiteableLaser[0].FilterNames,
            (std::vector<std::string>{"BP 525/50", "LP 500"}));
  // An index past the last parameter reads as 0 through the value getters, whereas GetParam
  // throws.
  EXPECT_EQ(atto.GetEmWL(3), 0);
  EXPECT_THROW(atto.GetParam(3), std::out_of_range);

  auto* fret = dynamic_cast<TFRETPairEntry*>(lib.ChromoList[1].get());
  ASSERT_NE(fret, nullptr);
  EXPECT_EQ(fret->FAttribute, "FRET Pair");
  // The pair's short name "CFP/YFP" is split at the slash.
  EXPECT_EQ(fret->GetDonorShortName(), "CFP");
  EXPECT_EQ(fret->GetAcceptorShortName(), "YFP");
  EXPECT_FLOAT_EQ(fret->GetLongestLifetime(), 3.1e-9f);

  const auto& lower = *lib.ChromoList[2];
  EXPECT_FALSE(lower.IsFRETPair());  // the type is matched with its case
  // Without a short attribute the full name takes its place.
  EXPECT_EQ(lower.FShortName, "lower");
  EXPECT_FALSE(lower.FHideEntry);
  // The unreadable "abc" becomes 0 without discarding the parameter: its emission is still loaded.
  EXPECT_EQ(lower.GetExcWL(0), 0);
  EXPECT_FLOAT_EQ(lower.GetEmWL(0), 600e-9f);
  EXPECT_NE(lib.FindByName("CFP-YFP"), nullptr);
  EXPECT_EQ(lib.FindByName("cfp-yfp"), nullptr);
}

TEST(DyeLibrary, BadFilesLeaveAnEmptyLibrary) {
  TempFolder dir;
  // An empty file, a document cut off before its closing tags, and a well-formed one with the
  // wrong root element.
  for (const char* text : {"", "<ChromophoreList><Chromophore name='x'>", "<Other/>"}) {
    TChromophoreLibrary lib;
    // The entry put in beforehand shows that a failed load also drops the old contents; an empty
    // library would pass without proving it.
    lib.ChromoList.push_back(std::make_shared<TChromophoreEntry>());
    lib.LoadChromophores(dir.Write("bad.xml", text));
    EXPECT_TRUE(lib.ChromoList.empty()) << text;
  }
  TChromophoreLibrary lib;
  lib.LoadChromophores(dir.File("missing.xml"));
  EXPECT_TRUE(lib.ChromoList.empty());
}

TEST(DyeLibrary, SaveRoundTripsWithFullPrecision) {
  TempFolder dir;
  TChromophoreLibrary lib;
  lib.LoadChromophores(dir.Write("in.xml", kLibrary));
  // Values that one decimal of nanoseconds or nanometres would change.
  lib.ChromoList[0]->GetParam(0).LifeTime = 3.65e-9f;
  lib.ChromoList[0]->GetParam(0).EmWL = 523.25e-9f;
  ASSERT_TRUE(lib.SaveChromophores(dir.File("out.xml")));

  TChromophoreLibrary again;
  again.LoadChromophores(dir.File("out.xml"));
  ASSERT_EQ(again.ChromoList.size(), lib.ChromoList.size());
  for (size_t i = 0; i < lib.ChromoList.size(); ++i) {
    const auto& a = *lib.ChromoList[i];
    const auto& b = *again.ChromoList[i];
    EXPECT_EQ(a.FName, b.FName);
    EXPECT_EQ(a.FShortName, b.FShortName);
    EXPECT_EQ(a.FAttribute, b.FAttribute);
    EXPECT_EQ(a.FHideEntry, b.FHideEntry);
    EXPECT_EQ(a.IsFRETPair(), b.IsFRETPair());
    ASSERT_EQ(a.GetParamCount(), b.GetParamCount());
    for (int32_t p = 0; p < a.GetParamCount(); ++p) {
      // Exact comparison is intended: the written text has to give back the very same float, which
      // a tolerance would hide.
      EXPECT_EQ(a.GetExcWL(p), b.GetExcWL(p));
      EXPECT_EQ(a.GetEmWL(p), b.GetEmWL(p));
      EXPECT_EQ(a.GetLT(p), b.GetLT(p));
      ASSERT_EQ(a.GetParam(p).SuiteableLaser.size(), b.GetParam(p).SuiteableLaser.size());
      for (size_t l = 0; l < a.GetParam(p).SuiteableLaser.size(); ++l) {
        EXPECT_EQ(a.GetParam(p).SuiteableLaser[l].LaserWL, b.GetParam(p).SuiteableLaser[l].LaserWL);
        EXPECT_EQ(a.GetParam(p).SuiteableLaser[l].Priority, b.GetParam(p).SuiteableLaser[l].Priority);
        EXPECT_EQ(a.GetParam(p).SuiteableLaser[l].FilterNames, b.GetParam(p).SuiteableLaser[l].FilterNames);
      }
    }
  }
  // Equal entries alone would not reveal how the numbers are written, so the text is searched too.
  std::ifstream in(dir.File("out.xml"));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(R"(excitation="501.0e-9")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"(lifetime="3.65e-9")"), std::string::npos) << text;
  // The rounded 489 is what gets saved; the 488.6 of the input is gone after the first load.
  EXPECT_NE(text.find(R"(WL="489" priority="2")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"(hide="false")"), std::string::npos) << text;
}

TEST(DyeLibrary, NanoValueTexts) {
  // One decimal is the minimum, as in "4.0e-9", and further ones appear only when the value needs
  // them, as in "3.65e-9".
  const std::pair<float, const char*> cases[] = {
      {488e-9f, "488.0e-9"}, {4e-9f, "4.0e-9"}, {0, "0.0e-9"}, {3.65e-9f, "3.65e-9"}, {0.25e-9f, "0.25e-9"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(FormatNanoValue(value), text);
  // Values that no "e-9" text with a few decimals gives back are written as plain numbers.
  for (float value : {1e-45f, std::numeric_limits<float>::infinity(), 3e38f}) {
    float back = 0;
    ASSERT_TRUE(TryParseXMLSingle(FormatNanoValue(value), back)) << FormatNanoValue(value);
    EXPECT_EQ(back, value);
  }
}

TEST(DyeLibrary, ReloadKeepsEntriesHeldOutsideAlive) {
  TempFolder dir;
  TChromophoreLibrary lib;
  lib.LoadChromophores(dir.Write("ChromophoreList.xml", kLibrary));
  // This shared pointer is a second owner, so clearing the list during the reload does not destroy
  // the entry.
  PChromophoreEntry selected = lib.ChromoList[1];
  lib.LoadChromophores(dir.File("ChromophoreList.xml"));
  EXPECT_EQ(selected->FName, "CFP-YFP");  // still valid after the reload
  // Loading builds new objects. A pointer kept from before no longer belongs to the library and
  // has to be looked up again by name.
  EXPECT_NE(lib.FindByName(selected->FName), selected);
  EXPECT_EQ(lib.FindByName(selected->FName)->FShortName, "CFP/YFP");
}

class BestLaser : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder vanishes when SetUp returns, which is fine because the library no longer needs
    // the file once loaded.
    TempFolder dir;
    lib.LoadChromophores(dir.Write("ChromophoreList.xml", kLibrary));
    installed = {{489, Laser(0)}, {470, Laser(1)}, {440, Laser(2)}, {510, Laser(3)}, {520, Laser(3)}};
  }
  bool Bind(TChromophoreEntry& e) {
    return e.BindSuitableLasers([&](int32_t wl) -> TLaserAssembly* {
      auto it = installed.find(wl);
      return it == installed.end() ? nullptr : it->second;
    });
  }
  TChromophoreLibrary lib;
  std::map<int32_t, TLaserAssembly*> installed;
};

TEST_F(BestLaser, EqualPrioritiesKeepTheEarlierEntry) {
  TChromophoreEntry& atto = *lib.ChromoList[0];
  // The arguments are parameter index and filter slot. Besides returning the laser, a successful
  // call stores its filter names in that slot.
  EXPECT_EQ(atto.GetBestLaser(0, 0), nullptr);  // nothing bound yet
  EXPECT_TRUE(atto.GetFilterNames(0).empty());
  ASSERT_TRUE(Bind(atto));
  EXPECT_TRUE(atto.GetHasSuiteableLaser());
  // Both lasers have priority 2, so the 489 nm one wins by being listed first.
  EXPECT_EQ(atto.GetBestLaser(0, 0), Laser(0));
  EXPECT_EQ(atto.GetFilterNames(0), (std::vector<std::string>{"BP 525/50", "LP 500"}));
  EXPECT_EQ(atto.GetBestLaser(1, 1), nullptr);
  EXPECT_THROW(atto.GetFilterNames(1), std::out_of_range);
}

TEST_F(BestLaser, FRETPairFillsTheAcceptorSlotFromItsOwnBestLaser) {
  TChromophoreEntry& fret = *lib.ChromoList[1];
  ASSERT_TRUE(Bind(fret));
  // The call returns the donor's 440 nm laser, yet slot 1 receives the filters of the acceptor's
  // 520 nm laser. Slot 0 stays empty because this call did not ask for it.
  EXPECT_EQ(fret.GetBestLaser(0, 1), Laser(2));
  EXPECT_EQ(fret.GetFilterNames(1), (std::vector<std::string>{"BP 545/35"}));  // priority -1 never wins
  EXPECT_TRUE(fret.GetFilterNames(0).empty());
}

TEST_F(BestLaser, NegativePrioritiesAndMissingLasersAreNeverChosen) {
  TChromophoreEntry& fret = *lib.ChromoList[1];
  installed.erase(520);
  EXPECT_TRUE(Bind(fret));  // the 510 nm laser is bound, though never chosen
  // A marker that shows the slot is left alone when no laser qualifies, rather than being cleared.
  fret.GetFilterNames(1) = {"kept"};
  EXPECT_EQ(fret.GetBestLaser(1, 1), nullptr);
  EXPECT_EQ(fret.GetFilterNames(1), (std::vector<std::string>{"kept"}));
  installed.erase(440);
  // The 510 nm laser is still there for the second parameter, but the first now has none, and that
  // makes the binding fail.
  EXPECT_FALSE(Bind(fret));
  EXPECT_FALSE(fret.GetHasSuiteableLaser());
}

TEST(DyeColours, EmissionGivesTheColourAndZeroIsWhite) {
  TFRETPairEntry e;
  e.FShortName = "CFP";
  EXPECT_EQ(e.GetDonorShortName(), "CFP");
  // Without a slash in the short name, donor and acceptor both get the whole of it.
  EXPECT_EQ(e.GetAcceptorShortName(), "CFP");
  EXPECT_EQ(e.GetColor(), 0x00FFFFFFu);  // no parameters
  e.ClearColor();
  e.AddParameter().EmWL = 520e-9f;
  EXPECT_EQ(e.GetColor(), ColorOfNm(520e-9f));
  EXPECT_EQ(e.GetAColor(), ColorOfNm(520e-9f));  // acceptor without emission
  e.AddParameter().EmWL = 650e-9f;
  EXPECT_EQ(e.GetAColor(), ColorOfNm(520e-9f));  // cached until cleared
  e.ClearColor();
  EXPECT_EQ(e.GetAColor(), ColorOfNm(650e-9f));
}

// A line the library names is served by the installed line of that wavelength, else by the
// nearest within 10 nm (the earlier of two as near), never by one farther away.
TEST(DyeLibrary, ANamedLaserLineIsServedByTheNearestInstalledLineWithinTheTolerance) {
  struct TCase {
    std::vector<int32_t> Installed;
    int32_t Named;
    int32_t Index;
  };
  // The limit is inclusive: 571 is exactly 10 nm from 561 and is served, 572 is 11 nm away and
  // gives -1.
  const TCase cases[] = {
      {{485, 561, 640}, 488, 0},  // the simulated 485 nm head for Alexa 488
      {{485, 488, 640}, 488, 1},  // the exact line wins over a near one
      {{485, 561, 640}, 635, 2},
      {{485, 561, 640}, 571, 1},
      {{485, 561, 640}, 572, -1},
      {{480, 490}, 485, 0},
      {{}, 488, -1},
  };
  for (const TCase& c : cases) EXPECT_EQ(ServingLaserLine(c.Installed, c.Named), c.Index) << c.Named << " nm";
}

// Both ends, 440 and 640, belong to the range.
TEST(DyeLibrary, ISMWavelengths) {
  for (auto [wl, ism] : {std::pair{439, false}, {440, true}, {640, true}, {641, false}})
    EXPECT_EQ(IsISMWL(wl), ism) << wl;
}

}  // namespace
}  // namespace vsk

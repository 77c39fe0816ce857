/*
 * Runs the virtual-channel planner against a made-up instrument and checks which channels,
 * detectors, lasers and splitter positions come out. Small builders turn wavelengths in nanometres
 * into dye entries, and a fixture turns filter names into wheels and feeds both to a newly built
 * selector. Control runs from the wheels and detector types, through adding dyes, which makes
 * channels and gathers lasers, to planning, which picks detectors and then positions. Expected
 * positions are zero-based indices into the wheel lists and -1 means that no position was chosen,
 * so reordering a wheel changes the expected numbers.
 */
#include "ui/optical/VirtualChannels.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace vsk {
namespace {

namespace fs = std::filesystem;

// Filters named by their use: band-passes in front of the detectors, long- and short-pass
// dichroics, reflectors by percent, a polariser and the emission wheel's open and grey positions.
const char* const kCatalogue = R"(<?xml version="1.0"?>
<FilterList>
  <Filter type="filter" name="BP 525/50"><param type="band" value="525" width="50"/></Filter>
  <Filter type="filter" name="BP 600/50"><param type="band" value="600" width="50"/></Filter>
  <Filter type="filter" name="BP 690/50"><param type="band" value="690" width="50"/></Filter>
  <Filter type="dichroic" name="LP 500"><param type="longpass" value="500"/></Filter>
  <Filter type="dichroic" name="LP 560"><param type="longpass" value="560"/></Filter>
  <Filter type="dichroic" name="LP 640"><param type="longpass" value="640"/></Filter>
  <Filter type="dichroic" name="SP 505"><param type="shortpass" value="505"/></Filter>
  <Filter type="dichroic" name="SP 560"><param type="shortpass" value="560"/></Filter>
  <Filter type="beamsplitter" name="50/50"><param type="beamsplitter" reflection="50" transmission="50"/></Filter>
  <Filter type="beamsplitter" name="Mirror"><param type="beamsplitter" reflection="100" transmission="0"/></Filter>
  <Filter type="beamsplitter" name="Open"><param type="beamsplitter" reflection="0" transmission="100"/></Filter>
  <Filter type="beamsplitter" name="Polariser"><param type="polarization"/></Filter>
  <Filter type="filter" name="ND 1"><param type="OD" value="1"/></Filter>
  <Filter type="filter" name="Empty"><param type="OD" value="0"/></Filter>
</FilterList>)";

// Distinct stand-ins for installed lasers; the planner learns about them only through the facts.
alignas(8) char LaserStorage[3][8];
// Each pointer is the address of its own 8-byte row, so the three differ and can serve as map
// keys. No TLaserAssembly lives there: they may be compared and passed on, but not dereferenced.
TLaserAssembly* const L488 = reinterpret_cast<TLaserAssembly*>(&LaserStorage[0]);
TLaserAssembly* const L561 = reinterpret_cast<TLaserAssembly*>(&LaserStorage[1]);
TLaserAssembly* const L640 = reinterpret_cast<TLaserAssembly*>(&LaserStorage[2]);

// Looks a laser up by address; null or an unlisted pointer yields default facts. The enable fields
// deliberately run in another order than the wavelengths (561 nm has A, 488 nm has B), which lets
// LasersSortByTheirEnableFields tell a sort by field from one by wavelength or by order of adding.
TLaserFacts Facts(TLaserAssembly* LA) {
  static const std::map<TLaserAssembly*, TLaserFacts> facts = {
      {L488, {"LDH 488", 488, "LaserEnableB"}},
      {L561, {"LDH 561", 561, "LaserEnableA"}},
      {L640, {"LDH 640", 640, "LaserEnableC"}},
  };
  auto it = facts.find(LA);
  return it == facts.end() ? TLaserFacts{} : it->second;
}

// One excitation and emission pair in nanometres, with the names of the filters its light may be
// recorded through. Dye converts the wavelengths.
struct TParam {
  double ExcNm, EmNm;
  TLaserAssembly* Laser;  // null: a laser line the instrument lacks
  std::vector<std::string> Filters;
};

// Builds a dye from its parameters. More than one parameter makes a FRET pair, in which the first
// is the donor and the second the acceptor, so their order matters.
PChromophoreEntry Dye(const std::string& Name, const std::string& Short, std::vector<TParam> Params) {
  // Naming PChromophoreEntry in the first branch gives both branches the same pointer type.
  auto ce = Params.size() > 1 ? PChromophoreEntry(std::make_shared<TFRETPairEntry>())
                              : std::make_shared<TChromophoreEntry>();
  ce->FName = Name;
  ce->FShortName = Short;
  for (const TParam& p : Params) {
    // This has to stay a reference: filling a copy would leave the entry's own parameter unset.
    TChromophoreParameter& param = ce->AddParameter();
    // Nanometres become metres, so 495 is stored as about 4.95e-7.
    param.ExcWL = static_cast<float>(p.ExcNm * 1e-9);
    param.EmWL = static_cast<float>(p.EmNm * 1e-9);
    // A missing laser still gets an entry, with a null pointer and a nominal 594 nm. The dye thus
    // names a suitable line that the instrument cannot supply, which is the case the missing-laser
    // tests need.
    param.SuiteableLaser.push_back(
        {p.Laser != nullptr ? Facts(p.Laser).NominalWL : 594, p.Laser, 1, p.Filters});
  }
  return ce;
}

PChromophoreEntry Green() {
  return Dye("Green", "G", {{495, 523, L488, {"BP 525/50"}}});
}
PChromophoreEntry Orange() {
  return Dye("Orange", "O", {{550, 600, L561, {"BP 600/50"}}});
}
PChromophoreEntry Red() {
  return Dye("Red", "R", {{630, 690, L640, {"BP 690/50"}}});
}
// Donor at 523 nm on the 488 nm laser, acceptor at 600 nm on the 561 nm laser. With the wheels
// from SetUp the donor's filter sits at detectors 1 and 2 and the acceptor's at 3 and 4.
PChromophoreEntry GreenOrange() {
  return Dye("Green-Orange", "G/O", {{495, 523, L488, {"BP 525/50"}}, {550, 600, L561, {"BP 600/50"}}});
}

// Holds an instrument that tests alter before they plan. Changes to wheels or types belong before
// Make or Plan, since those build the selector from them.
class Planner : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test processes that run at the same time out of each
    // other's folders.
    FFolder = fs::temp_directory_path() / ("vsk_planner_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(FFolder);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the next line reads it.
    std::ofstream(FFolder / "FilterList.xml") << kCatalogue;
    catalogue.LoadFromFile((FFolder / "FilterList.xml").string());
    // Detectors 1 and 2 record green, 3 and 4 orange, 5 and 6 red.
    const char* own[6] = {"BP 525/50", "BP 525/50", "BP 600/50", "BP 600/50", "BP 690/50", "BP 690/50"};
    // Detector numbers start at 1 while the array starts at 0. Each wheel has an empty position 0
    // and its filter at position 1.
    for (int i = 0; i < 6; ++i) DetectorWheel(i + 1, {"", own[i]});
    types.fill(dtSPAD);
    // BS1234, BS123456, BS56, Exit and Emission stay unset here, so a test that needs one of them
    // must supply it.
    wheels.BS12 = Wheel("BS12", {"", "LP 560", "SP 505"});
    wheels.BS34 = Wheel("BS34", {"LP 640"});
  }
  void TearDown() override { fs::remove_all(FFolder); }

  // A wheel with catalogue filters by name; "" is an empty position.
  TDeviceFilterList Wheel(const std::string& Device, const std::vector<std::string>& Positions) {
    TDeviceFilterList list;
    list.DeviceName = Device;
    list.FieldName = "Position";
    for (const std::string& name : Positions) {
      list.FilterList.push_back(name.empty() ? nullptr : catalogue.GetFilterByName(name, ftUnknown));
      if (!name.empty()) {
        // Without this check a null result for a misspelt name would pass for an empty position
        // and quietly change what the test plans.
        EXPECT_NE(list.FilterList.back(), nullptr) << name;
      }
    }
    return list;
  }
  // Det counts from 1. The wheel's device is named after it, for example "Filter2" for detector 2.
  void DetectorWheel(int Det, const std::vector<std::string>& Positions) {
    wheels.DetectorFilter[static_cast<size_t>(Det - 1)] = Wheel("Filter" + std::to_string(Det), Positions);
  }
  // Replaces the selector, so references to the previous one, or to its channels, must not be used
  // after another Make or Plan. Clear comes before SetMode so that the requested mode is the last
  // thing set.
  TVirtualChannelSelector& Make(TVCSMode Mode) {
    vcs = std::make_unique<TVirtualChannelSelector>(wheels, types, &catalogue, Facts);
    vcs->Clear();
    vcs->SetMode(Mode);
    return *vcs;
  }
  // Plans the dyes; the result of MakeVirtualChannels.
  bool Plan(TVCSMode Mode, const std::vector<PChromophoreEntry>& Dyes) {
    // Planning stops at the first dye that is refused, and MakeVirtualChannels is then not
    // reached. A false result can therefore come from either step; LastError tells them apart.
    Make(Mode);
    for (const auto& ce : Dyes)
      if (!vcs->AddChromophore(ce)) return false;
    return vcs->MakeVirtualChannels();
  }
  // Returns the first channel of that name. A missing name records a failure but does not end the
  // test, so a reference still has to be returned.
  const TVirtualChannel& Channel(const std::string& Name) const {
    for (const auto& v : vcs->VirtualChannels)
      if (v->Name == Name) return *v;
    ADD_FAILURE() << "no channel " << Name;
    // Static, because the returned reference must outlive the call.
    static const TVirtualChannel none;
    return none;
  }
  // Keeps the planner's order, so comparisons with this list check the sequence of the channels as
  // well as their names.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& v : vcs->VirtualChannels) names.push_back(v->Name);
    return names;
  }
  // The detectors of a channel's chosen pairs, in order.
  static std::vector<int32_t> ChosenDetectors(const TVirtualChannel& V) {
    std::vector<int32_t> dets;
    for (const TDetectorFilter* p : V.ChoosenDetFilters) dets.push_back(p->Det->DetectorIndex);
    return dets;
  }
  // Lists the detectors a channel could use, before or after the choice, with one number per
  // detector and filter pair.
  static std::vector<int32_t> Candidates(const TVirtualChannel& V) {
    std::vector<int32_t> dets;
    for (const auto& p : V.Dets) dets.push_back(p->Det->DetectorIndex);
    return dets;
  }

  TFilterList catalogue;
  TDetectionWheels wheels;
  std::array<TDetectorType, 6> types{};
  // Declared after the catalogue, the wheels and the types, so it is destroyed before them; the
  // selector is given the catalogue's address.
  std::unique_ptr<TVirtualChannelSelector> vcs;

 private:
  fs::path FFolder;
};

using Dets = std::vector<int32_t>;

TEST_F(Planner, DetectorsComeFromTheirFilterWheelsInPreferenceOrder) {
  wheels.DetectorFilter[3].reset();  // detector 4 has no wheel in the catalogue
  types[1] = dtHPD;
  types[4] = dtHPD;
  auto& p = Make(vmDefault);
  // Reads the live list at each call, so the same lambda shows the order before and after a
  // preference is set.
  auto order = [&] {
    Dets dets;
    for (const auto& d : p.Detectors) dets.push_back(d->DetectorIndex);
    return dets;
  };
  EXPECT_EQ(order(), (Dets{1, 2, 3, 5, 6}));
  p.SetDetectorType(dtHPD);
  // Detectors of the preferred type move to the front, 2 and 5 here, and both parts keep their
  // ascending order. Nothing is dropped, and detector 4 stays absent for want of a wheel.
  EXPECT_EQ(order(), (Dets{2, 5, 1, 3, 6}));
  EXPECT_EQ(p.Detectors[0]->DeviceName, "Filter2");
  p.Clear();  // back to no preference
  EXPECT_EQ(p.PreferedDetectorType(), dtAny);
  EXPECT_EQ(order(), (Dets{1, 2, 3, 5, 6}));
}

TEST_F(Planner, PlainDyeRecordsOnTheFirstFourNonArrayDetectors) {
  for (int d = 1; d <= 6; ++d) DetectorWheel(d, {"", "BP 525/50"});
  types[1] = dtISM;
  ASSERT_TRUE(Plan(vmDefault, {Green()})) << vcs->LastError();
  ASSERT_EQ(Names(), (std::vector<std::string>{"G"}));
  const TVirtualChannel& g = Channel("G");
  EXPECT_EQ(g.ChannelType, vctDefault);
  EXPECT_EQ(g.LA, L488);
  EXPECT_FLOAT_EQ(g.GetEmissionWL(), 523e-9f);
  // All six wheels carry the filter. Detector 2 is left out as an array and 5 and 6 lie beyond the
  // first four, which leaves 1, 3 and 4.
  EXPECT_EQ(Candidates(g), (Dets{1, 3, 4}));
  EXPECT_EQ(ChosenDetectors(g), (Dets{1}));
  EXPECT_EQ(g.ChoosenDetFilters[0]->Filter->FilterName, "BP 525/50");
  EXPECT_TRUE(vcs->LastError().empty());
}

TEST_F(Planner, FRETPairChannelsPerMode) {
  struct Case {
    TVCSMode Mode;
    std::vector<std::string> Names;
  } cases[] = {
      {vmDefault, {"I_Dem/Dex", "I_Aem/Dex", "I_Aem/Aex"}},
      {vmAnisotropy, {"I_Dem/Dex", "I_Aem/Dex", "I_Aem/Aex"}},
      {vmFCS, {"I_Dem/Dex", "I_Aem/Dex"}},
      {vmLTFRET, {"I_Dem/Dex"}},
      {vmISM, {"I_Dem/Dex"}},
  };
  DetectorWheel(5, {"BP 600/50"});  // the FRET channel takes any detector with its filter
  for (const Case& c : cases) {
    // Only AddChromophore runs here, so the checks see the channels as they are before detectors
    // are chosen.
    auto& p = Make(c.Mode);
    ASSERT_TRUE(p.AddChromophore(GreenOrange())) << c.Mode;
    EXPECT_EQ(Names(), c.Names) << c.Mode;
    const TVirtualChannel& donor = *p.VirtualChannels[0];
    EXPECT_EQ(donor.ChannelType, vctDonorOnly);
    EXPECT_EQ(donor.LA, L488);
    // Modes with fewer channels stop here, before the code would index a channel that does not
    // exist.
    if (c.Names.size() < 2) continue;
    const TVirtualChannel& fret = *p.VirtualChannels[1];
    EXPECT_EQ(fret.ChannelType, vctFRET);
    EXPECT_EQ(fret.CEExcIndex, 0);
    EXPECT_EQ(fret.CEEmIndex, 1);
    EXPECT_EQ(fret.LA, L488);  // the donor's laser, the acceptor's filters
    EXPECT_EQ(Candidates(fret), (Dets{3, 4, 5}));
    if (c.Names.size() < 3) continue;
    const TVirtualChannel& acceptor = *p.VirtualChannels[2];
    EXPECT_EQ(acceptor.ChannelType, vctAcceptorOnly);
    EXPECT_EQ(acceptor.CEExcIndex, 1);
    EXPECT_EQ(acceptor.LA, L561);
    // The acceptor channel has no candidates of its own and points to the FRET channel instead, so
    // both end up on one detector.
    EXPECT_EQ(acceptor.GetDetectorFrom, &fret);
    EXPECT_TRUE(acceptor.Dets.empty());
    EXPECT_EQ(p.SelectedLasers.Count(), 2);
    EXPECT_EQ(p.SelectedLasers.Items[0].CEs.size(), 2u);  // donor and FRET channel
  }
}

TEST_F(Planner, FRETPairSharesTheFRETDetectorWithItsAcceptorChannel) {
  // Light reflected here goes to detectors 3 and 4, transmitted light to 1 and 2. LP 560 at index
  // 2 would therefore send the dyes the wrong way: it reflects 523 nm and transmits 600 nm.
  wheels.BS1234 = Wheel("BS1234", {"", "Mirror", "LP 560", "SP 560", "50/50", "Open"});
  ASSERT_TRUE(Plan(vmDefault, {GreenOrange()})) << vcs->LastError();
  EXPECT_EQ(ChosenDetectors(Channel("I_Dem/Dex")), (Dets{1}));
  EXPECT_EQ(ChosenDetectors(Channel("I_Aem/Dex")), (Dets{3}));
  EXPECT_EQ(ChosenDetectors(Channel("I_Aem/Aex")), (Dets{3}));
  EXPECT_EQ(vcs->BS12Idx, 2);    // SP 505: reflects 523 nm, transmits 488 nm
  EXPECT_EQ(vcs->BS34Idx, 0);    // LP 640 at least reflects 600 nm
  EXPECT_EQ(vcs->BS1234Idx, 3);  // SP 560: 600 nm to detector 3, 523 nm to detector 1
}

TEST_F(Planner, MissingLasersFailWithTheirTexts) {
  auto& p = Make(vmDefault);
  EXPECT_FALSE(p.AddChromophore(Dye("Dark", "D", {{580, 610, nullptr, {"BP 600/50"}}})));
  EXPECT_EQ(p.LastError(), " No suitable Laser found for Dark\r\n");
  EXPECT_TRUE(p.VirtualChannels.empty());
  EXPECT_EQ(p.SelectedLasers.Count(), 0);

  auto pair = Dye("Green-Dark", "G/D", {{495, 523, L488, {"BP 525/50"}}, {580, 610, nullptr, {"BP 600/50"}}});
  EXPECT_FALSE(p.AddChromophore(pair));
  // For a pair the text uses the acceptor's part of the short name, "D" from "G/D", where a single
  // dye is named in full.
  EXPECT_EQ(p.LastError(), " No suitable Laser found for D (Acceptor)\r\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"I_Dem/Dex", "I_Aem/Dex"}));  // left for the caller to drop
  // Success does not clear an earlier text, so callers must go by the return value and not by
  // whether LastError is empty.
  EXPECT_TRUE(p.AddChromophore(Orange()));
  EXPECT_EQ(p.LastError(), " No suitable Laser found for D (Acceptor)\r\n");  // kept until the next failure
}

TEST_F(Planner, OneLaserForTwoDyesWarnsExceptInFCS) {
  const std::string warning = " Laser 488 nm will excite more than one fluorophore.\r\n";
  auto second = Dye("Green 2", "G2", {{490, 520, L488, {"BP 525/50"}}});
  for (TVCSMode mode : {vmDefault, vmFCS}) {
    auto& p = Make(mode);
    ASSERT_TRUE(p.AddChromophore(Green()));
    EXPECT_TRUE(p.LastError().empty());
    // Sharing a laser is only a warning: the dye is accepted and the text is left in LastError.
    ASSERT_TRUE(p.AddChromophore(second));
    EXPECT_EQ(p.LastError(), mode == vmFCS ? "" : warning) << mode;
    ASSERT_EQ(p.SelectedLasers.Count(), 1);
    EXPECT_EQ(p.SelectedLasers.Items[0].CEs.size(), 2u);
    // The result is an index into the selected lasers, 0 for the one shared laser, and -1 for an
    // entry that is not there.
    EXPECT_EQ(p.SelectedLasers.FindChromophore(second.get()), 0);
    EXPECT_EQ(p.SelectedLasers.FindChromophore(nullptr), -1);
  }
}

TEST_F(Planner, FCSDuplicatesOneDyeOntoTwoDetectors) {
  wheels.BS12 = Wheel("BS12", {"", "LP 560", "SP 505", "50/50"});
  ASSERT_TRUE(Plan(vmFCS, {Green()})) << vcs->LastError();
  EXPECT_EQ(Names(), (std::vector<std::string>{"G #1", "G #2"}));
  // Detectors 1 and 2 both carry BP 525/50 from SetUp, so the same emission can be recorded twice.
  EXPECT_EQ(ChosenDetectors(Channel("G #1")), (Dets{1}));
  EXPECT_EQ(ChosenDetectors(Channel("G #2")), (Dets{2}));
  EXPECT_EQ(vcs->BS12Idx, 3);  // the 50 % splitter, though SP 505 reflects the emission
  EXPECT_EQ(vcs->SelectedLasers.Count(), 1);

  DetectorWheel(2, {""});  // only detector 1 carries the filter: one channel remains
  ASSERT_TRUE(Plan(vmFCS, {Green()})) << vcs->LastError();
  EXPECT_EQ(Names(), (std::vector<std::string>{"G #1"}));
  EXPECT_EQ(vcs->BS12Idx, 2);
}

TEST_F(Planner, MissingDetectorsFail) {
  EXPECT_FALSE(Plan(vmDefault, {Red()}));  // red is only on detectors 5 and 6
  EXPECT_EQ(vcs->LastError(), "cannot find a detector for Red");
  // Each dye has its own laser, so no shared-laser warning arises. Only detectors 1 and 2 carry BP
  // 525/50 and each serves one dye, so the third finds none left.
  EXPECT_FALSE(Plan(vmDefault, {Green(), Dye("Green 2", "G2", {{490, 520, L561, {"BP 525/50"}}}),
                                Dye("Green 3", "G3", {{490, 520, L640, {"BP 525/50"}}})}));
  EXPECT_EQ(vcs->LastError(), "cannot find a detector for Green 3");  // two detectors, three dyes
}

TEST_F(Planner, ChannelsWithFewerDetectorsAreServedFirst) {
  // "Wide" may use detector 3 or 4, "Narrow" only detector 3 (through two filters): served in
  // the order added, Wide would take detector 3 and leave Narrow without one.
  DetectorWheel(3, {"", "BP 525/50", "BP 600/50", "BP 690/50"});
  DetectorWheel(4, {"", "BP 690/50"});
  for (int d : {1, 2}) DetectorWheel(d, {""});
  auto& p = Make(vmDefault);
  ASSERT_TRUE(p.AddChromophore(Dye("Wide", "W", {{630, 690, L640, {"BP 690/50"}}})));
  // Counted by filter, both dyes have two matches: Wide at detectors 3 and 4, Narrow twice at
  // detector 3. Only a count of distinct detectors, two against one, puts Narrow first.
  ASSERT_TRUE(p.AddChromophore(Dye("Narrow", "N", {{495, 560, L488, {"BP 525/50", "BP 600/50"}}})));
  // Calls the detector choice by itself, so the splitter wheels have no say in the result.
  ASSERT_TRUE(p.ChooseDetectors()) << p.LastError();
  EXPECT_EQ(ChosenDetectors(Channel("N")), (Dets{3}));
  EXPECT_EQ(ChosenDetectors(Channel("W")), (Dets{4}));
}

TEST_F(Planner, ISMChannelsShareTheArrayThroughACommonFilter) {
  // Every wheel offers both filters, so it is the array type of detector 3 that decides where the
  // channels go.
  for (int d = 1; d <= 6; ++d) DetectorWheel(d, {"", "BP 525/50", "BP 600/50"});
  types[2] = dtISM;
  wheels.BS34.reset();
  wheels.BS123456 = Wheel("BS123456", {"Open", "Mirror"});
  wheels.BS56 = Wheel("BS56", {"Mirror", "Open"});
  auto both = Dye("Green wide", "GW", {{495, 523, L488, {"BP 525/50", "BP 600/50"}}});
  ASSERT_TRUE(Plan(vmISM, {both, Orange()})) << vcs->LastError();
  const TVirtualChannel& gw = Channel("GW");
  ASSERT_EQ(Candidates(gw), (Dets{3}));
  // The array sits behind one filter position for both dyes. Green wide accepts 525/50 and 600/50,
  // Orange only 600/50, so 600/50 is the one they share.
  EXPECT_EQ(gw.Dets[0]->Filter->FilterName, "BP 600/50");
  EXPECT_EQ(ChosenDetectors(gw), (Dets{3}));
  EXPECT_EQ(ChosenDetectors(Channel("O")), (Dets{3}));
  EXPECT_EQ(vcs->BS123456Idx, 1);  // mirror: all light to the array's side
  EXPECT_EQ(vcs->BS56Idx, 1);

  // Here each dye accepts a single, different filter, so no position serves both and the plan
  // fails although each dye alone has its filter at the array.
  EXPECT_FALSE(Plan(vmISM, {Green(), Orange()}));
  EXPECT_EQ(vcs->LastError(), "cannot find a filter combination for this PIE measurement");
  // The wheels set above no longer carry BP 690/50, so Red fails before any common filter is in
  // question.
  EXPECT_FALSE(Plan(vmISM, {Red()}));
  EXPECT_EQ(vcs->LastError(), "cannot find a filter for Red at the ISM detector");
}

TEST_F(Planner, AnisotropyRecordsParallelLightOnDetectorOne) {
  types[1] = dtHPD;
  wheels.BS12 = Wheel("BS12", {"", "SP 505", "Polariser"});
  auto& p = Make(vmAnisotropy);
  // Plan cannot be used here: it goes through Make, whose Clear would put the preference back to
  // dtAny. The type has to be set between Make and MakeVirtualChannels.
  p.SetDetectorType(dtHPD);  // detector 2 is chosen first
  ASSERT_TRUE(p.AddChromophore(Green()));
  ASSERT_TRUE(p.MakeVirtualChannels()) << p.LastError();
  EXPECT_EQ(Names(), (std::vector<std::string>{"G", "G parallel", "G perpendicular"}));
  // The order is that of the choice, 2 before 1. The parallel channel still takes detector 1, so
  // the roles follow the position of the detectors and not the order in which they were chosen.
  EXPECT_EQ(ChosenDetectors(Channel("G")), (Dets{2, 1}));
  EXPECT_EQ(ChosenDetectors(Channel("G parallel")), (Dets{1}));
  EXPECT_EQ(Channel("G parallel").ChannelType, vctParallel);
  // The derived channel points to the very pair held by "G", not to an equal one.
  EXPECT_EQ(Channel("G parallel").ChoosenDetFilters[0], Channel("G").ChoosenDetFilters[1]);
  EXPECT_EQ(ChosenDetectors(Channel("G perpendicular")), (Dets{2}));
  EXPECT_EQ(Channel("G perpendicular").ChannelType, vctPerpendicular);
  // Detector 1 is a SPAD and detector 2 an HPD. The mismatch is reported as a warning and the plan
  // still succeeds.
  EXPECT_EQ(p.Warnings(),
            (std::vector<std::string>{"\"G parallel\" and \"G perpendicular\" are not on the same "
                                      "Detector type, please check if this is what you want."}));
  EXPECT_EQ(p.BS12Idx, 2);  // no splitter for both groups: the polariser in front of 1 and 2
  EXPECT_EQ(p.BS1234Idx, -1);
}

TEST_F(Planner, AnisotropyAcrossDetectorGroups) {
  DetectorWheel(2, {""});
  DetectorWheel(3, {"", "BP 525/50"});
  wheels.BS12 = Wheel("BS12", {"SP 505"});
  wheels.BS34 = Wheel("BS34", {"SP 505"});
  wheels.BS1234 = Wheel("BS1234", {"", "50/50", "Polariser"});
  ASSERT_TRUE(Plan(vmAnisotropy, {Green()})) << vcs->LastError();
  // With the detectors in different groups, the one behind BS1234's reflecting side records the
  // parallel light, which is detector 3.
  EXPECT_EQ(ChosenDetectors(Channel("G parallel")), (Dets{3}));  // detector 1 chosen first
  EXPECT_EQ(ChosenDetectors(Channel("G perpendicular")), (Dets{1}));
  EXPECT_TRUE(vcs->Warnings().empty());
  // The 50/50 at index 1 is passed over, because only the polariser separates the two
  // polarisations.
  EXPECT_EQ(vcs->BS1234Idx, 2);
  EXPECT_EQ(vcs->BS12Idx, 0);
  EXPECT_EQ(vcs->BS34Idx, 0);

  // Detector 1 is now the only one with the filter, and anisotropy needs two.
  DetectorWheel(3, {""});
  EXPECT_FALSE(Plan(vmAnisotropy, {Green()}));
  EXPECT_EQ(vcs->LastError(), "Cannot find a 2nd detector for G");
}

TEST_F(Planner, LasersSortByTheirEnableFields) {
  // Green lands on detector 1 and Orange on detector 3, so planning needs a splitter between the
  // groups that tells 523 nm from 600 nm.
  wheels.BS1234 = Wheel("BS1234", {"SP 560"});
  ASSERT_TRUE(Plan(vmDefault, {Green(), Orange()})) << vcs->LastError();
  ASSERT_EQ(vcs->SelectedLasers.Count(), 2);
  // Orange was added second, yet its laser comes first because its field name sorts before
  // "LaserEnableB". A laser that is not selected gives -1.
  EXPECT_EQ(vcs->FindLaserPIEIdx(L561), 0);  // "LaserEnableA"
  EXPECT_EQ(vcs->FindLaserPIEIdx(L488), 1);
  EXPECT_EQ(vcs->FindLaserPIEIdx(L640), -1);
  vcs->Clear();
  EXPECT_EQ(vcs->SelectedLasers.Count(), 0);
  EXPECT_TRUE(vcs->VirtualChannels.empty());
  EXPECT_EQ(vcs->Mode(), vmDefault);
}

// One dye on one or both sides of a splitter and which position each side gets.
TEST_F(Planner, SplitterBetweenTwoDetectors) {
  // Reflected light reaches detector 1 and transmitted light detector 2. The best position also
  // keeps the 488 nm laser away from the detector; failing that, the first one that brings 523 nm
  // there is taken. In the second case LP 560 reflects laser and emission alike and LP 500
  // transmits the emission, so LP 560 at index 1 wins. The empty position 0 is not chosen, even
  // where light should pass.
  struct Case {
    const char* Name;
    std::vector<std::string> BS12;
    bool OnDet1, OnDet2;
    int32_t Expected;
  } cases[] = {
      {"reflects emission, transmits laser", {"", "LP 560", "SP 505"}, true, false, 2},
      {"first that reflects the emission", {"", "LP 560", "LP 500"}, true, false, 1},
      {"reflects laser, transmits emission", {"", "LP 560", "LP 500"}, false, true, 2},
      {"first that transmits the emission", {"", "LP 560", "Open", "Mirror"}, false, true, 2},
      {"nothing fits", {"", "LP 500"}, true, false, -1},
  };
  for (const Case& c : cases) {
    wheels.BS12 = Wheel("BS12", c.BS12);
    DetectorWheel(1, {"", c.OnDet1 ? "BP 525/50" : ""});
    DetectorWheel(2, {"", c.OnDet2 ? "BP 525/50" : ""});
    const bool ok = Plan(vmDefault, {Green()});
    // Checked on failure too, where the index must be -1 and not a position that does not fit.
    EXPECT_EQ(vcs->BS12Idx, c.Expected) << c.Name;
    EXPECT_EQ(ok, c.Expected >= 0) << c.Name;
    if (!ok) {
      EXPECT_EQ(vcs->LastError(), "Cannot find suitable beam splitter for this setup.") << c.Name;
    }
  }
}

// The splitter between detectors 1, 2 and 3, 4 by which sides are in use.
TEST_F(Planner, SplitterBetweenTheDetectorGroups) {
  // The empty position at index 0 does not count as open: with only detectors 1 and 2 in use, the
  // "Open" entry at index 5 is chosen.
  wheels.BS1234 = Wheel("BS1234", {"", "Mirror", "LP 560", "SP 560", "50/50", "Open"});
  struct Case {
    const char* Name;
    TVCSMode Mode;
    std::vector<PChromophoreEntry> Dyes;
    int32_t Expected;
  } cases[] = {
      {"both sides: wavelength-selective", vmDefault, {Green(), Orange()}, 3},
      {"both sides in FCS: 50 %", vmFCS, {Green(), Orange()}, 4},
      {"only 3 and 4: mirror", vmDefault, {Orange()}, 1},
      {"only 1 and 2: open", vmDefault, {Green()}, 5},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Plan(c.Mode, c.Dyes)) << c.Name << ": " << vcs->LastError();
    EXPECT_EQ(vcs->BS1234Idx, c.Expected) << c.Name;
  }
  wheels.BS1234 = Wheel("BS1234", {"LP 560", "Open"});  // neither separates nor splits by half
  EXPECT_FALSE(Plan(vmDefault, {Green(), Orange()}));
  EXPECT_EQ(vcs->LastError(), "Cannot find suitable beam splitter for this setup.");
  // A missing wheel fails only because both groups are in use; a plan within one group succeeds
  // without it and leaves the index at -1.
  wheels.BS1234.reset();  // both groups in use and no splitter between them
  EXPECT_FALSE(Plan(vmDefault, {Green(), Orange()}));
  EXPECT_EQ(vcs->LastError(), "Cannot find suitable beam splitter for this setup.");
}

TEST_F(Planner, AuxiliaryWheelsGoOpen) {
  wheels.BS123456 = Wheel("BS123456", {"Mirror", "", "Open"});
  wheels.BS56 = Wheel("BS56", {"Open"});
  wheels.Exit = Wheel("Exit", {"50/50", "Open"});
  // The filter named "Empty", with an optical density of 0, is what counts as open here, not the
  // unfilled position 1.
  wheels.Emission = Wheel("Emission", {"ND 1", "", "Empty"});
  ASSERT_TRUE(Plan(vmDefault, {Green()})) << vcs->LastError();
  EXPECT_EQ(vcs->BS123456Idx, 2);
  EXPECT_EQ(vcs->BS56Idx, -1);  // only moved for the detector array
  EXPECT_EQ(vcs->BSExitIdx, 1);
  EXPECT_EQ(vcs->EmFilterIdx, 2);
  EXPECT_EQ(vcs->BS34Idx, -1);  // nothing on detectors 3 and 4

  wheels.Emission = Wheel("Emission", {"ND 1"});
  wheels.Exit = Wheel("Exit", {"Mirror"});
  // These wheels are optional: where none of their positions is open the index stays -1 and the
  // plan succeeds, while a needed splitter without a fitting position makes it fail.
  ASSERT_TRUE(Plan(vmDefault, {Green()}));  // no open position: left as it is
  EXPECT_EQ(vcs->EmFilterIdx, -1);
  EXPECT_EQ(vcs->BSExitIdx, -1);
}

// Uses a default-built selector without wheels, catalogue or laser facts. Null and unusable dyes
// must be refused by return value.
TEST(PlannerWithoutInstrument, HasNoDetectorsAndFailsCleanly) {
  TVirtualChannelSelector p;
  EXPECT_TRUE(p.Detectors.empty());
  p.Clear();
  EXPECT_FALSE(p.AddChromophore(nullptr));
  EXPECT_FALSE(p.AddChromophore(Dye("Dark", "D", {{580, 610, nullptr, {"BP 600/50"}}})));
  EXPECT_EQ(p.LastError(), " No suitable Laser found for Dark\r\n");
  // With no channels there is nothing that can fail, so true does not mean that any channel
  // exists.
  EXPECT_TRUE(p.MakeVirtualChannels());  // nothing to plan
  EXPECT_EQ(p.BS12Idx, -1);
}

}  // namespace
}  // namespace vsk

// The filter catalogue: its file, the parameters and what they act on, lookups by name and type,
// and the filters mounted in a device of the device-control library (a scripted fake and the
// real library on the sample database).

#include "instrument/model/FilterList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "foundation/DVDCImport.h"
#include "tests/instrument/RealDeviceControl.h"
#include "tests/instrument/model/FakeRegistryLibrary.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

using test::FakeDevice;
using test::FakeRegistryState;
using test::TempFolder;

// Small XML catalogues are written to a temporary folder, loaded into TFilterList and checked
// entry by entry, then matched against the position names of devices. The FilterCatalogue tests
// share the global list made in SetUp and freed in TearDown, while the DeviceFilters tests own
// their list and read through a scripted library whose counters show when it is asked. The last
// test repeats the matching on the real library. The XML gives wavelengths in nanometres and the
// loaded parameters hold metres, so expected values are multiplied by this factor, as in 525 * nm.
constexpr float nm = 1e-9f;

// The order matters, since tests address entries by index: "525/50" is 0, the first "LP500" 1,
// "10/90" 4, "ND0.5" 7, "60x W" 8 and "Empty" 10. Entry 9 repeats the name "LP500" with a type and
// a parameter that are not recognised. The Lens element is skipped, which leaves 11 filters from
// 12 elements.
const char kCatalogue[] = R"(<?xml version="1.0"?>
<FilterList>
  <Filter type="filter" name="525/50"><param type="band" value="525" width="50"/></Filter>
  <Filter type="dichroic" name="LP500"><param type="longpass" value="500"/></Filter>
  <Filter type="filter" name="SP500"><param type="shortpass" value="500"/></Filter>
  <Filter type="beamsplitter" name="Glass"><param type="beamsplitter" transmission="100" reflection="0"/></Filter>
  <Filter type="beamsplitter" name="10/90"><param type="beamsplitter" transmission="90" reflection="10"/></Filter>
  <Filter type="beamsplitter" name="PBS"><param type="polarization"/></Filter>
  <Filter type="filter" name="ND1"><param type="OD" value="1"/></Filter>
  <Filter type="filter" name="ND0.5"><param type="OD" value="0.5"/></Filter>
  <Filter type="objective" name="60x W"><param type="objective" NA="1.2" magnification="60" medium="water"/></Filter>
  <Filter type="Dichroic" name="LP500"><param type="notch" value="1"/></Filter>
  <Filter name="Empty"/>
  <Lens name="not a filter"/>
</FilterList>)";

class FilterCatalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the next one reads it.
    std::ofstream(FData / kFilterListFileName) << kCatalogue;
    CreateFilterList(FData.Path().string() + "/");
  }
  // The list is global, so it is released after each test and the next SetUp starts with a fresh
  // one.
  void TearDown() override { FreeFilterList(); }
  // Throws instead of dereferencing null, which fails just the running test. With ftUnknown the
  // type is not compared and the first entry of that name is returned, so "LP500" gives entry 1
  // and not entry 9.
  TBaseFilter& Filter(const char* name, TFilterType type = ftUnknown) {
    TBaseFilter* filter = FilterList()->GetFilterByName(name, type);
    if (filter == nullptr) throw std::runtime_error(std::string("no filter ") + name);
    return *filter;
  }
  TempFolder FData;
};

TEST_F(FilterCatalogue, ReadsEveryFilterInFileOrder) {
  const auto& all = FilterList()->AllFilters();
  // Fatal on purpose: the lines below index up to entry 10.
  ASSERT_EQ(all.size(), 11u);
  EXPECT_EQ(all[0]->FilterName, "525/50");
  EXPECT_EQ(all[0]->FilterType, ftFilter);
  EXPECT_EQ(all[9]->FilterType, ftUnknown);  // "Dichroic" is not a type
  EXPECT_TRUE(all[9]->Params.empty());       // nor "notch" a parameter
  EXPECT_EQ(all[10]->FilterName, "Empty");
  // The cast to a reference throws if the parameter is of another class, and at(0) throws if there
  // is none, so this line also checks which class the "band" element became.
  const auto& band = dynamic_cast<const TWLBand&>(*all[0]->Params.at(0));
  EXPECT_FLOAT_EQ(band.CenterWL, 525 * nm);
  EXPECT_FLOAT_EQ(band.Width, 50 * nm);
  // Percentages in the XML become fractions: transmission 90 is held as 0.9 and reflection 10 as
  // 0.1.
  const auto& splitter = dynamic_cast<const TReflectorParam&>(*all[4]->Params.at(0));
  EXPECT_FLOAT_EQ(splitter.Transmitted, 0.9f);
  EXPECT_FLOAT_EQ(splitter.Reflected, 0.1f);
  const auto& objective = dynamic_cast<const TObjectiveParam&>(*all[8]->Params.at(0));
  EXPECT_FLOAT_EQ(objective.NA, 1.2f);
  EXPECT_FLOAT_EQ(objective.Magnification, 60);
  EXPECT_EQ(objective.Medium, omWater);
  EXPECT_EQ(dynamic_cast<const TODParam&>(*all[7]->Params.at(0)).ODValue, 0);  // read as an integer
}

// Edges count as inside. The band 525/50 runs from 525 - 25 = 500 to 525 + 25 = 550 nm, so 499 and
// 551 fall outside. A longpass acts at its edge and below, a shortpass at its edge and above. A
// splitter acts at any tested wavelength if it reflects at all, which Glass with 0 does not. PBS
// acts on vertical polarization only. ND0.5 acts on nothing because its value was read as 0.
TEST_F(FilterCatalogue, WhatEachFilterActsOn) {
  const struct {
    const char* Filter;
    float WL;
    TPolarization Pol;
    bool Acts;
  } cases[] = {
      {"525/50", 500 * nm, pNone, true},  {"525/50", 550 * nm, pNone, true},
      {"525/50", 499 * nm, pNone, false}, {"525/50", 551 * nm, pNone, false},
      {"LP500", 500 * nm, pNone, true},   {"LP500", 400 * nm, pNone, true},
      {"LP500", 501 * nm, pNone, false},  {"SP500", 500 * nm, pNone, true},
      {"SP500", 700 * nm, pNone, true},   {"SP500", 499 * nm, pNone, false},
      {"Glass", 500 * nm, pNone, false},  {"10/90", 350 * nm, pNone, true},
      {"10/90", 900 * nm, pNone, true},   {"PBS", 500 * nm, pVert, true},
      {"PBS", 500 * nm, pParal, false},   {"PBS", 500 * nm, pNone, false},
      {"ND1", 600 * nm, pNone, true},     {"ND0.5", 600 * nm, pNone, false},
      {"60x W", 500 * nm, pNone, false},  {"Empty", 500 * nm, pNone, false},
  };
  // The wavelength is divided by nm again so that a failure names the case in the units of the
  // catalogue.
  for (const auto& c : cases)
    EXPECT_EQ(Filter(c.Filter).IsWLReflected(c.WL, c.Pol), c.Acts) << c.Filter << " " << c.WL / nm << " nm";
}

TEST_F(FilterCatalogue, LookupsByNameAndType) {
  EXPECT_EQ(FilterList()->GetFilterByName("LP500", ftUnknown)->FilterType, ftDichroic);
  // Pointers are compared: the lookup hands out the catalogue's own object, so it stays usable
  // only as long as the list lives.
  EXPECT_EQ(FilterList()->GetFilterByName("LP500", ftDichroic), FilterList()->AllFilters()[1].get());
  EXPECT_EQ(FilterList()->GetFilterByName("525/50", ftDichroic), nullptr);  // of another type
  // Names are matched with their case, and so are the type words below: "Filter" is unknown
  // although "filter" is a type.
  EXPECT_EQ(FilterList()->GetFilterByName("lp500", ftUnknown), nullptr);
  EXPECT_EQ(StringToFilterType("beamsplitter"), ftBeamsplitter);
  EXPECT_EQ(StringToFilterType("objective"), ftObjective);
  EXPECT_EQ(StringToFilterType("Filter"), ftUnknown);
  EXPECT_EQ(StringToFilterType(""), ftUnknown);
  // "FilterWheelObjective" contains the words of two kinds and must come out as an objective, so a
  // change to the matching has to keep the objective ahead of the filter wheel. A device of no
  // known kind gives ftUnknown.
  const struct {
    const char* Device;
    TFilterType Type;
  } devices[] = {{"ObjectiveTurret", ftObjective},   {"FilterWheelObjective", ftObjective},
                 {"MajorDichroicWheel", ftDichroic}, {"Beamsplitter12_34", ftBeamsplitter},
                 {"FilterWheelEmission", ftFilter},  {"Shutters", ftUnknown}};
  for (const auto& d : devices) EXPECT_EQ(DeviceNameToFilterType(d.Device), d.Type) << d.Device;
}

TEST(FilterCatalogueFile, MissingAndDamagedFilesLeaveAnEmptyCatalogue) {
  TempFolder data;
  TFilterList missing(data.Path().string() + "/");
  EXPECT_TRUE(missing.AllFilters().empty());
  // Opening the stream truncates the file, so each write replaces the one before. This text lacks
  // its closing tags and does not parse; the filter it had begun must not appear in the list.
  std::ofstream(data / kFilterListFileName) << "<FilterList><Filter name='a'>";
  TFilterList damaged(data.Path().string() + "/");
  EXPECT_TRUE(damaged.AllFilters().empty());
  // Well-formed this time, but the root element is not FilterList, so the filter below it is
  // ignored.
  std::ofstream(data / kFilterListFileName) << "<Filters><Filter name='a'/></Filters>";
  TFilterList otherRoot(data.Path().string() + "/");
  EXPECT_TRUE(otherRoot.AllFilters().empty());
}

// The filter devices of a scripted library.
class DeviceFilters : public ::testing::Test {
 protected:
  // Loads a list of its own by the full path of the file, without touching the global list of the
  // other fixture.
  void SetUp() override {
    std::ofstream(FData / kFilterListFileName) << kCatalogue;
    FCatalogue.LoadFromFile((FData / kFilterListFileName).string());
  }

  // Describes one field of a scripted device. For an array, indexedBy names the field whose value
  // selects the element, and min and max are both valid indexes: 1 and 5 describe five positions.
  static TFieldDescriptor Field(const char* name, TValueType type, bool array, const char* indexedBy,
                                int32_t min = 0, int32_t max = 0) {
    TFieldDescriptor d{};
    std::strcpy(d.Name, name);
    d.ValueType = type;
    d.IsArray = array ? 1 : 0;
    std::strcpy(d.ArrayIndex, indexedBy);
    d.MinIndex = min;
    d.MaxIndex = max;
    return d;
  }
  // Builds a scripted device. Texts are keyed by field name and index, and a key left out stands
  // for a position that cannot be read.
  static FakeDevice Device(const char* name, std::vector<TFieldDescriptor> fields,
                           std::map<std::pair<std::string, int32_t>, std::string> texts) {
    FakeDevice device;
    std::strcpy(device.Descriptor.Name, name);
    device.Fields = std::move(fields);
    // Counted from device.Fields, because the parameter has already been moved from.
    device.Descriptor.NumFields = static_cast<int32_t>(device.Fields.size());
    device.Texts = std::move(texts);
    return device;
  }

  test::FakeRegistryLibrary FLibrary;
  // Points into FLibrary, which therefore has to be declared before it.
  FakeRegistryState* FState = &FLibrary.State();
  TempFolder FData;
  TFilterList FCatalogue;
};

TEST_F(DeviceFilters, PositionsInOrderWithGapsForUnknownNamesAndUnreadablePositions) {
  // "Speeds" is a decoy: a string array that comes before "Names" but is indexed by another field.
  // The position names must be found by their index field "Position", not by taking the first
  // string array.
  FState->Devices = {
      Device("Shutters", {Field("Excitation", vtBool, false, "")}, {}),
      Device(" DichroicWheel ",
             {Field("Position", vtInt, false, ""), Field("Speeds", vtString, true, "Other", 1, 1),
              Field("Names", vtString, true, "Position", 1, 5)},
             {{{"Names", 1}, "LP500"},
              {{"Names", 2}, "525/50"},
              {{"Names", 3}, "Unknown"},
              {{"Names", 5}, "LP500"}}),
  };
  TDeviceFilterList list;
  ASSERT_TRUE(FCatalogue.DeviceFilterList("DichroicWheel", list));  // the library's name, trimmed
  EXPECT_EQ(list.DeviceName, "DichroicWheel");
  EXPECT_EQ(list.FieldName, "Position");
  ASSERT_NE(list.FieldDesc, nullptr);
  EXPECT_STREQ(list.FieldDesc->Name, "Names");
  // Position 4 cannot be read and is left out; "525/50" is no dichroic; "Unknown" is not listed.
  const TBaseFilter* lp500 = FCatalogue.GetFilterByName("LP500", ftDichroic);
  // Two kinds of gap differ here. A name that gives no matching filter keeps its slot as nullptr,
  // while an unreadable position has no slot at all. Positions 1, 2, 3 and 5 thus fill indexes 0
  // to 3, and after such a gap an index is no longer the position minus one.
  EXPECT_EQ(list.FilterList, (std::vector<TBaseFilter*>{const_cast<TBaseFilter*>(lp500), nullptr, nullptr,
                                                        const_cast<TBaseFilter*>(lp500)}));
  EXPECT_TRUE(FCatalogue.IsFilterAvailAtDevice("DichroicWheel", "Position", "LP500"));
  // "525/50" is in the catalogue and in the wheel's names, but as ftFilter, and a dichroic wheel
  // accepts only ftDichroic.
  EXPECT_FALSE(FCatalogue.IsFilterAvailAtDevice("DichroicWheel", "Position", "525/50"));

  // Built once: a second request reads nothing from the library.
  const int32_t reads = FState->ValueReads, descriptions = FState->DescriptionCalls;
  TDeviceFilterList again;
  // The overload that takes the field name returns the same list as the one above, again without a
  // library call.
  ASSERT_TRUE(FCatalogue.DeviceFilterList("DichroicWheel", "Position", again));
  EXPECT_EQ(again.FilterList, list.FilterList);
  EXPECT_EQ(FState->ValueReads, reads);
  EXPECT_EQ(FState->DescriptionCalls, descriptions);

  // A failed request must leave the caller's structure as it was; the marker in DeviceName would
  // show any overwriting.
  TDeviceFilterList untouched;
  untouched.DeviceName = "kept";
  EXPECT_FALSE(FCatalogue.DeviceFilterList("Shutters", untouched));  // no position-name field
  EXPECT_FALSE(FCatalogue.DeviceFilterList("NoSuchWheel", untouched));
  EXPECT_FALSE(FCatalogue.DeviceFilterList("DichroicWheel", "Speed", untouched));
  EXPECT_EQ(untouched.DeviceName, "kept");
  EXPECT_FALSE(FCatalogue.IsFilterAvailAtDevice("NoSuchWheel", "Position", "LP500"));
  // The library has two devices, and the requests for "NoSuchWheel" have added none.
  EXPECT_EQ(FCatalogue.NumDevices(), 2);
}

// The real library on the sample database, whose emission filter wheel names its filters.
TEST(DeviceFiltersOnTheRealLibrary, TheEmissionWheelOfTheSampleDatabase) {
  test::ScopedEnv noRack("VESKARON_MORVI2_SIM", nullptr);
  // A fatal failure inside a helper ends only the helper. This wrapper ends the test too, so it
  // does not go on without a started library.
  ASSERT_NO_FATAL_FAILURE(test::StartRealDeviceControl());

  TempFolder data;
  std::ofstream(data / kFilterListFileName)
      << "<FilterList><Filter type='filter' name='582/75'><param type='band' value='582' "
         "width='75'/></Filter>"
         "<Filter type='beamsplitter' name='560LP'><param type='longpass' value='560'/></Filter>"
         "<Filter type='filter' name='520/35'/></FilterList>";
  TFilterList catalogue(data.Path().string() + "/");
  TDeviceFilterList wheel;
  ASSERT_TRUE(catalogue.DeviceFilterList("FilterWheelEmission", wheel));
  ASSERT_EQ(wheel.FilterList.size(), 6u);  // positions 1 to 6
  // The list follows the wheel, not the catalogue: position 1 holds the third catalogue entry and
  // position 2 the first. "520/35" has no parameters and is still found, since name and type are
  // enough.
  EXPECT_EQ(wheel.FilterList[0], catalogue.AllFilters()[2].get());
  EXPECT_EQ(wheel.FilterList[1], catalogue.AllFilters()[0].get());
  // The name at position 3 is not in this small catalogue, so its slot stays empty.
  EXPECT_EQ(wheel.FilterList[2], nullptr);
  // "560LP" is declared as a beamsplitter and fits this device; "582/75" below is a filter and
  // does not.
  EXPECT_TRUE(catalogue.IsFilterAvailAtDevice("Beamsplitter12_34", "Position", "560LP"));
  EXPECT_FALSE(catalogue.IsFilterAvailAtDevice("Beamsplitter12_34", "Position", "582/75"));
  CloseLib();
}

}  // namespace
}  // namespace vsk

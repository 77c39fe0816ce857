// The header callback that stores device tags in a tagged binary header.

#include "devices/HeaderEntry.h"

#include <gtest/gtest.h>

#include "data/HeaderEntries.h"
#include "tests/devices/FakeDrivers.h"

namespace vsk {
namespace {

TEST(HeaderEntriesCallback, StoresEachKindWithItsTagType) {
  THeaderEntries header;
  // The callback writes into this header and keeps no entries of its own, so the header must
  // outlive it.
  const TOnAddHeaderEntry add = HeaderEntriesCallback(header);
  add(nullptr, "HW_Markers", -1, vtInteger, int64_t{4});
  add(nullptr, "HW_BaseResolution", -1, vtDouble, 5e-12);
  // This tag carries index 2, the others -1; a lookup must give both the name and the index.
  add(nullptr, "HWMarkers_Enabled", 2, vtBoolean, true);
  add(nullptr, "HW_Type", -1, vtString, std::string("Zentavosk"));
  add(nullptr, "HW_Markers", -1, vtInteger, int64_t{5});  // a repeated tag takes the new value
  struct Case {
    const char* ident;
    int32_t idx;
    THeaderTypes type;
  } cases[] = {{"HW_Markers", -1, htInt8},
               {"HW_BaseResolution", -1, htFloat8},
               {"HWMarkers_Enabled", 2, htBool8},
               {"HW_Type", -1, htAnsiString}};
  for (const Case& c : cases) {
    const TBaseHeaderEntry* e = header.GetEntryByName(c.ident, c.idx);
    // Stops the test before the null pointer would be read in the next line.
    ASSERT_NE(e, nullptr) << c.ident;
    EXPECT_EQ(e->Typ(), c.type) << c.ident;
  }
  // The fallback 0 differs from the stored value, so a tag that was not found could not pass. 5
  // shows that the repeated tag replaced the 4.
  EXPECT_EQ(header.GetEntryValueAsInt("HW_Markers", -1, 0), 5);
  EXPECT_DOUBLE_EQ(header.GetEntryValueAsFloat("HW_BaseResolution", -1, 0), 5e-12);
  EXPECT_TRUE(header.GetEntryValueAsBool("HWMarkers_Enabled", 2, false));
  EXPECT_EQ(header.GetEntryValueAsString("HW_Type", -1, ""), "Zentavosk");
}

TEST(HeaderEntriesCallback, TakesAWholeMeasurementDescription) {
  test::FakeTCSPC dev;
  // The device is connected in T3 mode first; the record type checked below belongs to that mode.
  ASSERT_TRUE(dev.Connect(0, T3));
  THeaderEntries header;
  ASSERT_TRUE(dev.PrepareMeasurement(HeaderEntriesCallback(header)));
  EXPECT_EQ(header.GetEntryValueAsInt("TTResultFormat_TTTRRecType", -1, 0), 0x00010307);
  // Index 3 selects one entry among tags of the same name, here an input rate of 4000.
  EXPECT_EQ(header.GetEntryValueAsInt("TTResult_InputRate", 3, 0), 4000);
  EXPECT_DOUBLE_EQ(header.GetEntryValueAsFloat("MeasDesc_GlobalResolution", -1, 0), 2.5e-8);
  EXPECT_GT(header.GetHeaderAsBinary(nullptr, "DVTTTR"), 0);
}

}  // namespace
}  // namespace vsk

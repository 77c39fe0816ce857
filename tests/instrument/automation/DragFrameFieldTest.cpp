// What the parameter frame of a field is and shows, without its widgets: the kind chosen from
// the value type, the read-only flag, the position names and the device's state, the texts and
// numbers written into it, and the value an entry in it stands for.

#include <gtest/gtest.h>

#include "tests/instrument/automation/AutomationFixture.h"

namespace vsk {
namespace {

using test::AutomationTest;
using test::FakeAutoDevice;
using test::FakeAutomationLibrary;

// Builds one device tree before each test and asks its fields what a frame would contain, with no
// widget involved. SetUp fills the fake library, binds it, reads the registry and then loads the
// tree, partly devices served by the library and partly a plain device with its values in the
// text. Frame picks a field by device name and position, and Content passes the kind that field
// chooses, with its current value, back into FrameContent. ValueFromFrame covers the opposite
// direction, from an entry to a value.
class FrameContentTest : public AutomationTest {
 protected:
  void SetUp() override {
    AutomationTest::SetUp();
    FLibrary = std::make_unique<FakeAutomationLibrary>();
    // Each device gets its fields before the next one is added: the devices live in a std::vector,
    // whose growth invalidates earlier references.
    FakeAutoDevice& wheel = FLibrary->AddDevice("Wheel");
    FakeAutomationLibrary::AddField(wheel, "Position", vtInt, 1, 6).Int = 3;
    FakeAutomationLibrary::AddField(wheel, "Fixed", vtInt, 1, 6, ftMain, true).Int = 2;
    // The names are numbered from 1, like the values of Position, so value 3 is called P3.
    FakeAutomationLibrary::AddNames(wheel, "Names", "Position", 1, {"P1", "P2", "P3", "P4", "P5", "P6"});
    FakeAutomationLibrary::AddNames(wheel, "FixedNames", "Fixed", 1, {"F1", "F2"});
    FakeAutoDevice& gone = FLibrary->AddDevice("Gone", dsMissing);
    FakeAutomationLibrary::AddField(gone, "Power", vtFloat);
    FakeAutoDevice& broken = FLibrary->AddDevice("Broken", dsError, 3);
    FakeAutomationLibrary::AddField(broken, "Power", vtFloat);
    FLibrary->Bind();
    ReadRegistry();
    // The tests address fields by their order in this text: in Plain, Steps is 0 and Secret is 8.
    // An element inserted in the middle shifts the indices after it.
    Load(
        "<TAutomationDevice Name='Wheel' Label='Filter wheel' DBDeviceName='Wheel'>"
        "<TPosition DBFieldName='Position'/><TPosition DBFieldName='Fixed'/>"
        "<TAutomationField DBFieldName='Names'/><TAutomationField "
        "DBFieldName='FixedNames'/></TAutomationDevice>"
        "<TAutomationDevice Name='Gone' DBDeviceName='Gone'><TAutomationField DBFieldName='Power'/>"
        "</TAutomationDevice>"
        "<TAutomationDevice Name='Broken' DBDeviceName='Broken'><TAutomationField DBFieldName='Power'/>"
        "</TAutomationDevice>"
        "<TDevice Name='Plain' Label='Plain'>"
        "<TDragFrameField Name='Steps' Label='Steps' type='Int' ftype='Main' Value='2500' OoM='1000'/>"
        "<TDragFrameField Name='Rate' type='Int' ftype='Main' ReadOnly='True' Value='1500' OoM='1000' "
        "Prefix='k' Unit='Hz'/>"
        "<TDragFrameField Name='Power' type='Float' ftype='Main' ReadOnly='True' Value='0.0125' OoM='0.001' "
        "Digits='1' Prefix='m' Unit='W'/>"
        "<TDragFrameField Name='Level' type='Float' ftype='Function' Value='0.0125' OoM='0.001' Digits='2' "
        "Prefix='m' Unit='W'/>"
        "<TDragFrameField Name='Note' type='String' ftype='Main' Value='hello'/>"
        "<TDragFrameField Name='Type' type='String' ftype='Main' ReadOnly='1' Value='SPAD'/>"
        "<TDragFrameField Name='On' type='Bool' ftype='Main' Value='True'/>"
        "<TDragFrameField Name='Locked' type='Bool' ftype='Main' ReadOnly='True' Value='True'/>"
        "<TDragFrameField Name='Secret' type='Int' Value='1'/>"
        "</TDevice>");
  }
  void TearDown() override {
    // The base fixture tears down while the fake library still exists, so the library goes last.
    AutomationTest::TearDown();
    FLibrary.reset();
  }
  TDragFrameField& Frame(const std::string& device, int32_t index) {
    // The cast to a reference throws std::bad_cast for a field of another class, so a wrong index
    // cannot pass unnoticed.
    return dynamic_cast<TDragFrameField&>(Fld(device, index));
  }
  TFieldFrameContent Content(TDragFrameField& field) {
    return field.FrameContent(field.FrameKindFor(), field.Value());
  }
  std::unique_ptr<FakeAutomationLibrary> FLibrary;
};

TEST_F(FrameContentTest, TheKindFollowsTypeReadOnlyNamesAndDevice) {
  // Position and Fixed both have names and differ in the read-only flag, which turns the combo
  // into a text. Note and Type share a kind although only Note is writable, so the kind alone does
  // not tell whether a text can be edited.
  const std::vector<std::tuple<std::string, int32_t, TFieldFrameKind>> cases = {
      {"Wheel", 0, ffkCombo},
      {"Wheel", 1, ffkText},
      {"Wheel", 2, ffkNone} /* an array */,
      {"Gone", 0, ffkDeviceMissing},
      {"Broken", 0, ffkNone},
      {"Plain", 0, ffkIntEdit},
      {"Plain", 1, ffkText},
      {"Plain", 2, ffkText},
      {"Plain", 3, ffkFloatEdit},
      {"Plain", 4, ffkText},
      {"Plain", 5, ffkText},
      {"Plain", 6, ffkCheck},
      {"Plain", 7, ffkText},
      {"Plain", 8, ffkNone} /* hidden */,
  };
  for (const auto& [device, index, kind] : cases)
    EXPECT_EQ(Frame(device, index).FrameKindFor(), kind) << device << " " << index;
  EXPECT_EQ(Frame("Wheel", 0).CreateDragFrame(nullptr), nullptr) << "no frames without the widget layer";
}

TEST_F(FrameContentTest, ASelectionListsThePositionNames) {
  TDragFrameField& position = Frame("Wheel", 0);
  TFieldFrameContent c = Content(position);
  EXPECT_EQ(c.GroupName, "Filter wheel");
  EXPECT_EQ(c.ValueName, "Label of Position");
  EXPECT_EQ(c.Items, (std::vector<std::string>{"P1", "P2", "P3", "P4", "P5", "P6"}));
  EXPECT_EQ(c.ItemIndex, 2) << "value 3 of positions from 1";
  TFieldFrameInput choice;
  choice.ItemIndex = 4;
  // The way back adds the first position again: item 4 plus 1 gives value 5.
  EXPECT_EQ(position.ValueFromFrame(ffkCombo, choice), TVariant(int64_t{5}));
  // Value 0 would be item -1, so the index is held at 0.
  EXPECT_EQ(position.FrameContent(ffkCombo, int64_t{0}).ItemIndex, 0) << "below the first";
  EXPECT_EQ(Content(Frame("Wheel", 1)).Text, "F2") << "a read-only position shows its name";
}

TEST_F(FrameContentTest, NumbersAreShownAndEnteredInTheirScale) {
  TDragFrameField& steps = Frame("Plain", 0);
  // 2500 / 1000 is exactly 2.5, which tells rounding to even (2) from rounding up (3). Rate's 1.5
  // gives 2 either way.
  EXPECT_EQ(Content(steps).IntValue, 2) << "2.5 rounds to the even neighbour";
  TFieldFrameInput entry;
  entry.IntValue = 4;
  EXPECT_EQ(steps.ValueFromFrame(ffkIntEdit, entry), TVariant(int64_t{4000}));
  EXPECT_EQ(Content(Frame("Plain", 1)).Text, "2 kHz") << "number, blank, prefix and unit";
  EXPECT_EQ(Content(Frame("Plain", 2)).Text, "12.5mW") << "prefix and unit follow the number";
  const TFieldFrameContent level = Content(Frame("Plain", 3));
  // The expected quotient is built from floats, because 0.0125f and 0.001f only approximate the
  // decimals and a plain 12.5 could miss at double precision.
  EXPECT_DOUBLE_EQ(level.FloatValue, 0.0125f / 0.001f);
  EXPECT_EQ(level.Digits, 2);
  EXPECT_EQ(level.Increment, 0.1);
  EXPECT_EQ(level.Unit, "mW");
  entry.FloatValue = 4.2;
  // The entry is narrowed to float before it is scaled, and the expected value repeats that step;
  // 4.2 * 0.001 in double is a different number.
  EXPECT_EQ(Frame("Plain", 3).ValueFromFrame(ffkFloatEdit, entry),
            TVariant(static_cast<double>(4.2f) * 0.001f));
}

TEST_F(FrameContentTest, TextsAndSwitches) {
  EXPECT_FALSE(Content(Frame("Plain", 4)).ReadOnly) << "a writable text";
  EXPECT_EQ(Content(Frame("Plain", 4)).Text, "hello");
  EXPECT_TRUE(Content(Frame("Plain", 5)).ReadOnly);
  EXPECT_TRUE(Content(Frame("Plain", 6)).Checked);
  EXPECT_EQ(Content(Frame("Plain", 7)).Text, "True");
  TFieldFrameInput off;
  // The untouched entry counts as unchecked. The check frame turns it into false, while the text
  // frame gives an empty variant, which is not the same as false.
  EXPECT_EQ(Frame("Plain", 6).ValueFromFrame(ffkCheck, off), TVariant(false));
  EXPECT_EQ(Frame("Plain", 7).ValueFromFrame(ffkText, off), TVariant()) << "a text frame stands for no value";
  const TFieldFrameContent missing = Content(Frame("Gone", 0));
  EXPECT_EQ(missing.ValueName, "Device missing.");
  EXPECT_EQ(missing.Text, "Help");
  EXPECT_EQ(missing.GroupName, "");
}

}  // namespace
}  // namespace vsk

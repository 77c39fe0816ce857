// Block-diagram objects: what an element gives an object, how ancestors grow around their
// children, the links up the tree, the element written back, and the wait that keeps the
// windows alive.

#include <gtest/gtest.h>

#include "tests/instrument/model/ModelFixture.h"

namespace vsk {
namespace {

using test::ModelTest;

// One element and what the object made from it must report. ExpectedBounds holds edges, not a
// size: Left 12 with Width 20 gives a right edge of 32.
struct CreationCase {
  const char* Name;
  const char* Element;
  const char* ExpectedName;
  TRect ExpectedBounds;
};

class BDObjCreation : public ::testing::TestWithParam<CreationCase> {};

// The object is built straight from the parsed element as a root, so the case depends on no
// surrounding tree.
TEST_P(BDObjCreation, ReadsItsBaseAttributes) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(GetParam().Element));
  const auto object = TBDObj::CreateRoot<TBDObj>(doc.document_element());
  EXPECT_EQ(object->GetName(), GetParam().ExpectedName);
  EXPECT_EQ(object->Bounds(), GetParam().ExpectedBounds);
}

// Without a usable size an object is 48 by 48. A negative position becomes 0, but a negative size
// stays, so Left 20 with Width -10 puts the right edge at 10, left of the left one. Top 1.5 gives
// 0, not 1: a fraction is not cut down to a whole number. In the last row only the right edge is
// clamped; 5 - 2147483648 = -2147483643 still fits.
const CreationCase kCreationCases[] = {
    {"NoAttributes", "<TBDObj/>", "", {0, 0, 48, 48}},
    {"NameAndPlace",
     "<TBDObj Name='Shutter' Label='S' Left='12' Top='30' Width='20' Height='10'/>",
     "Shutter",
     {12, 30, 32, 40}},
    {"NegativeLeftAndTopBecomeZero", "<TBDObj Left='-5' Top='-1'/>", "", {0, 0, 48, 48}},
    {"NegativeSizeIsKept", "<TBDObj Left='20' Width='-10' Height='-3'/>", "", {20, 0, 10, -3}},
    {"NotANumberGivesTheDefaults", "<TBDObj Left='x' Top='1.5' Width='wide' Height=''/>", "", {0, 0, 48, 48}},
    {"EdgesSaturate",
     "<TBDObj Left='2147483647' Width='100' Top='5' Height='-2147483648'/>",
     "",
     {2147483647, 5, 2147483647, -2147483643}},
};
INSTANTIATE_TEST_SUITE_P(Elements, BDObjCreation, ::testing::ValuesIn(kCreationCases),
                         [](const auto& info) { return std::string(info.param.Name); });

class BDObjTest : public ModelTest {};

// A container reaches 8 beyond the far edge of its child, and a change of the child passes up
// through each level to the root. The heights follow the same sum as the widths: 60 + 48 + 8 = 116
// for the unit, then 30 + 116 + 8 = 154 for the root.
TEST_F(BDObjTest, AncestorsGrowAndShrinkAroundTheirChildren) {
  TContainer& root = Load(
      "<TContainer Name='Unit' Left='20' Top='30'>"
      "  <TDevice Name='Lamp' Left='100' Top='60'/>"
      "</TContainer>",
      false);
  TBDObj& unit = *root.GetChildByIdx(0);
  TBDObj& lamp = *unit.GetChildByIdx(0);
  EXPECT_EQ(unit.GetWidth(), 156);  // 100 + 48 + 8
  EXPECT_EQ(unit.GetHeight(), 116);
  EXPECT_EQ(root.GetWidth(), 184);  // 20 + 156 + 8
  EXPECT_EQ(root.GetHeight(), 154);

  // Moving the child inwards must shrink both levels: 10 + 48 + 8 = 66, then 20 + 66 + 8 = 94
  // across and 30 + 66 + 8 = 104 down.
  lamp.SetLocRel({10, 10});
  EXPECT_EQ(unit.GetWidth(), 66);
  EXPECT_EQ(unit.GetHeight(), 66);
  EXPECT_EQ(root.GetWidth(), 94);
  EXPECT_EQ(root.GetHeight(), 104);
  EXPECT_EQ(lamp.GetLocAbs(), (TPoint{30, 40}));

  // Each coordinate is limited on its own: X goes to 0 while Y keeps its 7.
  lamp.SetLocRel({-5, 7});
  EXPECT_EQ(lamp.GetLocRel(), (TPoint{0, 7}));
  lamp.SetWidth(100);
  EXPECT_EQ(unit.GetWidth(), 108);
  EXPECT_EQ(lamp.Bounds(), (TRect{0, 7, 100, 55})) << "the corner stays where it was";
}

// The sums here pass the 32-bit range, for example 2147483000 + 2147483000 for the absolute
// position of Far. They must stop at 2147483647, since a wrapped sum would turn negative.
TEST_F(BDObjTest, HugeCoordinatesSaturateInsteadOfOverflowing) {
  TContainer& root = Load(
      "<TContainer Name='Unit' Left='2147483000'>"
      "  <TDevice Name='Far' Left='2147483000' Width='-2147483648' TagAlign='Top'>"
      "    <TField Name='On' type='Bool' ftype='Main'/>"
      "  </TDevice>"
      "  <TDevice Name='Wide' Left='2147483000' Width='2147483647'/>"
      "</TContainer>");
  EXPECT_EQ(root.GetContainerByIdx(0)->Bounds().Right, 2147483647) << "as far as an edge goes";
  EXPECT_EQ(root.GetWidth(), 2147483647);
  EXPECT_EQ(Dev("Far").GetLocAbs().X, 2147483647);
  EXPECT_EQ(Dev("Far").BoundsAt(10, 0).Left, 2147483647);
  Dev("Wide").SetLocRel({2147483647, 0});
  EXPECT_EQ(Dev("Wide").Bounds().Right, 2147483647);
}

// Counted like child devices, the field at 500 and the path ending at 1800 would stretch the lamp
// far beyond its 48 by 48.
TEST_F(BDObjTest, FieldsAndPathsNeverResizeTheirDevice) {
  Load(
      "<TDevice Name='Lamp'>"
      "  <TField Name='On' type='Bool' Left='500' Top='500'/>"
      "  <TOpPath Name='p' To='x' Left='900' Width='900'/>"
      "</TDevice>");
  EXPECT_EQ(Dev("Lamp").Bounds(), (TRect{0, 0, 48, 48}));
}

// The root has no top parent, not even itself. ParentList runs from the nearest parent up to the
// root and leaves out the object.
TEST_F(BDObjTest, ParentAndTopParent) {
  TContainer& root = Load("<TContainer Name='Unit'><TDevice Name='Lamp'/></TContainer>");
  TBDObj& unit = *root.GetChildByIdx(0);
  EXPECT_EQ(root.GetParent(), nullptr);
  EXPECT_EQ(root.GetTopParent(), nullptr);
  EXPECT_EQ(unit.GetParent(), &root);
  EXPECT_EQ(unit.GetTopParent(), &root);
  EXPECT_EQ(Dev("Lamp").GetParent(), &unit);
  EXPECT_EQ(Dev("Lamp").GetTopParent(), &root);
  EXPECT_EQ(Dev("Lamp").ParentList(), (std::vector<TBDObj*>{&unit, &root}));
}

// An index outside 0 to ChildCount() - 1 gives null, on either side.
TEST_F(BDObjTest, ChildrenByIndex) {
  TContainer& root = Load("<TDevice Name='a'/><TDevice Name='b'/>");
  ASSERT_EQ(root.ChildCount(), 2);
  EXPECT_EQ(root.GetChildByIdx(0)->GetName(), "a");
  EXPECT_EQ(root.GetChildByIdx(1)->GetName(), "b");
  EXPECT_EQ(root.GetChildByIdx(-1), nullptr);
  EXPECT_EQ(root.GetChildByIdx(2), nullptr);
}

// Adds nothing to the base class, so what it writes is the common element alone. The inherited
// constructors let CreateRoot build it.
class TPlainTestObject : public TBDObj {
 public:
  using TBDObj::TBDObj;
};

TEST_F(BDObjTest, ElementsAreNamedAfterTheObjectsOwnClass) {
  Load("<TDevice Name='Lamp'><TField Name='On'/><TOpPath To='x'/></TDevice>");
  EXPECT_EQ(FRoot->ClassName(), "TContainer");
  EXPECT_EQ(Dev("Lamp").ClassName(), "TDevice");
  EXPECT_EQ(Fld("Lamp", 0).ClassName(), "TField");
  EXPECT_EQ(Dev("Lamp").GetOpPathByIdx(0)->ClassName(), "TOpPath");
  // The class sits in an unnamed namespace inside vsk, yet its name must come out bare, as it
  // serves as an element name.
  EXPECT_EQ(ClassNameOf<TPlainTestObject>(), "TPlainTestObject");
  EXPECT_TRUE(IsExactly<TDevice>(&Dev("Lamp")));
  EXPECT_FALSE(IsExactly<TBDObj>(&Dev("Lamp"))) << "a derived class does not count";
}

// The size is read but not written, so an object of this class made from the written element would
// be 48 by 48 again.
TEST_F(BDObjTest, TheCommonElementHoldsNamePlaceButNoSize) {
  pugi::xml_document doc;
  ASSERT_TRUE(
      doc.load_string("<TPlainTestObject Name='n' Label='L' Left='3' Top='4' Width='9' Height='9'/>"));
  const auto object = TBDObj::CreateRoot<TPlainTestObject>(doc.document_element());
  pugi::xml_document out;
  object->CreateXMLNode(out);
  EXPECT_EQ(test::Compact(out), "<TPlainTestObject Name=\"n\" Label=\"L\" Left=\"3\" Top=\"4\"/>");
}

struct SleepCase {
  uint32_t Milliseconds;
  int32_t Rounds;
};

class GUISleepRounds : public ::testing::TestWithParam<SleepCase> {};

// The loop ends only once the elapsed time exceeds the request, so an exact multiple of 25 costs
// one more round: after 4 rounds 100 ms have passed, which is not more than 100, and a fifth
// follows. Even 0 ms runs one round.
TEST_P(GUISleepRounds, RunsRoundsOf25MsUntilMoreThanTheTimeHasPassed) {
  test::SimulatedClock clock;
  GUISleep(GetParam().Milliseconds, clock.Wait);
  EXPECT_EQ(clock.Rounds, GetParam().Rounds);
}

INSTANTIATE_TEST_SUITE_P(Waits, GUISleepRounds,
                         ::testing::Values(SleepCase{0, 1}, SleepCase{25, 2}, SleepCase{100, 5}),
                         [](const auto& info) { return std::to_string(info.param.Milliseconds) + "ms"; });

}  // namespace
}  // namespace vsk

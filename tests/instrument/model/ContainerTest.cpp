// Containers and optical paths: the flattened lists, lookups by name, the order of what is
// written back, path resolution, the visibility of laser paths along the system paths, and
// configurations whose paths form a cycle.

#include <gtest/gtest.h>

#include <sstream>

#include "tests/foundation/draw/RenderTest.h"
#include "tests/instrument/model/ModelFixture.h"

namespace vsk {
namespace {

using test::CountingDisplay;
using test::ModelTest;

// Drives the container tree with small XML configurations and compares the outcome as name lists,
// written text or painted pixels. Most tests load a configuration below the system root, act on it
// and then ask the tree by name or index, so they depend on the flattened lists and path targets
// that an update builds; some load without that update to see what it contributes. Optical paths
// are checked one element at a time, then as targets resolved within a subtree, then as laser
// paths that hand their visibility down a chain, and last as cycles. The tests near the end build
// roots by hand or attach display and click hooks.
std::vector<std::string> Names(const auto& list) {
  std::vector<std::string> names;
  for (const auto* object : list) names.push_back(object->GetName());
  return names;
}

class ContainerTest : public ModelTest {};

// Inner containers come before their parent's own devices: C1 first yields D1's b, then its own a,
// then C2 yields c, and the root's own d is last. The same rule puts D1 before C1 in the container
// list.
TEST_F(ContainerTest, FlattenedListsListDevicesOfInnerContainersFirst) {
  TContainer& root = Load(
      "<TContainer Name='C1'>"
      "  <TDevice Name='a'/>"
      "  <TContainer Name='D1'><TDevice Name='b'/></TContainer>"
      "</TContainer>"
      "<TContainer Name='C2'><TDevice Name='c'/></TContainer>"
      "<TDevice Name='d'/>");
  EXPECT_EQ(Names(root.AllDeviceList()), (std::vector<std::string>{"b", "a", "c", "d"}));
  EXPECT_EQ(Names(root.AllContainerList()), (std::vector<std::string>{"D1", "C1", "C2"}));
  // The direct lists hold just the root's own children, so b, a and c are absent although the root
  // finds them in its flattened list.
  EXPECT_EQ(Names(root.DeviceList()), (std::vector<std::string>{"d"}));
  EXPECT_EQ(Names(root.ContainerList()), (std::vector<std::string>{"C1", "C2"}));
  // Four devices take the indices 0 to 3, so 4 is the first one past the end. An index out of
  // range, a negative one included, gives null.
  EXPECT_EQ(root.GetAllDeviceByIdx(4), nullptr);
  EXPECT_EQ(root.GetContainerByIdx(-1), nullptr);
}

TEST_F(ContainerTest, DevicesAreFoundByNameOnlyAfterAnUpdate) {
  TContainer& root = Load(
      "<TContainer Name='C1'><TContainer Name='D1'><TDevice Name='deep' "
      "Label='first'/></TContainer></TContainer>"
      "<TDevice Name='deep' Label='second'/>",
      false);
  // Both devices already exist in the tree, but the lookup depends on what Update builds, and the
  // false above kept Load from updating.
  EXPECT_EQ(root.GetDeviceByName("deep"), nullptr);
  root.Update();
  ASSERT_NE(root.GetDeviceByName("deep"), nullptr);
  EXPECT_EQ(root.GetDeviceByName("deep")->DispName(), "first") << "the first in the flattened order";
  EXPECT_EQ(root.GetDeviceByName("Deep"), nullptr) << "names compare exactly";
}

// The input names the device before the inner container and the output reverses them, so the order
// comes from the writing and not from the document. Width and Height of a container are read but
// not written, while an empty Label and a zero Left or Top are written out.
TEST_F(ContainerTest, ContainersAreWrittenBeforeDevices) {
  Load(
      "<TContainer Name='Unit' Label='U' Left='10' Top='20' Width='300' Height='200'>"
      "  <TDevice Name='a'/>"
      "  <TContainer Name='Inner'/>"
      "</TContainer>");
  EXPECT_EQ(Saved(),
            "<TContainer Name=\"System\" Label=\"System\" Left=\"0\" Top=\"0\">"
            "<TContainer Name=\"Unit\" Label=\"U\" Left=\"10\" Top=\"20\">"
            "<TContainer Name=\"Inner\" Label=\"\" Left=\"0\" Top=\"0\"/>"
            "<TDevice Name=\"a\" Label=\"\" Left=\"0\" Top=\"0\" Image=\"\"/>"
            "</TContainer></TContainer>");
}

TEST_F(ContainerTest, AWrittenTreeReadsBackAsItWas) {
  Load(
      "<TDevice Name='Lamp' Label='Lamp' Left='300' Top='12' TagAlign='Right'>"
      "  <TField Name='On' Label='Lamp on' type='Bool' ftype='Main' Value='True'/>"
      "  <TOpPath Name='toUnit' To='Wheel'/>"
      "</TDevice>"
      "<TContainer Name='Unit' Label='Detection unit' Left='10' Top='100'>"
      "  <TContainer Name='Group' Left='5' Top='30'>"
      "    <TDevice Name='Wheel' Width='60'>"
      "      <TOpPath To='Lamp' PathType='FL'/>"
      "      <TField Name='Position' type='Int' ftype='Main' Value='2' MinValue='0' MaxValue='5'/>"
      "      <TField Name='Speed' type='Float' Value='1.25' MinValue='0.5' MaxValue='4' Unit='Hz' "
      "Digits='2'/>"
      "      <TField Name='Label' type='String' Value='Filters &amp; more' ReadOnly='True'/>"
      "    </TDevice>"
      "  </TContainer>"
      "</TContainer>");
  // The written text is compared with a second writing, not with the input: the first writing
  // already reorders children and fills in defaults, so the text can be stable only from here on.
  const std::string written = Saved();
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(written.c_str()));
  // Read the written system element's children again under a fresh root.
  std::string children;
  // Saved gives the system element itself, whereas Load expects what goes below it. Passing the
  // whole text would nest one system element in another.
  for (pugi::xml_node child : doc.document_element().children()) {
    std::ostringstream out;
    // The raw format adds no indentation or line breaks, so the joined children hold nothing but
    // their elements.
    child.print(out, "", pugi::format_raw);
    children += out.str();
  }
  Load(children);
  EXPECT_EQ(Saved(), written);
  EXPECT_NE(written.find("<TContainer Name=\"Unit\""), std::string::npos);
  EXPECT_LT(written.find("<TContainer Name=\"Unit\""), written.find("<TDevice Name=\"Lamp\""));
}

// Name becomes part of the test's name, so it must be unique within the table and consist of
// letters, digits and underscores. Written is the exact compact text expected back.
struct PathCase {
  const char* Name;
  const char* Element;
  TPathType Type;
  const char* Written;
};

class OpPathElements : public ModelTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(OpPathElements, ReadAndWrittenBack) {
  Load(std::string("<TDevice Name='a'>") + GetParam().Element + "</TDevice><TDevice Name='b'/>");
  TOpPath* path = Dev("a").GetOpPathByIdx(0);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->PathType(), GetParam().Type);
  // The path belongs to the device it was read under, not to its target b.
  EXPECT_EQ(path->GetDevice(), &Dev("a"));
  pugi::xml_document out;
  path->PutToXML(out);
  EXPECT_EQ(test::Compact(out), GetParam().Written);
}

// PathType is written for fluorescence alone. FL must match exactly; other texts, such as fl or
// Laser, give a system path and are lost with the next writing. A laser path therefore can't come
// from a configuration's element; AddLaserPath sets that type in code.
const PathCase kPathCases[] = {
    {"System", "<TOpPath Name='p' To='b'/>", ptSystem, "<TOpPath Name=\"p\" To=\"b\"/>"},
    {"Fluorescence", "<TOpPath Name='p' To='b' PathType='FL'/>", ptFluorescence,
     "<TOpPath Name=\"p\" To=\"b\" PathType=\"FL\"/>"},
    {"OtherTypeIsSystem", "<TOpPath Name='p' To='b' PathType='Laser'/>", ptSystem,
     "<TOpPath Name=\"p\" To=\"b\"/>"},
    {"TypeComparesExactly", "<TOpPath Name='p' To='b' PathType='fl'/>", ptSystem,
     "<TOpPath Name=\"p\" To=\"b\"/>"},
    {"PlaceAndLabelAreNotWritten", "<TOpPath Name='p' Label='x' Left='5' Top='6' Width='7' To='b'/>",
     ptSystem, "<TOpPath Name=\"p\" To=\"b\"/>"},
    {"NoTarget", "<TOpPath/>", ptSystem, "<TOpPath Name=\"\" To=\"\"/>"},
};
INSTANTIATE_TEST_SUITE_P(Paths, OpPathElements, ::testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ContainerTest, PathsAreResolvedAmongTheDevicesBelowTheUpdatedContainer) {
  TContainer& root = Load(
      "<TContainer Name='Unit'><TDevice Name='a'><TOpPath To='b'/><TOpPath "
      "To='nowhere'/></TDevice></TContainer>"
      "<TDevice Name='b'/>",
      false);
  TContainer& unit = *root.GetContainerByIdx(0);
  // Updating the unit alone resolves its paths among the devices below it, which is just a. The
  // later update from the root sees a and b and fills in the target on the same path object.
  unit.Update();
  TDevice& a = *unit.GetDeviceByName("a");
  EXPECT_EQ(a.GetOpPathByIdx(0)->ToDev(), nullptr) << "b lies outside the unit";
  root.Update();
  EXPECT_EQ(a.GetOpPathByIdx(0)->ToDev(), &Dev("b"));
  EXPECT_EQ(a.GetOpPathByIdx(1)->ToDev(), nullptr);
  // A target that no device matches stays null and is not reported here; the error text is about
  // cycles.
  EXPECT_EQ(root.OpPathError(), "");
}

// The laser paths that the system root lays along the system paths, built here by hand: one
// from the laser head to its first target and one along every system path below it.
TOpPath& AddLaserPath(TDevice& from, TDevice& to, TDevice* source, int32_t index) {
  pugi::xml_document doc;
  pugi::xml_node node = doc.append_child("TOpPath");
  node.append_attribute("To") = to.GetName().c_str();
  TOpPath& path = *TBDObj::Create<TOpPath>(from, node);
  // The type is set after creation because reading an element yields only system and fluorescence
  // paths.
  path.SetPathType(ptLaser);
  // Targets are otherwise resolved during an update, which has already run when a test adds its
  // laser paths, so the target is set by hand.
  path.SetToDev(&to);
  // The source is the device one step back along the beam. Null marks the first path of a laser,
  // which has nothing to take its visibility from.
  path.SetFromDev(source);
  path.SetPathIdx(index);
  return path;
}

TEST_F(ContainerTest, LaserPathsTakeTheirVisibilityFromThePathTheyContinue) {
  Load(
      "<TDevice Name='Laser'><TOpPath To='Shutter'/></TDevice>"
      "<TDevice Name='Shutter'><TOpPath To='Mirror'/></TDevice>"
      "<TDevice Name='Mirror'><TOpPath To='Detector' PathType='FL'/></TDevice>"
      "<TDevice Name='Detector'/>");
  TDevice& laser = Dev("Laser");
  TDevice& shutter = Dev("Shutter");
  TDevice& mirror = Dev("Mirror");
  // The indices 0 and 1 tell apart two lasers that share the way from Laser over Shutter to
  // Mirror. Only index 0 goes on to the Detector.
  TOpPath& first = AddLaserPath(laser, shutter, nullptr, 0);
  TOpPath& other = AddLaserPath(laser, shutter, nullptr, 1);
  TOpPath& second = AddLaserPath(shutter, mirror, &laser, 0);
  TOpPath& second1 = AddLaserPath(shutter, mirror, &laser, 1);
  TOpPath& third = AddLaserPath(mirror, Dev("Detector"), &shutter, 0);

  // Only this path is switched by hand. The second path has Laser as source and index 0, so it
  // follows first; the third has Shutter as source and follows the second. Index 1 follows other,
  // which is still shown.
  first.SetPathShow(false);
  laser.UpdateOpPaths();
  EXPECT_FALSE(first.PathShow()) << "a path without source keeps its visibility";
  EXPECT_FALSE(second.PathShow());
  EXPECT_TRUE(second1.PathShow()) << "only the path of the same laser";
  EXPECT_FALSE(third.PathShow());
  EXPECT_TRUE(other.PathShow());

  first.SetPathShow(true);
  // Starting at the shutter is enough: its paths look back to the laser through their source, and
  // the walk then carries the result on to the mirror.
  shutter.UpdateOpPaths();
  EXPECT_TRUE(second.PathShow());
  EXPECT_TRUE(third.PathShow());

  pugi::xml_document out;
  shutter.PutToXML(out);
  // Compact prints what lies below the node it gets, so passing the device's element leaves out
  // the device's own tag. The shutter holds one loaded path and two laser paths at this point.
  EXPECT_EQ(test::Compact(out.first_child()), "<TOpPath Name=\"\" To=\"Mirror\"/>")
      << "laser paths are not written";
}

// An empty Error means that the configuration has no cycle.
struct CycleCase {
  const char* Name;
  const char* Devices;
  const char* Error;
};

class OpPathCycles : public ModelTest, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(OpPathCycles, AreFoundAfterTheUpdate) {
  TContainer& root = Load(GetParam().Devices);
  EXPECT_EQ(root.OpPathError(), GetParam().Error);
  // The walks along the paths end whatever the paths form.
  for (TDevice* device : root.AllDeviceList()) device->UpdateOpPaths();
}

// The message starts at a device on the cycle and names it again at the end; Entry leads into the
// ring but is not part of it, so it is left out. Reaching a device twice is no cycle by itself, as
// D in Diamond shows, and a fluorescence path back does not close one. The target with a trailing
// blank matches no device, because names compare exactly.
const CycleCase kCycleCases[] = {
    {"Ring",
     "<TDevice Name='Entry'><TOpPath To='A'/></TDevice>"
     "<TDevice Name='A'><TOpPath To='B'/></TDevice>"
     "<TDevice Name='B'><TOpPath To='C'/></TDevice>"
     "<TDevice Name='C'><TOpPath To='A'/></TDevice>",
     "The optical paths form a cycle: A -> B -> C -> A."},
    {"ToItself", "<TDevice Name='A'><TOpPath To='B'/><TOpPath To='A'/></TDevice><TDevice Name='B'/>",
     "The optical paths form a cycle: A -> A."},
    {"InsideAContainer",
     "<TContainer Name='U'><TDevice Name='A'><TOpPath To='B'/></TDevice></TContainer>"
     "<TDevice Name='B'><TOpPath To='A'/></TDevice>",
     "The optical paths form a cycle: A -> B -> A."},
    {"FluorescenceGoesBack",
     "<TDevice Name='A'><TOpPath To='B'/></TDevice><TDevice Name='B'><TOpPath To='A' "
     "PathType='FL'/></TDevice>",
     ""},
    {"Diamond",
     "<TDevice Name='A'><TOpPath To='B'/><TOpPath To='C'/></TDevice>"
     "<TDevice Name='B'><TOpPath To='D'/></TDevice><TDevice Name='C'><TOpPath To='D'/></TDevice>"
     "<TDevice Name='D'/>",
     ""},
    {"UnresolvedTargets", "<TDevice Name='A'><TOpPath To='A '/></TDevice>", ""},
};
INSTANTIATE_TEST_SUITE_P(Configurations, OpPathCycles, ::testing::ValuesIn(kCycleCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ContainerTest, TheCycleNamesItsDevicesInPathOrder) {
  TContainer& root = Load(
      "<TDevice Name='A'><TOpPath To='B'/></TDevice>"
      "<TDevice Name='B'><TOpPath To='A'/></TDevice>");
  // The first device is repeated to close the ring, so two devices give three entries.
  EXPECT_EQ(FindOpPathCycle(root.AllDeviceList()), (std::vector<TDevice*>{&Dev("A"), &Dev("B"), &Dev("A")}));
  // A laser path along the cycle is not a path of its own that light follows.
  AddLaserPath(Dev("B"), Dev("A"), nullptr, 0);
  // Index 0 is the loaded system path, since the laser path was added after it. With its target
  // cleared, only the laser path still leads from B to A, so a search that followed laser paths
  // would still report a cycle.
  Dev("B").GetOpPathByIdx(0)->SetToDev(nullptr);
  EXPECT_TRUE(FindOpPathCycle(root.AllDeviceList()).empty());
}

TEST_F(ContainerTest, ClearingForgetsTheWholeTree) {
  TContainer& root = Load("<TContainer Name='U'><TDevice Name='a'/></TContainer><TDevice Name='b'/>");
  // No update follows, so this call itself must empty the flattened lists and the lookup by name,
  // which would otherwise still refer to objects removed from the tree.
  root.ClearChilds();
  EXPECT_EQ(root.ChildCount(), 0);
  EXPECT_EQ(root.DeviceCount(), 0);
  EXPECT_EQ(root.ContainerCount(), 0);
  EXPECT_EQ(root.AllDeviceCount(), 0);
  EXPECT_EQ(root.GetDeviceByName("a"), nullptr);
}

TEST_F(ContainerTest, UnknownElementsAreSkippedWithEverythingBelowThem) {
  std::vector<std::string> created;
  pugi::xml_document doc;
  // TDevise is no known class, so hidden is not created although its own element is valid. The
  // comment and the bare text are passed over as well, and none of this makes the read fail.
  ASSERT_TRUE(doc.load_string(
      "<S><TDevice Name='a'><!-- note --><TField Name='f'/></TDevice>"
      "<TDevise Name='typo'><TDevice Name='hidden'/></TDevise>text<TContainer Name='U'/></S>"));
  pugi::xml_document rootDoc;
  auto root = TBDObj::CreateRoot<TContainer>(rootDoc.append_child("TContainer"));
  std::string error;
  // Reading starts below the document element, so S needs no class of its own. The callback runs
  // once per created object, a parent before its children.
  ASSERT_TRUE(ReadXMLNode(FTable, doc.document_element(), root.get(), error, [&](TBDObj& object) {
    created.push_back(object.ClassName() + ":" + object.GetName());
  }));
  EXPECT_EQ(created, (std::vector<std::string>{"TDevice:a", "TField:f", "TContainer:U"}));
  // Without this update the lookup below would give null even if hidden had been created.
  root->Update();
  EXPECT_EQ(root->GetDeviceByName("hidden"), nullptr);
}

TEST_F(ContainerTest, TooDeepANestingIsRefused) {
  // The count covers the containers below S, not S itself: two levels give S with one container
  // inside another.
  auto nested = [](int levels) {
    std::string xml;
    for (int i = 0; i < levels; ++i) xml += "<TContainer>";
    for (int i = 0; i < levels; ++i) xml += "</TContainer>";
    return "<S>" + xml + "</S>";
  };
  // The two values lie on either side of the limit: 64 levels must still be read, and 65 must be
  // refused with a message.
  for (const int levels : {kMaxBDTreeDepth, kMaxBDTreeDepth + 1}) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(nested(levels).c_str()));
    pugi::xml_document rootDoc;
    auto root = TBDObj::CreateRoot<TContainer>(rootDoc.append_child("TContainer"));
    std::string error;
    EXPECT_EQ(ReadXMLNode(FTable, doc.document_element(), root.get(), error), levels <= kMaxBDTreeDepth)
        << levels;
    EXPECT_EQ(error,
              levels <= kMaxBDTreeDepth ? "" : "The configuration nests its elements deeper than 64 levels.");
  }
}

TEST_F(ContainerTest, ValueChangesRepaintEveryOpenDiagramAbove) {
  TContainer& root =
      Load("<TContainer Name='U'><TDevice Name='a'><TField Name='On' type='Bool'/></TDevice></TContainer>");
  int rootPaints = 0;
  int unitPaints = 0;
  root.SetBDDisplay(std::make_unique<CountingDisplay>(rootPaints));
  root.GetContainerByIdx(0)->SetBDDisplay(std::make_unique<CountingDisplay>(unitPaints));
  // Both containers have a display, but only the unit's may paint so far.
  root.GetContainerByIdx(0)->SetRefreshDisplay(true);
  Fld("a", 0).SetValue(true, 0);
  EXPECT_EQ(unitPaints, 2) << "once for the new value, once when it is current";
  EXPECT_EQ(rootPaints, 0) << "painting is off while the root's diagram is not shown";
  // Switching the refresh on paints nothing by itself: the root's count is still 0 here, and the
  // two paints counted below both come from the next change of value.
  root.SetRefreshDisplay(true);
  Fld("a", 0).SetValue(false, 0);
  EXPECT_EQ(rootPaints, 2);
}

TEST_F(ContainerTest, ClickingAContainerOpensItsBlockDiagram) {
  TContainer& root = Load("<TContainer Name='U'/>");
  std::vector<std::pair<TContainer*, QWidget*>> shown;
  GShowBlockDiagram = [&](TContainer& container, QWidget* parent) { shown.emplace_back(&container, parent); };
  root.GetContainerByIdx(0)->LeftMouseDown({3, 4});
  // The hook is global and its function refers to the local list of calls, so it must be taken
  // away before the test ends.
  GShowBlockDiagram = nullptr;
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, root.GetContainerByIdx(0));
  EXPECT_EQ(shown[0].second, nullptr);
  EXPECT_EQ(root.GetContainerByIdx(0)->LeftClickPnt(), (TPoint{3, 4}));
}

TEST_F(ContainerTest, AContainerIsDrawnAsABoxWithATitleBar) {
  TContainer& root =
      Load("<TContainer Name='U' Label='Unit' Left='10' Top='10'><TDevice Left='4' Top='40'/></TContainer>");
  TContainer& unit = *root.GetContainerByIdx(0);
  // The title bar starts at the container's place and is 60 wide and 24 high. The rectangle does
  // not include the offset given to Draw.
  EXPECT_EQ(unit.GetTitleRect(), (TRect{10, 10, 70, 34}));
  unit.SetBoundsColor(clRed);
  const QImage image = test::Render(200, 200, [&](QPainter& p) { unit.Draw(p, false, 5, 0); });
  test::SaveRender(image, "model_container");
  EXPECT_EQ(test::PixelAt(image, 16, 12), clRed) << "the title bar is filled";
  EXPECT_EQ(test::PixelAt(image, 15, 60), clRed) << "the frame";
  EXPECT_EQ(test::PixelAt(image, 40, 60), clWhite) << "inside the box";
  // The right edge at 70 moves to 75 with the drawing offset of 5, so 74 is still filled and 76 is
  // background.
  EXPECT_EQ(test::PixelAt(image, 74, 12), clRed) << "right end of the title bar";
  EXPECT_EQ(test::PixelAt(image, 76, 12), clWhite);
}

}  // namespace
}  // namespace vsk

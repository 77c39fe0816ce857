// A container's block diagram without its widgets: the picture it composes (paths, laser paths
// side by side, boxes, devices), what lies under the mouse, and what hovering, clicks, field
// tags and drags in edit mode do to the tree.

#include <gtest/gtest.h>

#include <cmath>

#include <QImage>

#include "instrument/model/BDPainting.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/instrument/model/ModelFixture.h"

namespace vsk {
namespace {

// A device class of the instrument, as the diagram tells it from a plain device.
class TClickableDevice : public TDevice {
 public:
  using TDevice::TDevice;
  void LeftMouseDown(TPoint ClickPnt) override {
    TDevice::LeftMouseDown(ClickPnt);
    Calls.push_back("down " + std::to_string(ClickPnt.X) + "," + std::to_string(ClickPnt.Y));
  }
  void LeftMouseUp() override {
    TDevice::LeftMouseUp();
    Calls.push_back("up");
  }
  void RightMouseDown(TPoint ClickPnt) override {
    TDevice::RightMouseDown(ClickPnt);
    Calls.push_back("right " + std::to_string(ClickPnt.X) + "," + std::to_string(ClickPnt.Y));
  }
  void MouseMove(int32_t X, int32_t Y, int32_t XOff, int32_t YOff) override {
    Calls.push_back("move " + std::to_string(X) + "," + std::to_string(Y) + " " + std::to_string(XOff) + "," +
                    std::to_string(YOff));
  }
  void ShowFieldDialog() override { Calls.push_back("dialog"); }
  void SetHighlight(bool Value) override { FIsHighlight = Value; }
  std::vector<std::string> Calls;
};

class RecordingDisplay : public TBDDisplay {
 public:
  void Paint() override { ++Paints; }
  void SetCursor(TBDCursor Cursor) override { Cursors.push_back(Cursor); }
  int Paints = 0;
  std::vector<TBDCursor> Cursors;
};

class DiagramTest : public test::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    FTable.Add<TClickableDevice>();
  }
  // The root shows its diagram on a recording display.
  RecordingDisplay& Show(TContainer& container) {
    auto display = std::make_unique<RecordingDisplay>();
    RecordingDisplay& shown = *display;
    container.SetBDDisplay(std::move(display));
    container.SetRefreshDisplay(true);
    return shown;
  }
  TClickableDevice& Clickable(const std::string& name) { return dynamic_cast<TClickableDevice&>(Dev(name)); }
};

constexpr const char* kUnit =
    "<TContainer Name='Unit' Label='Unit' Left='20' Top='20'>"
    "<TDevice Name='a' Left='10' Top='40'><TField Name='Power' type='Float' ftype='Main' "
    "Value='1'/></TDevice>"
    "<TClickableDevice Name='c' Left='110' Top='40'><TField Name='On' type='Bool' "
    "ftype='Main'/></TClickableDevice>"
    "</TContainer>";

TEST_F(DiagramTest, TheHitTestFindsTitlesDevicesAndFieldTagsEdgesIncluded) {
  TContainer& root = Load(kUnit);
  TContainer& unit = *root.GetContainerByIdx(0);
  Dev("a").SetShowFieldTag(true);
  const TRect tag = Dev("a").FieldTagBounds();
  ASSERT_GT(tag.Width(), 0);
  struct Case {
    int32_t X, Y;
    TBDObj* Hit;
    bool OnTag;
  };
  // a lies at (30, 60) to (78, 108) in the root's diagram; its tag below it.
  const Case cases[] = {
      {5, 5, &root, false},        {5, 24, &root, false},    {30, 60, &Dev("a"), false},
      {78, 108, &Dev("a"), false}, {25, 30, &unit, false},   {30 + tag.Left, 60 + tag.Top, &Dev("a"), true},
      {130, 60, &Dev("c"), false}, {0, 400, nullptr, false},
  };
  for (const Case& c : cases) {
    bool onTag = true;
    EXPECT_EQ(root.GetChildByLocAbs(c.X, c.Y, onTag, 0, 0), c.Hit) << c.X << "," << c.Y;
    EXPECT_EQ(onTag, c.OnTag) << c.X << "," << c.Y;
    EXPECT_EQ(Dev("a").IsFldTagSelected(), c.OnTag) << c.X << "," << c.Y;
  }
  // In the unit's own diagram everything sits relative to the unit.
  bool onTag = false;
  EXPECT_EQ(unit.GetChildByLocAbs(10, 40, onTag, -20, -20), &Dev("a"));
  EXPECT_EQ(unit.GetChildByLocAbs(5, 5, onTag, -20, -20), &unit) << "its own title";
}

TEST_F(DiagramTest, HoveringHighlightsAndShowsTheFieldTag) {
  TContainer& root = Load(kUnit);
  RecordingDisplay& display = Show(root);
  root.OnMouseMove(40, 70);
  EXPECT_EQ(root.SelectedObject(), &Dev("a"));
  EXPECT_EQ(display.Cursors.back(), crDefault) << "a plain device";
  EXPECT_TRUE(Dev("a").ShowFieldTag());
  EXPECT_EQ(root.FieldTagDevice(), &Dev("a"));
  root.OnMouseMove(140, 70);
  EXPECT_EQ(display.Cursors.back(), crHandPoint) << "a device class";
  EXPECT_TRUE(Clickable("c").Highlight());
  EXPECT_FALSE(Dev("a").ShowFieldTag()) << "one tag at a time";
  EXPECT_TRUE(Dev("c").ShowFieldTag());

  // Leaving: the highlight goes at once, the tag 3 s later.
  root.OnMouseMove(300, 300);
  EXPECT_EQ(root.SelectedObject(), nullptr);
  EXPECT_FALSE(Clickable("c").Highlight());
  EXPECT_EQ(display.Cursors.back(), crDefault);
  EXPECT_TRUE(Dev("c").ShowFieldTag());
  EXPECT_TRUE(root.FieldTagTimerActive());
  const int paints = display.Paints;
  root.OnFldTagTimer();
  EXPECT_FALSE(Dev("c").ShowFieldTag());
  EXPECT_EQ(root.FieldTagDevice(), nullptr);
  EXPECT_FALSE(root.FieldTagTimerActive());
  EXPECT_EQ(display.Paints, paints + 1);

  // A container's title: hand cursor, no tag.
  root.OnMouseMove(25, 30);
  EXPECT_EQ(root.SelectedObject(), root.GetContainerByIdx(0));
  EXPECT_TRUE(root.GetContainerByIdx(0)->Highlight());
  EXPECT_EQ(display.Cursors.back(), crHandPoint);

  // A device in error is highlighted without a tag.
  Dev("c").SetStatus(dsError);
  root.OnMouseMove(140, 70);
  EXPECT_TRUE(Clickable("c").Highlight());
  EXPECT_FALSE(Dev("c").ShowFieldTag());
}

TEST_F(DiagramTest, ClicksReachTheDeviceAndAClickOnTheTagOpensItsDialog) {
  TContainer& root = Load(kUnit);
  Show(root);
  TClickableDevice& c = Clickable("c");
  root.OnMouseMove(140, 70);
  root.OnMouseDown(mbLeft, 140, 70, {900, 700});
  root.OnMouseMove(150, 75);
  root.OnMouseUp(mbLeft, 150, 75);
  EXPECT_EQ(c.Calls, (std::vector<std::string>{"down 140,70", "move 150,75 0,0", "up"}));
  EXPECT_EQ(root.SelectedObject(), nullptr) << "forgotten after the click";

  c.Calls.clear();
  root.OnMouseMove(140, 70);
  root.OnMouseDown(mbRight, 140, 70, {900, 700});
  EXPECT_EQ(c.Calls, std::vector<std::string>{"right 900,700"}) << "menus open at the screen point";

  // On the shown tag: the dialog, not the device's press.
  c.Calls.clear();
  const TRect tag = c.FieldTagBounds();
  const int32_t x = 130 + tag.Left + 1, y = 60 + tag.Top + 1;
  root.OnMouseMove(x, y);
  root.OnMouseDown(mbLeft, x, y, {0, 0});
  root.OnMouseUp(mbLeft, x, y);
  EXPECT_EQ(c.Calls, std::vector<std::string>{"dialog"});
}

struct SnapCase {
  const char* Name;
  int32_t X, Y;          // where the drag leaves the device
  int32_t SnapX, SnapY;  // where it snaps
};
const SnapCase kSnapCases[] = {
    {"DownAndUp", 30, 31, 24, 36},        {"HalfWayStaysDown", 18, 19, 12, 24}, {"Small", 6, 7, 0, 12},
    {"NegativeFromZero", -5, 100, 0, 96}, {"OnTheGrid", 48, 72, 48, 72},
};
class DiagramSnap : public DiagramTest, public ::testing::WithParamInterface<SnapCase> {};

TEST_P(DiagramSnap, ADragInEditModeEndsOnTheGrid) {
  TContainer& root = Load("<TClickableDevice Name='d' Left='100' Top='100'/>");
  RecordingDisplay& display = Show(root);
  root.SetIsEditMode(true);
  const SnapCase& c = GetParam();
  root.OnMouseMove(110, 120);
  root.OnMouseDown(mbLeft, 110, 120, {0, 0});
  const int paints = display.Paints;
  root.OnMouseMove(c.X + 10, c.Y + 20);
  EXPECT_EQ(Dev("d").GetLocRel(), (TPoint{std::max(c.X, 0), std::max(c.Y, 0)}));
  EXPECT_GT(display.Paints, paints);
  root.OnMouseUp(mbLeft, c.X + 10, c.Y + 20);
  EXPECT_EQ(Dev("d").GetLocRel(), (TPoint{c.SnapX, c.SnapY}));
  EXPECT_TRUE(Clickable("d").Calls.empty()) << "a drag does not press the device";
  EXPECT_EQ(root.GetWidth(), c.SnapX + 48 + 8) << "the container follows";
}
INSTANTIATE_TEST_SUITE_P(Drags, DiagramSnap, ::testing::ValuesIn(kSnapCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(DiagramTest, ARightClickInEditModeGoesToTheOwner) {
  TContainer& root = Load("<TClickableDevice Name='d' Left='100' Top='100'/>");
  Show(root);
  root.SetIsEditMode(true);
  std::vector<TBDObj*> clicked;
  root.OnEditModeDeviceRightClick = [&](TBDObj* sender) { clicked.push_back(sender); };
  root.OnMouseMove(110, 120);
  root.OnMouseDown(mbRight, 110, 120, {640, 480});
  EXPECT_EQ(clicked, std::vector<TBDObj*>{&Dev("d")});
  EXPECT_EQ(Dev("d").RightClickPnt(), (TPoint{640, 480}));
  EXPECT_EQ(root.SelectedObject(), nullptr);
  root.OnMouseMove(300, 300);
  EXPECT_EQ(Dev("d").GetLocRel(), (TPoint{100, 100})) << "moves are ignored until the next press";
  EXPECT_TRUE(Clickable("d").Calls.empty());
}

TEST_F(DiagramTest, ThePictureHasPathsUnderBoxesUnderDevices) {
  TContainer& root = Load(
      "<TDevice Name='a' Left='30' Top='60'><TOpPath To='b'/><TOpPath To='b'/><TOpPath To='b'/></TDevice>"
      "<TDevice Name='b' Left='134' Top='60'/>"
      "<TDevice Name='c' Left='300' Top='30'><TOpPath To='d'/><TOpPath To='d'/></TDevice>"
      "<TDevice Name='d' Left='300' Top='180'/>");
  // Two laser paths along a-b, of index 0 and 7, and one along c-d.
  const auto laser = [](TOpPath* path, int32_t idx, TColor colour) {
    path->SetPathType(ptLaser);
    path->SetPathIdx(idx);
    path->SetPathColor(colour);
  };
  laser(Dev("a").GetOpPathByIdx(1), 0, 0x0000FF);
  laser(Dev("a").GetOpPathByIdx(2), 7, 0xFF0000);
  laser(Dev("c").GetOpPathByIdx(1), 0, 0x0000FF);
  const QImage picture = root.ComposeDiagram(400, 300);
  test::SaveRender(picture, "DiagramPaths");
  // The centres: a (54, 84), b (158, 84); c (324, 54), d (324, 204).
  EXPECT_EQ(test::PixelAt(picture, 106, 84), clWhite) << "the system path";
  EXPECT_EQ(test::PixelAt(picture, 106, 89), clWhite) << "12 pixels wide";
  EXPECT_EQ(test::PixelAt(picture, 106, 95), BdBgColor);
  // Pure red and blue hardly stand out from the mid-grey ground: drawn darker.
  const TColor red = ReadablePathColor(0x0000FF, BdBgColor), blue = ReadablePathColor(0xFF0000, BdBgColor);
  EXPECT_EQ(test::PixelAt(picture, 106, 77), red) << "laser 0 lies 7 pixels above";
  EXPECT_EQ(test::PixelAt(picture, 106, 91), blue) << "laser 7 lies 7 pixels below";
  EXPECT_EQ(test::PixelAt(picture, 317, 130), red) << "one above the other: to the left";
  EXPECT_EQ(test::PixelAt(picture, 324, 130), clWhite);
  EXPECT_EQ(test::PixelAt(picture, 30, 84), clBlack) << "the device's frame on top";
  EXPECT_NE(test::PixelAt(picture, 40, 66), BdBgColor) << "a device without icon shows its symbol";

  // Hidden paths and paths without target are not drawn.
  Dev("a").GetOpPathByIdx(0)->SetPathShow(false);
  Dev("a").GetOpPathByIdx(1)->SetToDev(nullptr);
  const QImage hidden = root.ComposeDiagram(400, 300);
  EXPECT_EQ(test::PixelAt(hidden, 106, 84), BdBgColor);
  EXPECT_EQ(test::PixelAt(hidden, 106, 77), BdBgColor);
  EXPECT_EQ(test::PixelAt(hidden, 106, 91), blue);
}

// Devices that lie neither side by side nor one above the other are joined along and across the
// diagram, never diagonally, and on a light ground the white paths and pale laser lines are
// darkened until they stand out (3:1).
TEST_F(DiagramTest, PathsRunAlongAndAcrossInColoursThatStandOut) {
  TContainer& root = Load(
      "<TDevice Name='a' Left='30' Top='30'><TOpPath To='b'/><TOpPath To='b'/></TDevice>"
      "<TDevice Name='b' Left='230' Top='130'/>");
  Dev("a").GetOpPathByIdx(1)->SetPathType(ptLaser);
  Dev("a").GetOpPathByIdx(1)->SetPathIdx(0);
  Dev("a").GetOpPathByIdx(1)->SetPathColor(0x00FFFF);  // yellow light: pale on a light ground
  const TColor saved = BdBgColor;
  SetBdBgColor(0xF0F0F0);
  const QImage picture = root.ComposeDiagram(320, 220);
  SetBdBgColor(saved);
  test::SaveRender(picture, "DiagramPathsRouted");
  // Centres a (54, 54) and b (254, 154): right to x 154, down, right again.
  const TColor path = test::PixelAt(picture, 100, 54);
  EXPECT_NE(path, 0xF0F0F0u) << "the first leg";
  EXPECT_EQ(test::PixelAt(picture, 154, 104), path) << "the middle leg, half way across";
  EXPECT_EQ(test::PixelAt(picture, 200, 154), path) << "the last leg";
  EXPECT_EQ(test::PixelAt(picture, 154, 80), path);
  EXPECT_EQ(test::PixelAt(picture, 104, 79), 0xF0F0F0u) << "nothing on the diagonal";
  EXPECT_EQ(path, ReadablePathColor(0xFFFFFF, 0xF0F0F0));
  const TColor laser = test::PixelAt(picture, 100, 47);  // 7 pixels above the first leg
  EXPECT_EQ(laser, ReadablePathColor(0x00FFFF, 0xF0F0F0));
  // The colours chosen stand out by 3:1 at least and keep a colour that does already.
  struct Case {
    TColor colour, ground;
  };
  for (const Case& c : {Case{0xFFFFFF, 0xF0F0F0}, Case{0x00FFFF, 0xF0F0F0}, Case{0x000000, 0x2D2D2D},
                        Case{0xFFFFFF, 0x808080}, Case{0x0000FF, 0xF0F0F0}}) {
    const TColor shown = ReadablePathColor(c.colour, c.ground);
    const QColor a(GetRValue(shown), GetGValue(shown), GetBValue(shown));
    const QColor g(GetRValue(c.ground), GetGValue(c.ground), GetBValue(c.ground));
    auto lum = [](QColor q) {
      auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
      return 0.2126 * ch(q.redF()) + 0.7152 * ch(q.greenF()) + 0.0722 * ch(q.blueF());
    };
    const double ratio = (std::max(lum(a), lum(g)) + 0.05) / (std::min(lum(a), lum(g)) + 0.05);
    EXPECT_GE(ratio, 3.0) << std::hex << c.colour << " on " << c.ground;
  }
  EXPECT_EQ(ReadablePathColor(0xFFFFFF, 0x808080), 0xFFFFFFu) << "white on mid grey stays white";
  EXPECT_EQ(ReadablePathColor(0x0000FF, 0xF0F0F0), 0x0000FFu);
}

// A device without picture of its own shows the symbol of its kind; one that draws its own
// picture keeps it.
TEST_F(DiagramTest, DevicesWithoutPicturesShowTheirSymbol) {
  struct Case {
    const char* ClassName;
    const char* Kind;
  };
  for (const Case& c :
       {Case{"TShutter", "shutter"}, Case{"TLaserHead", "laser"}, Case{"TAttenuator", "attenuator"},
        Case{"TMainAttenuator", "attenuator"}, Case{"TMajorDichroic", "mirror"},
        Case{"TBeamsplitter12_34", "mirror"}, Case{"TFilterWheelEmission", "wheel"},
        Case{"TDetector", "detector"}, Case{"THPDDetector", "detector"}, Case{"TFocusCamera", "camera"},
        Case{"TObjective", "lens"}, Case{"TPinhole", "aperture"}, Case{"TPinholeLED", "lamp"},
        Case{"TIllumination", "lamp"}, Case{"TSampleStage", "stage"}, Case{"TSecureBox", "box"}})
    EXPECT_EQ(DeviceSymbolKind(c.ClassName), c.Kind) << c.ClassName;
  TContainer& root = Load("<TDevice Name='a' Label='Controller' Left='10' Top='10'/>");
  const QImage picture = root.ComposeDiagram(100, 100);
  test::SaveRender(picture, "DiagramDeviceSymbol");
  int ink = 0;
  for (int y = 10; y < 58; ++y)
    for (int x = 10; x < 58; ++x) ink += test::PixelAt(picture, x, y) != BdBgColor ? 1 : 0;
  EXPECT_GT(ink, 200) << "a box with the label's first letters, not an empty square";
  (void)Dev("a");
}

TEST_F(DiagramTest, AnInnerDiagramShowsOnlyThePathsInsideIt) {
  TContainer& root = Load(
      "<TContainer Name='U' Left='10' Top='10'>"
      "<TDevice Name='a' Left='10' Top='30'><TOpPath To='b'/><TOpPath To='out'/></TDevice>"
      "<TDevice Name='b' Left='110' Top='30'/></TContainer>"
      "<TDevice Name='out' Left='10' Top='200'/>");
  TContainer& unit = *root.GetContainerByIdx(0);
  const QImage picture = unit.ComposeDiagram(200, 150);
  // In the unit's coordinates a's centre is (34, 54), b's (134, 54).
  EXPECT_EQ(test::PixelAt(picture, 84, 54), clWhite);
  EXPECT_EQ(test::PixelAt(picture, 34, 100), BdBgColor) << "the path leaving the unit";
  EXPECT_EQ(test::PixelAt(root.ComposeDiagram(300, 300), 44, 100), clWhite) << "the root shows it";
  EXPECT_EQ(test::PixelAt(root.ComposeDiagram(300, 300), 12, 12), 0u) << "the unit's title bar";
}

TEST_F(DiagramTest, ClosingTheDiagramForgetsIt) {
  TContainer& root = Load(kUnit);
  Show(root);
  root.OnCloseBD();
  EXPECT_EQ(root.BDDisplay(), nullptr);
}

}  // namespace
}  // namespace vsk

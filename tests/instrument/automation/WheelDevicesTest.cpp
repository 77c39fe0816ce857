// Wheel, slide and two-axis devices: the angle scales, turning with the mouse and the writes on
// release, the snapped drawing angle, the slide's steps, the two-axis angles (also for a range
// without width) and increments, their attributes and what their icons draw.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <numbers>

#include "tests/foundation/draw/RenderTest.h"
#include "tests/instrument/automation/AutomationFixture.h"

namespace vsk {
namespace {

using test::AutomationTest;
using test::FakeAutoDevice;
using test::FakeAutomationLibrary;

// A wheel over three quarters of a turn, as attenuators, pinholes and laser heads turn.
class TTestAttenuator : public TWheelDevice {
 public:
  using TWheelDevice::TWheelDevice;
  // Spreads the main field's range over 270° instead of the whole turn: six positions give 270 / 6
  // = 45° per step.
  void SetAngles() override { SetAnglesFor(GetMainField(0), 270.0f); }
};

// One degree in radians; CalcAngles returns radians, so the expected angles below are written as
// degrees times this.
constexpr double kDegree = std::numbers::pi / 180.0;

int CountNear(const QImage& image, TColor colour, int tolerance) {
  return test::CountPixelsIf(image, image.rect(), [&](TColor c) { return test::Near(c, colour, tolerance); });
}

class WheelTest : public AutomationTest {
 protected:
  void SetUp() override {
    AutomationTest::SetUp();
    // The class must be in the table before Load meets an element named TTestAttenuator.
    FTable.Add<TTestAttenuator>();
  }
  // A wheel at (100, 100) whose main field runs from `min` to `max`, without the library.
  TWheelDevice& Wheel(const std::string& cls = "TWheelDevice", int min = 0, int max = 5, int value = 0) {
    // The class name serves as the element name, so one helper builds both the plain wheel and the
    // attenuator.
    Load("<" + cls + " Name='W' Left='100' Top='100'><TField Name='Pos' type='Int' ftype='Main' Value='" +
         std::to_string(value) + "' MinValue='" + std::to_string(min) + "' MaxValue='" + std::to_string(max) +
         "'/></" + cls + ">");
    // The cast to a reference throws std::bad_cast if the element produced another class, so a
    // wrong class name ends the test here.
    auto& wheel = dynamic_cast<TWheelDevice&>(Dev("W"));
    // The field here is a plain one from the XML, so the scale is computed explicitly before a
    // test reads an angle.
    wheel.SetAngles();
    return wheel;
  }
};

// One range with the scale expected from it. Min and Max are field values; Inc, AngleMin and
// AngleMax are degrees.
struct AngleCase {
  const char* Name;
  const char* Class;
  int Min, Max;
  float Inc, AngleMin, AngleMax;
};
// The step is the turn divided by the number of positions, Max - Min + 1, and an angle is the
// value times the step. A range from 1 to 6 thus starts at 1 * 60 = 60° and ends at 360°, not at
// 0° and 300°.
const AngleCase kAngleCases[] = {
    {"WheelOfSixPositions", "TWheelDevice", 0, 5, 60, 0, 300},
    {"AttenuatorOfSixPositions", "TTestAttenuator", 0, 5, 45, 0, 225},
    {"WheelCountingFromOne", "TWheelDevice", 1, 6, 60, 60, 360},
};
class WheelAngles : public WheelTest, public ::testing::WithParamInterface<AngleCase> {};

TEST_P(WheelAngles, SpreadTheRangeOverTheTurn) {
  const AngleCase& c = GetParam();
  // The value starts at the minimum, so the wheel's own angle must equal the lower end of the
  // scale.
  TWheelDevice& wheel = Wheel(c.Class, c.Min, c.Max, c.Min);
  EXPECT_FLOAT_EQ(wheel.AngleInc(), c.Inc);
  EXPECT_FLOAT_EQ(wheel.AngleMin(), c.AngleMin);
  EXPECT_FLOAT_EQ(wheel.AngleMax(), c.AngleMax);
  EXPECT_FLOAT_EQ(wheel.Angle(), c.AngleMin) << "the angle of the value";
}
// The name becomes part of the test's name, for which GoogleTest accepts no spaces and no
// duplicates; hence the run-together words in the table.
INSTANTIATE_TEST_SUITE_P(Ranges, WheelAngles, ::testing::ValuesIn(kAngleCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(WheelTest, WhileDraggedTheWheelSnapsToAPositionNearIt) {
  TWheelDevice& wheel = Wheel();
  TField& field = Fld("W", 0);
  // This is the state of a field during a drag; the drawn angle follows the mouse in it and the
  // value otherwise.
  field.SetFieldState(fsChanged);
  // Steps are 60° apart. The value is the nearest position, while the drawing snaps only within
  // 15° of it, the limit included: 45° is 15° from 60° and is drawn there, 44° is 16° away and
  // stays, though both give value 1.
  for (const auto& [angle, value, drawn] : std::vector<std::tuple<float, int64_t, float>>{
           {70, 1, 60}, {80, 1, 80}, {45, 1, 60}, {44, 1, 44}, {200, 3, 200}, {190, 3, 180}}) {
    wheel.SetAngle(angle);
    wheel.AngleToFieldValue();
    EXPECT_EQ(field.Value(), TVariant(value)) << angle;
    EXPECT_FLOAT_EQ(wheel.GetDrawAngle(), drawn) << angle;
  }
  EXPECT_EQ(field.FieldState(), fsChanged) << "no write";
  field.SetFieldState(fsCurrent);
  EXPECT_FLOAT_EQ(wheel.GetDrawAngle(), 180) << "otherwise the value's angle";
}

TEST_F(WheelTest, DraggingAroundTheCentreTurnsTheWheel) {
  TWheelDevice& wheel = Wheel();
  TField& field = Fld("W", 0);
  // The centre is (124, 124): a quarter turn clockwise on the screen, from east to south.
  wheel.LeftMouseDown({148, 124});
  EXPECT_EQ(field.FieldState(), fsChanged);
  // Screen y grows downwards, so going from east to south adds 90°, and 90 / 60 = 1.5 steps.
  wheel.MouseMove(124, 148, 0, 0);
  EXPECT_FLOAT_EQ(wheel.Angle(), 90);
  EXPECT_EQ(field.Value(), TVariant(int64_t{2})) << "1.5 rounds to the even neighbour";
  wheel.MouseMove(148, 124, 0, 0);
  EXPECT_FLOAT_EQ(wheel.Angle(), 0) << "and back";
  wheel.MouseMove(124, 124, 0, 0);
  EXPECT_FLOAT_EQ(wheel.Angle(), 90) << "the centre itself counts as a quarter turn";
  // Pressing again starts a new drag from the east, since the last move ended on the centre, where
  // no direction is defined.
  wheel.LeftMouseDown({148, 124});
  // Each pass is a full clockwise turn in quarter steps. Five passes would add 1800° to the 90°
  // already reached; the end of the scale holds the wheel at 5 * 60 = 300°.
  for (int i = 0; i < 5; ++i) {
    wheel.MouseMove(124, 148, 0, 0);
    wheel.MouseMove(100, 124, 0, 0);
    wheel.MouseMove(124, 100, 0, 0);
    wheel.MouseMove(148, 124, 0, 0);
  }
  EXPECT_FLOAT_EQ(wheel.Angle(), 300) << "a turn stops at the last position";
  EXPECT_EQ(field.Value(), TVariant(int64_t{5}));
  wheel.LeftMouseUp();
  EXPECT_EQ(field.FieldState(), fsCurrent) << "written (a field without device answers at once)";
  // After release the click point is back at (-1, -1), the mark that no drag is going on.
  EXPECT_EQ(wheel.LeftClickPnt(), (TPoint{-1, -1}));
}

TEST_F(WheelTest, AWheelOfTheLibraryWritesItsPositionOnRelease) {
  // A fatal assertion inside a helper leaves only that helper; this wrapper ends the test too, so
  // nothing below runs without the library.
  ASSERT_NO_FATAL_FAILURE(StartRealLibrary());
  Load(
      "<TWheelDevice Name='W' DBDeviceName='FilterWheelEmission'><TPosition DBFieldName='Position'/>"
      "</TWheelDevice>");
  auto& wheel = dynamic_cast<TWheelDevice&>(Dev("W"));
  EXPECT_FALSE(wheel.HasError());
  EXPECT_FLOAT_EQ(wheel.AngleInc(), 60) << "computed when the field was made";
  EXPECT_FLOAT_EQ(wheel.Angle(), 60);
  // Without Left and Top the wheel sits at the origin with its centre at (24, 24). Two quarter
  // turns, east to south to west, add 180° to the starting 60°: 240 / 60 = position 4.
  wheel.LeftMouseDown({48, 24});
  wheel.MouseMove(24, 48, 0, 0);
  wheel.MouseMove(0, 24, 0, 0);
  EXPECT_EQ(AFld("W", 0).Value(), TVariant(int64_t{4}));
  wheel.LeftMouseUp();
  // Unlike a field without device, this one waits for an answer after the release and holds the
  // number of its pending request.
  EXPECT_EQ(AFld("W", 0).FieldState(), fsUpdating);
  EXPECT_GE(AFld("W", 0).RequestID(), 0);
  // The wheel is a node of the bus: the library holds the position once the node took it.
  int32_t position = 0;
  // The position is compared only after a read that returned 0, so a failed read keeps the wait
  // going.
  EXPECT_TRUE(test::EventsUntil(
      [&] { return DVDC_GetValueAsInt("FilterWheelEmission", "Position", -1, position) == 0 && position == 4; }))
      << position;
}

// Icons drawn into a picture: a device of 48 × 48 at (0, 0) on a green canvas.
class IconTest : public AutomationTest {
 protected:
  void SetUp() override {
    AutomationTest::SetUp();
    // Image names in the XML are looked up in this folder, so the path is set and the pictures are
    // saved before a test loads its devices.
    GConfigFilePath = FFolder.Path().string() + "/";
    // A red square in the top-left quadrant of a transparent icon.
    QImage icon(48, 48, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels until it is filled.
    icon.fill(Qt::transparent);
    // The square lies off the centre so that a turn shows: half a turn about (24, 24) moves pixels
    // 4 to 15 to 32 to 43 on both axes. The temporary painter ends with this statement, before the
    // icon is saved.
    QPainter(&icon).fillRect(QRect(4, 4, 12, 12), Qt::red);
    ASSERT_TRUE(icon.save(QString::fromStdString((FFolder / "Wheel.png").string())));
    // At 16 pixels wide, the slider leaves 48 - 16 = 32 pixels of travel inside the icon.
    QImage small(16, 48, QImage::Format_ARGB32);
    small.fill(Qt::red);
    ASSERT_TRUE(small.save(QString::fromStdString((FFolder / "Slider.png").string())));
  }
  QImage Draw(TDevice& device) {
    QImage canvas(48, 48, QImage::Format_RGB32);
    canvas.fill(Qt::green);
    QPainter painter(&canvas);
    device.DrawIcon(painter, 0, 0);
    return canvas;
  }
  // Allows some deviation from pure red, as smoothing may blend the edges of a turned icon.
  static bool IsRed(const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
  }
  test::TempFolder FFolder;
};

TEST_F(IconTest, AWheelIsDrawnTurnedByItsAngle) {
  ASSERT_NO_FATAL_FAILURE(StartRealLibrary());
  Load(
      "<TWheelDevice Name='W' Image='Wheel.png' DBDeviceName='FilterWheelEmission'>"
      "<TPosition DBFieldName='Position'/></TWheelDevice>");
  auto& wheel = dynamic_cast<TWheelDevice&>(Dev("W"));
  AFld("W", 0).SetFValue(int64_t{3});  // 180°
  QImage picture = Draw(wheel);
  test::SaveRender(picture, "WheelAt180");
  EXPECT_TRUE(IsRed(picture, 38, 38)) << "the square went to the bottom right";
  EXPECT_FALSE(IsRed(picture, 9, 9));
  EXPECT_EQ(picture.pixelColor(24, 2), QColor(Qt::green)) << "the background lets the diagram through";

  // While dragged it is drawn where the mouse turned it, unless near a position.
  AFld("W", 0).SetFieldState(fsChanged);
  wheel.SetAngle(90 + 60);  // 150°: more than 15° from 120° and 180°
  picture = Draw(wheel);
  EXPECT_FALSE(IsRed(picture, 38, 38));
  // 185° is within 15° of the position at 180°, so the icon is drawn at 180° again.
  wheel.SetAngle(185);
  EXPECT_TRUE(IsRed(Draw(wheel), 38, 38));
}

TEST_F(IconTest, ADeviceInErrorDrawsItsErrorBox) {
  Load("<TWheelDevice Name='W' Image='Wheel.png'/>");
  const QImage picture = Draw(Dev("W"));
  // Both points lie outside the icon's own red square, so their red can come only from the error
  // box.
  EXPECT_TRUE(IsRed(picture, 44, 44));
  EXPECT_TRUE(IsRed(picture, 1, 1));
  EXPECT_GT(CountNear(picture, clWhite, 80), 10) << "the text \"XML\", \"No device\"";
}

// Four devices served by a fake library: a slide, a mirror, one whose ranges have no width and a
// beam displacer. Except for the one without width, the values start inside their ranges, so a
// drag can go both ways.
class FakeDevices : public IconTest {
 protected:
  void SetUp() override {
    IconTest::SetUp();
    FLibrary = std::make_unique<FakeAutomationLibrary>();
    FakeAutoDevice& lens = FLibrary->AddDevice("Lens");
    FakeAutomationLibrary::AddField(lens, "Pos", vtFloat, 0, 10).Float = 4;
    FakeAutoDevice& mirror = FLibrary->AddDevice("Mirror");
    FakeAutomationLibrary::AddField(mirror, "X", vtFloat, 0, 100).Float = 50;
    FakeAutomationLibrary::AddField(mirror, "Y", vtFloat, 0, 100).Float = 50;
    FakeAutoDevice& flat = FLibrary->AddDevice("Flat");
    FakeAutomationLibrary::AddField(flat, "X", vtFloat, 5, 5).Float = 5;
    FakeAutomationLibrary::AddField(flat, "Y", vtInt, 3, 3).Int = 3;
    FakeAutoDevice& displacer = FLibrary->AddDevice("Displacer");
    FakeAutomationLibrary::AddField(displacer, "X", vtFloat, 0, 10).Float = 5;
    FakeAutomationLibrary::AddField(displacer, "Y", vtFloat, 0, 10).Float = 5;
    // The devices and fields are complete before the fake is bound and the registry read, and the
    // XML is loaded last because its elements refer to them by name.
    FLibrary->Bind();
    ReadRegistry();
    Load(
        "<TSlideDevice Name='Lens' Image='Slider.png' DBDeviceName='Lens'><TPosition DBFieldName='Pos'/>"
        "</TSlideDevice>"
        "<TTiltMirror Name='Mirror' RotationZ='10' DBDeviceName='Mirror'><TPositionX DBFieldName='X'/>"
        "<TPositionY DBFieldName='Y'/></TTiltMirror>"
        "<T2DDevice Name='Flat' InvertX='true' InvertY='maybe' RotationZ='-15' DBDeviceName='Flat'>"
        "<TPositionX DBFieldName='X'/><TPositionY DBFieldName='Y'/></T2DDevice>"
        "<TBeamDisplacer Name='Displacer' DBDeviceName='Displacer'><TPositionX DBFieldName='X'/>"
        "<TPositionY DBFieldName='Y'/></TBeamDisplacer>");
  }
  void TearDown() override {
    // The base class cleans up first, while the fake library still exists for the devices bound to
    // it.
    IconTest::TearDown();
    FLibrary.reset();
  }
  // Returns a copy, so a list taken earlier does not grow with later writes.
  std::vector<test::FakeAutoWrite> Writes() {
    return FLibrary->Read<std::vector<test::FakeAutoWrite>>([](auto& s) { return s.Writes; });
  }
  std::unique_ptr<FakeAutomationLibrary> FLibrary;
};

TEST_F(FakeDevices, ASlideMovesByATenthPerPixel) {
  auto& slide = dynamic_cast<TSlideDevice&>(Dev("Lens"));
  TAutomationField& pos = AFld("Lens", 0);
  slide.LeftMouseDown({100, 10});
  EXPECT_EQ(pos.FieldState(), fsChanged);
  slide.MouseMove(125, 40, 0, 0);
  // 25 pixels to the right add 2.5 to the starting 4; the 30 pixels downwards have no effect.
  EXPECT_EQ(pos.Value(), TVariant(6.5));
  slide.MouseMove(-1000, 10, 0, 0);
  EXPECT_EQ(pos.Value(), TVariant(0.0)) << "stops at the minimum";
  // Five pixels left of the press point give 4 - 0.5 = 3.5, although the move before had reached
  // the minimum.
  slide.MouseMove(95, 10, 0, 0);
  EXPECT_EQ(pos.Value(), TVariant(static_cast<double>(3.5f))) << "always from where the drag started";
  EXPECT_TRUE(Writes().empty());
  slide.LeftMouseUp();
  ASSERT_EQ(Writes().size(), 1u);
  EXPECT_EQ(Writes()[0].Value, std::to_string(3.5f));
  EXPECT_EQ(pos.FieldState(), fsUpdating);

  // The icon moves from left to right with the value: at 5 of 10 half way along the 32 pixels.
  pos.SetFValue(5.0);
  const QImage picture = Draw(slide);
  // Half of the 32 pixels puts the left edge at 16, so the slider covers columns 16 to 31.
  EXPECT_FALSE(IsRed(picture, 15, 24));
  EXPECT_TRUE(IsRed(picture, 16, 24));
  EXPECT_TRUE(IsRed(picture, 31, 24));
  EXPECT_FALSE(IsRed(picture, 32, 24));
}

TEST_F(FakeDevices, TwoAxisAnglesFollowTheirRanges) {
  // Starting values that no check expects, so an output left unset would fail.
  float x = -1, y = -1;
  dynamic_cast<T2DDevice&>(Dev("Mirror")).CalcAngles(x, y);
  EXPECT_NEAR(x, 0, 1e-6) << "the middle of the range";
  EXPECT_NEAR(y, 55 * kDegree, 1e-6) << "45° plus RotationZ";
  AFld("Mirror", 0).SetFValue(100.0);
  AFld("Mirror", 1).SetFValue(0.0);
  dynamic_cast<T2DDevice&>(Dev("Mirror")).CalcAngles(x, y);
  // The full range spans 50° around the middle: X runs from -25° to 25°, and Y from 20° to 70°
  // before RotationZ is added.
  EXPECT_NEAR(x, 25 * kDegree, 1e-6);
  EXPECT_NEAR(y, 30 * kDegree, 1e-6) << "20° plus RotationZ";

  // A range without width lies at its middle instead of dividing by zero.
  dynamic_cast<T2DDevice&>(Dev("Flat")).CalcAngles(x, y);
  EXPECT_EQ(x, 0.0f);
  EXPECT_NEAR(y, 30 * kDegree, 1e-6);

  dynamic_cast<T2DDevice&>(Dev("Displacer")).CalcAngles(x, y);
  EXPECT_NEAR(x, 0, 1e-6) << "tilts around the middle, without RotationZ";
  AFld("Displacer", 0).SetFValue(8.0);
  dynamic_cast<T2DDevice&>(Dev("Displacer")).CalcAngles(x, y);
  EXPECT_NEAR(x, 3 * kDegree, 1e-6);
}

TEST_F(FakeDevices, DraggingATwoAxisDeviceChangesBothValues) {
  auto& mirror = dynamic_cast<T2DDevice&>(Dev("Mirror"));
  mirror.LeftMouseDown({50, 50});
  EXPECT_EQ(AFld("Mirror", 0).FieldState(), fsChanged);
  EXPECT_EQ(AFld("Mirror", 1).FieldState(), fsChanged);
  // For a range of 0 to 100 a pixel is one unit: 10 to the right give X 60, 5 upwards give Y 55.
  mirror.MouseMove(60, 45, 0, 0);
  EXPECT_EQ(AFld("Mirror", 0).Value(), TVariant(60.0));
  EXPECT_EQ(AFld("Mirror", 1).Value(), TVariant(55.0)) << "the mouse going up increases Y";
  mirror.MouseMove(500, 45, 0, 0);
  EXPECT_EQ(AFld("Mirror", 0).Value(), TVariant(100.0)) << "limited";
  mirror.LeftMouseUp();
  const auto writes = Writes();
  // Must be fatal, since the next line indexes both entries. It also expects X to be written
  // before Y.
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].Field + writes[1].Field, "XY");

  // A beam displacer: up changes X at half speed, sideways Y, moving left or up increases.
  auto& displacer = dynamic_cast<T2DDevice&>(Dev("Displacer"));
  displacer.LeftMouseDown({0, 20});
  // Ten pixels up at 0.5 each raise X from 5 to 10; the sideways position is unchanged, so Y
  // stays.
  displacer.MouseMove(0, 10, 0, 0);
  EXPECT_EQ(AFld("Displacer", 0).Value(), TVariant(10.0));
  EXPECT_EQ(AFld("Displacer", 1).Value(), TVariant(5.0));
  // Four pixels to the left add 4 * 0.5 = 2 to Y.
  displacer.MouseMove(-4, 10, 0, 0);
  EXPECT_EQ(AFld("Displacer", 1).Value(), TVariant(7.0));
}

TEST_F(FakeDevices, TwoAxisAttributesAreWrittenOnlyWhenSet) {
  const auto& flat = dynamic_cast<T2DDevice&>(Dev("Flat"));
  EXPECT_TRUE(flat.InvertX());
  EXPECT_FALSE(flat.InvertY()) << "not a Boolean";
  EXPECT_EQ(flat.AngleZOffset(), -15);
  pugi::xml_document doc;
  // Each call appends an element to the document, so the order here decides which is the first
  // child and which its sibling.
  Dev("Mirror").PutToXML(doc);
  Dev("Flat").PutToXML(doc);
  pugi::xml_node mirror = doc.first_child();
  EXPECT_EQ(mirror.attribute("RotationZ").as_string(), std::string("10"));
  // A pugixml attribute that does not exist converts to false, so this checks that nothing was
  // written.
  EXPECT_FALSE(mirror.attribute("InvertX"));
  EXPECT_FALSE(mirror.attribute("InvertY"));
  pugi::xml_node written = mirror.next_sibling();
  // The loaded text was "true"; it is written back from the Boolean in the form "True".
  EXPECT_EQ(written.attribute("InvertX").as_string(), std::string("True"));
  EXPECT_FALSE(written.attribute("InvertY"));
  EXPECT_EQ(written.attribute("RotationZ").as_string(), std::string("-15"));
  EXPECT_EQ(written.attribute("DBDeviceName").as_string(), std::string("Flat"));
  pugi::xml_document plain;
  Dev("Displacer").PutToXML(plain);
  for (const char* name : {"InvertX", "InvertY", "RotationZ"})
    EXPECT_FALSE(plain.first_child().attribute(name));
}

TEST_F(FakeDevices, ATwoAxisDeviceIsDrawnAsAShadedBox) {
  const QImage picture = Draw(Dev("Mirror"));
  test::SaveRender(picture, "TiltMirror");
  EXPECT_GT(CountNear(picture, 0xC0C0C0, 8), 200) << "silver faces";
  EXPECT_GT(CountNear(picture, clBlack, 40), 20) << "black edges";
  EXPECT_EQ(picture.pixelColor(0, 0), QColor(Qt::green)) << "the corners are transparent";
  const auto& corners = dynamic_cast<T2DDevice&>(Dev("Mirror")).Projection();
  for (const QPoint& p : corners) {
    // Corners may project outside the 48-pixel icon, but by no more than one icon width on either
    // side.
    EXPECT_GE(p.x(), -48);
    EXPECT_LE(p.x(), 96);
  }
}

}  // namespace
}  // namespace vsk

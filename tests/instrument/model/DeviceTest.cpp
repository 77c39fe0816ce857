// Devices: their element read and written back, icons and numbered icon series, the fields a
// device finds, the field tag's place, and the frames that show a simulated device and pending
// changes.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <fstream>

#include "tests/foundation/draw/RenderTest.h"
#include "tests/instrument/model/ModelFixture.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

using test::ModelTest;

// Loads devices from short XML texts and checks what they write back, which icons they load, which
// fields they find and what they paint. Icons are looked for while the elements are read, so the
// global folder settings must be in place before Load is called. The drawing tests register
// derived classes that can set a field's state or the simulated mark directly, render the device
// onto a white image and compare single pixels. Sizes and places rest on the default device size
// of 48 by 48.
struct DeviceXMLCase {
  const char* Name;
  const char* Element;
  const char* Written;
};

class DeviceElements : public ModelTest, public ::testing::WithParamInterface<DeviceXMLCase> {};

TEST_P(DeviceElements, AreWrittenBackWithoutTheirDefaults) {
  Load(GetParam().Element);
  pugi::xml_document out;
  FRoot->GetDeviceByIdx(0)->PutToXML(out);
  EXPECT_EQ(test::Compact(out), GetParam().Written);
}

// Name, Label, Left, Top and Image are written even when empty or 0; the size and the tag's side
// are written only when they differ from 48 by 48 and Bottom. A series needs an image and both
// indices in ascending order: 0 to 2 is kept, while 2 to 1 or a lone first index falls back to one
// icon. A field without ftype comes back as Hidden.
const DeviceXMLCase kDeviceCases[] = {
    {"Plain", "<TDevice Name='a' Label='A' Left='12' Top='24'/>",
     "<TDevice Name=\"a\" Label=\"A\" Left=\"12\" Top=\"24\" Image=\"\"/>"},
    {"SizeAndSide", "<TDevice Name='a' Width='60' Height='30' TagAlign='Left'/>",
     "<TDevice Name=\"a\" Label=\"\" Left=\"0\" Top=\"0\" Width=\"60\" Height=\"30\" TagAlign=\"Left\" "
     "Image=\"\"/>"},
    {"DefaultsAreLeftOut", "<TDevice Name='a' Width='48' Height='48' TagAlign='Bottom'/>",
     "<TDevice Name=\"a\" Label=\"\" Left=\"0\" Top=\"0\" Image=\"\"/>"},
    {"SideInAnyCase", "<TDevice Name='a' TagAlign='top'/>",
     "<TDevice Name=\"a\" Label=\"\" Left=\"0\" Top=\"0\" TagAlign=\"Top\" Image=\"\"/>"},
    {"UnknownSideIsBottom", "<TDevice Name='a' TagAlign='Middle'/>",
     "<TDevice Name=\"a\" Label=\"\" Left=\"0\" Top=\"0\" Image=\"\"/>"},
    {"ImageWrittenWithoutItsFolder", "<TDevice Name='a' Image='Icons\\Shutter.png'/>",
     "<TDevice Name=\"a\" Label=\"\" Left=\"0\" Top=\"0\" Image=\"Shutter.png\"/>"},
    {"IconSeries", "<TDevice Name='a' Image='Laser.png' FirstImgIdx='0' LastImgIdx='2'/>",
     "<TDevice Name=\"a\" Label=\"\" Left=\"0\" Top=\"0\" Image=\"Laser.png\" FirstImgIdx=\"0\" "
     "LastImgIdx=\"2\"/>"},
    {"ReversedSeriesIsOneIcon", "<TDevice Name='a' Image='Laser.png' FirstImgIdx='2' LastImgIdx='1'/>",
     "<TDevice Name=\"a\" Label=\"\" Left=\"0\" Top=\"0\" Image=\"Laser.png\"/>"},
    {"HalfASeriesIsOneIcon", "<TDevice Name='a' Image='Laser.png' FirstImgIdx='1'/>",
     "<TDevice Name=\"a\" Label=\"\" Left=\"0\" Top=\"0\" Image=\"Laser.png\"/>"},
    {"SeriesWithoutImageIsIgnored", "<TDevice Name='a' FirstImgIdx='0' LastImgIdx='3'/>",
     "<TDevice Name=\"a\" Label=\"\" Left=\"0\" Top=\"0\" Image=\"\"/>"},
    {"PathsBeforeFields",
     "<TDevice Name='a'><TField Name='On' type='Bool' Value='True'/><TOpPath Name='p' To='b'/></TDevice>",
     "<TDevice Name=\"a\" Label=\"\" Left=\"0\" Top=\"0\" Image=\"\"><TOpPath Name=\"p\" To=\"b\"/>"
     "<TField Name=\"On\" Label=\"\" type=\"Bool\" ftype=\"Hidden\" Value=\"True\"/></TDevice>"},
};
INSTANTIATE_TEST_SUITE_P(Elements, DeviceElements, ::testing::ValuesIn(kDeviceCases),
                         [](const auto& info) { return std::string(info.param.Name); });

class DeviceTest : public ModelTest {};

// The size serves as a mark: each file gets its own width, so a test can tell from a loaded icon
// which file it came from.
void WriteIcon(const std::filesystem::path& file, int size) {
  QImage icon(size, size, QImage::Format_RGB32);
  icon.fill(Qt::green);
  // A failed assertion leaves only this helper, not the test that called it.
  ASSERT_TRUE(icon.save(QString::fromStdString(file.string()), "PNG")) << file;
}

std::vector<int> IconWidths(const TDevice& device) {
  std::vector<int> widths;
  for (const QImage& icon : device.IconList()) widths.push_back(icon.width());
  return widths;
}

TEST_F(DeviceTest, AnEmptyImageNamesNoIconEvenWithAnImageFolder) {
  // What a device without icon writes must read back as a device without icon.
  GImagePath = "Images";
  Load("<TDevice Name='a' Image=''/>");
  pugi::xml_document out;
  FRoot->GetDeviceByIdx(0)->PutToXML(out);
  EXPECT_EQ(test::Compact(out), "<TDevice Name=\"a\" Label=\"\" Left=\"0\" Top=\"0\" Image=\"\"/>");
}

TEST_F(DeviceTest, IconsAreLoadedFromTheConfigurationsImageFolder) {
  test::TempFolder folder;
  std::filesystem::create_directories(folder / "Images" / "Icons");
  WriteIcon(folder.Path() / "Images" / "Icons" / "Shutter.png", 10);
  WriteIcon(folder.Path() / "Images" / "Laser0.png", 11);
  WriteIcon(folder.Path() / "Images" / "Laser2.png", 13);
  WriteIcon(folder.Path() / "Images" / "Laser3.png", 14);
  // This file exists but can't be decoded, which differs from the absent file named by the third
  // device below.
  std::ofstream(folder / "Images" / "Laser1.png") << "not a picture";
  // The path ends with a slash because file names are appended to it directly, as in the last
  // LoadImages call below.
  GConfigFilePath = folder.Path().string() + "/";
  // The configuration writes its separators as backslashes, which must still lead to the folders
  // created above.
  GImagePath = "Images\\";
  Load(
      "<TDevice Name='shutter' Image='Icons\\Shutter.png'/>"
      "<TDevice Name='laser' Image='Laser.png' FirstImgIdx='0' LastImgIdx='2'/>"
      "<TDevice Name='missing' Image='Missing.png'/>");
  EXPECT_EQ(IconWidths(Dev("shutter")), (std::vector<int>{10}));
  // The index goes between name and extension, so Laser.png with 0 to 2 stands for Laser0.png,
  // Laser1.png and Laser2.png. With Laser1.png skipped, position 1 of the list holds image 2: a
  // position in the list is not always an index of the series.
  EXPECT_EQ(IconWidths(Dev("laser")), (std::vector<int>{11, 13})) << "the unreadable one is skipped";
  EXPECT_EQ(Dev("laser").FirstImgIdx(), 0);
  EXPECT_EQ(Dev("laser").LastImgIdx(), 2);
  EXPECT_TRUE(Dev("missing").IconList().empty());
  // The name is kept although nothing was loaded, so a file that can't be found does not drop it
  // from the device.
  EXPECT_EQ(Dev("missing").IconName(), "Missing.png");

  Dev("laser").LoadImages("", 0, 1);
  EXPECT_EQ(IconWidths(Dev("laser")), (std::vector<int>{11, 13})) << "an empty name changes nothing";
  // A new series replaces the loaded icons and is not added to them: 13 and 14 are left, and 11 is
  // gone.
  Dev("laser").LoadImages(GConfigFilePath + "Images/Laser.png", 2, 3);
  EXPECT_EQ(IconWidths(Dev("laser")), (std::vector<int>{13, 14}));
}

struct TagCase {
  const char* Side;
  TRect Expected;
};

class FieldTagPlaces : public ModelTest, public ::testing::WithParamInterface<TagCase> {};

TEST_P(FieldTagPlaces, FollowTheTagsSide) {
  Load(std::string("<TDevice Name='a' TagAlign='") + GetParam().Side + "'/>");
  TDevice& device = Dev("a");
  // The two calls add up like lines of a tag: the width becomes the larger of 80 and 100, and the
  // heights sum to 62.
  device.SetFieldTagBounds({0, 0, 80, 31});
  device.SetFieldTagBounds({0, 0, 100, 31});
  EXPECT_EQ(device.FieldTagBounds(), GetParam().Expected);
  // Without clearing, the next call would be added to the tag so far and give 100 by 72 instead of
  // 20 by 10.
  device.ClearFieldTagSize();
  device.SetFieldTagBounds({0, 0, 20, 10});
  EXPECT_EQ(device.FieldTagBounds().Width(), 20);
  EXPECT_EQ(device.FieldTagBounds().Height(), 10);
}

// The places are relative to the device. Below and above, the tag of 100 is centred on the width
// of 48, so it starts at (48 - 100) / 2 = -26; at the sides it starts level with the device's top.
// One pixel stays free between them: below, the tag starts at 49, and above, it ends at -1.
INSTANTIATE_TEST_SUITE_P(Sides, FieldTagPlaces,
                         ::testing::Values(TagCase{"Bottom", {-26, 49, 74, 111}},
                                           TagCase{"Top", {-26, -63, 74, -1}},
                                           TagCase{"Left", {-101, 0, -1, 62}},
                                           TagCase{"Right", {49, 0, 149, 62}}),
                         [](const auto& info) { return std::string(info.param.Side); });

TEST_F(DeviceTest, FieldsAreCountedAmongTheChildren) {
  Load(
      "<TDevice Name='a'>"
      "  <TOpPath To='b'/>"
      "  <TField Name='Hidden'/>"
      "  <TField Name='Pos' ftype='Main'/>"
      "  <TOpPath To='c'/>"
      "  <TField Name='Power' ftype='Main' type='Float'/>"
      "</TDevice>");
  TDevice& device = Dev("a");
  // Paths and fields share one list of children but are numbered separately. Pos is the third
  // child, yet field 1, and among the main fields it is number 0, because Hidden does not count
  // there.
  EXPECT_EQ(device.FieldCount(), 3);
  EXPECT_EQ(device.OpPathCount(), 2);
  EXPECT_EQ(device.GetFieldByIdx(1)->GetName(), "Pos");
  EXPECT_EQ(device.GetFieldByIdx(3), nullptr);
  EXPECT_EQ(device.MainFieldCount(), 2);
  EXPECT_EQ(device.GetMainField(1)->GetName(), "Power");
  EXPECT_EQ(device.GetMainField(2), nullptr);
  EXPECT_EQ(device.GetMainField(-1), nullptr);
}

TEST_F(DeviceTest, ThePositionNamesOfAFieldAreTheStringArrayThatNamesIt) {
  Load(
      "<TDevice Name='wheel'>"
      "  <TField Name='Position' ftype='Main'/>"
      "  <TField Name='IntArray'/><TField Name='Plain' type='String'/><TField Name='Names' type='String'/>"
      "</TDevice>");
  TDevice& wheel = Dev("wheel");
  // Each described field names Position as its index, so the type and the array mark alone decide
  // which of them qualifies.
  auto describe = [&](int32_t index, TValueType type, bool array) {
    TFieldDescriptor& d = *wheel.GetFieldByIdx(index)->Descriptor();
    d.ValueType = type;
    d.IsArray = array ? 1 : 0;
    std::strcpy(d.ArrayIndex, "Position");
  };
  describe(1, vtInt, true);
  describe(2, vtString, false);
  // Field 1 is an array but not of strings, and field 2 is a string but no array, so neither can
  // supply the position names.
  EXPECT_EQ(wheel.GetArrayField(wheel.GetFieldByIdx(0)), nullptr);
  describe(3, vtString, true);
  EXPECT_EQ(wheel.GetArrayField(wheel.GetFieldByIdx(0)), wheel.GetFieldByIdx(3));
  EXPECT_EQ(wheel.GetArrayField(wheel.GetFieldByIdx(1)), nullptr) << "it must name the field exactly";
  EXPECT_EQ(wheel.GetArrayField(nullptr), nullptr);
}

// A field whose state the test sets, as the automation layer and the mouse do.
class TStateField : public TField {
 public:
  using TField::TField;
  // Sets the state alone and leaves the value as it is, so a test can show any pending state
  // without going through a change of value.
  void SetState(TFieldState State) { FFieldState = State; }
};

// A device the library simulates.
class TFakeTestDevice : public TDevice {
 public:
  using TDevice::TDevice;
  void SetFake() { FIsFake = true; }
};

class DeviceDrawing : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // Both classes must be in the table before Load, since an element of an unknown class is
    // skipped together with everything below it.
    FTable.Add<TStateField>();
    FTable.Add<TFakeTestDevice>();
    Load(
        "<TContainer Name='U' Left='10' Top='10'>"
        "  <TFakeTestDevice Name='a' Left='20' Top='20'>"
        "    <TStateField Name='First' Label='First' ftype='Main' type='Bool'/>"
        "    <TStateField Name='Second' Label='Second' ftype='Main' type='Float' Value='1.5'/>"
        "    <TStateField Name='Hidden' type='Bool'/>"
        "  </TFakeTestDevice>"
        "</TContainer>");
    // The cast holds because the element a names the derived class. The pointer belongs to this
    // tree, so a test that loads another one must fetch its device anew.
    FDevice = static_cast<TFakeTestDevice*>(&Dev("a"));
  }
  TStateField& Field(int32_t index) { return static_cast<TStateField&>(*FDevice->GetFieldByIdx(index)); }
  // The device drawn onto white at the offset (5, 0); its place is (35, 30) to (83, 78).
  QImage Drawn() {
    // Offset, container and device add up to 5 + 10 + 20 = 35 across and 0 + 10 + 20 = 30 down;
    // the size of 48 then leads to 83 and 78.
    return test::Render(200, 200, [&](QPainter& p) { FDevice->Draw(p, true, 5, 0); });
  }
  // Each call renders afresh, so a state set just before it shows in the pixel.
  TColor DrawnAt(int x, int y) { return test::PixelAt(Drawn(), x, y); }
  TFakeTestDevice* FDevice = nullptr;
};

TEST_F(DeviceDrawing, PendingChangesFrameTheDevice) {
  // Column 35 is the device's left edge, and row 50 lies well between its corners.
  EXPECT_EQ(DrawnAt(35, 50), clBlack) << "no change: the plain frame";
  Field(0).SetState(fsChanged);
  EXPECT_EQ(FDevice->ChangeState(), 1);
  EXPECT_EQ(DrawnAt(35, 50), clYellow);
  Field(1).SetState(fsUpdating);
  // The strongest state wins: First is still changed, which alone gives 1, but Second is updating,
  // which gives 2 and the red frame.
  EXPECT_EQ(FDevice->ChangeState(), 2);
  EXPECT_EQ(DrawnAt(35, 50), clRed);
  Field(0).SetState(fsCurrent);
  Field(1).SetState(fsCurrent);
  // The third field is not a main field, so its update must leave the device at 0 once the other
  // two are current.
  Field(2).SetState(fsUpdating);
  EXPECT_EQ(FDevice->ChangeState(), 0) << "only the main fields count";
}

TEST_F(DeviceDrawing, ASimulatedDeviceHasABlueFrame) {
  FDevice->SetFake();
  // A TColor holds red in its lowest byte and blue in its highest, so this value is pure blue.
  EXPECT_EQ(DrawnAt(35, 50), TColor{0xFF0000});
  // The place ends before 83 and 78, so this is the last pixel at the bottom right and the frame
  // reaches it.
  EXPECT_EQ(DrawnAt(82, 77), TColor{0xFF0000});
}

TEST_F(DeviceDrawing, TheFieldTagListsTheMainFields) {
  FDevice->SetShowFieldTag(true);
  // The tag's bounds are worked out here, from the root down, so this must come before they are
  // read.
  FRoot->UpdateFieldTagBounds();
  const TRect tag = FDevice->FieldTagBounds();
  ASSERT_GT(tag.Width(), 0);
  EXPECT_EQ(tag.Top, 49) << "below the device";
  // The bounds are relative to the device, so its place in the image, 35 and 30, is added. Three
  // pixels in from the left is still on the tag's top edge.
  const int x = 35 + tag.Left + 3;
  const int y = 30 + tag.Top;
  QImage image = Drawn();
  EXPECT_EQ(test::PixelAt(image, x, y), clBlack) << "the tag's black frame";
  // With red in the lowest byte this is red 6, green 116 and blue 53.
  EXPECT_EQ(test::PixelAt(image, 35 + tag.Left + 1, y + 1), TColor{0x357406})
      << "green while nothing is pending";
  test::SaveRender(image, "model_field_tag_current");
  Field(1).SetState(fsChanged);
  image = Drawn();
  test::SaveRender(image, "model_field_tag_changed");
  EXPECT_EQ(test::PixelAt(image, 35 + tag.Left + 1, y + 1), clYellow);
  // The area is drawn in by two pixels on each side, which keeps the black frame out of the count
  // of dark pixels.
  const QRect inside(35 + tag.Left + 2, y + 2, tag.Width() - 4, tag.Height() - 4);
  // Yellow is high in red and green, so a pixel low in both belongs to the text and not to the
  // background.
  const int dark =
      test::CountPixelsIf(image, inside, [](TColor c) { return GetRValue(c) < 64 && GetGValue(c) < 64; });
  EXPECT_GT(dark, 20) << "black text on yellow";
}

TEST_F(DeviceDrawing, ADeviceWithoutMainFieldsShowsNoTag) {
  // This load replaces the tree from SetUp, so the device is fetched by name and FDevice is not
  // used.
  Load("<TDevice Name='b' Left='10' Top='10'><TStateField Name='Hidden' type='Bool'/></TDevice>");
  TDevice& device = Dev("b");
  // The only field has a pending change but is no main field, so it must neither colour the frame
  // nor bring up a tag.
  static_cast<TStateField&>(*device.GetFieldByIdx(0)).SetState(fsChanged);
  device.SetShowFieldTag(true);
  const QImage image = test::Render(200, 200, [&](QPainter& p) { device.Draw(p, true, 0, 0); });
  EXPECT_EQ(test::PixelAt(image, 10, 30), clBlack) << "the plain frame";
  // The device ends at 10 + 48 = 58, so the 142 rows from there to the lower edge of the image
  // must be entirely white.
  EXPECT_EQ(test::CountPixels(image, QRect(0, 58, 200, 142), clWhite), 200 * 142) << "no tag below it";
}

}  // namespace
}  // namespace vsk

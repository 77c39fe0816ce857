// Device and field descriptions: the descriptor records byte for byte, the visible fields,
// and the XML descriptions with their buffer handshake.

#include <pugixml.hpp>

#include <cstring>

#include "tests/libs/devicecontrol/DvdcHost.h"

namespace dvdctest {
namespace {

const std::string LongName(300, 'N');

std::string DescribedDevices() {
  return "<Device Name=\"Dev\" Label=\"Device caption\" DeviceType=\"TDeviceEntry\" Serial=\"42\"><Fields>"
         "<Field Name=\"a\" type=\"Int\" ftype=\"Internal\" Value=\"1\"/>"
         "<Field Name=\"b\" ParamID=\"7\" Label=\"Bee\" type=\"Float\" ftype=\"Function\" ReadOnly=\"True\" "
         "Dynamic=\"True\" MinValue=\"0.1\" MaxValue=\"5\" Unit=\"" +
         std::string(20, 'u') +
         "\" Prefix=\"kilo\" OoM=\"0.001\" Digits=\"3\"/>"
         "<Field Name=\"c\" type=\"String\" ftype=\"Main\" Value=\"text\"/>"
         "<Field Name=\"sz\" type=\"Int\" ftype=\"Hidden\" Value=\"2\" MinValue=\"2\" MaxValue=\"5000\"/>"
         "<Field Name=\"arr\" type=\"Float\" ftype=\"Main\" ArrayIndex=\"sz\"/>"
         "<Field Name=\"free\" type=\"Float\" ftype=\"Main\" Value=\"1\"/>"
         "</Fields></Device>"
         "<Device Name=\"" +
         LongName +
         "\" DeviceType=\"TDeviceEntry\"/>"
         "<Device Name=\"Motor\" DeviceType=\"tcanactuator\" Serial=\"77\" CRC=\"12345\"/>"
         "<Device Name=\"Laser\" DeviceType=\"MorviLaser\"/>";
}

template <typename T>
T At(const void* record, size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const char*>(record) + offset, sizeof v);
  return v;
}

class DescriptionsTest : public DvdcTest {
 protected:
  void SetUp() override {
    DvdcTest::SetUp();
    InitAndWait(Write("desc.db", Database(DescribedDevices())));
  }
  PFieldDescriptor Field(int32_t device, int32_t field) {
    PFieldDescriptor d = nullptr;
    EXPECT_EQ(Host.GetFieldDescription(device, field, &d), 0);
    return d;
  }
  // The XML description, parsed; the raw text goes to `text`.
  pugi::xml_node XML(bool field, int32_t device, int32_t index, std::string* text = nullptr) {
    int32_t length = 0;  // asks for the length
    const int32_t r = field ? Host.GetFieldXMLDescription(device, index, nullptr, &length)
                            : Host.GetDeviceXMLDescription(device, nullptr, &length);
    EXPECT_EQ(r, -6);
    std::vector<char> buffer(static_cast<size_t>(length));
    EXPECT_EQ(field ? Host.GetFieldXMLDescription(device, index, buffer.data(), &length)
                    : Host.GetDeviceXMLDescription(device, buffer.data(), &length),
              0);
    EXPECT_EQ(buffer.back(), '\0');
    if (text != nullptr) *text = buffer.data();
    EXPECT_TRUE(Doc.load_string(buffer.data()));
    return Doc.first_child();
  }
  pugi::xml_document Doc;
};

TEST_F(DescriptionsTest, DeviceRecordMatchesTheLayout) {
  PDeviceDescriptor d = nullptr;
  ASSERT_EQ(Host.GetDeviceDescription(0, &d), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(d), "Dev");
  EXPECT_STREQ(reinterpret_cast<const char*>(d) + 256, "Device caption");
  EXPECT_EQ(At<uint8_t>(d, 512), dsOk);
  EXPECT_EQ(At<int32_t>(d, 513), 0);
  EXPECT_EQ(At<int32_t>(d, 517), 5) << "the internal field is not counted";
  PDeviceDescriptor again = nullptr;
  ASSERT_EQ(Host.GetDeviceDescription(0, &again), 0);
  EXPECT_EQ(again, d) << "the record is refilled in place";

  ASSERT_EQ(Host.GetDeviceDescription(1, &d), 0);
  EXPECT_EQ(std::strlen(d->Name), 255u) << "a long name is cut to fit with its zero byte";
  EXPECT_EQ(std::string(d->Caption), LongName.substr(0, 255));
  ASSERT_EQ(Host.GetDeviceDescription(2, &d), 0);
  EXPECT_EQ(At<uint8_t>(d, 512), dsMissing) << "a CAN device without a bus";
  ASSERT_EQ(Host.GetDeviceDescription(3, &d), 0);
  EXPECT_EQ(At<uint8_t>(d, 512), dsMissing) << "a plug-in device without plug-in";
}

TEST_F(DescriptionsTest, NumericFieldRecordMatchesTheLayout) {
  const PFieldDescriptor d = Field(0, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(d), "b");
  EXPECT_STREQ(reinterpret_cast<const char*>(d) + 256, "Bee");
  EXPECT_EQ(At<uint8_t>(d, 512), vtFloat);
  EXPECT_EQ(At<uint8_t>(d, 513), ftFunction);
  EXPECT_EQ(At<int32_t>(d, 514), -1);
  EXPECT_EQ(At<int32_t>(d, 518), 0);
  EXPECT_EQ(At<uint32_t>(d, 522), 1u) << "dynamic, not direct, with a device parameter";
  EXPECT_EQ(At<int32_t>(d, 526), -1);
  EXPECT_EQ(At<int32_t>(d, 530), -1);
  EXPECT_STREQ(reinterpret_cast<const char*>(d) + 534, "");
  EXPECT_EQ(At<float>(d, 790), 0.1f);
  EXPECT_EQ(At<float>(d, 794), 5.0f);
  EXPECT_EQ(At<float>(d, 798), 0.001f);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d) + 802), std::string(15, 'u'));
  EXPECT_STREQ(reinterpret_cast<const char*>(d) + 818, "kil");
  EXPECT_EQ(At<int32_t>(d, 822), 3);
}

TEST_F(DescriptionsTest, TextAndArrayRecordsCarryTheirDefaults) {
  const PFieldDescriptor text = Field(0, 1);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text->Name, "c");
  EXPECT_EQ(At<int32_t>(text, 526), -1);
  EXPECT_EQ(At<int32_t>(text, 530), -1);
  EXPECT_STREQ(text->ArrayIndex, "");
  EXPECT_EQ(At<float>(text, 790), -1.0e38f);
  EXPECT_EQ(At<float>(text, 794), 1.0e38f);
  EXPECT_EQ(At<float>(text, 798), 1.0f);
  EXPECT_STREQ(text->VUnit, "");
  EXPECT_EQ(At<int32_t>(text, 822), 0);
  EXPECT_EQ(At<uint32_t>(text, 522), 4u) << "no device parameter";

  const PFieldDescriptor arr = Field(0, 3);
  ASSERT_NE(arr, nullptr);
  EXPECT_STREQ(arr->Name, "arr");
  EXPECT_EQ(At<int32_t>(arr, 518), -1);
  EXPECT_STREQ(arr->ArrayIndex, "sz");
  EXPECT_EQ(At<int32_t>(arr, 526), 2);
  EXPECT_EQ(At<int32_t>(arr, 530), 999) << "the size field's maximum is clamped to the longest array";
  EXPECT_EQ(At<float>(arr, 790), -1.0e38f) << "an unbounded float";
  EXPECT_EQ(At<int32_t>(arr, 822), 1);
}

TEST_F(DescriptionsTest, InternalFieldsAreVisibleInTheInternalModeOnly) {
  EXPECT_STREQ(Field(0, 0)->Name, "b");
  PFieldDescriptor d = reinterpret_cast<PFieldDescriptor>(1);
  EXPECT_EQ(Host.GetFieldDescription(0, 5, &d), -8);
  EXPECT_EQ(d, nullptr);
  EXPECT_TRUE(HasHeldLine("-2;DVDC;Illegal FieldNumber 5 (0 - 4)"));

  Reopen();
  InitAndWait(Write("desc.db", Database(DescribedDevices())), 0x7A1C93E5);
  PDeviceDescriptor dev = nullptr;
  ASSERT_EQ(Host.GetDeviceDescription(0, &dev), 0);
  EXPECT_EQ(At<int32_t>(dev, 517), 6);
  EXPECT_STREQ(Field(0, 0)->Name, "a");
  EXPECT_EQ(Host.GetFieldDescription(0, 6, &d), -8);
  EXPECT_TRUE(HasHeldLine("-2;DVDC;Illegal FieldNumber (internal mode) 6 (0 - 5)"));
}

TEST_F(DescriptionsTest, BadIndicesGiveNullAndTheirLines) {
  PDeviceDescriptor d = reinterpret_cast<PDeviceDescriptor>(1);
  EXPECT_EQ(Host.GetDeviceDescription(-1, &d), -8);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(Host.GetDeviceDescription(4, &d), -8);
  EXPECT_TRUE(HasHeldLine("-2;DVDC;Illegal Devicenumber 4 (0 - 3)"));
  PFieldDescriptor f = nullptr;
  EXPECT_EQ(Host.GetFieldDescription(9, 0, &f), -8);
  EXPECT_EQ(Host.GetFieldDescription(0, -1, &f), -8);
  EXPECT_EQ(Host.GetDeviceDescription(0, nullptr), -6);
  EXPECT_EQ(Host.GetFieldDescription(0, 0, nullptr), -6);
  int32_t length = 100;
  char buffer[100];
  EXPECT_EQ(Host.GetDeviceXMLDescription(4, buffer, &length), -8);
  EXPECT_EQ(Host.GetFieldXMLDescription(0, 9, buffer, &length), -8);
  EXPECT_EQ(Host.GetDeviceXMLDescription(0, buffer, nullptr), -6);

  Reopen();
  d = reinterpret_cast<PDeviceDescriptor>(1);
  EXPECT_EQ(Host.GetDeviceDescription(0, &d), -1);
  EXPECT_EQ(d, reinterpret_cast<PDeviceDescriptor>(1)) << "before the start-up the pointer is not touched";
  EXPECT_EQ(Host.GetFieldDescription(0, 0, &f), -1);
  EXPECT_EQ(Host.GetDeviceXMLDescription(0, buffer, &length), -1);
  EXPECT_EQ(Host.GetFieldXMLDescription(0, 0, buffer, &length), -1);
}

TEST_F(DescriptionsTest, DeviceXMLFollowsTheHandshakeAndTheStatusForm) {
  int32_t length = 0;
  char small[8];
  ASSERT_EQ(Host.GetDeviceXMLDescription(0, small, &length), -6);
  ASSERT_GT(length, 0);
  std::string text;
  pugi::xml_node dev = XML(false, 0, 0, &text);
  EXPECT_EQ(static_cast<int32_t>(text.size() + 1), length);
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Device ", 0), 0u) << text;
  EXPECT_TRUE(text.ends_with("\r\n"));
  EXPECT_STREQ(dev.name(), "Device");
  EXPECT_STREQ(dev.attribute("Name").value(), "Dev");
  EXPECT_STREQ(dev.attribute("Label").value(), "Device caption");
  EXPECT_STREQ(dev.attribute("DeviceType").value(), "TDeviceEntry");
  EXPECT_STREQ(dev.attribute("Serial").value(), "42");
  EXPECT_STREQ(dev.attribute("NumFields").value(), "6") << "all fields, internal ones included";
  EXPECT_STREQ(dev.attribute("DeviceStatus").value(), "Ok");
  EXPECT_FALSE(dev.first_child()) << "no child elements";

  dev = XML(false, 2, 0);
  EXPECT_STREQ(dev.attribute("DeviceType").value(), "TCANActuator")
      << "device classes are chosen without case";
  EXPECT_STREQ(dev.attribute("DeviceStatus").value(), "Missing");
  EXPECT_FALSE(dev.attribute("CRC")) << "database attributes are not described";
  dev = XML(false, 3, 0);
  EXPECT_STREQ(dev.attribute("DeviceType").value(), "TPluginDevice");
  EXPECT_STREQ(dev.attribute("LastErrorCode").value(), "0");
}

TEST_F(DescriptionsTest, FieldXMLShowsTheStatusForm) {
  pugi::xml_node b = XML(true, 0, 0);
  EXPECT_STREQ(b.name(), "Field");
  EXPECT_STREQ(b.attribute("Name").value(), "b");
  EXPECT_STREQ(b.attribute("Label").value(), "Bee");
  EXPECT_STREQ(b.attribute("ReadOnly").value(), "True");
  EXPECT_STREQ(b.attribute("type").value(), "Float");
  EXPECT_STREQ(b.attribute("ftype").value(), "Function");
  EXPECT_STREQ(b.attribute("Dynamic").value(), "True");
  EXPECT_FALSE(b.attribute("Direct"));
  EXPECT_STREQ(b.attribute("MinValue").value(), "0.100000001490116");
  EXPECT_STREQ(b.attribute("MaxValue").value(), "5");
  EXPECT_STREQ(b.attribute("Unit").value(), std::string(20, 'u').c_str());
  EXPECT_STREQ(b.attribute("Prefix").value(), "kilo");
  EXPECT_STREQ(b.attribute("OoM").value(), "0.00100000004749745");
  EXPECT_STREQ(b.attribute("Digits").value(), "3");
  for (const char* dbOnly : {"ParamID", "Value", "TimeOut"}) EXPECT_FALSE(b.attribute(dbOnly)) << dbOnly;

  pugi::xml_node arr = XML(true, 0, 3);
  EXPECT_STREQ(arr.attribute("ArrayIndex").value(), "sz");
  EXPECT_STREQ(arr.attribute("MinIndex").value(), "0");
  EXPECT_STREQ(arr.attribute("MaxIndex").value(), "999");
  EXPECT_FALSE(arr.first_child()) << "no array entries in the status form";

  pugi::xml_node free = XML(true, 0, 4);
  EXPECT_FALSE(free.attribute("MinValue")) << "an unbounded float has no limits";
  EXPECT_FALSE(free.attribute("MaxValue"));
  EXPECT_FALSE(free.attribute("Unit"));
  EXPECT_STREQ(free.attribute("Digits").value(), "1");
}

}  // namespace
}  // namespace dvdctest

// The production check of the safety bus: every interlock node that the configuration has as a
// real device must be present in the master's node-exist mask.

#include <gtest/gtest.h>

#include "instrument/startup/BeamPath.h"
#include "tests/instrument/system/SystemFixture.h"

namespace vsk::test {
namespace {

// Puts one and the same set of interlock devices on a fake library, so that the tests vary just
// the mask, the kind of water monitor and whether the mask field is configured.
class InterlockNodes : public SystemTest {
 protected:
  // The interlock devices of an instrument; the water monitor is a fake one when asked.
  void LoadInstrument(int32_t mask, bool fakeWater, bool withMaster = true) {
    FakeAutomationLibrary& library = FFake.emplace();
    for (const char* name : {"Shutter1", "Shutter2", "Aux1", "Aux2", "SecureBox"})
      FakeAutomationLibrary::AddField(library.AddDevice(name), "On", vtBool);
    FakeAutoDevice& water = library.AddDevice("Water");
    FakeAutomationLibrary::AddField(water, "Error", vtInt, 0, 255);
    // This DeviceType marks the water monitor as a fake device, which the check passes over even
    // when its bit is clear.
    if (fakeWater) water.Xml = "<Device Name=\"Water\" DeviceType=\"TDeviceEntry\"/>";
    FakeAutomationLibrary::AddField(library.AddDevice("SidePort"), "Position", vtInt, 0, 2);
    FakeAutoDevice& master = library.AddDevice("Master");
    // AddField() returns the new field, so its value can be set to the mask right here, before the
    // configuration is loaded.
    FakeAutomationLibrary::AddField(master, "NodeExistMask", vtInt, 0, 1 << 20).Int = mask;
    library.Bind();
    // Without this element the master is still there with its device, but it has no field from
    // which the mask could be read.
    const std::string maskField = withMaster ? "<TNodeExistMask DBFieldName=\"NodeExistMask\"/>" : "";
    LoadSystem(
        "<TLCU Name=\"LCU1\"><TShutter Name=\"S1\" DBDeviceName=\"Shutter1\"><TEnabled DBFieldName=\"On\"/>"
        "</TShutter></TLCU>"
        "<TLCU Name=\"LCU2\"><TShutter Name=\"S2\" DBDeviceName=\"Shutter2\"><TEnabled DBFieldName=\"On\"/>"
        "</TShutter></TLCU>"
        "<TMOU Name=\"MOU\"><TExcitationUnit Name=\"Excitation\"><TInputChannel Name=\"C0\"/>"
        "<TAuxChannel Name=\"C1\"><TShutter Name=\"A1\" DBDeviceName=\"Aux1\"><TEnabled DBFieldName=\"On\"/>"
        "</TShutter></TAuxChannel><TAuxChannel Name=\"C2\"><TShutter Name=\"A2\" DBDeviceName=\"Aux2\">"
        "<TEnabled DBFieldName=\"On\"/></TShutter></TAuxChannel></TExcitationUnit></TMOU>"
        "<TMicBody Name=\"Body\"><TSidePort Name=\"SP\" DBDeviceName=\"SidePort\"><TPosition "
        "DBFieldName=\"Position\"/></TSidePort></TMicBody>"
        "<TMicControl Name=\"Control\"><TSecureBusMaster Name=\"SBM\" DBDeviceName=\"Master\">" +
        maskField +
        "</TSecureBusMaster><TWatermonitor Name=\"WM\" DBDeviceName=\"Water\"><TWaterError "
        "DBFieldName=\"Error\"/></TWatermonitor><TSecureBox Name=\"SB\" DBDeviceName=\"SecureBox\">"
        "<TEnabled DBFieldName=\"On\"/></TSecureBox></TMicControl>");
  }
};

// Missing is the whole text expected, with a line break in front of each entry; it is empty when
// no node is missing.
struct MaskCase {
  const char* Name;
  int32_t Mask;
  bool FakeWater;
  std::string Missing;
};

class NodeExistMask : public InterlockNodes, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(NodeExistMask, ListsTheRealDevicesWithoutTheirBit) {
  ASSERT_NO_FATAL_FAILURE(LoadInstrument(GetParam().Mask, GetParam().FakeWater));
  // An empty optional means that the check could not be made, an empty string that it found
  // nothing missing. The two are told apart before the text is compared.
  const std::optional<std::string> missing = MissingInterlockNodes(Sys());
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, GetParam().Missing);
}

// Bits 0 to 18 are set, which is 524287.
constexpr int32_t kAll = (1 << 19) - 1;

// Bit 0 stands for the water monitor and bit 10 for the second MOU shutter, while the first is
// content with bit 7 or bit 10. So clearing 7 alone reports nothing, clearing 10 alone reports
// Shutter2, and clearing both reports the two shutters.
const MaskCase kMasks[] = {
    {"AllPresent", kAll, false, ""},
    {"NoneRegistered", 0, false,
     "\r\nShutter LCU1\r\nShutter LCU2\r\nShutter1 MOU1\r\nShutter2 MOU1\r\nWatermonitor MOU1\r\nStativ box"
     "\r\nSideport"},
    {"FakeWaterMonitorNeverReported", kAll & ~1, true, ""},
    {"RealWaterMonitorReported", kAll & ~1, false, "\r\nWatermonitor MOU1"},
    // The first auxiliary shutter may also sit on the second MOU shutter's node.
    {"FirstAuxShutterOnEitherNode", kAll & ~(1 << 7), false, ""},
    {"SecondMOUShutterMissing", kAll & ~(1 << 10), false, "\r\nShutter2 MOU1"},
    {"BothMOUShuttersMissing", kAll & ~(1 << 7) & ~(1 << 10), false, "\r\nShutter1 MOU1\r\nShutter2 MOU1"},
    {"SidePortAndBox", kAll & ~(1 << 9) & ~(1 << 8), false, "\r\nStativ box\r\nSideport"},
};

INSTANTIATE_TEST_SUITE_P(Cases, NodeExistMask, ::testing::ValuesIn(kMasks),
                         [](const auto& info) { return std::string(info.param.Name); });

// A mask of 0 would list all seven nodes if it were read, so the empty optional shows that the
// field's absence is told apart from a mask without bits.
TEST_F(InterlockNodes, WithoutMaskFieldNothingCanBeChecked) {
  ASSERT_NO_FATAL_FAILURE(LoadInstrument(0, false, false));
  EXPECT_FALSE(MissingInterlockNodes(Sys()).has_value());
}

}  // namespace
}  // namespace vsk::test

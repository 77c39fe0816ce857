// The value calculations of the calculated CAN devices, through the exports. The parameter
// fields here have no parameter id, so that a device without node takes every computed value
// at once as if its node had confirmed it: each write runs the set calculation, the "node's"
// confirmation and the changed calculation in one call.

#include <cctype>
#include <ostream>
#include <string>

#include "tests/libs/devicecontrol/DvdcHost.h"

namespace dvdctest {
namespace {

// The last two parameters are finished XML, so a caller can join several fields in one argument:
// "Multi" passes two positions at once, "Free" appends its step table to the position.
std::string Actuator(const std::string& name, const std::string& type, const std::string& position,
                     const std::string& steps) {
  return "<Device Name=\"" + name + "\" DeviceType=\"" + type + "\" Serial=\"9\"><Fields>" + position +
         steps + "</Fields></Device>";
}

std::string Field(const std::string& name, const std::string& type, const std::string& limits = "") {
  // `limits` is raw attribute text. Left empty, the field has neither MinValue nor MaxValue, which
  // the devices without limits rely on.
  return "<Field Name=\"" + name + "\" type=\"" + type + "\" ftype=\"Main\" Value=\"0\" " + limits + "/>";
}

// 100 position units over 6400 steps make 64 steps per unit. "Free" allows positions up to 10 but
// its table has the indexes 0 to 3, so 7 is within the limits and still misses the table; its step
// maximum of 3000 lies below the last entry, 4000. "Multi" has no PositionSteps_2 and "NoTable" no
// StepArray.
const std::string CalculatedDevices =
    Actuator("Lin", "TCANActuator", Field("Position", "Float", "MinValue=\"0\" MaxValue=\"100\""),
             Field("PositionSteps", "Int", "MinValue=\"0\" MaxValue=\"6400\"")) +
    Actuator("Inv", "TCANInvertActuator", Field("Position", "Float", "MinValue=\"0\" MaxValue=\"100\""),
             Field("PositionSteps", "Int", "MinValue=\"0\" MaxValue=\"6400\"")) +
    Actuator("IntLin", "TCANActuator", Field("Position", "Int", "MinValue=\"0\" MaxValue=\"100\""),
             Field("PositionSteps", "Int", "MinValue=\"0\" MaxValue=\"6400\"")) +
    Actuator("NoLimits", "TCANActuator", Field("Position", "Int"), Field("PositionSteps", "Int")) +
    Actuator("FloatNoLimits", "TCANActuator", Field("Position", "Float"),
             Field("PositionSteps", "Int", "MinValue=\"0\" MaxValue=\"1000\"")) +
    Actuator("Equal", "TCANActuator", Field("Position", "Float", "MinValue=\"5\" MaxValue=\"5\""),
             Field("PositionSteps", "Int", "MinValue=\"100\" MaxValue=\"200\"")) +
    Actuator("Multi", "TCANMultiInvertActuator",
             Field("Position_1", "Float", "MinValue=\"0\" MaxValue=\"10\"") + Field("Position_2", "Int"),
             Field("PositionSteps_1", "Int", "MinValue=\"0\" MaxValue=\"1000\"")) +
    Actuator("Text", "TCANActuator", Field("Position", "String"), Field("PositionSteps", "Int")) +
    Actuator("Free", "TCANFreeStepActuator",
             Field("Position", "Int", "MinValue=\"0\" MaxValue=\"10\"") +
                 "<Field Name=\"StepCount\" type=\"Int\" ftype=\"Hidden\" Value=\"4\" MinValue=\"0\" "
                 "MaxValue=\"3\"/>"
                 "<Field Name=\"StepArray\" type=\"Int\" ftype=\"Hidden\" ArrayIndex=\"StepCount\">"
                 "<ArrayEntry Idx=\"0\" Value=\"0\"/><ArrayEntry Idx=\"1\" Value=\"1000\"/>"
                 "<ArrayEntry Idx=\"2\" Value=\"2500\"/><ArrayEntry Idx=\"3\" Value=\"4000\"/></Field>",
             Field("PositionSteps", "Int", "MinValue=\"0\" MaxValue=\"3000\"")) +
    Actuator("NoTable", "TCANFreeStepActuator", Field("Position", "Int", "MinValue=\"0\" MaxValue=\"3\""),
             Field("PositionSteps", "Int")) +
    Actuator("Fake", "TFakeCalcCAN", Field("TestCalc", "Int"), Field("Test1", "Int"));

struct Change {
  const char* Field;
  const char* Value;
  bool WithRequest;  // the host's request id, else -1
};

// One host write and what it must cause. Result 0 means the write is accepted; the cases with a
// negative Result have no Changes, as a refused write must announce nothing.
struct Case {
  const char* Device;
  const char* Field;
  const char* Value;
  int32_t Result;
  // In order of arrival: where both fields change, the steps come before the position, whichever
  // of the two the host wrote.
  std::vector<Change> Changes;
  // Null skips the log check; it does not demand an empty log.
  const char* LogLine = nullptr;
};

// GoogleTest prints a failing parameter through this operator and finds it by argument-dependent
// lookup, so it has to stay in the namespace of Case.
std::ostream& operator<<(std::ostream& out, const Case& c) {
  return out << c.Device << "." << c.Field << " := " << c.Value;
}

// "Lin_Position_33_3", "Fake_TestCalc_Minus7": device, field and value in a test name's letters.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  // GoogleTest wants unique names, so two cases must not share device, field and value.
  for (const char* part : {info.param.Device, info.param.Field, info.param.Value}) {
    if (!name.empty()) name += '_';
    for (const char* c = part; *c != 0; ++c) {
      // Parameter names may hold letters, digits and underscores, so 33.3 becomes 33_3. The cast
      // is needed because isalnum is undefined for a negative char.
      if (std::isalnum(static_cast<unsigned char>(*c)))
        name += *c;
      else
        name += *c == '-' ? "Minus" : "_";
    }
  }
  return name;
}

class CanCalculationTest : public DvdcTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    DvdcTest::SetUp();
    InitAndWait(Write("calc.db", Database(CalculatedDevices)));
    // Drops whatever start-up has queued, so that the test can compare the whole queue with the
    // effects of its own write.
    PopAll();
  }
};

TEST_P(CanCalculationTest, WritesAreConvertedToTheParameterAndBack) {
  const Case& c = GetParam();
  int32_t id = 0;
  // The size counts the terminating zero: "33.3" is passed with 5.
  const auto size = static_cast<int32_t>(std::string(c.Value).size() + 1);
  ASSERT_EQ(Host.SetValueAsString(c.Device, c.Field, -1, c.Value, size, 0, &id), c.Result);
  if (c.Result != 0) {
    // id started at 0, so -1 shows that the refused call has set it.
    EXPECT_EQ(id, -1);
  } else {
    // Starting from rsRunning makes the check fail if the call leaves s unset. Nothing waits here:
    // the request must be done when the write returns.
    TRequestStatus s = rsRunning;
    EXPECT_EQ(Host.GetRequestStatus(id, &s), 0);
    EXPECT_EQ(s, rsDone);
  }
  const auto messages = PopAll();
  // Fatal on a mismatch, because the loop indexes Changes by message number.
  ASSERT_EQ(messages.size(), c.Changes.size());
  for (size_t i = 0; i < messages.size(); ++i) {
    const Change& e = c.Changes[i];
    SCOPED_TRACE(e.Field);
    EXPECT_EQ(messages[i].Type, mtFieldChange);
    EXPECT_EQ(messages[i].Device, c.Device);
    EXPECT_EQ(messages[i].Field, e.Field);
    EXPECT_EQ(messages[i].Value, e.Value);
    // The request id belongs to the field the host wrote; the coupled field changes as a
    // consequence and carries -1.
    EXPECT_EQ(messages[i].RequestID, e.WithRequest ? id : -1);
  }
  if (c.LogLine != nullptr) {
    EXPECT_TRUE(HasHeldLine(c.LogLine)) << c.LogLine;
  }
  // One more write yields the newest request id. Ids are taken to count up from 1, so the loop
  // covers the requests made before it and this last one.
  int32_t last = 0;
  ASSERT_EQ(Host.SetValueAsInt("Fake", "TestCalc", -1, 0, 0, &last), 0);
  for (int32_t r = 1; r <= last; ++r) {
    TRequestStatus s = rsRunning;
    Host.GetRequestStatus(r, &s);
    EXPECT_EQ(s, rsDone) << "request " << r << " is left pending";
  }
}

// Expected for "Text", whose String position is coupled to an Int steps field.
const char* const WrongClasses =
    "-2;CAN;DataBase Error: Wrong classes of Setfield: TStringField or changefield: TIntField";

// Worked numbers: 33.3 * 64 = 2131.2 gives 2131 steps, and 2131 / 64 = 33.296875 is reported as
// 33.2969. Inverted, 25 gives 6400 - 1600 = 4800. "FloatNoLimits" puts 3200 of 6400 at half of its
// 1000 steps. "Multi" inverts 250 to 750. In "Free", position 3 means 4000 steps, held to 3000,
// which is nearer to 2500 than to 4000, so index 2 comes back; 1750 is 750 away from both 1000 and
// 2500 and goes to index 1. Doubling 1500000000 wraps around 32 bits: 3000000000 - 4294967296 =
// -1294967296.
INSTANTIATE_TEST_SUITE_P(
    Cases, CanCalculationTest,
    ::testing::Values(
        // Linear actuators: the position maps onto the step range, and the confirmed steps give the
        // position back, announced with the host's request.
        Case{"Lin", "Position", "50", 0, {{"PositionSteps", "3200", false}, {"Position", "50", true}}},
        Case{"Lin", "Position", "25", 0, {{"PositionSteps", "1600", false}, {"Position", "25", true}}},
        Case{"Lin", "Position", "33.3", 0, {{"PositionSteps", "2131", false}, {"Position", "33.2969", true}}},
        Case{"Lin", "Position", "150", 0, {{"PositionSteps", "6400", false}, {"Position", "100", true}}},
        Case{"Lin", "PositionSteps", "1600", 0, {{"PositionSteps", "1600", true}, {"Position", "25", false}}},
        Case{"Inv", "Position", "50", 0, {{"PositionSteps", "3200", false}, {"Position", "50", true}}},
        Case{"Inv", "Position", "25", 0, {{"PositionSteps", "4800", false}, {"Position", "25", true}}},
        Case{"Inv", "PositionSteps", "1600", 0, {{"PositionSteps", "1600", true}, {"Position", "75", false}}},
        Case{"IntLin", "Position", "25", 0, {{"PositionSteps", "1600", false}, {"Position", "25", true}}},
        Case{"IntLin",
             "PositionSteps",
             "1000",
             0,
             {{"PositionSteps", "1000", true}, {"Position", "16", false}}},  // 15.625 rounded
        // Limits that are not there count as 0 ... 6400; computed steps are held to the step range.
        Case{"NoLimits", "Position", "100", 0, {{"PositionSteps", "100", false}, {"Position", "100", true}}},
        Case{"NoLimits",
             "Position",
             "7000",
             0,
             {{"PositionSteps", "6400", false}, {"Position", "6400", true}}},
        Case{"FloatNoLimits",
             "Position",
             "3200",
             0,
             {{"PositionSteps", "500", false}, {"Position", "3200", true}}},
        Case{"Equal",
             "Position",
             "5",
             0,
             {{"PositionSteps", "100", false}, {"Position", "5", true}},
             "-1;CAN;PosMax - PosMin = 0"},
        // Indexed axes couple by their number; an axis without steps field is host-side.
        Case{"Multi",
             "Position_1",
             "2.5",
             0,
             {{"PositionSteps_1", "750", false}, {"Position_1", "2.5", true}}},
        Case{"Multi", "Position_2", "3", 0, {{"Position_2", "3", true}}},
        Case{"Text", "Position", "5", -7, {}, WrongClasses},
        // The step table: a position is an index into it; steps go back to the nearest entry, ties
        // to the lower index.
        Case{"Free", "Position", "2", 0, {{"PositionSteps", "2500", false}, {"Position", "2", true}}},
        Case{"Free", "Position", "3", 0, {{"PositionSteps", "3000", false}, {"Position", "2", true}}},
        Case{"Free", "PositionSteps", "1900", 0, {{"PositionSteps", "1900", true}, {"Position", "2", false}}},
        Case{"Free", "PositionSteps", "1750", 0, {{"PositionSteps", "1750", true}, {"Position", "1", false}}},
        Case{"Free", "Position", "7", -8, {}, "-2;CAN;Value out of range for step array"},
        Case{"NoTable",
             "Position",
             "1",
             -7,
             {},
             "-2;CAN;DataBase Error: IntArray StepField with name: StepArray not found or wrong type"},
        // The test device halves towards zero on the way out and doubles on the way back.
        Case{"Fake", "TestCalc", "7", 0, {{"Test1", "3", false}, {"TestCalc", "6", true}}},
        Case{"Fake", "TestCalc", "-7", 0, {{"Test1", "-3", false}, {"TestCalc", "-6", true}}},
        Case{"Fake", "Test1", "5", 0, {{"Test1", "5", true}, {"TestCalc", "10", false}}},
        Case{"Fake",
             "Test1",
             "1500000000",
             0,
             {{"Test1", "1500000000", true}, {"TestCalc", "-1294967296", false}}}),
    CaseName);

}  // namespace
}  // namespace dvdctest

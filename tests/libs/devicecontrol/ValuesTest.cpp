// Field values through the exports: conversions and limits of every field kind, array
// indices, the read-only and internal rules, and the answers to bad arguments.

#include <cstring>
#include <functional>

#include "tests/libs/devicecontrol/DvdcHost.h"

namespace dvdctest {
namespace {

const std::string ValueDevice =
    "<Device Name=\"Dev\" DeviceType=\"TDeviceEntry\"><Fields>"
    "<Field Name=\"IntLim\" type=\"Int\" ftype=\"Main\" Value=\"50\" MinValue=\"0\" MaxValue=\"10\"/>"
    "<Field Name=\"IntFree\" type=\"Int\" ftype=\"Main\" Value=\"0\"/>"
    "<Field Name=\"Flt\" type=\"Float\" ftype=\"Main\" Value=\"2.5\"/>"
    "<Field Name=\"FltLim\" type=\"Float\" ftype=\"Main\" Value=\"1\" MinValue=\"0\" MaxValue=\"100\"/>"
    "<Field Name=\"Flag\" type=\"Bool\" ftype=\"Main\" Value=\"False\"/>"
    "<Field Name=\"Text\" type=\"String\" ftype=\"Main\" Value=\"abc\"/>"
    "<Field Name=\"Size\" type=\"Int\" ftype=\"Hidden\" Value=\"1\" MinValue=\"1\" MaxValue=\"4\"/>"
    "<Field Name=\"IntArr\" type=\"Int\" ftype=\"Main\" ArrayIndex=\"Size\"/>"
    "<Field Name=\"FltArr\" type=\"Float\" ftype=\"Main\" ArrayIndex=\"\"><ArrayEntry Idx=\"0\" "
    "Value=\"2.5\"/></Field>"
    "<Field Name=\"BoolArr\" type=\"Bool\" ftype=\"Main\" ArrayIndex=\"Size\"/>"
    "<Field Name=\"TextArr\" type=\"String\" ftype=\"Main\" ArrayIndex=\"Size\"><ArrayEntry Idx=\"3\" "
    "Value=\"three\"/>"
    "</Field>"
    "<Field Name=\"Orphan\" type=\"String\" ftype=\"Main\" ArrayIndex=\"Missing\"/>"
    "<Field Name=\"Secret\" type=\"Int\" ftype=\"Internal\" Value=\"7\"/>"
    "<Field Name=\"Fixed\" type=\"String\" ftype=\"Main\" Value=\"fixed\" ReadOnly=\"True\"/>"
    "</Fields></Device>";

class ValuesTest : public DvdcTest {
 protected:
  void SetUp() override {
    DvdcTest::SetUp();
    InitAndWait(Write("values.db", Database(ValueDevice)));
  }
  std::string Text(const char* field, int32_t idx = -1) {
    char buffer[256];
    int32_t length = sizeof buffer;
    EXPECT_EQ(Host.GetValueAsString("Dev", field, idx, buffer, &length), 0) << field;
    return buffer;
  }
};

TEST_F(ValuesTest, WritesConvertAndLimitLikeTheField) {
  using W = std::function<int32_t(DvdcHost&, const char*, int32_t, int32_t*)>;
  auto Int = [](int32_t v) -> W {
    return [v](DvdcHost& h, const char* f, int32_t i, int32_t* id) {
      return h.SetValueAsInt("Dev", f, i, v, 0, id);
    };
  };
  auto Flt = [](float v) -> W {
    return [v](DvdcHost& h, const char* f, int32_t i, int32_t* id) {
      return h.SetValueAsFloat("Dev", f, i, v, 0, id);
    };
  };
  auto Bool = [](int32_t v) -> W {
    return [v](DvdcHost& h, const char* f, int32_t i, int32_t* id) {
      return h.SetValueAsBool("Dev", f, i, v, 0, id);
    };
  };
  auto Str = [](const char* v) -> W {
    return [v](DvdcHost& h, const char* f, int32_t i, int32_t* id) {
      return h.SetValueAsString("Dev", f, i, v, static_cast<int32_t>(std::strlen(v) + 1), 0, id);
    };
  };
  struct Case {
    const char* Field;
    int32_t Index;
    W Write;
    const char* Expected;  // read back as text
  } cases[] = {
      {"IntLim", -1, Int(15), "10"},
      {"IntLim", -1, Int(-5), "0"},
      {"IntLim", -1, Flt(2.5f), "2"},  // halves to even
      {"IntLim", -1, Flt(3.5f), "4"},
      {"IntLim", -1, Str("abc"), "0"},
      {"IntLim", -1, Str(" 7 "), "7"},
      {"IntLim", -1, Bool(1), "1"},
      {"IntFree", -1, Int(2147483647), "2147483392"},
      {"IntFree", -1, Int(-2147483647 - 1), "-2147483392"},
      {"IntFree", -1, Flt(1e30f), "2147483392"},
      {"Flt", -1, Bool(1), "1.00000000"},
      {"Flt", -1, Int(7), "7.00000000"},
      {"Flt", -1, Str("2.5"), "2.50000000"},
      {"Flt", -1, Str("2,5"), "0.00000000"},
      {"Flt", -1, Str("1e3"), "1000.00000000"},
      {"Flt", -1, Flt(123456789.0f), "1.2345679E8"},
      {"Flt", -1, Flt(-0.1f), "-0.10000000"},
      {"FltLim", -1, Flt(150.0f), "100.00000000"},
      {"FltLim", -1, Str("-3"), "0.00000000"},
      {"Flag", -1, Str("TRUE"), "True"},
      {"Flag", -1, Str("yes"), "False"},
      {"Flag", -1, Str("2"), "True"},
      {"Flag", -1, Str("1.5"), "False"},
      {"Flag", -1, Flt(0.0001f), "True"},
      {"Flag", -1, Bool(2), "True"},
      {"Flag", -1, Int(0), "False"},
      {"Text", -1, Flt(2.5f), "2.50"},
      {"Text", -1, Int(-3), "-3"},
      {"Text", -1, Bool(1), "True"},
      {"IntArr", 2, Flt(2.5f), "2"},
      {"IntArr", 4, Int(2147483647), "2147483647"},  // array values are not limited
      {"FltArr", 999, Flt(2.5f), "2.50"},
      {"FltArr", 0, Int(3), "3.00"},
      {"BoolArr", 1, Int(5), "True"},
      {"BoolArr", 2, Str("true"), "True"},
      {"TextArr", 1, Flt(0.126f), "0.13"},
  };
  for (const Case& c : cases) {
    int32_t id = 0;
    ASSERT_EQ(c.Write(Host, c.Field, c.Index, &id), 0) << c.Field;
    EXPECT_GT(id, 0);
    EXPECT_EQ(Text(c.Field, c.Index), c.Expected) << c.Field << "[" << c.Index << "] expected " << c.Expected;
  }
}

TEST_F(ValuesTest, ReadsConvertTheStoredValue) {
  int32_t i = 0;
  float f = 0;
  int32_t b = 0;
  ASSERT_EQ(Host.GetValueAsInt("Dev", "IntLim", -1, &i), 0);
  EXPECT_EQ(i, 10) << "the default 50 lies beyond the limit: the read is clamped";
  ASSERT_EQ(Host.GetValueAsFloat("Dev", "Flt", -1, &f), 0);
  EXPECT_EQ(f, 2.5f);
  EXPECT_EQ(Text("Flt"), "2.50000000");
  EXPECT_EQ(Text("FltArr", 0), "2.50");
  ASSERT_EQ(Host.GetValueAsInt("Dev", "Flt", -1, &i), 0);
  EXPECT_EQ(i, 2);
  ASSERT_EQ(Host.GetValueAsBool("Dev", "Text", -1, &b), 0);
  EXPECT_EQ(b, 0) << "abc is no truth";
  int32_t id = 0;
  ASSERT_EQ(Host.SetValueAsBool("Dev", "Flag", -1, 2, 0, &id), 0);
  ASSERT_EQ(Host.GetValueAsBool("Dev", "Flag", -1, &b), 0);
  EXPECT_EQ(b, -1) << "true reads as -1";
  ASSERT_EQ(Host.GetValueAsFloat("Dev", "Flag", -1, &f), 0);
  EXPECT_EQ(f, 1.0f);
  ASSERT_EQ(Host.SetValueAsFloat("Dev", "Flt", -1, 0.0001f, 0, &id), 0);
  ASSERT_EQ(Host.GetValueAsBool("Dev", "Flt", -1, &b), 0);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(Text("TextArr", 3), "three");
  // An invalid index reads as nothing.
  ASSERT_EQ(Host.GetValueAsInt("Dev", "IntArr", 0, &i), 0);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(Text("IntArr", 9), "");
  EXPECT_EQ(Text("Orphan", 0), "");
}

TEST_F(ValuesTest, TextReadsFollowTheBufferHandshake) {
  char buffer[8];
  int32_t length = 0;
  EXPECT_EQ(Host.GetValueAsString("Dev", "Text", -1, buffer, &length), -6);
  EXPECT_EQ(length, 4) << "three letters and the zero byte";
  length = 4;
  EXPECT_EQ(Host.GetValueAsString("Dev", "Text", -1, nullptr, &length), 0);
  EXPECT_EQ(length, 4);
  ASSERT_EQ(Host.GetValueAsString("Dev", "Text", -1, buffer, &length), 0);
  EXPECT_STREQ(buffer, "abc");
}

TEST_F(ValuesTest, ArrayIndicesAreChecked) {
  struct Case {
    const char* Field;
    int32_t Index;
    int32_t Result;
  } cases[] = {
      {"IntArr", 0, -8},
      {"IntArr", 1, 0},
      {"IntArr", 4, 0},
      {"IntArr", 5, -8},
      {"IntArr", -1, -8},
      {"FltArr", 999, 0},
      {"FltArr", 1000, -8},
      {"Orphan", 0, -8},
      {"Orphan", 1, -8},
      {"IntArr", 2147483647, -8},
      {"IntArr", -2147483647 - 1, -8},
  };
  for (const Case& c : cases) {
    int32_t id = 99;
    EXPECT_EQ(Host.SetValueAsInt("Dev", c.Field, c.Index, 1, 0, &id), c.Result)
        << c.Field << "[" << c.Index << "]";
    if (c.Result == -8) {
      EXPECT_EQ(id, 0) << "a refused index answers request id 0";
    }
  }
}

TEST_F(ValuesTest, TextWritesNeverReadPastTheGivenLength) {
  const char unterminated[4] = {'x', 'y', 'z', '!'};
  int32_t id = 0;
  ASSERT_EQ(Host.SetValueAsString("Dev", "Text", -1, unterminated, 3, 0, &id), 0);
  EXPECT_EQ(Text("Text"), "xyz");
  ASSERT_EQ(Host.SetValueAsString("Dev", "Text", -1, "ab", 100, 0, &id), 0)
      << "a zero byte ends the text first";
  EXPECT_EQ(Text("Text"), "ab");
  EXPECT_EQ(Host.SetValueAsString("Dev", "Text", -1, "ab", -1, 0, &id), -6);
  // An empty text empties the field without a change message.
  PopAll();
  ASSERT_EQ(Host.SetValueAsString("Dev", "Text", -1, "", 1, 0, &id), 0);
  EXPECT_EQ(Text("Text"), "");
  EXPECT_TRUE(PopAll().empty());
  TRequestStatus s = rsRunning;
  Host.GetRequestStatus(id, &s);
  EXPECT_EQ(s, rsDone);
}

TEST_F(ValuesTest, FieldsTheHostCannotAddressAreRefused) {
  int32_t v = 0, id = 5;
  EXPECT_EQ(Host.GetValueAsInt("Nope", "IntLim", -1, &v), -3);
  EXPECT_EQ(Host.GetValueAsInt("Dev", "Nope", -1, &v), -3);
  EXPECT_EQ(Host.GetValueAsInt("dev", "IntLim", -1, &v), -3) << "names are compared exactly";
  EXPECT_EQ(Host.GetValueAsInt(nullptr, nullptr, -1, &v), -3);
  EXPECT_EQ(Host.GetValueAsInt("Dev", "Secret", -1, &v), -3);
  EXPECT_EQ(Host.SetValueAsInt("Dev", "Secret", -1, 1, 0, &id), -3);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(Host.SetValueAsString("Dev", "Fixed", -1, "x", 2, 0, &id), -11);
  EXPECT_TRUE(
      HasHeldLine("-2;DVDC;DVDC_GetValueAsInt() Field Dev.Secret is internal, but not internal mode"));
  EXPECT_TRUE(HasHeldLine("-2;DVDC;DVDC_SetValueAsString() Field Dev.Fixed is ReadOnly"));
  EXPECT_TRUE(HasHeldLine("-2;DVDC;DVDC_GetValueAsInt() Field not found: Nope.IntLim"));
}

TEST_F(ValuesTest, InternalFieldsWorkInTheInternalMode) {
  Reopen();
  InitAndWait(Write("values.db", Database(ValueDevice)), 0x7A1C93E5);
  int32_t v = 0, id = 0;
  ASSERT_EQ(Host.GetValueAsInt("Dev", "Secret", -1, &v), 0);
  EXPECT_EQ(v, 7);
  ASSERT_EQ(Host.SetValueAsInt("Dev", "Secret", -1, 8, 0, &id), 0);
  const auto messages = PopAll();
  ASSERT_EQ(messages.size(), 1u) << "internal changes are announced in the internal mode";
  EXPECT_EQ(messages[0].Field, "Secret");
}

TEST_F(ValuesTest, BadArgumentsAreAnsweredWithCodes) {
  char buffer[8];
  int32_t length = 8, id = 0;
  EXPECT_EQ(Host.GetValueAsInt("Dev", "IntLim", -1, nullptr), -6);
  EXPECT_EQ(Host.GetValueAsFloat("Dev", "Flt", -1, nullptr), -6);
  EXPECT_EQ(Host.GetValueAsBool("Dev", "Flag", -1, nullptr), -6);
  EXPECT_EQ(Host.GetValueAsString("Dev", "Text", -1, buffer, nullptr), -6);
  EXPECT_EQ(Host.SetValueAsInt("Dev", "IntLim", -1, 1, 0, nullptr), -6);
  EXPECT_EQ(Host.SetValueAsString("Dev", "Text", -1, nullptr, 0, 0, &id), 0) << "a null text is empty";
  (void)length;
}

TEST_F(ValuesTest, DevicesWhoseBackEndIsMissingRefuseDeviceWrites) {
  Reopen();
  const std::string fields =
      "<Fields><Field Name=\"Param\" ParamID=\"4\" type=\"Int\" ftype=\"Main\" Value=\"0\"/>"
      "<Field Name=\"Host\" type=\"Int\" ftype=\"Main\" Value=\"0\"/></Fields>";
  InitAndWait(Write("backends.db", Database("<Device Name=\"Laser\" DeviceType=\"MorviLaser\">" + fields +
                                            "</Device><Device Name=\"Node\" DeviceType=\"TCANDeviceEntry\">" +
                                            fields + "</Device>")));
  struct Case {
    const char* Device;
    const char* Field;
    int32_t Result;
  } cases[] = {
      {"Laser", "Param", -4},     // no plug-in serves the device: refused, not left pending
      {"Laser", "Host", 0},       // a host-side field takes the value at once
      {"Node", "Param", -10003},  // no bus is open: the CAN management library refuses it
      {"Node", "Host", 0},
  };
  for (const Case& c : cases) {
    int32_t id = 0;
    EXPECT_EQ(Host.SetValueAsInt(c.Device, c.Field, -1, 3, 0, &id), c.Result) << c.Device << "." << c.Field;
    if (c.Result != 0) {
      EXPECT_EQ(id, -1);
    } else {
      TRequestStatus s = rsRunning;
      Host.GetRequestStatus(id, &s);
      EXPECT_EQ(s, rsDone);
    }
  }
  EXPECT_TRUE(
      HasHeldLine("-2;DVDC;DVDC_SetValueAsInt(Laser, Param, -1, 3) showed Error Device is missing. (-4)"));
  EXPECT_EQ(Host.InitDevice(1), -10003) << "re-initialising a CAN node needs an open bus";
  EXPECT_EQ(Host.AbortDevice("Node"), -10003);
}

TEST_F(ValuesTest, EveryValueExportNeedsTheStartUp) {
  Reopen();
  int32_t v = 0, id = 77;
  float f = 0;
  char buffer[8];
  int32_t length = 8;
  EXPECT_EQ(Host.GetValueAsInt("Dev", "IntLim", -1, &v), -1);
  EXPECT_EQ(Host.GetValueAsFloat("Dev", "Flt", -1, &f), -1);
  EXPECT_EQ(Host.GetValueAsBool("Dev", "Flag", -1, &v), -1);
  EXPECT_EQ(Host.GetValueAsString("Dev", "Text", -1, buffer, &length), -1);
  EXPECT_EQ(Host.SetValueAsInt("Dev", "IntLim", -1, 1, 0, &id), -1);
  EXPECT_EQ(Host.SetValueAsFloat("Dev", "Flt", -1, 1, 0, &id), -1);
  EXPECT_EQ(Host.SetValueAsBool("Dev", "Flag", -1, 1, 0, &id), -1);
  EXPECT_EQ(Host.SetValueAsString("Dev", "Text", -1, "x", 2, 0, &id), -1);
  EXPECT_EQ(id, 77) << "the request id is left alone";
}

}  // namespace
}  // namespace dvdctest

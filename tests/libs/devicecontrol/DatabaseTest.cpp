// The device database as the start-up reads it: the version rule, files that are no database,
// the problems that are reported and skipped, encodings, and the sample database.

#include <cstring>

#include "tests/libs/devicecontrol/DvdcHost.h"

namespace dvdctest {
namespace {

class DatabaseTest : public DvdcTest {
 protected:
  // The names of the listed devices, in list order.
  std::vector<std::string> DeviceNames() {
    TInitStatus status;
    int32_t count = 0;
    Host.GetInitalizationStatus(&status, &count);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) {
      PDeviceDescriptor d = nullptr;
      EXPECT_EQ(Host.GetDeviceDescription(i, &d), 0);
      names.push_back(d->Name);
    }
    return names;
  }
  std::string LoadWarnings() {
    for (const std::string& l : HeldLines())
      if (l.rfind("-1;DB;Warnings on load Database from file: ", 0) == 0) return l;
    return {};
  }
};

TEST_F(DatabaseTest, OnlyVersionsOfTheFirstMajorLoad) {
  struct Case {
    const char* Root;
    int32_t Result;
    const char* Message;
  } cases[] = {
      {"<DVDCDatabase Version=\"1.0\">", 0, nullptr},
      {"<DVDCDatabase Version=\"1.7\">", 0, nullptr},
      {"<DVDCDatabase Version=\"10.0\">", -12,
       "Wrong Database version found (DB: \"10.0\", we expect: \"1.x\")."},
      {"<DVDCDatabase Version=\"1\">", -12, "Wrong Database version found (DB: \"1\", we expect: \"1.x\")."},
      {"<DVDCDatabase Version=\"2.0\">", -12, "Wrong Database version found (DB: \"2.0\","},
      {"<DVDCDatabase>", -12, "No Version number found in Database\\n"},
      {"<DVDCDatabase Version=\"\">", -12, "No Version number found in Database\\n"},
  };
  for (const Case& c : cases) {
    Reopen();
    const auto db = Write(
        "v.db", std::string("<?xml version=\"1.0\"?>") + c.Root + "<Device Name=\"Stage\"/></DVDCDatabase>");
    EXPECT_EQ(Host.InitDevices(0, db.c_str()), c.Result) << c.Root;
    if (c.Message != nullptr) {
      EXPECT_TRUE(HasHeldLine(c.Message)) << c.Root;
    }
  }
}

TEST_F(DatabaseTest, FilesThatAreNoDatabaseAreRefused) {
  struct Case {
    const char* Name;
    std::string Content;
    const char* Message;
  } cases[] = {
      {"empty", "", "Error: Cannot open DataBase file. "},
      {"not well-formed", "<DVDCDatabase Version=\"1.0\"><Device Name=\"A\">",
       "Error: Cannot open DataBase file. "},
      {"binary", std::string("\x00\xFF\x12<\x01", 5), "Error: Cannot open DataBase file. "},
      {"other root", "<?xml version=\"1.0\"?><Config Version=\"1.0\"/>",
       "Error: This is not a Dravelund Device Control Database.\\n"},
      {"text only", "just text", "Error: Cannot open DataBase file. "},
  };
  for (const Case& c : cases) {
    Reopen();
    EXPECT_EQ(Host.InitDevices(0, Write("bad.db", c.Content).c_str()), -12) << c.Name;
    EXPECT_TRUE(HasHeldLine(c.Message)) << c.Name;
    PDeviceDescriptor d = nullptr;
    EXPECT_EQ(Host.GetDeviceDescription(0, &d), -1) << c.Name;
  }
  Reopen();
  EXPECT_EQ(Host.InitDevices(0, (Dir / "absent.db").c_str()), -12);
  EXPECT_EQ(Host.InitDevices(0, nullptr), -12);
  EXPECT_EQ(Host.InitDevices(0, Dir.c_str()), -12) << "a folder is no file";
}

TEST_F(DatabaseTest, ProblemsAreReportedAndSkippedWhileTheRestLoads) {
  const std::string devices =
      "<Device Name=\"Stage\" Serial=\"1\"/><Device Name=\"Stage\"/><Device Name=\"Stage\"/>"
      "<Device Name=\"Off\" Deactivated=\"True\"/><Device Name=\"OffToo\" Deactivated=\"1\"/>"
      "<Device Name=\"On\" Deactivated=\"yes\"/>"
      "<Device Label=\"nameless\"/>"
      "<Device Name=\"2nd device\"/>"
      "<!-- a comment --><Other Name=\"x\"/>"
      "<Device Name=\"Fields\"><Fields>"
      "<Field Name=\"NoType\" ftype=\"Main\"/>"
      "<Field Name=\"Integer\" type=\"Integer\" ftype=\"Main\"/>"
      "<Field type=\"Int\" ftype=\"Main\" Name=\"\"/>"
      "<Field Name=\"bad name\" type=\"Int\" ftype=\"Main\" Value=\"1\"/>"
      "<Field Name=\"NoValue\" type=\"Float\" ftype=\"Main\"/>"
      "<Field Name=\"Measured\" type=\"Float\" ftype=\"Main\" Dynamic=\"True\"/>"
      "<Field Name=\"Comma\" type=\"Float\" ftype=\"Main\" Value=\"2,5\"/>"
      "<Field Name=\"Limited\" type=\"Int\" ftype=\"Main\" Value=\"50\" MinValue=\"0\" MaxValue=\"10\"/>"
      "<Field Name=\"NoFType\" type=\"Int\" Value=\"3\"/>"
      "<Field Name=\"Far\" type=\"Int\" ftype=\"Main\" ArrayIndex=\"\"><ArrayEntry Idx=\"1200\" Value=\"5\"/>"
      "<ArrayEntry Idx=\"2\" Value=\"6\"/></Field>"
      "<Field Name=\"NoIdx\" type=\"Int\" ftype=\"Main\" ArrayIndex=\"\"><ArrayEntry Value=\"5\"/></Field>"
      "<Field Name=\"BadLimit\" type=\"Int\" ftype=\"Main\" ArrayIndex=\"\" MaxValue=\"many\"/>"
      "<Field Name=\"Last\" type=\"Bool\" ftype=\"Main\" Value=\"TRUE\"/>"
      "</Fields></Device>";
  const auto db = Write("problems.db", Database(devices));
  EXPECT_NE(InitAndWait(db), 1);
  EXPECT_EQ(DeviceNames(),
            (std::vector<std::string>{"Stage", "Stage_1", "Stage_2", "On", "2nd device", "Fields"}));
  const std::string w = LoadWarnings();
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(w.find('\n'), std::string::npos);
  EXPECT_EQ(w.find('\r'), std::string::npos);
  for (const char* part : {
           " Devicename \"Stage\" already exists, renamed device to \"Stage_1\"\\n",
           " Devicename \"Stage\" already exists, renamed device to \"Stage_2\"\\n",
           " Device has no name, ignored \"<Device Label=\"nameless\"/>\" \\n",
           " Devicename \"2nd device\" is not a good name for a device.",
           "Warn: field \"NoType\" has an unknown type identifier: \"-\". \\n",
           "Warn: field \"Integer\" has an unknown type identifier: \"Integer\". \\n",
           " Field 3 of device Fields with empty name, ignored\\n",
           "Field name \"bad name\" (device: Fields) is not a good name for a field.",
           "Warning: NoValue is not dynamic and has no default Value\\n",
           "Error reading field of device \"Fields\" NoIdx Error message: ",
           "Error reading field of device \"Fields\" BadLimit Error message: ",
       })
    EXPECT_NE(w.find(part), std::string::npos) << part;
  EXPECT_EQ(w.find("Measured"), std::string::npos) << "a dynamic field needs no default";
  EXPECT_TRUE(HasHeldLine("0;DB;Info: Device \"Off\" deactivated."));

  int32_t i = 0;
  float f = 1;
  EXPECT_EQ(Host.GetValueAsFloat("Fields", "Comma", -1, &f), 0);
  EXPECT_EQ(f, 0.0f) << "a decimal comma is no number";
  EXPECT_EQ(Host.GetValueAsInt("Fields", "Limited", -1, &i), 0);
  EXPECT_EQ(i, 10);
  EXPECT_EQ(Host.GetValueAsInt("Fields", "NoFType", -1, &i), -3) << "a field without ftype is internal";
  EXPECT_EQ(Host.GetValueAsInt("Fields", "Far", 2, &i), 0);
  EXPECT_EQ(i, 6);
  EXPECT_EQ(Host.GetValueAsInt("Fields", "NoIdx", 0, &i), -3) << "a field that failed is not listed";
  EXPECT_EQ(Host.GetValueAsInt("Fields", "Last", -1, &i), 0) << "the fields after a failed one still load";
  EXPECT_EQ(i, 1);
  EXPECT_EQ(Host.GetValueAsInt("Fields", "bad name", -1, &i), 0) << "a bad name is reported but kept";
}

TEST_F(DatabaseTest, TheDeclaredEncodingIsHonoured) {
  const std::string cp1252 =
      "<?xml version=\"1.0\" encoding=\"windows-1252\"?><DVDCDatabase Version=\"1.0\">"
      "<Device Name=\"Cage\" Label=\"K\xE4"
      "fig \x80\"/></DVDCDatabase>";
  const std::string utf8 =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><DVDCDatabase Version=\"1.0\">"
      "<Device Name=\"Cage\" Label=\"K\xC3\xA4"
      "fig \xE2\x82\xAC\"/></DVDCDatabase>";
  for (const std::string& content : {cp1252, utf8}) {
    Reopen();
    InitAndWait(Write("enc.db", content));
    PDeviceDescriptor d = nullptr;
    ASSERT_EQ(Host.GetDeviceDescription(0, &d), 0);
    EXPECT_STREQ(d->Caption,
                 "K\xE4"
                 "fig \x80")
        << "captions cross the boundary in Windows-1252";
  }
}

TEST_F(DatabaseTest, TheSampleDatabaseLoadsWithoutWarnings) {
  const auto sample = std::filesystem::path(VSK_BIN_DIR) / "DVDevice.db";
  ASSERT_TRUE(std::filesystem::exists(sample)) << "the build copies the sample beside the executables";
  UseCanSimulation(std::filesystem::path(VSK_BIN_DIR) / "DVDevice.cansim");  // its CAN devices
  InitAndWait(sample);
  EXPECT_EQ(LoadWarnings(), "");
  const auto names = DeviceNames();
  EXPECT_EQ(names.size(), 61u) << "the devices of the simulated instrument's configuration and its \"System\"";
  int32_t mode = 0;
  ASSERT_EQ(Host.GetValueAsInt("SampleStage", "OperationMode", -1, &mode), 0);
  EXPECT_EQ(mode, 2) << "the simulated stage reports itself homed";
  char filter[32];
  int32_t length = sizeof filter;
  ASSERT_EQ(Host.GetValueAsString("FilterWheelEmission", "FilterNames", 3, filter, &length), 0);
  EXPECT_STREQ(filter, "600/52");
  int32_t id = 0;
  ASSERT_EQ(Host.SetValueAsBool("Shutters", "Excitation", -1, 1, 0, &id), 0);
  ASSERT_EQ(Host.SetValueAsFloat("LaserHead1", "Power", -1, 150.0f, 0, &id), 0);
  float power = 0;
  ASSERT_EQ(Host.GetValueAsFloat("LaserHead1", "Power", -1, &power), 0);
  EXPECT_EQ(power, 100.0f);
  // Every field of every device describes itself.
  for (int32_t i = 0; i < static_cast<int32_t>(names.size()); ++i) {
    PDeviceDescriptor d = nullptr;
    ASSERT_EQ(Host.GetDeviceDescription(i, &d), 0);
    // The laser drivers need their plug-in, which this library does not have beside it.
    const bool laserDriver = names[static_cast<size_t>(i)].starts_with("Morvi2");
    EXPECT_EQ(static_cast<int>(d->DeviceStatus), laserDriver ? dsMissing : dsOk)
        << names[static_cast<size_t>(i)];
    const int32_t fields = d->NumFields;
    for (int32_t k = 0; k < fields; ++k) {
      PFieldDescriptor fd = nullptr;
      EXPECT_EQ(Host.GetFieldDescription(i, k, &fd), 0);
    }
  }
}

}  // namespace
}  // namespace dvdctest

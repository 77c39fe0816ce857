// The device database written back and read again, the forms of its attributes, array sizing
// and the direct reads of device values.

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "libs/devicecontrol/DeviceDatabase/FieldEntry.h"
#include "libs/devicecontrol/DeviceDatabase/ScalarFields.h"
#include "tests/libs/devicecontrol/ModelFixture.h"

namespace dvdctest {
namespace {

// The tests below depend on the odd values in here. TimeOut appears as 0, 999 and "x", which are
// too low, too high and no number. N allows 0 to 3, so the arrays sized by it have four entries,
// and "Names" leaves out entry 2. U has no limits, so "Unbounded" runs into the largest array
// size. The second "Stage" forces a rename, and "Gone" must not be listed at all. A changed
// attribute here usually needs a changed row in SavedAttributesTakeTheirForms.
constexpr char RoundTripDatabase[] = R"(<?xml version="1.0" encoding="utf-8"?>
<DVDCDatabase Version="1.0">
  <Device Name="Stage" Label="Stage &#228;" DeviceType="TDeviceEntry" Serial="0042">
    <Fields>
      <Field ParamID="3" Name="X" Label="X axis" type="Int" ftype="Main" Value="5" MinValue="-100" MaxValue="100" Unit="m" Prefix="&#181;" OoM="1E-6" Digits="0" TimeOut="0"/>
      <Field Name="Free" type="Int" ftype="Hidden" Value="-7" TimeOut="999"/>
      <Field Name="Speed" type="Float" ftype="Main" Value="0.1" MinValue="0.1" MaxValue="10" Digits="3" TimeOut="x"/>
      <Field Name="Gain" type="Float" ftype="Function" Value="3" SimSpeed="2.5"/>
      <Field Name="On" type="Bool" ftype="Main" Value="1" ReadOnly="True" Direct="True"/>
      <Field Name="Note" type="String" ftype="Internal" Value="a &quot;quoted&quot; &amp; text"/>
      <Field Name="Temp" type="Float" ftype="Main" Dynamic="True" SimSpeed="-1"/>
      <Field Name="N" type="Int" ftype="Hidden" Value="3" MinValue="0" MaxValue="3"/>
      <Field Name="Names" type="String" ftype="Main" ArrayIndex="N">
        <ArrayEntry Idx="0" Value="zero"/><ArrayEntry Idx="1" Value="one"/><ArrayEntry Idx="3" Value="three"/>
      </Field>
      <Field Name="Steps" type="Int" ftype="Main" ArrayIndex="N" MinValue="0" MaxValue="6400"><ArrayEntry Idx="2" Value="3200"/></Field>
      <Field Name="Weights" type="Float" ftype="Main" ArrayIndex="N"><ArrayEntry Idx="1" Value="0.25"/></Field>
      <Field Name="Flags" type="Bool" ftype="Main" ArrayIndex="N"><ArrayEntry Idx="0" Value="True"/></Field>
      <Field Name="U" type="Int" ftype="Hidden" Value="0"/>
      <Field Name="Unbounded" type="Int" ftype="Main" ArrayIndex="U"/>
    </Fields>
  </Device>
  <Device Name="Stage" DeviceType="TDeviceEntry"/>
  <Device Name="Gone" Deactivated="True"/>
  <Device Name="Motor" DeviceType="TCANActuator" Serial="5" CRC="987654321"/>
  <Device Name="Laser" DeviceType="MorviLaser" Serial="L1"/>
</DVDCDatabase>
)";

// Gives each test a folder of its own for database files, on top of the model that ModelTest sets
// up.
class DatabaseModelTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    std::random_device rd;
    // The random number keeps test processes running side by side out of each other's files.
    Dir = std::filesystem::temp_directory_path() / ("dvdc-model-" + std::to_string(rd()));
    std::filesystem::create_directories(Dir);
  }
  void TearDown() override {
    std::error_code ec;
    // The overload with an error code does not throw, so a file that cannot be removed does not
    // stop the base class from tearing down.
    std::filesystem::remove_all(Dir, ec);
    ModelTest::TearDown();
  }
  std::string WriteFile(const std::string& name, const std::string& content) {
    const auto p = Dir / name;
    // The stream is a temporary and closes at the end of this statement, so the content is on file
    // before a caller hands the returned path to the loader. Binary mode keeps line ends as they
    // are in the string.
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  // Renders one field as a single unindented piece of XML, so that two fields can be compared
  // attribute by attribute with one string comparison.
  static std::string StatusXML(dvdc::TFieldEntry& f) {
    pugi::xml_document doc;
    pugi::xml_node n = doc.append_child("Field");
    f.PutToXML(n, false);
    std::ostringstream s;
    n.print(s, "", pugi::format_raw);
    return s.str();
  }
  // Writes through the text interface, whatever the field's type; idx is -1 for a plain field. The
  // fatal assertion leaves just this helper, so the calling test goes on after a failed write.
  static void Set(dvdc::TFieldEntry& f, int32_t idx, const std::string& text) {
    dvdc::TRequestSlot id{-1};
    ASSERT_EQ(f.SetAsString(text, idx, id), 0) << f.Name();
  }
  std::filesystem::path Dir;
};

// Values are changed after loading, so that the save has to write the current state and not merely
// repeat the input file.
TEST_F(DatabaseModelTest, SaveAndReloadKeepEveryValue) {
  dvdc::TDeviceList& list = dvdc::Lib().Model.List();
  std::string messages;
  ASSERT_TRUE(list.LoadFromXML(WriteFile("in.db", RoundTripDatabase), messages, dvdc::lmCreate));
  dvdc::TDeviceEntry& stage = *list.GetDeviceByName("Stage");
  Set(*stage.GetFieldByName("X"), -1, "42");
  Set(*stage.GetFieldByName("Speed"), -1, "2.5");
  // Line break, semicolon, markup characters, quotes and a two-byte UTF-8 letter: all of them have
  // to survive escaping and parsing.
  Set(*stage.GetFieldByName("Note"), -1, "line one;\nline two <&> \"\xC3\xA4\"");
  Set(*stage.GetFieldByName("Names"), 2, "T\xC3\xBCrkis");
  // Above the field's MaxValue of 6400 on purpose: the entry is expected back as 7000 further
  // down, so neither the write nor the reload may limit it.
  Set(*stage.GetFieldByName("Steps"), 1, "7000");
  Set(*stage.GetFieldByName("Weights"), 3, "0.75");
  Set(*stage.GetFieldByName("Flags"), 3, "True");

  const std::string saved = (Dir / "out.db").string();
  ASSERT_TRUE(list.SaveToXML(saved));
  // A separate list, so that the loaded copy can be compared with the original while both exist.
  dvdc::TDeviceList again;
  ASSERT_TRUE(again.LoadFromXML(saved, messages, dvdc::lmCreate));
  EXPECT_EQ(messages, "") << "a saved database reads without warnings";

  // Fatal, because the loops below use the same index in both lists. Comparing by index also
  // proves that the order of devices and fields is kept.
  ASSERT_EQ(again.Count(), list.Count());
  for (int32_t d = 0; d < list.Count(); ++d) {
    dvdc::TDeviceEntry& a = *list.Items(d);
    dvdc::TDeviceEntry& b = *again.Items(d);
    EXPECT_EQ(a.Name(), b.Name());
    EXPECT_EQ(a.Caption(), b.Caption());
    EXPECT_EQ(a.Serial(), b.Serial());
    // The class has to come back too: a device that fell back to a general type could still match
    // in name and serial.
    EXPECT_STREQ(a.ClassName(), b.ClassName());
    ASSERT_EQ(a.FieldCount(), b.FieldCount()) << a.Name();
    for (int32_t i = 0; i < a.FieldCount(); ++i) {
      dvdc::TFieldEntry& fa = *a.GetFieldByIdx(i);
      dvdc::TFieldEntry& fb = *b.GetFieldByIdx(i);
      EXPECT_EQ(StatusXML(fa), StatusXML(fb));
      EXPECT_EQ(fa.ParamID(), fb.ParamID());
      EXPECT_EQ(fa.TimeOut(), fb.TimeOut());
      if (!fa.IsArray())
        EXPECT_EQ(fa.GetAsString(-1), fb.GetAsString(-1)) << fa.Name();
      else
        for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(fa.GetAsString(k), fb.GetAsString(k)) << fa.Name() << k;
    }
  }
  dvdc::TDeviceEntry& reloaded = *again.GetDeviceByName("Stage");
  // The loop above would be content if a value were missing from both lists, so the written values
  // are checked against literals as well.
  EXPECT_EQ(reloaded.GetFieldByName("Note")->GetAsString(-1), "line one;\nline two <&> \"\xC3\xA4\"");
  EXPECT_EQ(reloaded.GetFieldByName("Names")->GetAsString(2), "T\xC3\xBCrkis");
  EXPECT_EQ(reloaded.GetFieldByName("Steps")->GetAsInt(1), 7000);
  EXPECT_EQ(reloaded.GetFieldByName("X")->GetAsInt(-1), 42);
}

// Saving writes no limit beyond the single-precision range, so such a limit is read as none: the
// field keeps its default limits and the saved database reads back the same.
TEST_F(DatabaseModelTest, LimitsBeyondTheSingleRangeAreNoLimits) {
  // Covers an upper limit alone, a lower limit alone and both together, since a field must not
  // keep one side of them.
  const char* limits[] = {"MaxValue=\"4.9E43\"", "MaxValue=\"2E38\"", "MinValue=\"-1E39\"",
                          "MinValue=\"-2E38\" MaxValue=\"1E300\""};
  for (const char* type : {"Int", "Float"})
    for (const char* limit : limits) {
      // "Plain" and "Far" share these attributes and differ in the limit alone. "Plain" therefore
      // supplies the default limits of its type, and the test needs no literal for them.
      const std::string field = std::string(" type=\"") + type + "\" ftype=\"Main\" Value=\"1\"";
      const std::string db =
          "<DVDCDatabase Version=\"1.0\"><Device Name=\"D\" DeviceType=\"TDeviceEntry\"><Fields>"
          "<Field Name=\"Plain\"" +
          field + "/><Field Name=\"Far\"" + field + " " + limit + "/></Fields></Device></DVDCDatabase>";
      // A fresh list per combination, so that "D" is the one device in it and is not renamed.
      dvdc::TDeviceList list;
      std::string messages;
      ASSERT_TRUE(list.LoadFromXML(WriteFile("far.db", db), messages, dvdc::lmCreate)) << limit;
      const auto* plain = dynamic_cast<dvdc::TNumField*>(list.GetDeviceByName("D")->GetFieldByName("Plain"));
      const auto* far = dynamic_cast<dvdc::TNumField*>(list.GetDeviceByName("D")->GetFieldByName("Far"));
      // A null pointer here means the field was not created as a numeric one; it has to stop the
      // test before the limits are read.
      ASSERT_TRUE(plain && far) << type;
      EXPECT_EQ(far->MinValue(), plain->MinValue()) << type << " " << limit;
      EXPECT_EQ(far->MaxValue(), plain->MaxValue()) << type << " " << limit;
      const std::string saved = (Dir / "far-saved.db").string();
      ASSERT_TRUE(list.SaveToXML(saved));
      dvdc::TDeviceList again;
      ASSERT_TRUE(again.LoadFromXML(saved, messages, dvdc::lmCreate));
      // Comparing the rendered fields shows that the default limits, whether written out or left
      // out, lead to the same field after reloading.
      EXPECT_EQ(StatusXML(*again.GetDeviceByName("D")->GetFieldByName("Far")),
                StatusXML(*list.GetDeviceByName("D")->GetFieldByName("Far")))
          << type << " " << limit;
    }
}

// Names are looked up through an index: a repeated name still gets the first free suffix, after
// names listed before it and the suffixes handed out already, and lookups find the first device.
TEST_F(DatabaseModelTest, RepeatedNamesGetTheFirstFreeSuffix) {
  dvdc::TDeviceList list;
  std::string messages;
  // Traced in order: the second "A" becomes A_1. The third finds A_1 and A_2 taken and becomes
  // A_3. The listed "A_1" now comes too late and becomes A_1_1. The last "A" gets A_4, and the
  // listed "A_3" gets A_3_1. A name is thus reserved when its device is read, not ahead of time.
  const char* names[] = {"A", "A_2", "A", "A", "A_1", "B", "A", "A_3"};
  std::string devices;
  for (const char* name : names)
    devices += std::string("<Device Name=\"") + name + "\" DeviceType=\"TDeviceEntry\"/>";
  ASSERT_TRUE(
      list.LoadFromXML(WriteFile("names.db", "<DVDCDatabase Version=\"1.0\">" + devices + "</DVDCDatabase>"),
                       messages, dvdc::lmCreate));
  std::vector<std::string> listed;
  for (int32_t i = 0; i < list.Count(); ++i) listed.push_back(list.Items(i)->Name());
  EXPECT_EQ(listed, (std::vector<std::string>{"A", "A_2", "A_1", "A_3", "A_1_1", "B", "A_4", "A_3_1"}));
  // Renamed devices must be found under their new names, and "A" must still lead to the first
  // device.
  for (int32_t i = 0; i < list.Count(); ++i) EXPECT_EQ(list.GetDeviceByName(listed[i]), list.Items(i));
  EXPECT_EQ(list.GetDeviceByName("A_5"), nullptr);
  list.Clear();
  EXPECT_EQ(list.GetDeviceByName("A"), nullptr);
  // Clearing has to empty the name index as well; a leftover entry would make this return a
  // suffixed name.
  EXPECT_EQ(list.FreeName("A"), "A");
}

TEST_F(DatabaseModelTest, SavedAttributesTakeTheirForms) {
  // Nothing is changed between loading and saving, so a difference from the input comes from how
  // attributes are read and written.
  dvdc::TDeviceList& list = dvdc::Lib().Model.List();
  std::string messages;
  ASSERT_TRUE(list.LoadFromXML(WriteFile("in.db", RoundTripDatabase), messages, dvdc::lmCreate));
  const std::string saved = (Dir / "out.db").string();
  ASSERT_TRUE(list.SaveToXML(saved));
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(saved.c_str()));
  pugi::xml_node root = doc.child("DVDCDatabase");
  EXPECT_STREQ(root.attribute("Version").value(), "1.0");
  // With pugixml a search without a match returns an empty node, and looking further from it is
  // harmless, so these two helpers need no null checks. With repeated names the first match is
  // returned.
  auto device = [&](const char* name) { return root.find_child_by_attribute("Device", "Name", name); };
  auto field = [&](const char* name) {
    return device("Stage").child("Fields").find_child_by_attribute("Field", "Name", name);
  };
  // TimeOut 0 is saved as 1 and 999 as 255, while "x" is not saved. OoM and the limit of "Speed"
  // show their single-precision values with 15 digits: 1E-6 becomes 9.99999997475243E-7. Without
  // limits an Int field is still saved with its default ones ("Free"), a Float field with none
  // ("Gain"). The value "1" of a Bool comes out as "True".
  struct Case {
    const char* Field;
    const char* Attribute;
    const char* Value;  // null: not written
  } cases[] = {
      {"X", "ParamID", "3"},
      {"X", "TimeOut", "1"},
      {"X", "MinValue", "-100"},
      {"X", "Unit", "m"},
      {"X", "Prefix", "\xC2\xB5"},
      {"X", "OoM", "9.99999997475243E-7"},
      {"X", "Value", "5"},
      {"Free", "ParamID", "-1"},
      {"Free", "TimeOut", "255"},
      {"Free", "MinValue", "-2147483392"},
      {"Free", "MaxValue", "2147483392"},
      {"Free", "Unit", nullptr},
      {"Speed", "TimeOut", nullptr},
      {"Speed", "MinValue", "0.100000001490116"},
      {"Speed", "Value", "0.10000000"},
      {"Speed", "Digits", "3"},
      {"Gain", "MinValue", nullptr},
      {"Gain", "MaxValue", nullptr},
      {"Gain", "Digits", "1"},
      {"Gain", "SimSpeed", "2.5"},
      {"Temp", "SimSpeed", nullptr},  // no speed: a write is taken at once
      {"X", "SimSpeed", nullptr},
      {"On", "ReadOnly", "True"},
      {"On", "Direct", "True"},
      {"On", "Dynamic", nullptr},
      {"On", "Value", "True"},
      {"Note", "ftype", "Internal"},
      {"Temp", "Dynamic", "True"},
      {"Temp", "Value", nullptr},
      {"Names", "ArrayIndex", "N"},
      {"Names", "Value", nullptr},
  };
  for (const Case& c : cases) {
    pugi::xml_attribute a = field(c.Field).attribute(c.Attribute);
    // An absent attribute also reads as an empty string, so absence has to be tested on the
    // attribute itself and not on its value.
    if (c.Value == nullptr)
      EXPECT_FALSE(a) << c.Field << "." << c.Attribute << " = " << a.value();
    else
      EXPECT_STREQ(a.value(), c.Value) << c.Field << "." << c.Attribute;
  }
  std::vector<std::string> names;
  for (pugi::xml_node e : field("Names").children("ArrayEntry"))
    names.push_back(std::string(e.attribute("Idx").value()) + "=" + e.attribute("Value").value());
  // Entry 2 is missing in the input, but the array covers 0 to 3, so it is written with an empty
  // value.
  EXPECT_EQ(names, (std::vector<std::string>{"0=zero", "1=one", "2=", "3=three"}));
  EXPECT_STREQ(field("Weights").find_child_by_attribute("ArrayEntry", "Idx", "1").attribute("Value").value(),
               "0.25");
  EXPECT_STREQ(field("Flags").find_child_by_attribute("ArrayEntry", "Idx", "0").attribute("Value").value(),
               "True");
  // A size field without limits names more entries than an array can hold: only those are written.
  size_t unbounded = 0;
  // The expected 1000 is also the size of an array with an empty ArrayIndex, whose last index is
  // 999.
  for (pugi::xml_node e : field("Unbounded").children("ArrayEntry")) unbounded += e ? 1 : 0;
  EXPECT_EQ(unbounded, 1000u);

  EXPECT_TRUE(device("Stage_1")) << "renamed devices are saved under their new names";
  EXPECT_FALSE(device("Gone")) << "a deactivated device is not listed, so not saved";
  // The serial is text: read as a number it would lose its leading zeros.
  EXPECT_STREQ(device("Stage").attribute("Serial").value(), "0042");
  EXPECT_STREQ(device("Motor").attribute("DeviceType").value(), "TCANActuator");
  EXPECT_STREQ(device("Motor").attribute("CRC").value(), "987654321");
  EXPECT_STREQ(device("Laser").attribute("DeviceType").value(), "MorviLaser");
  EXPECT_FALSE(device("Laser").attribute("LastErrorCode")) << "status attributes stay out of the database";
}

// Two ways to fail: something that cannot be replaced stands at the target path, or the target's
// folder does not exist.
TEST_F(DatabaseModelTest, AFailedSaveLeavesNothingBehind) {
  dvdc::TDeviceList& list = dvdc::Lib().Model.List();
  std::string messages;
  ASSERT_TRUE(list.LoadFromXML(WriteFile("in.db", RoundTripDatabase), messages, dvdc::lmCreate));
  const auto folder = Dir / "a folder";
  // The inner folder keeps the target from being empty, so it cannot be replaced by a file or
  // quietly removed as an empty directory.
  std::filesystem::create_directories(folder / "inside");
  EXPECT_FALSE(list.SaveToXML(folder.string()));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "inside"));
  // A save that gives up at the last step must also clear away its temporary file.
  EXPECT_FALSE(std::filesystem::exists(folder.string() + ".tmp"));
  EXPECT_FALSE(list.SaveToXML((Dir / "no such folder" / "x.db").string()));
}

TEST_F(DatabaseModelTest, ASaveDoesNotFollowAFileOrLinkPlantedAtATemporaryName) {
  dvdc::TDeviceList& list = dvdc::Lib().Model.List();
  std::string messages;
  ASSERT_TRUE(list.LoadFromXML(WriteFile("in.db", RoundTripDatabase), messages, dvdc::lmCreate));
  // Another file that must stay as it is, and a link to it where a fixed-name temporary would go.
  const auto victim = Dir / "victim.txt";
  // The temporary stream closes here, so the text is written before the save runs.
  std::ofstream(victim) << "untouched";
  const std::string saved = (Dir / "DVDevice.db").string();
  // A save that opened this fixed name for writing would follow the link and overwrite victim.txt.
  std::filesystem::create_symlink(victim, saved + ".tmp");
  ASSERT_TRUE(list.SaveToXML(saved));
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "untouched");
  // The link has to be left alone, neither used nor deleted, and the saved file must be a regular
  // one and not the link moved into place.
  EXPECT_TRUE(std::filesystem::is_symlink(saved + ".tmp"));
  EXPECT_FALSE(std::filesystem::is_symlink(saved));
  dvdc::TDeviceList again;
  EXPECT_TRUE(again.LoadFromXML(saved, messages, dvdc::lmCreate)) << messages;
}

// A field element without a "Name" is read (one whose name is empty is not), so a save must
// not turn the first into the second.
TEST_F(DatabaseModelTest, AFieldWithoutANameSurvivesASave) {
  dvdc::TDeviceList list;
  std::string messages;
  ASSERT_TRUE(list.LoadFromXML(WriteFile("in.db", R"(<DVDCDatabase Version="1.0"><Device Name="Stage"><Fields>
      <Field type="Int" Value="4"/><Field Name="" type="Int" Value="5"/></Fields></Device></DVDCDatabase>)"),
                               messages, dvdc::lmCreate));
  // Of the two fields just the one without a Name attribute is read; the one with an empty name is
  // skipped.
  ASSERT_EQ(list.Items(0)->FieldCount(), 1);
  const std::string saved = (Dir / "out.db").string();
  ASSERT_TRUE(list.SaveToXML(saved));
  dvdc::TDeviceList again;
  ASSERT_TRUE(again.LoadFromXML(saved, messages, dvdc::lmCreate));
  // Had the save written Name="" for the nameless field, the reload would skip it and the count
  // would be 0. The value 4 below tells which of the two fields survived.
  ASSERT_EQ(again.Items(0)->FieldCount(), 1) << messages;
  EXPECT_EQ(again.Items(0)->GetFieldByIdx(0)->GetAsInt(-1), 4);
}

TEST_F(DatabaseModelTest, ArraysFollowTheirSizeField) {
  // "Count" holds 0, outside its limits of 1 to 4. The expectations follow the limits and not this
  // value, so an array is sized by what its size field may become.
  auto& dev = AddDevice(
      "<Device Name=\"Wheel\"><Fields>"
      "<Field Name=\"Count\" type=\"Int\" ftype=\"Main\" Value=\"0\" MinValue=\"1\" MaxValue=\"4\"/>"
      "<Field Name=\"Names\" type=\"String\" ftype=\"Main\" ArrayIndex=\"Count\"/>"
      "<Field Name=\"Lost\" type=\"String\" ftype=\"Main\" ArrayIndex=\"Nowhere\"/>"
      "<Field Name=\"Text\" type=\"String\" ftype=\"Main\" Value=\"x\"/>"
      "<Field Name=\"ByText\" type=\"Int\" ftype=\"Main\" ArrayIndex=\"Text\"/>"
      "<Field Name=\"Fixed\" type=\"Int\" ftype=\"Main\" ArrayIndex=\"\"/>"
      "</Fields></Device>");
  auto& names = dynamic_cast<dvdc::TArrayFields&>(*dev.GetFieldByName("Names"));
  auto& count = dynamic_cast<dvdc::TNumField&>(*dev.GetFieldByName("Count"));
  // Index 0 lies below the size field's MinValue and is refused, yet the length is 5: storage runs
  // from 0 to MaxValue.
  EXPECT_FALSE(names.CheckArraySize(0));
  for (int32_t i = 1; i <= 4; ++i) EXPECT_TRUE(names.CheckArraySize(i)) << i;
  EXPECT_FALSE(names.CheckArraySize(5));
  EXPECT_EQ(names.GetArrayLength(), 5);
  Set(names, 4, "four");
  count.SetMaxValue(2);
  // These accesses have to happen while the maximum is 2. They cut the array down, which is what
  // makes the entry "four" disappear before the maximum is raised again.
  EXPECT_FALSE(names.CheckArraySize(3));
  EXPECT_EQ(names.GetArrayLength(), 3) << "the array shrinks at the next access";
  count.SetMaxValue(4);
  EXPECT_EQ(names.GetAsString(4), "") << "entries beyond a shrink are gone";
  // One size field does not exist, the other is a String. Neither gives a size, so every index
  // tried is refused, -1 included.
  for (const char* f : {"Lost", "ByText"})
    for (int32_t i : {-1, 0, 1}) EXPECT_FALSE(dev.GetFieldByName(f)->CheckArraySize(i)) << f << i;
  auto& fixed = *dev.GetFieldByName("Fixed");
  // An empty ArrayIndex names no size field and gives 1000 entries, indexes 0 to 999.
  EXPECT_TRUE(fixed.CheckArraySize(0));
  EXPECT_TRUE(fixed.CheckArraySize(999));
  EXPECT_FALSE(fixed.CheckArraySize(1000));
}

TEST_F(DatabaseModelTest, RawValuesReportTheSizeTheyNeed) {
  auto& dev = AddDevice(
      "<Device Name=\"D\"><Fields>"
      "<Field Name=\"T\" type=\"String\" ftype=\"Main\" Value=\"abc\"/>"
      "<Field Name=\"I\" type=\"Int\" ftype=\"Main\" Value=\"9\"/>"
      "<Field Name=\"A\" type=\"Int\" ftype=\"Main\" ArrayIndex=\"\"/>"
      "</Fields></Device>");
  // Filled with a pattern, so that a refused read that still wrote something would show.
  char buffer[8] = "zzzzzzz";
  int32_t count = 3;
  EXPECT_FALSE(dev.GetFieldByName("T")->GetInPointer(buffer, -1, count));
  // Three letters and the terminating zero. The refused call stores this size in count, and the
  // next call succeeds because it passes the corrected count on.
  EXPECT_EQ(count, 4);
  EXPECT_STREQ(buffer, "zzzzzzz");
  EXPECT_TRUE(dev.GetFieldByName("T")->GetInPointer(buffer, -1, count));
  EXPECT_STREQ(buffer, "abc");
  count = 2;
  EXPECT_FALSE(dev.GetFieldByName("I")->GetInPointer(buffer, -1, count));
  EXPECT_EQ(count, 4);
  count = 8;
  EXPECT_FALSE(dev.GetFieldByName("A")->GetInPointer(buffer, 0, count))
      << "array entries take exactly 4 bytes";
  EXPECT_EQ(count, 4);
  EXPECT_TRUE(dev.GetFieldByName("A")->GetInPointer(buffer, 0, count));
  // count is 4 and correct here, so the refusal is due to the index, one past the last entry 999.
  EXPECT_FALSE(dev.GetFieldByName("A")->GetInPointer(buffer, 1000, count));
}

// A device that answers direct reads with values of its own.
class TReadingDevice : public dvdc::TDeviceEntry {
 public:
  // Text takes two calls: with a null buffer it reports the needed size and returns -6, then the
  // second call copies. Other types are answered with four bytes at once, so the buffer must hold
  // at least four.
  int32_t ReadFieldValue(dvdc::TFieldEntry& field, void* buffer, int32_t& byteCount, int32_t) override {
    ++Reads;
    if (field.ValueType() == vtString) {
      const char text[] = "from the device";
      if (buffer == nullptr) {
        byteCount = sizeof text;
        return -6;
      }
      // Copies no more than the caller's buffer takes. With the reported size of 16, 15 letters
      // and the zero, the text arrives complete.
      std::memcpy(buffer, text, std::min<size_t>(static_cast<size_t>(byteCount), sizeof text));
      return 0;
    }
    const int32_t v = 1234;
    std::memcpy(buffer, &v, 4);
    return 0;
  }
  int Reads = 0;
};

TEST_F(DatabaseModelTest, DirectFieldsAskTheDeviceOnEveryRead) {
  auto& dev = AddDevice<TReadingDevice>(
      "<Device Name=\"Meter\"><Fields>"
      "<Field Name=\"Count\" type=\"Int\" ftype=\"Main\" Direct=\"True\" Value=\"1\" MaxValue=\"1000\"/>"
      "<Field Name=\"Label\" type=\"String\" ftype=\"Main\" Direct=\"True\" Value=\"stored\"/>"
      "<Field Name=\"Plain\" type=\"Int\" ftype=\"Main\" Value=\"5\"/>"
      "</Fields></Device>");
  dvdc::TFieldEntry& count = *dev.GetFieldByName("Count");
  // The device answers 1234, but MaxValue is 1000, so the typed read returns 1000.
  EXPECT_EQ(count.GetAsInt(-1), 1000) << "the device's value, limited";
  int32_t raw = 0, size = 4;
  // Returns the value kept by the read before, unlimited and without asking the device again. That
  // is why the count below is 3: one read for the number, none here and two for the text.
  ASSERT_TRUE(count.GetInPointer(&raw, -1, size));
  EXPECT_EQ(raw, 1234) << "the device's value is stored";
  EXPECT_EQ(dev.GetFieldByName("Label")->GetAsString(-1), "from the device");
  EXPECT_EQ(dev.Reads, 3) << "a text is read with its size first";
  EXPECT_EQ(dev.GetFieldByName("Plain")->GetAsInt(-1), 5);
  // Still 3: a field without Direct is answered from its stored value.
  EXPECT_EQ(dev.Reads, 3);
}

}  // namespace
}  // namespace dvdctest

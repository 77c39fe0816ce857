/*
 * Builds a simulated instrument in two matching halves: devices with fields on the fake library,
 * and an XML configuration whose DBDeviceName and DBFieldName attributes point at them. After
 * Build a test reaches the model through System, Device, DeviceAs and Field, presets values with
 * Set, and reads what was sent to the devices from Writes and LogLines. The model is the
 * program-wide object behind DVAI(), so TearDown frees it before the base class cleans up, and
 * references taken from it end there.
 */
#pragma once
// Shared by the tests of the block diagram's logic: the program's instrument object on the fake
// device-control library, with a microscope body (side port, galvo slip mirror, filter turret
// with named positions, DIC prism, lamps, epi shutter, sample stage with its range fields) and
// two laser coupling units of `Lasers` lines each, whose writes the fake records.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "instrument/devices/InstrumentClasses.h"
#include "instrument/system/DVAI.h"
#include "tests/instrument/system/SystemFixture.h"

namespace vsk::test {

class BDLogicTest : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    FDVAI.reset();  // the program's instrument object (DVAI()) is the one the services ask
    // The list has to exist before Build reads the registry and loads a configuration that refers
    // to laser heads by name.
    CreateSampleLaserHeadList(FData);
  }
  void TearDown() override {
    FreeDVAI();
    SystemTest::TearDown();
  }

  // The fake's devices and the configuration around them; `Lasers` lines per coupling unit.
  // With `External` also an external laser on an auxiliary channel.
  void Build(int Lasers = 2,
             const std::vector<std::string>& TurretNames = {"Plain", "DIC", "Empty", "empty", "GFP", "Empty"},
             bool External = false) {
    FakeAutomationLibrary& lib = FFake.emplace();
    using L = FakeAutomationLibrary;
    FakeAutoDevice& osc = lib.AddDevice("Osc");
    L::AddField(osc, "Mode", vtInt, 0, 3);
    L::AddField(osc, "LaserMode", vtInt, 0, 3);
    // AddField returns the new field, which gets 4e7 as its starting value, inside its range of 0
    // to 1e8.
    L::AddField(osc, "Frequency", vtFloat, 0, 1e8).Float = 4e7f;
    L::AddField(osc, "ExternSync", vtBool);
    L::AddField(osc, "Synchronized", vtBool);
    FakeAutoDevice& heads = lib.AddDevice("Heads");
    // One device carries the fields of all laser lines, numbered through both units: with Lasers =
    // 2 they run from Intensity0 to Intensity3.
    for (int i = 0; i < 2 * Lasers; ++i) {
      const std::string n = std::to_string(i);
      L::AddField(heads, "Intensity" + n, vtFloat, 0, 100);
      L::AddField(heads, "Output" + n, vtBool);
      L::AddField(heads, "CW" + n, vtBool);
      L::AddField(heads, "Coarse" + n, vtInt, 0, 10);
    }
    // (A new device may move the earlier ones: each is filled before the next is added.)
    for (int i = 0; i < 2 * Lasers; ++i)
      L::AddField(lib.AddDevice("Att" + std::to_string(i)), "Position", vtInt, 0, 11);
    for (const char* name : {"Main0", "Main1", "Dichroic", "SidePort", "Galvo", "Marker", "Iris0", "Iris1"})
      L::AddField(lib.AddDevice(name), "Position", vtInt, 0, 11);
    FakeAutoDevice& shutters = lib.AddDevice("Shutters");
    // The shutters of both coupling units and the epi shutter share this device and differ by
    // field, so a write to the first unit's shutter reads "Shutters.LCU0=...".
    for (const char* name : {"LCU0", "LCU1", "Epi"}) L::AddField(shutters, name, vtBool);
    FakeAutoDevice& turret = lib.AddDevice("Turret");
    // Turret positions count from 1, unlike the other Position fields, which start at 0. The six
    // default names give the range 1 to 6.
    L::AddField(turret, "Position", vtInt, 1, static_cast<float>(TurretNames.size()));
    // An empty name list drops the names field here and its entry in the configuration below; the
    // two conditions have to stay in step.
    if (!TurretNames.empty()) L::AddNames(turret, "PositionNames", "Position", 1, TurretNames);
    L::AddField(lib.AddDevice("Dic"), "Enabled", vtBool);
    L::AddField(lib.AddDevice("EpiLamp"), "Enabled", vtBool);
    L::AddField(lib.AddDevice("TransLamp"), "Brightness", vtInt, 0, 100);
    FakeAutoDevice& stage = lib.AddDevice("Stage");
    for (const char* name : {"X", "Y", "RangeXMin", "RangeXMax", "RangeYMin", "RangeYMax", "DefXMin",
                             "DefXMax", "DefYMin", "DefYMax"})
      L::AddField(stage, name, vtInt, -100000, 100000);
    // The auxiliary devices are on the fake whether or not External is set; that flag decides just
    // whether the configuration mentions them.
    FakeAutoDevice& aux = lib.AddDevice("AuxAtt");
    L::AddField(aux, "Position", vtInt, 0, 11);
    L::AddField(aux, "Steps", vtInt, 0, 1000);
    L::AddField(aux, "Intensity", vtFloat, 0, 100);
    L::AddField(lib.AddDevice("AuxShut"), "Enabled", vtBool);
    // Binding waits until the devices and their fields are complete, and comes before the
    // instrument object is set up and given a configuration that names them.
    lib.Bind();
    InitDVAI();
    std::string lcus;
    for (int u = 0; u < 2; ++u) {
      const std::string un = std::to_string(u);
      lcus += "<TLCU Name=\"LCU" + un + "\">";
      for (int a = 0; a < Lasers; ++a) {
        const std::string n = std::to_string(u * Lasers + a);
        // Even numbers get one head type and odd numbers the other. With an odd Lasers the second
        // unit therefore starts on the other type: for Lasers = 3 its first line is number 3, an
        // "LDH 485".
        const char* head = (u * Lasers + a) % 2 == 0 ? "LDH 640" : "LDH 485";
        lcus += "<TLaserAssembly Name=\"LA" + n + "\"><TLaserHead Name=\"Head" + n + "\" HeadName=\"" + head +
                "\" DBDeviceName=\"Heads\"><TLaserIntensity DBFieldName=\"Intensity" + n +
                "\"/><TLaserEnabled DBFieldName=\"Output" + n + "\"/><TLaserCW DBFieldName=\"CW" + n +
                "\"/><TLaserOffsetCoarse DBFieldName=\"Coarse" + n +
                "\"/></TLaserHead><TAttenuator Name=\"Att" + n + "\" DBDeviceName=\"Att" + n +
                "\"><TPosition DBFieldName=\"Position\"/></TAttenuator>" + "</TLaserAssembly>";
      }
      lcus += "<TMainAttenuator Name=\"Main" + un + "\" DBDeviceName=\"Main" + un +
              "\"><TPosition DBFieldName=\"Position\"/></TMainAttenuator><TShutter Name=\"Shutter" + un +
              "\" DBDeviceName=\"Shutters\"><TEnabled DBFieldName=\"LCU" + un + "\"/></TShutter></TLCU>";
    }
    // Name is what a test passes to Device, DBDeviceName what the fake calls the same part, and
    // they can differ: "VUXD" is "Osc" on the fake, and "EpiShutter" is the field Epi of
    // "Shutters". Renaming a fake device or field means changing its attribute here too.
    const std::string config =
        "<DVDCDatabaseConfig Version=\"1.0\" ImagePath=\"Images/\"><TSystem Name=\"System\">"
        "<TLaserDriver Name=\"Driver\"><TVUXD Name=\"VUXD\" DBDeviceName=\"Osc\"><TPosition "
        "DBFieldName=\"Mode\"/>"
        "<TLaserMode DBFieldName=\"LaserMode\"/><TLaserFrequency DBFieldName=\"Frequency\"/>"
        "<TExternSync DBFieldName=\"ExternSync\"/><TTriggerSynchronized "
        "DBFieldName=\"Synchronized\"/></TVUXD>"
        "</TLaserDriver>" +
        lcus +
        "<TMOU Name=\"MOU\"><TExcitationUnit Name=\"Ex\">"
        "<TInputChannel Name=\"In0\"><TIris Name=\"Iris0\" DBDeviceName=\"Iris0\"><TPosition "
        "DBFieldName=\"Position\"/>"
        "</TIris></TInputChannel><TInputChannel Name=\"In1\"/>" +
        std::string(
            External
                ? "<TAuxChannel Name=\"Aux0\"><TPolAttenuator Name=\"AuxAtt\" DBDeviceName=\"AuxAtt\">"
                  "<TPosition DBFieldName=\"Position\"/><TPositionSteps DBFieldName=\"Steps\"/>"
                  "<TPositionIntensity DBFieldName=\"Intensity\"/></TPolAttenuator>"
                  "<TShutter Name=\"AuxShutter\" DBDeviceName=\"AuxShut\"><TEnabled DBFieldName=\"Enabled\"/>"
                  "</TShutter></TAuxChannel>"
                : "") +
        "</TExcitationUnit>"
        "<TConfocalUnit Name=\"Conf\"><TMajorDichroic Name=\"Dichroic\" DBDeviceName=\"Dichroic\">"
        "<TPosition DBFieldName=\"Position\"/></TMajorDichroic>"
        "<TSlipMirrorFB Name=\"Galvo\" DBDeviceName=\"Galvo\"><TPosition "
        "DBFieldName=\"Position\"/></TSlipMirrorFB>"
        "</TConfocalUnit><TDetectionUnit Name=\"Det\"/></TMOU>"
        "<TMicBody Name=\"Body\"><TSidePort Name=\"SidePort\" DBDeviceName=\"SidePort\">"
        "<TPosition DBFieldName=\"Position\"/></TSidePort>"
        "<TFilterTurret Name=\"Turret\" DBDeviceName=\"Turret\"><TPosition DBFieldName=\"Position\"/>" +
        std::string(TurretNames.empty() ? "" : "<TAutomationField DBFieldName=\"PositionNames\"/>") +
        "</TFilterTurret><TDicPrism Name=\"Dic\" DBDeviceName=\"Dic\"><TEnabled "
        "DBFieldName=\"Enabled\"/></TDicPrism>"
        "<TEpiIllumination Name=\"EpiLamp\" DBDeviceName=\"EpiLamp\"><TEnabled DBFieldName=\"Enabled\"/>"
        "</TEpiIllumination><TIllumination Name=\"TransLamp\" DBDeviceName=\"TransLamp\">"
        "<TBrightness DBFieldName=\"Brightness\"/></TIllumination>"
        "<TShutter Name=\"EpiShutter\" DBDeviceName=\"Shutters\"><TEnabled DBFieldName=\"Epi\"/></TShutter>"
        "<TSampleStage Name=\"Stage\" DBDeviceName=\"Stage\"><TPositionX DBFieldName=\"X\"/>"
        "<TPositionY DBFieldName=\"Y\"/><TSampleStageRangeXMin DBFieldName=\"RangeXMin\"/>"
        "<TSampleStageRangeXMax DBFieldName=\"RangeXMax\"/><TSampleStageRangeYMin DBFieldName=\"RangeYMin\"/>"
        "<TSampleStageRangeYMax DBFieldName=\"RangeYMax\"/><TSampleStageRangeDefMinX "
        "DBFieldName=\"DefXMin\"/>"
        "<TSampleStageRangeDefMaxX DBFieldName=\"DefXMax\"/><TSampleStageRangeDefMinY "
        "DBFieldName=\"DefYMin\"/>"
        "<TSampleStageRangeDefMaxY DBFieldName=\"DefYMax\"/></TSampleStage></TMicBody>"
        "<TMicControl Name=\"Control\"/>" +
        std::string(External ? "<TCustomLaserContainer Name=\"Ext0\"><TCustomLaser Name=\"X0\">"
                               "<TAUXWavelength Name=\"W0\"/></TCustomLaser></TCustomLaserContainer>"
                             : "") +
        "</TSystem></DVDCDatabaseConfig>";
    // On a fatal failure this returns from Build alone, before the configuration is loaded; a test
    // that must stop then has to wrap its Build call in ASSERT_NO_FATAL_FAILURE as well.
    ASSERT_NO_FATAL_FAILURE(ReadRegistry());
    DVAI()->LoadConfig(Write(config));
  }

  TSystem& System() const { return DVAI()->System(); }
  // Throws instead of asserting, because the ASSERT macros need a function returning void; the
  // exception's text names the device that was not found.
  TDevice& Device(const std::string& name) const {
    TDevice* device = System().GetDeviceByName(name);
    if (device == nullptr) throw std::runtime_error("no device " + name);
    return *device;
  }
  template <class T>
  T& DeviceAs(const std::string& name) const {
    // An unknown name already throws in Device, so a null pointer here means that the device
    // exists but is not a T.
    auto* device = dynamic_cast<T*>(&Device(name));
    if (device == nullptr) throw std::runtime_error(name + " is of another class");
    return *device;
  }
  TField& Field(const std::string& device, int32_t index = 0) const {
    // The index selects among the device's main fields, with 0 as the default; an index without a
    // field throws rather than handing back a null reference.
    TField* field = Device(device).GetMainField(index);
    if (field == nullptr) throw std::runtime_error("no field of " + device);
    return *field;
  }
  // Sets the model's value of a field as a confirmed device value.
  static void Set(TField& field, TVariant value, TFieldState state = fsCurrent) {
    // Passing another state than fsCurrent lets a test set up a value that does not count as
    // current.
    field.SetFValue(value);
    field.SetFieldState(state);
  }

  // The recorded writes as "device.field=value", of one transaction or of all at once (0).
  std::vector<std::string> Writes(uint64_t transaction) {
    // The strings are built inside Read and returned by value, so the result stays usable after
    // later writes or ClearWrites.
    return FFake->Read<std::vector<std::string>>([&](FakeAutomationState& s) {
      std::vector<std::string> out;
      for (const FakeAutoWrite& w : s.Writes)
        if (w.Transaction == transaction) out.push_back(w.Device + "." + w.Field + "=" + w.Value);
      return out;
    });
  }
  // Called between preparation and the action under test, it leaves just the action's own writes
  // to compare. The log lines go with them, so they have to be read first if a test needs them.
  void ClearWrites() {
    FFake->Read<int>([](FakeAutomationState& s) {
      s.Writes.clear();
      s.LogLines.clear();
      return 0;
    });
  }
  std::vector<std::string> LogLines() {
    return FFake->Read<std::vector<std::string>>([](FakeAutomationState& s) { return s.LogLines; });
  }

  // Holds the sample laser head list made in SetUp. As a member it outlives TearDown, so the
  // folder is still there while the instrument object is freed.
  TempFolder FData;
};

}  // namespace vsk::test

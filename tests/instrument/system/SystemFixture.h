#pragma once
// Shared by the tests of the instrument object and the system root: an instrument object of its
// own per test (with the keep-alive thread object the system root starts, and the opened
// hardware as the test says), configurations written into a temporary folder, the sample
// configuration beside the test programs on the real library with the simulated laser rack,
// and edits of the sample configuration.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instrument/devices/InstrumentClasses.h"
#include "instrument/devices/LaserHeadList.h"
#include "instrument/startup/SecureBusMasterThread.h"
#include "instrument/system/DVAI.h"
#include "tests/instrument/automation/AutomationFixture.h"

namespace vsk::test {

inline TOpenedHardware AllOpened() {
  return {true, true, true, true, true, true};
}

// An instrument object of class T, built as the program builds DVAI.
template <class T = TDVAI>
std::unique_ptr<T> MakeInstrument() {
  pugi::xml_document doc;
  pugi::xml_node node = doc.append_child("TContainer");
  node.append_attribute("Name") = "DVAI";
  node.append_attribute("Label") = "DVAI";
  return TBDObj::CreateRoot<T>(node);
}

inline std::string SampleConfigPath() {
  return (std::filesystem::path(VSK_BIN_DIR) / kConfigFileName).string();
}

// The sample configuration without the element whose "Name" is `name` (and all below it).
inline std::string SampleWithout(const std::vector<std::string>& names) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_file(SampleConfigPath().c_str()));
  for (const std::string& name : names) {
    pugi::xml_node node =
        doc.find_node([&](pugi::xml_node n) { return name == n.attribute("Name").value(); });
    EXPECT_TRUE(node) << name;
    node.parent().remove_child(node);
  }
  std::ostringstream out;
  doc.save(out);
  return out.str();
}

// The sample configuration without its detector array: two plain detector groups behind the
// beam splitter 12_34, as the tests of an instrument without ISM path need it.
inline std::string SampleWithoutISM() {
  return SampleWithout({"DetectorGroupISM", "Beamsplitter1234_56"});
}

// The configuration text (the sample by default) with the first `from` replaced by `to`.
inline std::string SampleReplaced(const std::string& from, const std::string& to,
                                  std::string text = ReadFileText(SampleConfigPath())) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The sample configuration without its galvo scanner and slip mirror: the piezo-only
// instrument, on which the simulated scanner takes the piezo's role under the switch
// "simulator" and no beam-path switch writes anything.
inline std::string SamplePiezoOnly() {
  return SampleWithout({"SlipMirrorTovasel", "Tovasel"});
}

// The ISM group of the sample instrument: the 23-element detector array "GRX23" with element 1 on
// unit input kISMArrayFirstInput (from 0; its "FirstTCSPCChan" counts from 1), behind the ISM
// motorized lens "ISMLens" (database device "ISMMotorizedLens" with its lenses of 160 and 80 mm;
// SampleWithISMLensChanger has the lens changer, database device "ISMLensChanger"), the
// array's tilt mirror "TiltMirrorISM", whose X and Y steps (±5000) are served by a node of the
// simulated CAN bus that tells the simulated bench where they put the spot on the array
// (alignment motors 4 and 5, SimBench_SetArrayOptics), and the beam splitter
// "Beamsplitter1234_56" in front of it, whose node tells the bench how the light is split between
// the point detectors and the array. The simulated unit puts the array's photons on its inputs as
// ZvSimUnitWithArray configures it.
inline constexpr int32_t kISMArrayFirstInput = 8;

// The sample configuration with the ISM group's motorized lens replaced by a lens changer of three
// fixed lenses ("ISM 160 mm", "ISM 125 mm", "ISM 140 mm"), database device "ISMLensChanger",
// under the same name "ISMLens".
inline std::string SampleWithISMLensChanger() {
  return SampleReplaced(
      "<TISMMotorizedLens Name=\"ISMLens\" Label=\"ISM lens\" Left=\"12\" Top=\"36\" "
      "DBDeviceName=\"ISMMotorizedLens\">\n"
      "              <TPosition DBFieldName=\"Position\"/>\n"
      "              <TAutomationField DBFieldName=\"FilterNames\"/>\n"
      "              <TMotorPosition DBFieldName=\"MotorPosition\"/>\n"
      "              <TLockPosition DBFieldName=\"Locked\"/>\n"
      "            </TISMMotorizedLens>",
      "<TISMLens Name=\"ISMLens\" Label=\"ISM lens\" Left=\"12\" Top=\"36\" "
      "DBDeviceName=\"ISMLensChanger\"><TPosition DBFieldName=\"Position\"/><TAutomationField "
      "DBFieldName=\"FilterNames\"/></TISMLens>");
}

// The position of the array's beam splitter ("1-4", "ISM", "50/50") on the sample bus, as the
// bus starts; the sample starts at "1-4".
inline constexpr char kArraySplitterStart[] = "param.100 = 1 min=1 max=3 speed=2";

// The sample instrument's simulated CAN bus with the array's beam splitter starting at
// `splitterPosition` (by default "ISM": all light on the array, as the ISM tests want it).
inline std::string SampleCanBusWithISM(int32_t splitterPosition = 2) {
  return SampleReplaced(kArraySplitterStart,
                        "param.100 = " + std::to_string(splitterPosition) + " min=1 max=3 speed=2",
                        ReadFileText((std::filesystem::path(VSK_BIN_DIR) / "DVDevice.cansim").string()));
}

// The simulated unit's section of the sample instrument ("ZvSimUnit.conf" beside the programs):
// inputs enough for the array after the point detectors', the array cabled from
// kISMArrayFirstInput, the records from the bench, of a fixed seed (the instrument draws fresh
// photons at every run). The bench's optics (SimBench_SetArrayOptics) follow a change of the ISM
// lens only when told.
inline std::string ZvSimUnitWithArray() {
  return SampleReplaced("seed = fresh\n", "seed = 1\n",
                        ReadFileText((std::filesystem::path(VSK_BIN_DIR) / "ZvSimUnit.conf").string()));
}

// The sample configuration with an auxiliary input channel "Aux1" (shutter "AuxShutter",
// attenuator "PolAtt", beam displacer and tilt mirror) and an external laser "Ext" ("ExtLaser",
// wavelength field "ExtWL"), followed by `moreContainers` in the system element.
inline std::string SampleWithExternalLaser(const std::string& moreContainers = {}) {
  // In place of the sample's own external laser, which these tests do not drive.
  std::string sample = ReadFileText(SampleConfigPath());
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"        <TAuxChannel Name=\"AuxChannel1\"", "</TAuxChannel>\n"},
        {"    <TCustomLaserContainer Name=\"ExtLaser1\"", "</TCustomLaserContainer>\n"}}) {
    const size_t at = sample.find(from), end = sample.find(to, at);
    EXPECT_TRUE(at != std::string::npos && end != std::string::npos) << from;
    if (at != std::string::npos && end != std::string::npos) sample.erase(at, end + to.size() - at);
  }
  std::string text = SampleReplaced(
      "</TExcitationUnit>",
      "<TAuxChannel Name=\"Aux1\" Label=\"Aux 1\"><TShutter Name=\"AuxShutter\" DBDeviceName=\"Shutters\">"
      "<TEnabled DBFieldName=\"ExitPort\"/></TShutter><TPolAttenuator Name=\"PolAtt\" "
      "DBDeviceName=\"Powermeter\"><TPosition DBFieldName=\"Wavelength\"/><TPositionSteps "
      "DBFieldName=\"UpdateTime\"/><TPositionIntensity DBFieldName=\"Range\"/></TPolAttenuator>"
      "<TBeamDisplacer Name=\"AuxDisplacer\" DBDeviceName=\"BeamDisplacer2\"><TPositionX DBFieldName=\"X\"/>"
      "<TPositionY DBFieldName=\"Y\"/></TBeamDisplacer><TTiltMirror Name=\"AuxTilt\" "
      "DBDeviceName=\"TiltMirror2\">"
      "<TPositionX DBFieldName=\"X\"/><TPositionY DBFieldName=\"Y\"/></TTiltMirror></TAuxChannel>"
      "</TExcitationUnit>",
      sample);
  text.replace(text.find("</TSystem>"), 0,
               "<TCustomLaserContainer Name=\"Ext\"><TCustomLaser Name=\"ExtLaser\" Serial=\"1\">"
               "<TAUXWavelength Name=\"ExtWL\"/></TCustomLaser></TCustomLaserContainer>" +
                   moreContainers);
  return text;
}

// The external laser "Ext" of SampleWithExternalLaser linked to its channel "Aux1", at `wl` nm;
// null when the loaded system lacks either.
inline TCustomLaserContainer* LinkExternalLaser(TSystem& system, double wl) {
  TCustomLaserContainer* ext = nullptr;
  TAuxChannel* aux = nullptr;
  for (TContainer* c : system.AllContainerList()) {
    if (c->GetName() == "Ext") ext = dynamic_cast<TCustomLaserContainer*>(c);
    if (c->GetName() == "Aux1") aux = dynamic_cast<TAuxChannel*>(c);
  }
  if (ext == nullptr || aux == nullptr) return nullptr;
  if (ext->GetAUXChannel() == nullptr) ext->GetCustomLaser()->SetAuxCh(aux);
  ext->GetCustomLaser()->GetWavelength()->SetFValue(TVariant(wl));
  return ext;
}

// The laser-head catalogue of the sample's lasers (the 561 nm head has a CW mode), written into
// `data` and loaded.
inline void CreateSampleLaserHeadList(const TempFolder& data) {
  std::ofstream(data.Path() / kLaserHeadListFileName)
      << "<LaserHeadList><LaserHead name=\"LDH 640\" wl=\"640\"/><LaserHead name=\"LDH 485\" wl=\"488\"/>"
         "<LaserHead name=\"LDH 561\" wl=\"561\" hascw=\"True\"/></LaserHeadList>";
  CreateLaserHeadList(data.Path().string() + "/");
}

class SystemTest : public AutomationTest {
 protected:
  void SetUp() override {
    AutomationTest::SetUp();
    CreateSecureBusMasterThread();
    SetOpenedHardwareQuery([this] { return FOpened; });
    FDVAI = MakeInstrument();
    FBdBgColor = BdBgColor;
  }
  void TearDown() override {
    FDVAI.reset();
    FreeSecureBusMasterThread();
    SetOpenedHardwareQuery(nullptr);
    FreeLaserHeadList();
    OnBusyDeviceChange = nullptr;
    SetBdBgColor(FBdBgColor);
    AutomationTest::TearDown();
    FRack.reset();
    FCanBus.reset();
  }

  // The real library on the sample database, its laser drivers served by the simulated rack.
  void StartSampleLibrary() {
    FRack.emplace("VESKARON_MORVI2_SIM",
                  (std::filesystem::path(VSK_BIN_DIR) / "Plugins" / "Morvi2_SimRack.conf").c_str());
    ASSERT_NO_FATAL_FAILURE(StartRealDeviceControl());
  }
  // The sample instrument on the real library, its CAN devices served by SampleCanBusWithISM,
  // all written into the test's folder.
  void LoadGalvoISM() {
    const std::string bus = Write(SampleCanBusWithISM(), "DVDevice.cansim");
    FCanBus.emplace("VESKARON_CAN_SIMULATION", bus.c_str());
    FRack.emplace("VESKARON_MORVI2_SIM",
                  (std::filesystem::path(VSK_BIN_DIR) / "Plugins" / "Morvi2_SimRack.conf").c_str());
    ASSERT_NO_FATAL_FAILURE(StartRealDeviceControl());
    FDVAI->LoadConfig(Write(ReadFileText(SampleConfigPath())));
    ASSERT_FALSE(Sys().HasError()) << Sys().LastErrorMsg();
  }
  // The fake library without devices: every configuration element stays unbound.
  void StartEmptyFake() {
    FFake.emplace();
    FFake->Bind();
  }

  std::string Write(const std::string& text, const std::string& name = kConfigFileName) {
    const std::string path = (FFolder / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Writes the configuration around the children of the system element and loads it.
  std::string LoadSystem(const std::string& children) {
    const std::string path =
        Write("<DVDCDatabaseConfig Version=\"1.0\" ImagePath=\"Images/\"><TSystem Name=\"System\">" +
              children + "</TSystem></DVDCDatabaseConfig>");
    FDVAI->LoadConfig(path);
    return path;
  }

  TSystem& Sys() const { return FDVAI->System(); }
  TDevice& SysDev(const std::string& name) const {
    TDevice* device = Sys().GetDeviceByName(name);
    if (device == nullptr) throw std::runtime_error("no device " + name);
    return *device;
  }

  TempFolder FFolder;
  RecordingUI FUI;
  TOpenedHardware FOpened = AllOpened();
  std::unique_ptr<TDVAI> FDVAI;
  std::optional<ScopedEnv> FRack;
  std::optional<ScopedEnv> FCanBus;
  std::optional<FakeAutomationLibrary> FFake;
  TColor FBdBgColor = 0;
};

}  // namespace vsk::test

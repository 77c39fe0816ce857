// The planner on the simulated instrument: the sample configuration loaded into the instrument
// object on the real device-control library with the sample database, a filter catalogue and a
// laser-head catalogue naming what that instrument mounts, and dyes bound to its lasers.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "foundation/DVDCImport.h"
#include "instrument/automation/DeviceWriter.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/InstrumentChecks.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/devices/LaserHeadList.h"
#include "instrument/devices/SafetyDevices.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/startup/SecureBusMasterThread.h"
#include "instrument/system/DVAI.h"
#include "tests/instrument/RealDeviceControl.h"
#include "tests/platform/TempFolder.h"
#include "ui/optical/LaserSelection.h"
#include "ui/optical/VirtualChannels.h"

namespace vsk {
namespace {

const char* const kFilters = R"(<?xml version="1.0"?>
<FilterList>
  <Filter type="filter" name="520/35"><param type="band" value="520" width="35"/></Filter>
  <Filter type="filter" name="582/75"><param type="band" value="582" width="75"/></Filter>
  <Filter type="filter" name="600/52"><param type="band" value="600" width="52"/></Filter>
  <Filter type="filter" name="690/70"><param type="band" value="690" width="70"/></Filter>
  <Filter type="filter" name="Empty"><param type="OD" value="0"/></Filter>
  <Filter type="filter" name="Blocked"><param type="OD" value="10"/></Filter>
  <Filter type="beamsplitter" name="50/50"><param type="beamsplitter" reflection="50" transmission="50"/></Filter>
  <Filter type="beamsplitter" name="560LP"><param type="longpass" value="560"/></Filter>
  <Filter type="beamsplitter" name="640LP"><param type="longpass" value="640"/></Filter>
  <Filter type="beamsplitter" name="Mirror"><param type="beamsplitter" reflection="100" transmission="0"/></Filter>
</FilterList>)";

const char* const kLaserHeads = R"(<?xml version="1.0"?>
<LaserHeadList>
  <LaserHead name="LDH 485" wl="485"/>
  <LaserHead name="LDH 561" wl="561"/>
  <LaserHead name="LDH 640" wl="640"/>
</LaserHeadList>)";

const char* const kDyes = R"(<?xml version="1.0" encoding="utf-8"?>
<ChromophoreList>
  <Chromophore name="Atto 488" short="A488">
    <Param excitation="501e-9" emission="523e-9" lifetime="4.1e-9">
      <Laser WL="485" priority="1"><Filter name="520/35"/></Laser>
    </Param>
  </Chromophore>
  <Chromophore name="Atto 655" short="A655">
    <Param excitation="663e-9" emission="684e-9" lifetime="1.8e-9">
      <Laser WL="640" priority="1"><Filter name="690/70"/></Laser>
    </Param>
  </Chromophore>
  <Chromophore name="Atto 488-Atto 565" short="A488/A565" type="FRET">
    <Param excitation="501e-9" emission="523e-9" lifetime="4.1e-9">
      <Laser WL="485" priority="1"><Filter name="520/35"/></Laser>
    </Param>
    <Param excitation="563e-9" emission="592e-9" lifetime="3.4e-9">
      <Laser WL="561" priority="1"><Filter name="600/52"/></Laser>
    </Param>
  </Chromophore>
</ChromophoreList>)";

class SampleInstrumentPlan : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(test::StartRealDeviceControl());
    std::ofstream(FData / kFilterListFileName) << kFilters;
    std::ofstream(FData / kLaserHeadListFileName) << kLaserHeads;
    std::ofstream(FData / kChromophoreListFileName) << kDyes;
    CreateFilterList(FData.Path().string() + "/");
    CreateLaserHeadList(FData.Path().string() + "/");
    InitDVAI();
    // The plans of the two plain detector groups: the sample without its detector array.
    pugi::xml_document sample;
    ASSERT_TRUE(sample.load_file((std::filesystem::path(VSK_BIN_DIR) / kConfigFileName).c_str()));
    for (const char* name : {"DetectorGroupISM", "Beamsplitter1234_56"}) {
      pugi::xml_node node = sample.find_node(
          [&](pugi::xml_node n) { return std::string_view(n.attribute("Name").value()) == name; });
      ASSERT_TRUE(node) << name;
      node.parent().remove_child(node);
    }
    ASSERT_TRUE(sample.save_file((FData / kConfigFileName).c_str()));
    DVAI()->LoadConfig((FData / kConfigFileName).string());
    // The check of mandatory components reports what only the hardware start-up opens (cameras,
    // scanners, the TCSPC unit); the tree is built all the same.
    ASSERT_NE(DVAI()->System().GetMOU(), nullptr) << DVAI()->System().LastErrorMsg();
    GetIdentsfromDB();
    FDyes.LoadChromophores((FData / kChromophoreListFileName).string());
    FDyes.BindLasers(&DVAI()->System());
  }
  void TearDown() override {
    FreeDVAI();
    ClearBeamPathNames();
    FreeLaserHeadList();
    FreeFilterList();
    CloseLib();
  }

  TLaserAssembly* Laser(int32_t WL) {
    TSystem& system = DVAI()->System();
    for (int32_t u = 0; u < system.GetLCUCount(); ++u)
      for (int32_t a = 0; a < system.GetLCUByIdx(u)->GetLaserAssemblyCount(); ++a)
        if (TLaserAssembly* la = system.GetLCUByIdx(u)->GetLaserAssemblyByIdx(a);
            la->Wavelength(wtNominal) == WL)
          return la;
    return nullptr;
  }
  // "name: detector/filter ..." of every channel, in list order.
  static std::vector<std::string> Plan(const TVirtualChannelSelector& P) {
    std::vector<std::string> lines;
    for (const auto& v : P.VirtualChannels) {
      std::string line = v->Name + ":";
      for (const TDetectorFilter* pair : v->ChoosenDetFilters)
        line += " " + std::to_string(pair->Det->DetectorIndex) + "/" + pair->Filter->FilterName;
      lines.push_back(line);
    }
    return lines;
  }

  test::ScopedEnv FRack{"VESKARON_MORVI2_SIM",
                        (std::filesystem::path(VSK_BIN_DIR) / "Plugins" / "Morvi2_SimRack.conf").c_str()};
  test::TempFolder FData;
  TChromophoreLibrary FDyes;
};

using Lines = std::vector<std::string>;

TEST_F(SampleInstrumentPlan, TwoDyesGetADetectorEachAndThePIEOrderOfTheirLasers) {
  TVirtualChannelSelector p;
  ASSERT_EQ(p.Detectors.size(), 2u);  // one detector in each group: detectors 1 and 3
  EXPECT_EQ(p.Detectors[0]->DetectorIndex, 1);
  EXPECT_EQ(p.Detectors[0]->DeviceName, "EmissionFilter1");
  EXPECT_EQ(p.Detectors[0]->DetectorType, dtSPAD);
  EXPECT_EQ(p.Detectors[1]->DetectorIndex, 3);

  p.Clear();
  ASSERT_TRUE(p.AddChromophore(FDyes.FindByName("Atto 488")));
  ASSERT_TRUE(p.AddChromophore(FDyes.FindByName("Atto 655")));
  ASSERT_TRUE(p.MakeVirtualChannels()) << p.LastError();
  EXPECT_EQ(Plan(p), (Lines{"A488: 1/520/35", "A655: 3/690/70"}));
  EXPECT_EQ(p.VirtualChannels[0]->LA, Laser(485));
  // The enable fields "OutputEnabled1" (640 nm) and "OutputEnabled2" (485 nm) order the lasers.
  EXPECT_EQ(p.FindLaserPIEIdx(Laser(640)), 0);
  EXPECT_EQ(p.FindLaserPIEIdx(Laser(485)), 1);
  EXPECT_EQ(p.FindLaserPIEIdx(Laser(561)), -1);
  EXPECT_EQ(LaserFactsOf(Laser(640)).Name, "Laser640");
  // Without group splitters the splitter between the groups divides by half.
  EXPECT_EQ(p.BS1234Idx, 0);
  EXPECT_EQ(p.EmFilterIdx, 4);  // "Empty"
  EXPECT_EQ(p.BS12Idx, -1);
  EXPECT_EQ(p.BS123456Idx, -1);
}

TEST_F(SampleInstrumentPlan, ModesOnTheSampleInstrument) {
  struct Case {
    TVCSMode Mode;
    const char* Dye;
    Lines Expected;
  } cases[] = {
      {vmDefault, "Atto 488-Atto 565", {"I_Dem/Dex: 1/520/35", "I_Aem/Dex: 3/600/52", "I_Aem/Aex: 3/600/52"}},
      {vmFCS, "Atto 488", {"A488 #1: 1/520/35", "A488 #2: 3/520/35"}},
      {vmAnisotropy,
       "Atto 488",
       {"A488: 1/520/35 3/520/35", "A488 parallel: 3/520/35", "A488 perpendicular: 1/520/35"}},
  };
  TVirtualChannelSelector p;
  for (const Case& c : cases) {
    p.Clear();
    p.SetMode(c.Mode);
    ASSERT_TRUE(p.AddChromophore(FDyes.FindByName(c.Dye))) << c.Dye;
    ASSERT_TRUE(p.MakeVirtualChannels()) << c.Mode << ": " << p.LastError();
    EXPECT_EQ(Plan(p), c.Expected) << c.Mode;
  }
  // The pair's lasers in the order of their enable fields: 485 nm ("OutputEnabled2"), then
  // 561 nm ("OutputEnabled3") for the acceptor.
  p.Clear();
  ASSERT_TRUE(p.AddChromophore(FDyes.FindByName("Atto 488-Atto 565")));
  ASSERT_TRUE(p.MakeVirtualChannels());
  EXPECT_EQ(p.FindLaserPIEIdx(Laser(485)), 0);
  EXPECT_EQ(p.FindLaserPIEIdx(Laser(561)), 1);
}

// A laser line switched on in the simplified block diagram's laser list on the sample instrument:
// the live interlock check allows it, the head's output goes on in the library and the line's
// attenuator position reaches its attenuator's field.
TEST_F(SampleInstrumentPlan, ALaserLineSwitchedOnReachesItsHeadAndAttenuator) {
  std::string reason;
  // The bus master is a real one here, without its simulated bus: a heartbeat stands in.
  StoreHeartbeatTime(MonotonicMs());
  ASSERT_TRUE(LaserSwitchOnAllowed(reason)) << reason;
  TLasers lines;
  TLaserSelection selection;
  ASSERT_TRUE(selection.Init(&DVAI()->System(), lines));
  int32_t line = -1;
  for (int32_t i = 0; i < lines.NumLasers(); ++i)
    if (std::lround(lines[i].Wavelength()) == 485) line = i;
  ASSERT_GE(line, 0);
  TLaserHead* head = Laser(485)->GetLaserHead();
  TAutomationField* position = nullptr;
  for (const auto& child : Laser(485)->GetAttenuator()->ChildList())
    if (auto* f = dynamic_cast<TAutomationField*>(child.get()); f != nullptr && f->FieldName() == "Position")
      position = f;
  ASSERT_NE(position, nullptr);
  const int32_t before = static_cast<int32_t>(std::lround(FieldNumber(position)));
  lines[line].SetIsOn(true);
  // The line's power is a share of the attenuator's range; the scale turns it into a position.
  const int32_t target = before == 3 ? 4 : 3;
  lines[line].SetAttenuatorPos(selection.LineScale(line).ToPercent(target));
  selection.LaserChangeEvent(lines, line);
  // The laser driver takes the write on its own thread.
  int32_t on = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (on == 0 && std::chrono::steady_clock::now() < deadline) {
    ASSERT_EQ(DVDC_GetValueAsBool("Morvi2", head->GetLaserEnabled()->FieldName(), -1, on), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(on, 0) << "the head's output";
  // The attenuator's position goes out on the device writer's thread, and the library's field
  // follows once the bus has answered: it may pass positions on the way.
  DeviceWriter().Flush();
  int32_t written = -1;
  const auto answered = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  do {
    ASSERT_EQ(DVDC_GetValueAsInt(position->GetDBDeviceName(), "Position", -1, written), 0);
    if (written != target) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (written != target && std::chrono::steady_clock::now() < answered);
  EXPECT_EQ(written, target) << "the attenuator's field";

  // In the maintenance mode without lasers the next line is refused: its output is written off.
  TSecureBusMaster* master = DVAI()->System().GetMicControl()->GetSecureBusMaster();
  master->GetSafetyMode()->SetFValue(TVariant(int64_t{1}));
  EXPECT_FALSE(LaserSwitchOnAllowed(reason));
  EXPECT_EQ(reason, "Maintenance mode activated: lasers deactivated.");
  for (int32_t i = 0; i < lines.NumLasers(); ++i)
    if (std::lround(lines[i].Wavelength()) == 640) lines[i].SetIsOn(true);
  selection.LaserChangeEvent(lines, -1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int32_t refused = -1;
  ASSERT_EQ(
      DVDC_GetValueAsBool("Morvi2", Laser(640)->GetLaserHead()->GetLaserEnabled()->FieldName(), -1, refused),
      0);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(FieldNumber(Laser(640)->GetLaserHead()->GetLaserEnabled()), 0);
}

}  // namespace
}  // namespace vsk

#pragma once
// The focus and Airy steps of the sample alignment on the simulated instrument: the focus camera
// sees the cover slip's reflection as Airy rings that grow with the distance of the main
// scanner's z from the slip's focus, on a main scanner that only keeps its z.

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/calibration/AutoAlignmentFixture.h"
// After the fixture: the scanner's value types would hide the library's there.
#include "devices/ScannerInterface.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/system/AlignmentFile.h"
#include "instrument/system/FieldValues.h"

namespace vsk::test {

// A main scanner that only keeps its z; moves fail from the FailFrom-th one on.
class TZScanner : public TScanner {
 public:
  explicit TZScanner(bool WithInvertZ = true) {
    if (WithInvertZ) Invert = FConfigParameter->AddBoolParam("InvertZ", "Invert Z Axis", true, false);
  }
  static std::string GetScannerTypeIdent() { return "Z test"; }
  static std::vector<std::string> DoGetAvailableDevices(std::string&) { return {}; }
  TScannerClass ClassType() const override { return ScannerClassOf<TZScanner>("TZScanner"); }
  std::string GetDebugText() override { return "z"; }

  float Z = 0;
  std::vector<float> Moves;
  int FailFrom = -1;
  bool ThrowInMove = false;
  TBoolParam* Invert = nullptr;

 protected:
  bool DoConnect(const std::string&) override { return true; }
  void DoDisconnect() override {}
  bool DoGotoPos(float, float, float) override { return false; }
  bool DoGoToPos1(TAxisIdent Axis, float Value) override {
    if (ThrowInMove) throw std::runtime_error("cable pulled");
    if (Axis != aiZ || (FailFrom >= 0 && static_cast<int>(Moves.size()) >= FailFrom)) {
      FLastError = "stuck";
      return false;
    }
    Z = Value;
    Moves.push_back(Value);
    return true;
  }
  bool DoGetPos(float& x, float& y, float& z) override {
    x = y = 0;
    z = Z;
    return true;
  }
  bool DoCheckScanParameter() override { return true; }
  bool DoPrepareScan(const TOnAddHeaderEntry&) override { return true; }
  bool DoGetMarkerConfig(TMarkerConfig&) override { return true; }
  bool DoScanStart() override { return true; }
  bool DoScanStop() override { return true; }
};

class FocusPreparation : public AutoAlignmentTest {
 protected:
  void SetUp() override {
    AutoAlignmentTest::SetUp();
    char error[256];
    ASSERT_EQ(SimBench_LoadSampleText("[bench]\nspot_um_per_step = 5.2\nspot_radius_um = 10.4\n"
                                      "spot_rayleigh_um = 2\n",
                                      error, sizeof error),
              0)
        << error;
    SetObjective("water", 60);
    // Light enough that the search's frames stay in the camera's exposure range: the simulated
    // attenuators have no transmission curves to correct a move of theirs by.
    LaserCounts = 400;
    FFocusCam.BeforeSnap = [this](TBenchCamera& c) {
      LaserBeamScene(c);
      c.Kind = 3;
      SimBench_SetFocus((FScanner->Z - SlipZ) * 1e6);
    };
  }
  void TearDown() override {
    SimBench_SetFocus(0);
    AutoAlignmentTest::TearDown();
  }
  // The objective in the turret's current position (the sample's first one).
  void SetObjective(const std::string& medium, int magnification) {
    FreeFilterList();
    std::string filters = kFilters;
    filters.replace(filters.find("</FilterList>"), 0,
                    "<Filter type=\"objective\" name=\"UPLSAPO 60XW\"><param type=\"objective\" NA=\"1.2\" "
                    "magnification=\"" +
                        std::to_string(magnification) + "\" medium=\"" + medium + "\"/></Filter>");
    std::ofstream(FData.Path() / kFilterListFileName) << filters;
    CreateFilterList(FData.Path().string() + "/");
  }
  // The instrument, the alignment on the z scanner, the run started and the focus prepared.
  void Prepare(bool withInvertZ = true) {
    ASSERT_NO_FATAL_FAILURE(LoadInstrument());
    FScanner = std::make_unique<TZScanner>(withInvertZ);
    MakeAlignment().SetScannerSource([this] { return FScanner.get(); }, [] { return nullptr; });
    ASSERT_NO_FATAL_FAILURE(StartRun(amTestSample));
    FAlign->SetAiryWindow({64, 48}, 20);
    std::string msg;
    ASSERT_TRUE(FAlign->DoSampleAlignment2_PrepareFocus(msg)) << msg;
    FScanner->Moves.clear();
  }
  bool ShutterOpen() {
    TField& f = *FAlign->LaserAssemblySelected()->GetShutter()->GetEnabled();
    EXPECT_TRUE(FDispatch->Until([&] { return f.FieldState() == fsCurrent; }));
    return Now(f) != 0;
  }
  bool Sent(const std::string& text) const {
    return std::find(FTexts.begin(), FTexts.end(), text) != FTexts.end();
  }
  // The first column of the profile above the threshold.
  int32_t LeftEdge(double threshold = 0.1) const {
    const std::vector<double>& h = FAlign->Profiles().FHProfY;
    for (size_t i = 0; i < h.size(); ++i)
      if (h[i] > threshold) return static_cast<int32_t>(i);
    return -1;
  }

  std::unique_ptr<TZScanner> FScanner;
  double SlipZ = 0;
};

}  // namespace vsk::test

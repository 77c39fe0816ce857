// The laser editor's "Measure Power" button on the simulated bench: a click runs the instrument's
// laser power measurement into the selection's power table, then the external lasers' measurement
// into the power of their editor lines.

#include <QTest>

#include "tests/calibration/PowerMeasurementBench.h"
#include "tests/foundation/gui/GuiTest.h"
#include "ui/optical/gui/LaserEditSelect.h"

namespace vsk::test {
namespace {

class MeasurePowerButton : public PowerMeasurementRun {
 protected:
  // The procedures the instrument makes read the bench's diode; the bench lights the laser the
  // procedure measures.
  void BeforeLoad() override {
    TSystem::MakePowerMeasurement = [this](TSystem& System) -> std::unique_ptr<TAutomationProc> {
      auto m = std::make_unique<TBenchDiode<TPowerMeasurement>>(&System);
      m->Publish = [this] { PublishHead(); };
      return m;
    };
    TSystem::MakePowerMeasurementAUX = [this](TSystem& System) -> std::unique_ptr<TAutomationProc> {
      auto m = std::make_unique<TBenchDiode<TPowerMeasurementAUX>>(&System);
      m->Publish = [this] {
        External = true;
        Publish();
      };
      return m;
    };
  }
  void TearDown() override {
    FSelect.reset();
    FHost.reset();
    TSystem::MakePowerMeasurement = nullptr;
    TSystem::MakePowerMeasurementAUX = nullptr;
    SetShowLaserPowerDlg(nullptr);
    PowerMeasurementRun::TearDown();
  }
  void OpenEditor() {
    FHost = ShownHost(600, 400);
    FSelect = std::make_unique<TLaserEditSelect>();
    TChromophoreLabelList labels;
    FSelect->Init(&Sys(), FHost.get(), nullptr, labels);
    ASSERT_TRUE(FSelect->IsReady());
    ASSERT_NE(FSelect->LaserEdit(), nullptr);
  }
  std::unique_ptr<QWidget> FHost;
  std::unique_ptr<TLaserEditSelect> FSelect;
};

TEST_F(MeasurePowerButton, AClickMeasuresTheLasersIntoTheTableAndTheExternalLines) {
  ASSERT_NE(dynamic_cast<TPowerMeasurement*>(Sys().PowerMeasurement()), nullptr);
  ASSERT_NE(dynamic_cast<TPowerMeasurementAUX*>(Sys().PowerMeasurementAUX()), nullptr);
  TLaserHead* head = FLA->GetLaserHead();
  ASSERT_TRUE(align::WriteAndWait(head->GetLaserEnabled(), TVariant(true)));
  ASSERT_TRUE(align::WriteAndWait(head->GetLaserIntensity(), TVariant(60.0)));
  TCustomLaser* ext = FExt->GetCustomLaser();
  ext->SetEnabled(true);
  ASSERT_NO_FATAL_FAILURE(OpenEditor());
  TLaserEdit* editor = FSelect->LaserEdit();
  TLasers& lines = editor->List();
  const int32_t first = FSelect->Selection().InternalCount();
  ASSERT_EQ(lines.NumLasers(), first + 1) << "one external laser";
  ASSERT_EQ(lines[first].ObjectLink(), ext);
  lines[first].SetPower(7);

  // Each dialog runs its measurement once, the assemblies' first.
  std::vector<bool> results;
  SetShowLaserPowerDlg([&](const std::function<bool()>& Measure, const std::function<bool()>& Running) {
    results.push_back(Measure());
    EXPECT_FALSE(Running());
  });
  QTest::mouseClick(editor->PowerButton(), Qt::LeftButton);
  ASSERT_EQ(results, (std::vector<bool>{true, true})) << FUI.Messages.size();

  // The assembly's entry in the selection's table; the other assemblies were off.
  const TPowerMaxList* table = nullptr;
  for (const auto& list : FSelect->Selection().LaserPowerList().Items) {
    if (list->LaserAssembly == FLA)
      table = list.get();
    else
      EXPECT_TRUE(list->Items.empty());
  }
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->Items.size(), 1u);
  ASSERT_GT(FReflection, 0);
  const double expected = 1e-3 * align::Read(head->GetLaserIntensity()) / 100 * FPath / FReflection;
  EXPECT_NEAR(table->Items[0]->PowerMax, expected, expected * 0.01);
  // The external line shows the µW that reached the diode: half a milliwatt through its
  // attenuator and the dichroic's path, without a reflection curve for 405 nm to take off.
  const double extExpected =
      0.5e-3 * ExtT(align::Read(FExt->GetAUXChannel()->GetAttenuator()->GetPositionSteps())) * 0.9 * 1e6;
  EXPECT_NEAR(lines[first].Power(), extExpected, extExpected * 0.01);

  // The external laser off: it is not measured and its line keeps its power; the assembly's
  // repeat replaces its entry's power.
  ext->SetEnabled(false);
  lines[first].SetPower(7);
  results.clear();
  QTest::mouseClick(editor->PowerButton(), Qt::LeftButton);
  EXPECT_EQ(results, (std::vector<bool>{true, true}));
  EXPECT_EQ(lines[first].Power(), 7);
  EXPECT_EQ(table->Items.size(), 1u);
}

}  // namespace
}  // namespace vsk::test

// The FRAP frame's laser set-up around bleaching on the sample configuration (the real
// device-control library, the lasers in the simulated rack): the bleach laser at full power and
// in continuous-wave mode, its saved state given back afterwards, and every write in the one
// transaction, so that a cancelled one changes nothing.
#include <gtest/gtest.h>

// First: the fixture's message routing names the library's message types.
#include "tests/instrument/automation/AutomationFixture.h"
#include "tests/instrument/system/SystemFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTest>

#include <fstream>
#include <functional>

#include "foundation/DVDCImport.h"
#include "foundation/gui/Prompt.h"
#include "instrument/automation/AutomationField.h"
#include "instrument/automation/Transactions.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/model/FilterList.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/startup/SecureBusMasterThread.h"
#include "instrument/system/DVAI.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/platform/TempFolder.h"
#include "tests/ui/measurement/gui/DispatchingView.h"
#include "ui/measurement/gui/InstrumentParts.h"
#include "ui/measurement/gui/MeasFRAPFrame.h"
#include "ui/optical/VirtualChannels.h"

namespace vsk {
namespace {

class MeasFRAPLasers : public test::SystemTest {
 protected:
  void SetUp() override {
    test::SystemTest::SetUp();
    FDVAI.reset();
    ASSERT_NO_FATAL_FAILURE(StartSampleLibrary());
    test::CreateSampleLaserHeadList(FData);
    InitDVAI();
    DVAI()->LoadConfig(test::SampleConfigPath());
    ASSERT_NE(DVAI()->System().GetMOU(), nullptr) << DVAI()->System().LastErrorMsg();
    GetIdentsfromDB();
    FDispatch.emplace();
    FView.emplace(*FDispatch);
    PrepareSystemWin().SetView(&*FView);
    PrepareSystemWin().RegisterDVDCMsgHandler();
    StoreHeartbeatTime(MonotonicMs());
    Host = test::ShownHost(1300, 1000);
    Frame = new TMeasFRAPFrame(Host.get());
    Frame->Construct();
  }
  void TearDown() override {
    delete Frame;
    PrepareSystemWin().UnregisterDVDCMsgHandler();
    PrepareSystemWin().SetView(nullptr);
    Host.reset();
    FView.reset();
    FDispatch.reset();
    FreeDVAI();
    ClearBeamPathNames();
    test::SystemTest::TearDown();
  }
  // The laser of that nominal wavelength as the bleach laser, and as the one imaging laser.
  TLaserAssembly* BleachWith(int32_t Wavelength) {
    for (int i = 0; i < Frame->CbxBleachLaser->count(); ++i) {
      auto* laser = static_cast<TLaserAssembly*>(Frame->CbxBleachLaser->itemData(i).value<void*>());
      if (laser == nullptr || laser->Wavelength(wtNominal) != Wavelength) continue;
      Frame->CbxBleachLaser->setCurrentIndex(i);
      Frame->VCS().SelectedLasers.Items = {TLaserChromophore{laser, {}}};
      return laser;
    }
    return nullptr;
  }
  struct TState {
    int64_t Att, MainAtt, Intensity, CW;
  };
  // What the library holds now.
  static TState StateOf(TLaserAssembly& Laser) {
    auto value = [](TField* f) -> int64_t {
      auto* a = dynamic_cast<TAutomationField*>(f);
      if (a == nullptr) return -1;
      int32_t v = -1;
      return DVDC_GetValueAsInt(a->GetDBDeviceName(), a->FieldName(), -1, v) == 0 ? v : -1;
    };
    TLaserHead* head = Laser.GetLaserHead();
    return {value(Laser.GetAttenuator() ? Laser.GetAttenuator()->GetPosition() : nullptr),
            value(Laser.GetMainAttenuator() ? Laser.GetMainAttenuator()->GetPosition() : nullptr),
            value(head->GetLaserIntensity()), value(head->GetLaserCW())};
  }
  // What the library holds once it meets Reached: the writes are confirmed on the library's own
  // thread, later on a loaded machine. A state that never gets there is returned as it stands.
  static TState StateWhen(TLaserAssembly& Laser, const std::function<bool(const TState&)>& Reached) {
    TState s = StateOf(Laser);
    (void)QTest::qWaitFor([&] { return Reached(s = StateOf(Laser)); }, 600000);
    return s;
  }
  // What the library holds after writes that must not come have had a while to come.
  static TState StateAfterAWhile(TLaserAssembly& Laser) {
    QTest::qWait(200);
    return StateOf(Laser);
  }
  static bool Same(const TState& A, const TState& B) {
    return A.Att == B.Att && A.MainAtt == B.MainAtt && A.Intensity == B.Intensity && A.CW == B.CW;
  }

  test::TempFolder FData;
  std::optional<test::MessageDispatch> FDispatch;
  std::optional<test::DispatchingView> FView;
  std::unique_ptr<QWidget> Host;
  TMeasFRAPFrame* Frame = nullptr;
  std::vector<std::string> Prompts;
  TPromptAnswerScope Answers{[this](const TPromptRequest& r) {
    Prompts.push_back(r.Text.toStdString());
    return ModalResultOf(mbOK);
  }};
};

TEST_F(MeasFRAPLasers, TheBleachLaserBleachesAtFullPowerInContinuousWaveAndGetsItsStateBack) {
  TLaserAssembly* laser = BleachWith(561);
  ASSERT_NE(laser, nullptr);
  ASSERT_TRUE(laser->GetLaserHead()->GetHasCW());
  const TState before = StateAfterAWhile(*laser);
  ASSERT_EQ(before.CW, 0);
  Frame->ChBxBleachUseCW->setChecked(true);
  // The sample library does not confirm the laser driver's controller module here, which makes
  // the answer false; the lasers' writes went through the executed transaction all the same.
  Frame->SetUpLasersForBleaching();
  EXPECT_TRUE(Prompts.empty()) << Prompts.front();
  // One transaction: its window shows only while writes are still running when it starts, which
  // on a loaded machine they may no longer be.
  EXPECT_LE(FView->Shown, 1) << "one transaction";
  const int64_t fullAtt =
      laser->GetAttenuator() ? static_cast<int64_t>(laser->GetAttenuator()->GetPosition()->MaxValue()) : -1;
  const TState bleaching = StateWhen(*laser, [&](const TState& s) {
    return s.Intensity == 100 && s.CW == 1 && (before.Att < 0 || s.Att == fullAtt);
  });
  EXPECT_EQ(bleaching.Intensity, 100);
  EXPECT_EQ(bleaching.CW, 1);
  // Position 100, as far as the attenuators go.
  if (before.Att >= 0) {
    EXPECT_EQ(bleaching.Att, fullAtt);
  }
  EXPECT_EQ(Frame->BleachLasWL(), 561);
  EXPECT_TRUE(Frame->BleachLasCW());
  EXPECT_EQ(PrepareSystemWin().TransactionHandle, 0u) << "the window destroyed it";
  Frame->RestoreLaserSetup();
  const TState after = StateWhen(*laser, [&](const TState& s) { return Same(s, before); });
  EXPECT_EQ(after.Intensity, before.Intensity);
  EXPECT_EQ(after.CW, before.CW);
  EXPECT_EQ(after.Att, before.Att);
  EXPECT_EQ(after.MainAtt, before.MainAtt);
}

// The continuous-wave switch of a bleach laser that also images goes into the transaction like
// every other write: inside a transaction that is open already, nothing of the set-up reaches the
// laser before that transaction runs.
TEST_F(MeasFRAPLasers, TheSetUpJoinsAnOpenTransactionWithEveryWrite) {
  TLaserAssembly* laser = BleachWith(561);
  ASSERT_NE(laser, nullptr);
  const TState before = StateAfterAWhile(*laser);
  ASSERT_EQ(before.CW, 0);
  Frame->ChBxBleachUseCW->setChecked(true);
  ASSERT_EQ(PrepareSystemWin().CreateTransaction(), 0);
  const uint64_t handle = PrepareSystemWin().TransactionHandle;
  ASSERT_NE(handle, 0u);
  Frame->SetUpLasersForBleaching();
  EXPECT_EQ(FView->Shown, 0) << "the open transaction is not executed here";
  EXPECT_EQ(PrepareSystemWin().TransactionHandle, handle);
  const TState pending = StateAfterAWhile(*laser);
  EXPECT_EQ(pending.CW, before.CW);
  EXPECT_EQ(pending.Intensity, before.Intensity);
  DVDC_DestroyTransaction(handle);
  PrepareSystemWin().TransactionHandle = 0;
  const TState after = StateAfterAWhile(*laser);
  EXPECT_EQ(after.CW, before.CW);
  EXPECT_EQ(after.Intensity, before.Intensity);
}

// With the right dichroic in the beam already, a bleach laser whose coupling unit was last
// aligned for another one is named in a warning; aligned for this one, nothing is said.
TEST_F(MeasFRAPLasers, ABleachLaserAlignedForAnotherDichroicIsWarnedAbout) {
  // The catalogue of the sample's dichroics, whose bands say which lasers each reflects.
  std::ofstream(FData.Path() / kFilterListFileName) << R"(<?xml version="1.0"?>
<FilterList>
  <Filter type="dichroic" name="405/488/561/640"><param type="band" value="405" width="10"/><param type="band" value="488" width="10"/><param type="band" value="561" width="10"/><param type="band" value="640" width="10"/></Filter>
  <Filter type="dichroic" name="488/640"><param type="band" value="488" width="10"/><param type="band" value="640" width="10"/></Filter>
  <Filter type="dichroic" name="485/561"><param type="band" value="485" width="10"/><param type="band" value="561" width="10"/></Filter>
</FilterList>)";
  CreateFilterList(FData.Path().string() + "/");
  struct TFree {
    ~TFree() { FreeFilterList(); }
  } freeFilters;
  // A bleach laser and another imaging laser that one of the sample's dichroics reflects both.
  TLaserAssembly* bleach = nullptr;
  std::string name;
  int32_t current = 0, fits = -1;
  const int n = Frame->CbxBleachLaser->count();
  for (int i = 0; i < n && fits < 0; ++i)
    for (int j = 0; j < n && fits < 0; ++j) {
      auto* b = static_cast<TLaserAssembly*>(Frame->CbxBleachLaser->itemData(i).value<void*>());
      auto* im = static_cast<TLaserAssembly*>(Frame->CbxBleachLaser->itemData(j).value<void*>());
      if (b == nullptr || im == nullptr || b == im || b->GetLCU() == nullptr) continue;
      Frame->CbxBleachLaser->setCurrentIndex(i);
      Frame->VCS().SelectedLasers.Items = {TLaserChromophore{im, {}}};
      std::vector<TLaserAssembly*> lasers;
      Frame->GetCurLasList(lasers);
      if (lasers.size() != 2) continue;
      fits = Frame->FindMajDichroic(&lasers, name, current);
      bleach = b;
    }
  ASSERT_GE(fits, 0) << "a dichroic of the sample reflects two of its lasers";
  // That dichroic into the beam.
  TMajorDichroic* dichroic = InstrumentMOU()->GetConfocalUnit()->GetMajorDichroic();
  TPosition* position = dichroic->GetPosition();
  int32_t request = 0;
  ASSERT_EQ(DVDC_SetValueAsInt(dichroic->GetDBDeviceName(), position->FieldName(), -1, fits, 0, request), 0);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        int32_t now = -1;
        return DVDC_GetValueAsInt(dichroic->GetDBDeviceName(), position->FieldName(), -1, now) == 0 &&
               now == fits;
      },
      600000));
  const int32_t slot = bleach->GetLCU()->GetLCUIndex();
  ASSERT_GE(slot, 0);
  const std::string warning = "The bleaching laser is not aligned for the current major dichroic.";
  for (const bool aligned : {false, true}) {
    SCOPED_TRACE(aligned ? "aligned for it" : "aligned for another");
    SetAlignedForDichroic(aligned ? name : name + " (other)", slot);
    Prompts.clear();
    Frame->CbxBleachLaserChange();
    const bool warned = !Prompts.empty() && Prompts.back().rfind(warning, 0) == 0;
    EXPECT_EQ(warned, !aligned) << (Prompts.empty() ? "" : Prompts.back());
  }
}

}  // namespace
}  // namespace vsk

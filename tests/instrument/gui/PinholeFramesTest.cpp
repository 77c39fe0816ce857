// The pinhole's diameter frames: made with the diameter of the motor position, an entry in µm
// or in Airy units moves the pinhole, both frames light up while it moves and follow the
// position the device reports, the Airy-unit frame goes off without objective data.

#include <gtest/gtest.h>

#include <fstream>

#include "foundation/widgets/gui/NumericFrames.h"
#include "instrument/devices/BeamPathDevices.h"
#include "instrument/devices/CalibCurve.h"
#include "instrument/gui/PinholeFrames.h"
#include "tests/instrument/gui/InstrumentGuiFixture.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

using test::ChangeMessage;
using test::FakeAutoDevice;
using test::FakeAutomationLibrary;

// Drives a pinhole through its two diameter frames, one in micrometres and one in Airy units, over
// a fake library and a calibration file written for the test. An entry in either frame becomes a
// motor position, which Writes reads back from the library. Confirm then plays the device's
// answer, which ends the moving state in both frames. The optical data set in SetUp fix the size
// of an Airy unit, so the expected numbers depend on them.
class PinholeFrames : public test::InstrumentGuiTest {
 protected:
  void SetUp() override {
    InstrumentGuiTest::SetUp();
    AddBeamPathClasses(FTable);
    // Motor steps are micrometres.
    const std::string folder = FData.Path().string() + "/";
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before InitCalibrationFile reads the folder.
    std::ofstream(folder + kCalibrationFileName)
        << "<DVCalibrationFile Version='1.0'><Calibration Type='PinholePos'><Property Wavelength='488'>"
           "<Data>0, 0\n1000, 1000</Data></Property></Calibration></DVCalibrationFile>";
    InitCalibrationFile(folder);
    FLibrary = std::make_unique<FakeAutomationLibrary>();
    FakeAutoDevice& pinhole = FLibrary->AddDevice("Pinhole");
    FakeAutomationLibrary::AddField(pinhole, "Position", vtInt, 0, 1000).Int = 150;
    FLibrary->Bind();
    ReadRegistry();
    Load(
        "<TPinhole Name='PH' Label='Pinhole' DBDeviceName='Pinhole'><TPosition "
        "DBFieldName='Position'/></TPinhole>");
    FPinhole = &dynamic_cast<TPinhole&>(Dev("PH"));
    FPinhole->GetPosition()->GetValue(-1);
    // These four values make one Airy unit 1.22 * 0.488 µm / 1.2 * 60 = 29.768 µm at the pinhole.
    FPinhole->SetObjectiveMag(60);
    FPinhole->SetObjectiveNA(1.2f);
    FPinhole->SetMagFactor(1);
    FPinhole->SetFActiveWL(488);
    FHost = test::ShownHost(700, 400);
    ASSERT_NE(FHost, nullptr);
  }
  // The calibration is set up outside the fixture's members, so it is freed explicitly, after the
  // tree that uses it.
  void TearDown() override {
    FRoot.reset();
    FHost.reset();
    InstrumentGuiTest::TearDown();
    FLibrary.reset();
    FreeCalibrationFile();
  }
  std::vector<std::string> Writes() {
    test::SendQueuedWrites();
    return FLibrary->Read<std::vector<std::string>>([](auto& s) {
      std::vector<std::string> out;
      for (const auto& w : s.Writes) out.push_back(w.Field + "=" + w.Value);
      return out;
    });
  }
  // Replaces the whole text and applies it with Return; a template because the two frames are of
  // different types but both have a ValueEdit.
  template <class Frame>
  static void Enter(Frame* frame, const char* text) {
    frame->ValueEdit()->Editor()->selectAll();
    QTest::keyClicks(frame->ValueEdit()->Editor(), text);
    QTest::keyClick(frame->ValueEdit()->Editor(), Qt::Key_Return);
  }
  // Repeats the position's current value under its current request number, so it belongs after an
  // entry. The cast to 32 bits loses nothing, as positions run from 0 to 1000.
  void Confirm() {
    TPosition& position = *FPinhole->GetPosition();
    const auto value = static_cast<int32_t>(std::get<int64_t>(position.Value()));
    position.SetMessage(ChangeMessage("Pinhole", "Position", value, position.RequestID())->Rec);
  }

  test::TempFolder FData;
  std::unique_ptr<FakeAutomationLibrary> FLibrary;
  std::unique_ptr<QWidget> FHost;
  TPinhole* FPinhole = nullptr;
};

TEST_F(PinholeFrames, AnEntryInEitherUnitMovesThePinholeAndBothFramesFollow) {
  auto* mu = dynamic_cast<TDragIntEditFrame*>(FPinhole->CreateDragFramePosMu());
  auto* au = dynamic_cast<TDragFloatEditFrame*>(FPinhole->CreateDragFramePosAU());
  ASSERT_NE(mu, nullptr);
  ASSERT_NE(au, nullptr);
  EXPECT_EQ(FPinhole->CreateDragFramePosMu(), mu) << "made once";
  ASSERT_NE(CreateSingleCollectorPanelPosMu(*FPinhole, FHost.get()), nullptr);
  ASSERT_NE(CreateSingleCollectorPanelPosAU(*FPinhole, FHost.get()), nullptr);
  EXPECT_EQ(CreateSingleCollectorPanelPosMu(*FPinhole, nullptr), nullptr);
  EXPECT_EQ(mu->Value(), 150);
  EXPECT_EQ(mu->ValueUnit(), QString::fromUtf8("\xC2\xB5m"));
  // 150 / 29.768 = 5.039.
  EXPECT_NEAR(au->Value(), 5.039, 0.05);
  EXPECT_EQ(au->ValueUnit(), "AiryU.");

  Enter(mu, "300");
  // The calibration maps 0 to 0 and 1000 to 1000, so 300 µm is motor position 300.
  EXPECT_EQ(Writes(), (std::vector<std::string>{"Position=300"}));
  EXPECT_EQ(mu->Status(), dfsMoving);
  EXPECT_EQ(au->Status(), dfsMoving);
  Confirm();
  EXPECT_EQ(mu->Status(), dfsNone);
  EXPECT_EQ(au->Status(), dfsNone);
  EXPECT_NEAR(au->Value(), 300 / 29.768, 0.05);

  // Exactly 2 * 29.768 = 59.5, which the whole motor steps turn into 60.
  Enter(au, "2");  // 2 Airy units are 60 µm
  EXPECT_EQ(Writes(), (std::vector<std::string>{"Position=300", "Position=60"}));
  Confirm();
  EXPECT_EQ(mu->Value(), 60);
}

TEST_F(PinholeFrames, WithoutNumericalApertureTheAiryUnitFrameIsOff) {
  auto* au = dynamic_cast<TDragFloatEditFrame*>(FPinhole->CreateDragFramePosAU());
  ASSERT_NE(au, nullptr);
  // The Airy unit is divided by the aperture, so at 0 it has no size to convert with. The frame
  // must follow the setter at once, as no events are processed in between.
  FPinhole->SetObjectiveNA(0);
  EXPECT_FALSE(au->isEnabled());
  FPinhole->SetObjectiveNA(1.2f);
  EXPECT_TRUE(au->isEnabled());
}

}  // namespace
}  // namespace vsk

// Automation devices and fields: binding to the library's devices and fields (and the faults of
// a configuration), the state machine of a field's writes and messages, the throttled repaints,
// the values file, clicks, menus and re-initialisation, and reads that fail. On the real
// library with the sample database, and on the fake one where a fault must be injected.

#include <gtest/gtest.h>

#include <QTimer>

#include <map>

#include "tests/instrument/automation/AutomationFixture.h"

namespace vsk {
namespace {

using test::AutomationTest;
using test::ChangeMessage;
using test::FakeAutoDevice;
using test::FakeAutomationLibrary;
using test::MakeMessage;
using test::RecordingUI;
using test::TCountingDevice;

class RealLibrary : public AutomationTest {
 protected:
  void SetUp() override {
    AutomationTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartRealLibrary());
  }
};

class FakeLibrary : public AutomationTest {
 protected:
  void SetUp() override {
    AutomationTest::SetUp();
    FLibrary = std::make_unique<FakeAutomationLibrary>();
  }
  void TearDown() override {
    AutomationTest::TearDown();
    FLibrary.reset();
  }
  std::unique_ptr<FakeAutomationLibrary> FLibrary;
};

TEST_F(RealLibrary, DevicesAndFieldsAreBoundByTheirLibraryNames) {
  Load(
      "<TContainer Name='Unit' Label='Unit'>"
      "<TAutomationDevice Name='NoName'/>"
      "<TAutomationDevice Name='Ghost' DBDeviceName='NoSuchDevice'/>"
      "<TEnabledDevice Name='Shutter' DBDeviceName='Shutters'><TEnabled "
      "DBFieldName='Excitation'/></TEnabledDevice>"
      "<TAutomationDevice Name='BadField' DBDeviceName='FocusDrive'><TAutomationField DBFieldName='Nope'/>"
      "</TAutomationDevice>"
      "<TAutomationDevice Name='NoField' DBDeviceName='Pinhole'><TAutomationField/></TAutomationDevice>"
      "<TPositionDevice Name='NotAPosition' DBDeviceName='FilterWheelEmission'>"
      "<TAutomationField DBFieldName='Position'/></TPositionDevice>"
      "<TPositionDevice Name='Wheel' DBDeviceName='FilterWheelEmission'><TPosition DBFieldName='Position'/>"
      "<TAutomationField DBFieldName='FilterNames'/></TPositionDevice>"
      "<TAutomationDevice Name='Driver' DBDeviceName='Morvi2'><TAutomationField DBFieldName='Frequency'/>"
      "<TAutomationField DBFieldName='NoSuchField'/></TAutomationDevice>"
      "</TContainer>");
  const std::map<std::string, std::string> errors = {
      {"NoName", "XML\r\nNo device"},
      {"Ghost", "XML\r\nUnknown\r\ndevice"},
      {"Shutter", ""},
      {"BadField", "XML\r\nUnknown\r\nfield"},
      {"NoField", "XML\r\nNo field"},
      {"NotAPosition", "XML\r\nField\r\nmissing"},
      {"Wheel", ""},
      {"Driver", "DVDC\r\nDevice\r\nmissing"},
  };
  for (const auto& [name, error] : errors) {
    EXPECT_EQ(ADev(name).ErrorString(), error) << name;
    EXPECT_EQ(ADev(name).HasError(), !error.empty()) << name;
  }
  EXPECT_EQ(ADev("Shutter").GetDBDeviceLabel(), "Shutters");
  EXPECT_EQ(ADev("Driver").Status(), dsMissing);
  EXPECT_TRUE(ADev("Shutter").IsFake());
  EXPECT_EQ(ADev("NoName").GetDeviceStatus(), dsMissing) << "without a library device";
  // A missing device's fields take the copies of its fields the library reported.
  EXPECT_EQ(AFld("Driver", 0).FieldLabel(), "Repetition frequency");
  EXPECT_EQ(AFld("Driver", 1).Descriptor(), nullptr);
  // Bound fields read the library's value and route its messages here.
  EXPECT_EQ(AFld("Shutter", 0).Value(), TVariant(false));
  EXPECT_EQ(AFld("Wheel", 0).Value(), TVariant(int64_t{1}));
  EXPECT_EQ(GDVDCDeviceList.GetFieldByName("Shutters", "Excitation")->AutomationField(), &AFld("Shutter", 0));
  EXPECT_EQ(dynamic_cast<TPositionDevice&>(ADev("Wheel")).GetCurrentPositionString(), "520/35");
  EXPECT_EQ(AFld("Shutter", 0).FieldState(), fsCurrent);
  EXPECT_EQ(AFld("Shutter", 0).RequestID(), kNoRequest);

  // The registry outlives the tree: the bindings leave with it.
  FRoot.reset();
  EXPECT_EQ(GDVDCDeviceList.GetFieldByName("Shutters", "Excitation")->AutomationField(), nullptr);
  EXPECT_EQ(GDVDCDeviceList.GetDeviceByName("Shutters")->AutomationDeviceCount(), 0);
}

TEST_F(FakeLibrary, ADeviceInErrorShowsItsCodeAndKeepsItsFieldsDescribed) {
  FakeAutoDevice& stage = FLibrary->AddDevice("Stage", dsError, 5);
  FakeAutomationLibrary::AddField(stage, "X", vtFloat);
  FLibrary->Bind();
  ReadRegistry();
  Load(
      "<TAutomationDevice Name='S' DBDeviceName='Stage'><TAutomationField DBFieldName='X'/>"
      "<TAutomationField DBFieldName='Unknown'/></TAutomationDevice>");
  EXPECT_EQ(ADev("S").ErrorString(), "DVDC\r\n Error (5)") << "no field error is added";
  EXPECT_EQ(ADev("S").GetLastErrorCode(), 5);
  ASSERT_NE(AFld("S", 0).Descriptor(), nullptr);
  EXPECT_EQ(AFld("S", 0).FieldLabel(), "Label of X");
  EXPECT_EQ(AFld("S", 0).Value(), TVariant(int64_t{0})) << "a device in error is not read";
}

// The field state machine: writes at once, in a transaction, refused, and the messages that
// confirm them or only bring a value.
enum StepKind { sWrite, sWriteInTransaction, sDrag, sMsgOwn, sMsgOther, sMsgNoID, sErrorOwn };
struct Step {
  StepKind Kind;
  bool Value;  // written, or carried by the message
  TFieldState State;
  bool ExpectValue;
  int AfterChanges;
};
struct Scenario {
  const char* Name;
  const char* Device;  // the field is the device's first
  std::vector<Step> Steps;
};

const Scenario kScenarios[] = {
    // The confirmation of an earlier write was sent before this one: its old value is not taken,
    // while a change the device reports by itself is.
    {"AnImmediateWriteWaitsForItsOwnRequest",
     "Shutter",
     {{sWrite, true, fsUpdating, true, 0},
      {sMsgOther, false, fsUpdating, true, 0},
      {sMsgNoID, false, fsUpdating, false, 0},
      {sMsgOwn, true, fsCurrent, true, 1}}},
    {"AMessageWithoutIdDoesNotConfirmAnImmediateWrite",
     "Shutter",
     {{sWrite, true, fsUpdating, true, 0},
      {sMsgNoID, true, fsUpdating, true, 0},
      {sMsgOwn, true, fsCurrent, true, 1}}},
    {"TheFirstMessageConfirmsAWriteInATransaction",
     "Shutter",
     {{sWriteInTransaction, true, fsUpdating, true, 0}, {sMsgOther, true, fsCurrent, true, 1}}},
    {"MessagesUpdateACurrentField",
     "Shutter",
     {{sMsgOther, true, fsCurrent, true, 1}, {sMsgNoID, false, fsCurrent, false, 2}}},
    {"ADraggedFieldStaysChanged",
     "Shutter",
     {{sDrag, false, fsChanged, false, 0}, {sMsgOther, true, fsChanged, true, 0}}},
    {"ARefusedWriteIsConfirmedByTheNextMessage",
     "Retracted",
     {{sWrite, false, fsUpdating, false, 0}, {sMsgOther, true, fsCurrent, true, 1}}},
    {"AnErrorMessageReadsTheValueAgainWithoutReacting",
     "Shutter",
     {{sWrite, true, fsUpdating, true, 0}, {sErrorOwn, false, fsCurrent, true, 0}}},
};

class FieldStates : public RealLibrary, public ::testing::WithParamInterface<Scenario> {};

TEST_P(FieldStates, FollowWritesAndMessages) {
  Load(
      "<TCountingDevice Name='Shutter' DBDeviceName='Shutters'><TEnabled DBFieldName='Excitation'/>"
      "</TCountingDevice>"
      "<TCountingDevice Name='Retracted' DBDeviceName='FocusDrive'><TAutomationField "
      "DBFieldName='Retracted'/>"
      "</TCountingDevice>");
  const Scenario& scenario = GetParam();
  auto& device = dynamic_cast<TCountingDevice&>(ADev(scenario.Device));
  TAutomationField& field = AFld(scenario.Device, 0);
  const std::string deviceName = device.GetDBDeviceName();
  const std::string fieldName = field.FieldName();
  uint64_t transaction = 0;
  int step = 0;
  for (const Step& s : scenario.Steps) {
    SCOPED_TRACE("step " + std::to_string(step++));
    const int32_t own = field.RequestID() >= 0 ? field.RequestID() : 17;
    switch (s.Kind) {
      case sWrite:
        field.SetValue(s.Value, 0);
        EXPECT_EQ(field.RequestID() >= 0, !field.IsReadOnly()) << field.RequestID();
        if (field.IsReadOnly()) {
          EXPECT_EQ(field.RequestID(), kRequestWithoutID) << "refused";
        }
        break;
      case sWriteInTransaction:
        ASSERT_EQ(DVDC_CreateTransaction(transaction, false), 0);
        field.SetValue(s.Value, transaction);
        EXPECT_EQ(field.RequestID(), kRequestWithoutID);
        break;
      case sDrag:
        field.SetFieldState(fsChanged);
        break;
      case sMsgOwn:
      case sMsgOther:
      case sMsgNoID: {
        const int32_t id = s.Kind == sMsgOwn ? own : s.Kind == sMsgOther ? own + 5 : -1;
        field.SetMessage(ChangeMessage(deviceName, fieldName, s.Value, id)->Rec);
        break;
      }
      case sErrorOwn:
        field.SetMessage(MakeMessage(mtError, deviceName, fieldName, own)->Rec);
        break;
    }
    EXPECT_EQ(field.FieldState(), s.State);
    EXPECT_EQ(field.Value(), TVariant(s.ExpectValue));
    EXPECT_EQ(device.AfterChanges, s.AfterChanges);
    if (s.State == fsCurrent) {
      EXPECT_EQ(field.RequestID(), kNoRequest);
    }
  }
  if (transaction != 0) DVDC_DestroyTransaction(transaction);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FieldStates, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(RealLibrary, MessagesOfOtherFieldsOrDevicesAreIgnored) {
  Load(
      "<TCountingDevice Name='Shutter' DBDeviceName='Shutters'><TEnabled DBFieldName='Excitation'/>"
      "</TCountingDevice>");
  TAutomationField& field = AFld("Shutter", 0);
  field.SetValue(true, 0);
  const int32_t own = field.RequestID();
  for (const auto& [device, name] :
       std::vector<std::pair<std::string, std::string>>{{"Shutters", "Detection"},
                                                        {"shutters", "Excitation"},
                                                        {"Shutters", "ExcitationX"},
                                                        {"", "Excitation"}}) {
    field.SetMessage(ChangeMessage(device, name, false, own)->Rec);
    EXPECT_EQ(field.FieldState(), fsUpdating) << device << "." << name;
    EXPECT_EQ(field.Value(), TVariant(true));
  }
  auto nameless = ChangeMessage(std::string("Shutters"), std::string("Excitation"), false, own);
  nameless->Rec.Field = nullptr;
  field.SetMessage(nameless->Rec);
  EXPECT_EQ(field.FieldState(), fsUpdating);
  // A change message without its value still confirms.
  auto empty = MakeMessage(mtFieldChange, "Shutters", "Excitation", own);
  field.SetMessage(empty->Rec);
  EXPECT_EQ(field.FieldState(), fsCurrent);
  EXPECT_EQ(field.Value(), TVariant(true));
}

TEST_F(RealLibrary, WritesGoThroughTheLibraryAndItsMessagesConfirmThem) {
  Load(
      "<TAutomationDevice Name='Shutter' DBDeviceName='Shutters'><TEnabled DBFieldName='Excitation'/>"
      "<TEnabled DBFieldName='Detection'/></TAutomationDevice>"
      "<TPositionDevice Name='Wheel' DBDeviceName='FilterFocusCamera'><TPosition DBFieldName='Position'/>"
      "<TAutomationField DBFieldName='FilterNames'/></TPositionDevice>");
  test::MessageDispatch dispatch;
  auto& position = dynamic_cast<TPosition&>(AFld("Wheel", 0));
  std::vector<int32_t> busy;
  position.SetOnSetDVDCValue([&](const std::string& dev, const std::string& fld, int32_t id) {
    EXPECT_EQ(dev + "." + fld, "FilterFocusCamera.Position");
    busy.push_back(id);
  });
  position.SetValue(int64_t{4}, 0);
  ASSERT_EQ(busy.size(), 1u) << "an immediate position write makes its device busy";
  EXPECT_EQ(busy[0], position.RequestID());
  ASSERT_TRUE(dispatch.Until([&] { return position.FieldState() == fsCurrent; }));
  int32_t read = 0;
  ASSERT_EQ(DVDC_GetValueAsInt("FilterFocusCamera", "Position", -1, read), 0);
  EXPECT_EQ(read, 4);

  // Two writes in one transaction: done at once on simulated devices, no window needed.
  TPrepareSystem& window = PrepareSystemWin();
  ASSERT_EQ(window.CreateTransaction(), 0);
  AFld("Shutter", 0).SetValue(true, window.TransactionHandle);
  AFld("Shutter", 1).SetValue(true, window.TransactionHandle);
  position.SetValue(int64_t{2}, window.TransactionHandle);
  EXPECT_EQ(busy.size(), 1u) << "writes in a transaction are not busy on their own";
  EXPECT_TRUE(window.Execute()) << window.ErrMsg();
  EXPECT_EQ(window.TransactionHandle, 0u);
  ASSERT_TRUE(dispatch.Until([&] {
    return AFld("Shutter", 0).FieldState() == fsCurrent && AFld("Shutter", 1).FieldState() == fsCurrent &&
           position.FieldState() == fsCurrent;
  }));
  EXPECT_EQ(position.Value(), TVariant(int64_t{2}));
  EXPECT_EQ(dynamic_cast<TPositionDevice&>(ADev("Wheel")).GetCurrentPositionString(), "ND 1");
}

TEST_F(RealLibrary, ARefusedWriteBecomesTheTransientMessage2998) {
  Load(
      "<TAutomationDevice Name='Focus' DBDeviceName='FocusDrive'><TAutomationField DBFieldName='Retracted'/>"
      "</TAutomationDevice>");
  test::RecordingFeed feed;
  AFld("Focus", 0).SetValue(false, 0);
  ASSERT_EQ(feed.Messages.size(), 1u);
  std::string text;
  DVDC_GetErrorText(-11, text);
  EXPECT_EQ(feed.Messages[0].Type, hmtError);
  EXPECT_EQ(feed.Messages[0].ID, 2998);
  EXPECT_EQ(feed.Messages[0].Text, "FocusDrive -> Retracted: " + text);
  EXPECT_EQ(feed.Messages[0].Seconds, 10.0f);
}

TEST_F(RealLibrary, FieldMessagesRepaintAtMostEvery500ms) {
  TContainer& root = Load(
      "<TAutomationDevice Name='Shutter' DBDeviceName='Shutters'>"
      "<TEnabled DBFieldName='Excitation'/></TAutomationDevice>");
  int paints = 0;
  root.SetBDDisplay(std::make_unique<test::CountingDisplay>(paints));
  root.SetRefreshDisplay(true);
  TAutomationDevice& device = ADev("Shutter");
  TAutomationField& field = AFld("Shutter", 0);
  const auto change = [&](bool value) {
    field.SetMessage(ChangeMessage("Shutters", "Excitation", value, 3)->Rec);
  };
  change(true);
  EXPECT_EQ(paints, 1) << "the first repaints at once";
  FClock.Now += 200;
  change(false);
  FClock.Now += 200;
  change(true);
  EXPECT_EQ(paints, 1);
  ASSERT_TRUE(device.PaintTimer()->isActive());
  const int remaining = device.PaintTimer()->remainingTime();
  FClock.Now += 50;
  change(false);
  EXPECT_LE(device.PaintTimer()->remainingTime(), remaining) << "a burst does not postpone the repaint";
  device.OnPaintTimer();
  EXPECT_EQ(paints, 2) << "once more when the timer fires";
  EXPECT_FALSE(device.PaintTimer()->isActive());
  FClock.Now += 500;
  change(true);
  EXPECT_EQ(paints, 3);
}

TEST_F(RealLibrary, TheValuesFileHoldsEveryFieldOfADevice) {
  Load(
      "<TAutomationDevice Name='Stage' DBDeviceName='SampleStage'><TAutomationField DBFieldName='Speed'/>"
      "<TAutomationField DBFieldName='JoystickMode'/></TAutomationDevice>"
      "<TPositionDevice Name='Wheel' DBDeviceName='FilterWheelEmission'><TPosition DBFieldName='Position'/>"
      "<TAutomationField DBFieldName='FilterNames'/></TPositionDevice>"
      "<TAutomationDevice Name='Det' DBDeviceName='Detector1'><TAutomationField DBFieldName='Name'/>"
      "</TAutomationDevice>");
  AFld("Stage", 0).SetValue(0.1, 0);
  AFld("Wheel", 0).SetValue(int64_t{2}, 0);
  pugi::xml_document doc;
  for (const char* name : {"Stage", "Wheel", "Det"}) ADev(name).PutValuesToXML(doc.append_child("Device"));
  EXPECT_EQ(test::Compact(doc),
            "<Device Name=\"Stage\" DBDeviceName=\"SampleStage\">"
            "<Field DBFieldName=\"Speed\" Value=\"0.100000001490116\"/>"
            "<Field DBFieldName=\"JoystickMode\" Value=\"True\"/></Device>"
            "<Device Name=\"Wheel\" DBDeviceName=\"FilterWheelEmission\">"
            "<Field DBFieldName=\"Position\" Value=\"2\" ValueString=\"582/75\"/></Device>"
            "<Device Name=\"Det\" DBDeviceName=\"Detector1\"><Field DBFieldName=\"Name\" "
            "Value=\"SPAD\"/></Device>");
  // A position beyond its names has no name to write.
  AFld("Wheel", 0).SetFValue(int64_t{7});
  pugi::xml_document beyond;
  ADev("Wheel").PutValuesToXML(beyond.append_child("Device"));
  EXPECT_EQ(beyond.first_child().first_child().attribute("ValueString"), pugi::xml_attribute());
}

TEST_F(RealLibrary, TheConfigurationIsWrittenBackWithTheLibraryNames) {
  const std::string config =
      "<TAutomationDevice Name=\"Shutter\" Label=\"\" Left=\"0\" Top=\"0\" Image=\"\" "
      "DBDeviceName=\"Shutters\">"
      "<TEnabled DBFieldName=\"Excitation\"/></TAutomationDevice>"
      "<TAutomationDevice Name=\"Later\" Label=\"\" Left=\"0\" Top=\"0\" Image=\"\" "
      "DBDeviceName=\"NotConnectedYet\">"
      "<TAutomationField DBFieldName=\"Power\"/></TAutomationDevice>"
      "<TAutomationDevice Name=\"Focus\" Label=\"\" Left=\"0\" Top=\"0\" Image=\"\" "
      "DBDeviceName=\"FocusDrive\">"
      "<TAutomationField DBFieldName=\"Renamed\"/></TAutomationDevice>";
  Load(config);
  // The names of a device or field the library does not serve this time are kept.
  EXPECT_EQ(Saved(),
            "<TContainer Name=\"System\" Label=\"System\" Left=\"0\" Top=\"0\">" + config + "</TContainer>");
}

TEST_F(RealLibrary, AClickTogglesAWritableBooleanMainField) {
  Load(
      "<TAutomationDevice Name='Shutter' DBDeviceName='Shutters'><TEnabled DBFieldName='Excitation'/>"
      "</TAutomationDevice>"
      "<TAutomationDevice Name='Focus' DBDeviceName='FocusDrive'><TAutomationField DBFieldName='Retracted'/>"
      "</TAutomationDevice>");
  ADev("Shutter").LeftMouseDown({5, 6});
  EXPECT_EQ(AFld("Shutter", 0).Value(), TVariant(true));
  EXPECT_EQ(AFld("Shutter", 0).FieldState(), fsUpdating);
  EXPECT_GE(AFld("Shutter", 0).RequestID(), 0) << "written at once";
  EXPECT_EQ(ADev("Shutter").LeftClickPnt(), (TPoint{5, 6}));
  ADev("Focus").LeftMouseDown({1, 1});
  EXPECT_EQ(AFld("Focus", 0).Value(), TVariant(true)) << "read-only";
  EXPECT_EQ(AFld("Focus", 0).FieldState(), fsCurrent);
}

TEST_F(RealLibrary, TheMenuOffersReinitWhichAMissingDeviceRefuses) {
  RecordingUI ui;
  Load(
      "<TAutomationDevice Name='Driver' DBDeviceName='Morvi2'><TAutomationField DBFieldName='Frequency'/>"
      "</TAutomationDevice><TAutomationDevice Name='Loose'/>");
  ASSERT_EQ(ADev("Driver").PopupMenu().size(), 1u);
  EXPECT_EQ(ADev("Driver").PopupMenu()[0].Caption, "Reinit");
  ADev("Driver").RightMouseDown({300, 200});
  ASSERT_EQ(ui.Menus.size(), 1u);
  EXPECT_EQ(ui.Menus[0].second, (TPoint{300, 200}));
  ADev("Driver").PopupMenu()[0].OnClick();
  EXPECT_EQ(ui.Messages, std::vector<std::string>{"Device can not be reinitialized"});
  EXPECT_TRUE(ADev("Loose").PopupMenu().empty()) << "an unbound device has no menu";
  ADev("Loose").RightMouseDown({1, 1});
  EXPECT_EQ(ui.Menus.size(), 1u);
}

TEST_F(RealLibrary, TheFieldDialogOpensOnlyForADeviceWithFieldsInAContainer) {
  RecordingUI ui;
  Load(
      "<TContainer Name='U'><TAutomationDevice Name='Shutter' DBDeviceName='Shutters'>"
      "<TEnabled DBFieldName='Excitation'/></TAutomationDevice>"
      "<TAutomationDevice Name='Empty' DBDeviceName='Pinhole'/>"
      "<TAutomationDevice Name='Driver' DBDeviceName='Morvi2'><TAutomationField DBFieldName='Mode'/>"
      "</TAutomationDevice></TContainer>");
  for (const char* name : {"Shutter", "Empty", "Driver"}) ADev(name).ShowFieldDialog();
  EXPECT_EQ(ui.Dialogs, std::vector<TAutomationDevice*>{&ADev("Shutter")}) << "no fields; in error";
}

TEST_F(RealLibrary, SetValueAndWaitEndsWhenTheLibraryReportsTheWriteDone) {
  Load(
      "<TAutomationDevice Name='Shutter' DBDeviceName='Shutters'><TEnabled DBFieldName='Excitation'/>"
      "</TAutomationDevice>");
  EXPECT_TRUE(AFld("Shutter", 0).SetValueAndWait(true, kTransactionTimeoutMs));
  EXPECT_LE(FClock.Rounds, 2) << "a simulated device finishes at once";
}

TEST_F(FakeLibrary, SetValueAndWaitGivesUpAfterItsTimeOrEndsOnTheFieldsOwnMessage) {
  ASSERT_NO_FATAL_FAILURE(LoadShutter(*FLibrary));
  TAutomationField& field = AFld("Shutter", 0);
  const uint64_t start = FClock.Now;
  EXPECT_FALSE(field.SetValueAndWait(true, 1000)) << "the request never finishes";
  EXPECT_GT(FClock.Now - start, 1000u);
  EXPECT_LE(FClock.Now - start, 1025u);

  // The field's change message arrives while the wait processes the window messages.
  test::SimulatedClock clock;
  clock.Now = 5000;
  bool delivered = false;
  TGUIWait wait{[&] { return clock.Now; },
                [&](uint32_t ms) {
                  clock.Now += ms;
                  if (clock.Now > 5100 && !delivered) {
                    delivered = true;
                    field.SetMessage(ChangeMessage("Shutters", "Excitation", false, field.RequestID())->Rec);
                  }
                }};
  SetAutomationWait(&wait);
  EXPECT_TRUE(field.SetValueAndWait(false, 600000));
  EXPECT_TRUE(delivered);
  EXPECT_LT(clock.Now, 5200u);
  SetAutomationWait(&FClock.Wait);
}

TEST_F(FakeLibrary, FailingReadsAreLoggedEachAndReportedOnce) {
  for (const char* name : {"A", "B", "C"}) {
    FakeAutoDevice& device = FLibrary->AddDevice(name);
    FakeAutomationLibrary::AddField(device, "On", vtBool);
    FakeAutomationLibrary::AddField(device, "Level", vtFloat);
  }
  FLibrary->Bind();
  ReadRegistry();
  FLibrary->State().ReadResult = -7;
  RecordingUI ui;
  std::string config;
  for (const char* name : {"A", "B", "C"})
    config +=
        std::string("<TAutomationDevice Name='") + name + "' DBDeviceName='" + name +
        "'><TAutomationField DBFieldName='On'/><TAutomationField DBFieldName='Level'/></TAutomationDevice>";
  Load(config);
  EXPECT_TRUE(ui.Messages.empty()) << "no box while the configuration is read";
  ASSERT_TRUE(test::EventsUntil([&] { return !ui.Messages.empty(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(ui.Messages,
            std::vector<std::string>{"6 device values could not be read (the log lists them all). "
                                     "The first: A -> On: Fake error -7"});
  const auto lines = FLibrary->Read<std::vector<std::string>>([](auto& s) { return s.LogLines; });
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[5], "TAutomationField.GetValue: C -> Level: Fake error -7");

  // A later failure on its own is told on its own.
  AFld("B", 1).GetValue(-1);
  ASSERT_TRUE(test::EventsUntil([&] { return ui.Messages.size() == 2; }));
  EXPECT_EQ(ui.Messages[1], "B -> Level: Fake error -7");
}

TEST_F(FakeLibrary, ReinitKeepsTheFieldValuesOfADeviceThatRuns) {
  FakeAutoDevice& laser = FLibrary->AddDevice("Laser");
  FakeAutomationLibrary::AddField(laser, "Power", vtFloat, 0, 100).Float = 12.5f;
  FakeAutomationLibrary::AddField(laser, "On", vtBool);
  FakeAutoDevice& late = FLibrary->AddDevice("Late", dsInitOmitted);
  FakeAutomationLibrary::AddField(late, "Power", vtFloat);
  FLibrary->Bind();
  ReadRegistry();
  RecordingUI ui;
  Load(
      "<TCountingDevice Name='L' DBDeviceName='Laser'><TAutomationField DBFieldName='Power'/>"
      "<TAutomationField DBFieldName='On'/></TCountingDevice>"
      "<TCountingDevice Name='Late' DBDeviceName='Late'><TAutomationField "
      "DBFieldName='Power'/></TCountingDevice>"
      "<TCountingDevice Name='AlsoLate' DBDeviceName='Late'/>");
  ADev("L").OnReinitClick();
  EXPECT_EQ(FLibrary->Read<std::vector<int32_t>>([](auto& s) { return s.InitDevices; }),
            std::vector<int32_t>{0});
  EXPECT_EQ(ui.Messages, std::vector<std::string>{"Reinit for L (Laser) done."});
  EXPECT_EQ(FLibrary->Read<size_t>([](auto& s) { return s.Destroyed.size(); }), 1u)
      << "the values went back in one transaction";

  // A device whose initialisation had been omitted takes its new description.
  EXPECT_EQ(ADev("Late").ErrorString(), "DVDC\r\nInit\r\nomitted");
  const int finalizedBefore = dynamic_cast<TCountingDevice&>(ADev("AlsoLate")).Finalized;
  ADev("Late").OnReinitClick();
  EXPECT_EQ(ui.Messages.size(), 1u) << "no message on success";
  for (const char* name : {"Late", "AlsoLate"}) {
    EXPECT_FALSE(ADev(name).HasError()) << name;
    EXPECT_EQ(ADev(name).Status(), dsOk) << name;
  }
  EXPECT_EQ(dynamic_cast<TCountingDevice&>(ADev("AlsoLate")).Finalized, finalizedBefore + 1);

  FLibrary->State().InitDeviceResult = -5;
  ADev("L").OnReinitClick();
  EXPECT_EQ(ui.Messages.back(), "Error starting InitDevice for Device Laser Message: Fake error -5");
}

}  // namespace
}  // namespace vsk

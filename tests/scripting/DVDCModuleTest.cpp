// The device-control script module through scripts the editor runs: on the fake library of the
// automation tests (requests that keep running, failing reads, posted messages) and on the real
// library with the sample database. The library's messages reach the module's fields through the
// program's message dispatch. Every test runs in a process of its own (the module's list
// connects once per program run).
#include <QComboBox>
#include <QLabel>
#include <QTimer>

#include <chrono>
#include <cstring>

#include "instrument/startup/DeviceMessages.h"
#include "platform/Cp1252.h"
#include "scripting/DVDCClasses.h"
#include "scripting/gui/DeviceFrames.h"
#include "tests/instrument/BoundFakeLibrary.h"
#include "tests/instrument/RealDeviceControl.h"
#include "tests/instrument/automation/FakeAutomationState.h"
#include "tests/scripting/ScriptRunSupport.h"

namespace vsk {
namespace {

using dvdcscript::DVDCList;
using test::FakeAutoDevice;
using test::FakeAutoField;
using test::FakeAutomationState;
using test::TScriptCall;

const std::string kWrong = "'Error: Wrong parameters in function call'";

FakeAutoDevice& AddDevice(FakeAutomationState& s, const std::string& name, TDeviceStatus status = dsOk) {
  FakeAutoDevice& d = s.Devices.emplace_back();
  std::strncpy(d.Descriptor.Name, name.c_str(), sizeof d.Descriptor.Name - 1);
  std::strncpy(d.Descriptor.Caption, ("Caption of " + name).c_str(), sizeof d.Descriptor.Caption - 1);
  d.Descriptor.DeviceStatus = status;
  d.AfterInit = d.Descriptor;
  d.AfterInit.DeviceStatus = dsOk;
  return d;
}

FakeAutoField& AddField(FakeAutoDevice& d, const std::string& name, TValueType type, float min = 0,
                        float max = 10) {
  FakeAutoField& f = d.Fields.emplace_back();
  std::strncpy(f.Descriptor.Name, name.c_str(), sizeof f.Descriptor.Name - 1);
  std::strncpy(f.Descriptor.FLabel, ("Label of " + name).c_str(), sizeof f.Descriptor.FLabel - 1);
  f.Descriptor.ValueType = type;
  f.Descriptor.MinIndex = f.Descriptor.MaxIndex = -1;
  f.Descriptor.MinValue = min;
  f.Descriptor.MaxValue = max;
  f.Descriptor.OoM = 1;
  d.Descriptor.NumFields = d.AfterInit.NumFields = static_cast<int32_t>(d.Fields.size());
  return f;
}

// A change message of one field as the library posts it.
std::unique_ptr<test::FakeAutoMessage> Change(const std::string& device, const std::string& field,
                                              int32_t value) {
  auto m = std::make_unique<test::FakeAutoMessage>();
  m->Device = device;
  m->Field = field;
  m->Value.resize(4);
  std::memcpy(m->Value.data(), &value, 4);
  m->Rec.MsgType = mtFieldChange;
  m->Rec.Device = m->Device.data();
  m->Rec.Field = m->Field.data();
  m->Rec.ArrayIndex = -1;
  m->Rec.VType = vtInt;
  m->Rec.VSize = 4;
  m->Rec.Value = m->Value.data();
  return m;
}

// The editor with the program's message dispatch: the polling thread, the module's handler and a
// GUI timer that dispatches as the program's does, so that waits in scripts see the messages.
class DVDCModuleTest : public test::ScriptEditorTest {
 protected:
  void SetUp() override {
    CreateMessageBox();
    StartMessageBox();
    dvdcscript::RegisterDVDCMessages();
    test::ScriptEditorTest::SetUp();
    Dispatch.setInterval(5);
    QObject::connect(&Dispatch, &QTimer::timeout, [] { CheckForDVDCMessages(); });
    Dispatch.start();
    DVDCList().OnDeviceBusy = [this](dvdcscript::TDVDCDeviceList*) { ++BusyEvents; };
  }
  void TearDown() override {
    Dispatch.stop();
    Editor.reset();
    test::ScriptEditorTest::TearDown();
    dvdcscript::RemoveDVDCMessages();
    KillMessageBox();
    DestroyMessageBox();
    DVDCList().OnDeviceBusy = nullptr;
  }
  size_t LogCount(const std::string& text) const {
    size_t n = 0;
    for (const auto& l : Log) n += l.second == text;
    return n;
  }

  QTimer Dispatch;
  int BusyEvents = 0;
};

// The fake library with a filter wheel and the devices that must not or need not be listed.
class DVDCFakeModule : public DVDCModuleTest {
 protected:
  void SetUp() override {
    {
      FakeAutomationState& s = Fake.State();
      std::lock_guard lock(s.Lock);
      s.Devices.clear();
      FakeAutoDevice& wheel = AddDevice(s, "Wheel");
      AddField(wheel, "Position", vtInt, 1, 3).Int = 2;
      FakeAutoField& speed = AddField(wheel, "Speed", vtFloat);
      speed.Float = 1.5f;
      speed.Descriptor.IsReadOnly = 1;
      std::strcpy(speed.Descriptor.Prefix, "m");
      std::strcpy(speed.Descriptor.VUnit, "m/s");
      AddField(wheel, "Label", vtString).Text = Utf8ToCp1252("Gr\xC3\xBCn");
      AddField(wheel, "Enabled", vtBool).Bool = true;
      FakeAutoField& names = AddField(wheel, "FilterNames", vtString);
      names.Descriptor.IsArray = 1;
      std::strcpy(names.Descriptor.ArrayIndex, "Position");
      names.Descriptor.MinIndex = 1;
      names.Descriptor.MaxIndex = 3;
      names.Entries = {{1, "Red"}, {2, "Green"}, {3, "Blue"}};
      AddDevice(s, "Broken", dsError);
      AddDevice(s, "Gone", dsMissing);
      AddField(AddDevice(s, "Omitted", dsInitOmitted), "A", vtInt);
      AddField(AddDevice(s, "Twin"), "First", vtInt);
      AddField(AddDevice(s, "Twin"), "Second", vtInt);
      s.ReadResult = s.WriteResult = s.StartResult = s.InitDeviceResult = 0;
      s.FinishAtOnce = false;
      s.NextRequest = 100;
      s.NextHandle = 0x1000;
      s.Running.clear();
      s.Transactions.clear();
      s.Queue.clear();
    }
    // Loaded before the message thread starts polling it: a load while it polls races.
    Fake.Bind();
    DVDCModuleTest::SetUp();
  }
  void TearDown() override {
    DVDCModuleTest::TearDown();
    CloseLib();
  }
  void Finish(int32_t request) {
    std::lock_guard lock(Fake.State().Lock);
    Fake.State().Running.erase(request);
  }
  void Post(std::unique_ptr<test::FakeAutoMessage> m) {
    std::lock_guard lock(Fake.State().Lock);
    Fake.State().Queue.push_back(std::move(m));
  }
  void BindAndConnect() { Connect(); }
  // Runs the GUI's events until `done` holds (the dispatch included); false after 5 s.
  static bool EventsUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
  }
  dvdcscript::TDVDCFieldEntry& Position() { return *DVDCList().GetFieldByName("Wheel", "Position"); }
  static TFieldFrame* FrameOf(const dvdcscript::TDVDCFieldEntry& f) {
    return dynamic_cast<TFieldFrame*>(f.FieldFrame());
  }

  test::BoundFakeLibrary<FakeAutomationState> Fake{"fake_dvdc_automation", "Fake_AutomationState"};
};

TEST_F(DVDCFakeModule, CallsAnswerAsTheTableSays) {
  BindAndConnect();
  CheckCalls(
      "import orvel_dvdc as d",
      {
          {"d.get_version(1, 2)", "'1.0'"},
          {"d.get_device_names(7)", "('', ['Wheel', 'Omitted', 'Twin', 'Twin'])"},
          {"d.get_device_info('Wheel')",
           "('', {'name': 'Wheel', 'label': 'Caption of Wheel', 'status': 'dsOk', 'last_error_code': 0, "
           "'num_params': 5})"},
          {"d.get_device_info('Broken')", "('Error: Device not found', None)"},
          {"d.get_device_info()", "(" + kWrong + ", None)"},
          // The array fields come first.
          {"d.get_param_names('Wheel')", "('', ['FilterNames', 'Position', 'Speed', 'Label', 'Enabled'])"},
          {"d.get_param_names('Twin')", "('', ['First'])"},
          {"d.get_param_info('Wheel', 'Position')",
           "('', {'name': 'Position', 'label': 'Label of Position', 'type': 'vtInt', 'read_only': False, "
           "'min': 1.0, 'max': 3.0, 'unit': '', 'value_names': ['Red', 'Green', 'Blue']})"},
          {"(d.get_param_info('Wheel', 'Speed')[1]['unit'], d.get_param_info('Wheel', "
           "'Speed')[1]['read_only'])",
           "('mm/s', True)"},
          {"d.get_param_info('Wheel', 'Label')[1]['value_names']", "[]"},
          {"d.get_param_info('Wheel', 'Nope')", "('Error: Parameter not found', None)"},
          {"d.get_param_info('Nope', 'Nope')", "('Error: Device not found', None)"},
          {"d.get_value('Wheel', 'Position', -1)", "('', 2)"},
          {"d.get_value('Wheel', 'FilterNames', 2)", "('', 'Green')"},
          {"d.get_value('Wheel', 'Speed', -1)", "('', 1.5)"},
          {"d.get_value('Wheel', 'Label', -1)", "('', 'Grün')"},
          {"d.get_value('Wheel', 'Enabled', -1)", "('', True)"},
          {"d.get_value('Wheel', 'Position')", "(" + kWrong + ", None)"},
          {"d.set_value_as_string('Wheel', 'Position', -1, '3', None)", "('', 100)"},
          {"d.set_value_as_string('Wheel', 'Nope', -1, '3', None)", "('Error: Parameter not found', None)"},
          {"d.set_value_as_string('Wheel', 'Position', -1, '3', 'x')", "(" + kWrong + ", None)"},
          {"d.create_transaction(5)", "('', 4096)"},
          {"d.set_value_as_string('Wheel', 'Label', -1, 'Blau', 4096)", "('', -1)"},
          {"d.start_transaction(None)", "(" + kWrong + ", -1)"},
          {"d.start_transaction(4096)", "('', 101)"},
          {"d.start_transaction(99)", "('Fake error -13', -1)"},
          {"d.destroy_transaction(4096)", "''"},
          {"d.destroy_transaction(None)", "'Fake error -13'"},
          {"d.get_device_info('Omitted')[1]['status']", "'dsInitOmitted'"},
          {"d.reinit_device('Omitted')", "''"},
          {"d.get_device_info('Omitted')[1]['status']", "'dsOk'"},
          {"d.reinit_device('Broken')", "'Error: Device not found'"},
      });
  EXPECT_EQ(LogCount("DVDC (get_device_info): Error: Device not found"), 1u);
  EXPECT_EQ(LogCount("DVDC (start_transaction): Error: Wrong parameters in function call"), 1u);
  EXPECT_EQ(LogCount("DVDC (destroy_transaction): Fake error -13"), 1u);
  for (const auto& l : Log) EXPECT_EQ(l.first, psError) << l.second;
  {
    std::lock_guard lock(Fake.State().Lock);
    const auto& w = Fake.State().Writes;
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].Value, "3");
    EXPECT_EQ(w[1].Transaction, 0x1000u);
    EXPECT_EQ(Fake.State().Destroyed, (std::vector<uint64_t>{0x1000, 0}));
  }
  // A written field is not current until the library reports it.
  EXPECT_FALSE(Position().ValueState());
  EXPECT_EQ(DVDCList().FieldWasSetList().Items().size(), 2u);
}

TEST_F(DVDCFakeModule, TheSideBarShowsTheDevicesAndAnIndexFieldWithItsNames) {
  BindAndConnect();
  auto* page = Editor->pctl_Sidebar->widget(0)->findChild<TMultiDevicesFrame*>();
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->ComboBox1->count(), 4);
  EXPECT_EQ(page->ComboBox1->itemText(0), "Wheel");
  ASSERT_EQ(page->DeviceFrames().size(), 4u);
  // One frame per non-array field; the position chooses among the array's names.
  const auto& wheel = DVDCList().GetDeviceByName("Wheel")->DVDCFieldList();
  EXPECT_EQ(wheel[0]->FieldFrame(), nullptr);
  for (size_t i = 1; i < wheel.size(); ++i) EXPECT_NE(wheel[i]->FieldFrame(), nullptr) << i;
  auto* frame = FrameOf(Position());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->parentWidget(), page->DeviceFrames()[0]->FieldFrameParent());
  EXPECT_EQ(frame->FieldName(), "Position");
  EXPECT_EQ(frame->ValueProps().ValueType, vtfIndex);
  EXPECT_EQ(frame->ValueProps().ArrayValues, (std::vector<std::string>{"Red", "Green", "Blue"}));
  EXPECT_EQ(FrameOf(*DVDCList().GetFieldByName("Wheel", "Speed"))->ValueProps().VUnit, "mm/s");
  // The drop-down counts from 0, the wheel's positions from 1.
  ASSERT_NE(frame->FIndexEdit, nullptr);
  EXPECT_EQ(frame->FIndexEdit->currentText(), "Green");
  // A change from the side bar goes to the library at once, outside the scripts' wait list.
  page->DeviceFrames()[0]->Expande();
  frame->FIndexEdit->setFocus();
  QTest::keyClick(frame->FIndexEdit, Qt::Key_Down);
  {
    std::lock_guard lock(Fake.State().Lock);
    ASSERT_EQ(Fake.State().Writes.size(), 1u);
    EXPECT_EQ(Fake.State().Writes[0].Value, "3");
  }
  EXPECT_FALSE(Position().ValueState());
  EXPECT_TRUE(DVDCList().FieldWasSetList().Items().empty());
  Post(Change("Wheel", "Position", 3));
  EXPECT_TRUE(EventsUntil([&] { return Position().ValueState(); }));
  EXPECT_EQ(std::get<int64_t>(Position().Value()), 3);
  EXPECT_EQ(frame->FIndexEdit->currentText(), "Blue");
  // Without the editor the messages still reach the entries, and no frame of it.
  Editor.reset();
  Post(Change("Wheel", "Position", 1));
  EXPECT_TRUE(EventsUntil([&] { return std::get<int64_t>(Position().Value()) == 1; }));
  EXPECT_EQ(Position().FieldFrame(), nullptr);
}

TEST_F(DVDCFakeModule, AWaitWithoutTimeAnswersAtOnceAndDoneOnlyWhenTheFieldReported) {
  BindAndConnect();
  CheckCalls("import orvel_dvdc as d",
             {
                 {"d.set_value_as_string('Wheel', 'Position', -1, '3', None)", "('', 100)"},
                 {"d.wait_until_done(100, 0)", "('', False)"},
                 {"d.wait_until_done(100, 0)", "('', False)"},
             });
  EXPECT_EQ(DVDCList().FieldWasSetList().Items().size(), 1u);
  EXPECT_EQ(BusyEvents, 0);
  Finish(100);
  Post(Change("Wheel", "Position", 3));
  ASSERT_TRUE(EventsUntil([&] { return Position().ValueState(); }));
  CheckCalls("import orvel_dvdc as d",
             {
                 {"d.wait_until_done(100, 0)", "('', True)"},
                 // An id the library does not know counts as done; nothing was written since.
                 {"d.wait_until_done(12345, 0)", "('', True)"},
             });
  EXPECT_TRUE(DVDCList().FieldWasSetList().Items().empty());
  EXPECT_EQ(BusyEvents, 2);
}

TEST_F(DVDCFakeModule, ADoneRequestWhoseFieldNeverReportsIsNamedNotDone) {
  BindAndConnect();
  // The request finishes at once, the field reports nothing within the time-out.
  {
    std::lock_guard lock(Fake.State().Lock);
    Fake.State().FinishAtOnce = true;
  }
  CheckCalls(
      // The time-out counts from the write, so the clock starts before it: a loaded machine may
      // take a while between the write and the script's next line.
      "import orvel_dvdc as d, time\nt = time.time()\nd.set_value_as_string('Wheel', 'Position', -1, "
      "'3', None)",
      {
          {"d.wait_until_done(100, 300)",
           "('Error: Request done, but no new value was reported for Wheel.Position', False)"},
          {"time.time() - t >= 0.29", "True"},
      });
  EXPECT_FALSE(Position().ValueState());
  EXPECT_TRUE(DVDCList().FieldWasSetList().Items().empty());
  EXPECT_EQ(
      LogCount(
          "DVDC (wait_until_done): Error: Request done, but no new value was reported for Wheel.Position"),
      1u);
  {
    std::lock_guard lock(Fake.State().Lock);
    Fake.State().FinishAtOnce = false;
  }
  // A field that reports while the wait runs ends it; -1 is a wait without limit, which only the
  // report ends.
  QTimer::singleShot(50, Editor.get(), [&] {
    Finish(101);
    Post(Change("Wheel", "Position", 1));
  });
  CheckCalls("import orvel_dvdc as d\nd.set_value_as_string('Wheel', 'Position', -1, '1', None)",
             {
                 {"d.wait_until_done(101, -1)", "('', True)"},
             });
  EXPECT_TRUE(Position().ValueState());
  EXPECT_EQ(std::get<int64_t>(Position().Value()), 1);
}

TEST_F(DVDCFakeModule, FailedReadsLeaveTheValueNotCurrentAndReachTheScript) {
  {
    std::lock_guard lock(Fake.State().Lock);
    Fake.State().ReadResult = -5;
  }
  BindAndConnect();
  ASSERT_TRUE(DVDCList().IsConnected());
  EXPECT_FALSE(Position().ValueState());
  // The side bar draws the name of a value not known to be the device's in red.
  auto* page = Editor->pctl_Sidebar->widget(0)->findChild<TMultiDevicesFrame*>();
  ASSERT_NE(page, nullptr);
  page->DeviceFrames()[0]->Expande();
  auto* frame = FrameOf(Position());
  ASSERT_NE(frame, nullptr);
  // Names of the array elements that could not be read say so.
  EXPECT_EQ(frame->ValueProps().ArrayValues,
            (std::vector<std::string>{"Error (-5)", "Error (-5)", "Error (-5)"}));
  const QImage label = frame->lbl_Name->grab().toImage();
  int red = 0;
  for (int y = 0; y < label.height(); ++y)
    for (int x = 0; x < label.width(); ++x) {
      const QColor c = label.pixelColor(x, y);
      red += c.red() > 150 && c.green() < 100 && c.blue() < 100;
    }
  EXPECT_GT(red, 0);
  CheckCalls("import orvel_dvdc as d",
             {
                 {"d.get_value('Wheel', 'Position', -1)", "('Fake error -5', None)"},
                 // The dictionary as far as it was filled stays beside the failed read of the names.
                 {"d.get_param_info('Wheel', 'Position')",
                  "('Fake error -5', {'name': 'Position', 'label': 'Label of Position', 'type': 'vtInt', "
                  "'read_only': False, 'min': 1.0, 'max': 3.0, 'unit': ''})"},
             });
  {
    std::lock_guard lock(Fake.State().Lock);
    Fake.State().ReadResult = 0;
  }
  Position().UpdateFieldValue();
  EXPECT_TRUE(Position().ValueState());
}

TEST_F(DVDCFakeModule, AnAbortEndsAWaitWithoutLimit) {
  BindAndConnect();
  // The write never ends on the fake: without the abort, the run would not return.
  QTimer::singleShot(150, Editor.get(), [&] { QTest::mouseClick(Editor->btn_Abort, Qt::LeftButton); });
  const QStringList lines =
      Run("import orvel_dvdc as d\nd.set_value_as_string('Wheel', 'Position', -1, '3', None)\n"
          "print('>', d.wait_until_done(100, -1))\n");
  EXPECT_FALSE(lines.join('\n').contains("> ")) << lines.join('\n').toStdString();
  EXPECT_FALSE(Editor->ScriptIsRunning());
}

TEST_F(DVDCModuleTest, WithoutTheLibraryNoModuleIsMade) {
  Connect();
  EXPECT_FALSE(DVDCList().IsConnected());
  std::string msg;
  EXPECT_FALSE(DVDCList().Init(msg));
  EXPECT_EQ(msg, "DVDC_GetInitalizationStatus returned with error: DVDeviceControl.so not loaded");
  const QStringList lines = Run("import orvel_dvdc\n");
  EXPECT_TRUE(lines.join('\n').contains("No module named 'orvel_dvdc'")) << lines.join('\n').toStdString();
}

// The real library on the sample database, its water monitor's node reporting an error and its
// laser drivers missing.
class DVDCRealModule : public DVDCModuleTest {
 protected:
  void SetUp() override {
    std::string bus = test::ReadFileText(std::filesystem::path(VSK_BIN_DIR) / "DVDevice.cansim");
    const std::string water = "serial = 52029\n";
    const size_t at = bus.find(water);
    ASSERT_NE(at, std::string::npos);
    bus.insert(at + water.size(), "status = 2\n");
    test::WriteText(Bus / "Faulty.cansim", bus);
    ::setenv("VESKARON_CAN_SIMULATION", (Bus / "Faulty.cansim").c_str(), 1);
    ::unsetenv("VESKARON_MORVI2_SIM");
    ASSERT_NO_FATAL_FAILURE(test::StartRealDeviceControl());
    DVDCModuleTest::SetUp();
  }
  void TearDown() override {
    DVDCModuleTest::TearDown();
    CloseLib();
  }
  test::TTempFolder Bus;
};

TEST_F(DVDCRealModule, DevicesInErrorAreLeftOutAndAWriteIsWaitedFor) {
  Connect();
  CheckCalls("import orvel_dvdc as d",
             {
                 {"'Watermonitor' in d.get_device_names()[1]", "False"},
                 {"'Morvi2' in d.get_device_names()[1]", "False"},
                 {"d.get_device_names()[1][:3]", "['SampleStage', 'FocusDrive', 'Shutters']"},
                 {"d.get_param_names('FilterTurret')[1][0]", "'PositionNames'"},
                 {"len(d.get_param_info('FilterTurret', 'Position')[1]['value_names'])", "6"},
                 {"d.get_param_info('FilterTurret', 'Position')[1]['value_names'] == "
                  "[d.get_value('FilterTurret', 'PositionNames', i)[1] for i in range(1, 7)]",
                  "True"},
                 {"d.get_param_info('Watermonitor', 'Position')", "('Error: Device not found', None)"},
             });
  CheckCalls(
      "import orvel_dvdc as d\nold = d.get_value('FilterTurret', 'Position', -1)[1]\nnew = 3 if old != 3 "
      "else 4\n"
      "e, r = d.set_value_as_string('FilterTurret', 'Position', -1, str(new), None)",
      {
          {"e", "''"},
          {"d.wait_until_done(r, 600000)", "('', True)"},
          {"d.get_value('FilterTurret', 'Position', -1)[1] == new", "True"},
          {"d.wait_until_done(r, 0)", "('', True)"},
      });
  EXPECT_TRUE(DVDCList().GetFieldByName("FilterTurret", "Position")->ValueState());
}

}  // namespace
}  // namespace vsk

#pragma once
// Shared by the automation tests and their windows: a tree of automation devices built from a
// configuration against the real device-control library on the sample database or against the
// fake one, the fake's scripting (devices, running requests, posted messages), host messages
// made up by the test, the route of the library's messages to the fields through the program's
// message dispatch, and recorders of what the layer shows the user.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "foundation/DVDCImport.h"
#include "foundation/HelpFeed.h"
#include "instrument/automation/AutomationDevice.h"
#include "instrument/automation/DeviceWriter.h"
#include "instrument/automation/Transactions.h"
#include "instrument/automation/WheelDevices.h"
#include "instrument/startup/DeviceMessages.h"
#include "platform/Cp1252.h"
#include "tests/foundation/RecordingFeed.h"
#include "tests/instrument/BoundFakeLibrary.h"
#include "tests/instrument/RealDeviceControl.h"
#include "tests/instrument/automation/FakeAutomationState.h"
#include "tests/instrument/model/ModelFixture.h"
#include "tests/platform/TempFolder.h"

namespace vsk::test {

// The cap of every wait: minutes, for a loaded machine; a wait ends as soon as its condition holds.
inline constexpr auto kAutomationDeadline = std::chrono::minutes(10);

// Runs the GUI thread's events until `done` holds; false when the deadline passed first.
inline bool EventsUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kAutomationDeadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Sends what the device writer has queued and takes its answers in: afterwards the fields and
// the library stand as a write on the caller's thread leaves them.
inline void SendQueuedWrites() {
  DeviceWriter().Flush();
  QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
}

// A host message as the library hands it over.
struct HostMessage {
  TDVDCMessage Rec{};
  std::string Device;
  std::string Field;
  std::vector<uint8_t> Value;
};

inline std::unique_ptr<HostMessage> MakeMessage(TMsgType type, const std::string& device,
                                                const std::string& field, int32_t requestID) {
  auto m = std::make_unique<HostMessage>();
  m->Device = Utf8ToCp1252(device);
  m->Field = Utf8ToCp1252(field);
  m->Rec.MsgType = type;
  m->Rec.RequestID = requestID;
  m->Rec.Device = m->Device.data();
  m->Rec.Field = m->Field.data();
  m->Rec.ArrayIndex = -1;
  return m;
}
template <class T>
std::unique_ptr<HostMessage> ChangeMessage(const std::string& device, const std::string& field, T value,
                                           int32_t requestID) {
  auto m = MakeMessage(mtFieldChange, device, field, requestID);
  if constexpr (std::is_same_v<T, std::string>) {
    m->Rec.VType = ::vtString;
    const std::string ansi = Utf8ToCp1252(value);
    m->Value.assign(ansi.begin(), ansi.end());
    m->Value.push_back(0);
  } else {
    const int32_t asInt = static_cast<int32_t>(value);
    const float asFloat = static_cast<float>(value);
    m->Rec.VType = std::is_same_v<T, bool> ? ::vtBool : std::is_floating_point_v<T> ? ::vtFloat : ::vtInt;
    m->Value.resize(4);
    std::memcpy(m->Value.data(), std::is_floating_point_v<T> ? static_cast<const void*>(&asFloat) : &asInt,
                4);
  }
  m->Rec.VSize = static_cast<int32_t>(m->Value.size());
  m->Rec.Value = m->Value.data();
  return m;
}

// What the instrument object does with the library's change, error and alarm messages: each goes
// to the automation field bound to its device and field.
inline void RouteToFields(void*, PDVDCMessage m) {
  if (m == nullptr || m->Device == nullptr || m->Field == nullptr) return;
  if (m->MsgType != mtFieldChange && m->MsgType != ::mtError && m->MsgType != mtAlarm) return;
  if (TDVDCFieldEntry* entry =
          GDVDCDeviceList.GetFieldByName(Cp1252ToUtf8(m->Device), Cp1252ToUtf8(m->Field)))
    if (TAutomationField* field = entry->AutomationField()) field->SetMessage(*m);
}

// The windows of the automation layer as a headless test sees them.
class RecordingUI : public TAutomationUI {
 public:
  RecordingUI() { SetAutomationUI(this); }
  ~RecordingUI() override { SetAutomationUI(nullptr); }
  void ShowMessage(const std::string& Text) override { Messages.push_back(Text); }
  std::unique_ptr<TDeviceWindow> CreateFieldDialog(TAutomationDevice& Device) override {
    Dialogs.push_back(&Device);
    return nullptr;
  }
  void PopupMenu(TAutomationDevice& Device, TPoint ScreenPnt) override {
    Menus.emplace_back(&Device, ScreenPnt);
  }
  std::vector<std::string> Messages;
  std::vector<TAutomationDevice*> Dialogs;
  std::vector<std::pair<TAutomationDevice*, TPoint>> Menus;
};

// An automation device that counts the reactions of device classes.
class TCountingDevice : public TAutomationDevice {
 public:
  using TAutomationDevice::TAutomationDevice;
  void AfterFieldChange(TField*) override { ++AfterChanges; }
  void BeforeFieldChange(TField*, const TVariant&, uint64_t) override { ++BeforeChanges; }
  void Finalize() override { ++Finalized; }
  int AfterChanges = 0;
  int BeforeChanges = 0;
  int Finalized = 0;
};

// The fake library bound for one test with a fresh state.
class FakeAutomationLibrary : public BoundFakeLibrary<FakeAutomationState> {
 public:
  FakeAutomationLibrary() : BoundFakeLibrary("fake_dvdc_automation", "Fake_AutomationState") {
    FakeAutomationState& s = State();
    std::lock_guard lock(s.Lock);
    s.Devices.clear();
    s.ReadResult = s.WriteResult = s.StartResult = s.InitDeviceResult = 0;
    s.InitDevices.clear();
    s.FinishAtOnce = false;
    s.NextRequest = 100;
    s.Running.clear();
    s.Transactions.clear();
    s.Destroyed.clear();
    s.Writes.clear();
    s.StatusQueries = 0;
    s.StartThreads.clear();
    s.StartsAfterWrites.clear();
    s.Queue.clear();
    s.Popped.clear();
    s.LogLines.clear();
  }

  FakeAutoDevice& AddDevice(const std::string& name, ::TDeviceStatus status = ::dsOk, int32_t errorCode = 0) {
    FakeAutoDevice& d = State().Devices.emplace_back();
    std::strncpy(d.Descriptor.Name, name.c_str(), sizeof d.Descriptor.Name - 1);
    std::strncpy(d.Descriptor.Caption, ("Caption of " + name).c_str(), sizeof d.Descriptor.Caption - 1);
    d.Descriptor.DeviceStatus = status;
    d.Descriptor.LastErrorCode = errorCode;
    d.AfterInit = d.Descriptor;
    d.AfterInit.DeviceStatus = ::dsOk;
    return d;
  }
  static FakeAutoField& AddField(FakeAutoDevice& device, const std::string& name, ::TValueType type,
                                 float min = 0, float max = 10, TFieldType ftype = ftMain,
                                 bool readOnly = false) {
    FakeAutoField& f = device.Fields.emplace_back();
    std::strncpy(f.Descriptor.Name, name.c_str(), sizeof f.Descriptor.Name - 1);
    std::strncpy(f.Descriptor.FLabel, ("Label of " + name).c_str(), sizeof f.Descriptor.FLabel - 1);
    f.Descriptor.ValueType = type;
    f.Descriptor.FieldType = ftype;
    f.Descriptor.IsReadOnly = readOnly ? 1 : 0;
    f.Descriptor.MinIndex = -1;
    f.Descriptor.MaxIndex = -1;
    f.Descriptor.MinValue = min;
    f.Descriptor.MaxValue = max;
    f.Descriptor.OoM = 1;
    device.Descriptor.NumFields = static_cast<int32_t>(device.Fields.size());
    device.AfterInit.NumFields = device.Descriptor.NumFields;
    return f;
  }
  // A string array field of position names for `indexField`.
  static FakeAutoField& AddNames(FakeAutoDevice& device, const std::string& name,
                                 const std::string& indexField, int32_t first,
                                 const std::vector<std::string>& names) {
    FakeAutoField& f = AddField(device, name, ::vtString, 0, 0, ftHidden);
    f.Descriptor.IsArray = 1;
    std::strncpy(f.Descriptor.ArrayIndex, indexField.c_str(), sizeof f.Descriptor.ArrayIndex - 1);
    f.Descriptor.MinIndex = first;
    f.Descriptor.MaxIndex = first + static_cast<int32_t>(names.size()) - 1;
    for (size_t i = 0; i < names.size(); ++i) f.Entries[first + static_cast<int32_t>(i)] = names[i];
    return f;
  }

  // A message waiting in the library.
  void Post(std::unique_ptr<HostMessage> m) {
    auto fake = std::make_unique<FakeAutoMessage>();
    fake->Device = m->Device;
    fake->Field = m->Field;
    fake->Value = m->Value;
    fake->Rec = m->Rec;
    fake->Rec.Device = fake->Device.data();
    fake->Rec.Field = fake->Field.data();
    fake->Rec.Value = fake->Value.empty() ? nullptr : fake->Value.data();
    std::lock_guard lock(State().Lock);
    State().Queue.push_back(std::move(fake));
  }
  void PostFinished(int32_t requestID) { Post(MakeMessage(mtTransactionFinished, "", "", requestID)); }
  void Finish(int32_t requestID) {
    std::lock_guard lock(State().Lock);
    State().Running.erase(requestID);
  }
  template <class T>
  T Read(const std::function<T(FakeAutomationState&)>& read) {
    std::lock_guard lock(State().Lock);
    return read(State());
  }
  size_t WriteCount() {
    return Read<size_t>([](FakeAutomationState& s) { return s.Writes.size(); });
  }
  bool Queued() {
    return Read<bool>([](FakeAutomationState& s) { return !s.Queue.empty(); });
  }
};

// A tree of automation devices on the library bound by the test.
class AutomationTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    GDVDCDeviceList.Clear();
    AddAutomationClasses(FTable);
    FTable.Add<TCountingDevice>();
    FClock.Now = 100000;
    SetAutomationWait(&FClock.Wait);
  }
  void TearDown() override {
    FRoot.reset();
    FlushReadFailures();
    SetAutomationWait(nullptr);
    GDVDCDeviceList.Clear();
    ModelTest::TearDown();
    CloseLib();
  }

  // The real library on the sample database, its laser drivers missing; the registry read.
  void StartRealLibrary() {
    ScopedEnv noRack("VESKARON_MORVI2_SIM", nullptr);
    ASSERT_NO_FATAL_FAILURE(StartRealDeviceControl());
    ReadRegistry();
  }
  void ReadRegistry() {
    GArbFieldList.Clear();
    ASSERT_TRUE(GDVDCDeviceList.ReadDVDCDevices(FClock.Wait));
  }
  // One shutter device "Shutter" with its Boolean field on the fake library, bound and loaded.
  void LoadShutter(FakeAutomationLibrary& Library) {
    FakeAutoDevice& shutters = Library.AddDevice("Shutters");
    FakeAutomationLibrary::AddField(shutters, "Excitation", ::vtBool);
    Library.Bind();
    ASSERT_NO_FATAL_FAILURE(ReadRegistry());
    Load(
        "<TAutomationDevice Name='Shutter' DBDeviceName='Shutters'><TEnabled DBFieldName='Excitation'/>"
        "</TAutomationDevice>");
  }

  TAutomationDevice& ADev(const std::string& name) const {
    auto* device = dynamic_cast<TAutomationDevice*>(&Dev(name));
    if (device == nullptr) throw std::runtime_error(name + " is no automation device");
    return *device;
  }
  TAutomationField& AFld(const std::string& device, int32_t index) const {
    auto* field = dynamic_cast<TAutomationField*>(&Fld(device, index));
    if (field == nullptr) throw std::runtime_error("no automation field " + std::to_string(index));
    return *field;
  }

  SimulatedClock FClock;
};

// The program's message dispatch (polling thread, FIFO, handlers) with the route to the fields.
class MessageDispatch {
 public:
  MessageDispatch() {
    CreateMessageBox();
    StartMessageBox();
    RegisterAllDVDCMsgsEvent(TDVDCMsgEvent::Of<&RouteToFields>(), nullptr, -1);
  }
  ~MessageDispatch() {
    RemoveDVDCMsgsEvent(TDVDCMsgEvent::Of<&RouteToFields>(), nullptr);
    KillMessageBox();
    DestroyMessageBox();
  }
  // Dispatches until `done` holds; false when the deadline passed first.
  bool Until(const std::function<bool()>& done) {
    return EventsUntil([&] {
      CheckForDVDCMessages();
      return done();
    });
  }
};

}  // namespace vsk::test

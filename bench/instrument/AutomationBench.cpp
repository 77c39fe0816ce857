// A burst of 1,000 value changes through the real device-control library to the automation
// fields of 200 devices, dispatched as the program dispatches device messages (polling thread,
// FIFO, handlers on the GUI thread), with the repaints of the open block diagram they cause.
// Each field message repaints its device's diagram at once only when the device's last repaint
// is 500 ms old, else once more when its paint timer fires. Beside it, in the same run: the
// library's writes and the transport of their messages alone, and the same 1,000 changes each
// repainting at once, as they would without the throttle.

#include <benchmark/benchmark.h>

#include <QTimer>

#include <chrono>
#include <cstdio>
#include <thread>

#include "bench/BenchMain.h"
#include "bench/instrument/BenchLibrary.h"
#include "foundation/DVDCImport.h"
#include "instrument/automation/AutomationDevice.h"
#include "instrument/model/Container.h"
#include "instrument/model/DVDCDeviceList.h"
#include "instrument/startup/DeviceMessages.h"
#include "platform/Cp1252.h"

namespace vsk {
namespace {

constexpr int kUnits = 10;
constexpr int kDevicesPerUnit = 20;
constexpr int kDevices = kUnits * kDevicesPerUnit;
constexpr int kChanges = 1000;

std::string DeviceName(int d) {
  char name[16];
  std::snprintf(name, sizeof name, "Device%03d", d);
  return name;
}

std::string Database() {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<DVDCDatabase Version=\"1.0\">\n";
  for (int d = 0; d < kDevices; ++d)
    xml += "<Device Name=\"" + DeviceName(d) + "\" Label=\"Device " + std::to_string(d) +
           "\" DeviceType=\"TDeviceEntry\" Serial=\"" + std::to_string(7000 + d) +
           "\"><Fields>"
           "<Field ParamID=\"1\" Name=\"Value\" Label=\"Value\" type=\"Int\" ftype=\"Main\" Value=\"0\" "
           "MinValue=\"0\" MaxValue=\"1000000\" Digits=\"0\"/>"
           "<Field ParamID=\"2\" Name=\"On\" Label=\"On\" type=\"Bool\" ftype=\"Main\" Value=\"False\"/>"
           "</Fields></Device>\n";
  return xml + "</DVDCDatabase>\n";
}

// Ten units of 20 devices (4 × 5), each device with its two fields and a path to the next.
std::string Configuration() {
  std::string xml = "<TContainer Name=\"System\" Label=\"System\">";
  for (int u = 0; u < kUnits; ++u) {
    xml += "<TContainer Name=\"Unit" + std::to_string(u) + "\" Label=\"Unit " + std::to_string(u) +
           "\" Left=\"" + std::to_string(12 + (u % 5) * 264) + "\" Top=\"" +
           std::to_string(12 + (u / 5) * 348) + "\">";
    for (int i = 0; i < kDevicesPerUnit; ++i) {
      const int d = u * kDevicesPerUnit + i;
      xml += "<TAutomationDevice Name=\"" + DeviceName(d) + "\" Left=\"" + std::to_string(12 + (i % 4) * 60) +
             "\" Top=\"" + std::to_string(36 + (i / 4) * 60) + "\" DBDeviceName=\"" + DeviceName(d) + "\">";
      if (i + 1 < kDevicesPerUnit) xml += "<TOpPath To=\"" + DeviceName(d + 1) + "\"/>";
      xml +=
          "<TAutomationField DBFieldName=\"Value\"/><TAutomationField "
          "DBFieldName=\"On\"/></TAutomationDevice>";
    }
    xml += "</TContainer>";
  }
  return xml + "</TContainer>";
}

bool StartLibrary() {
  static const bool started = bench::StartLibraryOn(Database(), "vsk-automation-bench", kDevices);
  return started;
}

// The open diagram: every repaint composes the whole picture, as the window does.
class ComposingDisplay : public TBDDisplay {
 public:
  explicit ComposingDisplay(TContainer& root) : FRoot(root) {}
  void Paint() override {
    FPicture = FRoot.ComposeDiagram(FRoot.GetWidth(), FRoot.GetHeight());
    ++Paints;
  }
  int64_t Paints = 0;

 private:
  TContainer& FRoot;
  QImage FPicture;
};

int64_t GRouted = 0;

// What the instrument object does with a field's message.
void RouteToFields(void*, PDVDCMessage m) {
  if (m->MsgType != mtFieldChange || m->Device == nullptr || m->Field == nullptr) return;
  if (TDVDCFieldEntry* entry =
          GDVDCDeviceList.GetFieldByName(Cp1252ToUtf8(m->Device), Cp1252ToUtf8(m->Field)))
    if (TAutomationField* field = entry->AutomationField()) {
      field->SetMessage(*m);
      ++GRouted;
    }
}

// The instrument bound to the library, its diagram open, the dispatch running.
struct TInstrument {
  TInstrument() {
    GArbFieldList.Clear();
    GDVDCDeviceList.ReadDVDCDevices();
    AddModelClasses(Table);
    AddAutomationClasses(Table);
    const std::string text = Configuration();
    Doc.load_buffer(text.data(), text.size());
    Root = TBDObj::CreateRoot<TContainer>(Doc.document_element());
    std::string error;
    ReadXMLNode(Table, Doc.document_element(), Root.get(), error);
    Root->Update();
    auto display = std::make_unique<ComposingDisplay>(*Root);
    Display = display.get();
    Root->SetBDDisplay(std::move(display));
    Root->SetRefreshDisplay(true);
    SetAutomationWait(&Wait);
    CreateMessageBox();
    StartMessageBox();
    RegisterAllDVDCMsgsEvent(TDVDCMsgEvent::Of<&RouteToFields>(), nullptr, -1);
  }
  ~TInstrument() {
    RemoveDVDCMsgsEvent(TDVDCMsgEvent::Of<&RouteToFields>(), nullptr);
    KillMessageBox();
    DestroyMessageBox();
    SetAutomationWait(nullptr);
    Root.reset();
    GDVDCDeviceList.Clear();
    GArbFieldList.Clear();
  }
  // The paint timers that a burst started, fired as their 500 ms pass.
  int64_t FirePaintTimers() {
    int64_t fired = 0;
    for (TDevice* device : Root->AllDeviceList())
      if (auto* automation = dynamic_cast<TAutomationDevice*>(device); automation->PaintTimer()->isActive()) {
        automation->OnPaintTimer();
        ++fired;
      }
    return fired;
  }

  // Milliseconds of the throttle's clock: every burst starts a second after the last one.
  uint64_t Now = 1000000;
  TGUIWait Wait{[this] { return Now; }, [this](uint32_t ms) { Now += ms; }};
  TBDClassTable Table;
  pugi::xml_document Doc;
  std::unique_ptr<TContainer> Root;
  ComposingDisplay* Display = nullptr;
};

// 1,000 writes of the "Value" fields, five per device, through the library.
void WriteBurst(int32_t base) {
  for (int c = 0; c < kChanges; ++c) {
    int32_t id = -1;
    DVDC_SetValueAsInt(DeviceName(c % kDevices), "Value", -1, base + c, 0, id);
  }
}

void BM_BurstOfChangesWithThrottledRepaints(benchmark::State& state) {
  if (!StartLibrary()) return state.SkipWithError("the device-control library did not start");
  TInstrument instrument;
  int64_t immediate = 0;
  int64_t deferred = 0;
  int32_t base = 0;
  for (auto _ : state) {
    instrument.Now += 1000;
    const int64_t paints = instrument.Display->Paints;
    GRouted = 0;
    WriteBurst(base += kChanges);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (GRouted < kChanges && std::chrono::steady_clock::now() < deadline) {
      CheckForDVDCMessages();
      if (GRouted < kChanges) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (GRouted < kChanges) return state.SkipWithError("not every change arrived");
    immediate += instrument.Display->Paints - paints;
    deferred += instrument.FirePaintTimers();
  }
  state.counters["repaints_at_once"] =
      static_cast<double>(immediate) / static_cast<double>(state.iterations());
  state.counters["repaints_later"] = static_cast<double>(deferred) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kChanges);
}
BENCHMARK(BM_BurstOfChangesWithThrottledRepaints)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: the library's writes and the transport of their messages alone (popped and handed
// back by the same polling thread and FIFO, without any handler).
void BM_Reference_LibraryWritesAndMessages(benchmark::State& state) {
  if (!StartLibrary()) return state.SkipWithError("the device-control library did not start");
  CreateMessageBox();
  StartMessageBox();
  int32_t base = 0;
  for (auto _ : state) {
    WriteBurst(base += kChanges);
    int64_t handed = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (handed < kChanges && std::chrono::steady_clock::now() < deadline) {
      while (PDVDCMessage m = MsgBoxPopMessage()) {
        ++handed;
        MsgBoxReplyMessage(m);
      }
      if (handed < kChanges) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (handed < kChanges) return state.SkipWithError("not every change arrived");
  }
  KillMessageBox();
  DestroyMessageBox();
  state.SetItemsProcessed(state.iterations() * kChanges);
}
BENCHMARK(BM_Reference_LibraryWritesAndMessages)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: the 1,000 changes each repainting the diagram at once.
void BM_Reference_UnthrottledRepaints(benchmark::State& state) {
  if (!StartLibrary()) return state.SkipWithError("the device-control library did not start");
  TInstrument instrument;
  for (auto _ : state)
    for (int c = 0; c < kChanges; ++c) instrument.Display->Paint();
  state.SetItemsProcessed(state.iterations() * kChanges);
}
BENCHMARK(BM_Reference_UnthrottledRepaints)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vsk

namespace {
const vsk::bench::TBenchProgramHooks kHooks{nullptr, [] { vsk::CloseLib(); }};
}  // namespace

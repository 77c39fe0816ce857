// Loading a generated instrument configuration of 305 devices (300 bound to the real
// device-control library, 3,000 fields) to a checked tree, step by step: the XML parse, the
// binding (registry read and tree building), the update (flattened lists, optical and laser
// paths, device checks) and the mandatory check; and the whole load from the file. References
// measured in the same run: a plain memory copy of the configuration's text, and the registry
// read alone (the library calls no binding can avoid).


#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "bench/BenchMain.h"
#include "bench/instrument/BenchLibrary.h"
#include "foundation/DVDCImport.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/model/DVDCDeviceList.h"
#include "instrument/startup/SecureBusMasterThread.h"
#include "instrument/system/DVAI.h"

namespace vsk {
namespace {

// Floor for the field count of a generated device: Device() pads up to it and never trims. The
// largest kind starts with three fields, so the total is exactly 10 per device, which the "fields"
// counter of the whole load relies on. A kind with more than 10 would make that counter wrong.
constexpr int kFieldsPerDevice = 10;
constexpr int kLCUs = 4;
constexpr int kLasersPerLCU = 4;
// Detection dominates the instrument: 20 groups of one dichroic wheel and five assemblies with two
// devices each give 20 * (1 + 5 * 2) = 220 of the 300 bound devices.
constexpr int kDetectorGroups = 20;
constexpr int kAssembliesPerGroup = 5;
// These seven bring the number of bound devices to 300; without them it would be 293.
constexpr int kEpiShutters = 7;

// What the generator knows of a device class: the fields its class needs first.
enum TKind { kEnabled, kPosition, kXY, kLaser, kOscillator, kDiode, kLamp, kPlain };

// Builds two XML texts side by side so that they agree on names: a flat device list for the
// library and a nested tree for the configuration. Open and Close touch the configuration alone,
// so the nesting depends on the caller pairing them with the same class name. Names go into the
// attributes unescaped and must therefore contain no XML special characters.
class TGenerator {
 public:
  std::string Database() const {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<DVDCDatabase Version=\"1.0\">\n" + FDatabase +
           "</DVDCDatabase>\n";
  }
  // The outer element has TSystem as its single child, with no text in between. BoundTree relies
  // on this when it takes the first child of the document element as the system node.
  std::string Configuration() const {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<DVDCDatabaseConfig Version=\"1.0\" "
           "ImagePath=\"Images/\">"
           "<TSystem Name=\"System\">" +
           FConfig + "</TSystem></DVDCDatabaseConfig>\n";
  }
  int Devices() const { return FDevices; }

  void Open(const std::string& cls, const std::string& name) {
    FConfig += "<" + cls + " Name=\"" + name + "\">";
  }
  void Close(const std::string& cls) { FConfig += "</" + cls + ">"; }
  // A device bound to a generated library device of the same name, with a path to `to`.
  void Device(const std::string& cls, const std::string& name, TKind kind, const std::string& to = "") {
    // Counted before the serial number is made, so serials run from 5001 for the first device to
    // 5300 for the last. The total is also the device count that StartLibrary expects the library
    // to report.
    ++FDevices;
    FDatabase += "<Device Name=\"" + name + "\" Label=\"" + name +
                 "\" DeviceType=\"TDeviceEntry\" Serial=\"" + std::to_string(5000 + FDevices) +
                 "\"><Fields>\n";
    FConfig += "<" + cls + " Name=\"" + name + "\" DBDeviceName=\"" + name + "\">";
    // The target is written as a plain name and may belong to a device generated later or in
    // another unit, so call order does not restrict the paths.
    if (!to.empty()) FConfig += "<TOpPath To=\"" + to + "\"/>";
    int f = 0;
    // Writes one field to both texts under the same name, which is what lets the configuration's
    // field find its library counterpart. It captures f by reference: the first call gives ParamID
    // 1 and the third gives 3, and the first two fields of a device become "Main", the rest
    // "Hidden". The start value 1 lies inside the range 0 to 10; Bool fields start as "False".
    const auto field = [&](const char* fieldClass, const std::string& fieldName, const char* type) {
      FDatabase += "<Field ParamID=\"" + std::to_string(f + 1) + "\" Name=\"" + fieldName + "\" Label=\"" +
                   fieldName + "\" type=\"" + type + "\" ftype=\"" + (f < 2 ? "Main" : "Hidden") +
                   "\" Value=\"" + (std::strcmp(type, "Bool") == 0 ? "False" : "1") +
                   "\" MinValue=\"0\" MaxValue=\"10\"/>\n";
      FConfig += std::string("<") + fieldClass + " DBFieldName=\"" + fieldName + "\"/>";
      ++f;
    };
    switch (kind) {
      case kEnabled:
        field("TEnabled", "Enabled", "Bool");
        break;
      case kPosition:
        field("TPosition", "Position", "Int");
        break;
      case kXY:
        field("TPositionX", "X", "Float");
        field("TPositionY", "Y", "Float");
        break;
      case kLaser:
        field("TLaserIntensity", "Intensity", "Float");
        field("TLaserEnabled", "Output", "Bool");
        field("TLaserCW", "CW", "Bool");
        break;
      case kOscillator:
        field("TLaserFrequency", "Frequency", "Float");
        field("TLaserMode", "Mode", "Int");
        break;
      case kDiode:
        field("TADC", "ADC", "Int");
        field("TUpdateRate", "UpdateRate", "Int");
        break;
      case kLamp:
        field("TEnabled", "Enabled", "Bool");
        field("TBrightness", "Brightness", "Int");
        break;
      case kPlain:
        break;
    }
    while (f < kFieldsPerDevice) field("TAutomationField", "Field" + std::to_string(f), "Int");
    FDatabase += "</Fields></Device>\n";
    FConfig += "</" + cls + ">";
  }
  void Highlight(const std::string& cls, const std::string& name) {
    // Goes into the configuration without a library device or a path, and so must stay out of
    // FDevices. Counting the five highlights there would make StartLibrary wait for 305 devices
    // while the library reports 300, and the benchmarks that need the library would be skipped.
    ++FHighlights;
    FConfig += "<" + cls + " Name=\"" + name + "\" Serial=\"SN" + name + "\"/>";
  }

 private:
  std::string FDatabase;
  std::string FConfig;
  int FDevices = 0;
  int FHighlights = 0;
};

// Lays out the whole instrument. The bound devices add up as 2 in the laser driver, 4 * 10 in the
// LCUs, 4 * 3 in the input channels, 7 confocal, 3 + 220 in detection, 10 in the body and 6 in the
// control part, which is 300; five highlights make it 305. Changing a device here changes what the
// figures measure.
TGenerator Generate() {
  TGenerator g;
  g.Open("TLaserDriver", "LaserDriver");
  g.Device("TVCY", "VCY", kEnabled);
  g.Device("TVUXD", "VUXD", kOscillator);
  g.Close("TLaserDriver");
  for (int u = 0; u < kLCUs; ++u) {
    const std::string lcu = std::to_string(u);
    g.Open("TLCU", "LCU" + lcu);
    for (int a = 0; a < kLasersPerLCU; ++a) {
      const std::string id = lcu + "_" + std::to_string(a);
      g.Open("TLaserAssembly", "Laser" + id);
      // Start of a beam path that crosses the units. For the first laser it runs Head0_0, Att0_0,
      // Main0, Shutter0, Tilt0, Displacer0, Iris0, MajorDichroic, SlipMirrorCalib, SidePort,
      // Objective. The four lasers of an LCU join at its main attenuator, and the four channels
      // join at MajorDichroic, so renaming a device means changing the paths that lead to it.
      g.Device("TLaserHead", "Head" + id, kLaser, "Att" + id);
      g.Device("TAttenuator", "Att" + id, kPosition, "Main" + lcu);
      g.Close("TLaserAssembly");
    }
    g.Device("TMainAttenuator", "Main" + lcu, kPosition, "Shutter" + lcu);
    g.Device("TShutter", "Shutter" + lcu, kEnabled, "Tilt" + lcu);
    g.Close("TLCU");
  }
  g.Open("TMOU", "MOU");
  g.Open("TExcitationUnit", "Excitation");
  for (int i = 0; i < kLCUs; ++i) {
    const std::string id = std::to_string(i);
    g.Open("TInputChannel", "Channel" + id);
    g.Device("TTiltMirror", "Tilt" + id, kXY, "Displacer" + id);
    g.Device("TBeamDisplacer", "Displacer" + id, kXY, "Iris" + id);
    g.Device("TIris", "Iris" + id, kPosition, "MajorDichroic");
    g.Close("TInputChannel");
  }
  g.Close("TExcitationUnit");
  g.Open("TConfocalUnit", "Confocal");
  g.Device("TMajorDichroic", "MajorDichroic", kPosition, "SlipMirrorCalib");
  g.Device("TSlipMirrorCalib", "SlipMirrorCalib", kPosition, "SidePort");
  g.Device("TPowerDiode", "PowerDiode", kDiode);
  g.Device("TTubeLens", "TubeLens", kPosition);
  g.Device("TPinhole", "Pinhole", kPosition);
  g.Device("TPinholeLED", "PinholeLED", kLamp);
  g.Device("TFilterWheel", "FilterFocusCamera", kPosition);
  g.Highlight("TFocusCamera", "FocusCamera");
  g.Highlight("TPinholeCamera", "PinholeCamera");
  g.Highlight("TLaserbeamCamera", "LaserbeamCamera");
  g.Close("TConfocalUnit");
  g.Open("TDetectionUnit", "Detection");
  g.Device("TFilterWheelEmission", "Emission", kPosition);
  g.Device("TBeamsplitter12_34", "Splitter12_34", kPosition);
  g.Device("TBeamsplitter1234_56", "Splitter1234_56", kPosition);
  for (int i = 0; i < kDetectorGroups; ++i) {
    const std::string group = std::to_string(i);
    g.Open("TDetectorGroup", "Group" + group);
    g.Device("TDichroicWheel", "Dichroic" + group, kPosition);
    for (int j = 0; j < kAssembliesPerGroup; ++j) {
      const std::string id = group + "_" + std::to_string(j);
      g.Open("TDetectorAssembly", "Assembly" + id);
      g.Device("TFilterWheel", "Filter" + id, kPosition);
      g.Device("TDetector", "Detector" + id, kEnabled);
      g.Close("TDetectorAssembly");
    }
    g.Close("TDetectorGroup");
  }
  g.Close("TDetectionUnit");
  g.Close("TMOU");
  g.Open("TMicBody", "MicBody");
  g.Device("TSidePort", "SidePort", kPosition, "Objective");
  g.Device("TObjective", "Objective", kPosition);
  g.Device("TIllumination", "TransIllumination", kLamp);
  for (int i = 0; i < kEpiShutters; ++i) g.Device("TShutter", "EpiShutter" + std::to_string(i), kEnabled);
  g.Highlight("TPiezoScanner", "Piezo");
  g.Close("TMicBody");
  g.Open("TMicControl", "MicControl");
  g.Device("TMicController", "MicController", kPlain);
  g.Device("TBeamBlanking", "BeamBlanking", kEnabled);
  g.Device("TMarkerSwitch", "MarkerSwitch", kPosition);
  g.Device("TSecureBox", "SecureBox", kEnabled);
  g.Device("TSecureBusMaster", "SecureBusMaster", kPlain);
  g.Device("TWatermonitor", "Watermonitor", kPlain);
  g.Highlight("TTCSPC", "TCSPC");
  g.Close("TMicControl");
  return g;
}

// Generated once on first use, so the database given to the library and the configurations parsed
// by the benchmarks come from the same object.
const TGenerator& Instrument() {
  static const TGenerator generator = Generate();
  return generator;
}

// The static result makes the start happen once per process, whichever benchmark asks first. A
// failed start is remembered too: later callers get false at once instead of waiting again.
bool StartLibrary() {
  static const bool started = [] {
    // The hardware query and the bus master thread are set up before the library starts, and the
    // query answers true for all six flags.
    SetOpenedHardwareQuery([] { return TOpenedHardware{true, true, true, true, true, true}; });
    CreateSecureBusMasterThread();
    return bench::StartLibraryOn(Instrument().Database(), "vsk-system-bench", Instrument().Devices());
  }();
  return started;
}

// Makes an empty root from a throwaway one-node document. That document ends with this call while
// the returned tree lives on; the configuration is read into the tree afterwards.
std::unique_ptr<TSystem> NewSystem() {
  pugi::xml_document doc;
  pugi::xml_node node = doc.append_child("TContainer");
  node.append_attribute("Name") = "System";
  return TBDObj::CreateRoot<TSystem>(node);
}

// The tree built and bound, not yet updated.
std::unique_ptr<TSystem> BoundTree(const pugi::xml_document& doc) {
  // The field list is emptied before the registry is read again, so repeated calls do not build on
  // the fields of the previous round. The registry has to be read before the tree is built, since
  // the tree binds to it by device and field name.
  GArbFieldList.Clear();
  GDVDCDeviceList.ReadDVDCDevices();
  auto system = NewSystem();
  std::string error;
  ReadXMLNode(InstrumentClassTable(), doc.document_element().first_child(), system.get(), error);
  return system;
}

void BM_Step1_Parse(benchmark::State& state) {
  const std::string text = Instrument().Configuration();
  for (auto _ : state) {
    // The document is created and destroyed inside the loop, so freeing its nodes is part of the
    // measured time. load_buffer works on its own copy, which leaves the text intact for the next
    // round.
    pugi::xml_document doc;
    doc.load_buffer(text.data(), text.size());
    benchmark::DoNotOptimize(doc.first_child());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Step1_Parse)->Unit(benchmark::kMillisecond);

void BM_Reference_MemoryCopy(benchmark::State& state) {
  const std::string text = Instrument().Configuration();
  // Allocated at full size beforehand, so the loop times the copy and no allocation.
  std::string copy(text.size(), '\0');
  for (auto _ : state) {
    std::memcpy(copy.data(), text.data(), text.size());
    benchmark::DoNotOptimize(copy.data());
    // Makes the compiler treat the copied bytes as read; otherwise it could drop the copy as
    // having no effect.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Reference_MemoryCopy)->Unit(benchmark::kMicrosecond);

void BM_Step2_Bind(benchmark::State& state) {
  if (!StartLibrary()) return state.SkipWithError("the device-control library did not start");
  pugi::xml_document doc;
  doc.load_string(Instrument().Configuration().c_str());
  int64_t devices = 0;
  for (auto _ : state) {
    auto system = BoundTree(doc);
    // Destroying the tree is kept out of the figure, which leaves the registry read and the tree
    // building. Subtracting BM_Reference_RegistryRead gives the share of the building alone.
    state.PauseTiming();
    devices = system->ChildCount();
    system.reset();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(devices);
}
BENCHMARK(BM_Step2_Bind)->Unit(benchmark::kMillisecond);

void BM_Reference_RegistryRead(benchmark::State& state) {
  if (!StartLibrary()) return state.SkipWithError("the device-control library did not start");
  for (auto _ : state) {
    // The same two calls that BoundTree begins with, so the two figures can be compared directly.
    GArbFieldList.Clear();
    benchmark::DoNotOptimize(GDVDCDeviceList.ReadDVDCDevices());
  }
}
BENCHMARK(BM_Reference_RegistryRead)->Unit(benchmark::kMillisecond);

void BM_Step3_Update(benchmark::State& state) {
  if (!StartLibrary()) return state.SkipWithError("the device-control library did not start");
  pugi::xml_document doc;
  doc.load_string(Instrument().Configuration().c_str());
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh tree for each round, built with the clock stopped, because a second update of the
    // same tree would not measure the first one after loading.
    auto system = BoundTree(doc);
    state.ResumeTiming();
    // The qualified name calls the container's own Update and bypasses any override in TSystem, so
    // the mandatory check stays a separate step with its own benchmark.
    system->TContainer::Update();
    state.PauseTiming();
    // A broken path ends the benchmark with its message, so no time is reported for an instrument
    // whose beam paths did not resolve.
    if (!system->OpPathError().empty()) return state.SkipWithError(system->OpPathError().c_str());
    state.counters["devices"] = static_cast<double>(system->AllDeviceCount());
    system.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Step3_Update)->Unit(benchmark::kMillisecond);

void BM_Step4_Check(benchmark::State& state) {
  if (!StartLibrary()) return state.SkipWithError("the device-control library did not start");
  pugi::xml_document doc;
  doc.load_string(Instrument().Configuration().c_str());
  auto system = BoundTree(doc);
  // The check works on an updated tree, so this runs once before the loop. The rounds then repeat
  // the check on the same tree, with the error query included in the time.
  system->TContainer::Update();
  for (auto _ : state) {
    system->CheckMandatoryDevices();
    if (system->HasError()) return state.SkipWithError(system->LastErrorMsg().c_str());
  }
}
BENCHMARK(BM_Step4_Check)->Unit(benchmark::kMicrosecond);

void BM_WholeLoadFromFile(benchmark::State& state) {
  if (!StartLibrary()) return state.SkipWithError("the device-control library did not start");
  const auto folder =
      std::filesystem::temp_directory_path() / ("vsk-system-bench-conf-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / kConfigFileName).string();
  // The temporary stream closes at the end of this statement, so the file is complete on disk
  // before the first load opens it.
  std::ofstream(path) << Instrument().Configuration();
  pugi::xml_document doc;
  doc.append_child("TContainer").append_attribute("Name") = "DVAI";
  auto instrument = TBDObj::CreateRoot<TDVAI>(doc.first_child());
  for (auto _ : state) {
    // Loads into the same object in each round, so from the second round on the time includes
    // replacing the configuration loaded before.
    instrument->LoadConfig(path);
    if (instrument->System().HasError()) {
      state.SkipWithError(instrument->System().LastErrorMsg().c_str());
      break;
    }
  }
  state.counters["fields"] = static_cast<double>(Instrument().Devices() * kFieldsPerDevice);
  instrument.reset();
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WholeLoadFromFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vsk

namespace {
// The instrument's process-wide lists and the library are freed before the application goes.
void FreeInstrument() {
  // The order matters: the thread ends first, then the lists filled from the library are emptied,
  // and the library is closed last, while nothing here still holds its data.
  vsk::FreeSecureBusMasterThread();
  vsk::GDVDCDeviceList.Clear();
  vsk::GArbFieldList.Clear();
  vsk::CloseLib();
}
const vsk::bench::TBenchProgramHooks kHooks{nullptr, FreeInstrument};
}  // namespace

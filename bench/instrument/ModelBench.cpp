// Binding a generated instrument of 300 devices and 3,000 fields to the real device-control
// library, and looking its fields up by name. Each figure has a reference beside it, measured in
// the same run: for the binding the library calls and the XML parse that no binding can avoid,
// for the lookups the library's own lookup of the same names.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/instrument/BenchLibrary.h"
#include "foundation/DVDCImport.h"
#include "instrument/model/BDClassTable.h"
#include "instrument/model/Container.h"
#include "instrument/model/DVDCDeviceList.h"
#include "instrument/model/Device.h"
#include "instrument/model/Field.h"

namespace vsk {
namespace {

constexpr int kUnits = 30;
constexpr int kDevicesPerUnit = 10;
constexpr int kFieldsPerDevice = 10;
constexpr const char* kTypes[] = {"Int", "Float", "Bool", "String"};

std::string DeviceName(int d) {
  char name[16];
  std::snprintf(name, sizeof name, "Device%03d", d);
  return name;
}
std::string FieldName(int f) {
  return "Field" + std::to_string(f);
}

// The device database: 300 simulated devices of 10 fields each.
std::string Database() {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<DVDCDatabase Version=\"1.0\">\n";
  for (int d = 0; d < kUnits * kDevicesPerUnit; ++d) {
    xml += "<Device Name=\"" + DeviceName(d) + "\" Label=\"Device " + std::to_string(d) +
           "\" DeviceType=\"TDeviceEntry\" Serial=\"" + std::to_string(5000 + d) + "\"><Fields>\n";
    for (int f = 0; f < kFieldsPerDevice; ++f)
      xml += "<Field ParamID=\"" + std::to_string(f + 1) + "\" Name=\"" + FieldName(f) + "\" Label=\"Field " +
             std::to_string(f) + "\" type=\"" + kTypes[f % 4] + "\" ftype=\"" + (f < 2 ? "Main" : "Hidden") +
             "\" Value=\"" + (f % 4 == 2 ? "False" : "1") + "\"/>\n";
    xml += "</Fields></Device>\n";
  }
  return xml + "</DVDCDatabase>\n";
}

// The configuration of the same instrument: 30 units of 10 devices, each device with its 10
// fields and a path to the next device.
std::string Configuration() {
  std::string xml = "<TContainer Name=\"System\">";
  for (int u = 0; u < kUnits; ++u) {
    xml += "<TContainer Name=\"Unit" + std::to_string(u) + "\" Left=\"" + std::to_string(u * 20) + "\">";
    for (int i = 0; i < kDevicesPerUnit; ++i) {
      const int d = u * kDevicesPerUnit + i;
      xml += "<TDevice Name=\"" + DeviceName(d) + "\" Left=\"" + std::to_string(i * 60) + "\" Top=\"30\">";
      if (d + 1 < kUnits * kDevicesPerUnit) xml += "<TOpPath To=\"" + DeviceName(d + 1) + "\"/>";
      for (int f = 0; f < kFieldsPerDevice; ++f)
        xml += "<TField Name=\"" + FieldName(f) + "\" type=\"" + kTypes[f % 4] + "\" ftype=\"" +
               (f < 2 ? "Main" : "Hidden") + "\" Value=\"1\" Unit=\"mm\"/>";
      xml += "</TDevice>";
    }
    xml += "</TContainer>";
  }
  return xml + "</TContainer>";
}

// The real library started on the generated database, for the whole program.
bool StartLibrary() {
  static const bool started = bench::StartLibraryOn(Database(), "vsk-model-bench", kUnits * kDevicesPerUnit);
  return started;
}

// Reads the registry, builds the tree from the configuration, updates it and looks every field
// of the tree up in the registry: what loading a configuration does with its bindings.
void BM_BindConfiguration(benchmark::State& state) {
  if (!StartLibrary()) return state.SkipWithError("the device-control library did not start");
  const std::string text = Configuration();
  TBDClassTable table;
  AddModelClasses(table);
  int64_t bound = 0;
  for (auto _ : state) {
    GArbFieldList.Clear();
    if (!GDVDCDeviceList.ReadDVDCDevices()) return state.SkipWithError("the registry could not be read");
    pugi::xml_document doc;
    doc.load_buffer(text.data(), text.size());
    auto root = TBDObj::CreateRoot<TContainer>(doc.document_element());
    std::string error;
    ReadXMLNode(table, doc.document_element(), root.get(), error);
    root->Update();
    bound = 0;
    for (TDevice* device : root->AllDeviceList())
      for (const auto& child : device->ChildList())
        bound += GDVDCDeviceList.GetFieldByName(device->GetName(), child->GetName()) != nullptr;
    benchmark::DoNotOptimize(bound);
    root.reset();
  }
  state.counters["fields"] = static_cast<double>(bound);
  GArbFieldList.Clear();
}
BENCHMARK(BM_BindConfiguration)->Unit(benchmark::kMillisecond);

// Reference: the library calls the registry makes and the XML parse of the configuration.
void BM_Reference_LibraryCallsAndParse(benchmark::State& state) {
  if (!StartLibrary()) return state.SkipWithError("the device-control library did not start");
  const std::string text = Configuration();
  for (auto _ : state) {
    TInitStatus status = isUnknown;
    int32_t count = 0;
    DVDC_GetInitalizationStatus(status, count);
    for (int32_t i = 0; i < count; ++i) {
      PDeviceDescriptor device = nullptr;
      DVDC_GetDeviceDescription(i, device);
      std::string xml;
      DVDC_GetDeviceXMLDescription(i, xml);
      for (int32_t m = 0; m < device->NumFields; ++m) {
        PFieldDescriptor field = nullptr;
        DVDC_GetFieldDescription(i, m, field);
        benchmark::DoNotOptimize(field);
      }
    }
    pugi::xml_document doc;
    doc.load_buffer(text.data(), text.size());
    benchmark::DoNotOptimize(doc.first_child());
  }
}
BENCHMARK(BM_Reference_LibraryCallsAndParse)->Unit(benchmark::kMillisecond);

std::vector<std::pair<std::string, std::string>> AllNames() {
  std::vector<std::pair<std::string, std::string>> names;
  for (int d = 0; d < kUnits * kDevicesPerUnit; ++d)
    for (int f = 0; f < kFieldsPerDevice; ++f) names.emplace_back(DeviceName(d), FieldName(f));
  return names;
}

// Every one of the 3,000 fields looked up by its device and field name, as device messages are
// routed to their fields.
void BM_LookUpFieldsByName(benchmark::State& state) {
  if (!StartLibrary()) return state.SkipWithError("the device-control library did not start");
  GArbFieldList.Clear();
  GDVDCDeviceList.ReadDVDCDevices();
  const auto names = AllNames();
  for (auto _ : state)
    for (const auto& [device, field] : names)
      benchmark::DoNotOptimize(GDVDCDeviceList.GetFieldByName(device, field));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_LookUpFieldsByName)->Unit(benchmark::kMicrosecond);

// Reference: the library finding the same fields by name (and reading their values).
void BM_Reference_LibraryLookUpsByName(benchmark::State& state) {
  if (!StartLibrary()) return state.SkipWithError("the device-control library did not start");
  const auto names = AllNames();
  for (auto _ : state)
    for (const auto& [device, field] : names) {
      std::string value;
      benchmark::DoNotOptimize(DVDC_GetValueAsString(device, field, -1, value));
    }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_Reference_LibraryLookUpsByName)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vsk

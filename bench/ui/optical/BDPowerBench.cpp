// The power at the sample of eight laser lines (two coupling units of four lasers on the real
// device-control library, every line lit with its measured limit and all calibrations present),
// recomputed after a field change as the block diagram does: the whole handling of an
// attenuator's change message (the line follows it, then the powers), and the power computation
// alone. Goal: 1 ms, a tenth of the 10 ms message poll. Reference in the same run: a plain copy
// of 64 KiB.


#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bench/BenchMain.h"
#include "bench/instrument/BenchLibrary.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/devices/LaserHeadList.h"
#include "instrument/model/DVDCDeviceList.h"
#include "instrument/startup/SecureBusMasterThread.h"
#include "instrument/system/DVAI.h"
#include "platform/Cp1252.h"
#include "ui/optical/LaserSelection.h"

namespace vsk {
namespace {

// The database spells out Main0, Main1, LCU0 and LCU1 by hand, and the 5 MHz table entry and the
// Att5 message also assume two units of four, so a change to either count has to be carried
// through to those places.
constexpr int kUnits = 2;
constexpr int kLasersPerUnit = 4;
constexpr int kLines = kUnits * kLasersPerUnit;

// Names and attributes go into the XML unescaped, so callers must pass text without quotes,
// ampersands or angle brackets. The extra text carries the start value and the limits.
std::string Field(const std::string& name, const char* type, const char* extra = "") {
  return "<Field Name=\"" + name + "\" Label=\"" + name + "\" type=\"" + type + "\" ftype=\"Main\" " + extra +
         "/>";
}
std::string Device(const std::string& name, const std::string& fields) {
  return "<Device Name=\"" + name + "\" Label=\"" + name + "\" DeviceType=\"TDeviceEntry\" Serial=\"" + name +
         "\"><Fields>" + fields + "</Fields></Device>\n";
}

// Setup stops at the first step that fails and leaves Ready false, so a benchmark must test Ready
// before it touches Lines or Selection. Members are destroyed in reverse order, so Selection goes
// before the Lines it was initialised with.
struct TBench {
  // The process id keeps two runs at the same time from writing to, or deleting, each other's
  // folder.
  std::filesystem::path Folder =
      std::filesystem::temp_directory_path() / ("vsk-bd-power-bench-" + std::to_string(::getpid()));
  TLasers Lines;
  TLaserSelection Selection;
  bool Ready = false;

  TBench() {
    std::string db = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<DVDCDatabase Version=\"1.0\">\n";
    db += Device("Osc",
                 Field("Mode", "Int", "Value=\"0\" MinValue=\"0\" MaxValue=\"2\"") +
                     Field("LaserMode", "Int", "Value=\"1\" MinValue=\"0\" MaxValue=\"2\"") +
                     Field("Frequency", "Float", "Value=\"40000000\" MinValue=\"0\" MaxValue=\"80000000\""));
    // All eight heads share one device: each pass adds four numbered fields, 32 in the end. The
    // attenuators get a device each, which is why a message can address one by its device name
    // alone.
    std::string heads;
    for (int i = 0; i < kLines; ++i) {
      const std::string n = std::to_string(i);
      heads += Field("Intensity" + n, "Float", "Value=\"50\" MinValue=\"0\" MaxValue=\"100\"") +
               Field("Output" + n, "Bool", "Value=\"True\"") + Field("CW" + n, "Bool", "Value=\"False\"") +
               Field("Coarse" + n, "Int", "Value=\"0\" MinValue=\"0\" MaxValue=\"10\"");
      db += Device("Att" + n, Field("Position", "Int", "Value=\"3\" MinValue=\"0\" MaxValue=\"11\""));
    }
    db += Device("Heads", heads);
    for (const char* name : {"Main0", "Main1", "Dichroic"})
      db += Device(name, Field("Position", "Int", "Value=\"1\" MinValue=\"0\" MaxValue=\"11\""));
    db +=
        Device("Shutters", Field("LCU0", "Bool", "Value=\"True\"") + Field("LCU1", "Bool", "Value=\"True\""));
    db += "</DVDCDatabase>\n";
    // The count must equal the devices written above: eight attenuators plus Osc, Heads, Main0,
    // Main1, Dichroic and Shutters, which makes 14.
    if (!bench::StartLibraryOn(db, "vsk-bd-power-bench", kLines + 6)) return;

    std::filesystem::create_directories(Folder);
    // The temporary stream closes at the end of this statement, so the list is complete on disk
    // before it is read below.
    std::ofstream(Folder / kLaserHeadListFileName)
        << "<LaserHeadList><LaserHead name=\"LDH 640\" wl=\"640\"/><LaserHead name=\"LDH 485\" wl=\"488\"/>"
           "</LaserHeadList>";
    CreateLaserHeadList(Folder.string() + "/");
    std::string config =
        "<DVDCDatabaseConfig Version=\"1.0\" ImagePath=\"Images/\"><TSystem Name=\"System\">"
        "<TLaserDriver Name=\"Driver\"><TVUXD Name=\"VUXD\" DBDeviceName=\"Osc\"><TPosition "
        "DBFieldName=\"Mode\"/>"
        "<TLaserMode DBFieldName=\"LaserMode\"/><TLaserFrequency "
        "DBFieldName=\"Frequency\"/></TVUXD></TLaserDriver>";
    for (int u = 0; u < kUnits; ++u) {
      const std::string un = std::to_string(u);
      config += "<TLCU Name=\"LCU" + un + "\">";
      for (int a = 0; a < kLasersPerUnit; ++a) {
        // Numbering runs on across the units and must match the database names: unit 1, laser 1
        // gives 1 * 4 + 1 = 5, hence Head5, Intensity5 and Att5. Even numbers take the 640 head,
        // odd ones the 485 head, which the list above enters with 488.
        const std::string n = std::to_string(u * kLasersPerUnit + a);
        config += "<TLaserAssembly Name=\"LA" + n + "\"><TLaserHead Name=\"Head" + n + "\" HeadName=\"" +
                  (a % 2 == 0 ? "LDH 640" : "LDH 485") +
                  "\" DBDeviceName=\"Heads\"><TLaserIntensity DBFieldName=\"Intensity" + n +
                  "\"/><TLaserEnabled DBFieldName=\"Output" + n + "\"/><TLaserCW DBFieldName=\"CW" + n +
                  "\"/><TLaserOffsetCoarse DBFieldName=\"Coarse" + n +
                  "\"/></TLaserHead><TAttenuator Name=\"Att" + n + "\" DBDeviceName=\"Att" + n +
                  "\"><TPosition DBFieldName=\"Position\"/></TAttenuator>" + "</TLaserAssembly>";
      }
      config += "<TMainAttenuator Name=\"Main" + un + "\" DBDeviceName=\"Main" + un +
                "\"><TPosition DBFieldName=\"Position\"/></TMainAttenuator><TShutter Name=\"Shutter" + un +
                "\" DBDeviceName=\"Shutters\"><TEnabled DBFieldName=\"LCU" + un + "\"/></TShutter></TLCU>";
    }
    config +=
        "<TMOU Name=\"MOU\"><TConfocalUnit Name=\"Conf\"><TMajorDichroic Name=\"Dichroic\" "
        "DBDeviceName=\"Dichroic\">"
        "<TPosition "
        "DBFieldName=\"Position\"/></TMajorDichroic></TConfocalUnit></TMOU></TSystem></DVDCDatabaseConfig>";
    std::ofstream(Folder / kConfigFileName) << config;
    InitDVAI();
    DVAI()->LoadConfig((Folder / kConfigFileName).string());
    // Init is given Lines to work on, and the loop below indexes eight of them, so it has to
    // follow the loaded configuration.
    if (!Selection.Init(&DVAI()->System(), Lines)) return;
    // Every line lit at the shortest pulse, measured at 5 MHz (40 MHz shared by the eight lines),
    // with curves of eleven positions for every optic.
    Lines.SetMainShutterField(true);
    for (int i = 0; i < kLines; ++i) {
      // The cast is unchecked and relies on each line being linked to a laser assembly.
      auto* la = static_cast<TLaserAssembly*>(Lines[i].ObjectLink());
      Lines[i].SetIntensityLevel(ilShortest);
      TPowerMaxList* list = Selection.LaserPowerList().GetByLaserAssembly(la);
      for (int k = 0; k < 4; ++k) {
        auto entry = std::make_unique<TPowerMaxEntry>();
        entry->PowerMax = 0.001 * (k + 1);
        // Equals the start value of the Intensity fields in the database.
        entry->Intensity = 50;
        // Gives 10, 20 and 30 MHz and then 5 MHz, so the entry for the rate in use, 40 MHz / 8,
        // comes last in the list, with a PowerMax of 0.004.
        entry->Reprate = k == 3 ? 5000000 : 10000000 * (k + 1);
        entry->IrisPos_um = -1;
        list->Items.push_back(std::move(entry));
      }
      const int32_t wl = la->Wavelength(wtNominal);
      auto curve = [wl](TCalibCurveList& target) {
        auto c = std::make_unique<TCalibCurve>();
        c->SetWavelength(wl);
        std::vector<float> x, y;
        for (int p = 0; p <= 11; ++p) {
          x.push_back(static_cast<float>(p));
          // Transmission falls by 0.05 per position: 0.85 at the start position 3, then 0.80 and
          // 0.75 at the positions 4 and 5 that the messages switch between.
          y.push_back(1.0f - 0.05f * static_cast<float>(p));
        }
        c->SetXData(x);
        c->SetYData(y);
        target.Add(std::move(c));
      };
      if (la->GetAttenuator()->TransCalib() != nullptr) curve(*la->GetAttenuator()->TransCalib());
      if (la->GetMainAttenuator()->TransCalib() != nullptr) curve(*la->GetMainAttenuator()->TransCalib());
      // The dichroic is common to all lines, so its one list receives a curve on every pass.
      curve(DVAI()->System().GetMOU()->GetMajorDichroic()->TransCalib());
    }
    Selection.CalcPower();
    Ready = !std::isnan(Lines[0].Power()) && Lines[0].Power() > 0;
  }
  ~TBench() {
    FreeDVAI();
    FreeLaserHeadList();
    std::filesystem::remove_all(Folder);
  }
};

// Built on the first call and then shared, so both power benchmarks use one setup and a run of the
// copy alone never starts the library.
TBench& Bench() {
  static TBench bench;
  return bench;
}

// An attenuator's change message as the library hands it over.
struct TMessage {
  std::string Device = Utf8ToCp1252("Att5");
  std::string Field = "Position";
  int32_t Value = 4;
  TDVDCMessage Rec{};
  TMessage() {
    Rec.MsgType = mtFieldChange;
    Rec.Device = Device.data();
    Rec.Field = Field.data();
    Rec.ArrayIndex = -1;
    Rec.VType = vtInt;
    Rec.VSize = 4;
    Rec.Value = &Value;
  }
};

void BM_FieldChangeMessageOfEightLines(benchmark::State& state) {
  // Fetched ahead of the timing loop, so the setup is not part of the measured time.
  TBench& bench = Bench();
  if (!bench.Ready) {
    state.SkipWithError("the laser lines could not be set up");
    return;
  }
  TMessage message;
  for (auto _ : state) {
    // Rec.Value points at this number, so changing it is enough to change the message. It starts
    // at 4, so the first message says 5, and no two in a row within the loop carry the same
    // position.
    message.Value = message.Value == 4 ? 5 : 4;
    benchmark::DoNotOptimize(bench.Selection.SetLaserEdit(message.Rec));
  }
  state.counters["lines"] = kLines;
}
BENCHMARK(BM_FieldChangeMessageOfEightLines)->Unit(benchmark::kMicrosecond);

void BM_CalcPowerOfEightLines(benchmark::State& state) {
  TBench& bench = Bench();
  if (!bench.Ready) {
    state.SkipWithError("the laser lines could not be set up");
    return;
  }
  for (auto _ : state) {
    bench.Selection.CalcPower();
    benchmark::DoNotOptimize(bench.Lines[kLines - 1].Power());
  }
  state.counters["lines"] = kLines;
}
BENCHMARK(BM_CalcPowerOfEightLines)->Unit(benchmark::kMicrosecond);

void BM_ReferenceCopy64KiB(benchmark::State& state) {
  std::vector<char> from(64 * 1024, 'x'), to(64 * 1024);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    // Makes the compiler treat the copied bytes as read; otherwise it could drop the repeated
    // copies.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ReferenceCopy64KiB)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vsk

namespace {
// The library and the instrument's process-wide lists are freed before the application goes.
void FreeInstrument() {
  // The instrument goes first and the library is closed last, after the bus thread and the two
  // global lists.
  vsk::FreeDVAI();
  vsk::FreeSecureBusMasterThread();
  vsk::GDVDCDeviceList.Clear();
  vsk::GArbFieldList.Clear();
  vsk::CloseLib();
}
const vsk::bench::TBenchProgramHooks kHooks{nullptr, FreeInstrument};
}  // namespace

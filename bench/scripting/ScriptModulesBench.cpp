// The TCSPC script module handing data to Python: 2^20 time-tagged records and 65,536 histogram
// bins into Python lists, and 10^5 get_value calls, beside Python building a list of as many
// ints itself (list(range(n))), measured in the same run. Goal: under 100 ms per million values.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "devices/SimulationTCSPC.h"
#include "scripting/DVVOSKClasses.h"
#include "scripting/Py4DVUnit.h"

namespace {

using namespace vsk;

// The simulated unit with a full record FIFO and a full histogram at every read.
class FullUnit : public TSimulationTCSPC {
 protected:
  bool DoGetTTTRData(uint32_t* Buffer, int32_t& Count) override {
    for (int32_t i = 0; i < Count; ++i) Buffer[i] = static_cast<uint32_t>(i) * 2654435761u;
    return true;
  }
  bool DoGetHistogram(int32_t, uint32_t* Buffer, int32_t& HistoLength) override {
    for (int32_t i = 0; i < HistoLength; ++i) Buffer[i] = static_cast<uint32_t>(i);
    return true;
  }

 public:
  // The unit's thread calls the overrides above: it ends before they go.
  ~FullUnit() override { FUnit.Stop(); }
};

struct Interpreter {
  TPy4DV& Holder = Py4DV();  // the script modules answer through the program's one holder
  FullUnit Unit;
  bool Ready = false;
  std::string Error;
  Interpreter() {
    int32_t index = -1;
    for (size_t i = 0; i < Holder.PyVersions().size(); ++i)
      if (Holder.PyVersions()[i].DisplayName.rfind("Python 3", 0) == 0) index = static_cast<int32_t>(i);
    if (index < 0 || !Unit.Connect(1, T2)) {
      Error = "no python 3 runtime or no unit";
      return;
    }
    std::string msg;
    DVVOSKList().AddVosk(msg, &Unit);
    DVVOSKList().Init(msg);
    Holder.CreatePyEngine(index);
    std::unique_ptr<TPyModule> m = DVVOSKList().CreatePyModule();
    Holder.AddModule(m);
    Ready = Holder.LoadPythonDll(Error);
    Holder.RunCmd("import orvel_dvvosk as v");
  }
};

Interpreter& Py() {
  static Interpreter py;
  return py;
}

void RunTimed(benchmark::State& state, const std::string& cmd, int64_t values) {
  Interpreter& py = Py();
  if (!py.Ready) {
    state.SkipWithError(py.Error.c_str());
    return;
  }
  for (auto _ : state) py.Holder.RunCmd(cmd);
  state.SetItemsProcessed(state.iterations() * values);
  state.counters["ms_per_million"] = benchmark::Counter(
      static_cast<double>(values) * static_cast<double>(state.iterations()) / 1e9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_TTTRDataToList(benchmark::State& state) { RunTimed(state, "r = v.get_TTTRdata('Simulator')", 1 << 20); }
void BM_ReferencePythonList(benchmark::State& state) { RunTimed(state, "r = list(range(1 << 20))", 1 << 20); }
void BM_HistogramToList(benchmark::State& state) {
  Interpreter& py = Py();
  py.Unit.SetMeasMode(HIST);
  RunTimed(state, "r = v.get_histogram('Simulator', 1)", 65536);
  py.Unit.SetMeasMode(T2);
}
void BM_GetValueCalls(benchmark::State& state) {
  RunTimed(state, "for i in range(100000): v.get_value('Simulator', 'dpBinning', -1)", 100000);
}

BENCHMARK(BM_ReferencePythonList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TTTRDataToList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistogramToList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetValueCalls)->Unit(benchmark::kMillisecond);

}  // namespace

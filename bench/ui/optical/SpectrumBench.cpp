// The detector ranges of all eight detectors of a full detection path (six filter wheels with
// band-passes, every beam-splitter wheel with an edge, a reflector and a polariser, the emission
// filter wheel), positions read from memory, beside a plain copy of the eight spectra
// (8 x 2001 single values) that the model fills. Goal: 5 ms for the eight.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ui/optical/SpectrumModel.h"

namespace vsk {
namespace {

struct Path {
  std::vector<std::unique_ptr<TBaseFilter>> Filters;
  TDetectionWheels Wheels;

  TBaseFilter* Filter(std::unique_ptr<TFilterParam> A, std::unique_ptr<TFilterParam> B = nullptr) {
    auto f = std::make_unique<TBaseFilter>();
    f->Params.push_back(std::move(A));
    if (B) f->Params.push_back(std::move(B));
    Filters.push_back(std::move(f));
    return Filters.back().get();
  }
  static std::unique_ptr<TFilterParam> Band(float Nm) {
    auto b = std::make_unique<TWLBand>();
    b->CenterWL = Nm * 1e-9f;
    b->Width = 40e-9f;
    return b;
  }
  static std::unique_ptr<TFilterParam> LongPass(float Nm) {
    auto e = std::make_unique<TLongPass>();
    e->EdgeWL = Nm * 1e-9f;
    return e;
  }
  static TDeviceFilterList Wheel(const char* Name, TBaseFilter* F) {
    TDeviceFilterList l;
    l.DeviceName = Name;
    l.FieldName = "Position";
    l.FilterList = {F};
    return l;
  }

  Path() {
    for (int i = 0; i < 6; ++i)
      Wheels.DetectorFilter[static_cast<size_t>(i)] = Wheel("Filter", Filter(Band(500 + 40.0f * i)));
    auto reflector = std::make_unique<TReflectorParam>();
    reflector->Reflected = reflector->Transmitted = 0.5f;
    Wheels.BS12 = Wheel("BS12", Filter(LongPass(560), std::make_unique<TPolarizationParam>()));
    Wheels.BS34 = Wheel("BS34", Filter(LongPass(600)));
    Wheels.BS56 = Wheel("BS56", Filter(std::move(reflector)));
    Wheels.BS1234 = Wheel("BS1234", Filter(LongPass(580)));
    Wheels.BS123456 = Wheel("BS123456", Filter(LongPass(650)));
    Wheels.Exit = Wheel("Exit", Filter(LongPass(700)));
    Wheels.Emission = Wheel("Emission", Filter(LongPass(450)));
  }
};

void BM_DetectorRangeAllEight(benchmark::State& state) {
  const Path path;
  const TWheelPositionReader reader = [](const std::string&, const std::string&) { return 0; };
  for (auto _ : state) {
    for (int32_t det = 1; det <= 8; ++det) {
      TDetectorData data;
      benchmark::DoNotOptimize(GetDetectorRange(path.Wheels, det, det <= 6 ? det : 1, data, reader));
      benchmark::DoNotOptimize(data);
    }
  }
}
BENCHMARK(BM_DetectorRangeAllEight)->Unit(benchmark::kMicrosecond);

void BM_ReferenceCopyEightSpectra(benchmark::State& state) {
  std::vector<float> src(8 * (kSpectrumMaxWL + 1), 1e6f), dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size() * sizeof(float));
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ReferenceCopyEightSpectra)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vsk

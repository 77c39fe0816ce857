// A legend drag on two 2048 x 2048 lifetime views of one output parameter: every step moves the
// upper limit, both views recolour on the processor and the viewer repaints offscreen; the
// emphasis of the layer under the mouse on a 2048 x 2048 view of three layers: every 20 ms tick
// moves the amplitudes, recolours on the processor and repaints. Beside a plain copy of two
// 16 MiB pictures.

#include <benchmark/benchmark.h>

#include <QTimer>

#include <cstring>
#include <random>
#include <vector>

#include "foundation/ColorSchemes.h"
#include "ui/image/gui/ImageViewer.h"

namespace vsk {
namespace {

constexpr int32_t kSide = 2048;
constexpr size_t kPixels = static_cast<size_t>(kSide) * kSide;

void BM_PicturesCopy(benchmark::State& state) {
  std::vector<uint32_t> from(2 * kPixels, 0x123456), to(2 * kPixels);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size() * 4);
    benchmark::DoNotOptimize(to.data());
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PicturesCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 2048 x 2048 layer of values uniform in 0 .. 100.
std::unique_ptr<TImageLayer> RandomLayer(std::mt19937& random, TImageLayerKind kind, const char* name) {
  auto layer = std::make_unique<TImageLayer>();
  layer->SetDataLength(kSide, kSide);
  std::uniform_real_distribution<float> value(0, 100);
  for (auto& column : layer->Data())
    for (float& v : column) v = value(random);
  layer->SetImageLayerKind(kind);
  layer->SetName(name);
  return layer;
}

// One frame of layers in a 1400 x 800 viewer; views are added before Show.
struct TBenchViewer {
  explicit TBenchViewer(std::vector<std::unique_ptr<TImageLayer>> layers) {
    MakeColors(0);
    auto frame = std::make_unique<TImageFrame>();
    for (auto& layer : layers) frame->Add(std::move(layer));
    frame->UpdateLayer();
    Frames.Add(std::move(frame));
    Frames.SetActiveFrame(0);
    Data.SetFrames(&Frames);
    Viewer.resize(1400, 800);
    Viewer.AddImage(&Data);
  }
  void Show() {
    Viewer.show();
    Viewer.DoPaint();
    Viewer.View()->repaint();
  }
  TImageFrames Frames;
  TImageData Data{kSide, kSide, 0.05};
  TImageViewer Viewer;
};

void BM_LegendDrag(benchmark::State& state) {
  TOutputParam param;
  param.SetIsLocked(true);
  param.SetLockedFrom(0);
  param.SetLockedTo(80);
  std::mt19937 random(3);
  std::vector<std::unique_ptr<TImageLayer>> layers;
  layers.push_back(RandomLayer(random, ilkRainbow, "Tau"));
  layers.back()->SetAnalysisParam(&param);
  TBenchViewer b(std::move(layers));
  b.Viewer.NewRepresentation("Tau", true)->AddIndex(0, 0);
  b.Viewer.NewRepresentation("Tau 2", false)->AddIndex(0, 0);
  b.Show();
  double upper = 80;
  for (auto _ : state) {
    upper = upper > 95 ? 50 : upper + 0.5;
    param.SetLockedTo(upper);
    b.Viewer.UpdateRepresentations(&param);
    b.Viewer.View()->repaint();
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LegendDrag)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EmphasisTick(benchmark::State& state) {
  std::mt19937 random(5);
  std::vector<std::unique_ptr<TImageLayer>> layers;
  for (TColor color : {0x0000FFu, 0x00FF00u, 0xFF0000u}) {
    layers.push_back(RandomLayer(random, ilkIntensity, "Intensity"));
    layers.back()->SetColor(static_cast<int32_t>(color));
  }
  TBenchViewer b(std::move(layers));
  TRepresentation* rep = b.Viewer.NewRepresentation("Mix", false);
  for (int32_t i = 0; i < 3; ++i) rep->AddIndex(0, i);
  b.Viewer.Timer()->stop();
  b.Show();
  const TRepRect pic = rep->PictureRect();
  b.Viewer.ImgMouseMove(Qt::NoButton, {}, (pic.Left + pic.Right) / 2, (pic.Top + pic.Bottom) / 2);
  for (auto _ : state) {
    rep->SetTimerCountDown(20);  // the mouse keeps moving
    b.Viewer.ImgTimer();
    b.Viewer.View()->repaint();
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmphasisTick)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vsk

// A legend drag on two 2048 x 2048 lifetime views of one output parameter: every step moves the
// upper limit, both views recolour on the processor and the viewer repaints offscreen; the
// emphasis of the layer under the mouse on a 2048 x 2048 view of three layers: every 20 ms tick
// moves the amplitudes, recolours on the processor and repaints. Beside a plain copy of two
// 16 MiB pictures.

#include <benchmark/benchmark.h>

#include <QApplication>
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

void BM_LegendDrag(benchmark::State& state) {
  MakeColors(0);
  TOutputParam param;
  param.SetIsLocked(true);
  param.SetLockedFrom(0);
  param.SetLockedTo(80);
  TImageFrames frames;
  auto frame = std::make_unique<TImageFrame>();
  auto layer = std::make_unique<TImageLayer>();
  layer->SetDataLength(kSide, kSide);
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(0, 100);
  for (auto& column : layer->Data())
    for (float& v : column) v = value(random);
  layer->SetImageLayerKind(ilkRainbow);
  layer->SetName("Tau");
  layer->SetAnalysisParam(&param);
  frame->Add(std::move(layer));
  frame->UpdateLayer();
  frames.Add(std::move(frame));
  frames.SetActiveFrame(0);
  TImageData data(kSide, kSide, 0.05);
  data.SetFrames(&frames);
  TImageViewer viewer;
  viewer.resize(1400, 800);
  viewer.AddImage(&data);
  viewer.NewRepresentation("Tau", true)->AddIndex(0, 0);
  viewer.NewRepresentation("Tau 2", false)->AddIndex(0, 0);
  viewer.show();
  viewer.DoPaint();
  viewer.View()->repaint();
  double upper = 80;
  for (auto _ : state) {
    upper = upper > 95 ? 50 : upper + 0.5;
    param.SetLockedTo(upper);
    viewer.UpdateRepresentations(&param);
    viewer.View()->repaint();
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LegendDrag)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EmphasisTick(benchmark::State& state) {
  MakeColors(0);
  TImageFrames frames;
  auto frame = std::make_unique<TImageFrame>();
  std::mt19937 random(5);
  std::uniform_real_distribution<float> value(0, 100);
  const TColor colors[] = {0x0000FF, 0x00FF00, 0xFF0000};
  for (TColor color : colors) {
    auto layer = std::make_unique<TImageLayer>();
    layer->SetDataLength(kSide, kSide);
    for (auto& column : layer->Data())
      for (float& v : column) v = value(random);
    layer->SetImageLayerKind(ilkIntensity);
    layer->SetName("Intensity");
    layer->SetColor(static_cast<int32_t>(color));
    frame->Add(std::move(layer));
  }
  frame->UpdateLayer();
  frames.Add(std::move(frame));
  frames.SetActiveFrame(0);
  TImageData data(kSide, kSide, 0.05);
  data.SetFrames(&frames);
  TImageViewer viewer;
  viewer.resize(1400, 800);
  viewer.AddImage(&data);
  TRepresentation* rep = viewer.NewRepresentation("Mix", false);
  for (int32_t i = 0; i < 3; ++i) rep->AddIndex(0, i);
  viewer.Timer()->stop();
  viewer.show();
  viewer.DoPaint();
  viewer.View()->repaint();
  const TRepRect pic = rep->PictureRect();
  viewer.ImgMouseMove(Qt::NoButton, {}, (pic.Left + pic.Right) / 2, (pic.Top + pic.Bottom) / 2);
  for (auto _ : state) {
    rep->SetTimerCountDown(20);  // the mouse keeps moving
    viewer.ImgTimer();
    viewer.View()->repaint();
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmphasisTick)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vsk

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}

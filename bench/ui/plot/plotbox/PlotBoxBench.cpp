// A 600 × 400 script plot of ten curves of 10^5 points over a colour field (goal: 10 renders per
// second), and a 1000 × 1000 field added with its bitmap (goal: under 50 ms), each beside a plain
// copy of the same data.

#include <benchmark/benchmark.h>

#include <QFont>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "ui/plot/plotbox/Box.h"
#include "ui/plot/plotbox/PlotBoxStyles.h"

namespace vsk::scriptplot {
namespace {

constexpr int32_t kCurves = 10, kPoints = 100000, kField = 1000;

struct TCurveData {
  std::vector<double> X, Y;
};

// Noisy waves across the plot, one per curve.
const std::vector<TCurveData>& Curves() {
  static const std::vector<TCurveData> curves = [] {
    std::vector<TCurveData> c(kCurves);
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0, 0.2);
    for (int32_t k = 0; k < kCurves; ++k) {
      c[k].X.resize(kPoints);
      c[k].Y.resize(kPoints);
      for (int32_t i = 0; i < kPoints; ++i) {
        const double x = 10.0 * i / kPoints;
        c[k].X[i] = x;
        c[k].Y[i] = 5 + 3 * std::sin(x * (k + 1) * 0.7) + noise(random);
      }
    }
    return c;
  }();
  return curves;
}

TExtField Field(int32_t n) {
  TExtField z(n, std::vector<double>(n));
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) z[i][j] = std::sin(i * 0.01) * std::cos(j * 0.013);
  return z;
}

const std::vector<TColor> kScheme = {0xFF0000, 0x00FF00, 0x0000FF, 0x00FFFF};

TFont Font(int size) {
  TFont f;
  f.Font = QFont(QStringLiteral("DejaVu Sans"), size);
  return f;
}

// Draws the 600 × 400 area anew in every iteration, in DejaVu fonts.
void RenderEachIteration(benchmark::State& state, TBox& box) {
  TPlotBoxStyles styles;
  styles.SetTicFont(Font(8));
  styles.SetTitleFont(Font(9));
  box.ClientRect = TRect{0, 0, 600, 400};
  box.RescaleByCurves();
  QImage image(600, 400, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter painter(&image);
    TCanvas canvas(painter);
    box.Draw(canvas, styles.StyleRec(), false);
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["renders/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Reference: the points of all curves copied once, as the area's own copies cost at least.
void BM_ReferenceCopyCurves(benchmark::State& state) {
  const auto& curves = Curves();
  std::vector<double> x(kPoints), y(kPoints);
  for (auto _ : state) {
    for (const TCurveData& c : curves) {
      std::memcpy(x.data(), c.X.data(), kPoints * sizeof(double));
      std::memcpy(y.data(), c.Y.data(), kPoints * sizeof(double));
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCurves * kPoints);
}
BENCHMARK(BM_ReferenceCopyCurves)->Unit(benchmark::kMillisecond);

void BM_RenderTenCurvesOverAField(benchmark::State& state) {
  TBox box;
  for (TAxis* a : {&box.AxisBottom(), &box.AxisLeft()}) {
    a->SetOptions(AxisOptionBit(aoShowTics) | AxisOptionBit(aoShowLabels) | AxisOptionBit(aoShowTitle) |
                  AxisOptionBit(aoMajorGrid));
    a->SetTitle("Axis");
  }
  box.AddField(Field(200), 2, 8, 2, 8, -1, 1, kScheme, false, false, "Field");
  const TColor colours[kCurves] = {0x0000C0, 0x00A000, 0xC00000, 0x00A0A0, 0xA000A0,
                                   0xA0A000, 0x404040, 0x0060FF, 0xFF6000, 0x60FF00};
  for (int32_t k = 0; k < kCurves; ++k)
    box.AddCurve(std::span<const double>(Curves()[k].X), std::span<const double>(Curves()[k].Y), apBottom,
                 apLeft, colours[k], "Curve", 1, scsNone, 0, true, -1);
  RenderEachIteration(state, box);
}
BENCHMARK(BM_RenderTenCurvesOverAField)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: the values of a 1000 × 1000 field copied row by row, as the area's own copy costs.
void BM_ReferenceCopyField(benchmark::State& state) {
  const TExtField z = Field(kField);
  TExtField copy(kField, std::vector<double>(kField));
  for (auto _ : state) {
    for (int32_t i = 0; i < kField; ++i) std::memcpy(copy[i].data(), z[i].data(), kField * sizeof(double));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ReferenceCopyField)->Unit(benchmark::kMillisecond);

void BM_AddField1000(benchmark::State& state) {
  const TExtField z = Field(kField);
  TBox box;
  for (auto _ : state) {
    box.AddField(z, 0, 1, 0, 1, -1, 1, kScheme, false, false, "Field");
    benchmark::DoNotOptimize(box.Fields.back().DrawBmp.constBits());
    state.PauseTiming();
    box.Clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AddField1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Drawing a 1000 × 1000 field into the plot once it is added: the stretch into the plot only.
void BM_RenderField1000(benchmark::State& state) {
  TBox box;
  box.AddField(Field(kField), 0, 1, 0, 1, -1, 1, kScheme, false, false, "Field");
  RenderEachIteration(state, box);
}
BENCHMARK(BM_RenderField1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vsk::scriptplot

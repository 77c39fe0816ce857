// The overview map painted onto 1600 x 1000 pixels with 10, 100 and 1000 measurement entries of
// 10 pictures of 256 x 256 pixels each, seen whole, zoomed in ten times and zoomed in so deep that
// one picture is wider than the blitter takes. Beside them, in the same process, the reference: a
// plain copy of a picture of the canvas size. Then wheel zoom and pans over 1000 entries as frames
// per second.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <cstring>
#include <memory>

#include "bench/BenchMain.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/ObjectEntry.h"
#include "overview/gui/OverviewMenu.h"
#include "overview/gui/OverviewPanel.h"

namespace {

using vsk::TMapRect;
using vsk::overview::TBitmapEntry;
using vsk::overview::TMeasEntry;

constexpr int kWidth = 1600, kHeight = 1000;
constexpr float kTile = 20e-6f;  // one picture's side on the sample

// Measurements on a square grid, each a row of ten pictures side by side; all pictures share
// one pixel buffer, so the memory stays that of one.
struct TMap {
  vsk::TOverviewPanel Panel;
  TMapRect All;
  explicit TMap(int Entries) {
    QImage picture(256, 256, QImage::Format_RGB32);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) picture.setPixel(x, y, qRgb(x, y, (x + y) / 2));
    int side = 1;
    while (side * side < Entries) ++side;
    for (int i = 0; i < Entries; ++i) {
      auto m = std::make_unique<TMeasEntry>();
      const float left = float(i % side) * 11 * kTile, top = float(i / side) * 2 * kTile;
      for (int j = 0; j < 10; ++j) {
        auto e = std::make_unique<TBitmapEntry>();
        e->ObjectRect() = {left + j * kTile, top, left + (j + 1) * kTile, top + kTile};
        e->FullBitmap() = picture;
        m->InitEntry(std::move(e), "picture");
      }
      Panel.MainMenu()->AddEntry(-1, m.release());
    }
    All = {0, 0, side * 11 * kTile, side * 11 * kTile * kHeight / kWidth};
    Panel.MainMenu()->SetItemIndex(0);
  }
};

// range(0): entries; range(1): 0 whole, 1 ten times in, 2 deep (one picture over 40000 pixels).
void BM_DrawOverView(benchmark::State& state) {
  TMap map(static_cast<int>(state.range(0)));
  TMapRect view = map.All;
  if (state.range(1) == 1) {
    view.SetWidth(map.All.Width() / 10);
    view.SetHeight(map.All.Height() / 10);
  } else if (state.range(1) == 2) {
    view = {kTile * 0.25f, kTile * 0.25f, kTile * 0.25f + kTile / 25, kTile * 0.25f + kTile / 40};
  }
  QImage canvas(kWidth, kHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    map.Panel.DrawOverView(canvas, view);
    benchmark::DoNotOptimize(canvas.constBits());
  }
  vsk::bench::ReportLoad(state);
}
BENCHMARK(BM_DrawOverView)
    ->ArgsProduct({{10, 100, 1000}, {0, 1, 2}})
    ->ArgNames({"entries", "zoom"})
    ->Unit(benchmark::kMillisecond);

void BM_DrawOverViewReferencePlainCopy(benchmark::State& state) {
  QImage from(kWidth, kHeight, QImage::Format_RGB32), to(kWidth, kHeight, QImage::Format_RGB32);
  from.fill(Qt::gray);
  for (auto _ : state) {
    std::memcpy(to.bits(), from.constBits(), size_t(from.sizeInBytes()));
    benchmark::DoNotOptimize(to.constBits());
  }
  vsk::bench::ReportLoad(state);
}
BENCHMARK(BM_DrawOverViewReferencePlainCopy)->Unit(benchmark::kMillisecond);

// The user's hands on a map of 1000 entries: each iteration is one wheel step (in, then out
// again) or one pan move, and the map area repainted as the screen would; the counter gives the
// frames per second (goal: at least 60). The reference is the plain copy above.
void BM_InteractiveFrames(benchmark::State& state) {
  TMap map(1000);
  map.Panel.resize(kWidth + 640, kHeight);
  map.Panel.SetViewRect(map.All);
  QWidget* area = map.Panel.MapArea();
  const QImage first = area->grab().toImage();  // lays the map out
  const QPoint centre = map.Panel.Map().OverviewRect.center();
  const bool pan = state.range(0) == 1;
  if (pan) {
    map.Panel.SetViewRect(
        {map.All.Left, map.All.Top, map.All.Left + map.All.Width() / 4, map.All.Top + map.All.Height() / 4});
    QMouseEvent press(QEvent::MouseButtonPress, centre, area->mapToGlobal(centre), Qt::MiddleButton,
                      Qt::MiddleButton, Qt::NoModifier);
    QApplication::sendEvent(area, &press);
  }
  int step = 0;
  for (auto _ : state) {
    if (pan) {
      const QPoint at = centre + QPoint((step % 40) * 5 - 100, (step % 20) * 3 - 30);
      QMouseEvent move(QEvent::MouseMove, at, area->mapToGlobal(at), Qt::NoButton, Qt::MiddleButton,
                       Qt::NoModifier);
      QApplication::sendEvent(area, &move);
    } else {
      map.Panel.MainMouseWheel(centre, step % 2 == 0 ? 120 : -120);
    }
    ++step;
    QImage frame = area->grab().toImage();
    benchmark::DoNotOptimize(frame.constBits());
  }
  state.counters["frames_per_s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  vsk::bench::ReportLoad(state);
}
BENCHMARK(BM_InteractiveFrames)->Arg(0)->Arg(1)->ArgNames({"pan"})->Unit(benchmark::kMillisecond);

}  // namespace

// The plot panel under the pointer: a pointer move over a decay plot of 10^5 points at
// 1000 × 720 pixels, with the plot's redraw, the 10 ms pause and the panel's paint that every
// move of a panel that is not live makes (goal: 50 moves per second); one wheel zoom and one
// step of a middle-button pan (goal: 20 ms each). Beside them, in the same run: a plain copy of
// the panel's image and the redraw alone.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "ui/plot/BASEFitted.h"
#include "ui/plot/gui/VMRPlotPanel.h"

namespace vsk {
namespace {

constexpr int kWidth = 1000, kHeight = 720;

// A shown panel with a noisy decay of n points and its fit.
struct TDecayPanel {
  explicit TDecayPanel(int64_t n) {
    Window = std::make_unique<QWidget>();
    Window->resize(kWidth, kHeight);
    Panel = new TVMRPlotPanel(Window.get(), PlotClassOf<TTCSPCPlot>());
    Panel->setGeometry(0, 0, kWidth, kHeight);
    Window->show();
    QApplication::processEvents();
    Plot = dynamic_cast<TTCSPCPlot*>(Panel->VMRPlot());
    std::vector<double> x(static_cast<size_t>(n)), y(x.size()), fit(x.size());
    std::mt19937 random(11);
    std::poisson_distribution<int> noise(1);
    for (size_t i = 0; i < x.size(); ++i) {
      x[i] = 2e-7 * static_cast<double>(i) / static_cast<double>(n);
      fit[i] = 10 + 1e4 * std::exp(-x[i] / 3e-9);
      y[i] = fit[i] * (0.9 + 0.2 * noise(random) / 2.0);
    }
    Plot->NewCurve(0xFF0000, "Decay", nullptr)->Update(x, y);
    Plot->NewCurve(0x00FFFF, "Fit", nullptr)->Update(x, fit);
    Plot->SetChiSquare(1.07);
    Plot->Rescale();
    Panel->Repaint();
  }
  void Send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(at), QPointF(Panel->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(Panel, &e);
  }
  void Move(QPoint at, Qt::MouseButtons buttons = Qt::NoButton) {
    Send(QEvent::MouseMove, at, Qt::NoButton, buttons);
  }

  std::unique_ptr<QWidget> Window;
  TVMRPlotPanel* Panel = nullptr;
  TTCSPCPlot* Plot = nullptr;
};

// Reference: the panel's image (1000 × 720, four bytes a pixel) copied once.
void BM_CopyPanelImage(benchmark::State& state) {
  std::vector<uint32_t> from(kWidth * kHeight, 0x123456), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof(uint32_t));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(from.size() * sizeof(uint32_t)));
}
BENCHMARK(BM_CopyPanelImage)->Unit(benchmark::kMillisecond);

// Reference: the plot's buffered redraw alone, as each move makes it.
void BM_Redraw(benchmark::State& state) {
  TDecayPanel p(state.range(0));
  for (auto _ : state) p.Plot->Redraw();
}
BENCHMARK(BM_Redraw)->Arg(100000)->Unit(benchmark::kMillisecond);

// One pointer move across the decay: the read-out, the redraw, the pause and the paint.
void BM_PointerMove(benchmark::State& state) {
  TDecayPanel p(state.range(0));
  const TCoordinateGrid* grid = p.Plot->Grid();
  const TPlotRect g = grid->DrawRect();
  int x = g.Left + 1;
  for (auto _ : state) {
    p.Move(QPoint(x, (g.Top + g.Bottom) / 2));
    x = x + 7 < g.Right - 1 ? x + 7 : g.Left + 1;
  }
  state.counters["moves/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PointerMove)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One notch of the wheel forward and one back over the middle of the decay, with their redraws:
// the time of one zoom.
void BM_WheelZoom(benchmark::State& state) {
  TDecayPanel p(state.range(0));
  const TPlotRect g = p.Plot->Grid()->DrawRect();
  const QPoint at((g.Left + g.Right) / 2, (g.Top + g.Bottom) / 2);
  p.Move(at);
  int notch = 120;
  for (auto _ : state) {
    QWheelEvent e(QPointF(at), QPointF(p.Panel->mapToGlobal(at)), QPoint(), QPoint(0, notch), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(p.Panel, &e);
    notch = -notch;
  }
}
BENCHMARK(BM_WheelZoom)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One step of a middle-button pan over the zoomed decay, with its redraw and paint.
void BM_PanStep(benchmark::State& state) {
  TDecayPanel p(state.range(0));
  p.Plot->SetXZoomMin(5e-8);
  p.Plot->SetXZoomMax(1.5e-7);
  p.Panel->Repaint();
  const TPlotRect g = p.Plot->Grid()->DrawRect();
  const QPoint start((g.Left + g.Right) / 2, (g.Top + g.Bottom) / 2);
  p.Move(start);
  p.Send(QEvent::MouseButtonPress, start, Qt::MiddleButton, Qt::MiddleButton);
  int dx = 0;
  for (auto _ : state) {
    dx = dx == 40 ? -40 : dx + 8;
    p.Move(start + QPoint(dx, 0), Qt::MiddleButton);
  }
  p.Send(QEvent::MouseButtonRelease, start, Qt::MiddleButton, Qt::NoButton);
}
BENCHMARK(BM_PanStep)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vsk

// Formulas of 10, 100 and 1000 nodes: reading the code, measuring on a painter (the cached root
// extent and a full measurement), laying out and drawing, and the stand-alone SVG. References in
// the same run: a copy of the code, and the leaves' texts drawn one by one without any layout.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <string>

#include "help/Expression.h"

namespace vsk {
namespace {

int gLeaves = 0;

// A formula of about n nodes, of every kind, a few levels deep per kind.
std::string FormulaCode(int n, int depth = 0) {
  if (n <= 1) {
    ++gLeaves;
    static const char* kLeaves[] = {"{ x}", "{ 2.5}", "{ %alpha}", "{ sin}", "{ k_B}"};
    return kLeaves[(n + depth) % 5];
  }
  if (n == 2) return "{sin " + FormulaCode(1, depth + 1) + "}";
  const int a = (n - 1) / 2, b = n - 1 - a;
  switch (depth % 6) {
    case 0:
      return "{" + FormulaCode(a, depth + 1) + " + " + FormulaCode(b, depth + 1) + "}";
    case 1:
      return "{" + FormulaCode(a, depth + 1) + " / " + FormulaCode(b, depth + 1) + "}";
    case 2:
      return "({" + FormulaCode(a, depth + 1) + " - " + FormulaCode(b, depth + 1) + "})";
    case 3:
      return "{" + FormulaCode(a, depth + 1) + " ^ " + FormulaCode(b, depth + 1) + "}";
    case 4:
      return "{sqrt " + FormulaCode(n - 1, depth + 1) + "}";
    default:
      return "{" + FormulaCode(a, depth + 1) + " * " + FormulaCode(b, depth + 1) + "}";
  }
}

int CountNodes(const TExpression* e) {
  if (!e) return 0;
  int n = 1;
  for (const auto& a : e->Arguments()) n += CountNodes(a.get());
  return n;
}

struct TFormula {
  std::string Code;
  TExpressionPtr Tree;
  int Leaves = 0;
  explicit TFormula(int n) {
    gLeaves = 0;
    Code = FormulaCode(n);
    Leaves = gLeaves;
    Tree = TExpression::Parse(Code);
    Nodes = CountNodes(Tree.get());
  }
  int Nodes = 0;
};

QFont FormulaFont() {
  QFont f(QStringLiteral("Times New Roman"));
  f.setPixelSize(24);
  return f;
}

void BM_FormulaParse(benchmark::State& state) {
  const TFormula f(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(TExpression::Parse(f.Code));
  state.counters["code bytes"] = static_cast<double>(f.Code.size());
}

void BM_ReferenceCopyOfTheCode(benchmark::State& state) {
  const TFormula f(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::string copy = f.Code;
    benchmark::DoNotOptimize(copy.data());
  }
}

// The root's extent for the font it was last measured with: one comparison.
void BM_FormulaExtentHit(benchmark::State& state) {
  TFormula f(static_cast<int>(state.range(0)));
  QImage image(1, 1, QImage::Format_RGB32);
  QPainter p(&image);
  p.setFont(FormulaFont());
  f.Tree->GetExtent(p);
  for (auto _ : state) benchmark::DoNotOptimize(f.Tree->GetExtent(p));
}

// The full measurement of every node, as after a change of font.
void BM_FormulaExtentMiss(benchmark::State& state) {
  TFormula f(static_cast<int>(state.range(0)));
  QImage image(1, 1, QImage::Format_RGB32);
  QPainter p(&image);
  p.setFont(FormulaFont());
  for (auto _ : state) benchmark::DoNotOptimize(f.Tree->MyGetExtent(p));
}

QImage Canvas(const TExtent& e) {
  QImage image(std::min(e.cx + 1, 8000), std::min(e.cy + 1, 8000), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  return image;
}

// Layout and drawing of the whole formula, as a display draws it.
void BM_FormulaLayoutAndDraw(benchmark::State& state) {
  TFormula f(static_cast<int>(state.range(0)));
  f.Tree->SetDefaultFont(FormulaFont(), Qt::black);
  QImage probe(1, 1, QImage::Format_RGB32);
  TExtent extent;
  {
    QPainter p(&probe);
    p.setFont(FormulaFont());
    extent = f.Tree->MyGetExtent(p);
  }
  QImage image = Canvas(extent);
  QPainter p(&image);
  p.setFont(FormulaFont());
  TLinkRects links;
  for (auto _ : state) {
    const TExtent e = f.Tree->MyGetExtent(p);
    f.Tree->Draw(p, QRect(0, 0, e.cx, e.cy), links);
  }
  state.counters["leaves"] = f.Leaves;
  state.counters["nodes"] = f.Nodes;
  state.counters["width px"] = extent.cx;
}

// The leaves' texts alone, drawn one by one at positions given in advance.
void BM_ReferenceLeafTextsDrawn(benchmark::State& state) {
  TFormula f(static_cast<int>(state.range(0)));
  QImage image = Canvas({2000, 200});
  QPainter p(&image);
  p.setFont(FormulaFont());
  const QString texts[] = {QStringLiteral("x"), QStringLiteral("2.5"), QString::fromUtf8("\xCE\xB1"),
                           QStringLiteral("sin"), QStringLiteral("k_B")};
  for (auto _ : state)
    for (int i = 0; i < f.Leaves; ++i)
      p.drawText(QRect((i * 13) % 1900, (i * 7) % 150, 100, 40), Qt::AlignLeft | Qt::AlignTop, texts[i % 5]);
  state.counters["leaves"] = f.Leaves;
}

void BM_FormulaSVG(benchmark::State& state) {
  TFormula f(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string svg = f.Tree->GetAsSVG();
    bytes = svg.size();
    benchmark::DoNotOptimize(svg.data());
  }
  state.counters["svg bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_FormulaParse)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_ReferenceCopyOfTheCode)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_FormulaExtentHit)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_FormulaExtentMiss)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_FormulaLayoutAndDraw)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReferenceLeafTextsDrawn)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FormulaSVG)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vsk

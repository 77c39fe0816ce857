// Help topics of 20 KB and 100 KB with ten pictures, at three widths: the markup's layout, and
// a paint of the text region whose layout is kept (the display lays a text out again only when
// its text or width changes). References in the same run: a plain copy of the text, and the
// visible lines drawn as plain strings without any markup.
// Counters: lines, pictures read from files in all (ten, however often the topic is laid out).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <filesystem>
#include <string>

#include "bench/BenchMain.h"
#include "help/FormattedText.h"
#include "help/HelpTopics.h"
#include "help/gui/HelpDisplay.h"

namespace vsk {
namespace {

std::filesystem::path gFolder;

const bench::TBenchProgramHooks gHooks(
    [] {
      gFolder = std::filesystem::temp_directory_path() / ("help_text_bench_" + std::to_string(::getpid()));
      std::filesystem::create_directories(gFolder);
      for (int i = 0; i < 10; ++i) {
        QImage picture(400, 200, QImage::Format_RGB32);
        picture.fill(QColor(20 * i, 100, 200 - 10 * i));
        picture.save(QString::fromStdString((gFolder / ("p" + std::to_string(i) + ".bmp")).string()), "BMP");
      }
      SetHelpFolder(gFolder.string());
    },
    [] {
      AttribChangeItems().Clear();
      SetHelpFolder({});
      std::filesystem::remove_all(gFolder);
    });

// About `bytes` of help markup: paragraphs with styles, links, headings, lists and formulas,
// and ten pictures spread over it.
std::string Topic(size_t bytes) {
  static const char* kWords[] = {"photon",   "lifetime", "the",     "of",   "donor",
                                 "acceptor", "decay",    "channel", "a",    "fit",
                                 "pixel",    "image",    "and",     "with", "time"};
  std::string text;
  int picture = 0, word = 0;
  while (text.size() < bytes) {
    const size_t paragraph = text.size() / 1000;
    text += "[h]Section " + std::to_string(paragraph) + "[/h=\"s" + std::to_string(paragraph) + "\"]\n";
    for (int i = 0; i < 120; ++i) {
      const char* w = kWords[(word++ * 7) % 15];
      if (i % 29 == 3)
        text += std::string("[b]") + w + "[/b] ";
      else if (i % 31 == 5)
        text += std::string("[url]") + w + " page[/url=\"Topic" + std::to_string(i) + "\"] ";
      else if (i % 37 == 7)
        text += "[e]%tau_D k^2 x[/e] ";
      else
        text += std::string(w) + " ";
    }
    text += "\n[ul][li]first point of the list[/li][li]second point[/li][/ul]\n";
    if (picture < 10 && text.size() > bytes * static_cast<size_t>(picture) / 10) {
      text += "[img=\"p" + std::to_string(picture) + ".bmp\"|40]\n";
      ++picture;
    }
  }
  while (picture < 10) text += "[img=\"p" + std::to_string(picture++) + ".bmp\"|40]\n";
  return text;
}

const std::string& TopicOf(int64_t kb) {
  static const std::string small = Topic(20 * 1024), large = Topic(100 * 1024);
  return kb == 20 ? small : large;
}

QFont Font() {
  QFont f(QStringLiteral("Liberation Sans"));
  f.setPixelSize(13);
  return f;
}

void BM_HelpTextLayout(benchmark::State& state) {
  const std::string& text = TopicOf(state.range(0));
  const int width = static_cast<int>(state.range(1));
  QImage canvas(width, 600, QImage::Format_RGB32);
  QPainter p(&canvas);
  TFormattedStringList list;
  list.SetRightMarginPos(width);
  int32_t height = 0;
  for (auto _ : state) {
    p.setFont(Font());
    list.Parse(text, p, height);
    benchmark::DoNotOptimize(height);
  }
  state.counters["lines"] = list.Count();
  state.counters["files_read"] = static_cast<double>(AttribChangeItems().FilesRead());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_CopyReference(benchmark::State& state) {
  const std::string& text = TopicOf(state.range(0));
  for (auto _ : state) {
    std::string copy = text;
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The paint of the display's text region, scrolled to the middle of the topic.
void BM_HelpTextPaint(benchmark::State& state) {
  const std::string& text = TopicOf(state.range(0));
  const int width = static_cast<int>(state.range(1));
  QWidget host;
  host.resize(width, 640);
  THelpDisplay display(&host, nullptr, {}, {}, false);
  display.setGeometry(0, 0, width, 640);
  display.setFont(Font());
  display.SetHelpTemplate("@TYPE\r\nText\r\n@TITLE\r\nBench\r\n@TEXT\r\n" + text);
  TTextContainer* region = display.GetFirstTextContainer();
  QImage target(region->size(), QImage::Format_RGB32);
  region->render(&target);  // the first paint lays the text out
  const int layouts = region->LayoutCount();
  region->ScrollInView(region->GetClientMapHeight() / 2);
  for (auto _ : state) {
    region->render(&target);
    benchmark::ClobberMemory();
  }
  state.counters["layouts_in_loop"] = region->LayoutCount() - layouts;
  state.counters["files_read"] = static_cast<double>(AttribChangeItems().FilesRead());
}

// The same region's visible lines as plain strings in the same font.
void BM_PlainDrawReference(benchmark::State& state) {
  const int width = static_cast<int>(state.range(1));
  QImage target(width, 600, QImage::Format_RGB32);
  const QFontMetrics metrics(Font());
  const int chars = std::max(1, width / metrics.horizontalAdvance(QChar('e')));
  std::vector<QString> lines;
  const std::string& text = TopicOf(state.range(0));
  for (int y = 0, at = 0; y < 600; y += metrics.height(), at += chars)
    lines.push_back(QString::fromStdString(text.substr(static_cast<size_t>(at), static_cast<size_t>(chars))));
  for (auto _ : state) {
    QPainter p(&target);
    p.fillRect(target.rect(), Qt::black);
    p.setFont(Font());
    p.setPen(Qt::white);
    int y = metrics.ascent();
    for (const QString& line : lines) {
      p.drawText(0, y, line);
      y += metrics.height();
    }
  }
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t kb : {20, 100})
    for (int64_t width : {300, 800, 1600}) b->Args({kb, width});
}

BENCHMARK(BM_HelpTextLayout)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyReference)->Arg(20)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HelpTextPaint)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainDrawReference)->Apply(Sizes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vsk

// The main window's chrome at 3840 × 2160: a full redraw of a control page's header and of the
// title page with its launcher columns, beside a plain copy of an image of that size; and
// loading 200 user settings from their files, beside a plain read of the same files.

#include <benchmark/benchmark.h>

#include <QPainter>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/gui/NavigationPageControl.h"
#include "app/gui/TitlePage.h"
#include "ui/measurement/UserSettings.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

// Stacks count square cells from top to bottom. The hue moves 30 degrees a cell, so the 12 cells
// used for the launcher strips run from 0 to 330 and all differ; a 13th would repeat the first.
// The cells cover the whole image, which matters because a new QImage starts with undefined
// pixels.
QImage Strip(int side, int count) {
  QImage strip(side, side * count, QImage::Format_RGB32);
  QPainter p(&strip);
  for (int i = 0; i < count; ++i)
    p.fillRect(0, i * side, side, side, QColor::fromHsv(i * 30 % 360, 200, 200));
  return strip;
}

// A control at 4K with four tabs, a title icon, and a launcher of 5 columns (the last with 20
// settings) on page 0.
struct TChrome {
  TChrome() {
    control.SetFixedTopHeight(150);
    std::vector<QImage> tabs;
    for (int i = 0; i < 8; ++i) tabs.push_back(Strip(120, 1));
    control.SetTabIcons(std::vector<std::vector<QImage>>{tabs});
    control.SetTitleBarIcons(std::vector<std::vector<QImage>>{{Strip(90, 1), Strip(90, 1), Strip(90, 1)}});
    control.SetAppIcons(std::vector<QImage>{Strip(128, 12)});
    control.SetAppIconsSmall(std::vector<QImage>{Strip(64, 12)});
    title = control.AddPage<TTitlePage>();
    for (int i = 0; i < 3; ++i) pages.push_back(control.AddPage<TControlPage>());
    title->SetTitle("Veskaron");
    TTitleIcon* icon = title->AddTitleIcon();
    icon->SetAlwaysVisible(true);
    title->SetNumColumns(5);
    int tag = 0;
    for (int k = 0; k < 5; ++k) {
      TColumn* column = title->GetColumns(k);
      column->SetCaption("Measurements");
      // The remainder keeps the icon index within the 12 cells of both launcher strips, so item 13
      // of the last column shows cell 1. The tag counts on across columns: the first four take 0
      // to 19, the last 20 to 39.
      for (int i = 0; i < (k == 4 ? 20 : 5); ++i)
        column->AddItem("Lifetime imaging", i % 12, tag++, nullptr, {});
    }
    control.resize(3840, 2160);
    pages[0]->SetTitle("Configuration");
  }
  TNavigationPageControl control;
  // Plain pointers handed out by AddPage; this struct does not delete them.
  TTitlePage* title;
  std::vector<TControlPage*> pages;
};

void BM_TitlePageRedraw4K(benchmark::State& state) {
  TChrome chrome;
  // Done once before the loop, so the timing covers the drawing alone.
  chrome.title->Resize();
  for (auto _ : state) {
    chrome.title->DrawItems();
    benchmark::DoNotOptimize(chrome.title->Bitmap().constBits());
  }
}
BENCHMARK(BM_TitlePageRedraw4K)->Unit(benchmark::kMillisecond);

void BM_ControlPageRedraw4K(benchmark::State& state) {
  TChrome chrome;
  chrome.pages[0]->Resize();
  for (auto _ : state) {
    chrome.pages[0]->DrawItems();
    benchmark::DoNotOptimize(chrome.pages[0]->Bitmap().constBits());
  }
}
BENCHMARK(BM_ControlPageRedraw4K)->Unit(benchmark::kMillisecond);

// The reference: copying a 3840 × 2160 image into another.
void BM_ReferenceCopy4KImage(benchmark::State& state) {
  QImage from(3840, 2160, QImage::Format_RGB32), to(3840, 2160, QImage::Format_RGB32);
  from.fill(Qt::darkGreen);
  for (auto _ : state) {
    // Both images have the same size and format, so one byte count fits both: 3840 * 2160 * 4 =
    // 33,177,600. Neither shares its pixels, so bits() triggers no hidden deep copy inside the
    // timing.
    std::memcpy(to.bits(), from.constBits(), static_cast<size_t>(from.sizeInBytes()));
    benchmark::DoNotOptimize(to.bits());
  }
}
BENCHMARK(BM_ReferenceCopy4KImage)->Unit(benchmark::kMillisecond);

// 200 settings with icons and a few kilobytes of settings each.
struct TSettingFolder {
  // Clears what an aborted run may have left, since extra files would upset the count of 200
  // checked after loading. The path is fixed, so only one of these may exist at a time: a second
  // would delete the first one's files.
  TSettingFolder() {
    fs::remove_all(root);
    fs::create_directories(root);
    TSettingsManager manager((root / "GUISettings.xml").string());
    TUserSettingsStore store;
    store.LoadUserSettings(&manager, (root / "UserSettings").string());
    for (int i = 0; i < 200; ++i) {
      auto s = TUserSettingsStore::NewUserSetting("Setting " + std::to_string(i), "TFLIMFrame");
      QPainter p(&s->Icon);
      p.fillRect(0, 0, 128, 128, QColor::fromHsv(i % 360, 200, 200));
      p.drawText(10, 64, QString::number(i));
      // The painter must let go of the icon before the setting is saved below; otherwise it would
      // stay active on it until the end of the loop body.
      p.end();
      pugi::xml_node measurement = s->GetSettingsNode().append_child("Measurement");
      for (int j = 0; j < 60; ++j) {
        pugi::xml_node v = measurement.append_child("Value");
        // pugixml copies the text, so the temporary string may die at the end of this statement.
        v.append_attribute("name") = ("Param_" + std::to_string(j)).c_str();
        v.append_attribute("value") = j * 1.5;
      }
      store.SaveUserSetting(s, false);
    }
  }
  ~TSettingFolder() { fs::remove_all(root); }
  fs::path root = fs::temp_directory_path() / "vsk_bench_user_settings";
};

void BM_Load200UserSettings(benchmark::State& state) {
  // Declared before the manager and so destroyed after it: the files go last.
  TSettingFolder folder;
  TSettingsManager manager((folder.root / "GUISettings.xml").string());
  for (auto _ : state) {
    // A new store each round, so no round starts with settings already loaded. Its destruction
    // falls after ResumeTiming and is timed too.
    TUserSettingsStore store;
    store.LoadUserSettings(&manager, (folder.root / "UserSettings").string());
    if (store.Settings().size() != 200) state.SkipWithError("not all settings loaded");
    state.PauseTiming();
    // The manager outlives the rounds, so this entry is dropped between them, off the clock.
    manager.RemoveDefaultSetting(manager.GetSettingsHandle("UserSettings", "LastUsed"));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Load200UserSettings)->Unit(benchmark::kMillisecond);

// The reference: reading the same 200 files whole.
void BM_ReferenceRead200Files(benchmark::State& state) {
  TSettingFolder folder;
  size_t bytes = 0;
  for (auto _ : state) {
    // Reset each round, so the counter reports the size of one pass whatever the number of
    // iterations.
    bytes = 0;
    for (const auto& e : fs::directory_iterator(folder.root / "UserSettings")) {
      std::ifstream in(e.path(), std::ios::binary);
      // The extra parentheses around the first argument make this a variable; without them it
      // would declare a function.
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      bytes += text.size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ReferenceRead200Files)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vsk

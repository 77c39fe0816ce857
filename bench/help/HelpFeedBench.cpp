// The feeds under load: eight threads passing messages to a help frame while it ticks, and the
// ordered insert of the message store against the exchange sort it replaces.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "help/gui/HelpFrame.h"

namespace vsk {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// 8 senders × 10^5 messages (IDs of 50 families each, replaced in place) to a frame whose timer
// ticks on this thread; reports the messages per second and the longest call and tick.
void BM_EightSendersWhileTheFrameTicks(benchmark::State& state) {
  QWidget window;
  window.resize(800, 200);
  auto* frame = new THelpFrame(&window);
  frame->SetFeed("MAIN");
  frame->SetHasStatusLights(true);
  frame->resize(800, 200);
  window.show();
  const int perThread = static_cast<int>(state.range(0));
  double longestCall = 0, longestTick = 0;
  for (auto _ : state) {
    std::atomic<int> running{8};
    std::vector<double> longest(8, 0);
    std::vector<std::thread> senders;
    for (int t = 0; t < 8; ++t)
      senders.emplace_back([&, t] {
        for (int i = 0; i < perThread; ++i) {
          const auto start = Clock::now();
          HelpPassTransientMessage(hmtNone, t * 100 + i % 50, "Message text of a sender", 5, "MAIN");
          longest[static_cast<size_t>(t)] =
              std::max(longest[static_cast<size_t>(t)], Seconds(Clock::now() - start));
        }
        --running;
      });
    while (running > 0) {
      const auto start = Clock::now();
      frame->ForceRefresh();
      longestTick = std::max(longestTick, Seconds(Clock::now() - start));
      QApplication::processEvents();
    }
    for (auto& s : senders) s.join();
    longestCall = std::max(longestCall, *std::max_element(longest.begin(), longest.end()));
  }
  state.SetItemsProcessed(state.iterations() * 8 * perThread);
  state.counters["longest_call_us"] = longestCall * 1e6;
  state.counters["longest_tick_us"] = longestTick * 1e6;
}
BENCHMARK(BM_EightSendersWhileTheFrameTicks)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// 1000 new IDs inserted one by one among 1000 stored ones.
void BM_OrderedInsert(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    TTransientMessageStore store([] { return 0.0; });
    for (int32_t id = 0; id < 2000; id += 2) store.Pass(hmtNone, id, "m", 5, {});
    state.ResumeTiming();
    for (int32_t id = 1999; id > 0; id -= 2) store.Pass(hmtNone, id, "new", 5, {});
    benchmark::DoNotOptimize(store.Count());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_OrderedInsert)->Unit(benchmark::kMicrosecond);

// Reference: the same inserts, each appended and the list then ordered by the exchange sort
// (each position compared with every later one), as the frame's list was kept before.
void BM_ExchangeSortInsert(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<TTransientMessage> list;
    for (int32_t id = 0; id < 2000; id += 2) list.push_back({hmtNone, "m", 5, id});
    state.ResumeTiming();
    for (int32_t id = 1999; id > 0; id -= 2) {
      list.push_back({hmtNone, "new", 5, id});
      for (size_t i = 0; i < list.size(); ++i)
        for (size_t j = i + 1; j < list.size(); ++j)
          if (list[i].ID > list[j].ID) std::swap(list[i], list[j]);
    }
    benchmark::DoNotOptimize(list.data());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ExchangeSortInsert)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vsk

#include "foundation/WorkerPool.h"
#include "tests/foundation/AllocationCount.h"
#include "tests/platform/TempFolder.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <fstream>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vsk {
namespace {

struct TLoopCase {
  const char* Name;
  int32_t Threads;
  int64_t Count;
  int64_t MinChunk;
};

class WorkerPoolLoop : public ::testing::TestWithParam<TLoopCase> {};

// Every index once, pieces consecutive and at least MinChunk long (but the last), slots within
// Workers(Count) and each slot used by one thread only during the loop.
TEST_P(WorkerPoolLoop, VisitsEveryIndexOnceWithSlotsOfItsOwn) {
  const TLoopCase& c = GetParam();
  TWorkerPool pool(c.Threads);
  std::vector<std::atomic<int32_t>> seen(static_cast<size_t>(c.Count));
  const int32_t workers = pool.Workers(c.Count);
  std::vector<std::atomic<std::thread::id>> owner(static_cast<size_t>(workers));
  std::atomic<int32_t> badSlot{0}, sharedSlot{0}, shortPiece{0};
  for (int round = 0; round < 3; ++round) {
    for (auto& o : owner) o = std::thread::id();
    pool.ForRange(
        c.Count,
        [&](int64_t b, int64_t e, int32_t slot) {
          if (slot < 0 || slot >= workers) {
            ++badSlot;
            return;
          }
          std::thread::id none;
          if (!owner[static_cast<size_t>(slot)].compare_exchange_strong(none, std::this_thread::get_id()) &&
              none != std::this_thread::get_id())
            ++sharedSlot;
          if (e - b < c.MinChunk && e != c.Count) ++shortPiece;
          for (int64_t i = b; i < e; ++i) seen[static_cast<size_t>(i)].fetch_add(1);
        },
        c.MinChunk);
  }
  EXPECT_EQ(badSlot, 0);
  EXPECT_EQ(sharedSlot, 0);
  EXPECT_EQ(shortPiece, 0);
  for (int64_t i = 0; i < c.Count; ++i) ASSERT_EQ(seen[static_cast<size_t>(i)].load(), 3) << "index " << i;
}

INSTANTIATE_TEST_SUITE_P(Sizes, WorkerPoolLoop,
                         ::testing::Values(TLoopCase{"Empty", 4, 0, 1}, TLoopCase{"One", 4, 1, 1},
                                           TLoopCase{"Two", 4, 2, 1}, TLoopCase{"FewerThanThreads", 8, 5, 1},
                                           TLoopCase{"Rows", 4, 2048, 1}, TLoopCase{"Large", 6, 1 << 20, 1},
                                           TLoopCase{"LongPieces", 4, 1000, 64},
                                           TLoopCase{"PieceLongerThanLoop", 4, 10, 100},
                                           TLoopCase{"NoThreads", 0, 1000, 1},
                                           TLoopCase{"OneThread", 1, 1000, 1}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(WorkerPool, ManySmallLoopsInARowAndFromSeveralCallers) {
  TWorkerPool pool(4);
  auto run = [&pool](int64_t seed, int64_t& bad) {
    for (int64_t n = 0; n < 400; ++n) {
      const int64_t count = (n * 7 + seed) % 37;
      std::atomic<int64_t> sum{0};
      pool.For(count, [&](int64_t i, int32_t) { sum.fetch_add(i + 1, std::memory_order_relaxed); });
      if (sum.load() != count * (count + 1) / 2) ++bad;
    }
  };
  std::vector<int64_t> bad(4, 0);
  std::vector<std::thread> callers;
  for (int t = 0; t < 3; ++t) callers.emplace_back(run, t, std::ref(bad[static_cast<size_t>(t)]));
  run(3, bad[3]);
  for (auto& t : callers) t.join();
  EXPECT_EQ(bad, std::vector<int64_t>(4, 0));
}

// Loops inside loop bodies, three deep, on a pool smaller than the outer loop: every worker ends
// up waiting inside a body while others still have pieces; none may wait for work nobody runs.
TEST(WorkerPool, NestedLoopsFinishWithoutDeadlock) {
  for (int32_t threads : {0, 1, 3}) {
    TWorkerPool pool(threads);
    std::atomic<int64_t> total{0};
    pool.For(16, [&](int64_t, int32_t) {
      pool.For(8, [&](int64_t, int32_t) {
        pool.For(50, [&](int64_t k, int32_t) { total.fetch_add(k, std::memory_order_relaxed); });
      });
    });
    EXPECT_EQ(total.load(), 16 * 8 * (49 * 50 / 2)) << threads << " threads";
  }
}

TEST(WorkerPool, ExceptionOfABodyIsRaisedOnTheCallerAndStopsTheRest) {
  TWorkerPool pool(3);
  std::atomic<int64_t> ran{0};
  try {
    pool.For(1 << 20, [&](int64_t i, int32_t) {
      ran.fetch_add(1, std::memory_order_relaxed);
      if (i == 1000) throw std::runtime_error("piece 1000");
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "piece 1000");
  }
  EXPECT_LT(ran.load(), 1 << 20);
  // A throw from every body, from whichever thread: one arrives, the pool stays usable.
  EXPECT_THROW(pool.For(64, [](int64_t, int32_t) { throw std::logic_error("each"); }), std::logic_error);
  std::atomic<int64_t> after{0};
  pool.For(100, [&](int64_t, int32_t) { ++after; });
  EXPECT_EQ(after.load(), 100);
  // Nested: the inner loop's exception passes through the outer one.
  EXPECT_THROW(pool.For(8,
                        [&](int64_t o, int32_t) {
                          pool.For(8, [o](int64_t i, int32_t) {
                            if (o == 5 && i == 3) throw std::out_of_range("inner");
                          });
                        }),
               std::out_of_range);
}

TEST(WorkerPool, TaskGroupRunsEveryTaskAndWaitsForAll) {
  for (int32_t threads : {0, 1, 4}) {
    TWorkerPool pool(threads);
    TTaskGroup group(pool);
    std::vector<int64_t> results(50, -1);
    for (size_t t = 0; t < results.size(); ++t)
      group.Run([&results, t, &pool] {
        // A task with a loop of its own.
        std::atomic<int64_t> sum{0};
        pool.For(static_cast<int64_t>(t), [&](int64_t i, int32_t) { sum += i; });
        results[t] = sum;
      });
    group.Wait();
    for (size_t t = 0; t < results.size(); ++t)
      EXPECT_EQ(results[t], static_cast<int64_t>(t * (t == 0 ? 0 : t - 1) / 2)) << t;
    // The group is used again after a Wait; an empty Wait returns at once.
    group.Wait();
    std::atomic<int32_t> again{0};
    for (int i = 0; i < 10; ++i) group.Run([&] { ++again; });
    group.Wait();
    EXPECT_EQ(again.load(), 10);
  }
}

// Work queued while the workers are busy or asleep reaches one of them: two pieces (two tasks)
// that each wait for the other finish only when a worker joins the caller. A wake that is lost
// shows as a wait that times out.
TEST(WorkerPool, WorkQueuedWhileTheWorkersAreBusyOrAsleepIsTaken) {
  TWorkerPool pool(1);
  auto meet = [](std::atomic<int32_t>& arrived) {
    arrived.fetch_add(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (arrived.load() < 2)
      if (std::chrono::steady_clock::now() > deadline) return false;
    return true;
  };
  for (const auto gap :
       {std::chrono::microseconds(0), std::chrono::microseconds(10), std::chrono::microseconds(5000)}) {
    for (int round = 0; round < 20; ++round) {
      // The worker is idle for the gap: still on its way to sleep after short ones, asleep after
      // long ones.
      std::this_thread::sleep_for(gap);
      std::atomic<int32_t> arrived{0};
      std::atomic<int32_t> met{0};
      pool.ForRange(2, [&](int64_t, int64_t, int32_t) { met += meet(arrived) ? 1 : 0; });
      EXPECT_EQ(met.load(), 2) << "loop, gap " << gap.count() << ", round " << round;

      std::this_thread::sleep_for(gap);
      std::atomic<int32_t> arrivedTasks{0};
      std::atomic<int32_t> metTasks{0};
      TTaskGroup group(pool);
      for (int t = 0; t < 2; ++t) group.Run([&] { metTasks += meet(arrivedTasks) ? 1 : 0; });
      group.Wait();
      EXPECT_EQ(metTasks.load(), 2) << "tasks, gap " << gap.count() << ", round " << round;
    }
  }
}

TEST(WorkerPool, TaskGroupRaisesTheFirstExceptionAndRunsTheOthers) {
  TWorkerPool pool(2);
  TTaskGroup group(pool);
  std::atomic<int32_t> ran{0};
  for (int i = 0; i < 20; ++i)
    group.Run([&, i] {
      ++ran;
      if (i == 7) throw std::runtime_error("task 7");
    });
  EXPECT_THROW(group.Wait(), std::runtime_error);
  EXPECT_EQ(ran.load(), 20);
  group.Run([&] { ++ran; });
  EXPECT_NO_THROW(group.Wait());  // the exception was raised once
  EXPECT_EQ(ran.load(), 21);
}

// Groups inside tasks and inside loop bodies: each task one analysis, run in order block after
// block while analyses run side by side.
TEST(WorkerPool, NestedGroupsAndOrderedTasks) {
  TWorkerPool pool(3);
  constexpr int kAnalyses = 5, kBlocks = 40;
  std::vector<std::vector<int>> order(kAnalyses);
  for (int block = 0; block < kBlocks; ++block) {
    TTaskGroup group(pool);
    for (int a = 0; a < kAnalyses; ++a)
      group.Run([&, a, block] {
        TTaskGroup inner(pool);
        std::atomic<int> parts{0};
        for (int p = 0; p < 3; ++p) inner.Run([&] { ++parts; });
        inner.Wait();
        if (parts == 3) order[static_cast<size_t>(a)].push_back(block);
      });
    group.Wait();
  }
  std::vector<int> expected(kBlocks);
  std::iota(expected.begin(), expected.end(), 0);
  for (const auto& o : order) EXPECT_EQ(o, expected);

  std::atomic<int> inLoops{0};
  pool.For(12, [&](int64_t, int32_t) {
    TTaskGroup g(pool);
    for (int i = 0; i < 4; ++i) g.Run([&] { ++inLoops; });
    g.Wait();
  });
  EXPECT_EQ(inLoops.load(), 48);
}

TEST(WorkerPool, ScratchIsAlignedStackedAndTheWorkersOwn) {
  {
    TScratch<uint8_t> a(3);
    TScratch<double> b(1000);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data()) % 64, 0u);
    EXPECT_GE(reinterpret_cast<uintptr_t>(b.data()), reinterpret_cast<uintptr_t>(a.data()) + 3);
    const void* first = nullptr;
    {
      TScratch<uint32_t> c(10);
      first = c.data();
    }
    TScratch<uint32_t> again(10);
    EXPECT_EQ(again.data(), first);  // given back at the end of its scope
    // Larger than the first block: a block of its own, while a and b stay where they are.
    TScratch<uint64_t> big(size_t{1} << 20);
    big[big.size() - 1] = 7;
    EXPECT_EQ(big[big.size() - 1], 7u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(big.data()) % 64, 0u);
  }
  // Each thread's scratch is its own: a pattern written in a body is still there at its end.
  TWorkerPool pool(4);
  std::atomic<int32_t> clobbered{0};
  pool.For(
      256,
      [&](int64_t i, int32_t) {
        TScratch<int64_t> s(4096);
        for (auto& v : s) v = i;
        pool.For(4, [&](int64_t, int32_t) {
          TScratch<int64_t> inner(512);
          for (auto& v : inner) v = -1;
        });
        for (auto v : s)
          if (v != i) ++clobbered;
      },
      4);
  EXPECT_EQ(clobbered.load(), 0);
}

// Once the pool and the workers' scratch have grown, loops (nested ones too) and their scratch
// allocate nothing. Every chunk takes the same scratch, and the warm-up goes on until every
// worker has run a chunk, so that no worker grows its scratch only while it is counted.
TEST(WorkerPool, LoopsAllocateNothingPerCall) {
  TWorkerPool pool(4);
  std::atomic<int64_t> sum{0};
  // The threads that took a chunk during the warm-up: the workers and the caller.
  std::mutex seenLock;
  std::set<std::thread::id> seen;
  std::atomic<bool> tracking{true};
  auto loops = [&] {
    for (int n = 0; n < 50; ++n) {
      pool.ForRange(
          4096,
          [&](int64_t b, int64_t e, int32_t) {
            TScratch<double> s(4096);
            for (int64_t i = b; i < e; ++i) s[static_cast<size_t>(i - b)] = static_cast<double>(i);
            pool.For(8, [&](int64_t i, int32_t) { sum.fetch_add(i, std::memory_order_relaxed); });
            if (tracking) {
              std::lock_guard lock(seenLock);
              seen.insert(std::this_thread::get_id());
            }
          },
          16);
    }
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  auto allRan = [&] {
    std::lock_guard lock(seenLock);
    return seen.size() == static_cast<size_t>(pool.Threads() + 1);
  };
  do loops();  // the workers' scratch grows here
  while (!allRan() && std::chrono::steady_clock::now() < deadline);
  ASSERT_TRUE(allRan()) << "not every worker took a chunk";
  tracking = false;
  test::TAllocationCount count;
  loops();
  EXPECT_EQ(count.Count(), 0);
}

TEST(WorkerPool, TheProgramsPoolIsSizedByTheCores) {
  TWorkerPool& pool = TWorkerPool::Instance();
  EXPECT_EQ(&pool, &TWorkerPool::Instance());
  EXPECT_GE(pool.Threads() + 1, 1);
  EXPECT_LE(pool.Threads() + 1, static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency())));
  EXPECT_EQ(ParallelWorkers(0), 1);
  EXPECT_EQ(ParallelWorkers(1), 1);
  EXPECT_EQ(ParallelWorkers(1 << 20), pool.Threads() + 1);
  std::atomic<int64_t> sum{0};
  ParallelForRange(1000, [&](int64_t b, int64_t e, int32_t) { sum += e - b; });
  EXPECT_EQ(sum.load(), 1000);
}

// The control group's processor quota, from the files of cgroup v2 and v1, the group's own or a
// parent's, whichever is smaller.
TEST(UsableCores, TheControlGroupsQuotaLimitsTheCores) {
  const struct {
    const char* Name;
    const char* ProcCgroup;
    std::vector<std::pair<const char*, const char*>> Files;  // below the root, and their text
    int32_t Cores;
  } cases[] = {
      {"v2 without a quota", "0::/app\n", {{"app/cpu.max", "max 100000\n"}}, 0},
      {"v2, two and a half cores", "0::/app\n", {{"app/cpu.max", "250000 100000\n"}}, 3},
      {"v2, the parent's smaller quota",
       "0::/app/run\n",
       {{"app/run/cpu.max", "400000 100000\n"}, {"app/cpu.max", "200000 100000\n"}},
       2},
      {"v2 on the unified mount of a hybrid system",
       "0::/app\n",
       {{"unified/app/cpu.max", "100000 100000\n"}},
       1},
      {"v1 beside cpuacct",
       "4:cpu,cpuacct:/grp\n0::/\n",
       {{"cpu,cpuacct/grp/cpu.cfs_quota_us", "300000\n"}, {"cpu,cpuacct/grp/cpu.cfs_period_us", "100000\n"}},
       3},
      {"v1 without a quota",
       "1:cpu:/\n",
       {{"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
       0},
      {"no group files", "0::/gone\n", {}, 0},
      {"an unreadable line", "garbage\n", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TempFolder root;
    for (const auto& [file, text] : c.Files) {
      const std::filesystem::path path = root.Path() / file;
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path) << text;
    }
    EXPECT_EQ(CgroupCpuQuota(c.ProcCgroup, root.Path().string()), c.Cores);
  }
}

// A thread allowed on one processor counts one core, whatever the machine has.
TEST(UsableCores, TheAffinityMaskLimitsTheCores) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  int32_t cores = 0;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof(one), &one) == 0) cores = UsableCores();
  }).join();
  EXPECT_EQ(cores, 1);
  EXPECT_GE(UsableCores(), 1);
  EXPECT_LE(UsableCores(), CPU_COUNT(&all));
}

}  // namespace
}  // namespace vsk

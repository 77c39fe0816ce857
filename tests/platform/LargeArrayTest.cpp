#include "platform/LargeArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace vsk {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

// Whether the process maps [p, p + bytes) in one readable and writable region, as /proc lists it.
bool MappedReadWrite(const void* p, size_t bytes) {
  std::ifstream maps("/proc/self/maps");
  const auto from = reinterpret_cast<uintptr_t>(p), to = from + bytes;
  std::string line;
  while (std::getline(maps, line)) {
    uintptr_t start = 0, end = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) != 3) continue;
    if (start <= from && to <= end) return perms[0] == 'r' && perms[1] == 'w';
  }
  return false;
}

// The flags the process's region holding p bears for its pages ("hg": huge pages asked for, "nh":
// small ones), as /proc lists them; empty when p lies in no region.
std::string PageFlags(const void* p) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<uintptr_t>(p);
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    uintptr_t start = 0, end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2 && line.find(':') > line.find(' ')) {
      inside = start <= at && at < end;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      std::string flags;
      if (line.find(" hg") != std::string::npos) flags += "hg";
      if (line.find(" nh") != std::string::npos) flags += "nh";
      return flags;
    }
  }
  return {};
}

TEST(LargeArrayPages, TheKindAskedForHoldsFromAllocationThroughGrowthAndMoves) {
  struct TCase {
    ELargePages Pages;
    const char* Flags;
  };
  if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) GTEST_SKIP() << "no huge pages here";
  for (const TCase& c : {TCase{ELargePages::Huge, "hg"}, TCase{ELargePages::Small, "nh"}}) {
    SCOPED_TRACE(c.Flags);
    TLargeArray<uint64_t> a;
    ASSERT_TRUE(a.Allocate(kMiB, c.Pages));
    a[0] = 1;
    EXPECT_EQ(PageFlags(a.data()), c.Flags);
    // Far beyond its pages, so that the system moves them.
    ASSERT_TRUE(a.Grow(64 * kMiB));
    a[a.size() - 1] = 2;
    EXPECT_EQ(PageFlags(a.data()), c.Flags);
    EXPECT_EQ(PageFlags(a.data() + a.size() - 1), c.Flags);
    TLargeArray<uint64_t> moved = std::move(a);
    moved.Free();
    // An emptied array given a new length takes the same kind again.
    ASSERT_TRUE(moved.Grow(kMiB));
    EXPECT_EQ(PageFlags(moved.data()), c.Flags);
  }
}

TEST(LargeArrayGrow, KeepsTheValuesZeroesTheAddedOnesAndMapsTheWholeLength) {
  struct TCase {
    size_t From, To;
  };
  // Within the pages it has, to the next huge page, and far beyond (the pages move).
  const TCase cases[] = {{1000, 2000}, {kMiB / 8, kMiB / 4 + 1}, {3 * kMiB, 40 * kMiB}, {0, kMiB}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.From) + " -> " + std::to_string(c.To));
    TLargeArray<uint64_t> a;
    ASSERT_TRUE(a.Allocate(c.From));
    for (size_t i = 0; i < c.From; ++i) a[i] = i * 2654435761u + 1;
    ASSERT_TRUE(a.Grow(c.To));
    ASSERT_EQ(a.size(), c.To);
    EXPECT_TRUE(MappedReadWrite(a.data(), c.To * sizeof(uint64_t)));
    size_t wrong = 0, nonzero = 0;
    for (size_t i = 0; i < c.From; ++i) wrong += a[i] != i * 2654435761u + 1;
    for (size_t i = c.From; i < c.To; ++i) nonzero += a[i] != 0;
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(nonzero, 0u);
    // The added values take writes like the old ones.
    a[c.To - 1] = 7;
    EXPECT_EQ(a[c.To - 1], 7u);
  }
}

TEST(LargeArrayGrow, GrowsAgainAndAgainWithoutLeavingTheOldPlacesMapped) {
  TLargeArray<uint32_t> a(kMiB);
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint32_t>(i);
  for (size_t n = 2 * kMiB; n <= 16 * kMiB; n *= 2) {
    const auto old = reinterpret_cast<uintptr_t>(a.data());
    ASSERT_TRUE(a.Grow(n));
    ASSERT_EQ(a.size(), n);
    // The old place is gone unless the array still covers it: nothing is mapped twice or leaks.
    const auto now = reinterpret_cast<uintptr_t>(a.data());
    if (old < now || old >= now + n * sizeof(uint32_t)) {
      EXPECT_FALSE(MappedReadWrite(reinterpret_cast<const void*>(old), 4096));
    }
  }
  size_t wrong = 0;
  for (size_t i = 0; i < kMiB; ++i) wrong += a[i] != i;
  EXPECT_EQ(wrong, 0u);
}

TEST(LargeArrayGrow, ASmallerCountChangesNothingAndAnImpossibleOneLeavesTheArrayAsItWas) {
  TLargeArray<uint64_t> a(4096);
  a[4095] = 42;
  const uint64_t* data = a.data();
  EXPECT_TRUE(a.Grow(100));
  EXPECT_EQ(a.size(), 4096u);
  EXPECT_FALSE(a.Grow(SIZE_MAX / sizeof(uint64_t)));
  EXPECT_EQ(a.size(), 4096u);
  EXPECT_EQ(a.data(), data);
  EXPECT_EQ(a[4095], 42u);
}

}  // namespace
}  // namespace vsk

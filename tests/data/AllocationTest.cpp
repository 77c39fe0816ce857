// Watches the sizes that operator new is asked for while a large data object is saved, and the
// allocations of the point tests of regions of interest.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>

#include "data/ROILoop.h"
#include "data/Vadavavev.h"
#include "tests/data/CatalogFixture.h"
#include "tests/data/CountingNew.h"

namespace vsk {
namespace {

using test::gCount;
using test::gLargest;
using test::gWatch;

class DataObjectMemory : public test::CatalogFixture {};

TEST_F(DataObjectMemory, SavingALargeArrayMakesNoSecondCopy) {
  constexpr size_t kValues = (32u << 20) / sizeof(double);
  TVMRCatalog* catalog = NewCatalog();
  TVMRObject* object = catalog->NewObject<TVMRObject>();
  std::vector<double> values(kValues);
  for (size_t i = 0; i < kValues; ++i) values[i] = static_cast<double>(i);
  static_cast<TFloatArray*>(object->AddParameter("Values", -1, htFloatArray))->SetValues(std::move(values));

  gLargest = 0;
  gWatch = true;
  const bool saved = object->SaveToFile();
  gWatch = false;
  ASSERT_TRUE(saved) << object->LastError();
  EXPECT_LT(gLargest.load(), size_t{2} << 20);

  const TGUID guid = object->GUID();
  catalog->UnloadAllVMRObjects();
  TVMRObject* reread = catalog->GetVMRObject(guid);
  EXPECT_EQ(reread->HeaderEntries(), nullptr);
  auto* entry = dynamic_cast<TFloatArray*>(reread->GetParameter("Values", -1, false, false));
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(entry->IsLoaded());
  ASSERT_EQ(entry->Count(), static_cast<int64_t>(kValues));
  EXPECT_EQ(entry->Values()[kValues - 1], static_cast<double>(kValues - 1));
}

// Plots test every pixel: no test allocates, and a test that would log builds its line only when
// the log wants it.
TEST(ROIAllocation, PointTestsAllocateNothingWhileTheLogSaysNo) {
  bool wanted = false;
  OnROILog.IsEnabled = [&] { return wanted; };
  OnROILog.Write = [](const std::string&) {};
  TROILoop open, closed;
  open.SetNumLoopPoints(3);
  for (int i = 0; i < 3; ++i) open.SetPoints(i, {double(i), double(i * i)});
  for (int i = 0; i < 200; ++i)
    closed.AddPoint(50 + 40 * std::cos(i * 0.0314), 50 + 40 * std::sin(i * 0.0314) + i % 2);
  ASSERT_GE(closed.NumLoopPoints(), 32);
  closed.IsInROI(50, 50);  // its edge bands are built once
  TComplexROI composite;
  composite.ROIs().Add(std::make_unique<TROIRectangle>());
  composite.ROIs().Add(std::make_unique<TROIMap>(4, 4))->SetIsInverted(true);
  const auto testAll = [&] {
    int inside = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x)
        inside += open.IsInROI(x, y) + closed.IsInROI(x, y) + composite.IsInROI(x, y);
    return inside;
  };
  gCount = 0;
  gWatch = true;
  const int inside = testAll();
  gWatch = false;
  EXPECT_EQ(gCount.load(), 0u);
  EXPECT_GT(inside, 1000);

  wanted = true;
  gWatch = true;
  testAll();
  gWatch = false;
  OnROILog = {};
  EXPECT_GE(gCount.load(), 10000u);  // one line per test of the open loop
}

// A container file stating layers of 4096 x 4096 values that it does not hold is refused before
// the values are allocated.
TEST_F(DataObjectMemory, AContainerClaimingHugeLayersAllocatesNothingForThem) {
  std::string bytes(12 + TVadavavevLayer::kRecordHeadSize + 64, '\0');
  const int32_t count = 1000, side = 4096;
  std::memcpy(bytes.data() + 8, &count, 4);
  std::memcpy(bytes.data() + 12, &side, 4);
  std::memcpy(bytes.data() + 16, &side, 4);
  std::istringstream in(bytes);
  std::string error;
  gLargest = 0;
  gWatch = true;
  const bool refused = TVadavavev::GetFromStream(in, &error) == nullptr;
  gWatch = false;
  EXPECT_TRUE(refused);
  EXPECT_LT(gLargest.load(), size_t{1} << 20) << error;
}

}  // namespace
}  // namespace vsk

// Watches the sizes that operator new is asked for while a large data object is saved, and the
// allocations of the point tests of regions of interest.

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <sstream>

#include "data/ROILoop.h"
#include "data/VMRBitmap.h"
#include "data/VMRPixelatedValue.h"
#include "data/Vadavavev.h"
#include "tests/data/CatalogFixture.h"
#include "tests/data/CountingNew.h"
#include "tests/data/HeaderRewrite.h"

namespace vsk {
namespace {

using test::gCount;
using test::gLargest;
using test::gRefuseAbove;
using test::gWatch;

// Checks how much memory saving, reading and region tests ask for, using global counters fed by
// the test build's operator new. A test clears gLargest or gCount, raises gWatch around just the
// call it measures, and lowers it before asserting, so that the test's own strings are not
// counted. Failure paths use TMemoryLimit instead, which makes larger requests fail while it is in
// scope. These switches are shared by the whole process, so each must be put back before other
// code runs.
class DataObjectMemory : public test::CatalogFixture {};

TEST_F(DataObjectMemory, SavingALargeArrayMakesNoSecondCopy) {
  // 32 MB of doubles, that is 4,194,304 values, far above any buffer a save should need.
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
  // This bounds the largest single request, not the sum. A second copy of the array would show as
  // one request of 32 MB, while writing in pieces stays below 2 MB.
  EXPECT_LT(gLargest.load(), size_t{2} << 20);

  const TGUID guid = object->GUID();
  // Unloading makes the next GetVMRObject start from the file; the GUID is taken first because the
  // old pointer is not used after this.
  catalog->UnloadAllVMRObjects();
  TVMRObject* reread = catalog->GetVMRObject(guid);
  // Reading goes in stages: the object comes back without its header, GetParameter brings in the
  // header with the entry's count, and the values follow only when Values() is called.
  EXPECT_EQ(reread->HeaderEntries(), nullptr);
  auto* entry = dynamic_cast<TFloatArray*>(reread->GetParameter("Values", -1, false, false));
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(entry->IsLoaded());
  ASSERT_EQ(entry->Count(), static_cast<int64_t>(kValues));
  EXPECT_EQ(entry->Values()[kValues - 1], static_cast<double>(kValues - 1));
}

// Refuses larger allocations while it lives.
class TMemoryLimit {
 public:
  explicit TMemoryLimit(size_t bytes) { gRefuseAbove = bytes; }
  // Puts back 0, meaning no limit, and not an earlier value, so two limits must not be nested.
  ~TMemoryLimit() { gRefuseAbove = 0; }
  // A copy's destructor would lift the limit while the original was still meant to hold it.
  TMemoryLimit(const TMemoryLimit&) = delete;
  TMemoryLimit& operator=(const TMemoryLimit&) = delete;
};

// A file of a few kilobytes may state any size: what it states is bounded by what the file can
// hold before anything is allocated, and the object answers its getters with a clear error.
TEST_F(DataObjectMemory, StoredSizesAreBoundedByTheFileBeforeAnythingIsAllocated) {
  // Each case makes a small valid object, has its saved header altered, and then calls getters on
  // the object read back. Damage works on header entries only, so the file stays small whatever
  // sizes it states.
  struct Case {
    const char* Name;
    std::function<TVMRObject*(TVMRCatalog&)> Make;
    std::function<void(THeaderEntries&)> Damage;
    std::function<void(TVMRObject&)> Probe;  // the getters, on the damaged object
  } cases[] = {
      {"image of huge width and no height",
       [](TVMRCatalog& c) {
         auto* image = c.NewObject<TVMRImagePixValue>();
         image->SetSize(2, 2, 1);
         return image;
       },
       [](THeaderEntries& h) {
         // Width times height is 0 here, so a bound on the number of pixels alone would accept it,
         // although a matrix would still need a column for each of the 2,147,483,647 x positions.
         h.SetHeaderValue("VMRPixelX", -1, htInt8, INT32_MAX);
         h.SetHeaderValue("VMRPixelY", -1, htInt8, 0);
       },
       [](TVMRObject& o) {
         auto& image = static_cast<TVMRImagePixValue&>(o);
         // Starts with one value, so the check for an empty frame shows that a failed read clears
         // what the caller passed in.
         TSingleMatrix frame{{1}};
         EXPECT_FALSE(image.GetFrame(frame, 0));
         EXPECT_TRUE(frame.empty());
         EXPECT_EQ(image.PixX(), 0);
         EXPECT_EQ(image.Frames(), 0);
       }},
      {"image without its block",
       [](TVMRCatalog& c) {
         auto* image = c.NewObject<TVMRImagePixValue>();
         image->SetSize(2, 2, 1);
         return image;
       },
       [](THeaderEntries& h) {
         h.SetHeaderValue("VMRPixelX", -1, htInt8, 4096);
         h.SetHeaderValue("VMRPixelY", -1, htInt8, 4096);
         h.RemoveEntry("VMRPixelatedValue", 0);
       },
       [](TVMRObject& o) {
         auto& image = static_cast<TVMRImagePixValue&>(o);
         TDoubleImage frame;
         EXPECT_FALSE(image.GetFrame(frame, 0));
         EXPECT_TRUE(frame.empty());
       }},
      {"framed image with a small frame",
       [](TVMRCatalog& c) {
         auto* image = c.NewObject<TVMRFramedImagePixValue>();
         image->SetFrame(TSingleMatrix{{1, 2}, {3, 4}}, 5);
         return image;
       },
       [](THeaderEntries& h) {
         // The stored frame holds 4 values, while the header now claims 4096 * 4096 = 16,777,216.
         h.SetHeaderValue("VMRPixelX", -1, htInt8, 4096);
         h.SetHeaderValue("VMRPixelY", -1, htInt8, 4096);
       },
       [](TVMRObject& o) {
         auto& image = static_cast<TVMRFramedImagePixValue&>(o);
         TSingleMatrix frame;
         EXPECT_FALSE(image.GetFrame(frame, 5));
         EXPECT_EQ(image.PixX(), 0);
       }},
      {"bitmap without pixels",
       [](TVMRCatalog& c) {
         auto* bitmap = c.NewObject<TVMRBitmap>();
         bitmap->Bitmap().SetSize(3, 2);
         return bitmap;
       },
       [](THeaderEntries& h) {
         // 65536 * 65536 is 2^32, which wraps to 0 in 32-bit arithmetic; the bound has to be
         // worked out in a wider type to catch it.
         h.SetHeaderValue("VMRPixelX", -1, htInt8, 65536);
         h.SetHeaderValue("VMRPixelY", -1, htInt8, 65536);
         h.RemoveEntry("VMRBitmap", -1);
       },
       [](TVMRObject& o) {
         const TBitmap32& bitmap = static_cast<TVMRBitmap&>(o).Bitmap();
         EXPECT_EQ(bitmap.Width(), 0);
         EXPECT_EQ(bitmap.Height(), 0);
         EXPECT_EQ(bitmap.ByteCount(), 0u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TSavedObject saved = SaveNew(c.Name, c.Make, c.Damage);
    ASSERT_FALSE(saved.Path.empty());
    const std::string& path = saved.Path;
    // Kept to prove at the end that the refused save left the file byte for byte as it was.
    const std::vector<uint8_t> damaged = test::ReadBytes(path);

    TVMRObject* reread = saved.Catalog->GetVMRObject(saved.Guid);
    ASSERT_NE(reread, nullptr);
    try {
      // Turns an oversized request into std::bad_alloc instead of real memory use. An exception
      // that leaves a getter counts as a failure, since errors are to be reported through the
      // object's status.
      TMemoryLimit limit(64 << 20);
      c.Probe(*reread);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "a getter let " << e.what() << " escape";
    }
    EXPECT_EQ(reread->DataStatus(), dsError);
    EXPECT_NE(reread->LastError().find("is larger than the file of " + std::to_string(damaged.size()) +
                                       " bytes holds"),
              std::string::npos)
        << reread->LastError();
    // An object in the error state must not be written back, or its emptied contents would replace
    // the file.
    EXPECT_FALSE(reread->SaveToFile());
    EXPECT_EQ(test::ReadBytes(path), damaged);
  }
}

TEST_F(DataObjectMemory, AFrameWithoutTheMemoryForItIsRefusedAndReadLater) {
  TVMRCatalog* catalog = NewCatalog();
  auto* image = catalog->NewObject<TVMRImagePixValue>();
  image->SetSize(64, 64, 1);
  // The index runs along rows, y * width + x, while the frame read below is addressed as [x][y]:
  // index 197 is frame[5][3].
  image->SetPPixelValue(64 * 3 + 5, 2.5);  // pixel (5, 3)
  ASSERT_TRUE(image->SaveToFile());
  const TGUID guid = image->GUID();
  catalog->UnloadAllVMRObjects();

  auto* reread = catalog->GetVMRObjectAs<TVMRImagePixValue>(guid);
  // Reading a value before the limit is set leaves the frame itself as the only large thing still
  // to allocate.
  ASSERT_EQ(reread->GetPPixelValue(64 * 3 + 5), 2.5);  // loads the object and its block
  TSingleMatrix frame{{1}};
  {
    TMemoryLimit limit(1024);  // below the 64 columns of the matrix
    EXPECT_FALSE(reread->GetFrame(frame, 0));
  }
  EXPECT_TRUE(frame.empty());
  EXPECT_EQ(reread->LastError(), "Not enough memory for a frame of 64 x 64");
  // Running out of memory does not mark the object as damaged: the same call succeeds once the
  // limit is gone.
  ASSERT_TRUE(reread->GetFrame(frame, 0));
  EXPECT_EQ(frame[5][3], 2.5f);
}

TEST(Bitmap32, APictureWithoutTheMemoryForItKeepsItsSizeAndPixels) {
  TBitmap32 bitmap(3, 2);
  // The last pixel of the 3 x 2 picture, so that a lost or rearranged buffer would show.
  bitmap.SetPixel(2, 1, 0x80FF0102);
  {
    // 1024 x 1024 pixels of 4 bytes need 4 MB, above this limit of 1 MB.
    TMemoryLimit limit(1 << 20);
    EXPECT_THROW(bitmap.SetSize(1024, 1024), std::bad_alloc);
  }
  EXPECT_EQ(bitmap.Width(), 3);
  EXPECT_EQ(bitmap.Height(), 2);
  EXPECT_EQ(bitmap.Pixel(2, 1), 0x80FF0102u);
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
  // 200 steps of 0.0314 make about one full turn of radius 40 around (50, 50); adding i % 2 to y
  // roughens the edge.
  for (int i = 0; i < 200; ++i)
    closed.AddPoint(50 + 40 * std::cos(i * 0.0314), 50 + 40 * std::sin(i * 0.0314) + i % 2);
  ASSERT_GE(closed.NumLoopPoints(), 32);
  // Done before counting starts, since this one-time allocation would otherwise break the expected
  // count of 0.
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
  // The circle alone covers about 5000 of the 10,000 points, so a total above 1000 shows that the
  // tests really answered and did not return early.
  EXPECT_GT(inside, 1000);

  wanted = true;
  // The count is not cleared again; it goes on from the 0 checked above.
  gWatch = true;
  testAll();
  gWatch = false;
  // The hooks refer to a local flag, so they are emptied while it still exists.
  OnROILog = {};
  EXPECT_GE(gCount.load(), 10000u);  // one line per test of the open loop
}

// A container file stating layers of 4096 x 4096 values that it does not hold is refused before
// the values are allocated.
TEST_F(DataObjectMemory, AContainerClaimingHugeLayersAllocatesNothingForThem) {
  // Room for the 12 bytes in front, one record head and 64 bytes more, against a stated 1000
  // layers of 16,777,216 values each.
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
  // Even a single layer at its stated size would go far beyond 1 MB, so the refusal has to come
  // from comparing the sizes with the stream first.
  EXPECT_LT(gLargest.load(), size_t{1} << 20) << error;
}

}  // namespace
}  // namespace vsk

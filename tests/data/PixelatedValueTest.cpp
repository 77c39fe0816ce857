#include "data/VMRPixelatedValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>

#include "tests/data/CatalogFixture.h"
#include "tests/data/HeaderRewrite.h"

namespace vsk {
namespace {

using PixelatedValueTest = test::StoredObjectFixture;

// The range of the values set into an image, kept in memory only, and its blocks.
class TRangeProbe : public TVMRImagePixValue {
 public:
  static double AbsMin(const TVMRImagePixValue& image) { return image.*(&TRangeProbe::FAbsMin); }
  static double AbsMax(const TVMRImagePixValue& image) { return image.*(&TRangeProbe::FAbsMax); }
  static std::vector<std::unique_ptr<TDataBlock>>& Blocks(TVMRImagePixValue& image) {
    return image.*(&TRangeProbe::FDataBlocks);
  }
};

// What setting a frame must give: the matrix copied row by row into the block, and each copied
// value folded into the range in that order as std::min and std::max fold it.
struct TReferenceFrame {
  std::vector<double> Block;
  double Min = 0, Max = 0;
  bool RangeSet = false;
  void Set(const TSingleMatrix& image, size_t width, size_t height) {
    Block.resize(width * height);
    const size_t rows = std::min(height, image.empty() ? size_t{0} : image[0].size());
    const size_t columns = std::min(width, image.size());
    for (size_t y = 0; y < rows; ++y)
      for (size_t x = 0; x < columns; ++x) {
        if (y >= image[x].size()) continue;
        const double v = image[x][y];
        Block[y * width + x] = v;
        if (!RangeSet) {
          Min = Max = v;
          RangeSet = true;
        } else {
          Min = std::min(Min, v);
          Max = std::max(Max, v);
        }
      }
  }
};

bool SameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(PixelatedValueTest, BlocksAreLaidOutFromTheNumberOfValues) {
  struct Case {
    int64_t Values;
    int32_t BlockSize;
    int32_t ExpectedBlockSize;
    std::vector<int32_t> BlockLengths;
  } cases[] = {{250000, 0, 100000, {100000, 100000, 100000}},
               {50, 100000, 50, {50}},
               {0, 10, 0, {}},
               {7, 3, 3, {3, 3, 3}}};
  for (const Case& c : cases) {
    auto* values = Catalog->NewObject<TVMRPixelatedValue>();
    values->SetSize(c.Values, c.BlockSize);
    EXPECT_EQ(values->BlockSize(), c.ExpectedBlockSize) << c.Values;
    ASSERT_EQ(values->BlockCount(), static_cast<int64_t>(c.BlockLengths.size()));
    for (size_t b = 0; b < c.BlockLengths.size(); ++b) {
      int32_t length = 0;
      EXPECT_NE(values->GetPixelBlock(static_cast<int32_t>(b), length), nullptr);
      EXPECT_EQ(length, c.BlockLengths[b]);
    }
  }
  auto* values = Catalog->NewObject<TVMRPixelatedValue>();
  values->SetSize(250000, 0);
  int32_t length = 0;
  values->GetPixelBlock(2, length)[0] = 42;
  EXPECT_EQ(values->GetPPixelValue(200000), 42);
  int32_t pos = 0;
  EXPECT_EQ(values->GetBlockByPixelNum(200001, pos), 2);
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(values->GetBlockByPixelNum(250000, pos), -1);
  EXPECT_EQ(values->GetPPixelValue(-1), 0);
  EXPECT_EQ(values->GetPPixelValue(300000), 0);
  values->SetPPixelValue(300000, 1);  // ignored

  auto* trace = Catalog->NewObject<TVMRPointPixValue>();
  trace->SetSize(250000);
  ASSERT_EQ(trace->BlockCount(), 3);
  trace->GetPixelBlock(2, length);
  EXPECT_EQ(length, 50000);
  EXPECT_EQ(trace->TimeBinning(), 1.0f);
}

TEST_F(PixelatedValueTest, FramesKeepTheIndexOrder) {
  auto* image = Catalog->NewObject<TVMRImagePixValue>();
  TDoubleImage matrix(4, std::vector<double>(3));
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 3; ++y) matrix[x][y] = 10 * x + y;
  image->SetFrame(matrix, 0);
  EXPECT_EQ(image->Frames(), 1);
  EXPECT_EQ(image->PixX(), 4);
  EXPECT_EQ(image->PixY(), 3);
  EXPECT_EQ(image->GetPPixelValue(2 * 4 + 3), 32);  // pixel (3, 2)

  // A 2 x 5 matrix changes columns 0 and 1 of rows 0 .. 2 only.
  image->SetFrame(TDoubleImage(2, std::vector<double>(5, -1)), 0);
  TDoubleImage back;
  ASSERT_TRUE(image->GetFrame(back, 0));
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back[1][2], -1);
  EXPECT_EQ(back[2][2], 22);
  EXPECT_EQ(back[3][0], 30);
  EXPECT_FALSE(image->GetFrame(back, 1));
  EXPECT_TRUE(back.empty());

  TInt64Image rounded;
  const TDoubleImage halves = {{2.5, 3.5, 1e30}};
  auto* other = Catalog->NewObject<TVMRImagePixValue>();
  other->SetFrame(halves, 0);
  ASSERT_TRUE(other->GetFrame(rounded, 0));
  EXPECT_EQ(rounded[0], (std::vector<int64_t>{2, 4, 9223372036854774784}));
  TSingleMatrix singles;
  ASSERT_TRUE(other->GetFrame(singles, 0));
  EXPECT_EQ(singles[0][1], 3.5f);
}

TEST_F(PixelatedValueTest, FramedImagesAreAddressedByFrameNumber) {
  auto* framed = Catalog->NewObject<TVMRFramedImagePixValue>();
  for (int32_t frame : {0, 2, 5}) framed->SetFrame(TDoubleImage(2, std::vector<double>(2, frame)), frame);
  auto* reread = Reopen<TVMRFramedImagePixValue>(framed);
  TDoubleImage image;
  ASSERT_TRUE(reread->GetFrame(image, 5));
  EXPECT_EQ(image[1][1], 5);
  EXPECT_FALSE(reread->GetFrame(image, 1));
  EXPECT_EQ(reread->GetFrameNum(2), 5);
  EXPECT_EQ(reread->GetFrameNum(3), -1);
  EXPECT_EQ(reread->GetPixelBinning(2), 1);
  EXPECT_EQ(reread->NumPixels(), 12);
}

TEST_F(PixelatedValueTest, StoredBlocksAreReadOneByOne) {
  auto* image = Catalog->NewObject<TVMRIntensityImage>();
  image->SetSize(64, 64, 3);
  for (int64_t i = 0; i < 64 * 64 * 3; ++i) image->SetPPixelValue(i, static_cast<double>(i));
  auto* reread = Reopen<TVMRIntensityImage>(image);
  EXPECT_EQ(reread->Frames(), 3);
  for (int b = 0; b < 3; ++b) EXPECT_FALSE(reread->IsBlockLoaded(b));
  EXPECT_EQ(reread->GetPPixelValue(64 * 64 + 7), 64 * 64 + 7);
  EXPECT_FALSE(reread->IsBlockLoaded(0));
  EXPECT_TRUE(reread->IsBlockLoaded(1));
  EXPECT_FALSE(reread->IsBlockLoaded(2));

  // Saving again without reading blocks 0 and 2 keeps what the file holds.
  auto* again = Reopen<TVMRIntensityImage>(reread);
  for (int64_t i : {int64_t{0}, int64_t{64 * 64 * 2 + 99}, int64_t{64 * 64 + 1}})
    EXPECT_EQ(again->GetPPixelValue(i), static_cast<double>(i));
}

TEST_F(PixelatedValueTest, MissingBlockTagReadsZeros) {
  auto* values = Catalog->NewObject<TVMRPixelatedValue>();
  values->SetSize(6, 2);
  for (int64_t i = 0; i < 6; ++i) values->SetPPixelValue(i, 1);
  ASSERT_TRUE(values->SaveToFile());
  const std::string path = values->FullPath();
  const TGUID guid = values->GUID();
  Catalog->UnloadAllVMRObjects();
  ASSERT_TRUE(test::RewriteHeader(path, [](THeaderEntries& h) { h.RemoveEntry("VMRPixelatedValue", 1); }));
  auto* reread = Catalog->GetVMRObjectAs<TVMRPixelatedValue>(guid);
  EXPECT_EQ(reread->GetPPixelValue(1), 1);
  EXPECT_EQ(reread->GetPPixelValue(2), 0);
  EXPECT_EQ(reread->GetPPixelValue(3), 0);
  EXPECT_EQ(reread->GetPPixelValue(4), 1);
}

// A frame beyond the stored block count is read from what its file holds under its number, the
// count told as damage, and is saved as it reads, with counts that agree.
TEST_F(PixelatedValueTest, AFrameBeyondTheBlockCountIsReadFromItsBlockAlsoOnceSaved) {
  auto* image = Catalog->NewObject<TVMRIntensityImage>();
  image->SetSize(3, 2, 2);
  for (int64_t i = 0; i < 12; ++i) image->SetPPixelValue(i, static_cast<double>(i + 1));
  ASSERT_TRUE(image->SaveToFile());
  const std::string path = image->FullPath();
  const TGUID guid = image->GUID();
  Catalog->UnloadAllVMRObjects();
  ASSERT_TRUE(
      test::RewriteHeader(path, [](THeaderEntries& h) { h.SetHeaderValue("VMRBlockCount", -1, htInt8, 1); }));
  auto* reread = Catalog->GetVMRObjectAs<TVMRIntensityImage>(guid);
  ASSERT_EQ(reread->Frames(), 2);
  EXPECT_EQ(reread->GetPPixelValue(1), 2);
  EXPECT_EQ(reread->GetPPixelValue(7), 8);
  EXPECT_NE(reread->GetDamage().find("it counts 1 blocks in \"VMRBlockCount\", but holds 2"),
            std::string::npos)
      << reread->GetDamage();
  auto* again = Reopen<TVMRIntensityImage>(reread);
  EXPECT_EQ(again->GetPPixelValue(1), 2);
  EXPECT_EQ(again->GetPPixelValue(7), 8);
  EXPECT_EQ(again->GetDamage(), "");
}

TEST_F(PixelatedValueTest, PixelResolutionAndChannels) {
  auto* image = Catalog->NewObject<TVMRImagePixValue>();
  image->SetPixelBinning(2);
  EXPECT_EQ(image->PixelResolution(), 1.0f);
  image->SetParameter("ImgHdr_PixResol", -1, htFloat8, 0.1);
  EXPECT_FLOAT_EQ(image->PixelResolution(), 0.2f);

  struct Case {
    std::string Stored;
    TChannelSet Expected;
  } cases[] = {{"3", TChannelSet().set(3)},
               {"V.V" + std::string(253, '.'), TChannelSet().set(0).set(2)},
               {"300", TChannelSet()},
               {"", TChannelSet()}};
  for (const Case& c : cases) {
    image->SetParameter("VMRChannel", -1, htAnsiString, c.Stored);
    EXPECT_EQ(image->LogChannels(), c.Expected) << c.Stored;
  }
  // Without "VMRChannel", the analysis channel's channel set.
  auto* other = Catalog->NewObject<TVMRImagePixValue>();
  other->SetAnalysisChannel(2);
  other->SetParameter("AnaChLgChannel", 2, htAnsiString, ".V");
  EXPECT_EQ(other->LogChannels(), TChannelSet().set(1));
}

// Sizes and counts from a damaged file neither allocate what the file cannot hold nor crash.
TEST_F(PixelatedValueTest, ImpossibleSizesFailOrAreBounded) {
  struct Case {
    const char* Name;
    std::function<void(THeaderEntries&)> Damage;
    bool Loads;
  } cases[] = {
      {"huge block count",
       [](THeaderEntries& h) { h.SetHeaderValue("VMRBlockCount", -1, htInt8, int64_t{1} << 40); }, true},
      {"huge frame count",
       [](THeaderEntries& h) { h.SetHeaderValue("VMRNumFrames", -1, htInt8, int64_t{1} << 31); }, true},
      {"negative block size", [](THeaderEntries& h) { h.SetHeaderValue("VMRBlockSize", -1, htInt8, -5); },
       false},
      {"huge width", [](THeaderEntries& h) { h.SetHeaderValue("VMRPixelX", -1, htInt8, int64_t{1} << 40); },
       false},
      {"huge frame size",
       [](THeaderEntries& h) {
         h.SetHeaderValue("VMRPixelX", -1, htInt8, 1 << 16);
         h.SetHeaderValue("VMRPixelY", -1, htInt8, 1 << 16);
       },
       false},
      {"frame larger than the file",
       [](THeaderEntries& h) { h.SetHeaderValue("VMRPixelX", -1, htInt8, 1 << 20); }, false},
      // A size that disagrees with the stored values would hand the frame out shifted.
      {"frame larger than its block but within the file",
       [](THeaderEntries& h) { h.SetHeaderValue("VMRPixelX", -1, htInt8, 16); }, false},
      {"frame smaller than its block",
       [](THeaderEntries& h) { h.SetHeaderValue("VMRPixelY", -1, htInt8, 1); }, false},
      {"negative height", [](THeaderEntries& h) { h.SetHeaderValue("VMRPixelY", -1, htInt8, -1); }, false},
      {"more values than the file holds",
       [](THeaderEntries& h) { h.SetHeaderValue("VMRNumPPixel", -1, htFloat8, 4e18); }, true},
      {"more values than the blocks but within the file",
       [](THeaderEntries& h) { h.SetHeaderValue("VMRNumPPixel", -1, htFloat8, 12.0); }, true},
      {"block of another type",
       [](THeaderEntries& h) {
         h.RemoveEntry("VMRPixelatedValue", 0);
         h.SetHeaderValue("VMRPixelatedValue", 0, htAnsiString, "x");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* image = Catalog->NewObject<TVMRImagePixValue>();
    image->SetSize(2, 2, 2);
    ASSERT_TRUE(image->SaveToFile());
    const std::string path = image->FullPath();
    const TGUID guid = image->GUID();
    Catalog->UnloadAllVMRObjects();
    ASSERT_TRUE(test::RewriteHeader(path, c.Damage));
    auto* reread = Catalog->GetVMRObjectAs<TVMRImagePixValue>(guid);
    EXPECT_EQ(reread->LoadFromFile(), c.Loads) << reread->LastError();
    EXPECT_LE(reread->BlockCount(), reread->HeaderEntries()->GetCount());
    EXPECT_LE(reread->NumPixels(), std::filesystem::file_size(path) / sizeof(double));
    TDoubleImage frame;
    reread->GetFrame(frame, 0);
    reread->GetPPixelValue(3);
  }
}

// Setting frames copies the column-first matrix into the row-first block and widens the range
// of the values exactly as a plain row-by-row fold does: a leading NaN holds the range, later
// NaNs are passed over, and of +0 and -0 the one met first in row order stays.
TEST_F(PixelatedValueTest, SettingAFrameCopiesAndRangesLikeARowByRowFold) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr size_t kW = 19, kH = 300;  // lanes of 8 with 3 left over; a band of 256 rows and more
  std::mt19937 random(7);
  auto matrix = [&](float lo, float hi) {
    std::uniform_real_distribution<float> value(lo, hi);
    TSingleMatrix m(kW, std::vector<float>(kH));
    for (auto& column : m)
      for (float& v : column) v = value(random);
    return m;
  };
  struct Case {
    const char* Name;
    std::vector<TSingleMatrix> Frames;  // set one after the other into frame 0
  };
  std::vector<Case> cases;
  cases.push_back({"ordinary values", {matrix(-5, 9)}});
  {
    TSingleMatrix m = matrix(1, 2);
    m[0][0] = kNaN;
    cases.push_back({"a NaN first holds the range", {m, matrix(-100, 100)}});
  }
  {
    TSingleMatrix m = matrix(-1, 1);
    m[3][0] = kNaN, m[18][299] = kNaN, m[10][260] = kNaN, m[5][5] = kInf, m[6][6] = -kInf;
    cases.push_back({"later NaNs are passed over", {m}});
  }
  {
    // The zero met first in row order (row 2, column 7) lies in a later lane of 8 columns than
    // the other (row 9, column 1).
    TSingleMatrix m = matrix(1, 3);
    m[7][2] = -0.0f, m[1][9] = 0.0f;
    TSingleMatrix n = matrix(-3, -1);
    n[7][2] = 0.0f, n[1][9] = -0.0f;
    cases.push_back({"the first zero met bounds the minimum", {m}});
    cases.push_back({"the first zero met bounds the maximum", {n}});
  }
  {
    TSingleMatrix zeros(kW, std::vector<float>(kH, 0.0f));
    zeros[0][0] = -0.0f;
    zeros[9][4] = -0.0f;
    cases.push_back({"a range that is only zeros keeps the first", {zeros, matrix(0, 0)}});
  }
  {
    TSingleMatrix first = matrix(0, 1), second = matrix(-2, 5);
    cases.push_back({"a second frame widens the range", {first, second}});
  }
  {
    TSingleMatrix ragged = matrix(-1, 1);
    ragged[4].resize(100);
    ragged[11].resize(0);
    cases.push_back({"short columns leave their pixels", {matrix(3, 4), ragged}});
  }
  {
    TSingleMatrix small(kW - 6, std::vector<float>(kH - 40, 2.5f));
    TSingleMatrix large(kW + 5, std::vector<float>(kH + 9, -7.0f));
    cases.push_back({"smaller and larger matrices", {matrix(0, 1), small, large}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto& probe = *Catalog->NewObject<TVMRImagePixValue>();
    probe.SetSize(static_cast<int32_t>(kW), static_cast<int32_t>(kH), 1);
    TReferenceFrame expected;
    for (const TSingleMatrix& frame : c.Frames) {
      probe.SetFrame(frame, 0);
      expected.Set(frame, kW, kH);
    }
    int32_t length = 0;
    const double* block = probe.GetPixelBlock(0, length);
    ASSERT_EQ(length, static_cast<int32_t>(expected.Block.size()));
    EXPECT_EQ(std::memcmp(block, expected.Block.data(), expected.Block.size() * sizeof(double)), 0);
    const double min = TRangeProbe::AbsMin(probe), max = TRangeProbe::AbsMax(probe);
    EXPECT_TRUE(SameBits(min, expected.Min)) << min << " vs " << expected.Min;
    EXPECT_TRUE(SameBits(max, expected.Max)) << max << " vs " << expected.Max;
  }
}

// A frame read back is the block row by row in columns, converted per type; a block shorter
// than its image fills the rows while its values last and leaves the rest 0.
TEST_F(PixelatedValueTest, GettingAFrameReadsTheBlockRowByRow) {
  constexpr size_t kW = 21, kH = 37;  // bands of 16 rows and 5 left over
  std::vector<double> values(kW * kH);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i) * 0.75 - 40.5;
  for (size_t length : {kW * kH, kW * 20 + 3}) {
    SCOPED_TRACE(length);
    auto& image = *Catalog->NewObject<TVMRImagePixValue>();
    image.SetSize(static_cast<int32_t>(kW), static_cast<int32_t>(kH), 1);
    int32_t blockLength = 0;
    double* block = image.GetPixelBlock(0, blockLength);
    ASSERT_EQ(static_cast<size_t>(blockLength), kW * kH);
    std::copy(values.begin(), values.end(), block);
    TDoubleImage asDouble;
    TSingleMatrix asFloat;
    TInt64Image asInt;
    auto expectAll = [&](auto reference) {
      ASSERT_TRUE(image.GetFrame(asDouble, 0));
      ASSERT_TRUE(image.GetFrame(asFloat, 0));
      ASSERT_TRUE(image.GetFrame(asInt, 0));
      ASSERT_EQ(asDouble.size(), kW);
      int64_t wrong = 0;
      for (size_t x = 0; x < kW; ++x)
        for (size_t y = 0; y < kH; ++y) {
          const double v = reference(y * kW + x);
          wrong += asDouble[x][y] != v || asFloat[x][y] != static_cast<float>(v) ||
                   asInt[x][y] != static_cast<int64_t>(std::nearbyint(v));
        }
      EXPECT_EQ(wrong, 0);
    };
    if (length == kW * kH) {
      expectAll([&](size_t i) { return values[i]; });
    } else {
      // A block that read short from its file: only the values it holds.
      TRangeProbe::Blocks(image)[0]->Data.resize(length);
      expectAll([&](size_t i) { return i < length ? values[i] : 0.0; });
    }
  }
}

// Reading a frame once gives what getting it gives, in bands of rows from the file when its
// block is not in memory (the block then stays unread), and the usual way otherwise: a block
// already read, one whose tag holds fewer values than the frame, a file cut short.
TEST_F(PixelatedValueTest, ReadingAFrameOnceGivesWhatGettingItGives) {
  constexpr size_t kW = 256, kH = 75;  // bands of 32 rows and 11 left over
  std::vector<double> values(kW * kH * 2);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i % 997) * 1.25 - 300.1;
  values[5] = std::numeric_limits<double>::quiet_NaN();
  values[kW * 40 + 3] = -0.0;
  struct TCase {
    const char* Name;
    std::function<void(TVMRImagePixValue&, const std::string& path)> Prepare;
    bool Streamed;  // read from the file, leaving the block unread
    bool Zeros;     // reads as zeros, as getting it does
  };
  const TCase cases[] = {
      {"InTheFile", [](TVMRImagePixValue&, const std::string&) {}, true, false},
      {"BlockRead", [](TVMRImagePixValue& i, const std::string&) { i.GetPPixelValue(kW * kH + 1); }, false,
       false},
      {"FileCutShort",
       [](TVMRImagePixValue&, const std::string& path) {
         std::filesystem::resize_file(path, std::filesystem::file_size(path) - 5000);
       },
       false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* image = Catalog->NewObject<TVMRImagePixValue>();
    image->SetSize(static_cast<int32_t>(kW), static_cast<int32_t>(kH), 2);
    for (size_t i = 0; i < values.size(); ++i) image->SetPPixelValue(static_cast<int64_t>(i), values[i]);
    auto* reread = Reopen<TVMRImagePixValue>(image);
    ASSERT_NE(reread, nullptr);
    ASSERT_EQ(reread->Frames(), 2);
    c.Prepare(*reread, reread->FullPath());
    TSingleMatrix frame;
    ASSERT_TRUE(reread->ReadFrame(frame, 1));
    ASSERT_EQ(frame.size(), kW);
    int64_t wrong = 0;
    for (size_t x = 0; x < kW; ++x)
      for (size_t y = 0; y < kH; ++y) {
        const float expected = c.Zeros ? 0.0f : static_cast<float>(values[kW * kH + y * kW + x]);
        wrong += frame[x].size() != kH || std::memcmp(&frame[x][y], &expected, sizeof expected) != 0;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(reread->IsBlockLoaded(1), !c.Streamed && !c.Zeros);
    if (!c.Zeros) {
      // Frame 0 holds the NaN and the signed zero.
      TSingleMatrix first, got;
      ASSERT_TRUE(reread->ReadFrame(first, 0));
      ASSERT_TRUE(reread->GetFrame(got, 0));
      EXPECT_EQ(std::memcmp(&first[5][0], &got[5][0], sizeof(float)), 0);
      EXPECT_TRUE(std::isnan(first[5][0]));
      EXPECT_TRUE(std::signbit(first[3][40]));
    }
    EXPECT_FALSE(reread->ReadFrame(frame, 2));
    EXPECT_TRUE(frame.empty());
  }
}

}  // namespace
}  // namespace vsk

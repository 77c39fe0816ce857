// The jobs of the lifetime-image loader: frames of per-pixel photon files of a catalog, written
// by the measurement's per-pixel writer, the target layers, the checks before a run and the
// bitmap memory.

#include "ui/image/FLIMLoaderJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>

#include "data/VMRRawDataFile.h"
#include "tests/data/CatalogFixture.h"
#include "tests/ui/image/SDVRFiles.h"
#include "ui/image/ImageLayer.h"

namespace vsk {
namespace {

using test::WriteSDVRFile;

// Exercises the lifetime-image loader's jobs up to the point of a run, without running one. Jobs
// only refer to their files and layers, so the fixture's catalog and the tests' local variables
// keep these alive. The fixture writes and attaches two small scans of different size; the table
// test reuses it to check plain and ISM jobs with items left out. The tests at the end need no
// files and follow the layers into the task set, the bitmap size and the bitmap memory.
class FLIMLoaderJobTest : public test::CatalogFixture {
 protected:
  void SetUp() override {
    CatalogFixture::SetUp();
    // The loader has to be in place before the files are attached below.
    test::UseHeaderSDVRLoader();
    Catalog = NewCatalog();
    for (int i = 0; i < 2; ++i) {
      const std::string path = Catalog->BaseFolder() + "Image" + std::to_string(i) + ".sdvr";
      test::TImageScan scan;
      // The sizes differ so that mixed-up files show: Image0 is 8 by 4 with one frame, Image1 is
      // 16 by 4 with three.
      scan.PixX = 8 * (i + 1);
      scan.PixY = 4;
      scan.Frames = 1 + 2 * i;
      WriteSDVRFile(path, scan);
      Files[i] = Catalog->NewObject<TVMRSDVRFile>();
      Files[i]->AttachFile(path);
      ASSERT_EQ(Files[i]->FileName(), "Image" + std::to_string(i) + ".sdvr") << Files[i]->LastError();
    }
  }
  void TearDown() override {
    // The factory is not part of the fixture and would stay set for later tests, so it is cleared
    // once the base has finished its own clean-up.
    CatalogFixture::TearDown();
    SetSDVRLoaderFactory(nullptr);
  }

  TVMRCatalog* Catalog = nullptr;
  TVMRSDVRFile* Files[2] = {};
};

TEST_F(FLIMLoaderJobTest, FramesKeepTheirFilesInOrder) {
  TFLIMLoaderJob job;
  EXPECT_EQ(job.GetNumFrSDVR(), 0);
  job.AddFrSDVR(3, Files[0]);
  // A frame number of -1 is stored as given; adding an entry does not check it.
  job.AddFrSDVR(-1, Files[1]);
  ASSERT_EQ(job.NumFrSDVR(), 2);
  ASSERT_NE(job.GetFrSDVR(0), nullptr);
  EXPECT_EQ(job.GetFrSDVR(0)->FrameNr, 3);
  EXPECT_EQ(job.GetFrSDVR(0)->SDVRFile, Files[0]);
  EXPECT_EQ(job.FrSDVR(1)->FrameNr, -1);
  EXPECT_EQ(job.FrSDVR(1)->SDVRFile, Files[1]);
  // Indices outside 0 to 1 give null instead of reaching past the entries.
  EXPECT_EQ(job.GetFrSDVR(-1), nullptr);
  EXPECT_EQ(job.GetFrSDVR(2), nullptr);
  ASSERT_NE(job.GetFrSDVR(1)->SDVRFile->GetSDVR(), nullptr);
  EXPECT_TRUE(job.GetFrSDVR(1)->SDVRFile->GetSDVR()->IsValidFile());
  // Each entry reaches its own file's header.
  int64_t width = 0;
  EXPECT_TRUE(job.GetFrSDVR(0)->SDVRFile->GetParameterAsInt("ImgHdr_PixX", width));
  EXPECT_EQ(width, 8);
  EXPECT_TRUE(job.GetFrSDVR(1)->SDVRFile->GetParameterAsInt("ImgHdr_PixX", width));
  EXPECT_EQ(width, 16);
}

TEST_F(FLIMLoaderJobTest, DestroyingAJobLeavesItsFilesAndLayers) {
  TImageLayer intensity, lifetime;
  intensity.SetDataLength(4, 3);
  {
    // The inner block destroys the job while its layers and files are still in use here. The
    // bitmaps are created first so that the destructor has memory of its own to release.
    auto job = std::make_unique<TFLJobISM>();
    job->AddFrSDVR(0, Files[0]);
    job->SetImgLayer(&intensity, &lifetime, true);
    job->SetConfLayer(&lifetime);
    ASSERT_TRUE(job->CreateBmpMemory());
  }
  EXPECT_EQ(intensity.Width(), 4);
  EXPECT_EQ(Catalog->GetVMRObjectAs<TVMRSDVRFile>(Files[0]->GUID()), Files[0]);
  EXPECT_TRUE(Files[0]->GetSDVR()->IsValidFile());
}

// One row of the check table. FirstChannel and Confocal are applied only to ISM jobs, and Error is
// the whole expected text, not a part of it.
struct CheckCase {
  const char* Name;
  bool ISM, Frames, Layers, Confocal;
  int32_t FirstChannel;
  bool Ok;
  const char* Error;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes.
void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << c.Name;
}

// Each missing item adds one line ending in CR LF, in the fixed order frames, layers, confocal
// layer, first channel. Channel 0 is valid and -1 is not.
const CheckCase kCheckCases[] = {
    {"NewJob", false, false, false, false, -1, false,
     "Missing mandatory frame numbers and sdvr files.\r\nMissing mandatory image layers.\r\n"},
    {"WithoutLayers", false, true, false, false, -1, false, "Missing mandatory image layers.\r\n"},
    {"WithoutFrames", false, false, true, false, -1, false,
     "Missing mandatory frame numbers and sdvr files.\r\n"},
    {"Complete", false, true, true, false, -1, true, ""},
    {"NewISMJob", true, false, false, false, -1, false,
     "Missing mandatory frame numbers and sdvr files.\r\nMissing mandatory image layers.\r\n"
     "Missing image layer for confocal data.\r\nInvalid first tcspc channel.\r\n"},
    {"ISMWithoutConfocalLayer", true, true, true, false, 0, false,
     "Missing image layer for confocal data.\r\n"},
    {"ISMWithoutFirstChannel", true, true, true, true, -1, false, "Invalid first tcspc channel.\r\n"},
    {"ISMWithoutFrames", true, false, true, true, 5, false,
     "Missing mandatory frame numbers and sdvr files.\r\n"},
    {"CompleteISM", true, true, true, true, 0, true, ""},
};

class FLIMLoaderJobCheck : public FLIMLoaderJobTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(FLIMLoaderJobCheck, ListsEveryMissingItemInOrder) {
  const CheckCase& c = GetParam();
  TImageLayer intensity, lifetime, confocal;
  std::unique_ptr<TFLIMLoaderJob> job;
  if (c.ISM) {
    // The ISM setters are called before the job moves into the base pointer. From then on the
    // check goes through the base type and must still report the ISM items.
    auto ism = std::make_unique<TFLJobISM>();
    if (c.Confocal) ism->SetConfLayer(&confocal);
    ism->SetFirstISMChannel(c.FirstChannel);
    job = std::move(ism);
  } else {
    job = std::make_unique<TFLIMLoaderJob>();
  }
  if (c.Frames) {
    job->AddFrSDVR(0, Files[0]);
    job->AddFrSDVR(1, Files[1]);
  }
  if (c.Layers) job->SetImgLayer(&intensity, &lifetime, false);
  job->SetLastError("an earlier failure");
  // The first run must replace the earlier failure, and the second must give the same text, not
  // append to it.
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(job->CheckSettings(), c.Ok);
    EXPECT_EQ(job->LastError(), c.Error);
  }
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Table, FLIMLoaderJobCheck, ::testing::ValuesIn(kCheckCases),
                         [](const ::testing::TestParamInfo<CheckCase>& info) { return info.param.Name; });

TEST(FLIMLoaderJob, ANewJobHasNothingToDo) {
  const TFLIMLoaderJob job;
  EXPECT_TRUE(job.JobTasks().Empty());
  EXPECT_TRUE(job.LastError().empty());
  EXPECT_TRUE(job.LogChs().none());
  EXPECT_EQ(job.IntImgLayer(), nullptr);
  EXPECT_EQ(job.FastLTImgLayer(), nullptr);
  EXPECT_EQ(job.IntBmpPntr(), nullptr);
  EXPECT_EQ(job.FastLTBmpPntr(), nullptr);
  EXPECT_EQ(job.BmpWidth(), 0);
  EXPECT_EQ(job.BmpHeight(), 0);

  const TFLJobISM ism;
  EXPECT_EQ(ism.ConfImgLayer(), nullptr);
  EXPECT_EQ(ism.FirstISMChannel(), -1);
  EXPECT_TRUE(ism.ISMIntensity().empty());
  EXPECT_TRUE(std::all_of(ism.RAVector().begin(), ism.RAVector().end(),
                          [](const TRAShiftPoint& p) { return p.X == 0 && p.Y == 0; }));
}

TEST(FLIMLoaderJob, LayersAreSetInPairsAndReplacingThemIsReported) {
  TImageLayer intensity, lifetime, other;
  intensity.SetDataLength(5, 3);
  TFLIMLoaderJob job;
  // A task set beforehand shows that setting layers touches only fltMakeBmp: true adds it, false
  // removes it, and fltCalcOFB stays.
  job.SetJobTasks({fltCalcOFB});

  // A missing layer changes nothing.
  job.SetImgLayer(nullptr, &lifetime, true);
  EXPECT_EQ(job.LastError(), "TFLIMLoaderJob.SetImgLayer: Image layer parameters must not be nil.");
  EXPECT_EQ(job.IntImgLayer(), nullptr);
  EXPECT_EQ(job.FastLTImgLayer(), nullptr);
  EXPECT_EQ(job.JobTasks(), TFLIMLoaderTasks{fltCalcOFB});
  EXPECT_EQ(job.BmpWidth(), 0);

  // With bitmaps of the intensity layer's size.
  job.SetLastError({});
  job.SetImgLayer(&intensity, &lifetime, true);
  EXPECT_EQ(job.LastError(), "");
  EXPECT_EQ(job.IntImgLayer(), &intensity);
  EXPECT_EQ(job.FastLTImgLayer(), &lifetime);
  EXPECT_EQ(job.JobTasks(), (TFLIMLoaderTasks{fltCalcOFB, fltMakeBmp}));
  EXPECT_EQ(job.BmpWidth(), 5);
  EXPECT_EQ(job.BmpHeight(), 3);

  // Replaced, without bitmaps.
  job.SetImgLayer(&other, &intensity, false);
  EXPECT_EQ(job.LastError(),
            "TFLIMLoaderJob.SetImgLayer: Image layer already set. Overwriting pointers to previous layers.");
  EXPECT_EQ(job.IntImgLayer(), &other);
  EXPECT_EQ(job.FastLTImgLayer(), &intensity);
  EXPECT_EQ(job.JobTasks(), TFLIMLoaderTasks{fltCalcOFB});

  job.SetImgLayer(nullptr, nullptr, true);
  EXPECT_EQ(job.IntImgLayer(), &other);
}

TEST(FLIMLoaderJob, BitmapMemoryExistsOnlyForAPositiveSize) {
  struct Case {
    int32_t Width, Height;
    bool Allocated;
  } cases[] = {{0, 5, false}, {5, 0, false}, {3, 2, true}, {1, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height));
    TImageLayer intensity, lifetime;
    // Only the intensity layer gets a size. SetImgLayer takes the bitmap size from it, so the size
    // has to be set before that call.
    intensity.SetDataLength(c.Width, c.Height);
    TFLIMLoaderJob job;
    job.SetImgLayer(&intensity, &lifetime, true);
    EXPECT_EQ(job.CreateBmpMemory(), c.Allocated);
    EXPECT_EQ(job.IntBmpPntr() != nullptr, c.Allocated);
    EXPECT_EQ(job.FastLTBmpPntr() != nullptr, c.Allocated);
    if (!c.Allocated) continue;
    // Each bitmap holds width times height pixels, six for 3 by 2, and starts at zero.
    EXPECT_TRUE(std::all_of(job.IntBmpPntr(), job.IntBmpPntr() + c.Width * c.Height,
                            [](uint32_t p) { return p == 0; }));
    EXPECT_TRUE(std::all_of(job.FastLTBmpPntr(), job.FastLTBmpPntr() + c.Width * c.Height,
                            [](uint32_t p) { return p == 0; }));
    EXPECT_NE(job.IntBmpPntr(), job.FastLTBmpPntr());
  }

  // A job resized to nothing keeps no memory of its earlier size.
  TImageLayer intensity, lifetime, empty;
  intensity.SetDataLength(4, 4);
  TFLIMLoaderJob job;
  job.SetImgLayer(&intensity, &lifetime, true);
  ASSERT_TRUE(job.CreateBmpMemory());
  // Index 15 is the last pixel of 4 by 4, so the write reaches the end of the memory.
  job.IntBmpPntr()[15] = 0xFF0000FF;
  job.SetImgLayer(&empty, &lifetime, true);
  // Creating at size zero fails but also drops the 16 pixels held so far, so neither pointer
  // refers to the old memory.
  EXPECT_FALSE(job.CreateBmpMemory());
  EXPECT_EQ(job.IntBmpPntr(), nullptr);
  EXPECT_EQ(job.FastLTBmpPntr(), nullptr);
}

}  // namespace
}  // namespace vsk

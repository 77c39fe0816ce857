// Smoothed image fields on the OpenCL device (PoCL's processor device here): the smoothing
// kernel against its sum and against the processor's way of it, the colouring kernel against the
// processor, the GPU lock, the texts of the failures, the drawing without a device, and no OpenCL
// object left behind.
#include <gtest/gtest.h>

#include <QPainter>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <mutex>
#include <random>
#include <thread>

#include "fitting/opencl/ProgramStore.h"
#include "tests/fitting/opencl/OpenCLTest.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/platform/TempFolder.h"
#include "tests/ui/plot/PlotTest.h"
#include "ui/plot/CoordinateGrid.h"
#include "ui/plot/Field.h"
#include "ui/plot/PlotCanvas.h"

namespace vsk {
namespace {

using namespace std::chrono_literals;
using test::SetRange;

constexpr const char* kProduct = "Plot tests";  // no program is built for it at a refresh

TPlotField RandomRaster(int32_t nx, int32_t ny, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(0, 100);
  TPlotField f(static_cast<size_t>(nx), std::vector<float>(static_cast<size_t>(ny)));
  for (auto& column : f)
    for (float& v : column) v = value(random);
  return f;
}

cl_uint ContextReferences() {
  cl_uint n = 0;
  ::clGetContextInfo(OpenCLDevice()->DefaultContext().Handle(), CL_CONTEXT_REFERENCE_COUNT, sizeof n, &n,
                     nullptr);
  return n;
}

// Whether the references come down to the count within a few seconds: the device's own thread
// lets go of finished commands a moment after the call that waited for them returned.
bool ReferencesSettleTo(cl_uint count) {
  const auto deadline = std::chrono::steady_clock::now() + 10min;
  while (ContextReferences() > count && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  return ContextReferences() <= count;
}

class FieldOnDevice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Log = &test::StartOpenCL();
    ASSERT_NE(OpenCLDevice(), nullptr);
    // The table loaded, the two programs built once into a cache of this test program, so
    // that every later use loads them as the program does after its start-up.
    Cache = new test::TempFolder;
    TProgs& progs = GPUProgs();
    progs.SetUseProgCache(true);
    progs.SetProgCacheFolder((Cache->Path() / "cache").string());
    ASSERT_TRUE(progs.Refresh(true, kProduct));
    ASSERT_NE(progs.GetGPUProgram(PROG_COLORING), nullptr);
    ASSERT_NE(progs.GetGPUProgram(PROG_GPU_SMOOTHING), nullptr);
    ASSERT_TRUE(progs.Refresh(false, kProduct));
  }
  static void TearDownTestSuite() {
    GPUProgs().SetUseProgCache(false);
    delete Cache;
    Cache = nullptr;
  }
  void SetUp() override { Log->Clear(); }

  static int32_t Row(const std::string& file) {
    for (int32_t i = 0; i < GPUProgs().Count(); ++i)
      if (GPUProgs().FileName(i) == file) return i;
    return -1;
  }

  // A field of 12 × 9 cells over x 0 … 12, y 0 … 9 on a grid of 120 × 90 pixels that shows
  // exactly the field.
  TCoordinateGrid Grid{{5, 5, 125, 95}};
  TField Field{clRed, "Events", nullptr, &Grid, nullptr, 0};
  void Fill(double smoothing, uint32_t seed = 3) {
    SetRange(Grid, {0, 12, false, 0}, {0, 9, false, 0});
    Field.Update(RandomRaster(12, 9, seed), 0, 12, 0, 9, smoothing);
    Field.PrepareSmoothing();
  }

  static test::TGPULogLines* Log;
  static test::TempFolder* Cache;
};
test::TGPULogLines* FieldOnDevice::Log = nullptr;
test::TempFolder* FieldOnDevice::Cache = nullptr;

// --- smoothing -----------------------------------------------------------------------------

TEST_F(FieldOnDevice, SmoothingSumsTheWeightedCellsUnderTheSamplePoints) {
  // Pixel positions a little off the cell borders, so that no sample point lies on one.
  Grid.SetDrawRect({0, 0, 60, 40});
  SetRange(Grid, {0.013, 6.013, false, 0}, {0.017, 4.017, false, 0});
  Field.Update(RandomRaster(6, 4, 11), 0, 6, 0, 4, 1);
  Field.PrepareSmoothing();
  Field.DoGPUSmoothing(Grid);
  ASSERT_EQ(Field.ZSmoothArray().size(), 60u * 40u);
  EXPECT_EQ(Field.ZSmoothHeight(), 40);

  // The kernel's sum in single precision as the device computes the cells (cells of 1 × 1
  // from the origin).
  const auto w = Field.Weights();
  const size_t n = w.size();
  for (int32_t c = 0; c < 60; ++c) {
    for (int32_t r = 0; r < 40; ++r) {
      const auto x = static_cast<float>(Grid.ClientToX(c)), y = static_cast<float>(Grid.ClientToY(r));
      double sum = 0;
      for (size_t j = 0; j < n; ++j) {
        const float cy = y + Field.GetYr(static_cast<int32_t>(j));
        if (!(cy > -1 && cy < 4)) continue;
        for (size_t i = 0; i < n; ++i) {
          const float cx = x + Field.GetXr(static_cast<int32_t>(i));
          if (!(cx > -1 && cx < 6)) continue;  // outside the raster: nothing, no renormalising
          sum += Field.GetZ(static_cast<int32_t>(cx), static_cast<int32_t>(cy)) * w[j] * w[i] / Field.Norm();
        }
      }
      ASSERT_NEAR(Field.GetZSmooth(c, r), sum, 1e-3) << c << ", " << r;
    }
  }
}

TEST_F(FieldOnDevice, AConstantFieldSmoothsToItselfInsideAndToNothingFarOutside) {
  Grid.SetDrawRect({0, 0, 100, 20});
  SetRange(Grid, {-5, 15, false, 0}, {1.5, 2.5, false, 0});                     // x −5 + 0.2·column
  Field.Update(TPlotField(10, std::vector<float>(4, 5.0f)), 0, 10, 0, 4, 0.5);  // x 0 … 10
  Field.PrepareSmoothing();
  Field.DoGPUSmoothing(Grid);
  EXPECT_NEAR(Field.GetZSmooth(50, 10), 5, 1e-5);  // x 5
  EXPECT_EQ(Field.GetZSmooth(10, 10), 0);          // x −3
  // Cells are found by truncation toward zero, so the first cell also takes the samples of
  // the cell's width before it: x −0.2 still sees the whole field, and the field's edges lie
  // at −1 and 10, where x −0.8 and 9.8 see the same part of it.
  EXPECT_NEAR(Field.GetZSmooth(24, 10), 5, 1e-5);
  EXPECT_LT(Field.GetZSmooth(74, 10), 5);
  EXPECT_GT(Field.GetZSmooth(74, 10), 2.5);
  EXPECT_NEAR(Field.GetZSmooth(74, 10), Field.GetZSmooth(21, 10), 1e-5);
}

// The processor's sums of the device's kernel: over a grid that shows the raster's edges and
// beyond them, where samples outside count nothing, for radii that leave the kernel short and
// long.
TEST_F(FieldOnDevice, TheProcessorSumsAsTheDeviceInsideAtTheEdgesAndOutside) {
  Grid.SetDrawRect({0, 0, 90, 70});
  SetRange(Grid, {-2.013, 9.013, false, 0}, {-1.517, 5.517, false, 0});
  for (const double radius : {0.5, 1.0, 2.5, 10.0}) {
    SCOPED_TRACE(radius);
    Field.Update(RandomRaster(7, 4, 13), 0, 7, 0, 4, radius);
    Field.PrepareSmoothing();
    Field.DoGPUSmoothing(Grid);
    const std::vector<float> device(Field.ZSmoothArray().begin(), Field.ZSmoothArray().end());
    Field.DoDeviceSmoothingOnProcessor(Grid);
    ASSERT_EQ(Field.ZSmoothArray().size(), device.size());
    EXPECT_EQ(Field.ZSmoothHeight(), 70);
    float largest = 0;
    for (size_t k = 0; k < device.size(); ++k) {
      ASSERT_NEAR(Field.ZSmoothArray()[k], device[k], 1e-3) << k / 70 << ", " << k % 70;
      largest = std::max(largest, device[k]);
    }
    EXPECT_GT(largest, 20);
    if (radius <= 1) {
      EXPECT_EQ(Field.GetZSmooth(0, 35), 0);  // x −2: no sample reaches the raster
    }
  }
}

TEST_F(FieldOnDevice, SmoothingWaitsForTheGPULock) {
  Fill(1);
  std::unique_lock lock(GPULock());
  auto smoothing = std::async(std::launch::async, [this] { Field.DoGPUSmoothing(Grid); });
  EXPECT_EQ(smoothing.wait_for(200ms), std::future_status::timeout);
  lock.unlock();
  ASSERT_EQ(smoothing.wait_for(10min), std::future_status::ready);
  EXPECT_FALSE(std::isnan(Field.GetZSmooth(60, 45)));
}

// --- colouring -----------------------------------------------------------------------------

struct TColoringCase {
  const char* Name;
  TColor Color, Second;
};

class FieldColoringOnDevice : public FieldOnDevice, public ::testing::WithParamInterface<TColoringCase> {};

// Two fields coloured one over the other: the second adds onto what the first left.
TEST_P(FieldColoringOnDevice, MatchesTheProcessorToOnePerChannel) {
  const TColoringCase& c = GetParam();
  Fill(1);
  Field.SetColor(c.Color);
  Field.SetWhiteColor(c.Second);
  Field.DoRCSmoothing(Grid);
  TField other(0xC08000, "Other", nullptr, &Grid, nullptr, 0);
  other.Update(RandomRaster(12, 9, 8), 0, 12, 0, 9, 2);
  other.PrepareSmoothing();
  other.DoRCSmoothing(Grid);

  Grid.ResetFieldMap();
  Grid.ProcessorColoring(Field);
  Grid.ProcessorColoring(other);
  const QImage processor = Grid.FieldMap().copy();
  Grid.ResetFieldMap();
  Grid.GPUColoring(Field);
  Grid.GPUColoring(other);
  const QImage device = Grid.FieldMap().copy();
  test::SaveRender(device, std::string("FieldOnDevice_") + c.Name);
  EXPECT_LE(test::MaxChannelDifference(processor, device), 1);
  EXPECT_GT(test::CountPixelsIf(device, device.rect(), [](TColor p) { return p != PlotBackgroundColor(); }),
            120 * 90 / 2);
  EXPECT_EQ(Log->Count("PlotBox"), 0u);  // the device's start-up lines only
}

INSTANTIATE_TEST_SUITE_P(Colours, FieldColoringOnDevice,
                         ::testing::Values(TColoringCase{"OneColour", 0x2060FF, 0},
                                           TColoringCase{"SecondColour", 0xFF4000, 0xFFFFFF}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FieldOnDevice, DrawingASmoothedFieldSmoothsAndColoursItOnTheDevice) {
  Fill(1.5);
  QImage img = test::Canvas(130, 100);
  {
    QPainter p(&img);
    TPlotCanvas canvas(p);
    TPlotDataList none;
    Grid.DrawData(canvas, none, -1);  // no field: no field image
  }
  EXPECT_TRUE(Grid.FieldMap().isNull());
  Grid.DrawField(Field);  // what DrawData does for each field
  ASSERT_EQ(Field.ZSmoothArray().size(), 120u * 90u);
  Grid.ResetFieldMap();
  Grid.DrawField(Field);
  const QImage drawn = Grid.FieldMap().copy();
  Grid.ResetFieldMap();
  Grid.ProcessorColoring(Field);  // over the values the device smoothed
  EXPECT_LE(test::MaxChannelDifference(drawn, Grid.FieldMap()), 1);
  EXPECT_GT(test::CountPixelsIf(drawn, drawn.rect(), [](TColor p) { return p != PlotBackgroundColor(); }),
            120 * 90 / 2);
}

TEST_F(FieldOnDevice, AFieldWithoutSortedValuesIsNotDrawnAndSaysSo) {
  SetRange(Grid, {0, 12, false, 0}, {0, 9, false, 0});
  Field.Update(TPlotField(12, std::vector<float>(9, std::nanf(""))), 0, 12, 0, 9, 1);
  Field.PrepareSmoothing();
  ASSERT_TRUE(Field.HasData());
  ASSERT_TRUE(Field.Sorted().empty());
  Grid.ResetFieldMap();
  const QImage before = Grid.FieldMap().copy();
  Grid.DrawField(Field);
  EXPECT_EQ(Grid.FieldMap(), before);
  std::lock_guard lock(Log->Lock);
  ASSERT_EQ(Log->Lines.size(), 1u);
  EXPECT_EQ(Log->Lines[0], std::make_pair(gsWarning, std::string("GPUColoring: FSorted is empty")));
}

// --- failures and clean-up -----------------------------------------------------------------

TEST_F(FieldOnDevice, NoOpenCLObjectOutlivesItsCall) {
  // Every object made on the context holds it: the count shows what is still alive.
  const cl_uint idle = ContextReferences();
  {
    const auto buffer = OpenCLDevice()->CreateBuffer(OpenCLDevice()->DefaultContext(), CL_MEM_READ_ONLY, 64);
    ASSERT_GT(ContextReferences(), idle);
  }
  ASSERT_TRUE(ReferencesSettleTo(idle));
  Fill(1);
  for (int i = 0; i < 3; ++i) {  // a leak would grow with every call
    Grid.ResetFieldMap();
    Grid.DrawField(Field);
    Grid.GPUColoring(Field);
  }
  EXPECT_TRUE(ReferencesSettleTo(idle)) << ContextReferences() << " references for " << idle;
}

// Sources edited into ones that do not build, or build without the kernel the field asks for.
TEST_F(FieldOnDevice, AProgramOrKernelThatIsMissingIsReportedAndNothingIsDrawn) {
  const struct {
    const char* Name;
    const char* Source;
    const char* Coloring;   // in the GPU log
    const char* Smoothing;  // the debug line
  } cases[] = {
      {"NoOpenCL", "this is no OpenCL", "PlotBox: GPUProg issue", "Compile Error: "},
      {"OtherKernel", "__kernel void Other(__global float* a) { a[0] = 0; }", "PlotBox: GPUKernel issue",
       "Compile Error: CL_INVALID_KERNEL_NAME ( -46 )"},
  };
  TProgs& progs = GPUProgs();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Log->Clear();
    test::TPlotLogCapture debug;
    const cl_uint idle = ContextReferences();
    progs.SetEditedCode(Row("Coloring.cl"), c.Source);
    progs.SetEditedCode(Row("GPUSmoothing.cl"), c.Source);
    ASSERT_TRUE(progs.Refresh(false, kProduct));
    Fill(1);
    Grid.ResetFieldMap();
    const QImage before = Grid.FieldMap().copy();
    Grid.DrawField(Field);
    EXPECT_EQ(Grid.FieldMap(), before);
    EXPECT_TRUE(std::isnan(Field.GetZSmooth(60, 45)));  // a failed smoothing leaves nothing to draw
    EXPECT_EQ(Log->Count(c.Coloring), 1u);
    ASSERT_FALSE(debug.Lines.empty());
    EXPECT_EQ(debug.Lines[0].Text.rfind(c.Smoothing, 0), 0u) << debug.Lines[0].Text;
    EXPECT_EQ(debug.Lines[0].Level, 3);
    EXPECT_TRUE(ReferencesSettleTo(idle));
    ASSERT_TRUE(progs.Refresh(true, kProduct));  // the built-in sources again
    Grid.DrawField(Field);
    EXPECT_NE(Grid.FieldMap(), before);
  }
}

// Without a device the processor draws the device's picture: smoothed alike, coloured alike.
TEST_F(FieldOnDevice, WithoutADeviceTheProcessorDrawsTheDevicesPicture) {
  Fill(2.5);
  Grid.ResetFieldMap();
  Grid.DrawField(Field);
  const QImage device = Grid.FieldMap().copy();
  CloseOpenCL();
  Grid.ResetFieldMap();
  Grid.DrawField(Field);
  const QImage processor = Grid.FieldMap().copy();
  InitializeOpenCL();
  ASSERT_NE(OpenCLDevice(), nullptr);
  EXPECT_LE(test::MaxChannelDifference(processor, device), 1);
  EXPECT_GT(
      test::CountPixelsIf(processor, processor.rect(), [](TColor p) { return p != PlotBackgroundColor(); }),
      120 * 90 / 2);
  EXPECT_EQ(Log->Count("PlotBox"), 0u);  // the device's start-up lines only
}

}  // namespace
}  // namespace vsk

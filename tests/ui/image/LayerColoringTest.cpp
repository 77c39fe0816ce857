// The colouring of layers: the kernel on the OpenCL device (PoCL's processor device here)
// against the processor rules per mode, the rules' edge cases, and the frame colouring with its
// failures.
#include "ui/image/LayerColoring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "fitting/opencl/ProgramStore.h"
#include "foundation/ColorSchemes.h"
#include "tests/ui/image/ColoringFixture.h"
#include "tests/ui/image/LayerFixtures.h"
#include "ui/image/GPUColoring.h"

namespace vsk {
namespace {

// These tests colour small inputs in two ways, by the processor functions and by the OpenCL
// kernel, and compare packed pixels. RandomInput feeds the kernel comparison, Small feeds
// hand-computed 2 x 2 cases, and FrameColoring goes through a whole TImageFrame, where the input
// is derived from layer statistics. Kernel output is bottom-up, so processor results pass through
// ColorBottomUp before they are compared. The scheme and the OpenCL device are shared global
// state, which is why tests that clear or close them set them up again.
constexpr int32_t kSide = 64;

// Returns a signed int so that the difference of two channels can be negative before std::abs is
// applied.
int Channel(uint32_t p, int shift) {
  return static_cast<int>((p >> shift) & 0xFF);
}
// The largest difference over the three colour bytes; the fourth byte is ignored. b must be at
// least as long as a, and empty input gives 0.
int MaxChannelDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  int d = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (int shift : {0, 8, 16}) d = std::max(d, std::abs(Channel(a[i], shift) - Channel(b[i], shift)));
  return d;
}
uint32_t Pixel(TColor c) {
  return static_cast<uint32_t>(GetRValue(c)) << 16 | static_cast<uint32_t>(GetGValue(c)) << 8 | GetBValue(c);
}

// Three layers of random values on a 64 x 64 image: an intensity, a lifetime and a second
// intensity, the lifetime's range partly outside the data.
TColoringInput RandomInput(int32_t mode, uint32_t seed = 7) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(0, 100);
  TColoringInput in;
  in.MainIndex = mode;
  in.DataDimX = kSide;
  in.DataDimY = kSide - 7;  // not square: rows and columns cannot be swapped unnoticed
  // The layers lie one after another, 64 * 57 = 3648 values each, so layer 1 starts at 3648.
  in.Data.resize(3 * static_cast<size_t>(in.DataDimX * in.DataDimY));
  for (float& v : in.Data) v = value(random);
  in.RelA = {1.0f, 0.75f, 0.5f};
  in.MixClrs = {ColorToCL(0x0000FF), ColorToCL(0x00FF00), ColorToCL(kInactiveLayerColor)};
  in.ScaleMin = {0, 20, 10};
  in.ScaleMax = {100, 80, 90};
  in.SmoothPxls = 1;
  in.IntIdx = 0;
  in.LTIdx = 1;
  in.PaletteClrs = PaletteToCL(Rainbow());
  return in;
}

// The processor colours in the kernel's row order (bottom-up).
void ColorBottomUp(const TColoringInput& in, std::vector<uint32_t>& pixels, std::vector<uint32_t>& rainbow) {
  // ColorCPU asks for the address of picture row r, and the callbacks mirror it: with w = 64 and h
  // = 57, row 0 is written at offset 56 * 64 = 3584.
  const auto w = static_cast<size_t>(in.DataDimX), h = static_cast<size_t>(in.DataDimY);
  pixels.assign(w * h, 0);
  rainbow.assign(w * h, 0);
  ColorCPU(
      in, Rainbow(), [&](int32_t r) { return pixels.data() + (h - 1 - static_cast<size_t>(r)) * w; },
      [&](int32_t r) { return rainbow.data() + (h - 1 - static_cast<size_t>(r)) * w; });
}

class LayerColoring : public ::testing::Test {
 protected:
  // Log points at the live log rather than a copy, so messages written later in a test are counted
  // too.
  void SetUp() override { Log = &test::StartColoring(); }
  test::TGPULogLines* Log = nullptr;
};

// Smooth is the reach of the window to each side: 0 is the pixel alone, 1 is 3 x 3.
struct TModeCase {
  const char* Name;
  int32_t Mode;
  int32_t Smooth;
};

class KernelAgainstProcessor : public LayerColoring, public ::testing::WithParamInterface<TModeCase> {};

TEST_P(KernelAgainstProcessor, ColoursAgreeWithinOnePerChannel) {
  ASSERT_NE(OpenCLDevice(), nullptr);
  TColoringInput in = RandomInput(GetParam().Mode);
  in.SmoothPxls = GetParam().Smooth;
  std::vector<uint32_t> cpu, cpuRainbow;
  ColorBottomUp(in, cpu, cpuRainbow);
  // The prefilled value shows whether an output was written at all, since a skipped buffer keeps
  // it.
  std::vector<uint32_t> gpu(cpu.size(), 0xDEADBEEF), gpuRainbow(cpu.size(), 0xDEADBEEF);
  const TColoringRun run = RunColoringKernel(in, nullptr, nullptr, gpu.data(), gpuRainbow.data());
  ASSERT_EQ(run.Stage, cgsDone) << run.Detail;
  EXPECT_LE(MaxChannelDifference(gpu, cpu), 1);
  if (in.MainIndex >= cmModulated) {
    EXPECT_LE(MaxChannelDifference(gpuRainbow, cpuRainbow), 1);
  } else {
    EXPECT_EQ(gpuRainbow[0], 0xDEADBEEF) << "the second output is read only for modes 2 and 3";
  }
  // The fourth byte is 0 and the picture is not uniform.
  EXPECT_EQ(gpu[5] >> 24, 0u);
  // Mode 7 is no known mode, so only agreement between kernel and processor is asked of it, not a
  // varied picture.
  if (in.MainIndex <= cmRainbow) {
    EXPECT_NE(gpu[0], gpu[in.DataDimX * 3 + 5]);
  }
}

// The lambda turns Name into the test name suffix, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Modes, KernelAgainstProcessor,
                         ::testing::Values(TModeCase{"Colors", cmColors, 0}, TModeCase{"Gray", cmGray, 0},
                                           TModeCase{"Modulated3x3", cmModulated, 1},
                                           TModeCase{"ModulatedPixel", cmModulated, 0},
                                           TModeCase{"Rainbow", cmRainbow, 0}, TModeCase{"Unknown", 7, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A 2 x 2 image of one or two layers with the given values (picture row 0 first).
TColoringInput Small(int32_t mode, std::vector<float> layerValuesTopDown, int32_t layers) {
  TColoringInput in;
  in.MainIndex = mode;
  in.DataDimX = 2;
  in.DataDimY = 2;
  for (int32_t l = 0; l < layers; ++l) {
    // bottom-up: picture row 1 is data row 0
    const float* v = layerValuesTopDown.data() + 4 * l;
    // The values {0, 1, 0.2, 0.9}, read as a picture, are stored as 0.2, 0.9, 0, 1.
    in.Data.insert(in.Data.end(), {v[2], v[3], v[0], v[1]});
    in.ScaleMin.push_back(0);
    in.ScaleMax.push_back(1);
    in.RelA.push_back(1);
    in.MixClrs.push_back(ColorToCL(0x0000FF));
  }
  // On a 2 x 2 image a reach of 1 covers the whole image from every pixel.
  in.SmoothPxls = 1;
  in.LTIdx = layers > 1 ? 1 : 0;
  in.PaletteClrs = PaletteToCL(Rainbow());
  return in;
}

std::vector<uint32_t> RowOnCPU(const TColoringInput& in, int32_t row,
                               std::vector<uint32_t>* rainbow = nullptr) {
  // Holds a single picture row, counted from the top. Without a rainbow argument ColorRowCPU gets
  // a null second buffer, in cmRainbow mode as well.
  std::vector<uint32_t> pixels(static_cast<size_t>(in.DataDimX));
  if (rainbow) rainbow->assign(pixels.size(), 0);
  ColorRowCPU(in, Rainbow(), row, pixels.data(), rainbow ? rainbow->data() : nullptr);
  return pixels;
}

TEST_F(LayerColoring, EmptyOrReversedScaleDrawsTheMiddle) {
  for (const float upper : {0.0f, -1.0f}) {
    // The lower limit is 0, so an upper limit of 0 makes the range empty and -1 reverses it.
    TColoringInput in = Small(cmGray, {0, 1, 0.2f, 0.9f}, 1);
    in.ScaleMax[0] = upper;
    // This pixel has the value 1 and would be white with limits 0 and 1. The middle gives 0.5 *
    // 255 = 127.5, rounded to 128 or 0x80.
    EXPECT_EQ(RowOnCPU(in, 0)[1], 0x808080u);
    in.MainIndex = cmRainbow;
    EXPECT_EQ(RowOnCPU(in, 1)[0], Pixel(SchemeCol(0.5f, Rainbow())));
    in.MainIndex = cmColors;
    // The value here is 0, so the half brightness comes from the limits and not from the data.
    EXPECT_EQ(RowOnCPU(in, 0)[0], 0x800000u) << "the layer colour at half brightness";
  }
}

TEST_F(LayerColoring, AmplitudeAndActivityOfTheMix) {
  TColoringInput in = Small(cmColors, {1, 1, 1, 1, 1, 1, 1, 1}, 2);
  in.MixClrs[1] = ColorToCL(0x00FF00);
  in.RelA = {0.5f, 1.0f};  // amplitude 0 of the first layer
  // Every value normalises to 1, so the amplitudes alone set the brightness: 50 percent of red is
  // 0x80 and 100 percent of green is 0xFF.
  EXPECT_EQ(RowOnCPU(in, 0)[0], 0x80FF00u) << "red at half brightness, green in full";
  in.MixClrs[1] = ColorToCL(kInactiveLayerColor);
  EXPECT_EQ(RowOnCPU(in, 0)[0], 0x808080u) << "an inactive layer still adds its grey";
}

TEST_F(LayerColoring, ModulationWindowIsCutAtTheBorder) {
  // Intensity (top-down) 1 0 / 0 0 and parameter 0.25 everywhere but 1 at the top right: the
  // top-left window holds only the pixel itself with weight.
  TColoringInput in = Small(cmModulated, {1, 0, 0, 0, 0.25f, 1, 1, 1}, 2);
  std::vector<uint32_t> rainbow;
  const std::vector<uint32_t> top = RowOnCPU(in, 0, &rainbow);
  // The window sees all four pixels, but only the top left has weight: (1 * 0.25) / 1 = 0.25. The
  // parameter 1 next to it has weight 0 and does not count.
  EXPECT_EQ(rainbow[0], Pixel(SchemeCol(0.25f, Rainbow())));
  EXPECT_EQ(top[0], Pixel(SchemeCol(0.25f, Rainbow())));
  EXPECT_EQ(top[1], 0u) << "no intensity at the pixel: black";
  // A window without intensity: the first scheme colour, black in the pixel map.
  TColoringInput dark = Small(cmModulated, {0, 0, 0, 0, 0.7f, 0.7f, 0.7f, 0.7f}, 2);
  // With a reach of 0 the weight sum is the pixel's own 0, so the parameter 0.7 has no influence.
  dark.SmoothPxls = 0;
  const std::vector<uint32_t> pixels = RowOnCPU(dark, 1, &rainbow);
  EXPECT_EQ(rainbow[1], Pixel(Rainbow().front()));
  EXPECT_EQ(pixels[1], 0u);
}

TEST_F(LayerColoring, SchemeEndsAndEmptyScheme) {
  TColoringInput in = Small(cmRainbow, {0, 1, 0.5f, 1}, 1);
  const std::vector<uint32_t> top = RowOnCPU(in, 0);
  EXPECT_EQ(top[0], Pixel(Rainbow().front()));
  EXPECT_EQ(top[1], Pixel(Rainbow().back()));
  EXPECT_EQ(RowOnCPU(in, 0)[1], Pixel(Rainbow().back()));
  // The processor functions take the scheme as an argument and do not show the effect of an empty
  // PaletteClrs, so this part needs the kernel and is skipped without a device.
  if (OpenCLDevice()) {
    in.PaletteClrs.clear();
    // Filled with 1 so that the expected 0 must have been written by the run.
    std::vector<uint32_t> out(4, 1), rainbow(4, 1);
    ASSERT_EQ(RunColoringKernel(in, nullptr, nullptr, out.data(), rainbow.data()).Stage, cgsDone);
    EXPECT_EQ(out, std::vector<uint32_t>(4, 0)) << "an empty table gives black";
  }
}

// --- frames --------------------------------------------------------------------------------

class FrameColoring : public LayerColoring {
 protected:
  void SetUp() override {
    LayerColoring::SetUp();
    auto intensity = std::make_unique<TImageLayer>();
    test::FillRamp(*intensity, 24, 16);
    intensity->SetImageLayerKind(ilkIntensity);
    intensity->SetIsInteger(true);
    intensity->SetColor(0x00FF00);
    auto lifetime = std::make_unique<TImageLayer>();
    test::FillRamp(*lifetime, 24, 16);
    for (auto& column : lifetime->Data())
      for (float& v : column) v = std::sin(v) * 3;  // negative values too
    lifetime->SetImageLayerKind(ilkRainbow);
    lifetime->SetColor(0x0000FF);
    Frame.Add(std::move(intensity));
    Frame.Add(std::move(lifetime));
    // Must follow the filling and adding of the layers, because the limits are later taken from
    // their statistics.
    Frame.UpdateLayer();
    Bmp1.assign(24 * 16, 0x12345678);
    Bmp2 = Bmp1;
  }
  // The first member is the layer's index in Frame: 0 is the intensity, 1 the lifetime.
  const std::vector<TColoringParams> Params{{0, 1, true}, {1, 1, true}};
  TImageFrame Frame;
  std::vector<uint32_t> Bmp1, Bmp2;
};

TEST_F(FrameColoring, DrawTypesOfTheLayers) {
  EXPECT_EQ(DetermineDrawTypeGPU(Frame, {}), dtGray);
  EXPECT_EQ(DetermineDrawTypeGPU(Frame, {{0, 1, true}}), dtGray);
  EXPECT_EQ(DetermineDrawTypeGPU(Frame, {{1, 1, true}}), dtRainbow);
  EXPECT_EQ(DetermineDrawTypeGPU(Frame, Params), dtModulated);
  // Modulation needs exactly one intensity and one rainbow layer here; two of the same kind or
  // three layers are mixed as colours.
  EXPECT_EQ(DetermineDrawTypeGPU(Frame, {{0, 1, true}, {0, 1, true}}), dtColors);
  EXPECT_EQ(DetermineDrawTypeGPU(Frame, {{0, 1, true}, {1, 1, true}, {1, 1, true}}), dtColors);
  EXPECT_THROW(DetermineDrawTypeGPU(Frame, {{5, 1, true}}), std::out_of_range);
}

TEST_F(FrameColoring, NegativeParametersKeepTheirLowerLimit) {
  const TColoringInput in = FrameColoringInput(Frame, Params, cmModulated, {0, 1}, 0, 0, 1);
  const TStats& s = Frame.Items(1)->Stats();
  ASSERT_LT(s.Min(), 0);
  // Lifetime limits are the mean plus and minus one standard deviation, while the intensity's
  // lower limit is its minimum.
  EXPECT_FLOAT_EQ(in.ScaleMin[1], s.Mean() - s.StdDev());
  EXPECT_LT(in.ScaleMin[1], 0);
  EXPECT_FLOAT_EQ(in.ScaleMax[1], s.Mean() + s.StdDev());
  EXPECT_FLOAT_EQ(in.ScaleMin[0], Frame.Items(0)->Stats().Min());
  EXPECT_FLOAT_EQ(in.RelA[0], 1);
  // A parameter without negative values is still cut at 0.
  for (auto& column : Frame.Items(1)->Data())
    for (float& v : column) v = std::abs(v) + (v > 2.5f ? 30 : 0);
  // Data was edited in place, so the statistics must be computed again. The 30 added to the peaks
  // pushes the deviation above the mean, which makes the lower limit negative although no value
  // is; only then does the cut at 0 show.
  Frame.UpdateLayer();
  const TStats& t = Frame.Items(1)->Stats();
  ASSERT_LT(t.Mean() - t.StdDev(), 0);
  EXPECT_EQ(FrameColoringInput(Frame, Params, cmModulated, {0, 1}, 0, 0, 1).ScaleMin[1], 0);
}

TEST_F(FrameColoring, FillsTheCallersBuffersLikeTheProcessor) {
  ASSERT_NE(OpenCLDevice(), nullptr);
  MakeColorsGPU(Frame, Bmp1.data(), Bmp2.data(), Params, {0, 1}, 0, 0, 1);
  // Failures are reported through the log and not by a return value, so an empty log is part of
  // success.
  EXPECT_EQ(Log->Count("Coloring:"), 0u);
  // MakeColorsGPU chooses the mode from the layers; the comparison input names cmModulated, the
  // mode expected for this pair.
  TColoringInput in = FrameColoringInput(Frame, Params, cmModulated, {0, 1}, 0, 0, 1);
  std::vector<uint32_t> cpu, cpuRainbow;
  ColorBottomUp(in, cpu, cpuRainbow);
  EXPECT_LE(MaxChannelDifference(Bmp1, cpu), 1);
  EXPECT_LE(MaxChannelDifference(Bmp2, cpuRainbow), 1);
  // Rows bottom-up: the brightest pixel of the ramp (last column, last picture row) is the first
  // row's last value.
  EXPECT_EQ(Bmp1[23], cpu[23]);
  EXPECT_NE(Bmp1[23], 0u);
  // One intensity layer of counts: grey.
  MakeColorsGPU(Frame, Bmp1.data(), Bmp2.data(), {{0, 1, true}}, {0}, 0, 0, 1);
  // The ramp's largest value equals the upper limit, so it normalises to 1 and becomes white.
  EXPECT_EQ(Bmp1[23], 0xFFFFFFu);
}

TEST_F(FrameColoring, MismatchedIndexListsLeaveTheBuffersAlone) {
  const std::vector<uint32_t> before = Bmp1;
  // Two parameters against one index, then no parameters at all: both calls return without
  // drawing, logging or throwing.
  MakeColoringGPU(Frame, Bmp1.data(), Bmp2.data(), Params, cmModulated, {0}, 0, 0, 1);
  MakeColoringGPU(Frame, Bmp1.data(), Bmp2.data(), {}, cmModulated, {}, 0, 0, 1);
  EXPECT_EQ(Bmp1, before);
  EXPECT_EQ(Bmp2, before);
  EXPECT_EQ(Log->Count("Coloring"), 0u);
  // The list lengths agree this time, so the call gets as far as looking up layer 4 in a frame of
  // two.
  EXPECT_THROW(MakeColoringGPU(Frame, Bmp1.data(), Bmp2.data(), Params, cmModulated, {0, 4}, 0, 0, 1),
               std::out_of_range);
}

TEST_F(FrameColoring, FailuresAreLoggedAndLeaveTheBuffersAlone) {
  const std::vector<uint32_t> before = Bmp1;
  ClearColors();
  MakeColorsGPU(Frame, Bmp1.data(), Bmp2.data(), Params, {0, 1}, 0, 0, 1);
  EXPECT_EQ(Log->Count("Coloring: Empty color palette"), 1u);
  // The scheme is restored first, so the closed device is the only cause left for the next
  // failure.
  MakeColors(0);
  CloseOpenCL();
  MakeColorsGPU(Frame, Bmp1.data(), Bmp2.data(), Params, {0, 1}, 0, 0, 1);
  EXPECT_EQ(Log->Count("Coloring: CommandQueue issue"), 1u);
  // Opens OpenCL again so that the closed state does not outlast this test.
  InitializeOpenCL();
  ASSERT_NE(OpenCLDevice(), nullptr);
  EXPECT_EQ(Bmp1, before);
  EXPECT_EQ(Bmp2, before);
}

// The colouring program is kept between colourings: after the device is chosen again it must
// be the new context's, or the kernel would run on a context that is no longer the device's.
TEST_F(FrameColoring, ColouringAfterTheDeviceIsChosenAgainGivesTheSamePicture) {
  MakeColorsGPU(Frame, Bmp1.data(), Bmp2.data(), Params, {0, 1}, 0, 0, 1);
  const std::vector<uint32_t> first1 = Bmp1, first2 = Bmp2;
  // Two failed colourings would both leave the prefilled value and compare equal at the end, so
  // the first one must be shown to have drawn.
  ASSERT_NE(first1, std::vector<uint32_t>(Bmp1.size(), 0x12345678)) << "the first colouring ran";
  CloseOpenCL();
  InitializeOpenCL();
  ASSERT_NE(OpenCLDevice(), nullptr);
  // The buffers are refilled because otherwise the first picture would still be in them and a
  // second run that drew nothing would pass.
  Bmp1.assign(Bmp1.size(), 0x12345678);
  Bmp2 = Bmp1;
  MakeColorsGPU(Frame, Bmp1.data(), Bmp2.data(), Params, {0, 1}, 0, 0, 1);
  EXPECT_EQ(Log->Count("Coloring"), 0u);
  EXPECT_EQ(Bmp1, first1);
  EXPECT_EQ(Bmp2, first2);
}

}  // namespace
}  // namespace vsk

// Views of image layers: draw types and the layers they accept, limits, colouring on the OpenCL
// device and on the processor, legends with their barycentre, coordinates and hit tests.
#include "ui/image/Representation.h"

#include <gtest/gtest.h>

#include "fitting/opencl/ProgramStore.h"
#include "foundation/ColorSchemes.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/ui/image/ColoringFixture.h"
#include "tests/ui/image/LayerFixtures.h"

namespace vsk {
namespace {

// The viewer's zoomed rectangle is twice this size, so the coordinate tests work with two screen
// pixels per data pixel.
constexpr int32_t kW = 24, kH = 16;

// A viewer of one image with an intensity (counts), a lifetime and a second intensity layer.
class FakeViewer : public TRepresentationHost {
 public:
  // Image 0 holds one frame whose layers 0, 1 and 2 are the numbers the tests pass to AddIndex:
  // counts, lifetime, second intensity. The order of the add calls therefore fixes the meaning of
  // the test data.
  FakeViewer() {
    auto frames = std::make_unique<TImageFrames>();
    auto frame = std::make_unique<TImageFrame>();
    auto add = [&](TImageLayerKind kind, TColor color, bool integer, float scale) {
      auto layer = std::make_unique<TImageLayer>();
      test::FillRamp(*layer, kW, kH);
      // The three layers carry the same ramp and differ in its scale: 1, 0.01 and 2.
      for (auto& column : layer->Data())
        for (float& v : column) v *= scale;
      layer->SetImageLayerKind(kind);
      layer->SetColor(static_cast<int32_t>(color));
      layer->SetIsInteger(integer);
      layer->SetName(kind == ilkIntensity ? "Intensity" : "Lifetime");
      layer->SetDataUnit(kind == ilkIntensity ? "Cnts" : "s");
      layer->SetDataPrefix(kind == ilkIntensity ? "" : "n");
      frame->Add(std::move(layer));
    };
    add(ilkIntensity, 0x00FF00, true, 1);
    add(ilkRainbow, 0x0000FF, false, 0.01f);
    add(ilkIntensity, 0xFF0000, false, 2);
    frame->UpdateLayer();
    frames->Add(std::move(frame));
    Images.push_back(std::move(frames));
  }
  int32_t ImageCount() const override { return static_cast<int32_t>(Images.size()); }
  // at() turns a wrong index into std::out_of_range, a negative one too, because the cast makes it
  // huge.
  TImageFrames& Image(int32_t index) const override { return *Images.at(static_cast<size_t>(index)); }
  int32_t PixX() const override { return kW; }
  int32_t PixY() const override { return kH; }
  double PixResol() const override { return 0.5; }
  TRepRect GetZoomedRect() const override { return {0, 0, 2 * kW, 2 * kH}; }
  int32_t TextHeight() const override { return 12; }
  // Errors keep their order, since the fallback test checks which message came first and which
  // last.
  void LogError(const std::string& text) override { Errors.push_back(text); }
  TImageLayer& Layer(int32_t i) const { return *Images[0]->Items(0)->Items(i); }

  std::vector<std::unique_ptr<TImageFrames>> Images;
  std::vector<std::string> Errors;
};

class Representation : public ::testing::Test {
 protected:
  // The fixture builds a new Viewer for each test, so layers changed by one test do not reach the
  // next.
  void SetUp() override { Log = &test::StartColoring(); }
  test::TGPULogLines* Log = nullptr;
  FakeViewer Viewer;
};

TEST_F(Representation, DrawTypeFollowsTheLayersItAccepts) {
  // Result is what AddIndex must return, 0 for an accepted layer and -1 for a refused one. After
  // is the draw type that must hold then, so a refusal must leave the type as it was.
  struct TStep {
    int32_t Layer;
    int32_t Result;
    TDrawType After;
  };
  // lifetime, then intensity (modulated, full); intensity, intensity, lifetime refused, intensity
  const std::vector<std::vector<TStep>> cases = {
      {{1, 0, dtRainbow}, {1, -1, dtRainbow}, {0, 0, dtModulated}, {2, -1, dtModulated}},
      {{0, 0, dtGray}, {2, 0, dtColors}, {1, -1, dtColors}, {0, 0, dtColors}},
  };
  // In the second sequence layer 0 gives dtGray, layer 2 turns it into dtColors, lifetime layer 1
  // is refused, and layer 0 is accepted a second time: a colour view takes the same layer twice.
  for (const auto& steps : cases) {
    TRepresentation rep(Viewer, "User-Defined", false);
    EXPECT_EQ(rep.GetDrawType(), dtGray);
    for (const TStep& s : steps) {
      EXPECT_EQ(rep.AddIndex(0, s.Layer), s.Result) << s.Layer;
      EXPECT_EQ(rep.GetDrawType(), s.After);
    }
  }
  TRepresentation rep(Viewer, "x", false);
  // A layer or image that does not exist throws instead of returning -1, and the failed calls must
  // leave no index behind.
  EXPECT_THROW(rep.AddIndex(0, 9), std::out_of_range);
  EXPECT_THROW(rep.AddIndex(3, 0), std::out_of_range);
  EXPECT_EQ(rep.NumDataIndices(), 0);
}

TEST_F(Representation, AddingResetsAmplitudesAndTakesLimits) {
  TRepresentation rep(Viewer, "x", false);
  ASSERT_EQ(rep.AddIndex(0, 0), 0);
  // Both values are moved off their defaults first, otherwise the reset by the next AddIndex could
  // not be seen.
  rep.Pat()[0] = 0.2;
  rep.ActiveFlags()[0] = false;
  ASSERT_EQ(rep.AddIndex(0, 2, true, 3, 7), 0);
  EXPECT_EQ(rep.Pat(), (std::vector<double>{1, 1}));
  EXPECT_TRUE(rep.GetActive(0));
  // Asking for an index past the end gives false, not an exception.
  EXPECT_FALSE(rep.GetActive(5));
  // Index 0 was added without limits and takes them from the layer's statistics; index 1 keeps the
  // 3 and 7 passed in.
  EXPECT_DOUBLE_EQ(rep.GetDataIndex(0).GetScaleMin(), Viewer.Layer(0).Stats().ScaleLower());
  EXPECT_DOUBLE_EQ(rep.GetDataIndex(1).GetScaleMax(), 7);
  // Two indices exist, so 2 is one past the end and yields a record filled with -1.
  const TDataIndexRecord none = rep.GetDataIndex(2);
  EXPECT_EQ(none.Image, -1);
  EXPECT_EQ(none.BaryPrc, -1);
  EXPECT_EQ(none.FScaleMin, -1);
  EXPECT_EQ(rep.SectionCurves().Curves.at(1).YAxisTitle, "Intensity");
  EXPECT_EQ(rep.SectionCurves().Curves.at(1).XAxisUnit, "m");
  // A locked output parameter wins over the record's limits.
  TOutputParam param;
  param.SetIsLocked(true);
  param.SetLockedFrom(-5);
  param.SetLockedTo(50);
  Viewer.Layer(1).SetAnalysisParam(&param);
  TRepresentation life(Viewer, "x", false);
  ASSERT_EQ(life.AddIndex(0, 1), 0);
  EXPECT_DOUBLE_EQ(life.GetDataIndex(0).GetScaleMin(), -5);
  EXPECT_DOUBLE_EQ(life.GetDataIndex(0).GetScaleMax(), 50);
  // The layer was given the address of a local variable, and the fixture's Viewer outlives it, so
  // the pointer is cleared before param goes out of scope.
  Viewer.Layer(1).SetAnalysisParam(nullptr);
}

TEST_F(Representation, AViewWithoutLayersIsBlackAndLeavesTheBitmapAlone) {
  TRepresentation rep(Viewer, "x", true);
  rep.Draw({}, {}, false);
  EXPECT_EQ(rep.PixelMap().size(), QSize(10, 10));
  EXPECT_EQ(rep.PixelMap().pixel(3, 3), 0xFF000000u);
  QImage target(5, 5, QImage::Format_RGB32);
  // A colour that is neither black nor white makes it visible if DrawToBitmap writes or resizes
  // anything.
  target.fill(0xFF123456u);
  rep.DrawToBitmap(target);
  EXPECT_EQ(target.size(), QSize(5, 5));
  EXPECT_EQ(target.pixel(1, 1), 0xFF123456u);
  EXPECT_EQ(rep.ReprHintText(), "Representation|Representation_Main");
}

// LogsFailure marks the draw types that log a second message when the device is gone: true for the
// rainbow and modulated cases, false for gray and colours.
struct TViewCase {
  const char* Name;
  std::vector<int32_t> Layers;
  TDrawType Type;
  bool LogsFailure;
};

class RepresentationViews : public Representation, public ::testing::WithParamInterface<TViewCase> {};

// The kernel and the processor colour each draw type alike; without a device the view is
// coloured on the processor, and scheme views log the failure.
TEST_P(RepresentationViews, ProcessorTakesOverWithTheSameColours) {
  ASSERT_NE(OpenCLDevice(), nullptr);
  TRepresentation rep(Viewer, "x", false);
  // The order matters for the modulated case, which adds lifetime layer 1 before intensity layer
  // 0.
  for (int32_t l : GetParam().Layers) ASSERT_EQ(rep.AddIndex(0, l), 0);
  ASSERT_EQ(rep.GetDrawType(), GetParam().Type);
  rep.Draw({0.0, 1.0}, {true, false}, false);
  EXPECT_TRUE(Viewer.Errors.empty());
  // copy() makes deep copies, because the second Draw fills the representation's own maps again
  // and the device's result would be lost for the comparison.
  const QImage gpu = rep.PixelMap().copy(), gpuRainbow = rep.RainbowMap().copy();
  EXPECT_EQ(gpu.size(), QSize(kW, kH));
  EXPECT_NE(gpu.pixel(0, 0), gpu.pixel(kW - 1, kH - 1)) << "the ramp shows";
  // Closing the device forces the second Draw onto the processor. It is opened again before the
  // checks, so that later tests find a device.
  CloseOpenCL();
  rep.Draw({0.0, 1.0}, {true, false}, false);
  InitializeOpenCL();
  EXPECT_EQ(Viewer.Errors.size(), GetParam().LogsFailure ? 2u : 1u);  // "CommandQueue issue" first
  EXPECT_EQ(Viewer.Errors.front(), "CommandQueue issue");
  if (GetParam().LogsFailure) {
    EXPECT_EQ(Viewer.Errors.back(), "GPUColoring failed");
  }
  EXPECT_EQ(Log->Count("EColoringGPU: MakeColoringGPU failed: Commandqueue"), 1u);
  // One step per channel is allowed for rounding that differs between kernel and processor.
  EXPECT_LE(test::MaxChannelDifference(gpu, rep.PixelMap()), 1);
  // The rainbow map is compared just for the two draw types that colour by lifetime.
  if (GetParam().Type == dtRainbow || GetParam().Type == dtModulated) {
    EXPECT_LE(test::MaxChannelDifference(gpuRainbow, rep.RainbowMap()), 1);
  }
}

// Maps not yet sized for the viewer's data (the constructor's 10 x 10 here) are refused
// before the kernel writes a picture of the data's size into them.
TEST_F(Representation, TheKernelRefusesMapsOfAnotherSizeThanTheData) {
  ASSERT_NE(OpenCLDevice(), nullptr);
  TRepresentation rep(Viewer, "x", false);
  ASSERT_EQ(rep.AddIndex(0, 0), 0);
  ASSERT_NE(rep.PixelMap().size(), QSize(kW, kH));
  // The direct call skips the sizing that Draw does, so the maps still have the constructor's size
  // when the kernel's check runs.
  EXPECT_THROW(rep.MakeColoringGPU({1.0}, {true}, cmGray, 0, 0, 1), EColoringGPU);
  EXPECT_EQ(Log->Count("EColoringGPU: MakeColoringGPU failed: PixelMap."), 1u);
  rep.Draw({1.0}, {true}, false);  // sizes the maps first, then colours on the device
  EXPECT_EQ(rep.PixelMap().size(), QSize(kW, kH));
  EXPECT_TRUE(Viewer.Errors.empty());
}

// The lambda turns Name into the test's suffix, so names must be unique and consist of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(DrawTypes, RepresentationViews,
                         ::testing::Values(TViewCase{"GrayCounts", {0}, dtGray, false},
                                           TViewCase{"GrayValues", {2}, dtGray, false},
                                           TViewCase{"Rainbow", {1}, dtRainbow, true},
                                           TViewCase{"Modulated", {1, 0}, dtModulated, true},
                                           TViewCase{"Colors", {0, 2}, dtColors, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Representation, ModulatedSectionRecordAndDeconvolutionTitle) {
  TRepresentation rep(Viewer, "FastFLIM", true);
  // Here intensity comes first and lifetime second, the reverse of the parameterised case, which
  // is why RainbowIndex must be 1.
  ASSERT_EQ(rep.AddIndex(0, 0), 0);
  ASSERT_EQ(rep.AddIndex(0, 1), 0);
  rep.DeconvPars().push_back(
      std::make_unique<TDecParSett>("Decon", 0, std::make_unique<TDeconvParIAI>(-1, -1)));
  // The title gets its suffix in a setup where both the parameter set's DoDeconv and the layer's
  // own flag are on.
  rep.DeconvPars().back()->FDecPar->DoDeconv = true;
  Viewer.Layer(0).SetDoDeconvolution(true);
  rep.Draw({}, {}, false);
  EXPECT_EQ(rep.TitleDisplay(), "FastFLIM (deconvolved)");
  EXPECT_TRUE(rep.SectionCurves().IsModulated);
  EXPECT_EQ(rep.SectionCurves().RainbowIndex, 1);
  EXPECT_LT(rep.SectionCurves().ModulatedMin, rep.SectionCurves().ModulatedMax);
  Viewer.Layer(0).SetDoDeconvolution(false);
}

TEST_F(Representation, LegendShowsRampHistogramAndBarycentre) {
  TRepresentation rep(Viewer, "x", false);
  ASSERT_EQ(rep.AddIndex(0, 2, true, 0, 10), 0);
  TImageLayer& layer = Viewer.Layer(2);
  layer.SetHistoMin(0);
  layer.SetHistoMax(10);
  layer.SetHistogramLength(10);
  rep.SetLegendRect(0, {100, 200, 400, 240});
  // An empty histogram: the barycentre is the middle.
  layer.SetHistogramLength(0);
  // Going through length 0 drops the old bins, so the ten new ones start at zero.
  layer.SetHistogramLength(10);
  rep.Draw({}, {}, true);
  EXPECT_EQ(rep.GetDataIndex(0).BaryPrc, 50);
  const QImage* legend = rep.GetLegendmap(0);
  ASSERT_NE(legend, nullptr);
  EXPECT_EQ(legend->size(), QSize(300, 40));
  // The layer colour was set as 0xFF0000 with blue in the high byte, while QRgb keeps blue in the
  // low byte. The last column is one step short of full, 0xFE.
  EXPECT_EQ(legend->pixel(299, 0) & 0xFFFFFF, static_cast<QRgb>(0x0000FE)) << "the layer colour at the right";
  EXPECT_EQ(legend->pixel(0, 5) & 0xFFFFFF, 0u);
  EXPECT_EQ(legend->pixel(150, 39) & 0xFFFFFF, 0u) << "zero histogram: the black mark on the bottom row";
  // Left half of the legend moves the lower limit, right half the upper one.
  TOverLegendInfo over = rep.GetOverLegendInfo(100 + 225, 210);
  EXPECT_EQ(over.Index, 0);
  EXPECT_EQ(over.PrcOver, 75);
  EXPECT_TRUE(over.IsMoveUpper);
  EXPECT_DOUBLE_EQ(over.ValDown, 7.5);
  EXPECT_EQ(rep.GetOverLegendInfo(99, 210).Index, -1);
  // Only the upper half of the scale holds counts: the barycentre moves right.
  layer.SetHistogramLength(0);
  layer.SetHistogramLength(10);
  // Histogram() gives a const view, so the test casts it away to plant a count in bin 8 directly.
  const_cast<std::vector<double>&>(layer.Histogram())[8] = 0.5;
  rep.Draw({}, {}, true);
  // The middle of those columns is 240, and 240 of 300 is 80 percent.
  EXPECT_EQ(rep.GetDataIndex(0).BaryPrc, 80);  // bin 8 lies under columns 225 to 255
  // The dividing point is the barycentre, not the middle of the legend: the same 75 percent is now
  // left of 80, so the lower limit moves.
  EXPECT_FALSE(rep.GetOverLegendInfo(100 + 225, 210).IsMoveUpper);
  // A histogram value beyond 1 / 0.9 is drawn at full height.
  const_cast<std::vector<double>&>(layer.Histogram())[8] = 5;
  rep.Draw({}, {}, true);
  // The legend is 40 rows high, so the top tenth ends at row 4. The pointer fetched before these
  // Draws is read again, so Draw must keep filling the same image.
  EXPECT_EQ(legend->pixel(255, 4) & 0xFFFFFF, 0u) << "the mark at the top tenth";
  // A legend lower than 3 pixels is a plain strip.
  rep.LegendMapforSVG();
  // The pointer is fetched anew after LegendMapforSVG. With two rows there is no room for a mark,
  // and row 1 shows the plain colour.
  legend = rep.GetLegendmap(0);
  EXPECT_EQ(legend->height(), 2);
  EXPECT_EQ(legend->pixel(299, 1) & 0xFFFFFF, static_cast<QRgb>(0x0000FE));
}

TEST_F(Representation, CoordinatesAndLegendFields) {
  TRepresentation rep(Viewer, "x", false);
  ASSERT_EQ(rep.AddIndex(0, 0, true, 2, 9), 0);
  rep.SetPictureRect({10, 20, 10 + 2 * kW, 20 + 2 * kH});
  rep.SetLegendRect(0, {10, 100, 110, 110});
  // Positions outside the picture are clamped to the first and last data pixel, 0 and 23.
  EXPECT_EQ(rep.ScreenToX(0), 0);
  EXPECT_EQ(rep.ScreenToX(1000), kW - 1);
  EXPECT_EQ(rep.ScreenToX(10 + 7), 4);  // 3.5 rounds to 4
  EXPECT_EQ(rep.ScreenToX(10 + 5), 2);  // 2.5 rounds to 2
  // 8 screen pixels are 4 data pixels, and at 0.5 per pixel that gives 2.0.
  EXPECT_DOUBLE_EQ(rep.ScreenTo_uX(10 + 8), 2.0);
  // 3.5 data pixels are 7 screen pixels, plus the picture's left edge at 10.
  EXPECT_EQ(rep.XToScreen(3.5), 17);
  // 1.0 is 2 data pixels or 4 screen pixels; a viewport position leaves out the picture's top edge
  // at 20.
  EXPECT_EQ(rep.uYToViewport(1.0), 4);
  // The right edge itself, 58, still counts as inside, and ClipScreenX below clips to the same
  // value.
  EXPECT_TRUE(rep.IsInPicture(10 + 2 * kW, 20));
  EXPECT_FALSE(rep.IsInPicture(9, 20));
  EXPECT_EQ(rep.ClipScreenX(500), 10 + 2 * kW);
  // The legend runs from 10 to 110, so its middle is 60: x 59 picks the lower limit's field and x
  // 60 the upper one's.
  TOverLegendEditInfo lower = rep.GetOverLegendEditInfo(59, 95);
  EXPECT_EQ(lower.Index, 0);
  EXPECT_FALSE(lower.IsUpper);
  EXPECT_DOUBLE_EQ(lower.CurrentValue, 2);
  EXPECT_EQ(lower.EditPos.Right, 60);
  // The band starts one text height above the legend's top, 100 - 12 = 88, so 88 is the first row
  // that hits.
  TOverLegendEditInfo upper = rep.GetOverLegendEditInfo(60, 88);
  EXPECT_TRUE(upper.IsUpper);
  EXPECT_DOUBLE_EQ(upper.CurrentValue, 9);
  EXPECT_EQ(rep.GetOverLegendEditInfo(60, 87).Index, -1) << "above the band of one text height";
  EXPECT_EQ(rep.GetOverLegendEditInfo(60, 101).Index, -1);
}

}  // namespace
}  // namespace vsk

// The image layer without its statistics: filling rows from interleaved and binned buffers, the
// size, the ROI averages, the order of magnitude, the layer type and copying the properties.

#include "ui/image/ImageLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "tests/ui/image/LayerFixtures.h"

namespace vsk {
namespace {

using Matrix = std::vector<std::vector<float>>;

// NaN compares unequal to everything, itself included, so the tests feed it in but check for the
// finite value it is turned into.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Pixels are stored as Data()[x][y], so each inner list in the expected matrices is a column, not
// a row. The source runs row by row: the pixel in column x of the n-th filled row comes from index
// (n * width + x) * modulus.
TEST(ImageLayerFill, RowsAreFilledFromEveryModulusthValueAndCutAtTheBottom) {
  // The pixel-wise phasor fills its x and y layers from one buffer of (x, y) pairs.
  TImageLayer gLayer, sLayer;
  test::FillConstant(gLayer, 3, 3, 9);
  test::FillConstant(sLayer, 3, 3, 9);
  const std::vector<float> pairs = {1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6};
  const std::span<const float> buffer(pairs);

  // From row 1 on, five rows asked for: rows 1 and 2 are filled, row 0 stays.
  ASSERT_TRUE(gLayer.FillData(buffer, 1, 5, 2));
  // Starting one value later picks the second of each pair. The 11 values left are exactly enough.
  ASSERT_TRUE(sLayer.FillData(buffer.subspan(1), 1, 5, 2));
  EXPECT_EQ(gLayer.Data(), (Matrix{{9, 1, 4}, {9, 2, 5}, {9, 3, 6}}));
  EXPECT_EQ(sLayer.Data(), (Matrix{{9, -1, -4}, {9, -2, -5}, {9, -3, -6}}));
}

TEST(ImageLayerFill, ValuesAreClampedAndNaNLiesBelowEveryScale) {
  TImageLayer layer;
  layer.SetDataLength(6, 1);
  const std::vector<float> values = {kNaN, kInf, -kInf, 2e20f, -3e20f, 7};
  // Values end up within -1e20 to 1e20. NaN becomes the lower bound, so later code meets only
  // finite pixels.
  ASSERT_TRUE(layer.FillData(values, 0, 1, 1));
  EXPECT_EQ(layer.Data(), (Matrix{{-1e20f}, {1e20f}, {-1e20f}, {1e20f}, {-1e20f}, {7}}));

  // The binned fill clamps alike.
  ASSERT_TRUE(layer.FillData(values, 0, 1, 1, 3));
  EXPECT_EQ(layer.Data(), (Matrix{{-1e20f}, {-1e20f}, {-1e20f}, {1e20f}, {1e20f}, {1e20f}}));
}

// With binning, one source value fills a square block, and partial blocks count in full: a width
// of 3 with binning 2 takes two values per block row, so the second block row starts at value 3.
TEST(ImageLayerFill, BinnedValuesCoverBlocksCutAtTheEdges) {
  // Binning 2 on 3 x 3: four values, the last column and row taken from the blocks that touch
  // them.
  TImageLayer layer;
  layer.SetDataLength(3, 3);
  const std::vector<float> values = {1, 2, 3, 4};
  ASSERT_TRUE(layer.FillData(values, 0, 3, 1, 2));
  EXPECT_EQ(layer.Data(), (Matrix{{1, 1, 3}, {1, 1, 3}, {2, 2, 4}}));

  // A block of rows from row 1 on, one value in three: the block spills into row 2, row 3 stays.
  test::FillConstant(layer, 3, 4, 0);
  const std::vector<float> strided = {5, 0, 0, 6};
  // Two rows at binning 2 make one block row of two blocks, read from indices 0 and 3, so four
  // values are just enough.
  ASSERT_TRUE(layer.FillData(strided, 1, 2, 3, 2));
  EXPECT_EQ(layer.Data(), (Matrix{{0, 5, 5, 0}, {0, 5, 5, 0}, {0, 6, 6, 0}}));
}

// Each refusal must come before the first write: the layer holds 3 and the source 1, so even one
// pixel filled too early would show.
TEST(ImageLayerFill, BadArgumentsAreRefusedAndLeaveThePixels) {
  struct Case {
    const char* Name;
    size_t SourceSize;
    int32_t FirstLine, LineNumbers, Modulus;
    // Chooses the overload to call; Binning is used only when this is true.
    bool Binned;
    int32_t Binning;
  } cases[] = {
      {"modulus 0", 8, 0, 1, 0, false, 0},
      {"negative first line", 8, -1, 1, 1, false, 0},
      {"no lines", 8, 0, 0, 1, false, 0},
      {"first line at the height", 8, 2, 1, 1, false, 0},
      {"empty source", 0, 0, 1, 1, false, 0},
      // Two rows of two pixels read values 0, 2, 4 and 6.
      {"source one value short", 6, 0, 2, 2, false, 0},
      {"binning 0", 8, 0, 1, 1, true, 0},
      {"binned modulus 0", 8, 0, 1, 0, true, 2},
      {"binned negative first line", 8, -1, 1, 1, true, 2},
      {"binned first line at the height", 8, 2, 1, 1, true, 2},
      {"binned empty source", 0, 0, 1, 1, true, 2},
      // Binning 1 on two rows of two pixels reads values 0, 4, 8 and 12.
      {"binned source one value short", 12, 0, 2, 4, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TImageLayer layer;
    test::FillConstant(layer, 2, 2, 3);
    const std::vector<float> source(c.SourceSize, 1);
    const bool filled = c.Binned ? layer.FillData(source, c.FirstLine, c.LineNumbers, c.Modulus, c.Binning)
                                 : layer.FillData(source, c.FirstLine, c.LineNumbers, c.Modulus);
    EXPECT_FALSE(filled);
    EXPECT_EQ(layer.Data(), (Matrix{{3, 3}, {3, 3}}));
  }

  // The exact length is enough.
  TImageLayer layer;
  test::FillConstant(layer, 2, 2, 3);
  // The last of the four pixels reads index 3 * 2 = 6, so seven values suffice.
  EXPECT_TRUE(layer.FillData(std::vector<float>(7, 1), 0, 2, 2));
  // Binning 2 covers the whole 2 x 2 layer with one block, which reads index 0 alone. The modulus
  // of 9 is never stepped over, and a single value is enough.
  EXPECT_TRUE(layer.FillData(std::vector<float>{5}, 0, 2, 9, 2));
  EXPECT_EQ(layer.Data(), (Matrix{{5, 5}, {5, 5}}));
}

TEST(ImageLayer, ResizingKeepsTheValuesThatFit) {
  TImageLayer layer;
  test::FillLayer(layer, {{1, 2}, {3, 4}});
  // Column 0 keeps its 1 and column 1 its 3, the second row is dropped, and the new third column
  // starts at zero.
  layer.SetDataLength(3, 1);
  EXPECT_EQ(layer.Width(), 3);
  EXPECT_EQ(layer.Height(), 1);
  EXPECT_EQ(layer.Data(), (Matrix{{1}, {3}, {0}}));
  // A negative width is taken as 0 and leaves no columns at all.
  layer.SetDataLength(-1, 4);
  EXPECT_EQ(layer.Width(), 0);
  EXPECT_TRUE(layer.Data().empty());
}

TEST(ImageLayer, ANewLayerIsDrawnWithoutPSFOrAnalysis) {
  const TImageLayer layer;
  EXPECT_TRUE(layer.DoDraw());
  // -1 in both coordinates marks a layer without a PSF, since 0 could be a real value.
  EXPECT_EQ(layer.PSF().X, -1);
  EXPECT_EQ(layer.PSF().Y, -1);
  EXPECT_FALSE(layer.DoDeconvolution());
  EXPECT_EQ(layer.CreatorITFLink(), nullptr);
  EXPECT_EQ(layer.ImgAnaITFLink(), nullptr);
  EXPECT_EQ(layer.AnalysisParam(), nullptr);
  // The order of magnitude starts at 1, the neutral factor, not at 0.
  EXPECT_EQ(layer.GetOoM(), 1);
  EXPECT_EQ(layer.Width(), 0);
  EXPECT_TRUE(layer.Histogram().empty());
}

// Writing grows the list, reading never does. Entries created only to fill the gap read as 0, the
// same as a real average of 0, so Iscalculated is what tells them apart.
TEST(ImageLayer, ROIAveragesGrowTheListUpToTheirIndex) {
  TImageLayer layer;
  EXPECT_THROW(layer.GetROIAvgValue(0), std::out_of_range);
  layer.SetROIAvgValue(2, 4.5);
  ASSERT_EQ(layer.ROIIntegrated().size(), 3u);
  EXPECT_EQ(layer.GetROIAvgValue(2), 4.5);
  EXPECT_TRUE(layer.ROIIntegrated()[2].Iscalculated);
  EXPECT_FALSE(layer.ROIIntegrated()[0].Iscalculated);
  EXPECT_EQ(layer.GetROIAvgValue(0), 0);
  EXPECT_THROW(layer.GetROIAvgValue(3), std::out_of_range);
  EXPECT_THROW(layer.SetROIAvgValue(-1, 1), std::out_of_range);
  // An existing entry is replaced in place, and negative averages are accepted.
  layer.SetROIAvgValue(0, -2);
  EXPECT_EQ(layer.GetROIAvgValue(0), -2);
  EXPECT_EQ(layer.ROIIntegrated().size(), 3u);
}

// Zero and negative values are replaced by 1 on reading, so callers can divide by the result. Both
// getters must agree on this.
TEST(ImageLayer, OrderOfMagnitudeIsNeverZeroOrNegative) {
  struct Case {
    float Stored, Read;
  } cases[] = {{0, 1}, {-2, 1}, {1e-9f, 1e-9f}, {1000, 1000}};
  for (const Case& c : cases) {
    TImageLayer layer;
    layer.SetOoM(c.Stored);
    EXPECT_EQ(layer.GetOoM(), c.Read) << c.Stored;
    EXPECT_EQ(layer.DataOrderOfMagnitude(), c.Read) << c.Stored;
  }
}

TEST(ImageLayer, LayerTypeFollowsTheKind) {
  struct Case {
    // Kept as an int so that 7, which is none of the kinds listed here, can be passed through the
    // cast; it must give iltNone instead of falling into one of the other types.
    int Kind;
    TImageLayerType Type;
  } cases[] = {
      {ilkRainbow, iltModulated}, {ilkIntensity, iltIntensity}, {ilkRGB, iltIntensity}, {7, iltNone}};
  for (const Case& c : cases) {
    TImageLayer layer;
    layer.SetImageLayerKind(static_cast<TImageLayerKind>(c.Kind));
    EXPECT_EQ(layer.GetImageLayerType(), c.Type) << c.Kind;
  }
}

// The source gets values that differ from those of a new layer, such as DoDraw set to false, so a
// property that is forgotten in the copy shows up as a default. A property added to the layer
// needs a line in both halves of this test.
TEST(ImageLayer, CopyingPropertiesTakesGeometryIdentityAndDisplayButNoData) {
  TImageLayer source;
  test::FillLayer(source, {{1, 2, 3}, {4, 5, 6}});
  source.SetBinning(2);
  source.SetX0(1.5f);
  source.SetY0(2.5f);
  source.SetZ0(-3);
  source.SetPixelResolution(0.25f);
  source.SetRawDataGUID("{RAW}");
  source.SetResultFileGUID("{RESULT}");
  source.SetName("Lifetime");
  // Made-up addresses that are only stored and compared. No layer code reached from this test may
  // dereference them, UpdateStats included.
  auto* creator = reinterpret_cast<TImgAnaITF*>(0x10);
  auto* analysis = reinterpret_cast<TImgAnaITF*>(0x20);
  auto* param = reinterpret_cast<TOutputParam*>(0x30);
  source.SetCreatorITFLink(creator);
  source.SetImgAnaITFLink(analysis);
  source.SetAnalysisParam(param);
  source.SetAnaDispName("Fast FLIM");
  source.SetAnaIdent("FastFLIM");
  source.SetFrameNumber(4);
  source.SetDataUnit("s");
  source.SetDataPrefix("n");
  source.SetOoM(1e-9f);
  source.SetDataDecimals(3);
  source.SetImageLayerKind(ilkIntensity);
  source.SetColor(0x00FF00);
  source.SetIsInteger(true);
  source.SetDoDraw(false);
  source.SetSeriesParameter({{"z", 2.5f, "µm"}, {"t", 10, "s"}});
  // From here on the source gets what must stay behind, apart from its copied properties: PSF,
  // deconvolution flag, ROI averages, histogram settings and statistics.
  source.SetPSF({0.2, 0.3});
  source.SetDoDeconvolution(true);
  source.SetROIAvgValue(1, 7);
  source.SetHistoMin(-4);
  source.SetHistoMax(4);
  source.SetHistogramLength(5);
  // Fills the source's statistics and histogram; without it the zeros and the empty histogram
  // expected of the copy would prove nothing.
  source.UpdateStats(nullptr, nullptr);

  TImageLayer copy;
  copy.CopyPropertiesFrom(&source);
  EXPECT_EQ(copy.Width(), 2);
  EXPECT_EQ(copy.Height(), 3);
  // The copy takes on the size of 2 x 3, but its pixels are zero. Callers that want the pixels
  // must assign Data() themselves.
  EXPECT_EQ(copy.Data(), (Matrix{{0, 0, 0}, {0, 0, 0}}));
  EXPECT_EQ(copy.Binning(), 2);
  EXPECT_EQ(copy.X0(), 1.5f);
  EXPECT_EQ(copy.Y0(), 2.5f);
  EXPECT_EQ(copy.Z0(), -3);
  EXPECT_EQ(copy.PixelResolution(), 0.25f);
  EXPECT_EQ(copy.RawDataGUID(), "{RAW}");
  EXPECT_EQ(copy.ResultFileGUID(), "{RESULT}");
  EXPECT_EQ(copy.Name(), "Lifetime");
  EXPECT_EQ(copy.CreatorITFLink(), creator);
  EXPECT_EQ(copy.ImgAnaITFLink(), analysis);
  EXPECT_EQ(copy.AnalysisParam(), param);
  EXPECT_EQ(copy.AnaDispName(), "Fast FLIM");
  EXPECT_EQ(copy.AnaIdent(), "FastFLIM");
  EXPECT_EQ(copy.FrameNumber(), 4);
  EXPECT_EQ(copy.DataUnit(), "s");
  EXPECT_EQ(copy.DataPrefix(), "n");
  EXPECT_EQ(copy.GetOoM(), 1e-9f);
  EXPECT_EQ(copy.DataDecimals(), 3);
  EXPECT_EQ(copy.ImageLayerKind(), ilkIntensity);
  EXPECT_EQ(copy.Color(), 0x00FF00);
  EXPECT_TRUE(copy.IsInteger());
  EXPECT_FALSE(copy.DoDraw());
  ASSERT_EQ(copy.SeriesParameter().size(), 2u);
  EXPECT_EQ(copy.SeriesParameter()[0].Name, "z");
  EXPECT_EQ(copy.SeriesParameter()[0].Value, 2.5f);
  EXPECT_EQ(copy.SeriesParameter()[1].VUnit, "s");
  // Not copied.
  EXPECT_EQ(copy.PSF().X, -1);
  EXPECT_FALSE(copy.DoDeconvolution());
  EXPECT_TRUE(copy.ROIIntegrated().empty());
  EXPECT_TRUE(copy.Histogram().empty());
  EXPECT_EQ(copy.HistoMin(), 0);
  EXPECT_EQ(copy.HistoMax(), 0);
  EXPECT_EQ(copy.Stats().Mean(), 0);
  EXPECT_EQ(copy.Stats().ScaleUpper(), 0);

  // Nothing to copy from.
  copy.CopyPropertiesFrom(nullptr);
  // A null source leaves the copy as it was, neither reset nor resized.
  EXPECT_EQ(copy.Name(), "Lifetime");
  EXPECT_EQ(copy.Width(), 2);
}

}  // namespace
}  // namespace vsk

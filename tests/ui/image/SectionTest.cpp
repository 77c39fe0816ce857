// The section through the views: sampling along the line (band width 0, shorter than a pixel,
// leaving the image, averaging over the band, the mean colour), a line of length 0, and the
// Gaussian fit of a profile across a spot on the OpenCL device, with its range and start values.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/ui/image/ColoringFixture.h"
#include "tests/ui/image/LayerFixtures.h"
#include "ui/image/Representation.h"
#include "ui/image/SectionData.h"
#include "ui/image/SectionFit.h"

namespace vsk {
namespace {

// A viewer of one image of W × H pixels of size R with the layers given as functions of the
// pixel, and one view showing them all.
class SectionViewer : public TRepresentationHost, public TSectionViewer {
 public:
  using TValue = std::function<float(int32_t x, int32_t y)>;
  SectionViewer(int32_t w, int32_t h, double r, const std::vector<TValue>& layers,
                TImageLayerKind kind = ilkIntensity)
      : W(w), H(h), R(r) {
    auto frames = std::make_unique<TImageFrames>();
    auto frame = std::make_unique<TImageFrame>();
    for (size_t i = 0; i < layers.size(); ++i) {
      auto layer = std::make_unique<TImageLayer>();
      std::vector<std::vector<float>> columns(static_cast<size_t>(w),
                                              std::vector<float>(static_cast<size_t>(h)));
      for (int32_t x = 0; x < w; ++x)
        for (int32_t y = 0; y < h; ++y)
          columns[static_cast<size_t>(x)][static_cast<size_t>(y)] = layers[i](x, y);
      test::FillLayer(*layer, columns);
      layer->SetImageLayerKind(kind);
      layer->SetName("L" + std::to_string(i));
      layer->SetColor(0x00FF00);
      frame->Add(std::move(layer));
    }
    frame->UpdateLayer();
    frames->Add(std::move(frame));
    Images.push_back(std::move(frames));
    View = std::make_unique<TRepresentation>(*this, "View", false);
    for (size_t i = 0; i < layers.size(); ++i) View->AddIndex(0, static_cast<int32_t>(i));
  }
  int32_t ImageCount() const override { return static_cast<int32_t>(Images.size()); }
  TImageFrames& Image(int32_t index) const override { return *Images.at(static_cast<size_t>(index)); }
  int32_t PixX() const override { return W; }
  int32_t PixY() const override { return H; }
  double PixResol() const override { return R; }
  TRepRect GetZoomedRect() const override { return {0, 0, W, H}; }
  int32_t TextHeight() const override { return 12; }
  void LogError(const std::string&) override {}
  int32_t SectionViewCount() const override { return 1; }
  TRepresentation* SectionView(int32_t) const override { return View.get(); }
  const TCurveData& Curve(size_t i) const { return View->SectionCurves().Curves.at(i); }

  int32_t W, H;
  double R;
  std::vector<std::unique_ptr<TImageFrames>> Images;
  std::unique_ptr<TRepresentation> View;
};

float Ramp(int32_t x, int32_t y) {
  return static_cast<float>(x + 100 * y);
}
float Square(int32_t x, int32_t y) {
  return static_cast<float>(x + y * y);
}

TEST(Section, SamplingTable) {
  struct TCase {
    std::string Name;
    double X1, Y1, X2, Y2, Width;
    // The expected profile: layer 0 is Ramp, layer 1 Square.
    std::vector<double> Ramp, Square;
  };
  const TCase cases[] = {
      // Width 0: each point takes its nearest pixel; N = Round(2 / 0.5) = 4 points apart.
      {"WidthZero", 0.5, 1.0, 2.5, 1.0, 0, {201, 202, 203, 204, 205}, {5, 6, 7, 8, 9}},
      // Shorter than a pixel: still two points.
      {"ShorterThanAPixel", 1.0, 1.0, 1.1, 1.0, 0, {202, 202}, {6, 6}},
      // Leaving the image (7 pixels wide): the centre pixel is clamped to the border.
      {"LeavingTheImage", 2.0, 0.5, 5.0, 0.5, 0, {104, 105, 106, 106, 106, 106, 106}, {5, 6, 7, 7, 7, 7, 7}},
      // One pixel to each side: the column of three pixels around each point.
      {"BandOfOnePixel",
       0.5,
       1.0,
       1.5,
       1.0,
       0.5,
       {201, 202, 203},
       {1 + 14.0 / 3, 2 + 14.0 / 3, 3 + 14.0 / 3}},
      // A vertical line: rows, with the square growing.
      {"Vertical", 1.0, 0.0, 1.0, 1.0, 0, {2, 102, 202}, {2, 3, 6}},
  };
  for (const TCase& c : cases) {
    SectionViewer viewer(7, 5, 0.5, {Ramp, Square});
    TSectionData section(&viewer);
    section.X1 = c.X1, section.Y1 = c.Y1, section.X2 = c.X2, section.Y2 = c.Y2, section.Width = c.Width;
    section.Update();
    const double d = std::hypot(c.X2 - c.X1, c.Y2 - c.Y1);
    EXPECT_NEAR(section.EX, (c.X2 - c.X1) / d, 1e-12) << c.Name;
    EXPECT_NEAR(section.EY, (c.Y2 - c.Y1) / d, 1e-12) << c.Name;
    for (size_t layer = 0; layer < 2; ++layer) {
      const TCurveData& curve = viewer.Curve(layer);
      const std::vector<double>& want = layer == 0 ? c.Ramp : c.Square;
      ASSERT_EQ(curve.Y.size(), want.size()) << c.Name;
      ASSERT_EQ(curve.X.size(), want.size()) << c.Name;
      for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_NEAR(curve.Y[k], want[k], 1e-9) << c.Name << " layer " << layer << " point " << k;
        EXPECT_NEAR(curve.X[k], d / (want.size() - 1) * k * 1e-6, 1e-15) << c.Name;
      }
      EXPECT_EQ(curve.Xa, c.X1);
      EXPECT_EQ(curve.Yb, c.Y2);
    }
  }
}

TEST(Section, ProfileIsDividedByTheOrderOfMagnitudeAndTakesTheMeanColour) {
  SectionViewer viewer(7, 5, 0.5, {Ramp});
  viewer.Images[0]->Items(0)->Items(0)->SetOoM(1000);
  // The rendered picture: a colour per column, red in x, blue in y.
  QImage& map = const_cast<QImage&>(viewer.View->PixelMap());
  map = QImage(7, 5, QImage::Format_RGB32);
  for (int32_t x = 0; x < 7; ++x)
    for (int32_t y = 0; y < 5; ++y) map.setPixel(x, y, qRgb(10 * x, 7, 30 * y));
  TSectionData section(&viewer);
  section.X1 = 0.5, section.Y1 = 1.0, section.X2 = 1.5, section.Y2 = 1.0, section.Width = 0.5;
  section.Update();
  const TCurveData& curve = viewer.Curve(0);
  ASSERT_EQ(curve.Y.size(), 3u);
  EXPECT_NEAR(curve.Y[1], 202 / 1000.0, 1e-9);
  // Column 2, rows 1 to 3: red 20, green 7, blue the mean 60; red in the lowest byte.
  EXPECT_EQ(curve.clr[1], 20u + 256u * 7 + 65536u * 60);
}

TEST(Section, ALineOfLengthZeroChangesNothing) {
  SectionViewer viewer(7, 5, 0.5, {Ramp});
  TSectionData section(&viewer);
  section.X1 = section.X2 = 1.0, section.Y1 = section.Y2 = 1.0, section.Width = 0.5;
  section.Update();
  EXPECT_TRUE(viewer.Curve(0).Y.empty());
  EXPECT_EQ(section.EX, 0);
  section.X2 = 2.0;
  section.Update();
  const std::vector<double> before = viewer.Curve(0).Y;
  ASSERT_EQ(before.size(), 3u);
  section.X2 = 1.0;
  section.Update();
  EXPECT_EQ(viewer.Curve(0).Y, before);
  EXPECT_EQ(section.EX, 1);
  TSectionData copy(nullptr);
  copy.Assign(section);
  EXPECT_EQ(copy.X1, 1.0);
  EXPECT_EQ(copy.Width, 0.5);
  EXPECT_EQ(copy.EX, 1);
  copy.Update();  // no viewer: nothing
}

TEST(SectionFitSetUp, RangeAroundThePeakAndItsFallBacks) {
  struct TCase {
    std::string Name;
    std::vector<float> Y;
    TSectionFitRange In;
    int32_t Peak;
    float Lower, Upper, Bkgr;
    bool SetAfter;
  };
  const std::vector<float> x = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  const TCase cases[] = {
      // The walk stops where the profile has fallen to three backgrounds and stops falling.
      {"AroundThePeak", {2, 2, 3, 10, 40, 12, 3, 2, 2}, {}, 4, 2, 6, 2, true},
      // Markers hold while a positive peak lies strictly inside them.
      {"InsideTheMarkers", {2, 2, 3, 10, 40, 12, 3, 2, 2}, {true, 2.5, 7.5}, 4, 2.5, 7.5, 2, true},
      // No positive value inside the markers: the global peak and the range found anew.
      // (The background, at most 0.15 of a peak of 0, is then 0 and the walk runs to the ends.)
      {"NoPeakInsideTheMarkers", {2, 2, 3, 10, 40, 12, 3, 2, 2}, {true, 6.2, 6.8}, 4, 0, 8, 0, true},
      // A peak found at the first point counts as none: the global maximum is taken.
      {"PeakAtTheStart", {40, 10, 3, 2, 2, 2, 2, 2, 2}, {true, -1, 8.5}, 0, 0, 2, 2, true},
      // The background is at most 0.15 of the peak; the walk runs to the ends.
      {"HighBackground", {30, 31, 32, 35, 40, 35, 32, 31, 30}, {}, 4, 0, 8, 6, true},
  };
  for (const TCase& c : cases) {
    TSectionFitRange range = c.In;
    const TGaussFitSetup s = SetUpGaussFit(x, c.Y, range);
    EXPECT_EQ(s.Peak, c.Peak) << c.Name;
    EXPECT_FLOAT_EQ(s.PeakValue, c.Y[static_cast<size_t>(c.Peak)]) << c.Name;
    EXPECT_FLOAT_EQ(s.Lower, c.Lower) << c.Name;
    EXPECT_FLOAT_EQ(s.Upper, c.Upper) << c.Name;
    EXPECT_FLOAT_EQ(s.Background, c.Bkgr) << c.Name;
    EXPECT_EQ(range.IsSet, c.SetAfter) << c.Name;
  }
  TSectionFitRange range;
  EXPECT_EQ(FitSectionProfile({1e-6}, {5}, 0.3, range), nullptr);
}

TEST(SectionGaussFit, SpotOfSigmaPoint3MicronsHasItsFWHM) {
  test::StartColoring();
  // A spot of σ = 0.3 µm on 0.05 µm pixels, centred at (1.6, 1.6) µm, on a background of 10.
  const double r = 0.05, sigma = 0.3, c = 1.6;
  const auto spot = [=](int32_t x, int32_t y) {
    const double dx = x * r - c, dy = y * r - c;
    return static_cast<float>(10 + 1000 * std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma)));
  };
  SectionViewer viewer(64, 64, r, {spot});
  TSectionData section(&viewer);
  section.X1 = 0.4, section.Y1 = 1.6, section.X2 = 2.8, section.Y2 = 1.6, section.Width = 0;
  section.Update();
  const TCurveData& curve = viewer.Curve(0);
  ASSERT_EQ(curve.Y.size(), 49u);
  TSectionFitRange range;
  std::unique_ptr<TGaussFit> fit = FitSectionProfile(curve.X, curve.Y, 0.3, range);
  ASSERT_NE(fit, nullptr);
  ASSERT_TRUE(fit->EstimateInitSuccess()) << fit->ErrorState().GetAllMessages();
  const TModelDataBase& model = *fit->Items(0);
  EXPECT_EQ(model.FitParam(1)->Ident, "sigma");
  EXPECT_EQ(model.FitParam(1)->Name, "%sigma");
  // Positions run from the section's start, 1.2 µm before the spot.
  EXPECT_NEAR(model.FitParam(0)->FittedValue, 1.2, 0.01);
  EXPECT_NEAR(model.FitParam(4)->FittedValue, 0.706, 0.03 * 0.706);
  // The exponent's width is the 1/e half-width, √2 σ.
  EXPECT_NEAR(model.FitParam(1)->FittedValue, std::sqrt(2.0) * sigma, 0.03 * std::sqrt(2.0) * sigma);
  EXPECT_FLOAT_EQ(model.FitParam(1)->InitValue, 0.3f);
  EXPECT_TRUE(range.IsSet);
  EXPECT_GT(range.Upper, range.Lower);
}

}  // namespace
}  // namespace vsk

// The reassignment vectors from an image: the correlation kernel on the OpenCL device (PoCL's
// processor device here) against the double-precision processor oracle, the peak search, the
// grid fit, and a run that cannot correlate.

#include "calibration/ImgCorr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "calibration/ISMRAVecRun.h"
#include "calibration/RAVecFit.h"
#include "tests/calibration/ImCorrReference.h"
#include "tests/fitting/GPUFitTest.h"

namespace vsk {
namespace {

using TCube = TImgCorr::TCountCube;

// Counts 0 to 9 (every sum of products stays an exact float).
std::vector<std::vector<int64_t>> RandomImage(int32_t nx, int32_t ny, std::mt19937& rng) {
  std::uniform_int_distribution<int> u(0, 9);
  std::vector<std::vector<int64_t>> img(static_cast<size_t>(nx),
                                        std::vector<int64_t>(static_cast<size_t>(ny)));
  for (auto& column : img)
    for (auto& v : column) v = u(rng);
  return img;
}

// A(x, y) = R(x + dx, y + dy) where that lies inside, fresh counts elsewhere: the correlation
// peaks at the shift (dx, dy).
std::vector<std::vector<int64_t>> Shifted(const std::vector<std::vector<int64_t>>& r, int32_t dx, int32_t dy,
                                          std::mt19937& rng) {
  const auto nx = static_cast<int32_t>(r.size()), ny = static_cast<int32_t>(r[0].size());
  auto a = RandomImage(nx, ny, rng);
  for (int32_t x = 0; x < nx; ++x)
    for (int32_t y = 0; y < ny; ++y)
      if (x + dx >= 0 && x + dx < nx && y + dy >= 0 && y + dy < ny)
        a[static_cast<size_t>(x)][static_cast<size_t>(y)] =
            r[static_cast<size_t>(x + dx)][static_cast<size_t>(y + dy)];
  return a;
}

std::vector<float> Flat(const std::vector<std::vector<int64_t>>& img) {
  const auto nx = img.size(), ny = img[0].size();
  std::vector<float> f(nx * ny);
  for (size_t x = 0; x < nx; ++x)
    for (size_t y = 0; y < ny; ++y) f[y * nx + x] = static_cast<float>(img[x][y]);
  return f;
}

// Keeps every channel's correlation matrix.
class TRecordingRAVec : public TISMRAVec {
 public:
  using TISMRAVec::TISMRAVec;
  ~TRecordingRAVec() override {
    Terminate();
    WaitFor();
  }
  std::vector<TCorrMatrix> Matrices = std::vector<TCorrMatrix>(kRAPixelCount);
  using TImgCorr::FindPeak;

 protected:
  void CalcMaxCorr(const TCorrMatrix& M, int32_t channel) override {
    Matrices[static_cast<size_t>(channel)] = M;
    TISMRAVec::CalcMaxCorr(M, channel);
  }
};

// The plain correlation's peak search, exposed.
class TPlainCorr : public TImgCorr {
 public:
  using TImgCorr::TImgCorr;
  void Peak(const TCorrMatrix& M, int32_t channel) {
    FCorrMax.assign(4, TDoublePoint{7, 7});
    CalcMaxCorr(M, channel);
  }
};

using ImgCorr = test::GPUFitTest;

TEST_F(ImgCorr, KernelEqualsTheProcessorOracleAndFindsTheShift) {
  std::mt19937 rng(5);
  constexpr int32_t nx = 50, ny = 80;
  const auto reference = RandomImage(nx, ny, rng);
  TCube cube(kRAPixelCount, RandomImage(nx, ny, rng));
  cube[11] = reference;
  cube[0] = Shifted(reference, -3, 2, rng);  // A(x, y) = R(x - 3, y + 2)
  cube[5] = Shifted(reference, 4, -7, rng);
  cube[22] = reference;
  TRecordingRAVec run(cube, icISM, 11);
  for (int32_t c = 0; c < kRAPixelCount; ++c) run.SetChanisCorr(c, c == 0 || c == 5 || c == 11 || c == 22);
  EXPECT_EQ(run.CorrRangeX().low, -49);
  EXPECT_EQ(run.CorrRangeX().up, 49);
  EXPECT_EQ(run.CorrRangeY().low, -79);
  EXPECT_EQ(run.CorrRangeY().up, 79);
  run.Start();
  run.WaitFor();
  ASSERT_FALSE(run.Failed()) << run.ErrorText();
  EXPECT_EQ(Log->Count("Image Correlation GPUKernel start"), 3u);

  const std::vector<float> r = Flat(reference);
  for (int32_t c : {0, 5, 22}) {
    const TCorrMatrix& M = run.Matrices[static_cast<size_t>(c)];
    ASSERT_EQ(M.Lx, 99);
    ASSERT_EQ(M.Ly, 159);
    const std::vector<double> oracle = test::ReferenceCorrelation(Flat(cube[static_cast<size_t>(c)]).data(),
                                                                  r.data(), nx, ny, -49, 99, -79, 159);
    size_t differing = 0;
    for (size_t k = 0; k < oracle.size(); ++k) differing += static_cast<double>(M.Values[k]) != oracle[k];
    EXPECT_EQ(differing, 0u) << "channel " << c;
  }
  const TDoublePoint a = run.RAVecCorr(0), b = run.RAVecCorr(5), same = run.RAVecCorr(22);
  EXPECT_EQ(a.X, -3);
  EXPECT_EQ(a.Y, 2);
  EXPECT_EQ(b.X, 4);
  EXPECT_EQ(b.Y, -7);
  EXPECT_EQ(same.X, 0);
  EXPECT_EQ(same.Y, 0);
  // The reference and the channels not correlated keep (0, 0) raw, but get a grid vector.
  EXPECT_EQ(run.RAVecCorr(11).X, 0);
  EXPECT_EQ(run.RAVecCorr(3).X, 0);
  EXPECT_NE(run.RAVecGridFit(3).X, 0);
  for (const TDoublePoint p : {run.RAVecGridFit(23), run.RAVecCorr(23), run.RAVecGridFit(-1)}) {
    EXPECT_EQ(p.X, 0);
    EXPECT_EQ(p.Y, 0);
  }
}

TEST_F(ImgCorr, RangesFollowTheImageSize) {
  struct Case {
    int32_t nx, ny, rx, ry;
  };
  for (const Case c :
       {Case{256, 256, 100, 100}, Case{50, 80, 49, 79}, Case{1, 3, 0, 2}, Case{300, 101, 100, 100}}) {
    const TCube cube(2, std::vector<std::vector<int64_t>>(static_cast<size_t>(c.nx),
                                                          std::vector<int64_t>(static_cast<size_t>(c.ny))));
    const TImgCorr ism(cube, icISM, 0);
    EXPECT_EQ(ism.CorrRangeX().low, -c.rx);
    EXPECT_EQ(ism.CorrRangeX().up, c.rx);
    EXPECT_EQ(ism.CorrRangeY().low, -c.ry);
    EXPECT_EQ(ism.CorrRangeY().up, c.ry);
    const TImgCorr overlap(cube, icOverlab, 0);
    EXPECT_EQ(overlap.CorrRangeX().up, 0);
    EXPECT_FALSE(overlap.GetChanisCorr(0));
    EXPECT_TRUE(overlap.GetChanisCorr(1));
    EXPECT_FALSE(overlap.GetChanisCorr(2));
  }
}

TEST_F(ImgCorr, PeakSearchTakesTheLaterOfEqualMaxima) {
  TCorrMatrix M;
  M.Lx = 3;
  M.Ly = 4;
  M.Values.assign(12, 0.5f);
  TRecordingRAVec ism(TCube(kRAPixelCount, {{0}}), icISM, 11);
  TPlainCorr plain(TCube(1, {{0}}), icISM, 0);
  int32_t i = -1, j = -1;
  // Nothing reaches the plain search's start of 0.8: the channel keeps its entry.
  plain.Peak(M, 1);
  EXPECT_EQ(plain.CorrMax(1).X, 7);
  TRecordingRAVec::FindPeak(M, -1, i, j);
  EXPECT_EQ(i, 2);
  EXPECT_EQ(j, 3);
  auto at = [&](int32_t a, int32_t b) -> float& { return M.Values[static_cast<size_t>(b * 3 + a)]; };
  at(1, 3) = 9;
  at(2, 0) = 9;  // later in scan order: first index outer
  TRecordingRAVec::FindPeak(M, -1, i, j);
  EXPECT_EQ(i, 2);
  EXPECT_EQ(j, 0);
  at(2, 0) = 0.5f;
  at(1, 1) = 9;  // equal to (1, 3) but earlier
  TRecordingRAVec::FindPeak(M, -1, i, j);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(j, 3);
  // A peak at the first element leaves the plain search's entry alone.
  M.Values.assign(12, 0);
  M.Values[0] = 5;
  plain.Peak(M, 2);
  EXPECT_EQ(plain.CorrMax(2).Y, 7);
}

// Measured vectors from a grid of the given parameters.
TRAVecFit GridOf(double sX, double sY, double theta, double oX, double oY) {
  TRAVecFit fit;
  for (int32_t k = 0; k < kRAPixelCount; ++k) {
    const TRAGridPos g = RAGridPositions[static_cast<size_t>(k)];
    fit.SetRHS(k, {oY + sY * (g.gx * std::sin(theta) + g.gy * std::cos(theta)),
                   oX + sX * (g.gx * std::cos(theta) - g.gy * std::sin(theta))});
  }
  return fit;
}

TEST(RAVecFit, ExactStartGridFitsUnchanged) {
  TRAVecFit fit = GridOf(5, 5, 0, 0, 0);
  fit.FitVec();
  for (int32_t k = 0; k < kRAPixelCount; ++k) {
    const TRAGridPos g = RAGridPositions[static_cast<size_t>(k)];
    EXPECT_EQ(fit.GetFitCurve(k).X, 5 * g.gy) << k;
    EXPECT_EQ(fit.GetFitCurve(k).Y, 5 * g.gx) << k;
  }
  EXPECT_EQ(fit.GetFitParam(0).Name, "stretchX");
  EXPECT_EQ(fit.GetFitParam(4).Name, "OffsetY");
  EXPECT_EQ(fit.GetFitParam(5).Name, "");
}

TEST(RAVecFit, RecoversAGridAndKeepsItsParametersWithinTheirLimits) {
  struct Case {
    double sX, sY, theta, oX, oY;  // the grid measured
    double expect[5];              // the parameters fitted
  };
  const Case cases[] = {
      {3.5, 6, 0.12, 0.2, -0.3, {3.5, 6, 0.12, 0.2, -0.3}},
      {3, 3, 0.8, 0, 0, {NAN, NAN, 0.35, NAN, NAN}},   // rotation beyond its limit
      {4, 4, 0, 3, -3, {NAN, NAN, NAN, 0.5, -0.5}},    // offsets beyond theirs
      {150, 150, 0, 0, 0, {100, 100, NAN, NAN, NAN}},  // stretches beyond theirs
  };
  for (const Case& c : cases) {
    TRAVecFit fit = GridOf(c.sX, c.sY, c.theta, c.oX, c.oY);
    fit.FitVec();
    for (int32_t p = 0; p < kRAFitParamCount; ++p) {
      const TISMFitParam f = fit.GetFitParam(p);
      EXPECT_GE(f.FittedValue, f.LowerLimit) << f.Name;
      EXPECT_LE(f.FittedValue, f.UpperLimit) << f.Name;
      if (!std::isnan(c.expect[p])) {
        EXPECT_NEAR(f.FittedValue, c.expect[p], 2e-3) << f.Name << " of " << c.sX;
      }
    }
  }
}

TEST(RAVecFit, CornerPixelsAloneGiveNoFit) {
  TRAVecFit fit = GridOf(4, 4, 0, 0, 0);
  for (int32_t k = 0; k < kRAPixelCount; ++k) fit.SetUseChan(k, IsRACorner(k));
  fit.FitVec();
  for (int32_t k = 0; k < kRAPixelCount; ++k) {
    EXPECT_EQ(fit.GetFitCurve(k).X, 0);
    EXPECT_EQ(fit.GetFitCurve(k).Y, 0);
  }
  EXPECT_EQ(fit.GetFitParam(0).Name, "");
  // The unused measured vectors do not pull the fit: with only pixel 12 and its neighbours
  // used (measured with a little noise, as they always are), the others may hold anything.
  TRAVecFit some = GridOf(4, 4, 0, 0, 0);
  for (int32_t k = 0; k < kRAPixelCount; ++k) {
    const bool used = k == 10 || k == 11 || k == 12 || k == 6 || k == 15;
    some.SetUseChan(k, used);
    const TDoublePoint v = some.GetRHS(k);
    some.SetRHS(
        k, used ? TDoublePoint{v.X + 0.01 * (k % 3 - 1), v.Y - 0.01 * (k % 2)} : TDoublePoint{1000, -1000});
  }
  some.FitVec();
  EXPECT_NEAR(some.GetFitParam(0).FittedValue, 4, 0.05);
  EXPECT_NEAR(some.GetFitParam(1).FittedValue, 4, 0.05);
}

TEST_F(ImgCorr, ARunThatCannotCorrelateFailsWithoutAFit) {
  std::mt19937 rng(1);
  const TCube cube(kRAPixelCount, RandomImage(8, 8, rng));
  CloseOpenCL();
  TISMRAVec run(cube, icISM, 11);
  run.Start();
  run.WaitFor();
  InitializeOpenCL();
  ASSERT_NE(OpenCLDevice(), nullptr);
  EXPECT_TRUE(run.Failed());
  EXPECT_EQ(run.ErrorText(), "ImCorr: OpenCL device is not initialized.");
  EXPECT_EQ(Log->Count("ImCorr: OpenCL device is not initialized."), 1u);
  for (int32_t k = 0; k < kRAPixelCount; ++k) {
    EXPECT_EQ(run.RAVecGridFit(k).X, 0) << k;
    EXPECT_EQ(run.RAVecGridFit(k).Y, 0) << k;
  }
  // A cube of another size than the array's, or without pixels.
  TISMRAVec wrong(TCube(22, RandomImage(8, 8, rng)), icISM, 11);
  wrong.Start();
  wrong.WaitFor();
  EXPECT_TRUE(wrong.Failed());
  TImgCorr empty(TCube{}, icISM, 0);
  empty.Start();
  empty.WaitFor();
  EXPECT_EQ(empty.ErrorText(), "ImageCube too small. ImCorr is not possible.");
}

TEST_F(ImgCorr, TerminatedBeforeTheFirstChannelLeavesEveryRawVectorZero) {
  std::mt19937 rng(2);
  const auto reference = RandomImage(12, 12, rng);
  TCube cube(kRAPixelCount, Shifted(reference, 2, 1, rng));
  cube[11] = reference;
  TISMRAVec run(cube, icISM, 11);
  run.Terminate();
  run.Start();
  run.WaitFor();
  EXPECT_TRUE(run.Finished());
  EXPECT_FALSE(run.Failed());
  EXPECT_EQ(run.Progress(), 0);
  EXPECT_EQ(Log->Count("GPUKernel start"), 0u);
  for (int32_t k = 0; k < kRAPixelCount; ++k) EXPECT_EQ(run.RAVecCorr(k).X, 0);
}

TEST(ImgCorrFilters, SmoothingMedianAndGradientAtTheBorders) {
  using TImage = TImgCorr::TFloatImage;
  TImage delta{{0, 0, 0}, {0, 16, 0}, {0, 0, 0}};
  TImgCorr::gaussfilter(delta);
  EXPECT_EQ(delta, (TImage{{1, 2, 1}, {2, 4, 2}, {1, 2, 1}}));
  // p[x][y] = 3x + y: the corner (0, 0) mirrors its neighbours (median of 0 1 1 3 3 4 4 4 4),
  // the corner (2, 2) clamps them (4 5 5 7 7 8 8 8 8).
  TImage ramp{{0, 1, 2}, {3, 4, 5}, {6, 7, 8}};
  TImgCorr::medianfilter(ramp);
  EXPECT_EQ(ramp[0][0], 3);
  EXPECT_EQ(ramp[2][2], 7);
  EXPECT_EQ(ramp[1][1], 4);
  TImage spike{{1, 1, 1}, {1, 100, 1}, {1, 1, 1}};
  TImgCorr::medianfilter(spike);
  EXPECT_EQ(spike[1][1], 1);
  // A ramp of 2 along the first index: 16 inside, 8 at the clamped borders, nothing across.
  TImage slope{{0, 0, 0}, {2, 2, 2}, {4, 4, 4}, {6, 6, 6}};
  TImgCorr::Sobelfilter(slope);
  EXPECT_EQ(slope, (TImage{{8, 8, 8}, {16, 16, 16}, {16, 16, 16}, {8, 8, 8}}));
  TImage empty;
  TImgCorr::gaussfilter(empty);
  TImgCorr::medianfilter(empty);
  TImgCorr::Sobelfilter(empty);
  EXPECT_TRUE(empty.empty());
}

// The whole computation as the lifetime window asks for it.
TEST_F(ImgCorr, ComputationForTheLifetimeWindow) {
  std::mt19937 rng(3);
  const auto reference = RandomImage(16, 16, rng);
  TCube cube(kRAPixelCount, reference);
  cube[5] = Shifted(reference, 2, -1, rng);
  std::vector<bool> correlated(kRAPixelCount, true);
  correlated[7] = false;
  cube[7] = Shifted(reference, 3, 3, rng);
  TISMVectorList grid, raw;
  std::string error;
  ASSERT_TRUE(ComputeISMRAVectors(cube, 11, correlated, grid, raw, {}, &error)) << error;
  ASSERT_EQ(grid.size(), 23u);
  ASSERT_EQ(raw.size(), 23u);
  EXPECT_EQ(raw[5], (std::pair<double, double>{2, -1}));
  EXPECT_EQ(raw[7], (std::pair<double, double>{0, 0}));  // not correlated
  EXPECT_EQ(raw[0], (std::pair<double, double>{0, 0}));  // the same image as the reference
  EXPECT_FALSE(ComputeISMRAVectors(TCube(3, reference), 1, correlated, grid, raw, {}, &error));
  EXPECT_EQ(error, "ImCorr: the image cube must hold the 23 array channels.");
}

}  // namespace
}  // namespace vsk

// The deconvolution of intensity images on PoCL: a blurred spot narrows and stays in place,
// also on narrow images, with anisotropic PSFs and binned; no iterations or a stop give the
// input back; the kernel's cuts; the stop rule; the named settings' round trip through a data
// object's header.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "ui/image/deconv/DecParSett.h"
#include "ui/image/deconv/Deconvolve.h"
#include "ui/image/deconv/ImageGPUConv.h"
#include "ui/image/deconv/ImageIntDeconv.h"
#include "data/VMRObject.h"
#include "fitting/opencl/ProgramStore.h"
#include "tests/fitting/GPUFitTest.h"

namespace vsk {
namespace {

class Deconv : public test::GPUFitTest {
 protected:
  // The progress callbacks outlive a test, and some capture its local variables by reference.
  // Clearing them keeps a later test from calling into a stack frame that is gone.
  void TearDown() override { SetDeconvProgress({}); }
};

// A Gaussian spot of the given FWHM (pixels, per axis) on a background, 1000 counts high.
TSingleMatrix Spot(int32_t nx, int32_t ny, double cx, double cy, double fx, double fy, double bg = 5) {
  TSingleMatrix m(static_cast<size_t>(nx), std::vector<float>(static_cast<size_t>(ny)));
  // With k = 4 ln 2 the exponential is exactly 1/2 at half the FWHM from the centre: exp(-4 ln 2 /
  // 4) = 0.5. Matrices are indexed [x][y].
  const double k = 4 * std::log(2.0);
  for (int32_t x = 0; x < nx; ++x)
    for (int32_t y = 0; y < ny; ++y)
      m[static_cast<size_t>(x)][static_cast<size_t>(y)] = static_cast<float>(
          bg + 1000 * std::exp(-k * (std::pow((x - cx) / fx, 2) + std::pow((y - cy) / fy, 2))));
  return m;
}

// Centroid and FWHM (from the second moment) of what lies above half the peak's height over
// the smallest value, per axis.
struct TMoments {
  double CX = 0, CY = 0, FX = 0, FY = 0;
};
// Needs an image that is neither empty nor flat: the first pixel is read unconditionally, and a
// flat image has a total weight of 0 to divide by.
TMoments Moments(const TSingleMatrix& m) {
  float lo = m[0][0], hi = m[0][0];
  for (const auto& col : m)
    for (float v : col) lo = std::min(lo, v), hi = std::max(hi, v);
  double s = 0, sx = 0, sy = 0, sxx = 0, syy = 0;
  for (size_t x = 0; x < m.size(); ++x)
    for (size_t y = 0; y < m[x].size(); ++y) {
      // The weight is what exceeds the smallest value by more than 2 % of the range. For a spot
      // from 5 to 1005, pixels up to 25 count nothing; otherwise faint pixels far from the centre
      // would dominate the second moment.
      const double w = std::max(0.0, m[x][y] - lo - 0.02 * (hi - lo));
      s += w, sx += w * x, sy += w * y, sxx += w * x * x, syy += w * y * y;
    }
  TMoments r;
  r.CX = sx / s, r.CY = sy / s;
  // The factor 2.355 turns the standard deviation of a Gaussian into its FWHM.
  const double c = 2 * std::sqrt(2 * std::log(2.0));
  r.FX = c * std::sqrt(sxx / s - r.CX * r.CX);
  r.FY = c * std::sqrt(syy / s - r.CY * r.CY);
  return r;
}

struct TNarrowCase {
  const char* Name;
  int32_t Nx, Ny;
  double CX, CY;
  double FX, FY;      // the spot's FWHM, pixels
  double PSFX, PSFY;  // nm, at 0.01 pixels per nm
  bool NarrowsX, NarrowsY;
};

TEST_F(Deconv, ASpotNarrowsAndStaysInPlace) {
  // At 0.01 pixels per nm a PSF of 400 nm is 4 pixels wide. Each PSF is narrower than its spot, so
  // there is something left to recover: for 5 and 4 pixels ideally sqrt(25 - 16) = 3, below the
  // limit of 0.7 * 5 = 3.5.
  const std::vector<TNarrowCase> cases = {
      {"square", 48, 48, 23.3, 24.6, 5, 5, 400, 400, true, true},
      {"16 px wide", 16, 40, 7.6, 20.2, 4, 4, 300, 300, true, true},
      {"wider in Y", 40, 40, 19.5, 20.5, 4, 8, 350, 700, true, true},
      {"wider in X", 40, 40, 20.4, 19.7, 8, 4, 700, 350, true, true},
  };
  for (const TNarrowCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TSingleMatrix im = Spot(c.Nx, c.Ny, c.CX, c.CY, c.FX, c.FY);
    TDeconvPar par("IV");
    par.DoDeconv = true;
    // With the heuristic off, the given number of iterations is what runs.
    par.DoHeuristic = false;
    par.Iterations = 40;
    par.PSFX = c.PSFX;
    par.PSFY = c.PSFY;
    const TSingleMatrix out = Deconvolve(im, par, 0.01, 1);
    ASSERT_EQ(out.size(), im.size());
    ASSERT_EQ(out[0].size(), im[0].size());
    // A stop or a failed set-up clears this flag, so it tells a real result from the input handed
    // back.
    EXPECT_TRUE(par.DoDeconv);
    const TMoments before = Moments(im), after = Moments(out);
    EXPECT_NEAR(after.CX, before.CX, 0.2);
    EXPECT_NEAR(after.CY, before.CY, 0.2);
    if (c.NarrowsX) {
      EXPECT_LT(after.FX, 0.7 * before.FX);
    }
    if (c.NarrowsY) {
      EXPECT_LT(after.FY, 0.7 * before.FY);
    }
  }
}

TEST_F(Deconv, NoIterationsGiveTheInputBitIdenticalWithoutAThread) {
  TSingleMatrix im = Spot(9, 7, 4, 3, 3, 3);
  // NaN differs from itself and -0 equals +0, so neither can be checked with ==. Comparing the
  // bytes below covers both.
  im[2][3] = std::nanf("");
  im[1][1] = -0.0f;
  int32_t panels = 0;
  SetDeconvProgress({[&panels](const std::string&) { ++panels; }, nullptr, nullptr, nullptr});
  TDeconvPar par("IV");
  par.DoDeconv = true;
  par.Iterations = 0;
  par.DoHeuristic = false;
  const TSingleMatrix out = Deconvolve(im, par, 0.01, 1);
  ASSERT_EQ(out.size(), im.size());
  for (size_t x = 0; x < im.size(); ++x)
    for (size_t y = 0; y < im[x].size(); ++y)
      EXPECT_EQ(std::memcmp(&out[x][y], &im[x][y], sizeof(float)), 0) << x << "," << y;
  // The first callback receives the panel's title when a run begins; no call means that no run was
  // started.
  EXPECT_EQ(panels, 0);
  EXPECT_TRUE(par.DoDeconv);
  EXPECT_TRUE(Deconvolve({}, par, 0.01, 1).empty());
}

TEST_F(Deconv, AStopReturnsTheInputAndSwitchesDeconvolutionOff) {
  for (int32_t binning : {1, 2}) {
    SCOPED_TRACE(binning);
    const TSingleMatrix im = Spot(33, 31, 16, 15, 5, 5);
    std::string title;
    // The third callback is asked whether to stop and agrees at once. With 100000 iterations
    // requested, the stop is what ends the run.
    SetDeconvProgress({[&title](const std::string& t) { title = t; }, nullptr, [] { return true; }, nullptr});
    TDeconvPar par("IV");
    par.DoDeconv = true;
    par.DoHeuristic = false;
    par.Iterations = 100000;
    par.PSFX = par.PSFY = 400;
    // Exact equality: neither a partly deconvolved estimate nor, with binning 2, an image made of
    // blocks may come back.
    EXPECT_EQ(Deconvolve(im, par, 0.01, binning), im);
    EXPECT_FALSE(par.DoDeconv);
    EXPECT_EQ(title, "Performing deconvolution.");
  }
}

TEST_F(Deconv, BinningTwoFillsBlocksClippedAtTheEdge) {
  const TSingleMatrix im = Spot(5, 5, 2, 2, 2, 2);
  TDeconvPar par("IV");
  par.DoHeuristic = false;
  par.Iterations = 3;
  par.PSFX = par.PSFY = 100;
  const TSingleMatrix out = Deconvolve(im, par, 0.01, 2);
  ASSERT_EQ(out.size(), 5u);
  ASSERT_EQ(out[0].size(), 5u);
  // x / 2 * 2 is the first pixel of a block, so 3 maps to 2 and 4 to itself. The blocks cover 0-1,
  // 2-3 and the single pixel 4, cut off by the edge.
  for (size_t x = 0; x < 5; ++x)
    for (size_t y = 0; y < 5; ++y) EXPECT_EQ(out[x][y], out[x / 2 * 2][y / 2 * 2]) << x << "," << y;
  // Three distinct blocks per axis: the sub-image had 3 by 3 pixels.
  EXPECT_NE(out[0][0], out[2][2]);
  EXPECT_NE(out[4][4], out[2][2]);
}

TEST_F(Deconv, TheHeuristicStopsWithinTwentyIterationsWithoutRegularisation) {
  const TSingleMatrix im = Spot(32, 32, 16, 16, 5, 5);
  TDeconvPar par("IV");
  par.DoDeconv = true;
  par.DoHeuristic = true;
  par.DoRegularisation = true;
  par.Iterations = 500;
  par.PSFX = par.PSFY = 400;
  const TSingleMatrix out = Deconvolve(im, par, 0.01, 1);
  // The settings are also output: the heuristic switches regularisation off and replaces the 500
  // requested iterations by the number it settled on.
  EXPECT_FALSE(par.DoRegularisation);
  EXPECT_GT(par.Iterations, 2);
  EXPECT_LE(par.Iterations, 20);
  EXPECT_LT(Moments(out).FX, Moments(im).FX);
}

TEST_F(Deconv, RegularisationKeepsTheEstimateSmoothAndBounded) {
  // A background high enough that the estimate's limit (ten times the background) is not
  // reached at the peak.
  const TSingleMatrix im = Spot(24, 24, 12, 12, 4, 4, 200);
  TDeconvPar plain("IV"), reg("IV");
  // Both settings are equal except for the regularisation set below, so a difference between the
  // results comes from that term alone.
  for (TDeconvPar* p : {&plain, &reg}) {
    p->DoHeuristic = false;
    p->Iterations = 30;
    p->PSFX = p->PSFY = 300;
  }
  reg.DoRegularisation = true;
  reg.RegPar = 0.1;
  const TSingleMatrix a = Deconvolve(im, plain, 0.01, 1), b = Deconvolve(im, reg, 0.01, 1);
  EXPECT_LT(Moments(a).FX, Moments(im).FX);
  EXPECT_LT(Moments(b).FX, Moments(im).FX);
  // Without this, a regularisation that was silently ignored would pass the two checks above.
  EXPECT_NE(a, b);
  // A flat image has no roughness.
  std::vector<float> g;
  GRReg(std::vector<float>(12, 2.0f), 4, 3, g);
  for (float v : g) EXPECT_EQ(v, 0.0f);
}

TEST_F(Deconv, KernelsAreCutAndCentred) {
  // A FWHM below a pixel counts as one pixel.
  EXPECT_EQ(CreateKernelvec({0.2, 0.4}, 64, 64), CreateKernelvec({1, 1}, 64, 64));
  // For a FWHM of 1 the width w is about 0.6: exp(-(1/w)^2) is 0.06 and exp(-(2/w)^2) about
  // 1.5e-5, hence u = 2 and 2 * 2 + 3 = 7 cells.
  const TSingleMatrix one = CreateKernelvec({1, 1}, 64, 64);
  EXPECT_EQ(one.size(), 7u);  // exp(-(u/w)^2) < 0.001 first at u = 2: 2u + 3 cells
  // Narrow images cut the kernel to trunc((N - 1) / 2) cells, at least one; rows never
  // outnumber the columns.
  struct TCut {
    double FX, FY;
    int32_t Nx, Ny;
    size_t Cols, Rows;
  };
  // 16 columns allow trunc(15 / 2) = 7 cells, and the rows follow although 64 would allow more.
  // Two columns give trunc(1 / 2) = 0, raised to 1. A FWHM of 2 needs 11 cells, which also limits
  // the rows of the third case; a FWHM of 12 is cut to trunc(63 / 2) = 31.
  for (const TCut& c : {TCut{8, 8, 16, 64, 7, 7}, TCut{8, 8, 2, 64, 1, 1}, TCut{2, 12, 64, 64, 11, 11},
                        TCut{12, 2, 64, 64, 31, 11}}) {
    const TSingleMatrix k = CreateKernelvec({c.FX, c.FY}, c.Nx, c.Ny);
    ASSERT_EQ(k.size(), c.Cols);
    ASSERT_EQ(k[0].size(), c.Rows);
    double sum = 0;
    size_t mx = 0, my = 0;
    for (size_t x = 0; x < k.size(); ++x)
      for (size_t y = 0; y < k[x].size(); ++y) {
        sum += k[x][y];
        if (k[x][y] > k[mx][my]) mx = x, my = y;
      }
    // The weights are normalised, so a convolution keeps the level of the image.
    EXPECT_NEAR(sum, 1, 1e-5);
    // The peak in the middle cell, where the device centres the kernel.
    EXPECT_EQ(mx, c.Cols / 2);
    EXPECT_EQ(my, c.Rows / 2);
  }
  // Neither a width of 0 nor an empty kernel throws; the object stays uninitialised, so callers
  // have to ask before running it.
  TImageGPUConv none(0, 5, TDoublePoint{2, 2});
  EXPECT_FALSE(none.IsInitialized());
  TImageGPUConv empty(5, 5, TSingleMatrix{});
  EXPECT_FALSE(empty.IsInitialized());
}

TEST_F(Deconv, TheConvolutionRenormalisesAtTheEdges) {
  // Nine equal weights that are not normalised: the division by the weights inside the image has
  // to make up for that. They are also the product of two constant profiles, so the two-pass path
  // is taken.
  TImageGPUConv conv(6, 4, TSingleMatrix{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
  ASSERT_TRUE(conv.IsInitialized());
  EXPECT_TRUE(conv.Separable());
  std::vector<float> flat(24, 3.0f), out(24);
  ASSERT_TRUE(conv.RunConvolution(flat, out));
  // At a corner only four of the nine cells lie inside; dividing by 4 instead of 9 keeps the level
  // at 3.
  for (float v : out) EXPECT_FLOAT_EQ(v, 3.0f);
  std::vector<float> dot(24, 0.0f);
  // Buffers are stored line by line, index y * 6 + x, unlike the matrices. The dot is at x = 2, y
  // = 1, where the whole kernel fits and gives 9 / 9 = 1.
  dot[1 * 6 + 2] = 9;
  ASSERT_TRUE(conv.RunConvolution(dot, dot));  // in place
  EXPECT_FLOAT_EQ(dot[1 * 6 + 2], 1.0f);
  EXPECT_FLOAT_EQ(dot[0 * 6 + 1], 9.0f / 6);  // a corner of the image: six cells inside
  EXPECT_FLOAT_EQ(dot[3 * 6 + 2], 0.0f);
  std::vector<float> wrong(23);
  // One value fewer than 6 * 4 is refused.
  EXPECT_FALSE(conv.RunConvolution(wrong, out));

  // A kernel that is no product of profiles, against the same sums on the host; and the Gaussian
  // in two passes against the same Gaussian in one.
  const TSingleMatrix cross{{0, 1, 0}, {1, 2, 1}, {0, 1, 3}};
  TImageGPUConv general(6, 4, cross);
  ASSERT_TRUE(general.IsInitialized());
  EXPECT_FALSE(general.Separable());
  std::vector<float> ramp(24), res(24);
  for (size_t p = 0; p < 24; ++p) ramp[p] = static_cast<float>(p * p % 7);
  ASSERT_TRUE(general.RunConvolution(ramp, res));
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      double s = 0, w = 0;
      for (int32_t c = 0; c < 3; ++c)
        for (int32_t r = 0; r < 3; ++r) {
          // Cell (c, r) weighs the pixel at offset (c - 1, r - 1), without mirroring the kernel.
          const int32_t xx = x + c - 1, yy = y + r - 1;
          if (xx < 0 || xx >= 6 || yy < 0 || yy >= 4) continue;
          s += ramp[static_cast<size_t>(yy * 6 + xx)] * cross[static_cast<size_t>(c)][static_cast<size_t>(r)];
          w += cross[static_cast<size_t>(c)][static_cast<size_t>(r)];
        }
      // Only cells inside the image enter the divisor: at pixel (0, 0) these are 2 + 1 + 1 + 3 =
      // 7.
      EXPECT_NEAR(res[static_cast<size_t>(y * 6 + x)], w != 0 ? s / w : 0, 1e-4) << x << "," << y;
    }
  const TSingleMatrix gauss = CreateKernelvec({3, 2}, 6, 4);
  TImageGPUConv twoPass(6, 4, gauss);
  TSingleMatrix perturbed = gauss;
  perturbed[0][0] += 1e-3f;  // no longer a product: one pass
  TImageGPUConv onePass(6, 4, perturbed);
  ASSERT_TRUE(twoPass.Separable());
  ASSERT_FALSE(onePass.Separable());
  std::vector<float> a(24), b(24);
  ASSERT_TRUE(twoPass.RunConvolution(ramp, a));
  ASSERT_TRUE(onePass.RunConvolution(ramp, b));
  // The ramp's values are at most 4, so the extra weight of 0.001 moves a result by roughly 0.004;
  // the tolerance leaves room for it.
  for (size_t p = 0; p < 24; ++p) EXPECT_NEAR(a[p], b[p], 0.01) << p;
}

TEST_F(Deconv, AFailedSetUpReturnsTheInputAndSwitchesDeconvolutionOff) {
  TProgs& progs = GPUProgs();
  int32_t idx = -1;
  for (int32_t i = 0; i < progs.Count(); ++i)
    if (progs.ProgEntry(i).Ident == PROG_ConvVec) idx = i;
  ASSERT_GE(idx, 0);
  const std::string source = progs.ProgEntry(idx).EditedCode;
  // The replacement is valid code but lacks the kernel the convolution asks for, so the set-up
  // fails at that point. The program store is shared, hence the saved source.
  progs.SetEditedCode(idx, "__kernel void NotConvImg(__global float* a) { a[0] = 1.0f; }");
  progs.Refresh(false, "no product");
  const TSingleMatrix im = Spot(12, 10, 6, 5, 3, 3);
  TDeconvPar par("IV");
  par.DoDeconv = true;
  par.DoHeuristic = false;
  par.Iterations = 5;
  par.PSFX = par.PSFY = 200;
  const TSingleMatrix out = Deconvolve(im, par, 0.01, 1);
  // Restored before the checks and followed by another refresh, so that later tests get the real
  // kernel again.
  progs.SetEditedCode(idx, source);
  progs.Refresh(false, "no product");
  EXPECT_EQ(out, im);
  EXPECT_FALSE(par.DoDeconv);
  EXPECT_EQ(Log->Count("Img Deconv: Commandqueue or Kernel issue"), 1u);
}

TEST_F(Deconv, NamedSettingsRoundTripThroughAnObjectsHeader) {
  TVMRObject obj(static_cast<TVMRCatalog*>(nullptr));
  TDecParSett sett("Sharp", 3, std::make_unique<TDeconvPar>("IV"));
  // The values differ from the defaults, such as 7 iterations against 20 and 0.25 against 0.1, so
  // a field that is not stored or not read shows up.
  sett.FDecPar->DoDeconv = true;
  sett.FDecPar->Iterations = 7;
  sett.FDecPar->PSFX = 250;
  sett.FDecPar->PSFY = 410;
  sett.FDecPar->DoRegularisation = true;
  sett.FDecPar->RegPar = 0.25;
  sett.FDecPar->DoHeuristic = false;
  // The first number is the index the tags are stored under; the other two become part of their
  // names, as in _1_4. The IV given to the settings appears in the names too.
  ASSERT_TRUE(sett.Save(&obj, 2, 1, 4));
  EXPECT_EQ(obj.GetParameter("DecParSettName_1_4", 2, false, false)->Typ(), htAnsiString);
  EXPECT_EQ(obj.GetParameter("DecParSettIdx_1_4", 2, false, false)->Typ(), htInt8);
  EXPECT_NE(obj.GetParameter("DecParIVIter_1_4", 2, false, false), nullptr);

  TDecParSett back("", 0, std::make_unique<TDeconvPar>("IV"));
  ASSERT_TRUE(back.Load(&obj, 2, 1, 4));
  EXPECT_EQ(back.FName, "Sharp");
  EXPECT_EQ(back.FIdx, 3);
  EXPECT_TRUE(back.FDecPar->DoDeconv);
  EXPECT_EQ(back.FDecPar->Iterations, 7);
  EXPECT_EQ(back.FDecPar->PSFX, 250);
  EXPECT_EQ(back.FDecPar->PSFY, 410);
  EXPECT_TRUE(back.FDecPar->DoRegularisation);
  EXPECT_EQ(back.FDecPar->RegPar, 0.25);
  EXPECT_FALSE(back.FDecPar->DoHeuristic);

  // Absent tags keep the defaults; no object answers false.
  TDecParSett fresh("Keep", 1, std::make_unique<TDeconvPar>("IV"));
  // Nothing was saved under index 5. Missing tags are no failure: the call succeeds and leaves
  // each value as it was.
  ASSERT_TRUE(fresh.Load(&obj, 5, 1, 4));
  EXPECT_EQ(fresh.FName, "Keep");
  EXPECT_EQ(fresh.FDecPar->Iterations, 20);
  EXPECT_EQ(fresh.FDecPar->RegPar, 0.1);
  EXPECT_TRUE(fresh.FDecPar->DoHeuristic);
  EXPECT_FALSE(fresh.Load(nullptr, 0, 0, 0));
  EXPECT_FALSE(sett.Save(nullptr, 0, 0, 0));

  TDecParSettList list, src;
  src.push_back(std::make_unique<TDecParSett>("A", 0, std::make_unique<TDeconvPar>("IV")));
  src.push_back(std::make_unique<TDecParSett>("B", 2, std::make_unique<TDeconvPar>("IV")));
  src[1]->FDecPar->PSFX = 123;
  // An old entry without settings must vanish; the assignment replaces the list and does not
  // append to it.
  list.push_back(std::make_unique<TDecParSett>("old", 9, nullptr));
  AssignDecParSettList(list, src);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]->FName, "B");
  EXPECT_EQ(list[1]->FIdx, 2);
  EXPECT_EQ(list[1]->FDecPar->PSFX, 123);
  // Each copy owns its settings, so editing one list leaves the other unchanged.
  EXPECT_NE(list[1]->FDecPar.get(), src[1]->FDecPar.get());
}

}  // namespace
}  // namespace vsk

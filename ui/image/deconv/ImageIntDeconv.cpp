/*
 * Restores an image blurred by a Gaussian with multiplicative Richardson-Lucy updates, usually in
 * a thread of the object's own. The constructor copies image and parameters and prepares the
 * convolution; Execute scales the data by the background level, iterates, and scales the result
 * back. Other threads watch progress, end and termination through atomics, but should read the
 * result and the final parameters only after WaitFor. An object serves for one run, because
 * Execute releases the convolution when it ends.
 */
#include "ui/image/deconv/ImageIntDeconv.h"

#include <algorithm>
#include <cmath>

namespace vsk {

namespace {

// The background level of the image: the mean of (v + 1) below the level that 97 % of the
// pixels stay under, at least 1 and at most 1e6.
double BackgroundScale(const std::vector<float>& v) {
  const size_t n = v.size();
  double mx = 0, mn = 2147483647.0;
  for (float x : v) {
    mx = std::max<double>(mx, x);
    mn = std::min<double>(mn, x);
  }
  const double range = mx - mn;
  // Counts fall into 100 bins from minimum to maximum. With 10 pixels of 0, 88 of 7 and 2 of 396,
  // the 7s land in bin 2, where the running count of 98 first exceeds 97; the level is then about
  // 8, and the mean of v + 1 below it is 714 / 98, about 7.3.
  std::vector<size_t> hist(100, 0);
  for (float x : v) {
    const double b = range > 0 ? std::min(99.0, (x - mn) / range * 99) : 0.0;
    ++hist[static_cast<size_t>(std::lround(std::max(b, 0.0)))];
  }
  size_t run = 0;
  int32_t bin = 1;
  for (int32_t b = 0; b < 100; ++b) {
    run += hist[static_cast<size_t>(b)];
    if (static_cast<double>(run) > 0.97 * static_cast<double>(n)) {
      bin = b;
      break;
    }
  }
  const double t = bin / 99.0 * range + mn;
  double s = 0;
  size_t count = 0;
  for (float x : v)
    if (x < t) {
      s += x + 1.0;
      ++count;
    }
  // In a constant, non-negative image no pixel lies below the level, so the sum is 0 and the lower
  // bound makes the scale 1. Callers can thus divide by it.
  const double scale = s / static_cast<double>(count < 2 ? 1 : count);
  return std::min(scale > 1 ? scale : 1.0, 1e6);
}

// The roughness measure of the stop rule: the root of the summed squared neighbour
// differences over the pixel count.
double Roughness(const std::vector<float>& u, int32_t nx, int32_t ny) {
  double sum = 0;
  for (int32_t y = 0; y < ny; ++y)
    for (int32_t x = 0; x < nx; ++x) {
      const size_t p = static_cast<size_t>(y) * static_cast<size_t>(nx) + static_cast<size_t>(x);
      const double c = u[p];
      // The last column has no right neighbour and takes the left one instead. Vertical
      // differences are taken both ways, so each vertical pair counts twice.
      const double h = nx > 1 ? (x + 1 < nx ? u[p + 1] : u[p - 1]) - c : 0.0;
      double d = h * h;
      if (y + 1 < ny) d += std::pow(u[p + static_cast<size_t>(nx)] - c, 2);
      if (y > 0) d += std::pow(u[p - static_cast<size_t>(nx)] - c, 2);
      sum += d;
    }
  return std::sqrt(sum) / static_cast<double>(std::max<size_t>(u.size(), 1));
}

}  // namespace

// Differentiates the sum of (right - left)^2 / left over neighbour pairs, and likewise vertically,
// then smooths the result. A flat image gives 0 everywhere.
void GRReg(const std::vector<float>& u, int32_t nx, int32_t ny, std::vector<float>& g) {
  const size_t n = u.size();
  std::vector<double> g0(n, 0.0);
  const auto un = static_cast<size_t>(nx);
  for (int32_t y = 0; y < ny; ++y)
    for (int32_t x = 0; x < nx; ++x) {
      const size_t p = static_cast<size_t>(y) * un + static_cast<size_t>(x);
      const double c = u[p];
      if (!(c > 1e-10)) continue;
      double v = 0;
      // A pixel is the denominator of its pairs to the right and below, but only in the numerator
      // of those to the left and above, hence two formulas. With c = 2, right 4 and left 1,
      // forward gives -2 - 1 = -3 and backward gives 2.
      const auto forward = [&](size_t q) {
        const double d = u[q] - c;
        v += -2 * d / c - d * d / (c * c);
      };
      const auto backward = [&](size_t q) { v += 2 * (c - u[q]) / u[q]; };
      if (x + 1 < nx) forward(p + 1);
      if (x > 0) backward(p - 1);
      if (y + 1 < ny) forward(p + un);
      if (y > 0) backward(p - un);
      // backward divides by the neighbour, which may be 0; an infinite or undefined sum is dropped
      // here before smoothing could spread it.
      g0[p] = std::isfinite(v) ? v : 0.0;
    }
  g.assign(n, 0.0f);
  for (int32_t y = 0; y < ny; ++y)
    for (int32_t x = 0; x < nx; ++x) {
      const size_t p = static_cast<size_t>(y) * un + static_cast<size_t>(x);
      // Weight 6 for the pixel and 1 for each neighbour, over 8 in a corner and 10 inside. The
      // sums read g0 and write g, so no already smoothed value enters.
      double s = 6 * g0[p];
      int32_t k = 0;
      if (x + 1 < nx) s += g0[p + 1], ++k;
      if (x > 0) s += g0[p - 1], ++k;
      if (y + 1 < ny) s += g0[p + un], ++k;
      if (y > 0) s += g0[p - un], ++k;
      const double r = s / (6 + k);
      g[p] = std::isfinite(r) ? static_cast<float>(r) : 0.0f;
    }
}

TImageIntDeconv::TImageIntDeconv(const TSingleMatrix& aImage, const TDeconvParBase& deconvPar, double resolution)
    : FDeconvPar(std::make_unique<TDeconvParBase>(deconvPar.SavePrefix())) {
  FDeconvPar->Assign(deconvPar);
  FNx = static_cast<int32_t>(aImage.size());
  FNy = FNx > 0 ? static_cast<int32_t>(aImage[0].size()) : 0;
  FImageVec.assign(static_cast<size_t>(FNx) * static_cast<size_t>(FNy), 0.0f);
  for (int32_t x = 0; x < FNx; ++x)
    for (int32_t y = 0; y < FNy && y < static_cast<int32_t>(aImage[static_cast<size_t>(x)].size()); ++y)
      FImageVec[static_cast<size_t>(y * FNx + x)] = aImage[static_cast<size_t>(x)][static_cast<size_t>(y)];
  // Widths times pixels per nanometre give pixels: 250 at 0.02 is 5. The unknown width of -1 ends
  // up as 1 pixel.
  const TDoublePoint psf{std::max(FDeconvPar->PSFX * resolution, 1.0), std::max(FDeconvPar->PSFY * resolution, 1.0)};
  FConv = std::make_unique<TImageGPUConv>(FNx, FNy, psf);
  FGPUisInitialized = FConv->IsInitialized();
}

// The thread uses the members, so it has to be joined before they go; destroying a joinable
// std::thread would also end the program.
TImageIntDeconv::~TImageIntDeconv() {
  Terminate();
  WaitFor();
}

void TImageIntDeconv::Start() {
  if (FThread.joinable() || FFinished.load()) return;
  FThread = std::thread([this] {
    Execute();
    FFinished.store(true);
  });
}

void TImageIntDeconv::WaitFor() {
  if (FThread.joinable()) FThread.join();
}

void TImageIntDeconv::Execute() {
  if (!FGPUisInitialized || !FConv) return;
  TDeconvParBase& par = *FDeconvPar;
  // The automatic mode overrides the caller's count and regularisation: at most 20 plain
  // iterations, fewer when the stop rule applies.
  if (par.DoHeuristic) {
    par.Iterations = 20;
    par.DoRegularisation = false;
  }
  const size_t n = FImageVec.size();
  const double scale = BackgroundScale(FImageVec);
  std::vector<float> u(n, 1.0f), d(n), norm(n, 1.0f), c(n), r(n), g;
  // The added 1 keeps empty pixels above zero, and dividing by the scale brings the background
  // near the starting estimate of 1. The end of the run undoes both: with scale 4 a pixel of 7
  // becomes 2, and 2 * 4 - 1 is 7 again.
  for (size_t p = 0; p < n; ++p) d[p] = static_cast<float>((FImageVec[p] + 1.0) / scale);
  FConv->RunConvolution(norm, norm);
  double mPrev = 0, deltaPrev = 0;
  bool grew = false;
  const int32_t iter = par.Iterations;
  for (int32_t i = 0; i < iter && !FTerminated.load(); ++i) {
    FProgress.store(static_cast<int32_t>(std::lround(100.0 * i / std::max(iter < 2 ? 1 : iter, 1))));
    FConv->RunConvolution(u, c);
    // The update multiplies the estimate by the convolved ratio of data to blurred estimate, over
    // the convolution of an image of ones. The floors here and below prevent a division by zero.
    for (size_t p = 0; p < n; ++p) r[p] = d[p] / std::max(c[p], 1e-6f);
    FConv->RunConvolution(r, r);
    if (par.DoRegularisation) GRReg(u, FNx, FNy, g);
    for (size_t p = 0; p < n; ++p) {
      double v = static_cast<double>(u[p]) * r[p] / std::max(norm[p], 1e-8f);
      if (par.DoRegularisation) {
        // With RegPar 0.1 and g = -3, q is 0.7 and the pixel is raised by a factor of 1.43. A
        // negative q makes v negative, which the clamp lifts to 1 / scale, the value that scales
        // back to a count of 0.
        double q = par.RegPar * g[p] + 1;
        if (std::fabs(q) < 1e-6) q = 1;
        q = std::clamp(q, -3.0, 3.0);
        v = std::clamp(v / q, 1 / scale, 10 * scale);
      }
      u[p] = static_cast<float>(v);
    }
    if (par.DoHeuristic) {
      const double m = Roughness(u, FNx, FNy);
      const double delta = std::fabs(mPrev - m);
      mPrev = m;
      // Stops when the roughness hardly changes after the first three iterations, or when its
      // change has grown twice in a row. Since grew is first set at i = 3, the second condition
      // can apply from i = 4 on.
      const bool stop = (i > 2 && delta < 1e-6 / std::min(scale, 100.0)) || (grew && delta > deltaPrev);
      if (i >= 3) grew = delta > deltaPrev;
      deltaPrev = delta;
      if (stop) {
        par.Iterations = i;
        break;
      }
    }
  }
  // A terminated run leaves FResPic empty, and Deconvolve takes an empty picture as no result.
  if (!FTerminated.load()) {
    FResPic.assign(static_cast<size_t>(FNx), std::vector<float>(static_cast<size_t>(FNy)));
    for (int32_t x = 0; x < FNx; ++x)
      for (int32_t y = 0; y < FNy; ++y)
        FResPic[static_cast<size_t>(x)][static_cast<size_t>(y)] =
            static_cast<float>(std::max(u[static_cast<size_t>(y * FNx + x)] * scale - 1, 0.0));
  }
  FProgress.store(100);
  FConv.reset();
}

}  // namespace vsk

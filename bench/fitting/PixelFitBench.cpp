// The lifetime pixel fitter on the OpenCL device: a 512 × 512 frame of 128 bins (two components,
// Poisson noise, the overall fit of its summed decay) fitted with fixed lifetimes and with
// variable lifetimes by maximum likelihood, six runs of at most 49,664 decays, beside scipy's
// least_squares on the Poisson deviance of a sample of the same frame's decays in the same run.
// The device's program is fetched (built or loaded, then kept) by a fit of a small frame before
// the timed frames. Only converged fits count in "fits/s": a finite reduced chi-square below 2,
// finite non-negative parameters, and lifetimes near the planted ones. The agreement is that of
// the sample of the timed frame, pixels spread evenly over it, fitted by both with the timed
// fit's model: the largest and the median relative difference of the amplitudes (fixed) or the
// lifetimes (variable) over the decays the fitter converged on.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/fitting/BenchGPU.h"
#include "fitting/pixel/FLIMFitter.h"
#include "tests/fitting/pixel/PixelImages.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;
using namespace test::pixel;

double ProcessSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

struct TFrame {
  TImage Image;
  std::unique_ptr<TInitFLIM> Overall;
};

const TFrame& Frame(int32_t size, uint32_t seed) {
  static std::vector<std::unique_ptr<TFrame>> frames;
  static std::vector<std::pair<int32_t, uint32_t>> keys;
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == std::pair{size, seed}) return *frames[i];
  auto f = std::make_unique<TFrame>();
  f->Image = MakeImage(size, size, 2000, seed);
  f->Overall = OverallFit(f->Image);
  keys.emplace_back(size, seed);
  frames.push_back(std::move(f));
  return *frames.back();
}

// The fitted layers of a frame, or none when the fit failed.
std::vector<std::unique_ptr<TImageLayer>> FitFrame(const TFrame& frame, bool fixedLT,
                                                   std::unique_ptr<TFLIMFitter>* keep = nullptr) {
  auto f =
      std::make_unique<TFLIMFitter>("", &frame.Image.Buffer, frame.Overall.get(), 2, fixedLT, 1, false, 0);
  std::vector<std::unique_ptr<TImageLayer>> layers;
  if (f->InitFailed()) return layers;
  f->SetPosAmps(true);
  for (int32_t i = 0; i < f->GetNumOutPutStruct(); ++i) {
    layers.push_back(std::make_unique<TImageLayer>());
    layers.back()->SetDataLength(frame.Image.Buffer.PixX(), frame.Image.Buffer.PixY());
    f->GetOutHandl()->AddLayer(layers.back().get());
  }
  bool ended = false;
  f->SetOnFitterEnd([&ended](TPixelatedBaseFitter*) { ended = true; });
  f->Fitdirect();
  if (!ended) layers.clear();
  if (keep) *keep = std::move(f);
  return layers;
}

// `count` pixels spread evenly over a frame of size × size, as indices line by line.
std::vector<int32_t> SamplePixels(int32_t size, int32_t count) {
  std::vector<int32_t> pixels;
  const int64_t all = int64_t{size} * size;
  for (int32_t k = 0; k < count; ++k) pixels.push_back(static_cast<int32_t>((2 * k + 1) * all / (2 * count)));
  return pixels;
}

// scipy's fits of the decays of the given pixels of a frame: seconds per fit and the parameters.
struct TScipyRun {
  double SecondsPerFit = 0;
  std::vector<std::vector<double>> Params;
  std::string Error;
};

// `background`: the start (or held) background of a variable-lifetime fit in place of the
// fitter's.
TScipyRun RunScipyOn(const TFrame& frame, const TFLIMFitter& fitter, bool fixedLT,
                     const std::vector<int32_t>& pixels, float background) {
  const auto count = static_cast<int32_t>(pixels.size());
  TScipyRun run;
  const fs::path file =
      fs::temp_directory_path() / ("vsk-pixel-bench-" + std::to_string(::getpid()) + ".txt");
  {
    std::ofstream out(file);
    out.precision(9);
    const int32_t n = fitter.NumBin();
    out << (fixedLT ? "fixed " : "var ") << n << ' ' << fitter.NumExponent();
    if (!fixedLT) out << ' ' << (fitter.FreeBackground() ? 0 : 1);
    out << '\n';
    for (int32_t m : fitter.GetDecayMask()) out << m << ' ';
    out << '\n';
    const std::vector<float>& pat = fitter.IRForPattern();
    if (fixedLT) {
      for (int32_t r = 0; r <= fitter.NumExponent(); ++r) {
        for (int32_t k = 0; k < n; ++k) out << pat[static_cast<size_t>(r * n + k)] << ' ';
        out << '\n';
      }
    } else {
      for (float v : pat) out << v << ' ';
      out << '\n';
      const double unit = fitter.Resolution() * fitter.GetBinning()[2];
      const auto& sv = fitter.StartValues();
      out << background << ' ';
      for (size_t p = 1; p < sv.size(); ++p)
        out << (p % 2 == 0 ? sv[p].StartValues / unit : sv[p].StartValues) << ' ';
      out << '\n';
    }
    const TOneFrameBuffer& b = frame.Image.Buffer;
    for (const int32_t i : pixels) {
      for (int32_t k = 0; k < n; ++k)
        out << b.Histogram(i / b.PixX(), i % b.PixX()).Data[static_cast<size_t>(k)] << ' ';
      out << '\n';
    }
  }
  std::string output;
  const bool ok = bench::RunScipy("scipy_pixel_fits.py", file, output);
  fs::remove(file);
  if (!ok) {
    run.Error = output;
    return run;
  }
  std::istringstream in(output);
  double seconds = 0;
  in >> seconds;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::vector<double> p;
    double v = 0;
    while (row >> v) p.push_back(v);
    if (!p.empty()) run.Params.push_back(p);
  }
  run.SecondsPerFit = seconds / std::max(count, 1);
  return run;
}

// The reduced chi-square below which a pixel's fit counts as converged: a fit that found the
// likelihood's optimum of a decay of 2000 photons in 128 bins scatters about 1; one that stopped
// on its way, or failed (MAXFLOAT, NaN), lies far above.
constexpr double kConvergedChi2 = 2.0;
// How far a converged pixel's lifetimes may lie from the planted ones, relative: about four
// times their spread over the pixels (0.6 ns: 12 %, 2.8 ns: 15 %; the intensity-weighted average
// of the fixed lifetimes, from the amplitudes of these photons, about 3.5 %). A fit caught in
// another optimum (two lifetimes merged, one at its limit) lies beyond.
constexpr double kNearLifetime = 0.5, kNearAverageLifetime = 0.15;

// The pixels whose fit converged: a finite chi-square below kConvergedChi2, finite, non-negative
// parameters in every other layer, and lifetimes near the planted ones: variable, both of them;
// fixed, the intensity-weighted average lifetime of the planted photons.
std::vector<bool> Converged(const std::vector<std::unique_ptr<TImageLayer>>& layers, bool fixedLT,
                            const TImage& image, int32_t size) {
  const size_t chiLayer = fixedLT ? 3 : 5;
  const auto near = [](double fitted, double planted, double share) {
    return std::fabs(fitted / planted - 1) <= share;
  };
  std::vector<bool> ok(static_cast<size_t>(size) * static_cast<size_t>(size), true);
  for (int32_t y = 0; y < size; ++y)
    for (int32_t x = 0; x < size; ++x) {
      const auto xs = static_cast<size_t>(x), ys = static_cast<size_t>(y);
      const size_t i = ys * static_cast<size_t>(size) + xs;
      const double chi = layers[chiLayer]->Data()[xs][ys];
      bool good = std::isfinite(chi) && chi < kConvergedChi2;
      for (size_t l = 0; l < chiLayer && good; ++l) {
        const double v = layers[l]->Data()[xs][ys];
        good = std::isfinite(v) && v >= 0;
      }
      if (good && fixedLT) {
        const double planted = (image.C1[i] * kTau1 + image.C2[i] * kTau2) / (image.C1[i] + image.C2[i]);
        good = near(layers[chiLayer + 2]->Data()[xs][ys], planted, kNearAverageLifetime);
      } else if (good) {
        const double a = layers[2]->Data()[xs][ys], b = layers[4]->Data()[xs][ys];
        good = near(std::min(a, b), kTau1, kNearLifetime) && near(std::max(a, b), kTau2, kNearLifetime);
      }
      ok[i] = good;
    }
  return ok;
}

void PixelFrame(benchmark::State& state, bool fixedLT) {
  if (!bench::GPUReady()) return state.SkipWithError("no OpenCL device");
  const TFrame& frame = Frame(512, 11);
  if (!frame.Overall->IsCalculated()) return state.SkipWithError("the overall fit failed");
  // The device's program of the method (for the decays' length), fetched and kept before the
  // timed frames: they time the fits, not the program's build.
  if (FitFrame(Frame(16, 0), fixedLT).empty()) return state.SkipWithError("the small frame's fit failed");
  const double cpu0 = ProcessSeconds();
  const auto wall0 = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<TImageLayer>> layers;
  std::unique_ptr<TFLIMFitter> fitter;
  for (auto _ : state) {
    layers = FitFrame(frame, fixedLT, &fitter);
    if (layers.empty()) return state.SkipWithError("the pixel fit failed");
  }
  // Processor seconds of the whole process, the device's threads included, per frame, and the
  // cores they kept busy on average (processor over real seconds).
  const double cpu = ProcessSeconds() - cpu0;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  state.counters["cpu s/frame"] = cpu / static_cast<double>(state.iterations());
  state.counters["cores"] = cpu / std::max(wall, 1e-9);
  // Only the converged fits count.
  const size_t chiLayer = fixedLT ? 3 : 5;
  const std::vector<bool> converged = Converged(layers, fixedLT, frame.Image, 512);
  const auto fits = static_cast<double>(std::count(converged.begin(), converged.end(), true));
  state.counters["fits/s"] = benchmark::Counter(fits, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["converged %"] = 100.0 * fits / (512.0 * 512.0);
  // scipy on a sample of the timed frame's decays, spread over all its lines: its rate, and the
  // largest and the median relative difference of the amplitudes (fixed) or the lifetimes
  // (variable) over the decays the fitter converged on. Fixed lifetimes: the timed fit's
  // patterns. Variable ones: the IRF and start values of a small frame of the same components,
  // whose start amplitudes suit a single decay (the timed frame's are those of its 262,144 summed
  // decays, from which scipy strays).
  const std::vector<int32_t> sample = SamplePixels(512, fixedLT ? 400 : 100);
  const auto count = static_cast<int32_t>(sample.size());
  std::unique_ptr<TFLIMFitter> small;
  if (!fixedLT && FitFrame(Frame(16, 0), fixedLT, &small).empty())
    return state.SkipWithError("the small frame's fit failed");
  const TFLIMFitter* model = fixedLT ? fitter.get() : small.get();
  // A held background is the timed fit's.
  const TScipyRun scipy =
      RunScipyOn(frame, *model, fixedLT, sample,
                 fixedLT ? 0.0f
                 : fitter->FreeBackground() ? model->StartValues()[0].StartValues
                                            : fitter->HeldBackground());
  if (scipy.Error.empty() && scipy.Params.size() == static_cast<size_t>(count)) {
    state.counters["scipy fits/s"] = 1 / std::max(scipy.SecondsPerFit, 1e-12);
    const double unit = model->Resolution() * model->GetBinning()[2];
    std::vector<double> diffs;
    for (int32_t k = 0; k < count; ++k) {
      const int32_t i = sample[static_cast<size_t>(k)];
      const auto x = static_cast<size_t>(i % 512), y = static_cast<size_t>(i / 512);
      if (!converged[y * 512 + x]) continue;
      const std::vector<double>& p = scipy.Params[static_cast<size_t>(k)];
      double worst = 0;
      // Fixed: the amplitudes (layers 1, 2); variable: the lifetimes (layers 2, 4).
      for (int32_t e = 0; e < 2; ++e) {
        const size_t layer = fixedLT ? static_cast<size_t>(1 + e) : static_cast<size_t>(2 + 2 * e);
        const double ours = layers[layer]->Data()[x][y];
        const double ref = fixedLT ? p[static_cast<size_t>(1 + e)] : p[static_cast<size_t>(2 + 2 * e)] * unit;
        worst = std::max(worst, std::fabs(ours - ref) / std::max(std::fabs(ref), 1e-30));
      }
      diffs.push_back(worst);
    }
    if (!diffs.empty()) {
      std::sort(diffs.begin(), diffs.end());
      state.counters["agreement"] = diffs.back();
      state.counters["agreement median"] = diffs[diffs.size() / 2];
    }
  } else {
    state.SetLabel((scipy.Error.empty() ? std::string("scipy gave no fits") : scipy.Error).substr(0, 120));
  }
  // The recovery of the last fit: the mean χ², and the largest error of the mean amplitude
  // (fixed, against the overall amplitude shared out as each pixel's photons) or of the mean
  // lifetime (variable) of a component.
  TModelDataExp& m = *frame.Overall->GetModelData(1);
  const int32_t fast = m.GetFLifetime(0) < m.GetFLifetime(1) ? 0 : 1;
  const std::vector<double>* photons[2] = {&frame.Image.C1, &frame.Image.C2};
  const double taus[2] = {kTau1, kTau2};
  double worst = 0;
  for (int32_t c = 0; c < 2; ++c) {
    const int32_t e = c == 0 ? fast : 1 - fast;
    double sum = 0;
    for (double v : *photons[c]) sum += v;
    double err = 0;
    const size_t layer = fixedLT ? static_cast<size_t>(1 + e) : static_cast<size_t>(2 + 2 * e);
    for (int32_t y = 0; y < 512; ++y)
      for (int32_t x = 0; x < 512; ++x) {
        const double fitted = layers[layer]->Data()[static_cast<size_t>(x)][static_cast<size_t>(y)];
        const double expected =
            fixedLT ? m.GetFAmplitude(e) * (*photons[c])[static_cast<size_t>(y * 512 + x)] / sum : taus[c];
        err += fitted / expected - 1;
      }
    worst = std::max(worst, std::fabs(err / (512.0 * 512.0)));
  }
  state.counters[fixedLT ? "amp err" : "tau err"] = worst;
  double chi = 0;
  for (const auto& col : layers[chiLayer]->Data())
    for (float v : col) chi += v;
  state.counters["chi2"] = chi / (512.0 * 512.0);
  bench::CountLoad(state);
}

void BM_PixelFitFixedLifetimeMLE(benchmark::State& state) {
  PixelFrame(state, true);
}
void BM_PixelFitVariableLifetimeMLE(benchmark::State& state) {
  PixelFrame(state, false);
}
BENCHMARK(BM_PixelFitFixedLifetimeMLE)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_PixelFitVariableLifetimeMLE)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace
}  // namespace vsk

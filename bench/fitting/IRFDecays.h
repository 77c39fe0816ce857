#pragma once
// The decays of the processor and kernel benchmarks with an IRF: 4096 different one- and
// two-component decays of 256 bins, the same every run, and scipy's least_squares fits of the
// first 256 of them, measured once in the run.

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/fitting/BenchGPU.h"
#include "fitting/ExpConvolution.h"

namespace vsk::bench {

constexpr size_t kBins = 256;
constexpr size_t kDecays = 4096;
constexpr size_t kScipyDecays = 256;

struct TIRFDecay {
  std::vector<double> IRF, Counts;
};

// Decays of one or two components: a Gaussian IRF at 25 to 35 bins of sigma 1.5 to 3, lifetimes
// of 10 to 80 bins (two: 10 to 20 and 45 to 80, sharing the counts 30:70 to 70:30), 1e5 to 3e5
// counts, a background of 1 to 10, Poisson noise; the same every run.
inline const std::vector<TIRFDecay>& Decays(int numExp) {
  static const std::map<int, std::vector<TIRFDecay>> decays = [] {
    std::map<int, std::vector<TIRFDecay>> all;
    for (int n : {1, 2}) {
      std::mt19937 random(static_cast<uint32_t>(70 + n));
      const auto uniform = [&random](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
      };
      for (size_t k = 0; k < kDecays; ++k) {
        TIRFDecay d;
        d.IRF.assign(kBins, 0.0);
        const double centre = uniform(25, 35), sigma = uniform(1.5, 3);
        double sum = 0;
        for (size_t i = 0; i < kBins; ++i)
          sum += d.IRF[i] = std::exp(-0.5 * std::pow((static_cast<double>(i) - centre) / sigma, 2));
        for (double& v : d.IRF) v /= sum;
        const double total = uniform(1e5, 3e5), bkgr = uniform(1, 10);
        std::vector<double> mean(kBins, bkgr);
        const std::vector<double> widths(kBins, 1.0);
        if (n == 1) {
          const double tau = uniform(10, 80);
          AddExpConvolution(d.IRF.data(), widths.data(), kBins, tau, total / tau, mean.data());
        } else {
          const double t1 = uniform(10, 20), t2 = uniform(45, 80), f = uniform(0.3, 0.7);
          AddExpConvolution(d.IRF.data(), widths.data(), kBins, t1, total * f / t1, mean.data());
          AddExpConvolution(d.IRF.data(), widths.data(), kBins, t2, total * (1 - f) / t2, mean.data());
        }
        for (double m : mean) d.Counts.push_back(std::poisson_distribution<int64_t>(m)(random));
        all[n].push_back(std::move(d));
      }
    }
    return all;
  }();
  return decays.at(numExp);
}

// scipy's lifetimes of the first decays and its seconds per fit, measured once in the run.
struct TReference {
  std::vector<std::vector<double>> Taus;
  double SecondsPerFit = 0;
  std::string Error;
};
inline const TReference& Scipy(int numExp) {
  namespace fs = std::filesystem;
  static std::map<int, TReference> references;
  TReference& r = references[numExp];
  if (r.SecondsPerFit > 0 || !r.Error.empty()) return r;
  const fs::path file = fs::temp_directory_path() / ("vsk-irf-fit-bench-" + std::to_string(::getpid()) + "-" +
                                                     std::to_string(numExp) + ".txt");
  {
    std::ofstream out(file);
    out.precision(17);
    for (size_t k = 0; k < kScipyDecays; ++k) {
      const TIRFDecay& d = Decays(numExp)[k];
      out << numExp;
      for (double v : d.IRF) out << ' ' << v;
      for (double v : d.Counts) out << ' ' << v;
      out << '\n';
    }
  }
  std::string output;
  if (!RunScipy("scipy_irf_decays.py", file, output)) {
    r.Error = output;
  } else {
    std::istringstream lines(output);
    double seconds = 0;
    lines >> seconds;
    r.SecondsPerFit = seconds / static_cast<double>(kScipyDecays);
    r.Taus.assign(kScipyDecays, std::vector<double>(static_cast<size_t>(numExp)));
    for (auto& t : r.Taus)
      for (double& v : t) lines >> v;
  }
  fs::remove(file);
  return r;
}

}  // namespace vsk::bench

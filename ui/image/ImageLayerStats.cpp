// The statistics of a layer: colour-scale limits from percentiles of at most 10,000 samples,
// means and deviations from a full pass, and a display histogram whose bins each gather the
// pixels of five neighbouring positions, scaled logarithmically.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/VMRObject.h"
#include "foundation/WorkerPool.h"
#include "platform/TypeName.h"
#include "ui/image/ImageLayer.h"
#include "ui/image/LayerPixelPasses.h"
#include "ui/image/StackText.h"

namespace vsk {

namespace {

constexpr int64_t kMaxSamples = 10000;
// From this many pixels on, the full passes run on the program's workers.
constexpr int64_t kSideBySidePixels = 65536;
constexpr int32_t kMaxFilledBins = 2000;
constexpr int32_t kMaxBins = 100000;
constexpr double kTiny = 1e-12;
constexpr double kHuge = 1e12;

// The nearest integer, halves to even; NaN and values beyond the 64-bit range give the smallest
// 64-bit integer, as the processor's conversion does.
int64_t RoundToInt64(double x) {
  if (!(std::fabs(x) < 9.2e18)) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(std::nearbyint(x));
}

// Picks the sampled pixels. The generator belongs to one statistics update and starts from the
// layer's size, so equal layers give equal statistics whichever thread updates them.
class TPixelPicker {
 public:
  TPixelPicker(int32_t width, int32_t height)
      : FState(static_cast<uint64_t>(static_cast<uint32_t>(width)) << 32 | static_cast<uint32_t>(height)) {}

  // A uniform integer in [0, range).
  size_t Random(int32_t range) {
    return static_cast<size_t>(((Next() >> 32) * static_cast<uint64_t>(range)) >> 32);
  }

 private:
  // SplitMix64.
  uint64_t Next() {
    uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  uint64_t FState;
};

// The value at position `index` of the values in ascending order.
double OrderStatistic(std::vector<double>& values, int64_t index) {
  const auto at = values.begin() + index;
  std::nth_element(values.begin(), at, values.end());
  return *at;
}

void CheckMatrix(const TImageLayer& layer, int32_t width, int32_t height, const char* role) {
  if (layer.Width() != width || layer.Height() != height)
    throw std::invalid_argument(std::string("TImageLayer.UpdateStats: the ") + role + " has " +
                                std::to_string(layer.Width()) + " x " + std::to_string(layer.Height()) +
                                " pixels, the layer " + std::to_string(width) + " x " +
                                std::to_string(height));
  const TSingleMatrix& data = layer.Data();
  const bool fits = data.size() == static_cast<size_t>(width) &&
                    std::all_of(data.begin(), data.end(), [&](const std::vector<float>& column) {
                      return column.size() == static_cast<size_t>(height);
                    });
  if (!fits)
    throw std::logic_error(std::string("TImageLayer.UpdateStats: the pixels of the ") + role +
                           " do not match its size");
}

void LogStatsFailure(const std::string& className, const std::string& message) {
  try {
    if (OnVMRLog) OnVMRLog(0, className + ": " + message + "\r\n" + StackText());
  } catch (...) {
    // The log hook is the last resort; nothing may leave the statistics update.
  }
}

// Guards every layer's list of the layers whose deferred statistics read its pixels. Taken only
// when statistics are deferred, computed or given up, never per pixel.
std::mutex& WaitingListsLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

// The update DeferStats left for later, and the stored scale that replaces the computed one.
struct TImageLayer::TDeferredStats {
  const TImageLayer* Intensity = nullptr;
  const TImageLayer* Weight = nullptr;
  bool HasScale = false;
  float ScaleLower = 0, ScaleUpper = 0, ScaleMean = 0, ScaleStdDev = 0;

  // The layers other than `self` whose pixels the update reads.
  template <class F>
  void ForEachSource(const TImageLayer* self, F&& f) const {
    if (Intensity && Intensity != self) f(const_cast<TImageLayer*>(Intensity));
    if (Weight && Weight != self && Weight != Intensity) f(const_cast<TImageLayer*>(Weight));
  }
};

TImageLayer::TImageLayer() = default;

TImageLayer::~TImageLayer() {
  if (!FDeferral.load(std::memory_order_acquire)) return;
  // Statistics nobody can read any more are not computed.
  DiscardDeferredStats();
  // Layers waiting on these pixels take their statistics now, while the pixels are still here.
  SettleAll();
}

void TImageLayer::DiscardDeferredStats() {
  if (!(FDeferral.load(std::memory_order_acquire) & kOwnDeferred)) return;
  std::lock_guard<std::mutex> guard(FDeferLock);
  TakeDeferral();
  FDeferral.fetch_and(static_cast<uint8_t>(~kOwnDeferred), std::memory_order_release);
}

void TImageLayer::SettleAll() {
  SettleOwn();
  std::vector<TImageLayer*> waiting;
  {
    std::lock_guard<std::mutex> guard(WaitingListsLock());
    waiting = FWaitingLayers;
  }
  for (TImageLayer* layer : waiting) layer->ComputeDeferredStats();
}

std::unique_ptr<TImageLayer::TDeferredStats> TImageLayer::TakeDeferral() {
  std::unique_ptr<TDeferredStats> deferred = std::move(FDeferred);
  if (!deferred) return deferred;
  std::lock_guard<std::mutex> guard(WaitingListsLock());
  deferred->ForEachSource(this, [this](TImageLayer* source) {
    auto& list = source->FWaitingLayers;
    const auto at = std::find(list.begin(), list.end(), this);
    if (at != list.end()) list.erase(at);
    if (list.empty()) source->FDeferral.fetch_and(static_cast<uint8_t>(~kWeighsDeferred), std::memory_order_release);
  });
  return deferred;
}

void TImageLayer::ComputeDeferredStats() const {
  // Layers are never made const, so the first reader may complete the update.
  auto* self = const_cast<TImageLayer*>(this);
  std::lock_guard<std::mutex> guard(self->FDeferLock);
  if (!(FDeferral.load(std::memory_order_acquire) & kOwnDeferred)) return;
  const std::unique_ptr<TDeferredStats>& deferred = self->FDeferred;
  self->UpdateStatsNow(deferred->Intensity, deferred->Weight);
  if (deferred->HasScale) {
    self->FStats.SetScaleLower(deferred->ScaleLower);
    self->FStats.SetScaleUpper(deferred->ScaleUpper);
    self->FStats.SetScaleMean(deferred->ScaleMean);
    self->FStats.SetScaleStdDev(deferred->ScaleStdDev);
  }
  self->TakeDeferral();
  FDeferral.fetch_and(static_cast<uint8_t>(~kOwnDeferred), std::memory_order_release);
}

void TImageLayer::DeferStats(const TImageLayer* intensityLayer, const TImageLayer* weightLayer) {
  std::lock_guard<std::mutex> guard(FDeferLock);
  TakeDeferral();
  FDeferred = std::make_unique<TDeferredStats>();
  FDeferred->Intensity = intensityLayer;
  FDeferred->Weight = weightLayer;
  {
    std::lock_guard<std::mutex> lists(WaitingListsLock());
    FDeferred->ForEachSource(this, [this](TImageLayer* source) {
      source->FWaitingLayers.push_back(this);
      source->FDeferral.fetch_or(kWeighsDeferred, std::memory_order_release);
    });
  }
  FDeferral.fetch_or(kOwnDeferred, std::memory_order_release);
}

void TImageLayer::SetScaleStats(float lower, float upper, float mean, float stdDev) {
  {
    std::lock_guard<std::mutex> guard(FDeferLock);
    if (FDeferred) {
      FDeferred->HasScale = true;
      FDeferred->ScaleLower = lower;
      FDeferred->ScaleUpper = upper;
      FDeferred->ScaleMean = mean;
      FDeferred->ScaleStdDev = stdDev;
      return;
    }
  }
  FStats.SetScaleLower(lower);
  FStats.SetScaleUpper(upper);
  FStats.SetScaleMean(mean);
  FStats.SetScaleStdDev(stdDev);
}

void TImageLayer::UpdateStats(const TImageLayer* intensityLayer, const TImageLayer* weightLayer) {
  // An update now replaces the one left for later.
  DiscardDeferredStats();
  UpdateStatsNow(intensityLayer, weightLayer);
}

void TImageLayer::UpdateStatsNow(const TImageLayer* intensityLayer, const TImageLayer* weightLayer) {
  try {
    DoUpdateStats(intensityLayer, weightLayer);
  } catch (const std::exception& e) {
    LogStatsFailure(ExceptionClassName(e), e.what());
  } catch (...) {
    LogStatsFailure("unknown exception", "");
  }
}

void TImageLayer::DoUpdateStats(const TImageLayer* intensityLayer, const TImageLayer* weightLayer) {
  TStats& s = FStats;
  s = TStats{};
  if (FWidth == 0 || FHeight == 0) return;
  CheckMatrix(*this, FWidth, FHeight, "layer");
  const bool timeUnit = FDataUnit == "s";

  // Samples for the percentiles: every pixel of a small layer, 10,000 drawn with replacement
  // (column first, then row) from a larger one. Only the valid ones are kept; the others would
  // sort behind them.
  const int64_t pixels = int64_t{FWidth} * FHeight;
  std::vector<double> samples;
  samples.reserve(static_cast<size_t>(std::min(pixels, kMaxSamples)));
  auto take = [&](double value) {
    if (std::isfinite(value) && !(timeUnit && value <= 0)) samples.push_back(value);
  };
  if (pixels <= kMaxSamples) {
    for (const auto& column : FData)
      for (float value : column) take(value);
  } else {
    TPixelPicker picker(FWidth, FHeight);
    for (int64_t i = 0; i < kMaxSamples; ++i) {
      const size_t x = picker.Random(FWidth);
      const size_t y = picker.Random(FHeight);
      take(FData[x][y]);
    }
  }
  const int64_t valid = static_cast<int64_t>(samples.size());

  if (valid < 2) {
    s.SetScaleLower(-1);
    s.SetScaleUpper(-1);
  } else if (!timeUnit) {
    const int64_t k = std::max<int64_t>(RoundToInt64(valid / 100.0), 1);
    s.SetScaleLower(static_cast<float>(OrderStatistic(samples, k)));
    s.SetScaleUpper(static_cast<float>(OrderStatistic(samples, valid - k - 1)));
    const double spread = double{s.ScaleUpper()} - s.ScaleLower();
    FHistoMin = s.ScaleLower() - spread / 2;
    FHistoMax = s.ScaleUpper() + spread / 2;
  } else {
    // Lifetimes: the upper limit cuts the long tail harder than the lower one.
    const int64_t k5 = std::max<int64_t>(RoundToInt64(valid / 20.0), 1);
    const int64_t k20 = std::max<int64_t>(RoundToInt64(valid / 5.0), 1);
    s.SetScaleLower(static_cast<float>(OrderStatistic(samples, k5)));
    s.SetScaleUpper(static_cast<float>(OrderStatistic(samples, valid - k20 - 1)));
    FHistoMin = 0;
    FHistoMax = 2 * OrderStatistic(samples, valid - k5 - 1);
  }
  if (FImageLayerKind == ilkIntensity) s.SetScaleLower(0);

  // The full pass. The sums are kept in double precision: in single precision a sum over a
  // large image stops growing by its small terms, and a flat image would get a deviation.
  if (intensityLayer) CheckMatrix(*intensityLayer, FWidth, FHeight, "intensity layer");
  const bool withScale = valid > 1;
  const float lower = withScale ? s.ScaleLower() : 0, upper = withScale ? s.ScaleUpper() : 0;
  image_passes::TPixelSums sums;
  auto sumColumn = [&](size_t x, image_passes::TPixelSums& into) {
    image_passes::SumColumn(FData[x].data(), intensityLayer ? intensityLayer->FData[x].data() : nullptr,
                            FData[x].size(), lower, upper, into);
  };
  if (pixels >= kSideBySidePixels) {
    // The columns of a large layer are summed side by side, each from zero, and added in column
    // order: the same sums as one column after the other.
    std::vector<image_passes::TPixelSums> columns(FData.size());
    ParallelFor(static_cast<int64_t>(FData.size()),
                [&](int64_t x, int32_t) { sumColumn(static_cast<size_t>(x), columns[static_cast<size_t>(x)]); });
    for (const image_passes::TPixelSums& column : columns) image_passes::AddColumnSums(sums, column);
  } else {
    for (size_t x = 0; x < FData.size(); ++x) sumColumn(x, sums);
  }
  // The minimum starts from pixel [0][0] as it stands, so a NaN there stays.
  const float first = FData[0][0];
  const float minimum = sums.Min < first ? static_cast<float>(sums.Min) : first;
  const float maximum = static_cast<float>(sums.Max);
  s.SetMin(minimum);
  s.SetMax(maximum);
  // Until they are divided by the weights, the means and deviations hold the sums.
  s.SetMean(static_cast<float>(sums.Sum));
  s.SetStdDev(static_cast<float>(sums.SumSq));
  s.SetScaleMean(static_cast<float>(sums.ScaleSum));
  s.SetScaleStdDev(static_cast<float>(sums.ScaleSumSq));

  // Limits from the extremes when there were too few samples, then kept apart and non-zero.
  if (!withScale) {
    s.SetScaleLower(minimum > -kHuge ? minimum : static_cast<float>(-kHuge));
    s.SetScaleUpper(maximum < kHuge ? maximum : static_cast<float>(kHuge));
  }
  if (s.ScaleLower() > kHuge) s.SetScaleLower(static_cast<float>(kHuge));
  if (s.ScaleLower() >= s.ScaleUpper()) s.SetScaleUpper(s.ScaleLower() * (s.ScaleLower() < 0 ? 0.5f : 2.0f));
  if (s.ScaleUpper() == 0) s.SetScaleUpper(1);

  auto meanAndDeviation = [](double total, double totalSq, double w, float& mean, float& deviation) {
    const double m = total / w;
    mean = static_cast<float>(m);
    const double d = totalSq / w - m * m;
    deviation = d > m * m * 1e-5 ? static_cast<float>(std::sqrt(d)) : 0.0f;
  };
  if (std::fabs(sums.ScaleWeights) > kTiny) {
    float mean, deviation;
    meanAndDeviation(sums.ScaleSum, sums.ScaleSumSq, sums.ScaleWeights, mean, deviation);
    s.SetScaleMean(mean);
    s.SetScaleStdDev(deviation);
  }
  if (std::fabs(sums.Weights) > kTiny) {
    float mean, deviation;
    meanAndDeviation(sums.Sum, sums.SumSq, sums.Weights, mean, deviation);
    s.SetMean(mean);
    s.SetStdDev(deviation);
  }
  if (sums.ScaleWeights <= 0 && sums.Weights > 0) {
    s.SetScaleMean(s.Mean());
    s.SetScaleStdDev(s.StdDev());
  }

  // Histogram length and range.
  int64_t length = static_cast<int64_t>(FHistogram.size());
  if (FIsInteger) {
    length = std::max<int64_t>(RoundToInt64(double{s.Max()} - s.Min()) + 1, 10);
    FHistoMin = s.Min();
    FHistoMax = s.Max();
    if (FHistoMax == FHistoMin) FHistoMax = FHistoMin + 1;
  } else if (std::fabs(s.ScaleMean()) * 1e-6 >= s.ScaleStdDev()) {
    // A flat image.
    const bool negative = s.ScaleMean() < 0;
    s.SetScaleLower(s.ScaleMean() * (negative ? 2.0f : 0.5f));
    s.SetScaleUpper(s.ScaleLower() == 0 ? 1.0f : s.ScaleMean() * (negative ? 0.5f : 2.0f));
    length = 3;
  } else if (s.ScaleStdDev() != 0) {
    const double bins = (double{s.ScaleUpper()} - s.ScaleLower()) / s.ScaleStdDev() * 50;
    const int64_t c = RoundToInt64(std::clamp(bins, -2147483647.0, 2147483647.0));
    length = std::min<int64_t>(std::max<int64_t>(c, 200), kMaxBins);
  }
  if (length == 0) length = 1;
  if (double{s.ScaleUpper()} - s.ScaleLower() < kTiny) s.SetScaleUpper(s.ScaleLower() + 1);
  if (FName.find("Chi") != std::string::npos) {
    FHistoMin = 0.001;
    FHistoMax = 2;
    s.SetScaleLower(0);
    s.SetScaleUpper(2);
    length = 200;
  }

  // The histogram describes the current data only.
  FHistogram.assign(static_cast<size_t>(length), 0.0);
  const int32_t filled = static_cast<int32_t>(std::min<int64_t>(length, kMaxFilledBins));
  if (FHistoMax == FHistoMin) {
    if (FHistoMax == 0) {
      FHistoMin = -0.1;
      FHistoMax = 0.1;
    } else {
      const double margin = std::fabs(FHistoMax) / 10;
      FHistoMin -= margin;
      FHistoMax += margin;
    }
  }
  FillHistogram(weightLayer, filled);
}

void TImageLayer::FillHistogram(const TImageLayer* weightLayer, int32_t bins) {
  const bool weightByValue = FImageLayerKind == ilkIntensity;
  if (weightByValue) weightLayer = nullptr;
  if (weightLayer) CheckMatrix(*weightLayer, FWidth, FHeight, "weight layer");

  // Each pixel counts in the five bins around its position: gather the weights per position
  // first and spread them once.
  using namespace image_passes;
  const THistoWeight weighting = weightByValue ? hwValue : weightLayer ? hwLayer : hwOne;
  std::vector<double> hits(static_cast<size_t>(bins) * kHitRows, 0.0);
  auto binColumn = [&](size_t x, double* into) {
    BinColumn(FData[x].data(), weightLayer ? weightLayer->FData[x].data() : nullptr, FData[x].size(), weighting,
              FHistoMin, FHistoMax, bins, into);
  };
  const auto columns = static_cast<int64_t>(FData.size());
  if (weighting == hwOne && int64_t{FWidth} * FHeight >= kSideBySidePixels) {
    // Unweighted hits are counts, whole numbers that add up exactly in any order: the columns
    // of a large layer are binned side by side, each worker into hits of its own.
    std::vector<std::vector<double>> own(static_cast<size_t>(ParallelWorkers(columns)),
                                         std::vector<double>(hits.size(), 0.0));
    ParallelFor(columns, [&](int64_t x, int32_t slot) {
      binColumn(static_cast<size_t>(x), own[static_cast<size_t>(slot)].data());
    });
    for (const std::vector<double>& part : own)
      for (size_t i = 0; i < hits.size(); ++i) hits[i] += part[i];
  } else {
    for (size_t x = 0; x < FData.size(); ++x) binColumn(x, hits.data());
  }
  for (int32_t row = 1; row < kHitRows; ++row)
    for (int32_t b = 0; b < bins; ++b)
      hits[static_cast<size_t>(b)] += hits[static_cast<size_t>(row * bins + b)];
  double* histogram = FHistogram.data();
  for (int32_t b = 0; b < bins; ++b) {
    const double weight = hits[static_cast<size_t>(b)];
    if (weight == 0) continue;
    for (int32_t i = std::max(b - 2, 0); i <= std::min(b + 2, bins - 1); ++i) histogram[i] += weight;
  }

  // Logarithmic scale: the fullest bin becomes 1.
  double fullest = 0;
  for (int32_t b = 0; b < bins; ++b) fullest = std::max(fullest, histogram[b]);
  if (fullest <= kTiny) return;
  for (int32_t b = 0; b < bins; ++b) {
    const double argument = histogram[b] / fullest * 1.718 + 1;
    if (argument > kTiny) histogram[b] = std::log(argument);
  }
}

}  // namespace vsk

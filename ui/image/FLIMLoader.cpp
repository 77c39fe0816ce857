#include "ui/image/FLIMLoader.h"

#include <cxxabi.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <tuple>
#include <typeinfo>

#include "data/VMRRawDataFile.h"
#include "engine/FastLifetime.h"
#include "engine/SDVRLoader.h"
#include "foundation/Logging.h"
#include "foundation/WorkerPool.h"
#include "ui/image/GPUColoring.h"
#include "ui/image/ImageFrames.h"
#include "ui/image/ImageLayer.h"
#include "ui/image/ImagingHelperFunctions.h"

namespace vsk {

namespace {

constexpr size_t kBins = kOFBHistogramBins;
constexpr int64_t kReducedStatPhotons = 1000000;

TSDVRLoader* LoaderOf(const TFrameNrSDVR* entry) {
  if (!entry || !entry->SDVRFile) return nullptr;
  // A file that did not open has no decays to read.
  auto* loader = dynamic_cast<TSDVRLoader*>(entry->SDVRFile->GetSDVR());
  return loader && loader->IsValidFile() ? loader : nullptr;
}

// The 32-bit generator of the reproducible pixel sample.
struct TSampleRandom {
  uint32_t State;
  uint32_t Below(uint32_t range) {
    State = State * 134775813u + 1u;
    return static_cast<uint32_t>((uint64_t{State} * range) >> 32);
  }
};

// The class name of an exception as written in the source.
std::string ClassNameOf(const std::exception& e) {
  int status = 0;
  char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
  std::string text = status == 0 && name ? name : typeid(e).name();
  std::free(name);
  return text;
}

// Columns per worker where row-major staging goes into a layer's columns: together they read
// whole cache lines of the staging.
constexpr int64_t kStagedColumns = 16;

// The layer must hold X columns of Y values before the lines add to it.
void FitLayer(TImageLayer* layer, int32_t X, int32_t Y) {
  if (layer && (layer->Width() != X || layer->Height() != Y)) layer->SetDataLength(X, Y);
}

}  // namespace

int32_t GetTimeZeroPos(std::span<const int32_t> decay, std::span<const int32_t> binWidths, bool rising) {
  const size_t n = std::min(decay.size(), binWidths.size());
  if (n == 0) return 0;
  std::vector<double> d(n);
  for (size_t i = 0; i < n; ++i)
    d[i] = static_cast<double>(decay[i]) / (binWidths[i] == 0 ? 1 : binWidths[i]);
  size_t p = 0;
  double max = d[0];
  double min = 0;
  bool anyPositive = false;
  for (size_t i = 0; i < n; ++i) {
    if (d[i] > max) {
      max = d[i];
      p = i;
    }
    if (d[i] > 0 && (!anyPositive || d[i] < min)) {
      min = d[i];
      anyPositive = true;
    }
  }
  // Halfway between the background and the peak, as the live fast-lifetime view takes it.
  const double level = min + (max - min) / 2;
  if (!rising) {
    for (size_t i = p + 1; i-- > 0;)
      if (d[i] < level) return static_cast<int32_t>(i);
    return 0;
  }
  for (size_t i = p; i < n; ++i)
    if (d[i] < level) return static_cast<int32_t>(i);
  return static_cast<int32_t>(p);
}

std::vector<std::vector<uint8_t>> MarkStatPixels(int32_t X, int32_t Y, int64_t photons, int64_t& marked) {
  X = std::max(X, 0);
  Y = std::max(Y, 0);
  std::vector<std::vector<uint8_t>> mask(static_cast<size_t>(Y),
                                         std::vector<uint8_t>(static_cast<size_t>(X), 0));
  const double all = static_cast<double>(X) * Y;
  const double wanted = std::nearbyint(static_cast<double>(Y) * kReducedStatPhotons * X /
                                       static_cast<double>(std::max<int64_t>(photons, 1)));
  if (wanted > 0.1 * all) {
    for (auto& line : mask) std::fill(line.begin(), line.end(), uint8_t{1});
    marked = static_cast<int64_t>(all);
    return mask;
  }
  marked = static_cast<int64_t>(wanted);
  TSampleRandom random{10};
  for (int64_t i = 0; i < marked; ++i) {
    for (;;) {
      const uint32_t x = random.Below(static_cast<uint32_t>(X));
      const uint32_t y = random.Below(static_cast<uint32_t>(Y));
      uint8_t& cell = mask[y][x];
      if (cell) continue;
      cell = 1;
      break;
    }
  }
  return mask;
}

TFLIMLoader::TFLIMLoader(TFLIMLoaderJob* job) : FJob(job) {}

TFLIMLoader::~TFLIMLoader() {
  Terminate();
  WaitFor();
}

void TFLIMLoader::Start() {
  if (FThread.joinable()) return;
  {
    std::lock_guard lock(FDoneLock);
    FDone = false;
  }
  FThread = std::thread([this] {
    Execute();
    std::lock_guard lock(FDoneLock);
    FDone = true;
    FDoneEvent.notify_all();
  });
}

void TFLIMLoader::WaitFor() {
  if (FThread.joinable()) FThread.join();
}

bool TFLIMLoader::WaitUntilDone(std::chrono::milliseconds timeout) {
  if (!FThread.joinable()) return true;
  std::unique_lock lock(FDoneLock);
  return FDoneEvent.wait_for(lock, timeout, [this] { return FDone; });
}

int32_t TFLIMLoader::GetProgress() const {
  const int32_t total = std::max(FProgstepsTotal.load(), 1);
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(FProgstep.load()) / total * 100.0));
}

void TFLIMLoader::Fail(std::string text) {
  if (IsDebugLevel()) LogDebug(GUILogSource(), text);
  FLastError = std::move(text);
}

bool TFLIMLoader::SanityChecks() {
  if (!FJob) {
    Fail("FLIMLoader started without job");
    return false;
  }
  if (!FJob->CheckSettings()) {
    Fail("Job invalid: " + FJob->LastError());
    return false;
  }
  TSDVRLoader* first = LoaderOf(FJob->GetFrSDVR(0));
  if (!first) {
    Fail("Missing sdvr file or loader");
    return false;
  }
  for (int32_t i = 1; i < FJob->GetNumFrSDVR(); ++i) {
    TSDVRLoader* loader = LoaderOf(FJob->GetFrSDVR(i));
    if (!loader) {
      Fail("Missing sdvr file or loader");
      return false;
    }
    if (loader->ImageSize().cx != first->ImageSize().cx || loader->ImageSize().cy != first->ImageSize().cy) {
      Fail("The number of x and/or y pixels differ between sdvr files");
      return false;
    }
  }
  return true;
}

void TFLIMLoader::Execute() {
  pthread_setname_np(pthread_self(), "FLIMLoader");
  try {
    if (SanityChecks()) RunJob();
  } catch (const std::exception& e) {
    ExceptionToLog("FLIMLoader aborted with an exception", e);
    FLastError = "FLIMLoader aborted with an exception: " + ClassNameOf(e) + " " + e.what();
  }
}

void TFLIMLoader::RunJob() {
  TSDVRLoader* first = LoaderOf(FJob->GetFrSDVR(0));
  const int32_t X = first->ImageSize().cx;
  const int32_t Y = first->ImageSize().cy;
  const double R = first->DecayResolution();
  const size_t nb = std::min(kBins, first->BinStarts().size());
  // Bins made from a measured decay begin with two wide ones before the response's rise: their
  // photons are those of the pulses before, which the fast lifetime counts one window later, in
  // a window from the rise's start round to it. A response late in the window then keeps long
  // lifetimes' means apart, where in the window from 0 their photons before the response pulled
  // them back.
  const std::vector<int32_t>& widths = first->BinWidths();
  const bool wrapFirstTwo = nb > 2 && widths[0] > widths[2] && widths[1] > widths[2];
  // The window the decays repeat in, in decay bins: the laser's period where the file tells it
  // (the bins may end short of it, as where the unit's range does), in a run of interleaved
  // excitation one PIE window of it (each one laser's, its bins spanning that window), else the
  // bins' span.
  int64_t span = 0;
  for (size_t k = 0; k < nb; ++k) span += widths[k];
  const int64_t pieWindows =
      std::max<int64_t>(first->HeaderEntries().GetEntryValueAsInt("PIENumPIEWindows", -1, 1), 1);
  const double windowBins = first->SyncRate() > 0 && R > 0
                                ? 1 / first->SyncRate() / R / static_cast<double>(pieWindows)
                                : static_cast<double>(span);
  const int64_t wrap = wrapFirstTwo ? std::llround(windowBins) : 0;
  const int64_t windowStart = wrapFirstTwo ? first->BinStarts()[2] : 0;
  // Each bin's centre, the two wide ones one window later: where the pixels' means and the table
  // that turns them into lifetimes both place its photons.
  std::array<double, kBins> binTime{};
  for (size_t k = 0; k < nb; ++k) binTime[k] = first->BinStarts()[k] + widths[k] / 2.0 + (k < 2 ? wrap : 0);
  // Twice the bins' centres are whole numbers (the loader keeps starts and widths whole, at
  // least 0 and bounded), so a pixel's time-weighted sum is exact in integers, the same as in
  // float64, without a float64 add chain per bin.
  std::array<uint32_t, kBins> twiceBinTime{};
  for (size_t k = 0; k < nb; ++k) twiceBinTime[k] = static_cast<uint32_t>(2 * binTime[k]);

  auto* ismJob = dynamic_cast<TFLJobISM*>(FJob);
  const TFLIMLoaderTasks tasks = FJob->JobTasks();
  const bool keepOFB = tasks.Contains(fltCalcOFB);
  const bool needOFB = keepOFB || FIsTailFit;
  TImageLayer* intLayer = FJob->IntImgLayer();
  TImageLayer* fastLayer = FJob->FastLTImgLayer();
  TImageLayer* confLayer = ismJob ? ismJob->ConfImgLayer() : nullptr;
  // New layers are made side by side: touching fresh memory is most of it.
  TImageLayer* const layers[] = {intLayer, fastLayer, confLayer};
  ParallelFor(confLayer ? 3 : 2, [&](int64_t i, int32_t) { FitLayer(layers[i], X, Y); });

  std::vector<std::array<int64_t, kBins>> lineDecay(static_cast<size_t>(Y), std::array<int64_t, kBins>{});
  std::vector<int64_t> lineCounts(static_cast<size_t>(Y), 0);
  TOFBHistoMatrix matrix;
  if (needOFB) matrix.Assign(Y, X);
  std::vector<float> redDecay;
  if (tasks.Contains(fltCalcReducedStats)) redDecay.assign(kBins, 0.0f);

  const int32_t channels = ismJob ? kISMElements : 1;
  const int32_t entries = FJob->GetNumFrSDVR();
  FProgstepsTotal = std::max(entries * Y * channels, 1);
  FProgstep = 0;
  FSaturated = false;

  // One line and one word buffer per worker, kept over the lines and entries.
  std::vector<THistogramLine> buffers(static_cast<size_t>(ParallelWorkers(Y)));
  std::vector<std::vector<uint16_t>> words(buffers.size());
  TSingleMatrix& intData = intLayer->Data();
  TSingleMatrix& fastData = fastLayer->Data();

  // Adds one pixel's decay to line `ty`, pixel `tx` of the sums. Every bin is added, empty or
  // not: a test per bin costs more in mispredictions than the adds.
  auto addPixel = [&](const THistogram& pixel, int32_t tx, int32_t ty, int64_t& n, double& s) {
    int64_t* sum = lineDecay[static_cast<size_t>(ty)].data();
    const uint32_t* c = pixel.Data.data();
    const uint32_t* tw = twiceBinTime.data();
    // A copy the stores to `sum` cannot change: read through the capture, the bound would be
    // loaded again after every store.
    const size_t bins = nb;
    uint64_t count = 0, weighted = 0;
    for (size_t k = 0; k < bins; ++k) {
      sum[k] += c[k];
      count += c[k];
      weighted += uint64_t{c[k]} * uint64_t{tw[k]};
    }
    n += static_cast<int64_t>(count);
    s += static_cast<double>(weighted) * 0.5;
    if (needOFB && matrix.Add(static_cast<size_t>(ty), static_cast<size_t>(tx), c, bins))
      FSaturated.store(true, std::memory_order_relaxed);
  };

  // Without ISM the lines' sums go to row-major staging first and into the layers' columns
  // after each entry, a block of columns per worker: neighbouring lines run on different
  // workers, and writing them straight into the columns would have them share every cache
  // line. The last entry's sums go in with the final pass over the pixels.
  std::vector<float> stagedInt, stagedFast;
  bool staged = false;
  if (!ismJob) {
    stagedInt.assign(static_cast<size_t>(X) * static_cast<size_t>(Y), 0.0f);
    stagedFast.assign(stagedInt.size(), 0.0f);
    for (int32_t e = 0; e < entries && !Terminated(); ++e) {
      const TFrameNrSDVR* entry = FJob->GetFrSDVR(e);
      TSDVRLoader* loader = LoaderOf(entry);
      ParallelFor(Y, [&](int64_t y64, int32_t slot) {
        if (Terminated()) return;
        const auto y = static_cast<int32_t>(y64);
        THistogramLine& line = buffers[static_cast<size_t>(slot)];
        // A line that cannot be read still counts as done: the window waits for 100 %.
        if (!loader->GetLineDecay(entry->FrameNr, y, FJob->LogChs(), line,
                                  words[static_cast<size_t>(slot)])) {
          FProgstep.fetch_add(1);
          return;
        }
        int64_t lineTotal = 0;
        const int32_t pixels = std::min<int32_t>(X, static_cast<int32_t>(line.size()));
        for (int32_t x = 0; x < pixels; ++x) {
          if (Terminated()) return;
          int64_t n = 0;
          double s = 0;
          addPixel(line[static_cast<size_t>(x)], x, y, n, s);
          lineTotal += n;
          stagedInt[static_cast<size_t>(y) * static_cast<size_t>(X) + static_cast<size_t>(x)] =
              static_cast<float>(n);
          stagedFast[static_cast<size_t>(y) * static_cast<size_t>(X) + static_cast<size_t>(x)] =
              static_cast<float>(s);
        }
        lineCounts[static_cast<size_t>(y)] += lineTotal;
        FProgstep.fetch_add(1);
      });
      if (Terminated()) break;
      if (e + 1 == entries) {
        staged = true;
        break;
      }
      ParallelFor((X + kStagedColumns - 1) / kStagedColumns, [&](int64_t block, int32_t) {
        const auto x0 = static_cast<size_t>(block * kStagedColumns);
        const size_t x1 = std::min(x0 + kStagedColumns, static_cast<size_t>(X));
        for (size_t y = 0; y < static_cast<size_t>(Y); ++y) {
          const size_t row = y * static_cast<size_t>(X);
          for (size_t x = x0; x < x1; ++x) {
            intData[x][y] += stagedInt[row + x];
            fastData[x][y] += stagedFast[row + x];
          }
        }
      });
      // A line that was not read adds nothing at the next entry.
      std::fill(stagedInt.begin(), stagedInt.end(), 0.0f);
      std::fill(stagedFast.begin(), stagedFast.end(), 0.0f);
    }
  } else {
    const TRAShiftVec shifts = ismJob->RAVector();
    TInt643DMatrix ismIntensity;
    const bool keepISM = tasks.Contains(fltCalcISMIntensity);
    if (keepISM)
      ismIntensity.assign(kISMElements,
                          std::vector<std::vector<int64_t>>(static_cast<size_t>(X),
                                                            std::vector<int64_t>(static_cast<size_t>(Y), 0)));
    TSingleMatrix& confData = confLayer->Data();
    for (int32_t k = 0; k < kISMElements && !Terminated(); ++k) {
      const int32_t ch = ((ismJob->FirstISMChannel() + k - 1) % 256 + 256) % 256;
      if (!FJob->LogChs().test(static_cast<size_t>(ch))) {
        // A finished run shows 100 % whatever elements it left out.
        FProgstep.fetch_add(entries * Y);
        continue;
      }
      const TRAShiftPoint shift = shifts[static_cast<size_t>(ch)];
      for (int32_t e = 0; e < entries && !Terminated(); ++e) {
        const TFrameNrSDVR* entry = FJob->GetFrSDVR(e);
        TSDVRLoader* loader = LoaderOf(entry);
        ParallelFor(Y, [&](int64_t y64, int32_t slot) {
          if (Terminated()) return;
          const auto y = static_cast<int32_t>(y64);
          const int32_t ty = y + shift.Y;
          const bool lineValid = ty >= 0 && ty < Y;
          THistogramLine& line = buffers[static_cast<size_t>(slot)];
          TChannelSet one;
          one.set(static_cast<size_t>(ch));
          if (!loader->GetLineDecay(entry->FrameNr, y, one, line, words[static_cast<size_t>(slot)])) {
            FProgstep.fetch_add(1);
            return;
          }
          int64_t lineTotal = 0;
          const int32_t pixels = std::min<int32_t>(X, static_cast<int32_t>(line.size()));
          for (int32_t x = 0; x < pixels; ++x) {
            if (Terminated()) return;
            const THistogram& pixel = line[static_cast<size_t>(x)];
            const int32_t tx = x + shift.X;
            int64_t total = 0;
            for (size_t b = 0; b < nb; ++b) total += pixel.Data[b];
            if (lineValid && tx >= 0 && tx < X) {
              int64_t n = 0;
              double s = 0;
              addPixel(pixel, tx, ty, n, s);
              lineTotal += n;
              intData[static_cast<size_t>(tx)][static_cast<size_t>(ty)] += static_cast<float>(n);
              fastData[static_cast<size_t>(tx)][static_cast<size_t>(ty)] += static_cast<float>(s);
            }
            if (keepISM)
              ismIntensity[static_cast<size_t>(k)][static_cast<size_t>(x)][static_cast<size_t>(y)] += total;
            confData[static_cast<size_t>(x)][static_cast<size_t>(y)] += static_cast<float>(total);
          }
          if (lineValid) lineCounts[static_cast<size_t>(ty)] += lineTotal;
          FProgstep.fetch_add(1);
        });
      }
    }
    if (keepISM && !Terminated()) ismJob->ISMIntensity() = std::move(ismIntensity);
  }

  std::vector<int32_t> overall(kBins, 0);
  for (const auto& sum : lineDecay)
    for (size_t k = 0; k < kBins; ++k) overall[k] += static_cast<int32_t>(sum[k]);

  if (tasks.Contains(fltCalcReducedStats) && !CalcReducedStatsDecays(lineCounts, X, Y, matrix, redDecay)) {
    FLastError = "TFLIMLoader.RunJob: Could not calculate reduced stat decays.";
    redDecay.clear();
  }
  if (FSaturated)
    LogWarn(GUILogSource(), "TFLIMLoader: a per-pixel decay bin exceeded 65535 counts and was saturated");
  if (Terminated()) return;

  const int32_t z = std::min<int32_t>(GetTimeZeroPos(overall, std::span(widths).first(nb), FIsTailFit),
                                      static_cast<int32_t>(nb) - 1);
  const auto t0 =
      nb > 0 ? static_cast<float>(
                   (first->BinStarts()[static_cast<size_t>(z)] + widths[static_cast<size_t>(z)] / 2.0) * R)
             : 0.0f;
  // The fast lifetime: the mean arrival time after the response's centre, corrected for the
  // window (its photons of earlier pulses and those it cuts off) and for the photons that arrive
  // evenly over it; the response from the decay of all pixels, its bins in the window's order and
  // the table of means from the bins where their photons lie (a gap before the two wide ones
  // where the bins end short of the window).
  const double windowStartTime = static_cast<double>(windowStart) * R, window = windowBins * R;
  const auto storedBin = [&](size_t i) { return wrapFirstTwo ? (i + 2) % nb : i; };
  const auto inWindow = [&](const auto& Decay) {
    std::vector<double> counts(nb);
    for (size_t i = 0; i < nb; ++i) counts[i] = Decay[storedBin(i)];
    return counts;
  };
  std::vector<double> from, to;
  for (size_t i = 0; i < nb; ++i) {
    const size_t k = storedBin(i);
    // Whole numbers of decay bins until here: a bin ends exactly where the next one starts.
    from.push_back((binTime[k] - widths[k] / 2.0 - static_cast<double>(windowStart)) * R);
    to.push_back((binTime[k] + widths[k] / 2.0 - static_cast<double>(windowStart)) * R);
  }
  TBinnedFastLifetime lifetimeOf(inWindow(overall).data(), from.data(), to.data(), nb, window);
  // The share of the photons spread evenly over the period (dark counts, afterpulses): told best by
  // the pixels whose decays end soonest, where no lifetime as long as a good part of the period
  // can stand in for them (in the decay of all pixels one can), and afterpulses are the same share
  // of every pixel's photons. Those pixels hold nine tenths of their photons or more near the
  // response (a pixel's one or two evenly spread photons hardly change that share; picked by their
  // means, or by the rank of that share, the pixels with fewest of them would tell too few). Where
  // there are none, the decay of all pixels may tell it.
  if (needOFB && !FIsTailFit && nb > 0) {
    const double zero = windowStartTime + lifetimeOf.Whole().Zero();
    const double nearEnd = zero + std::max(1.5e-9, 0.05 * lifetimeOf.Whole().Period());
    std::vector<uint8_t> nearBin(nb, 0);
    for (size_t k = 0; k < nb; ++k) {
      const double start = binTime[k] * R - widths[k] * R / 2, end = start + widths[k] * R;
      nearBin[k] = end > zero - 0.5e-9 && start < nearEnd;
    }
    // Per lit pixel its photons and their share near the response.
    std::vector<std::tuple<double, double, size_t>> lit;
    double photons = 0;
    for (size_t i = 0; i < matrix.size() * matrix.Pixels(); ++i) {
      const TOFBCounts h = matrix.Counts(i);
      double n = 0, near = 0;
      for (size_t k = 0; k < nb; ++k) {
        n += h[k];
        near += nearBin[k] ? h[k] : 0;
      }
      if (n <= 0) continue;
      photons += n;
      lit.emplace_back(n, near / n, i);
    }
    // Of those with half the mean photons or more.
    std::vector<double> soonest(nb, 0.0);
    for (const auto& [n, share, i] : lit)
      if (share >= 0.9 && n >= 0.5 * photons / static_cast<double>(lit.size())) {
        const TOFBCounts h = matrix.Counts(i);
        for (size_t k = 0; k < nb; ++k) soonest[k] += h[k];
      }
    lifetimeOf.SetFlatShare(lifetimeOf.ResponseOf(inWindow(soonest).data(), 0.25).FlatShare);
  }
  // The counts of each pixel's windowed mean come from its stored decay; without it, and for a
  // saturated pixel, the mean over the whole window.
  std::array<uint8_t, kBins> counted{};
  for (size_t i = 0; i < nb; ++i) counted[storedBin(i)] = lifetimeOf.Counts(i);
  const bool windowed = needOFB && !FIsTailFit && lifetimeOf.Windowed();
  // One pass over the pixels, a block of columns per worker (on one thread it would take a
  // good part of the job's time): the last entry's sums, then the lifetime from the sums and
  // time zero. The block's columns read the same lines of the row-major staging.
  ParallelFor((X + kStagedColumns - 1) / kStagedColumns, [&](int64_t block, int32_t) {
    for (int64_t x = block * kStagedColumns; x < std::min<int64_t>((block + 1) * kStagedColumns, X); ++x)
      for (int32_t y = 0; y < Y; ++y) {
        float& fast = fastData[static_cast<size_t>(x)][static_cast<size_t>(y)];
        float& intensity = intData[static_cast<size_t>(x)][static_cast<size_t>(y)];
        if (staged) {
          const size_t at = static_cast<size_t>(y) * static_cast<size_t>(X) + static_cast<size_t>(x);
          intensity += stagedInt[at];
          fast += stagedFast[at];
        }
        if (FIsTailFit) {
          const TOFBCounts h = matrix.Counts(static_cast<size_t>(y), static_cast<size_t>(x));
          double C = 0, T = 0;
          for (int32_t k = 0; k <= z; ++k) {
            C += h[static_cast<size_t>(k)];
            T += h[static_cast<size_t>(k)] * binTime[static_cast<size_t>(k)];
          }
          const double count = intensity;
          fast = static_cast<float>(std::max(0.0, (fast - T) / std::max(count - C, 1.0) * R - t0));
        } else {
          uint64_t n = 0, weighted = 0;
          bool saturated = false;
          if (windowed && intensity > 0)
            matrix.Counts(static_cast<size_t>(y), static_cast<size_t>(x)).Visit([&](const auto* c) {
              for (size_t k = 0; k < nb; ++k) {
                const uint64_t v = counted[k] ? c[k] : 0;
                n += v;
                weighted += v * twiceBinTime[k];
                saturated |= v == 0xFFFF;
              }
            });
          if (saturated) n = 0;
          const double mean = intensity > 0 ? fast / intensity * R - windowStartTime : 0;
          const double countedMean =
              n > 0 ? static_cast<double>(weighted) * 0.5 / static_cast<double>(n) * R - windowStartTime : 0;
          fast = static_cast<float>(lifetimeOf(intensity, mean, static_cast<double>(n), countedMean));
        }
      }
  });
  // The layers' statistics do not depend on each other: worked out side by side, each as
  // it would be alone (each a pass over its pixels that would take a good part of the job).
  ParallelFor(confLayer ? 3 : 2, [&](int64_t i, int32_t) { layers[i]->UpdateStats(nullptr, nullptr); });

  FJob->OrgDecay() = std::move(overall);
  FJob->RedDecay() = std::move(redDecay);
  if (keepOFB)
    FJob->OFBMatrix() = std::move(matrix);
  else
    FJob->OFBMatrix().clear();

  if (tasks.Contains(fltReadSeriesParam)) {
    LoadSDVRSeriesParameter(intLayer, FJob->GetFrSDVR(0)->SDVRFile);
    fastLayer->SetSeriesParameter(intLayer->SeriesParameter());
    if (confLayer) confLayer->SetSeriesParameter(intLayer->SeriesParameter());
  }
  if (tasks.Contains(fltMakeBmp) && FJob->CreateBmpMemory()) MakeBitmap();
}

bool TFLIMLoader::CalcReducedStatsDecays(std::span<const int64_t> countsPerLine, int32_t X, int32_t Y,
                                         const TOFBHistoMatrix& matrix, std::vector<float>& decay) {
  decay.clear();
  if (matrix.empty() || matrix.Pixels() == 0) return false;
  if (X == 0) X = static_cast<int32_t>(matrix.Pixels());
  if (Y == 0) Y = static_cast<int32_t>(matrix.size());
  if (static_cast<int64_t>(countsPerLine.size()) != Y || static_cast<size_t>(Y) > matrix.size()) return false;
  int64_t photons = 0;
  for (int64_t c : countsPerLine) photons += c;
  int64_t marked = 0;
  const std::vector<std::vector<uint8_t>> mask = MarkStatPixels(X, Y, std::max<int64_t>(photons, 1), marked);
  std::vector<std::array<int64_t, kBins>> sums(static_cast<size_t>(Y), std::array<int64_t, kBins>{});
  ParallelFor(Y, [&](int64_t y, int32_t) {
    if (Terminated()) return;
    const auto& used = mask[static_cast<size_t>(y)];
    auto& sum = sums[static_cast<size_t>(y)];
    const size_t pixels = std::min(matrix.Pixels(), used.size());
    for (size_t x = 0; x < pixels; ++x)
      if (used[x])
        matrix.Counts(static_cast<size_t>(y), x).Visit([&sum](const auto* c) {
          for (size_t k = 0; k < kBins; ++k) sum[k] += c[k];
        });
  });
  decay.assign(kBins, 0.0f);
  for (const auto& sum : sums)
    for (size_t k = 0; k < kBins; ++k) decay[k] += static_cast<float>(sum[k]);
  return true;
}

void TFLIMLoader::MakeBitmap() {
  if (Terminated() || !FJob) return;
  TImageLayer* intLayer = FJob->IntImgLayer();
  TImageLayer* fastLayer = FJob->FastLTImgLayer();
  if (intLayer->ImageLayerKind() != ilkIntensity || fastLayer->ImageLayerKind() != ilkRainbow) {
    FLastError = "The input image layers have wrong image layer kind properties to make a bitmap.";
    return;
  }
  TImageFrame frame(false);
  frame.Add(intLayer);
  frame.Add(fastLayer);
  MakeColorsGPU(frame, FJob->IntBmpPntr(), FJob->FastLTBmpPntr(), {{0, 1.0, true}, {1, 1.0, true}}, {0, 1}, 0,
                0, 1);
}

}  // namespace vsk

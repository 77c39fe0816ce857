#include "fitting/pixel/PixelatedPhasor.h"

#include <pthread.h>

#include <immintrin.h>
#include <array>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <numbers>

#include "fitting/opencl/ProgramStore.h"
#include "fitting/pixel/PixelatedBaseFitter.h"
#include "foundation/WorkerPool.h"
#include "platform/TypeName.h"
#include "ui/image/ClampedValue.h"

namespace vsk {

namespace {

// The length of the phasor of photons spread evenly over a bin of `Width` channels, at `Omega`
// radians a channel: sin(x) / x of half the bin's phase. A bin as wide as a good part of the
// harmonic's period (the two before a late response) turns its photons' phasor by its centre and
// shortens it by this much; a narrow bin keeps it whole.
double EvenlyOverTheBin(double Omega, double Width) {
  const double x = 0.5 * Omega * Width;
  return std::abs(x) < 1e-4 ? 1 - x * x / 6 : std::sin(x) / x;
}

}  // namespace

TTailPhasor::TTailPhasor(double Omega, double W0, double W1) {
  const double w = W0 + W1;
  // The per-photon phasor of A exp(-k t) over [0, w), multiplied through by exp(k w) where k < 0
  // so that nothing overflows; k = 0 is the even spread.
  const auto phasor = [&](double k) {
    const std::complex<double> c(-k, Omega);
    if (std::abs(k) * w < 1e-9)
      return Omega * w < 1e-9 ? std::complex<double>(1) : (std::exp(c * w) - 1.0) / (c * w);
    if (k > 0) return (1.0 - std::exp(c * w)) / -c / (-std::expm1(-k * w) / k);
    return (std::polar(1.0, Omega * w) - std::exp(k * w)) / c / (-std::expm1(k * w) / -k);
  };
  // ln(N0 / N1) of that exponential: increasing in k, ln(W0 / W1) at 0.
  const auto logRatio = [&](double k) {
    if (std::abs(k) * std::max(W0, W1) < 1e-12) return std::log(W0 / W1);
    return std::log(std::expm1(k * W0) / k) - std::log(-std::expm1(-k * W1) / k);
  };
  const double steepest = 60 / std::max(std::min(W0, W1), 1e-300);
  for (int32_t j = 0; j <= kIntervals; ++j) {
    std::complex<double> z = 1;
    if (W0 > 0 && W1 > 0) {
      const double x = -kRange + 2.0 * kRange * j / kIntervals;
      double lo = -steepest, hi = steepest;
      for (int32_t i = 0; i < 40; ++i) (logRatio(0.5 * (lo + hi)) < x ? lo : hi) = 0.5 * (lo + hi);
      z = phasor(0.5 * (lo + hi));
    } else if (w > 0) {
      z = phasor(0);
    }
    FTable[2 * j] = static_cast<float>(z.real());
    FTable[2 * j + 1] = static_cast<float>(z.imag());
  }
}

void TPhasorInit::IRFSmartCalculation(int32_t syncInChannels, int32_t harmonics) {
  FIRFangle = 0;
  FIRFlength = 0;
  const size_t n = FBinWidth.size();
  if (FIRF.size() < n) return;
  double a = 0;
  for (size_t i = 0; i < n; ++i) a += FIRF[i];
  if (a <= 0.001) a = 0.001;
  const double period = syncInChannels >= 2 ? syncInChannels : 1;
  double g = 0, s = 0, start = 0;
  const double omega = harmonics * 2 * std::numbers::pi / period;
  for (size_t i = 0; i < n; ++i) {
    const double t = start + FBinWidth[i] / 2.0;
    start += FBinWidth[i];
    const double phi = omega * t, spread = EvenlyOverTheBin(omega, FBinWidth[i]);
    g += FIRF[i] * std::cos(phi) * spread;
    s += FIRF[i] * std::sin(phi) * spread;
  }
  FIRFangle = static_cast<float>(std::atan2(s / a, g / a));
  FIRFlength = static_cast<float>(std::sqrt((g / a) * (g / a) + (s / a) * (s / a)));
}

TPixelatedPhasor::TPixelatedPhasor(const TOneFrameBuffer* histogramCache, const std::vector<float>& irf,
                                   int32_t syncInChannel, std::string progBarTitle, bool withStopBtn,
                                   int32_t progPnlOpenAfter)
    : TProgressThread(std::move(progBarTitle), withStopBtn, progPnlOpenAfter),
      FPhasorInitialisation(std::make_unique<TPhasorInit>()),
      FHistogramCache(histogramCache) {
  FPhasorInitialisation->SetIRF(irf);
  FIRFData.PointBinning = 1;
  FIRFData.Harmonics = 1;
  FIRFData.SyncInChannels = syncInChannel;
  FIRFData.IRFisArray = 0;
  FIRFData.IRFangle = 0;
  FIRFData.IRFlength = 0;
}

TPixelatedPhasor::~TPixelatedPhasor() {
  WaitFor();
}

void TPixelatedPhasor::SetOutputLayer(int32_t i, TImageLayer* layer) {
  if (i >= 0 && i < OutputLayerCount()) {
    (void)FOutputLayers[static_cast<size_t>(i)].release();  // back to the caller
    FOutputLayers[static_cast<size_t>(i)].reset(layer);
  } else {
    FOutputLayers.emplace_back(layer);
  }
}

TImageLayer* TPixelatedPhasor::GetOutputLayer(int32_t i) const {
  return i >= 0 && i < OutputLayerCount() ? FOutputLayers[static_cast<size_t>(i)].get() : nullptr;
}

void TPixelatedPhasor::ClearOutputLayers() {
  for (auto& layer : FOutputLayers) (void)layer.release();
  FOutputLayers.clear();
}

void TPixelatedPhasor::PhasorFinished() {
  if (FOnPhasorEnd) FOnPhasorEnd(this);
}

// The processor is asked at the first call, not by the loader: a resolver the loader runs comes
// before the sanitizers' run-time is set up.
TPixelatedPhasor::TSumsPath TPixelatedPhasor::BestSumsPath() {
  static const TSumsPath best = __builtin_cpu_supports("avx512vnni") && __builtin_cpu_supports("avx512bw") &&
                                        __builtin_cpu_supports("avx512dq")
                                    ? spVNNI
                                : __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? spAVX2
                                                                                                  : spPlain;
  return best;
}

void TPixelatedPhasor::Execute() {
  pthread_setname_np(pthread_self(), "PixelatedPhasor");
  Run();
}

bool TPixelatedPhasor::CheckInput() {
  auto fail = [](const char* text) {
    GPULog(gsError, text);
    return false;
  };
  if (!FHistogramCache) return fail("PhasorAnalyse: HistogramCache is missing.");
  if (FHistogramCache->Binning().size() != static_cast<size_t>(kNumBin))
    return fail("PhasorAnalyse: wrong Binning.");
  if (FIRFData.SyncInChannels <= 0) return fail("Phasor: No SYNC");
  if (FRoute != prHost && !OpenCLDevice()) return fail("PhasorAnalyse: OpenCL device is not initialized.");
  if (FHistogramCache->PixX() < 1 || FHistogramCache->PixY() < 1) return fail("Phasor: PixX <= 0");
  // Per-pixel IRFs are read at the image's pixels: a buffer of another size would be read beyond.
  if (FIRFData.IRFisArray > 0 && (!FIRFCache || FIRFCache->PixX() != FHistogramCache->PixX() ||
                                  FIRFCache->PixY() != FHistogramCache->PixY()))
    return fail("Phasor: IRFCache does not match the image.");
  return true;
}

bool TPixelatedPhasor::OnHost() const {
  return FRoute == prHost || (FRoute == prAutomatic && OpenCLDevice() && OpenCLDevice()->Info().IsCPU);
}

void TPixelatedPhasor::Run() {
  FSucceeded = false;
  FRanOnHost = false;
  FBlockStarts.clear();
  if (!CheckInput()) return;
  // Asked to end before its program is built (the session ends): a build takes seconds.
  if (Terminated()) {
    GPULog(gsInfo, "Phasor: terminated before its set-up");
    return;
  }
  FIRFData.NumBin = kNumBin;
  FPhasorInitialisation->SetBinWidth(FHistogramCache->Binning());
  FPhasorInitialisation->IRFSmartCalculation(FIRFData.SyncInChannels, FIRFData.Harmonics);
  FIRFData.IRFangle = FPhasorInitialisation->IRFangle();
  FIRFData.IRFlength = FPhasorInitialisation->IRFlength();
  // A calibration by an IRF of length 0 divides by 0: the phasors stay uncalibrated instead.
  if (FIRFData.IRFisArray <= 0 && !(FIRFData.IRFlength > 0)) {
    GPULog(gsWarning, "Phasor: IRF without photons; the phasor is not calibrated.");
    FIRFData.IRFangle = 0;
    FIRFData.IRFlength = 1;
  }
  FRanOnHost = OnHost();
  try {
    if (FRanOnHost ? RunOnHost() : RunBlocks()) {
      FSucceeded = true;
      TPixelatedBaseFitter::CallInMainThread([this] { PhasorFinished(); });
    }
  } catch (const std::exception& e) {
    GPULog(gsError, "Exception in PhasorAnalysis: " + ExceptionClassName(e) + ": " + e.what());
  }
}

namespace {

// The host side of a block's counts, the memory of its device buffer: page-aligned, as a device
// that shares the host's memory takes a buffer over it as it stands only when it is aligned (it
// copies it otherwise), and left uninitialised, as every block overwrites what it uses.
class TStagedCounts {
 public:
  void Allocate(size_t count) {
    FData.reset(static_cast<int32_t*>(::operator new[](count * sizeof(int32_t), kAlignment)));
    FSize = count;
  }
  int32_t* data() const { return FData.get(); }
  size_t size() const { return FSize; }

 private:
  static constexpr std::align_val_t kAlignment{4096};
  struct TFree {
    void operator()(int32_t* p) const { ::operator delete[](p, kAlignment); }
  };
  std::unique_ptr<int32_t[], TFree> FData;
  size_t FSize = 0;
};

// One of the sets of buffers the blocks take in turn, each on a queue of its own, so that the
// host fills the next blocks while the device computes earlier ones. A launch of at most 7000
// pixels is over within the time the host takes to fill and queue one, and each block waits on
// the way through the device's queues: with two sets the device idled most of the time, with
// eight the host no longer waits for it (about 3.5 MB of staging a set, twice that with
// per-pixel IRFs).
constexpr size_t kSlots = 8;
struct TPhasorSlot {
  std::unique_ptr<TCLCommandQueue> Queue;
  std::unique_ptr<TCLBuffer> Decays, IRFs, Controls, Sums, Results;
  // The first pass ("phasor" itself, or each pixel's sums when pooled) and the pooled second.
  std::unique_ptr<TCLKernel> Phasor, PooledSums;
  TPhasorIRFData Constants;            // written without waiting: stays untouched until the slot is collected
  TStagedCounts HostDecays, HostIRFs;  // the memory of Decays and IRFs
  std::vector<float> HostResults;
  // The staging as the host may fill it: mapped again as soon as a block is queued, so that the
  // wait for the mapping is the wait for the block.
  void* MappedDecays = nullptr;
  void* MappedIRFs = nullptr;
  bool Busy = false;
  int32_t First = 0, Above = 0, Lines = 0;
  std::chrono::steady_clock::time_point Started;

  TPhasorSlot() = default;
  TPhasorSlot(const TPhasorSlot&) = delete;
  TPhasorSlot& operator=(const TPhasorSlot&) = delete;
  // Every way out of a run ends here: nothing of the slot may still be mapped or in use.
  ~TPhasorSlot() {
    if (!Queue || !Queue->Valid()) return;
    if (MappedDecays) Queue->Handle.enqueueUnmapMemObject(Decays->Handle, MappedDecays);
    if (MappedIRFs) Queue->Handle.enqueueUnmapMemObject(IRFs->Handle, MappedIRFs);
    Queue->Handle.finish();
  }
  bool Map(bool irfs, size_t bytes, cl_bool wait) {
    auto map = [&](TCLBuffer& buffer) {
      void* p = Queue->Handle.enqueueMapBuffer(buffer.Handle, wait, CL_MAP_WRITE_INVALIDATE_REGION, 0, bytes,
                                               nullptr, nullptr, &Queue->Status);
      return Queue->Status == CL_SUCCESS ? p : nullptr;
    };
    MappedDecays = map(*Decays);
    if (MappedDecays && irfs) MappedIRFs = map(*IRFs);
    return MappedDecays && (!irfs || MappedIRFs);
  }
  bool Unmap() {
    Queue->Status = Queue->Handle.enqueueUnmapMemObject(Decays->Handle, MappedDecays);
    MappedDecays = nullptr;
    if (Queue->Status == CL_SUCCESS && MappedIRFs) {
      Queue->Status = Queue->Handle.enqueueUnmapMemObject(IRFs->Handle, MappedIRFs);
      MappedIRFs = nullptr;
    }
    return Queue->Status == CL_SUCCESS;
  }
};

// A block's records as 128 int32 counts per pixel, spread over the worker pool: a single thread
// converting the counts takes as long as the host's whole phasor. The records of consecutive
// lines lie one after another in the frame buffer.
void FillBlock(const TOneFrameBuffer& from, int32_t first, size_t items, int32_t* to) {
  constexpr size_t bins = TPixelatedPhasor::kNumBin;
  const TOFBHistoMatrix& decays = from.Decays();
  const size_t start = static_cast<size_t>(first) * static_cast<size_t>(from.PixX());
  TWorkerPool::Instance().ForRange(
      static_cast<int64_t>(items),
      [&decays, start, to](int64_t begin, int64_t end, int32_t) {
        int32_t* dst = to + static_cast<size_t>(begin) * bins;
        for (auto i = static_cast<size_t>(begin); i < static_cast<size_t>(end); ++i, dst += bins)
          decays.Counts(start + i).Visit([dst](const auto* counts) {
            for (size_t k = 0; k < bins; ++k) dst[k] = counts[k];
          });
      },
      256);
}

// The host's route. What every pixel of a run uses alike, as the kernel computes it in float:
// per bin the cosine and sine of its centre at the run's harmonic, of photons spread evenly over
// it (every bin of the period counts: the two before the response hold the photons of the pulses
// before, and a background even over the whole period only shortens the phasor), except for the
// two first bins, whose photons' phasor the tail's table gives; so that both routes give the same
// phasors up to the order of additions.
// The tail's table of a run: the last ones made, as the runs on an image take the same bins and
// harmonics again and again (a table takes about a millisecond).
std::shared_ptr<const TTailPhasor> TailPhasorOf(float Omega, int32_t W0, int32_t W1) {
  struct TMade {
    float Omega;
    int32_t W0, W1;
    std::shared_ptr<const TTailPhasor> Table;
  };
  static std::mutex lock;
  static std::array<TMade, 4> made{};
  static size_t next = 0;
  const std::lock_guard hold(lock);
  for (const TMade& m : made)
    if (m.Table && m.Omega == Omega && m.W0 == W0 && m.W1 == W1) return m.Table;
  TMade& m = made[next++ % made.size()];
  m = {Omega, W0, W1, std::make_shared<const TTailPhasor>(Omega, W0, W1)};
  return m.Table;
}

struct TPhasorSums;
struct TBinTables;
template <class TCount>
using TSumsOfPixels = void (*)(const TCount* decays, size_t count, const TBinTables& t, TPhasorSums* to);
// The sums' code for each width of the counts on a path.
void ChooseSums(TPixelatedPhasor::TSumsPath path, TSumsOfPixels<uint8_t>& narrow,
                TSumsOfPixels<uint16_t>& wide);

struct TBinTables {
  static constexpr size_t kBins = TPixelatedPhasor::kNumBin;
  // The integer sums' unit: a weight of 1 is 2^19.
  static constexpr float kFixedUnit = 1 << 19;
  alignas(64) float Cos[kBins];
  alignas(64) float Sin[kBins];
  // Cos and Sin in the integer sums' fixed point, w = round(2^19 x), as three signed digits of
  // base 256 that the byte products take: w = 65536 [0] + 256 [1] + [2], [0] within -8 .. 8 and
  // the others within -128 .. 127.
  alignas(64) int8_t FixedCos[3][kBins];
  alignas(64) int8_t FixedSin[3][kBins];
  std::shared_ptr<const TTailPhasor> TailTable;
  TSumsOfPixels<uint8_t> Narrow = nullptr;
  TSumsOfPixels<uint16_t> Wide = nullptr;
  TBinTables(const std::vector<int32_t>& widths, const TPhasorIRFData& c, TPixelatedPhasor::TSumsPath path)
      : TailTable(TailPhasorOf(Omega(c), widths[0], widths[1])) {
    const float omega = Omega(c);
    float start = 0;
    const auto fixed = [](float x, int8_t(&to)[3][kBins], size_t k) {
      auto w = static_cast<int32_t>(std::lrint(x * kFixedUnit));
      for (int32_t digit = 2; digit > 0; --digit) {
        to[digit][k] = static_cast<int8_t>(((w + 128) & 255) - 128);
        w = (w - to[digit][k]) / 256;
      }
      to[0][k] = static_cast<int8_t>(w);
    };
    for (size_t k = 0; k < kBins; ++k) {
      const float width = static_cast<float>(widths[k]);
      const float a = omega * (start + 0.5f * width);
      const float spread = static_cast<float>(EvenlyOverTheBin(omega, width));
      Cos[k] = k < 2 ? 0.0f : std::cos(a) * spread;
      Sin[k] = k < 2 ? 0.0f : std::sin(a) * spread;
      fixed(Cos[k], FixedCos, k);
      fixed(Sin[k], FixedSin, k);
      start += width;
    }
    ChooseSums(path, Narrow, Wide);
  }
  static float Omega(const TPhasorIRFData& c) {
    return 6.28318530717958647692f * static_cast<float>(c.Harmonics) / static_cast<float>(c.SyncInChannels);
  }
};
static_assert(TBinTables::kBins % 32 == 0);

// A pixel's sums: its photons, the cosine and sine sums of all but the two first bins, and the
// photons of those two. Left uninitialised, so that the image's arrays are first touched by the
// workers that fill them, not zeroed by one.
struct TPhasorSums {
  float I, G, S, N0, N1;
  TPhasorSums& operator+=(const TPhasorSums& o) {
    I += o.I;
    G += o.G;
    S += o.S;
    N0 += o.N0;
    N1 += o.N1;
    return *this;
  }
};

// Eight bins at a time, in float as the kernel sums them: the plain build for processors
// without AVX2.
using TFloat8 = float __attribute__((vector_size(32)));
using TCount8 = uint16_t __attribute__((vector_size(16)));

float Sum8(const TFloat8& v) {
  return ((v[0] + v[4]) + (v[2] + v[6])) + ((v[1] + v[5]) + (v[3] + v[7]));
}

// The counts of a pixel's decay lie one after the other, 8 or 16 bits each, and the pixels of a
// line too.
template <class TCount>
void SumsOfPixelsPlain(const TCount* decays, size_t count, const TBinTables& t, TPhasorSums* to) {
  for (size_t i = 0; i < count; ++i) {
    const TCount* d = decays + i * TBinTables::kBins;
    TFloat8 n{}, g{}, s{};
    for (size_t k = 0; k < TBinTables::kBins; k += 8) {
      TCount8 counts;
      TFloat8 cosine, sine;
      for (size_t j = 0; j < 8; ++j) counts[j] = d[k + j];
      std::memcpy(&cosine, t.Cos + k, sizeof cosine);
      std::memcpy(&sine, t.Sin + k, sizeof sine);
      const TFloat8 v = __builtin_convertvector(counts, TFloat8);
      n += v;
      g += v * cosine;
      s += v * sine;
    }
    to[i] = {Sum8(n), Sum8(g), Sum8(s), static_cast<float>(d[0]), static_cast<float>(d[1])};
  }
}

// With AVX2: each eight counts widened and converted by one instruction each and taken into the
// cosine and sine sums by a fused multiply-add each, in four sets of sums, so that the additions
// of one set do not wait on each other; the photons summed as integers.
__attribute__((target("avx2"))) inline __m256i EightCounts(const uint8_t* d) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d)));
}
__attribute__((target("avx2"))) inline __m256i EightCounts(const uint16_t* d) {
  return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d)));
}

template <class TCount>
__attribute__((target("avx2,fma"))) void SumsOfPixelsAVX2(const TCount* decays, size_t count,
                                                          const TBinTables& t, TPhasorSums* to) {
  for (size_t i = 0; i < count; ++i) {
    const TCount* d = decays + i * TBinTables::kBins;
    __m256 g[4], s[4];
    __m256i n[2];
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) g[j] = s[j] = _mm256_setzero_ps();
    n[0] = n[1] = _mm256_setzero_si256();
    // Unrolled whole, so that the sums stay in registers.
#pragma GCC unroll 4
    for (size_t k = 0; k < TBinTables::kBins; k += 32) {
#pragma GCC unroll 4
      for (int j = 0; j < 4; ++j) {
        const size_t at = k + 8 * static_cast<size_t>(j);
        const __m256i c = EightCounts(d + at);
        const __m256 v = _mm256_cvtepi32_ps(c);
        g[j] = _mm256_fmadd_ps(v, _mm256_load_ps(t.Cos + at), g[j]);
        s[j] = _mm256_fmadd_ps(v, _mm256_load_ps(t.Sin + at), s[j]);
        n[j & 1] = _mm256_add_epi32(n[j & 1], c);
      }
    }
    // (G, S) and the photons across the lanes.
    const __m256 gs = _mm256_hadd_ps(_mm256_add_ps(_mm256_add_ps(g[0], g[1]), _mm256_add_ps(g[2], g[3])),
                                     _mm256_add_ps(_mm256_add_ps(s[0], s[1]), _mm256_add_ps(s[2], s[3])));
    __m128 q = _mm_add_ps(_mm256_castps256_ps128(gs), _mm256_extractf128_ps(gs, 1));
    q = _mm_hadd_ps(q, q);
    const __m256i ns = _mm256_add_epi32(n[0], n[1]);
    __m128i m = _mm_add_epi32(_mm256_castsi256_si128(ns), _mm256_extracti128_si256(ns, 1));
    m = _mm_add_epi32(m, _mm_shuffle_epi32(m, 0x4e));
    m = _mm_add_epi32(m, _mm_shuffle_epi32(m, 0xb1));
    to[i] = {static_cast<float>(_mm_cvtsi128_si32(m)), _mm_cvtss_f32(q),
             _mm_cvtss_f32(_mm_shuffle_ps(q, q, 1)), static_cast<float>(d[0]), static_cast<float>(d[1])};
  }
}

// With AVX-512 VNNI, 8-bit counts only: the pixel's 128 counts in two registers, each multiplied
// by a digit of the fixed-point weights and added in fours into 16 lanes of 32-bit sums by one
// instruction, the three digits' sums shifted into place one after the other. Exact for every
// 8-bit count: a lane's sum stays within 8 bins x 255 x 2^19, the two halves' within 2^31. The
// lanes go to float only for the sums across them, where a pixel's sums reach 32,640 x 2^19.
#define VSK_VNNI __attribute__((target("avx512f,avx512bw,avx512dq,avx512vnni,avx2")))
// GCC 12 warns where its AVX-512 intrinsics, which start from an undefined vector, are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
VSK_VNNI inline __m512i WeightedCounts(__m512i c0, __m512i c1, const __m512i (&w)[3][2]) {
  __m512i x = _mm512_dpbusd_epi32(_mm512_dpbusd_epi32(_mm512_setzero_si512(), c0, w[0][0]), c1, w[0][1]);
  x = _mm512_dpbusd_epi32(_mm512_dpbusd_epi32(_mm512_slli_epi32(x, 8), c0, w[1][0]), c1, w[1][1]);
  return _mm512_dpbusd_epi32(_mm512_dpbusd_epi32(_mm512_slli_epi32(x, 8), c0, w[2][0]), c1, w[2][1]);
}
VSK_VNNI inline __m256 Halves(__m512i v) {
  return _mm256_cvtepi32_ps(_mm256_add_epi32(_mm512_castsi512_si256(v), _mm512_extracti32x8_epi32(v, 1)));
}

VSK_VNNI void SumsOfPixelsVNNI(const uint8_t* decays, size_t count, const TBinTables& t, TPhasorSums* to) {
  const __m512i ones = _mm512_set1_epi8(1);
  __m512i wc[3][2], ws[3][2];
  for (int p = 0; p < 3; ++p)
    for (int h = 0; h < 2; ++h) {
      wc[p][h] = _mm512_load_si512(t.FixedCos[p] + 64 * h);
      ws[p][h] = _mm512_load_si512(t.FixedSin[p] + 64 * h);
    }
  const __m128 unit = _mm_setr_ps(1 / TBinTables::kFixedUnit, 1 / TBinTables::kFixedUnit, 1, 1);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* d = decays + i * TBinTables::kBins;
    // The decays 16 pixels ahead: the sums take long enough that fewer of the frame's reads are
    // under way than the memory could serve.
    _mm_prefetch(reinterpret_cast<const char*>(d + 2048), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(d + 2048 + 64), _MM_HINT_T0);
    const __m512i c0 = _mm512_loadu_si512(d), c1 = _mm512_loadu_si512(d + 64);
    const __m256 n8 =
        Halves(_mm512_dpbusd_epi32(_mm512_dpbusd_epi32(_mm512_setzero_si512(), c0, ones), c1, ones));
    const __m256 g = Halves(WeightedCounts(c0, c1, wc)), s = Halves(WeightedCounts(c0, c1, ws));
    const __m256 h = _mm256_hadd_ps(_mm256_hadd_ps(g, s), _mm256_hadd_ps(n8, n8));
    // (G, S, photons, photons)
    const __m128 r = _mm_mul_ps(_mm_add_ps(_mm256_castps256_ps128(h), _mm256_extractf128_ps(h, 1)), unit);
    alignas(16) float v[4];
    _mm_store_ps(v, r);
    to[i] = {v[2], v[0], v[1], static_cast<float>(d[0]), static_cast<float>(d[1])};
  }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#undef VSK_VNNI

void ChooseSums(TPixelatedPhasor::TSumsPath path, TSumsOfPixels<uint8_t>& narrow,
                TSumsOfPixels<uint16_t>& wide) {
  const TPixelatedPhasor::TSumsPath best = std::min(path, TPixelatedPhasor::BestSumsPath());
  narrow = best == TPixelatedPhasor::spVNNI   ? SumsOfPixelsVNNI
           : best == TPixelatedPhasor::spAVX2 ? SumsOfPixelsAVX2<uint8_t>
                                              : SumsOfPixelsPlain<uint8_t>;
  wide = best >= TPixelatedPhasor::spAVX2 ? SumsOfPixelsAVX2<uint16_t> : SumsOfPixelsPlain<uint16_t>;
}

// The sums of `count` decays of a frame from pixel `first` on (line after line), each line's in
// the width it holds them.
void SumsOfDecays(const TOFBHistoMatrix& from, size_t first, size_t count, const TBinTables& t,
                  TPhasorSums* to) {
  const size_t pixels = from.Pixels();
  for (size_t done = 0; done < count;) {
    const size_t at = first + done, n = std::min(count - done, pixels - at % pixels);
    from.Counts(at).Visit([&](const auto* decays) {
      if constexpr (sizeof *decays == 1)
        t.Narrow(decays, n, t, to + done);
      else
        t.Wide(decays, n, t, to + done);
    });
    done += n;
  }
}

// A pixel's phasor (g, s) times its photons: its sums with its tail's.
void PhasorOfSums(const TPhasorSums& d, const TBinTables& t, float& g, float& s) {
  float tg, ts;
  t.TailTable->Sums(d.N0, d.N1, tg, ts);
  g = d.G + tg;
  s = d.S + ts;
}

// The calibration by an IRF's summed sums: (cos, sin) of its phasor's angle over its length; an
// IRF without photons calibrates nothing.
void IRFOfSums(const TPhasorSums& irf, const TBinTables& t, float& c, float& s) {
  const float intensity = irf.I < 1 ? 1 : irf.I;
  float G, S;
  PhasorOfSums(irf, t, G, S);
  const float g = G / intensity, sn = S / intensity, squared = g * g + sn * sn;
  c = squared > 0 ? g / squared : 1.0f;
  s = squared > 0 ? sn / squared : 0.0f;
}

// The phasor of summed sums, at least one photon, turned back and scaled by the IRF's (c, s).
void Calibrated(const TPhasorSums& d, const TBinTables& t, float c, float s, float* to) {
  const float intensity = d.I < 1 ? 1 : d.I;
  float G, S;
  PhasorOfSums(d, t, G, S);
  const float g = G / intensity, sn = S / intensity;
  to[0] = g * c + sn * s;
  to[1] = sn * c - g * s;
}

// Where the pixels' phasors go: straight into the columns of the layers where each is the image's
// size (each worker writes its own pixels, clamped as the layers' filling clamps them), else into
// a buffer of (g, s) pairs that fills them at the end; a missing layer takes nothing.
class TPhasorOutput {
 public:
  TPhasorOutput(TImageLayer* g, TImageLayer* s, int32_t fx, int32_t fy) : FLayers{g, s}, FX(fx), FY(fy) {
    FDirect = std::all_of(FLayers.begin(), FLayers.end(), [&](const TImageLayer* l) {
      return !l || (l->Width() == fx && l->Height() == fy);
    });
    if (FDirect) {
      for (size_t i = 0; i < 2; ++i) FColumns[i] = FLayers[i] ? &FLayers[i]->Data() : nullptr;
    } else {
      FBuffer.reset(new float[2 * static_cast<size_t>(fx) * static_cast<size_t>(fy)]);
    }
  }
  // The phasors of the lines Y0 .. Y0 + Lines - 1, (g, s) of each pixel in line order.
  void PutLines(size_t Y0, size_t Lines, const float* Values) {
    const size_t fx = static_cast<size_t>(FX);
    if (!FDirect) {
      std::copy_n(Values, 2 * Lines * fx, &FBuffer[2 * Y0 * fx]);
      return;
    }
    for (size_t i = 0; i < 2; ++i)
      if (FColumns[i])
        for (size_t x = 0; x < fx; ++x) {
          float* column = (*FColumns[i])[x].data() + Y0;
          for (size_t y = 0; y < Lines; ++y) {
            column[y] = ClampedValue(Values[2 * (y * fx + x) + i]);
          }
        }
  }
  void Finish() {
    if (FDirect) return;
    const std::span<const float> all(FBuffer.get(), 2 * static_cast<size_t>(FX) * static_cast<size_t>(FY));
    for (size_t i = 0; i < 2; ++i)
      if (FLayers[i]) FLayers[i]->FillData(all.subspan(i), 0, FY, 2);
  }

 private:
  std::array<TImageLayer*, 2> FLayers;
  std::array<TSingleMatrix*, 2> FColumns{};
  int32_t FX, FY;
  bool FDirect = true;
  std::unique_ptr<float[]> FBuffer;
};

}  // namespace

// The sums straight from the frame's records on the worker pool, the whole image at once: no
// staging, and pooled runs sum every pixel once before the neighbourhoods, as the kernels do.
bool TPixelatedPhasor::RunOnHost() {
  const int32_t fx = FHistogramCache->PixX(), fy = FHistogramCache->PixY();
  const size_t items = static_cast<size_t>(fx) * static_cast<size_t>(fy);
  const bool irfIsArray = FIRFData.IRFisArray > 0;
  const bool pooled = FIRFData.PointBinning > 1;
  const TBinTables tables(FHistogramCache->Binning(), FIRFData, FSumsPath);
  const float runCos = std::cos(FIRFData.IRFangle) / FIRFData.IRFlength;
  const float runSin = std::sin(FIRFData.IRFangle) / FIRFData.IRFlength;
  const auto started = std::chrono::steady_clock::now();
  const TOFBHistoMatrix& decays = FHistogramCache->Decays();
  const TOFBHistoMatrix* irfs = irfIsArray ? &FIRFCache->Decays() : nullptr;
  TPhasorOutput out(GetOutputLayer(0), GetOutputLayer(1), fx, fy);
  TWorkerPool& pool = TWorkerPool::Instance();
  constexpr int64_t kChunk = 1024;
  // The image in strips of kStrip lines, each a worker's: its phasors go into the layers' columns
  // a cache line at a time, and no two workers write to the same line of memory but at the
  // strips' ends.
  constexpr int64_t kStrip = 16;
  const int64_t strips = (fy + kStrip - 1) / kStrip;
  const auto lines = [&](int64_t strip) {
    return static_cast<size_t>(std::min<int64_t>(kStrip, fy - strip * kStrip));
  };
  if (!pooled) {
    pool.ForRange(
        strips,
        [&](int64_t begin, int64_t end, int32_t) {
          constexpr size_t kRun = 256;
          TPhasorSums d[kRun], r[kRun];
          const TScratch<float> values(2 * kStrip * static_cast<size_t>(fx));
          for (int64_t strip = begin; strip < end; ++strip) {
            const size_t from = static_cast<size_t>(strip * kStrip) * static_cast<size_t>(fx);
            const size_t to = from + lines(strip) * static_cast<size_t>(fx);
            for (size_t first = from; first < to; first += kRun) {
              const size_t count = std::min(kRun, to - first);
              SumsOfDecays(decays, first, count, tables, d);
              if (irfs) SumsOfDecays(*irfs, first, count, tables, r);
              for (size_t i = 0; i < count; ++i) {
                float c = runCos, s = runSin;
                if (irfs) IRFOfSums(r[i], tables, c, s);
                Calibrated(d[i], tables, c, s, &values[2 * (first - from + i)]);
              }
            }
            out.PutLines(static_cast<size_t>(strip * kStrip), lines(strip), values.data());
          }
        },
        1);
  } else {
    // Decays' sums, then the IRFs'.
    const std::unique_ptr<TPhasorSums[]> sums(new TPhasorSums[irfIsArray ? 2 * items : items]);
    pool.ForRange(
        static_cast<int64_t>(items),
        [&](int64_t begin, int64_t end, int32_t) {
          const auto first = static_cast<size_t>(begin), count = static_cast<size_t>(end - begin);
          SumsOfDecays(decays, first, count, tables, &sums[first]);
          if (irfs) SumsOfDecays(*irfs, first, count, tables, &sums[items + first]);
        },
        kChunk);
    if (GetIsAborted()) return false;
    // The neighbourhood's sums as the lines' sums first (every column over the neighbourhood's
    // lines), then the neighbourhood's columns of those: 2 pb additions a pixel instead of pb².
    const int32_t above = (FIRFData.PointBinning - 1) / 2, below = FIRFData.PointBinning - 1 - above;
    const size_t perLine = irfIsArray ? 2 * static_cast<size_t>(fx) : static_cast<size_t>(fx);
    std::vector<TPhasorSums> lineSums(static_cast<size_t>(pool.Workers(strips)) * perLine);
    pool.ForRange(
        strips,
        [&](int64_t begin, int64_t end, int32_t slot) {
          TPhasorSums* columns = &lineSums[static_cast<size_t>(slot) * perLine];
          TPhasorSums* irfColumns = columns + fx;
          const TScratch<float> values(2 * kStrip * static_cast<size_t>(fx));
          for (auto y = static_cast<int32_t>(begin * kStrip); y < std::min<int64_t>(end * kStrip, fy); ++y) {
            float* line = &values[2 * static_cast<size_t>(y % kStrip) * static_cast<size_t>(fx)];
            std::fill_n(columns, perLine, TPhasorSums{});
            for (int32_t j = std::max(y - above, 0); j <= std::min(y + below, fy - 1); ++j) {
              const TPhasorSums* line = &sums[static_cast<size_t>(j) * static_cast<size_t>(fx)];
              for (int32_t x = 0; x < fx; ++x) columns[x] += line[x];
              if (irfs)
                for (int32_t x = 0; x < fx; ++x) irfColumns[x] += line[items + static_cast<size_t>(x)];
            }
            for (int32_t x = 0; x < fx; ++x) {
              TPhasorSums d{}, r{};
              for (int32_t i = std::max(x - above, 0); i <= std::min(x + below, fx - 1); ++i) {
                d += columns[i];
                if (irfs) r += irfColumns[i];
              }
              float c = runCos, s = runSin;
              if (irfs) IRFOfSums(r, tables, c, s);
              Calibrated(d, tables, c, s, line + 2 * x);
            }
            if (y % kStrip == kStrip - 1 || y == fy - 1)
              out.PutLines(static_cast<size_t>(y - y % kStrip), static_cast<size_t>(y % kStrip + 1),
                           values.data());
          }
        },
        1);
  }
  if (GetIsAborted()) return false;
  GPULog(gsInfo, "Phasor RunTime: " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         std::chrono::steady_clock::now() - started)
                                                         .count()));
  out.Finish();
  return true;
}

bool TPixelatedPhasor::RunBlocks() {
  TCLDevice& device = *OpenCLDevice();
  const std::unique_ptr<TCLContext> context = device.SharedContext();
  if (!context || !context->Valid() || context->Status != CL_SUCCESS) {
    GPULog(gsWarning, "PhasorAnalyse: Context creation failed");
    return false;
  }
  const std::unique_ptr<TCLProgram> program = GPUProgs().GetGPUProgContext(*context, PROG_PHASOR);
  if (!program || !program->Valid() || program->Status != CL_SUCCESS) {
    GPULog(gsError, "GPUProg not compiled.");
    return false;
  }
  if (GetIsAborted()) return false;

  const int32_t fx = FHistogramCache->PixX(), fy = FHistogramCache->PixY();
  const int32_t R = kMaxWorkItems / fx;
  if (R < 1) {
    GPULog(gsError, "Phasor: GPU kernel limit too small for one image line");
    return false;
  }
  const bool irfIsArray = FIRFData.IRFisArray > 0;
  // Pooled pixels would each sum all bins of every neighbour: the pixels' sums go first instead.
  const bool pooled = FIRFData.PointBinning > 1;
  const size_t maxItems = static_cast<size_t>(R) * static_cast<size_t>(fx);
  const size_t decayBytes = maxItems * kNumBin * sizeof(int32_t);
  const std::vector<int32_t> widths = FHistogramCache->Binning();
  const std::unique_ptr<TCLBuffer> widthBuffer =
      device.CreateBuffer(*context, CL_MEM_READ_ONLY, kNumBin * sizeof(int32_t));
  const std::shared_ptr<const TTailPhasor> tail =
      TailPhasorOf(TBinTables::Omega(FIRFData), widths[0], widths[1]);
  constexpr size_t tailBytes = 2 * (TTailPhasor::kIntervals + 1) * sizeof(float);
  const std::unique_ptr<TCLBuffer> tailBuffer = device.CreateBuffer(*context, CL_MEM_READ_ONLY, tailBytes);
  if (!widthBuffer || !widthBuffer->Valid() || !tailBuffer || !tailBuffer->Valid()) {
    GPULog(gsError, "Phasor: buffer creation failed");
    return false;
  }
  FIRFData.FX = fx;
  FIRFData.FY = R;
  std::array<TPhasorSlot, kSlots> slots;
  for (TPhasorSlot& slot : slots) {
    slot.Queue = device.CreateCommandQueue(*context);
    slot.Phasor = program->CreateKernel(pooled ? "PhasorPixelSums" : "phasor");
    if (pooled) slot.PooledSums = program->CreateKernel("PhasorPooledSums");
    if (!slot.Queue || !slot.Queue->Valid() || !slot.Phasor || !slot.Phasor->Valid() ||
        (pooled && (!slot.PooledSums || !slot.PooledSums->Valid()))) {
      GPULog(gsError, "GPUProg not compiled.");
      return false;
    }

    slot.HostDecays.Allocate(maxItems * kNumBin);
    if (irfIsArray) slot.HostIRFs.Allocate(maxItems * kNumBin);
    constexpr cl_mem_flags staged = CL_MEM_READ_ONLY | CL_MEM_USE_HOST_PTR;
    slot.Decays = device.CreateBuffer(*context, staged, decayBytes, slot.HostDecays.data());
    slot.IRFs = irfIsArray ? device.CreateBuffer(*context, staged, decayBytes, slot.HostIRFs.data())
                           : device.CreateBuffer(*context, CL_MEM_READ_ONLY, 4);
    slot.Controls = device.CreateBuffer(*context, CL_MEM_READ_ONLY, sizeof(TPhasorIRFData));
    slot.Results = device.CreateBuffer(*context, CL_MEM_WRITE_ONLY, maxItems * sizeof(TPhasorCoord));
    slot.Sums = device.CreateBuffer(*context, CL_MEM_READ_WRITE, pooled ? maxItems * 16 * sizeof(float) : 4);
    for (const auto* b : {&slot.Decays, &slot.IRFs, &slot.Controls, &slot.Results, &slot.Sums})
      if (!*b || !(*b)->Valid()) {
        GPULog(gsError, "Phasor: buffer creation failed");
        return false;
      }
    slot.HostResults.resize(maxItems * 2);
    slot.Constants = FIRFData;
    TCLKernel& first = *slot.Phasor;
    bool ok = slot.Map(irfIsArray, decayBytes, CL_TRUE) &&
              slot.Queue->Write(*slot.Controls, &slot.Constants, sizeof slot.Constants) &&
              first.SetArg(0, *slot.Decays) && first.SetArg(1, *slot.IRFs) && first.SetArg(2, *widthBuffer) &&
              first.SetArg(3, *slot.Controls) && first.SetArg(4, pooled ? *slot.Sums : *slot.Results) &&
              (pooled || first.SetArg(5, *tailBuffer));
    if (ok && pooled)
      ok = slot.PooledSums->SetArg(0, *slot.Sums) && slot.PooledSums->SetArg(1, *slot.Controls) &&
           slot.PooledSums->SetArg(2, *slot.Results) && slot.PooledSums->SetArg(3, *tailBuffer);
    if (!ok) {
      GPULog(gsError, "Phasor: kernel set-up failed: " + CLErrorText(slot.Queue->Status));
      return false;
    }
  }
  if (!slots[0].Queue->Write(*widthBuffer, widths.data(), kNumBin * sizeof(int32_t)) ||
      !slots[0].Queue->Write(*tailBuffer, tail->Table(), tailBytes)) {
    GPULog(gsError, "Phasor: kernel set-up failed: " + CLErrorText(slots[0].Queue->Status));
    return false;
  }

  const int32_t above = (FIRFData.PointBinning - 1) / 2, below = FIRFData.PointBinning - 1 - above;
  const int32_t U = R - above - below;
  if (U < 1) {
    GPULog(gsError, "Phasor: GPU block too small for overlap");
    return false;
  }
  TImageLayer *gLayer = GetOutputLayer(0), *sLayer = GetOutputLayer(1);
  // Waits for a slot's block and hands its lines to the layers; blocks are collected in order.
  auto collect = [&](TPhasorSlot& slot) {
    if (!slot.Busy) return true;
    slot.Busy = false;
    slot.Queue->Status = slot.Queue->Handle.finish();
    if (slot.Queue->Status != CL_SUCCESS) {
      GPULog(gsError, "Phasor: kernel run failed: " + CLErrorText(slot.Queue->Status));
      return false;
    }
    GPULog(gsInfo, "Phasor RunTime: " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                           std::chrono::steady_clock::now() - slot.Started)
                                                           .count()));
    FBlockStarts.push_back(slot.First);
    const size_t used = static_cast<size_t>(slot.Above) * static_cast<size_t>(fx) * 2;
    const std::span<const float> all(slot.HostResults);
    if (gLayer) gLayer->FillData(all.subspan(used), slot.First, slot.Lines, 2);
    if (sLayer) sLayer->FillData(all.subspan(used + 1), slot.First, slot.Lines, 2);
    return true;
  };
  // Every path out waits for all slots, as their queues still read host memory of this frame.
  auto finish = [&](bool ok, size_t next) {
    for (size_t k = next; k < next + slots.size(); ++k) ok = collect(slots[k % slots.size()]) && ok;
    return ok;
  };
  size_t block = 0;
  for (int32_t I = 0; I < fy; ++block) {
    TPhasorSlot& slot = slots[block % slots.size()];
    if (GetIsAborted() || !collect(slot)) return finish(false, block + 1);
    const int32_t a = std::min(above, I), L = std::min(U, fy - I), b = std::min(below, fy - I - L);
    const int32_t rows = a + L + b, first = I - a;
    const int64_t items = int64_t{rows} * fx;
    // A block that does not fit its buffers leaves the image half computed: the run fails, so
    // that the owner keeps the layers it has.
    const size_t needed = static_cast<size_t>(std::max<int64_t>(items, 0)) * kNumBin * sizeof(int32_t);
    const char* invalid = rows < 1 || items > kMaxWorkItems ? "Phasor: Invalid input block size"
                          : slot.HostDecays.size() * sizeof(int32_t) < needed
                              ? "Phasor: HistogramArrayOpencl buffer too small"
                          : irfIsArray && slot.HostIRFs.size() * sizeof(int32_t) < needed
                              ? "Phasor: IRFArrayOpencl buffer too small"
                          : first < 0 ? "Phasor: Negative start line"
                                      : nullptr;
    if (invalid) {
      GPULog(gsError, invalid);
      return finish(false, block + 1);
    }
    // The slot's constants change only with the number of lines, at the image's ends.
    const bool newConstants = slot.Constants.FY != rows;
    slot.Constants.FY = rows;
    slot.First = I;
    slot.Above = a;
    slot.Lines = L;
    TCLCommandQueue& queue = *slot.Queue;
    FillBlock(*FHistogramCache, first, static_cast<size_t>(items), static_cast<int32_t*>(slot.MappedDecays));
    if (irfIsArray)
      FillBlock(*FIRFCache, first, static_cast<size_t>(items), static_cast<int32_t*>(slot.MappedIRFs));
    slot.Started = std::chrono::steady_clock::now();
    const cl::NDRange range(static_cast<size_t>(items));
    bool ok =
        slot.Unmap() &&
        (!newConstants ||
         (queue.Status = queue.Handle.enqueueWriteBuffer(
              slot.Controls->Handle, CL_FALSE, 0, sizeof slot.Constants, &slot.Constants)) == CL_SUCCESS) &&
        (queue.Status = queue.Handle.enqueueNDRangeKernel(slot.Phasor->Handle, cl::NullRange, range)) ==
            CL_SUCCESS &&
        (!pooled || (queue.Status = queue.Handle.enqueueNDRangeKernel(slot.PooledSums->Handle, cl::NullRange,
                                                                      range)) == CL_SUCCESS) &&
        (queue.Status = queue.Handle.enqueueReadBuffer(slot.Results->Handle, CL_FALSE, 0,
                                                       static_cast<size_t>(items) * sizeof(TPhasorCoord),
                                                       slot.HostResults.data())) == CL_SUCCESS &&
        slot.Map(irfIsArray, decayBytes, CL_FALSE) && (queue.Status = queue.Handle.flush()) == CL_SUCCESS;
    if (!ok) {
      GPULog(gsError, "Phasor: kernel run failed: " + CLErrorText(queue.Status));
      queue.Handle.finish();
      return finish(false, block + 1);
    }
    slot.Busy = true;
    I += L;
  }
  return finish(true, block);
}

}  // namespace vsk

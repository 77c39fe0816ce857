#include "ui/measurement/MeasStartRules.h"

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <thread>

#include "devices/TCSPCInterface.h"
#include "engine/CurrentMeasurement.h"
#include "engine/PIEMaker.h"
#include "engine/RecordAnalysis.h"
#include "fitting/SmartBinning.h"
#include "foundation/CommonFunctions.h"
#include "foundation/Logging.h"

namespace vsk {

namespace {

constexpr int32_t kSetBits = 256;
// The first part of the window that the bins for an early response keep at one fine width, how
// much of the decay after the rise lies in it, and how far the rise at least lies from the
// window's start (its foot in the window).
constexpr double kFineRegion = 3e-9;
constexpr double kFineAfterRise = 1e-9;
constexpr double kRiseFromStart = 0.3e-9;
constexpr double kFitTolerance = 0.1;
constexpr double kDecayStart = 2e-9;
constexpr double kResponseWidth = 1.5e-10 / 2;
constexpr double kAmplitude = 8000;

int32_t SyncRateOf(TTCSPCDevice& Device) {
  int32_t rate = 0;
  if (!Device.GetCountRate(0, rate)) return 0;
  return rate;
}

int64_t RoundEven64(double x) {
  return static_cast<int64_t>(RoundHalfEven(x));
}

// The histogram summed in groups of neighbouring bins, about 128 of them, and the group's size:
// where the photons are few a rise stands out of their spread only so.
std::vector<int64_t> Grouped(const std::vector<int64_t>& h, size_t& Group) {
  Group = std::max<size_t>(1, h.size() / 128);
  std::vector<int64_t> g((h.size() + Group - 1) / Group, 0);
  for (size_t i = 0; i < h.size(); ++i) g[i / Group] += h[i];
  return g;
}

// Whether a histogram's peak stands out of its counts' spread: a measured response and decay, not
// dark counts.
bool HoldsADecay(const std::vector<int64_t>& h) {
  if (h.empty()) return false;
  size_t group = 1;
  std::vector<int64_t> sorted = Grouped(h, group);
  const double peak = static_cast<double>(*std::max_element(sorted.begin(), sorted.end()));
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<ptrdiff_t>(sorted.size() / 2), sorted.end());
  const double median = static_cast<double>(sorted[sorted.size() / 2]);
  return peak > median + 5 * std::sqrt(median) + 10;
}

}  // namespace

bool SyncMissing(TTCSPCDevice& Device) {
  return Device.MeasMode() == T3 && SyncRateOf(Device) == 0;
}

std::vector<std::string> BlockNotUsedTCSPCChannels(TTCSPCDevice& Device, const TTCSPCChannelUse& Use,
                                                   bool Blocking) {
  std::vector<std::string> lines;
  std::bitset<kSetBits> used;
  for (const std::vector<bool>& channel : Use)
    for (size_t j = 0; j < channel.size(); ++j)
      if (channel[j] && j + 1 < static_cast<size_t>(kSetBits)) used.set(j + 1);
  const int32_t n = Device.GetNumChannels();
  for (int32_t ch = 1; ch < n; ++ch) {
    TTCSPCChannel* channel = Device.Channel(ch);
    if (channel == nullptr) continue;
    const bool marked = ch < kSetBits && used.test(static_cast<size_t>(ch));
    channel->SetEnabled(marked || !Blocking);
    lines.push_back("TCSPC Channel " + std::to_string(ch) + ": " +
                    (channel->GetEnabled() ? " Enabled" : "Disabled"));
    LogInfo(GUILogSource(), lines.back());
  }
  if (TTCSPCChannel* sync = Device.Channel(0)) sync->SetEnabled(Device.MeasMode() != T2);
  return lines;
}

void UnBlockAllTCSPCChannels(TTCSPCDevice& Device) {
  LogDebug(GUILogSource(), "Enable all TCSPC Channels again");
  for (int32_t ch = 1; ch < Device.GetNumChannels(); ++ch)
    if (TTCSPCChannel* channel = Device.Channel(ch)) channel->SetEnabled(true);
}

int32_t SetGlobalBinWidth() {
  GlobalBinWidth.assign(kSmartBins, 1);
  return static_cast<int32_t>(GlobalBinWidth.size());
}

bool IsValidGlobalBinWidth(TTCSPCDevice* Device, int32_t PIEWindows) {
  if (Device == nullptr) {
    LogWarn(GUILogSource(), "IsValidGlobalBinWidth: No TCSPC");
    return false;
  }
  int64_t total = 0;
  for (const int32_t w : GlobalBinWidth) total += w;
  if (total == 0) {
    LogWarn(GUILogSource(), "IsValidGlobalBinWidth: GlobalBinWidth total Length is 0");
    return false;
  }
  const double sync = SyncRateOf(*Device);
  if (!(sync > 0)) {
    LogWarn(GUILogSource(), "IsValidGlobalBinWidth: Sync Rate is 0");
    return false;
  }
  const double resolution = Device->GetResolution();
  if (!(resolution > 0)) {
    LogWarn(GUILogSource(), "IsValidGlobalBinWidth: Deca Resolution is 0");
    return false;
  }
  // The widths are made for one PIE window (CalculateNewBinWidth); against the whole sync
  // period a set made for two windows would never be valid and be estimated again at every start.
  const double newLength = 1 / sync / resolution / std::max(1, PIEWindows);
  const bool result =
      std::abs(newLength - static_cast<double>(total)) / static_cast<double>(total) < kFitTolerance;
  LogInfo(GUILogSource(), std::string("IsValidGlobalBinWidth: Result= ") + (result ? "True" : "False") +
                              " OldLen = " + std::to_string(total) +
                              " NewLen= " + std::to_string(RoundEven64(newLength)) +
                              " SyncRate=" + SafeFloatToStr(sync) + " Res=" + SafeFloatToStr(resolution));
  return result;
}

std::vector<int64_t> SmartBinningHistogram(double SyncRate, double Resolution, int32_t PIEWindows,
                                           const std::vector<int64_t>* FullHistogram, bool& Estimated) {
  const int32_t n = std::max(1, PIEWindows);
  const int64_t bins = RoundEven64(1 / SyncRate / Resolution / n);
  const int32_t L = static_cast<int32_t>(std::clamp<int64_t>(bins, 1, 1 << 20));
  std::vector<int64_t> h;
  int32_t last = 1;
  Estimated = FullHistogram == nullptr;
  if (FullHistogram != nullptr) {
    // The whole histogram the unit measured: a period at fine resolution holds thousands of
    // bins (40 MHz at 5 ps: 5000).
    h = *FullHistogram;
    for (int32_t i = static_cast<int32_t>(h.size()) - 1; i >= 0; --i)
      if (h[static_cast<size_t>(i)] > 0) {
        last = i;
        break;
      }
    LogDebug(GUILogSource(), "got full histogram, Last Non Zero: " + std::to_string(last));
    h.resize(static_cast<size_t>(last) + 1);
    if (std::abs(L - last) > kFitTolerance * L) Estimated = true;
    // Dark counts alone (a laser off, a shutter closed) show no response to bin around.
    if (!Estimated && !HoldsADecay(h)) {
      LogInfo(GUILogSource(), "SmartBinning: the measured histogram holds no decay");
      Estimated = true;
    }
  }
  if (Estimated) {
    LogInfo(GUILogSource(), "SmartBinning is based on estimated decay");
    h.assign(static_cast<size_t>(L), 0);
    const double tau = 1 / SyncRate / 10 / n;
    const double q = std::exp(-Resolution / tau);
    const int32_t t0 =
        static_cast<int32_t>(std::clamp<int64_t>(RoundEven64(kDecayStart / Resolution), 0, (L - 1) / 2));
    const double sigma = std::clamp(kResponseWidth / Resolution, 0.1, std::max(0.1, (L - 1) / 10.0));
    const int32_t mu = static_cast<int32_t>(
        std::clamp<double>(std::trunc(t0 - kResponseWidth / Resolution), 2, std::max(2, (L - 1) / 8)));
    const double norm = std::sqrt(2 * std::numbers::pi) * sigma;
    for (int32_t i = 0; i < t0 && i < L; ++i) h[static_cast<size_t>(i)] = 1;
    double d = 0;
    for (int32_t i = t0; i < L; ++i) {
      const double x = (i - mu) / sigma;
      const double g = std::exp(-0.5 * x * x) / norm;
      d = RoundHalfEven(d * q + g * kAmplitude);
      h[static_cast<size_t>(i)] = RoundEven64(d + 1);
    }
    LogDebug(GUILogSource(), "got full histogram, Last Non Zero: " + std::to_string(L));
  }
  if (h.size() < static_cast<size_t>(kSmartBins)) h.resize(kSmartBins, 0);
  return h;
}

std::vector<int32_t> EstimatedBinWidths(int32_t WindowBins) {
  const int32_t L = std::max(WindowBins, 1);
  std::vector<int32_t> widths(kSmartBins, 1);
  if (L <= kSmartBins) return widths;
  const int32_t width = L / kSmartBins;
  std::fill(widths.begin(), widths.end(), width);
  widths.back() = L - width * (kSmartBins - 1);
  return widths;
}

namespace {

// The widths the last measured decay gave.
TBinWidths& MeasuredWidths() {
  static TBinWidths widths;
  return widths;
}

// Widths made for a response late in the window, whose fine bins and tail do not fit into what
// is left of it, end in empty bins: the writer puts no photon into them, while a reader takes an
// empty bin for one as wide as the one before, and the file's time axis would run on beyond its
// photons'. Then the two bins before the rise stay, and the window from the rise on is shared
// evenly by the others (the last one takes what is left); where it is too short for that, the
// estimate's even bins cover the whole window.
void KeepEveryBin(std::vector<int32_t>& Widths, int32_t WindowBins) {
  if (std::all_of(Widths.begin(), Widths.end(), [](int32_t w) { return w > 0; })) return;
  const int64_t rise = std::max(Widths[0], 1) + std::max(Widths[1], 1);
  const int64_t rest = WindowBins - rise, bins = static_cast<int64_t>(Widths.size()) - 2;
  LogInfo(GUILogSource(), "SmartBinning: the bins after a late response are shared evenly");
  if (rest < bins) {
    Widths = EstimatedBinWidths(WindowBins);
    return;
  }
  Widths[0] = std::max(Widths[0], 1);
  Widths[1] = std::max(Widths[1], 1);
  const int32_t width = static_cast<int32_t>(rest / bins);
  std::fill(Widths.begin() + 2, Widths.end(), width);
  Widths.back() = static_cast<int32_t>(rest - width * (bins - 1));
}

// TCSPC bins per PIE window; 0 without a sync rate or resolution.
int32_t WindowBinsOf(TTCSPCDevice& Device, int32_t PIEWindows) {
  const double sync = SyncRateOf(Device);
  const double resolution = Device.GetResolution();
  if (!(sync > 0) || !(resolution > 0)) return 0;
  return static_cast<int32_t>(
      std::clamp<int64_t>(RoundEven64(1 / sync / resolution / std::max(1, PIEWindows)), 1, 1 << 20));
}

}  // namespace

std::vector<int32_t> EarlyResponseBinWidths(int32_t WindowBins, double Resolution) {
  constexpr int32_t kFineBins = kSmartBins / 2;
  const int32_t L = std::max(WindowBins, 1);
  std::vector<int32_t> widths(kSmartBins, 1);
  if (L <= kSmartBins || !(Resolution > 0)) return widths;
  // Wherever the response is in the window's first nanoseconds, its rise and peak fall into bins
  // of one fine width.
  const int64_t fineEnd = std::clamp<int64_t>(RoundEven64(kFineRegion / Resolution), kFineBins,
                                              std::max<int64_t>(L / 2, kFineBins));
  // At most so wide that the tail's bins, at least as wide, still fit into the window.
  const int32_t fine = static_cast<int32_t>(std::clamp<int64_t>(
      (fineEnd + kFineBins - 1) / kFineBins, 1, std::max<int64_t>((L - 1) / (kSmartBins - 1), 1)));
  // The tail: bins from the fine width that double after every `every` bins, the slowest
  // growth whose regular bins reach the window's end; the decay models take a width that stays
  // or doubles from one point to the next. Where the bins before the last would overrun the end,
  // more of them keep the fine width. The last bin ends at the window's end.
  std::fill(widths.begin(), widths.begin() + kFineBins, fine);
  constexpr int32_t kTailBins = kSmartBins - kFineBins;
  const int64_t length = L - int64_t{fine} * kFineBins;
  // The widths of the tail's bins, its regular last width, and the sum of all but the last.
  const auto fill = [&](int32_t every, int32_t extra, int64_t& lastRegular) {
    int64_t sum = 0, width = fine;
    for (int32_t k = 0; k < kTailBins; ++k) {
      if (k > extra && (k - extra) % every == 0) width = std::min<int64_t>(2 * width, int64_t{1} << 40);
      if (k + 1 < kTailBins) {
        widths[static_cast<size_t>(kFineBins + k)] =
            static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX));
        sum += width;
      }
    }
    lastRegular = width;
    return sum;
  };
  int64_t lastRegular = 0;
  int32_t every = kTailBins;
  while (every > 1 && fill(every, 0, lastRegular) + lastRegular < length) --every;
  int32_t extra = 0;
  while (extra < kTailBins - 1 && fill(every, extra, lastRegular) >= length) ++extra;
  const int64_t before = fill(every, extra, lastRegular);
  widths.back() = static_cast<int32_t>(std::clamp<int64_t>(length - before, 1, INT32_MAX));
  return widths;
}

bool GlobalBinWidthMeasured() {
  return !MeasuredWidths().empty() && GlobalBinWidth == MeasuredWidths();
}

double EstimatedBinWidth(TTCSPCDevice& Device, int32_t PIEWindows) {
  const std::vector<int32_t> widths = EstimatedBinWidths(WindowBinsOf(Device, PIEWindows));
  return widths.front() * Device.GetResolution();
}

bool CalculateNewBinWidth(TTCSPCDevice* Device, int32_t PIEWindows,
                          const std::vector<int64_t>* FullHistogram) {
  if (Device == nullptr || Device->MeasMode() == T2) return false;
  const double sync = SyncRateOf(*Device);
  const double resolution = Device->GetResolution();
  if (!(sync > 0) || !(resolution > 0)) return false;
  bool estimated = false;
  const std::vector<int64_t> h =
      SmartBinningHistogram(sync, resolution, PIEWindows, FullHistogram, estimated);
  LogDebug(GUILogSource(), "Make Binwidth");
  if (estimated) {
    GlobalBinWidth = EstimatedBinWidths(WindowBinsOf(*Device, PIEWindows));
    MeasuredWidths().clear();
  } else {
    GlobalBinWidth.assign(kSmartBins, 0);
    (void)MakeBinWidths(h, GlobalBinWidth, false);
    KeepEveryBin(GlobalBinWidth, WindowBinsOf(*Device, PIEWindows));
    MeasuredWidths() = GlobalBinWidth;
  }
  FirstMeasurement = false;
  return !estimated;
}

std::vector<int64_t> LookAtTheDecay(TTCSPCDevice& Device, const TPIEMaker* PIE, double Seconds,
                                    int64_t EnoughPhotons) {
  if (Device.MeasMode() == T2) return {};
  TRecordAnalysis photons;
  try {
    photons.SetRecordFormat(Device.GetTTTRRecType());
  } catch (const std::exception& e) {
    LogWarn(GUILogSource(), std::string("Decay look: ") + e.what());
    return {};
  }
  photons.SetPIEMaker(PIE);
  photons.PrepareRecording();
  if (!Device.PrepareMeasurement(nullptr) || !Device.StartMeasurement()) {
    LogWarn(GUILogSource(), "Decay look: the TCSPC does not start: " + Device.LastError());
    Device.EndMeasurement();
    return {};
  }
  const int64_t most = Device.TTTRRange().MaxValue;
  std::vector<uint32_t> records(static_cast<size_t>(std::clamp<int64_t>(most, 1024, 1 << 20)));
  const auto read = [&] {
    int32_t count = static_cast<int32_t>(records.size());
    if (!Device.GetTTTRData(records.data(), count)) return -1;
    if (count > 0) {
      TMemBlock block{count, 0, records.data()};
      photons.GotBlock(&block);
    }
    return count;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
  bool failed = false;
  while (photons.NumPhotons() < EnoughPhotons && std::chrono::steady_clock::now() < end) {
    const int32_t count = read();
    if (count < 0) {
      failed = true;
      break;
    }
    if (count == 0) {
      if (!Device.GetIsRunning()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  Device.EndMeasurement();
  // What the unit still holds.
  for (int32_t i = 0; i < 16 && !failed; ++i) {
    const int32_t count = read();
    failed = count < 0;
    if (count <= 0) break;
  }
  photons.FinishRecording(srEnded);
  if (failed) {
    LogWarn(GUILogSource(), "Decay look: the TCSPC's records could not be read: " + Device.LastError());
    return {};
  }
  std::vector<int64_t> histogram(TRecordAnalysis::kHistogramBins);
  for (int32_t i = 0; i < TRecordAnalysis::kHistogramBins; ++i)
    histogram[static_cast<size_t>(i)] = photons.GetFullHistogram(static_cast<uint16_t>(i));
  LogInfo(GUILogSource(), "Decay look: " + std::to_string(photons.NumPhotons()) + " photons");
  return histogram;
}

bool BinWidthFromLook(TTCSPCDevice* Device, int32_t PIEWindows, std::vector<int64_t> Look) {
  if (Device == nullptr) return false;
  const int32_t window = WindowBinsOf(*Device, PIEWindows);
  if (window > 0 && static_cast<size_t>(window) <= Look.size() &&
      std::any_of(Look.begin(), Look.end(), [](int64_t c) { return c > 0; })) {
    int64_t& last = Look[static_cast<size_t>(window) - 1];
    last = std::max<int64_t>(last, 1);
  }
  // A response whose rise and first nanosecond lie in the first 3 ns is kept in fine bins from
  // the window's start, as the bins for an early response have them: the fits of a response
  // as wide as two of a coarse unit's bins keep to them best.
  const double resolution = Device->GetResolution();
  if (window > 0 && resolution > 0 && static_cast<size_t>(window) <= Look.size() &&
      HoldsADecay(std::vector<int64_t>(Look.begin(), Look.begin() + window))) {
    // Where the decay rises, in groups of bins that its few photons' noise does not move: the
    // first group after the lowest one that stands half-way up to the highest (a long decay's
    // top is too flat to tell where it peaks).
    size_t group = 1;
    const std::vector<int64_t> grouped = Grouped(std::vector<int64_t>(Look.begin(), Look.begin() + window), group);
    const auto [low, high] = std::minmax_element(grouped.begin(), grouped.end());
    const double half = 0.5 * static_cast<double>(*low + *high);
    size_t rise = static_cast<size_t>(low - grouped.begin());
    while (static_cast<double>(grouped[rise]) < half) rise = (rise + 1) % grouped.size();
    const int64_t riseAt = static_cast<int64_t>(rise * group + group / 2);
    const int64_t fineEnd = std::clamp<int64_t>(RoundEven64(kFineRegion / resolution), kSmartBins / 2,
                                                std::max<int64_t>(window / 2, kSmartBins / 2));
    if (window > kSmartBins && riseAt * resolution >= kRiseFromStart &&
        riseAt + RoundEven64(kFineAfterRise / resolution) <= fineEnd && Device->MeasMode() != T2 &&
        SyncRateOf(*Device) > 0) {
      LogInfo(GUILogSource(), "SmartBinning: the response lies early in the window");
      GlobalBinWidth = EarlyResponseBinWidths(window, resolution);
      MeasuredWidths() = GlobalBinWidth;
      FirstMeasurement = false;
      return true;
    }
  }
  return CalculateNewBinWidth(Device, PIEWindows, Look.empty() ? nullptr : &Look);
}

double ImageScanSpeedAt(int32_t Position, double MaxScanSpeed, bool SlowAxisZ) {
  const double p = Position;
  if (Position <= 0) return 0;
  if (MaxScanSpeed > 0.2) return p / 10 * 1e-3;
  if (SlowAxisZ) {
    if (Position < 26) return (std::sqrt(p) + 30) * 1e-6;
    if (Position <= 50) return (p + 10) * 1e-6;
    return ((p - 50) * (p - 50) * 5 + 60) * 1e-6;
  }
  if (Position <= 50) return p * 0.5e-6;
  if (Position <= 75) return ((p - 50) * (p - 50) * 5 + 25) * 1e-6;
  // Continues from 3150 µs at 75 to 31 900 µs at 100 without falling back at 76.
  return ((p - 75) * (p - 75) * 46 + 3150) * 1e-6;
}

int32_t RecommendedImageSize(double FastLength) {
  const double n = std::max(0.0, RoundHalfEven(FastLength / 125e-9));
  if (n <= 64) return 64;
  if (n <= 128) return 128;
  if (n <= 256) return 256;
  if (n <= 512) return 512;
  return 1024;
}

int32_t PIEIdxToRealPIE(int32_t Index, const std::vector<bool>& LaserOn) {
  if (Index < 0 || Index >= static_cast<int32_t>(LaserOn.size()) || !LaserOn[static_cast<size_t>(Index)])
    return -1;
  int32_t off = 0;
  for (int32_t i = 0; i <= Index; ++i)
    if (!LaserOn[static_cast<size_t>(i)]) ++off;
  return Index - off;
}

TColor CalcPIEColor(int32_t N, TColor Color) {
  if (N <= 0) return Color;
  int32_t r = static_cast<int32_t>(Color & 0xFF), g = static_cast<int32_t>((Color >> 8) & 0xFF),
          b = static_cast<int32_t>((Color >> 16) & 0xFF);
  const bool bright = (r + g + b) / 3 > 127;
  const auto step = [bright](int32_t c) {
    return static_cast<int32_t>(RoundHalfEven(bright ? 0.75 * c : 0.25 * 255 + 0.75 * c));
  };
  for (int32_t i = 0; i < N; ++i) {
    r = step(r);
    g = step(g);
    b = step(b);
  }
  return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}

TSyncChoice SyncRateForLifetime(double LongestLifetime) {
  constexpr double kBase = 80000000;
  TSyncChoice c;
  if (!(LongestLifetime > 0)) return c;
  const double requested = RoundHalfEven(1 / (12 * LongestLifetime));
  c.Requested = requested < 1 ? 1 : static_cast<int32_t>(std::min(requested, kBase));
  c.Divider = std::max(1, static_cast<int32_t>(std::ceil(kBase / c.Requested)));
  c.Sync = static_cast<int32_t>(kBase) / c.Divider;
  return c;
}

int64_t SyncDividerFor(int32_t Sync, bool T3, int64_t RangeMin, int64_t RangeMax) {
  return Sync > 2000000 && T3 ? RangeMax : RangeMin;
}

std::string LaserNotFoundText(const std::string& HeadName, int32_t Wavelength) {
  return "ERROR: Laser not found in list " + HeadName + " WL " + std::to_string(Wavelength);
}

std::string NoHotPixels() {
  return std::string(23, '.');
}

std::vector<TRawDataTag> MakeRawDataTags(const TRawDataTagInput& Input) {
  std::vector<TRawDataTag> tags;
  const auto add = [&tags](std::string ident, int32_t index, THeaderTypes type, TVarValue value) {
    tags.push_back({std::move(ident), index, type, std::move(value)});
  };
  add("ChromophoreCount", -1, htInt8, static_cast<int64_t>(Input.Chromophores.size()));
  for (size_t i = 0; i < Input.Chromophores.size(); ++i)
    add("Chromophore", static_cast<int32_t>(i), htWideString, Input.Chromophores[i]);

  std::vector<bool> laserOn;
  laserOn.reserve(Input.Lasers.size());
  for (const TTagLaser& laser : Input.Lasers) laserOn.push_back(laser.On);

  static const TPIEMaker kNoPIE;
  const TPIEMaker& pie = Input.PIE != nullptr ? *Input.PIE : kNoPIE;
  add("AnaChCount", -1, htInt8, static_cast<int64_t>(Input.Channels.size()));
  std::bitset<kSetBits> detectorsInUse;
  for (size_t a = 0; a < Input.Channels.size(); ++a) {
    const TTagAnalysisChannel& channel = Input.Channels[a];
    const int32_t index = static_cast<int32_t>(a);
    add("AnaChName", index, htWideString, channel.Name);
    const int32_t p = PIEIdxToRealPIE(channel.PIEIndex, laserOn);
    add("AnaChPIEIdx", index, htInt8, p);
    std::bitset<kSetBits> logical;
    std::string detectors, tcspc;
    for (size_t i = 0; i < channel.Detectors.size(); ++i) {
      if (channel.Detectors[i] && i < static_cast<size_t>(kSetBits)) detectorsInUse.set(i);
      detectors += channel.Detectors[i] ? 'V' : '.';
    }
    for (size_t j = 0; j < channel.TCSPC.size(); ++j) {
      if (!channel.TCSPC[j]) {
        tcspc += '.';
        continue;
      }
      tcspc += 'V';
      const int32_t jj = static_cast<int32_t>(j);
      const int32_t k = pie.LogChannel(jj, p);
      if (k >= 0 && k < kSetBits) logical.set(static_cast<size_t>(k));
    }
    std::string lg(kSetBits, '.');
    for (int32_t k = 0; k < kSetBits; ++k)
      if (logical.test(static_cast<size_t>(k))) lg[static_cast<size_t>(k)] = 'V';
    add("AnaChDetectors", index, htAnsiString, detectors);
    add("AnaChTCSPCCh", index, htAnsiString, tcspc);
    add("AnaChLgChannel", index, htAnsiString, lg);
    add("AnaChColor", index, htColor8, static_cast<int64_t>(channel.Color));
  }

  int32_t lasers = 0;
  for (const TTagLaser& laser : Input.Lasers) {
    if (!laser.On) continue;
    const std::string name = laser.External
                                 ? "ExternalLaser_" + std::to_string(RoundEven64(laser.Wavelength)) + "nm"
                                 : laser.HeadName;
    add("LaserName", lasers, htAnsiString, name);
    add("LaserWL", lasers, htFloat8, static_cast<double>(RoundHalfEven(laser.Wavelength)));
    ++lasers;
  }
  add("LaserCount", -1, htInt8, lasers);

  for (size_t d = 0; d < Input.Detectors.size(); ++d) {
    const TTagDetector& detector = Input.Detectors[d];
    const int32_t index = static_cast<int32_t>(d);
    add("Detector", index, htAnsiString, detector.Label);
    add("DetectorInUse", index, htBool8, d < static_cast<size_t>(kSetBits) && detectorsInUse.test(d));
    if (detector.IsArray23) {
      add("DetectorTCSPCChan", index, htInt8, detector.FirstTCSPCChan);
      add("DetectorNumTCSPCChan", index, htInt8, 23);
      add("DetectorHotPixels", index, htAnsiString, detector.HotPixels);
    }
  }
  // Without a list of its own the frame knows nothing of the detectors: the unit's inputs in use,
  // which the recording writes then, describe them.
  if (!Input.Detectors.empty())
    add("DetectorCount", -1, htInt8, static_cast<int64_t>(Input.Detectors.size()));
  return tags;
}

std::optional<TLaserRateSettings> LaserRateSettings(const TLaserRateReading& Reading, int64_t SyncDivider) {
  TLaserRateSettings out;
  if (Reading.Mode == 0 || Reading.Mode == 1) {
    if (!Reading.Frequency || *Reading.Frequency <= 0) return std::nullopt;
    const int32_t f = *Reading.Frequency;
    if (f > 900000 && SyncDivider < 16) out.SyncDivider = 16;
    if (f < 900000 && SyncDivider > 1) out.SyncDivider = 1;
    out.Resolution = 1.0 / f / 1000;
    return out;
  }
  if (Reading.Mode == 2) {
    if (!Reading.AlexPeriod || !(*Reading.AlexPeriod > 0) || !std::isfinite(*Reading.AlexPeriod))
      return std::nullopt;
    out.SyncDivider = 1;
    out.Resolution = *Reading.AlexPeriod * 1e-6 / 1000;
    return out;
  }
  return std::nullopt;
}

}  // namespace vsk

namespace vsk {

bool DeviceStatusValueAllowed(const TFieldLimits& Limits, const std::string& Value) {
  constexpr uint8_t kInt = 0, kFloat = 1, kString = 2, kBool = 3;
  if (Limits.ValueType == kString) return Value.size() <= 255;
  if (Limits.ValueType == kBool) {
    std::string v = Value;
    for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return v == "true" || v == "false" || v == "-1" || v == "0" || v == "1";
  }
  if (Limits.ValueType != kInt && Limits.ValueType != kFloat) return false;
  const char* begin = Value.c_str();
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(begin, &end);
  if (end == begin || *end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  if (Limits.ValueType == kInt && (v != std::trunc(v) || v < INT32_MIN || v > INT32_MAX)) return false;
  if (Limits.MinValue < Limits.MaxValue && (v < Limits.MinValue || v > Limits.MaxValue)) return false;
  return true;
}

}  // namespace vsk

#pragma once
// What the measurement frames check and set before a run, without a window: the sync check and
// the blocking of TCSPC inputs no analysis channel uses, the smart bin widths of the per-pixel
// writer and the look at the decay that finds them, the scan-speed scale and the recommended
// image size, the PIE helpers of the lasers, and the description tags that a run's raw files
// carry. GUI thread only, but for the unit's parts (channels, bin widths, the look), which run on
// the run worker while the GUI thread waits.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/HeaderEntries.h"
#include "data/VarValue.h"
#include "foundation/ColorHelper.h"

namespace vsk {

class TPIEMaker;
class TTCSPCDevice;

// ---- Sync and channel blocking -------------------------------------------------------------

// True when the device measures time tags relative to a sync (T3) that it does not see.
bool SyncMissing(TTCSPCDevice& Device);

// Which TCSPC inputs (arranger numbering: input j is device channel j + 1) each analysis
// channel uses.
using TTCSPCChannelUse = std::vector<std::vector<bool>>;

// Switches every detector input that no analysis channel uses off (all stay on when `Blocking`
// is false), logging one line per device channel from 1; the sync channel is off in T2 mode and
// on otherwise. Channels above 255 are never marked as used. Answers the lines it logged.
std::vector<std::string> BlockNotUsedTCSPCChannels(TTCSPCDevice& Device, const TTCSPCChannelUse& Use,
                                                   bool Blocking);
// Switches every detector input on again; the sync channel keeps its state.
void UnBlockAllTCSPCChannels(TTCSPCDevice& Device);

// ---- Smart bin width -----------------------------------------------------------------------

inline constexpr int32_t kSmartBins = 128;

// FirstMeasurement (engine/CurrentMeasurement.h) tells whether a set has been computed yet.
// GlobalBinWidth := 128 entries of 1; answers the number of entries.
int32_t SetGlobalBinWidth();
// Whether the stored widths still span one PIE window of the current sync period (the length
// CalculateNewBinWidth computes them for); `PIEWindows` below 1 counts as 1.
bool IsValidGlobalBinWidth(TTCSPCDevice* Device, int32_t PIEWindows = 1);
// A new GlobalBinWidth from the full decay histogram of the run just stopped (the count-rate
// analysis's bins, the whole window), or from an estimate when there is none, it holds no decay
// or it does not span the PIE window. Nothing without a device, in T2 mode or with sync rate or
// resolution 0. True when the widths come from the measured decay.
bool CalculateNewBinWidth(TTCSPCDevice* Device, int32_t PIEWindows,
                          const std::vector<int64_t>* FullHistogram);
// Whether GlobalBinWidth holds the widths that the last measured decay gave (false after an
// estimate and before any decay was measured).
bool GlobalBinWidthMeasured();
// The histogram that CalculateNewBinWidth hands on for `L` bins per PIE window: the measured one
// cut after its last non-empty bin, or the estimate; padded to 128 bins. Exposed for the tests.
std::vector<int64_t> SmartBinningHistogram(double SyncRate, double Resolution, int32_t PIEWindows,
                                           const std::vector<int64_t>* FullHistogram, bool& Estimated);

// The widths of an estimate for a PIE window of `WindowBins` bins, when no measured decay tells
// where the response lies: 128 bins of one width over the whole window (the last one takes what
// is left), so that the response's rise, wherever it lies, falls into bins no wider than the
// others and none of them holds the rise and a part of the tail at once. A window of at most 128
// bins keeps bins of 1.
std::vector<int32_t> EstimatedBinWidths(int32_t WindowBins);
// The width of the estimate's bins in seconds, for the notice that tells the user of them.
double EstimatedBinWidth(TTCSPCDevice& Device, int32_t PIEWindows);

// ---- A look at the decay before a run --------------------------------------------------------

// How long the look runs at most, and the photons after which it has seen enough: they put the
// response's rise into fine bins, and the sample under the parked beam gets no more light than
// from a few thousand pixels of an image.
inline constexpr double kDecayLookSeconds = 0.3;
inline constexpr int64_t kDecayLookPhotons = 30000;

// The photons of a short run of the unit before an image run fixes the bins of its per-pixel
// file, so that the bins are made around the response wherever it lies in the period: the unit
// runs in its mode until `EnoughPhotons` have come or `Seconds` have passed, its records decoded
// as the run's analyses decode them (a photon's decay time taken into its PIE window with `PIE`).
// Answers the decay histogram of all channels (TRecordAnalysis::kHistogramBins bins), empty when
// the unit could not run or has no decay times (T2); nothing is written. On the run worker.
std::vector<int64_t> LookAtTheDecay(TTCSPCDevice& Device, const TPIEMaker* PIE,
                                    double Seconds = kDecayLookSeconds, int64_t EnoughPhotons = kDecayLookPhotons);
// The widths for a response early in a PIE window of `WindowBins` bins of `Resolution`
// seconds: 64 bins of one width over the window's first 3 ns (at least one bin each, at most half
// the window), then 64 bins from that width, each as wide as the one before or twice as wide (as
// the decay models need), the last ending at the window's end. A window of at most 128 bins keeps
// bins of 1.
std::vector<int32_t> EarlyResponseBinWidths(int32_t WindowBins, double Resolution);
// The widths from such a look: for a response whose rise and first nanosecond lie in the window's
// first 3 ns, EarlyResponseBinWidths; else CalculateNewBinWidth of its histogram, taken as
// reaching the window's end (the run's photons come up to it however few the look saw there).
// True when the widths come from the look's decay.
bool BinWidthFromLook(TTCSPCDevice* Device, int32_t PIEWindows, std::vector<int64_t> Look);

// ---- Image size and scan speed -------------------------------------------------------------

// The pixel dwell time (seconds) of a speed-bar position 0 to 100 for a scanner with that
// maximal scan speed, scanning a slow axis Z (XZ or YZ image) or not.
double ImageScanSpeedAt(int32_t Position, double MaxScanSpeed, bool SlowAxisZ);
// The size button's pixel count that samples a fast scan length (metres) at 125 nm per pixel.
int32_t RecommendedImageSize(double FastLength);

// ---- PIE helpers -----------------------------------------------------------------------------

// The rank of laser `Index` among the lasers that are on; -1 when out of range or off.
int32_t PIEIdxToRealPIE(int32_t Index, const std::vector<bool>& LaserOn);
// The colour of PIE window n: darkened n times for a bright colour, lightened for a dark one.
TColor CalcPIEColor(int32_t N, TColor Color);

// ---- Device preparation from fluorophores ----------------------------------------------------

// The laser rate for the longest lifetime (seconds) of the chosen dyes: twelve lifetimes per
// period, then the nearest rate that the 80 MHz base divides into.
struct TSyncChoice {
  int32_t Requested = 1;  // Hz, Round(1 / (12 tau)), at least 1
  int32_t Divider = 1;    // Ceil(80 MHz / requested), at least 1
  int32_t Sync = 1;       // Hz, 80 MHz div divider
};
TSyncChoice SyncRateForLifetime(double LongestLifetime);
// The TCSPC sync divider for that rate: the range's maximum above 2 MHz in T3 mode, else its
// minimum.
int64_t SyncDividerFor(int32_t Sync, bool T3, int64_t RangeMin, int64_t RangeMax);
// The notice of a chosen laser that the arranger does not list.
std::string LaserNotFoundText(const std::string& HeadName, int32_t Wavelength);

// ---- Raw-data description tags -----------------------------------------------------------------

struct TTagAnalysisChannel {
  std::string Name;
  int32_t PIEIndex = 0;         // the laser's index in the frame's laser list
  std::vector<bool> Detectors;  // per arranger detector
  std::vector<bool> TCSPC;      // per arranger TCSPC input
  TColor Color = 0;
};
struct TTagLaser {
  bool On = false;
  bool External = false;  // a laser of an input channel, not of a laser coupling unit
  std::string HeadName;   // a laser assembly's head
  double Wavelength = 0;  // nm: the head's real wavelength, or the external laser's field
};
struct TTagDetector {
  std::string Label;
  bool IsArray23 = false;  // a 23-element detector array
  int32_t FirstTCSPCChan = 0;
  std::string HotPixels;
};
struct TRawDataTagInput {
  std::vector<std::string> Chromophores;
  std::vector<TTagAnalysisChannel> Channels;
  std::vector<TTagLaser> Lasers;  // the arranger's lasers, in order; also decides the PIE ranks
  std::vector<TTagDetector> Detectors;
  const TPIEMaker* PIE = nullptr;  // without one: a PIE maker that has no windows yet
};
struct TRawDataTag {
  std::string Ident;
  int32_t Index = -1;
  THeaderTypes Type = htEmpty8;
  TVarValue Value;
};
// The description tags of a run, in the order they are written.
std::vector<TRawDataTag> MakeRawDataTags(const TRawDataTagInput& Input);
// The hot-pixel text of a 23-element array without a list of its own: every pixel ".".
std::string NoHotPixels();

// ---- The laser driver's repetition rate ------------------------------------------------------

// What the laser driver reports: its mode, and the frequency (Hz) and the ALEX period (µs), each
// only when it was read.
struct TLaserRateReading {
  int32_t Mode = 1;
  std::optional<int32_t> Frequency;
  std::optional<double> AlexPeriod;
};
// The TCSPC settings that follow it: the sync divider when it must change, and the resolution
// (s). Empty when the reading changes nothing (another mode, a value missing or not above 0).
struct TLaserRateSettings {
  std::optional<int32_t> SyncDivider;
  double Resolution = 0;
};
// Above 900 kHz the divider is at least 16, below it 1; exactly 900 kHz keeps it.
std::optional<TLaserRateSettings> LaserRateSettings(const TLaserRateReading& Reading, int64_t SyncDivider);

}  // namespace vsk

namespace vsk {

// ---- Device status from a user setting -------------------------------------------------------

// What an automation field accepts: its value type and, for numbers, its limits (equal limits:
// none given).
struct TFieldLimits {
  uint8_t ValueType = 0;  // TValueType of the device-control library
  double MinValue = 0;
  double MaxValue = 0;
};
// Whether a stored value text is one the field takes: an integer or number inside the limits, a
// truth ("true", "false", "-1", "0", "1"), or a text of at most 255 characters.
bool DeviceStatusValueAllowed(const TFieldLimits& Limits, const std::string& Value);

}  // namespace vsk

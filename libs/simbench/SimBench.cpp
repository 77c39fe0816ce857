// The simulated bench: one state per process, shared by the simulated libraries through the C
// calls of SimBench.h. The stream side works step by step: a step is one tick of the running scan
// program (the beam holds one position for it) or, while no scan runs, a short span with the beam
// at rest. A step fires the markers whose pulse edges fall on its first tick, then draws its
// photons (Poisson in number, each with a source, a detector and a decay time from a table),
// applies dead time, pile-up and afterpulses in arrival order, and writes the records as the unit
// delivers them. Locks are taken once per fill, never per step or per record.

#include "libs/simbench/SimBench.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "libs/simbench/Bleach.h"
#include "libs/simbench/DetectorArray.h"
#include "libs/simbench/Random.h"
#include "libs/simbench/Sample.h"
#include "libs/simbench/Solution.h"

#define BENCH_EXPORT extern "C" __attribute__((visibility("default")))

namespace simbench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLasers = 8;
constexpr int kDetectors = 8;
// Span of a step while no scan program moves the beam (sync periods); shorter when molecules
// diffuse, so that each step moves them by a small part of the focus.
constexpr int64_t kRestSyncs = 1024;

struct Laser {
  bool On = false;
  double SyncHz = 40e6, DelayPs = 0, Power = 1, Transmission = 1;
  double WavelengthNm = 0;  // 0: as the sample's laser_nm says, else 485
  bool operator==(const Laser&) const = default;
};

struct Detector {
  bool On = false;
  double LowNm = 400, HighNm = 800;
  int Polarisation = 0;
  double Share = 1;  // of the light its beam splitters let through to it
  bool operator==(const Detector&) const = default;
};

struct Devices {
  Laser Lasers[kLasers];
  Detector Detectors[kDetectors];
  double PinholeAiry = 1, FocusUm = 0, StageX = 0, StageY = 0;
  double Alignment[8] = {};  // 4 and 5: the detector array's tilt mirror
  ArrayState Array;
  double BeamX = 0, BeamY = 0, BeamZ = 0;
  Devices() {
    Lasers[0].On = true;
    Detectors[0].On = true;
  }
  bool operator==(const Devices&) const = default;
};

struct Train {
  int64_t Delay = 0;
  std::vector<uint32_t> High, Low;
  uint64_t Pulses = 0;
  int32_t Rising = 0, Falling = 0;
};

struct Program {
  int64_t Id = 0;
  double Start = 0, Rate = 1;
  std::atomic<double> Stop{INFINITY};  // set once by the stop, read by the streams
  int64_t Samples = 0;
  uint64_t Cycles = 0;
  std::vector<double> Pos;  // x, y, z per sample
  std::vector<Train> Trains;
  std::unique_ptr<std::atomic<int64_t>[]> Truth;
  // What bleaches the dyes under it: the lasers' excitation and the stage as it started; its
  // dose is given once, when it is replaced or stopped.
  double Excitation = 0, StageX = 0, StageY = 0;
  bool Dosed = false;
  // The tick from which the beam rests (cycles done, or stopped); INT64_MAX while it runs.
  int64_t EndTick() const {
    int64_t end = Cycles == 0 ? INT64_MAX : Samples * static_cast<int64_t>(Cycles);
    const double stop = Stop.load(std::memory_order_relaxed);
    if (std::isfinite(stop)) end = std::min(end, static_cast<int64_t>(std::ceil((stop - Start) * Rate)));
    return std::max<int64_t>(end, 0);
  }
};

struct State {
  std::mutex Lock;
  Clock::time_point Epoch = Clock::now();
  double TimeScale = 1.0;
  Devices Dev;
  uint64_t DevGeneration = 1;
  std::shared_ptr<const Sample> Model;
  uint64_t SampleGeneration = 0;
  std::shared_ptr<Program> Scan;                // the latest
  std::deque<std::shared_ptr<Program>> Recent;  // the latest few, for streams that lag behind
  std::map<const void*, int64_t> StreamsTaken;  // each open stream: the last program it took
  int64_t NextScan = 1;
  std::map<int64_t, double> Reservations;  // scans started but not yet given: their start times
  int64_t NextReservation = 1;
  std::deque<std::pair<int64_t, std::pair<double, int32_t>>>
      Markers;  // the latest single markers: id, time, mask
  int64_t NextMarker = 1;
  std::atomic<bool> KeepTruth{false};
  std::deque<std::string> Messages;
  std::set<std::string> Said;
  std::shared_ptr<const BleachField> Bleach = std::make_shared<BleachField>();
};

// Drops the programs that every open stream has taken (a scan's positions are megabytes, and
// image runs one after another start one each): without open streams only the present scan
// stays, and never more than the latest 16.
void TrimRecent(State& s) {
  int64_t taken = s.Scan ? s.Scan->Id : 0;
  for (const auto& [stream, id] : s.StreamsTaken) taken = std::min(taken, id);
  while (s.Recent.size() > 1 && (s.Recent.front()->Id <= taken || s.Recent.size() > 16)) s.Recent.pop_front();
}

// A laser's wavelength: what its driver told, else what the sample says of the instrument's laser.
double LaserNm(const Sample& m, const Laser& l, int id) {
  if (l.WavelengthNm > 0) return l.WavelengthNm;
  const std::vector<double>& nm = m.Bench.LaserNm;
  return static_cast<size_t>(id) < nm.size() ? nm[static_cast<size_t>(id)] : 485.0;
}

State& S() {
  static State* s = new State;  // never destroyed: the libraries may still ask while the process ends
  return *s;
}

void Say(State& s, const std::string& text) {
  if (s.Said.insert(text).second) s.Messages.push_back("SimBench: " + text);
}

std::string ReadFile(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The sample of a bench that nobody loaded one into: VESKARON_SIM_SAMPLE, else the built-in one.
void EnsureSample(State& s) {
  if (s.Model) return;
  auto model = std::make_shared<Sample>();
  std::string error;
  const char* path = std::getenv("VESKARON_SIM_SAMPLE");
  bool loaded = false;
  if (path != nullptr && *path != '\0') {
    bool ok = false;
    const std::string text = ReadFile(path, ok);
    if (!ok)
      Say(s, std::string("cannot read the sample file ") + path + "; the built-in sample is used");
    else if (!ParseSample(text, *model, error))
      Say(s, std::string("sample file ") + path + ", " + error + "; the built-in sample is used");
    else
      loaded = true, Say(s, std::string("planted sample ") + path);
  }
  if (!loaded) ParseSample(DefaultSampleText(), *model, error);
  for (const std::string& warning : BoundSample(*model)) Say(s, warning);
  s.Model = model;
  ++s.SampleGeneration;
}

double Now(const State& s) {
  const double wall = std::chrono::duration<double>(Clock::now() - s.Epoch).count();
  return s.TimeScale > 0 ? wall / s.TimeScale : wall;
}

// Walker's alias table over the decay-time bins of one sync period.
struct Alias {
  struct Column {
    uint32_t Threshold, Other;
  };
  std::vector<Column> Columns;
  uint64_t Count = 0;  // of the columns
  uint32_t Draw(Random& r) const { return Draw(Columns.data(), Count, r); }
  static uint32_t Draw(const Column* columns, uint64_t count, Random& r) {
    const uint64_t x = r.Next();
    const uint32_t i = static_cast<uint32_t>(((x >> 32) * count) >> 32);
    const Column c = columns[i];
    // A conditional move: the compiler makes a branch of the choice where registers run short, and
    // it goes either way at random.
    uint32_t drawn = i;
#if defined(__x86_64__)
    asm("cmp %[threshold], %[x]\n\tcmovae %[other], %[drawn]"
        : [drawn] "+r"(drawn)
        : [x] "r"(static_cast<uint32_t>(x)), [threshold] "r"(c.Threshold), [other] "rm"(columns[i].Other)
        : "cc");
#else
    drawn = static_cast<uint32_t>(x) < c.Threshold ? i : c.Other;
#endif
    return drawn;
  }
  // Its work space, kept so that a table built again and again (a step's sources) allocates
  // nothing once it has room.
  std::vector<double> Scaled;
  std::vector<uint32_t> Small, Large;
  void Build(const std::vector<double>& weights) { Build(weights.data(), weights.size()); }
  void Build(const double* weights, size_t n) {
    Count = n;
    Columns.assign(n, Column{0, 0});
    double total = 0;
    for (size_t i = 0; i < n; ++i) total += weights[i];
    Scaled.assign(n, 0.0);
    Small.clear();
    Large.clear();
    for (size_t i = 0; i < n; ++i) {
      Scaled[i] = total > 0 ? weights[i] * static_cast<double>(n) / total : 1.0;
      (Scaled[i] < 1.0 ? Small : Large).push_back(static_cast<uint32_t>(i));
    }
    while (!Small.empty() && !Large.empty()) {
      const uint32_t s = Small.back(), l = Large.back();
      Small.pop_back();
      Columns[s].Threshold = static_cast<uint32_t>(std::min(Scaled[s], 1.0) * 4294967295.0);
      Columns[s].Other = l;
      Scaled[l] -= 1.0 - Scaled[s];
      if (Scaled[l] < 1.0) {
        Large.pop_back();
        Small.push_back(l);
      }
    }
    for (uint32_t i : Large) Columns[i] = Column{0xFFFFFFFFu, i};
    for (uint32_t i : Small) Columns[i] = Column{0xFFFFFFFFu, i};
  }
};

// The decay of a species as the unit sees it: the periodic multi-exponential decay convolved with
// the instrument response (a Gaussian, part of it with an exponential tail), per bin of the period.
std::vector<double> DecayBins(const Species& sp, const BenchTerms& b, uint32_t bins, double resPs) {
  const double period = bins * resPs;
  std::vector<double> decay(bins, 0.0);
  for (const DecayTerm& t : sp.Decay) {
    const double tau = t.TauNs * 1000.0;
    const double wrap = 1.0 / (1.0 - std::exp(-period / tau));
    for (uint32_t i = 0; i < bins; ++i) decay[i] += t.Amplitude * std::exp(-(i + 0.5) * resPs / tau) * wrap;
  }
  if (b.IrfTailPs > 0 && b.IrfTailFraction > 0) {
    // The tail as a periodic one-pole filter, run twice round so that its wrap is in.
    const double a = std::exp(-resPs / b.IrfTailPs);
    std::vector<double> tail(bins, 0.0);
    double y = 0;
    for (int pass = 0; pass < 2; ++pass)
      for (uint32_t i = 0; i < bins; ++i) tail[i] = y = decay[i] * (1 - a) + a * y;
    for (uint32_t i = 0; i < bins; ++i)
      decay[i] = (1 - b.IrfTailFraction) * decay[i] + b.IrfTailFraction * tail[i];
  }
  // A response as wide as the period spreads the decay evenly over it (the periodic sum of a
  // Gaussian of one period's deviation is flat to 1e-8), so no wider one is worked out.
  const int64_t n = bins;
  const double sigma = std::min(std::max(b.IrfFwhmPs / 2.3548, resPs * 0.3) / resPs, static_cast<double>(n));
  const int64_t half = static_cast<int64_t>(std::ceil(5 * sigma));
  // The kernel at offsets -half .. half, folded onto one period where it is longer.
  const bool folds = 2 * half + 1 > n;
  const int64_t first = folds ? 0 : -half;
  std::vector<double> kernel(static_cast<size_t>(folds ? n : 2 * half + 1), 0.0);
  for (int64_t j = -half; j <= half; ++j)
    kernel[static_cast<size_t>(folds ? (j % n + n) % n : j + half)] +=
        std::exp(-0.5 * static_cast<double>(j * j) / (sigma * sigma));
  std::vector<double> out(bins, 0.0);
  const int64_t shift = std::llround(std::fmod(b.IrfOffsetNs * 1000.0 / resPs, static_cast<double>(n)));
  for (int64_t i = 0; i < n; ++i) {
    double sum = 0;
    for (size_t k = 0; k < kernel.size(); ++k) {
      const int64_t src = ((i - shift - first - static_cast<int64_t>(k)) % n + n) % n;
      sum += kernel[k] * decay[static_cast<size_t>(src)];
    }
    out[static_cast<size_t>(i)] = sum;
  }
  return out;
}

}  // namespace

// ---- the stream ----------------------------------------------------------------------------------

struct Source {
  double Cumulative;  // detected counts per second, running sum
  uint32_t Species;
  uint8_t Laser;
  uint8_t Polarised;  // its anisotropy shows on the channel's polariser
  int16_t Channel;    // the channel that sees it; -1: drawn by the detectors' shares
  bool operator==(const Source&) const = default;
};

// The records a stream made and has not handed over yet: a vector whose room grows without
// being filled first, as a step writes its records in place.
struct Records {
  std::unique_ptr<uint32_t[]> Data;
  size_t Size = 0, Room = 0;
  uint32_t* data() { return Data.get(); }
  const uint32_t* data() const { return Data.get(); }
  size_t size() const { return Size; }
  void clear() { Size = 0; }
  // Room for `n` records in all.
  void Reserve(size_t n) {
    if (n <= Room) return;
    const size_t room = std::max(n, 2 * Room);
    auto data = std::make_unique_for_overwrite<uint32_t[]>(room);
    if (Size > 0) std::memcpy(data.get(), Data.get(), Size * sizeof(uint32_t));
    Data = std::move(data);
    Room = room;
  }
  void push_back(uint32_t r) {
    Reserve(Size + 1);
    Data[Size++] = r;
  }
};

struct Stream {
  int Mode = 3;
  double ResPs = 5;
  int Channels = 4;
  Random Rng{1};
  double Start = 0;
  double SyncHz = 40e6;
  int64_t PeriodBins = 5000;
  int64_t Sync = 0;     // syncs produced so far
  int64_t OflBase = 0;  // in syncs (T3) or time-tag units (T2)
  Records Out;
  size_t OutPos = 0;
  // The snapshot of the bench this stream works with.
  std::shared_ptr<const Sample> Model;
  uint64_t ModelGeneration = 0, DevGeneration = 0;
  Devices Dev;
  std::shared_ptr<const BleachField> Bleach;
  double StepTime = 0;  // bench time of the step being made
  // The scan programs in their order: the one the beam follows first, then those that replace it.
  std::deque<std::shared_ptr<Program>> Queue;
  int64_t QueuedId = 0;
  std::deque<std::pair<double, int32_t>> SingleMarkers;  // still to fire: time, mask
  int64_t MarkerId = 0;
  int64_t Tick = 0;  // next tick of the first program
  struct TrainCursor {
    int64_t Next = 0;    // tick of the next edge
    bool Rising = true;  // the next edge rises
    uint64_t Index = 0;  // pulses begun
  };
  std::vector<TrainCursor> Cursors;
  // Per (species, laser): the decay table; per species the detector shares.
  std::vector<Alias> Decays;
  std::vector<std::vector<double>> DetectorShares;  // cumulative over channels, per species
  std::vector<double> DetectedShare;
  std::vector<uint8_t> Excited;                 // per species and laser: the laser excites it
  std::vector<int32_t> SingleChannel;           // per species: the one channel that sees it, -1 when several
  std::vector<uint8_t> Polarised;               // per species: its anisotropy shows on polarised detectors
  std::vector<std::vector<double>> MostFactor;  // per species and channel: the most a polariser lets through
  std::vector<int64_t> DelayBins;
  std::vector<uint32_t> OnChannels;
  // The detector array: per species the share of its light that reaches the array, and per
  // element its channel (-1 beyond the unit's inputs), share of the spot and shift.
  std::vector<double> ArrayShare;
  std::array<int16_t, kArrayElements> ArrayChannel{};
  ArrayView Array;
  bool ArrayLit = false;
  // Work space of a step, kept from step to step.
  std::vector<Source> Sources;
  Alias SourceTable;  // the step's sources by their shares, for a step with several
  std::vector<double> SourceWeights;
  struct SourceDraw {
    const Alias::Column* Decay;  // its decay table, of PeriodBins columns
    int64_t Delay;               // its laser's delay in bins
    uint32_t Species;
    int32_t Channel;
    bool Polarised;
  };
  std::vector<SourceDraw> Draws;  // per source of the step
  std::vector<uint64_t> SourceChannels;  // the channel of each, in the form of a key's
  // The sources that the table and the draws were made for.
  struct {
    bool Valid = false, Shared = false;
    std::vector<Source> From;
  } Drawn;
  simbench::Solution Solution;
  uint64_t SolutionGeneration = 0;
  int64_t StepSync = 0;  // the sync at which the step being made begins
  // Blinking planted species: per member of each region (the regions' members in order) whether
  // its emission is off. The state holds over a step and switches between steps, which are cut
  // to BlinkSyncs so that a step is short beside the switching times.
  std::vector<uint8_t> MemberDark;
  std::vector<uint32_t> BlinkingMembers;  // the members whose species blinks ...
  std::vector<uint32_t> BlinkingSpecies;  // ... and their species
  int64_t BlinkSyncs = INT64_MAX;
  uint64_t BlinkGeneration = UINT64_MAX;
  int64_t RestSyncs = kRestSyncs;
  // A step's events as keys that order them by arrival: sync within the step (bits 32..63), decay
  // bin (8..31), what it is (kDarkKey, kAfterpulseKey) and the channel (0..5).
  std::vector<uint64_t> Keys, Extra;
  static constexpr uint64_t kChannelBits = 0x3F, kDarkKey = 0x40, kAfterpulseKey = 0x80;
  // The true arrivals kept on request, at most TrueCapacity of them until they are taken.
  std::vector<SimBenchTruePhoton> TrueTimes;
  size_t TrueCapacity = 0;
  int64_t TrueDropped = 0;
  std::vector<std::pair<int64_t, uint32_t>> Carry;  // afterpulses still to come: absolute bin, channel
  PoissonOfMean DarkCounts;
  int64_t LastCount[64];
  int64_t AfterpulseCountdown = 0;  // counts until the next afterpulse; 0: not drawn yet

  // Counts until the next event of probability `p` per count (geometric, at least 1).
  int64_t Countdown(double p) {
    if (p >= 1) return 1;
    const double u = Rng.Uniform() + 1e-300;
    return 1 + static_cast<int64_t>(std::min(std::floor(std::log(u) / std::log1p(-p)), 1e15));
  }
  double ClipReported = 0;
  std::vector<std::string> Notes;

  Stream() { std::fill(std::begin(LastCount), std::end(LastCount), INT64_MIN / 2); }

  void Rebuild() {
    const Sample& m = *Model;
    const size_t ns = m.Species.size();
    Decays.assign(ns * kLasers, Alias{});
    DelayBins.assign(kLasers, 0);
    for (int l = 0; l < kLasers; ++l)
      DelayBins[l] =
          ((static_cast<int64_t>(std::llround(Dev.Lasers[l].DelayPs / ResPs)) % PeriodBins) + PeriodBins) %
          PeriodBins;
    for (size_t i = 0; i < ns; ++i) {
      const std::vector<double> bins =
          DecayBins(m.Species[i], m.Bench, static_cast<uint32_t>(PeriodBins), ResPs);
      Decays[i * kLasers].Build(bins);
    }
    RestSyncs = kRestSyncs;
    const double w0 = m.Bench.FocusW0Um;
    for (const Diffusion& d : m.Diffusions) {
      double step = 0.1 * w0 * w0 / (4 * d.DiffusionUm2s);
      // A blinking molecule's state holds for its shortest step at least (Solution): steps of the
      // bench shorter than that would only spread the same switching over more of them.
      if (d.Blinks && d.K12 + d.K21 > 0)
        step = std::min(step, std::max(0.1 / (d.K12 + d.K21), simbench::Solution::kFastestBlinkStep));
      // A slow one's step may pass every count (its rest is then the longest).
      const double syncs = std::min(step * SyncHz, static_cast<double>(RestSyncs));
      RestSyncs = std::max<int64_t>(1, static_cast<int64_t>(syncs));
    }
    BlinkSyncs = INT64_MAX;
    if (BlinkGeneration != ModelGeneration) {
      // A fresh sample: each blinking member starts on or off as the long run shares them out.
      BlinkGeneration = ModelGeneration;
      MemberDark.clear();
      BlinkingMembers.clear();
      BlinkingSpecies.clear();
      for (const Region& r : m.Regions)
        for (const RegionSpecies& member : r.Members) {
          const Species& sp = m.Species[static_cast<size_t>(member.Index)];
          const bool dark = sp.Blinks() && Rng.Uniform() >= sp.OnShare();
          if (sp.Blinks()) {
            BlinkingMembers.push_back(static_cast<uint32_t>(MemberDark.size()));
            BlinkingSpecies.push_back(static_cast<uint32_t>(member.Index));
          }
          MemberDark.push_back(dark ? 1 : 0);
        }
    }
    for (const uint32_t i : BlinkingSpecies) {
      const Species& sp = m.Species[i];
      BlinkSyncs = std::min<int64_t>(
          BlinkSyncs, std::max<int64_t>(1, static_cast<int64_t>(0.05 / (sp.OnPerS + sp.OffPerS) * SyncHz)));
    }
    if (SolutionGeneration != ModelGeneration) {
      // A fresh solution: its molecules start spread evenly, and move from this sync on.
      SolutionGeneration = ModelGeneration;
      Solution.Reset(m, SyncHz, RestSyncs, Sync, m.Diffusions.empty() ? 0 : Rng.Next(), Notes);
    }
    OnChannels.clear();
    for (int c = 0; c < std::min(Channels, kDetectors); ++c)
      if (Dev.Detectors[c].On) OnChannels.push_back(static_cast<uint32_t>(c));
    const ArrayState& array = Dev.Array;
    ArrayLit = false;
    Array = ViewArray(array, Dev.Alignment[4], Dev.Alignment[5]);
    ArrayBox = {};
    ArrayKept.Valid = false;
    Drawn.Valid = false;  // the decay tables and delays are new
    bool boxed = false;
    for (int i = 0; i < kArrayElements; ++i) {
      const int channel = array.FirstChannel + i;
      const bool there = array.On && array.FirstChannel >= 0 && channel < Channels;
      ArrayChannel[static_cast<size_t>(i)] = static_cast<int16_t>(there ? channel : -1);
      if (!there) continue;
      if (Array.Weight[static_cast<size_t>(i)] >= 1e-9) {
        const ArrayPoint& shift = Array.Shift[static_cast<size_t>(i)];
        const bool first = !boxed;
        boxed = true;
        ArrayBox.X0 = first ? shift.X : std::min(ArrayBox.X0, shift.X);
        ArrayBox.X1 = first ? shift.X : std::max(ArrayBox.X1, shift.X);
        ArrayBox.Y0 = first ? shift.Y : std::min(ArrayBox.Y0, shift.Y);
        ArrayBox.Y1 = first ? shift.Y : std::max(ArrayBox.Y1, shift.Y);
      }
      ArrayLit = true;
      if (std::find(OnChannels.begin(), OnChannels.end(), static_cast<uint32_t>(channel)) == OnChannels.end())
        OnChannels.push_back(static_cast<uint32_t>(channel));
    }
    Excited.assign(ns * kLasers, 0);
    for (size_t i = 0; i < ns; ++i)
      for (int l = 0; l < kLasers; ++l)
        Excited[i * kLasers + static_cast<size_t>(l)] = m.Species[i].ExcitedBy(LaserNm(m, Dev.Lasers[l], l)) ? 1 : 0;
    ArrayShare.assign(ns, 0.0);
    DetectorShares.assign(ns, std::vector<double>());
    DetectedShare.assign(ns, 0.0);
    SingleChannel.assign(ns, -1);
    Polarised.assign(ns, 0);
    MostFactor.assign(ns, std::vector<double>());
    for (size_t i = 0; i < ns; ++i) {
      const Species& sp = m.Species[i];
      double sum = 0;
      std::vector<double>& cum = DetectorShares[i];
      Polarised[i] = 0;
      std::vector<double>& most = MostFactor[i];
      most.assign(static_cast<size_t>(std::min(Channels, kDetectors)), 1.0);
      for (int c = 0; c < std::min(Channels, kDetectors); ++c) {
        const Detector& d = Dev.Detectors[c];
        double share = 0;
        if (d.On) {
          const double lo = std::max(d.LowNm, sp.BandLowNm), hi = std::min(d.HighNm, sp.BandHighNm);
          share = hi > lo ? (hi - lo) / (sp.BandHighNm - sp.BandLowNm) : 0.0;
          // A detector behind a polariser sees (1 + 2r) / 3 (parallel) or (1 - r) / 3
          // (perpendicular) of the light; the most it sees over the decay goes into the rate, and
          // each photon is kept by the share at its time.
          if (d.Polarisation == 1) most[static_cast<size_t>(c)] = (1 + 2 * std::max(sp.R0, 0.0)) / 3;
          if (d.Polarisation == 2) most[static_cast<size_t>(c)] = (1 - std::min(sp.R0, 0.0)) / 3;
          if (d.Polarisation != 0 && sp.R0 != 0 && share > 0) Polarised[i] = 1;
          share *= most[static_cast<size_t>(c)] * d.Share;
        }
        sum += share;
        cum.push_back(sum);
      }
      // The array takes the light of its band as one more detector.
      double array = 0;
      if (ArrayLit) {
        const double lo = std::max(Dev.Array.LowNm, sp.BandLowNm),
                     hi = std::min(Dev.Array.HighNm, sp.BandHighNm);
        array = hi > lo ? (hi - lo) / (sp.BandHighNm - sp.BandLowNm) : 0.0;
      }
      // A beam splitter in front of the array divides the light before the detectors see it.
      if (Dev.Array.Split >= 0) {
        const double toArray = Dev.Array.Split;
        for (double& v : cum) v *= 1 - toArray;
        sum *= 1 - toArray;
        array *= toArray;
      }
      // A photon reaches one detector at most: shares beyond one split the light.
      const double scale = sum + array > 1 ? 1.0 / (sum + array) : 1.0;
      for (double& v : cum) v *= scale;
      DetectedShare[i] = sum * scale;
      ArrayShare[i] = array * scale;
      int32_t seeing = 0;
      for (size_t c = 0; c < cum.size(); ++c)
        if (cum[c] > (c > 0 ? cum[c - 1] : 0.0)) ++seeing, SingleChannel[i] = static_cast<int32_t>(c);
      if (seeing != 1) SingleChannel[i] = -1;
    }
  }

  int64_t SyncOfTime(double t) const { return static_cast<int64_t>(std::floor((t - Start) * SyncHz)); }
  // The program's start rounded once, so that ticks of a whole number of syncs stay that long.
  int64_t SyncOfTick(const Program& p, int64_t tick) const {
    return static_cast<int64_t>(std::floor((p.Start - Start) * SyncHz)) +
           static_cast<int64_t>(std::floor(static_cast<double>(tick) * (SyncHz / p.Rate) + 1e-9));
  }

  void Push(uint32_t r) { Out.push_back(r); }

  // Brings the overflow base up to the event at sync `s` with decay bin `bin`, and returns the
  // record's time field.
  uint32_t TimeField(int64_t s, int64_t bin) {
    if (Mode == 3) {
      while (s - OflBase >= 1024) {
        const int64_t n = std::min<int64_t>((s - OflBase) / 1024, 1023);
        Push(0x80000000u | (63u << 25) | static_cast<uint32_t>(n));
        OflBase += n * 1024;
      }
      return static_cast<uint32_t>(s - OflBase);
    }
    const int64_t t = s * PeriodBins + bin;
    constexpr int64_t kWrap = int64_t{1} << 25;
    while (t - OflBase >= kWrap) {
      const int64_t n = std::min<int64_t>((t - OflBase) / kWrap, kWrap - 1);
      Push(0x80000000u | (63u << 25) | static_cast<uint32_t>(n));
      OflBase += n * kWrap;
    }
    return static_cast<uint32_t>(t - OflBase);
  }

  void Marker(int64_t s, int32_t mask) {
    const uint32_t t = TimeField(s, 0);
    Push(0x80000000u | (static_cast<uint32_t>(mask & 15) << 25) | t);
  }

  void Photon(int64_t s, int64_t bin, uint32_t channel) {
    const uint32_t t = TimeField(s, bin);
    if (Mode == 3)
      Push((channel << 25) | (static_cast<uint32_t>(bin & 0x7FFF) << 10) | t);
    else
      Push((channel << 25) | t);
  }

  // The markers that fire at `tick` of the program.
  int32_t MarkersAt(const Program& p, int64_t tick) {
    int32_t mask = 0;
    for (size_t i = 0; i < p.Trains.size(); ++i) {
      const Train& tr = p.Trains[i];
      TrainCursor& c = Cursors[i];
      while (c.Next <= tick && !tr.High.empty()) {
        if (c.Rising) {
          if (tr.Pulses != 0 && c.Index >= tr.Pulses) {
            c.Next = INT64_MAX;
            break;
          }
          if (c.Next == tick) mask |= tr.Rising;
          c.Next += tr.High[c.Index % tr.High.size()];
          c.Rising = false;
        } else {
          if (c.Next == tick) mask |= tr.Falling;
          c.Next += tr.Low[c.Index % tr.Low.size()];
          ++c.Index;
          c.Rising = true;
        }
      }
    }
    return mask;
  }

  // Detected counts per second at a position of the sample, split by source.
  double Rates(double x, double y, double z, double dt) {
    Sources.clear();
    const Sample& m = *Model;
    double excite[kLasers];
    double totalExcite = 0;
    for (int l = 0; l < kLasers; ++l) {
      const Laser& L = Dev.Lasers[l];
      excite[l] = L.On ? L.Power * L.Transmission : 0.0;
      totalExcite += excite[l];
    }
    if (totalExcite <= 0) return 0;
    // The lasers that excite, in their order.
    Lit lit;
    for (int l = 0; l < kLasers; ++l)
      if (excite[l] > 0) lit.Laser[lit.Count] = l, lit.Excite[lit.Count++] = excite[l];
    const bool bleached = !Bleach->Empty();
    double sum = 0;
    const uint8_t* dark = MemberDark.data();
    for (const Region& r : m.Regions) {
      const uint8_t* regionDark = dark;
      dark += r.Members.size();
      if (!r.Contains(x, y)) continue;
      double zf = 1;
      if (r.HasZ) zf = std::exp(-2.0 * (z - r.ZCentre) * (z - r.ZCentre) / (r.ZWidth * r.ZWidth));
      for (const RegionSpecies& member : r.Members) {
        if (*regionDark++) continue;
        double base =
            m.Species[member.Index].BrightnessCps * member.Concentration * zf * DetectedShare[member.Index];
        if (bleached && m.Species[member.Index].BleachPerS > 0)
          base *= Bleach->Remaining(m, member.Index, x, y, StepTime);
        if (base <= 0) continue;
        const uint8_t* excited = &Excited[static_cast<size_t>(member.Index) * kLasers];
        for (int i = 0; i < lit.Count; ++i) {
          if (!excited[lit.Laser[i]]) continue;
          sum += base * lit.Excite[i];
          Sources.push_back(DetectorSource(sum, static_cast<uint32_t>(member.Index), lit.Laser[i]));
        }
      }
    }
    if (ArrayLit) sum = ArrayRates(sum, x, y, z, lit, bleached);
    if (!Solution.Empty()) sum = Diffuse(sum, excite, dt);
    return sum;
  }

  Source DetectorSource(double sum, uint32_t species, int laser) const {
    return {sum, species, static_cast<uint8_t>(laser), Polarised[species],
            static_cast<int16_t>(SingleChannel[species])};
  }

  // The array's elements, each with its share of the spot, at the point of the sample that its
  // shift makes it see. Diffusing molecules reach the point detectors only.
  struct Lit {
    int Count = 0;
    int Laser[kLasers]{};
    double Excite[kLasers]{};
    bool operator==(const Lit& o) const {
      return Count == o.Count && std::equal(Laser, Laser + Count, o.Laser) &&
             std::equal(Excite, Excite + Count, o.Excite);
    }
  };
  // For the array the regions are looked at once per step over the box of the elements' points:
  // a rectangle that holds the box, or misses it, needs no test per element (a shift added to the
  // beam's position keeps the order of the shifts, so the box holds every element's point
  // exactly), and a member's brightness in a region is worked out once, in the order of the
  // per-element product.
  double ArrayRates(double sum, double x, double y, double z, const Lit& lit, bool bleached) {
    const Sample& m = *Model;
    RegionSeen.resize(m.Regions.size());
    MemberBase.resize(MemberDark.size());
    size_t member = 0;
    for (size_t ri = 0; ri < m.Regions.size(); ++ri) {
      const Region& r = m.Regions[ri];
      Seen seen = Seen::Some;
      if (r.Kind == Shape::All) {
        seen = Seen::All;
      } else if (r.Kind == Shape::Rect) {
        const double x0 = x + ArrayBox.X0, x1 = x + ArrayBox.X1, y0 = y + ArrayBox.Y0, y1 = y + ArrayBox.Y1;
        if (x0 >= r.A && x1 < r.C && y0 >= r.B && y1 < r.D) seen = Seen::All;
        if (x1 < r.A || x0 >= r.C || y1 < r.B || y0 >= r.D) seen = Seen::None;
      }
      RegionSeen[ri] = seen;
      double zf = 1;
      if (r.HasZ) zf = std::exp(-2.0 * (z - r.ZCentre) * (z - r.ZCentre) / (r.ZWidth * r.ZWidth));
      for (const RegionSpecies& rs : r.Members)
        MemberBase[member++] =
            m.Species[rs.Index].BrightnessCps * rs.Concentration * zf * ArrayShare[rs.Index];
    }
    // Where no element's point needs a test of its own and nothing bleaches, the sources are those
    // of the step before while the same regions hold the points with the same light.
    const bool keepable =
        !bleached && std::find(RegionSeen.begin(), RegionSeen.end(), Seen::Some) == RegionSeen.end();
    if (keepable && ArrayKept.Valid && ArrayKept.SumIn == sum && ArrayKept.Regions == RegionSeen &&
        ArrayKept.Base == MemberBase && ArrayKept.Dark == MemberDark && ArrayKept.Lasers == lit) {
      Sources.insert(Sources.end(), ArrayKept.Sources.begin(), ArrayKept.Sources.end());
      return ArrayKept.SumOut;
    }
    const size_t before = Sources.size();
    ArrayKept.Valid = false;
    if (keepable) {
      ArrayKept.SumIn = sum;
      ArrayKept.Regions = RegionSeen;
      ArrayKept.Base = MemberBase;
      ArrayKept.Dark = MemberDark;
      ArrayKept.Lasers = lit;
    }
    for (int e = 0; e < kArrayElements; ++e) {
      const int16_t channel = ArrayChannel[static_cast<size_t>(e)];
      const double weight = Array.Weight[static_cast<size_t>(e)];
      if (channel < 0 || weight < 1e-9) continue;
      const double ex = x + Array.Shift[static_cast<size_t>(e)].X,
                   ey = y + Array.Shift[static_cast<size_t>(e)].Y;
      member = 0;
      for (size_t ri = 0; ri < m.Regions.size(); ++ri) {
        const Region& r = m.Regions[ri];
        const size_t first = member;
        member += r.Members.size();
        if (RegionSeen[ri] == Seen::None || (RegionSeen[ri] == Seen::Some && !r.Contains(ex, ey))) continue;
        for (size_t j = first; j < member; ++j) {
          if (MemberDark[j]) continue;
          const int32_t species = r.Members[j - first].Index;
          double base = MemberBase[j] * weight;
          // A bleached spot looks as dark to the elements that see it as to the point detectors.
          if (bleached && m.Species[species].BleachPerS > 0)
            base *= Bleach->Remaining(m, species, ex, ey, StepTime);
          if (base <= 0) continue;
          const uint8_t* excited = &Excited[static_cast<size_t>(species) * kLasers];
          for (int i = 0; i < lit.Count; ++i) {
            if (!excited[lit.Laser[i]]) continue;
            sum += base * lit.Excite[i];
            Sources.push_back(
                {sum, static_cast<uint32_t>(species), static_cast<uint8_t>(lit.Laser[i]), 0, channel});
          }
        }
      }
    }
    if (keepable) {
      ArrayKept.Sources.assign(Sources.begin() + static_cast<std::ptrdiff_t>(before), Sources.end());
      ArrayKept.SumOut = sum;
      ArrayKept.Valid = true;
    }
    return sum;
  }
  // Whether the elements' points of a step lie in a region: all, none, or some (each tested).
  enum class Seen : uint8_t { None, Some, All };
  std::vector<Seen> RegionSeen;    // per region, for the step
  std::vector<double> MemberBase;  // per member of each region: its light on the array, for the step
  // The array's sources of the last step that may be kept, and what they came from.
  struct {
    bool Valid = false;
    double SumIn = 0, SumOut = 0;
    std::vector<Seen> Regions;
    std::vector<double> Base;
    std::vector<uint8_t> Dark;
    Lit Lasers;
    std::vector<Source> Sources;
  } ArrayKept;
  // The box of the lit elements' shifts (µm).
  struct {
    double X0 = 0, X1 = 0, Y0 = 0, Y1 = 0;
  } ArrayBox;

  // Moves the molecules on to the step, and adds the light of those near the focus to the sources:
  // one per population, state and laser, as the molecules of one are alike. A laser that excites
  // the donor shares its light between donor and acceptor by the FRET efficiency; one that
  // excites only the acceptor makes the acceptor shine by itself.
  double Diffuse(double sum, const double* excite, double dt) {
    const Sample& m = *Model;
    Solution.AdvanceTo(StepSync);
    Solution.Gather(dt);
    for (size_t p = 0; p < Solution.Populations(); ++p) {
      const Diffusion& d = m.Diffusions[p];
      const double w = Solution.Light(p, 0) * d.BrightnessCps + Solution.Light(p, 1) * d.Brightness2Cps;
      if (w <= 0) continue;
      const double donor = d.Acceptor >= 0 ? 1 - d.Fret : 1.0;
      const size_t species = static_cast<size_t>(d.Species) * kLasers;
      for (int l = 0; l < kLasers; ++l) {
        if (excite[l] <= 0) continue;
        if (!Excited[species + static_cast<size_t>(l)]) {
          if (d.Acceptor < 0 || !Excited[static_cast<size_t>(d.Acceptor) * kLasers + static_cast<size_t>(l)] ||
              d.BrightnessCps <= 0)
            continue;
          const double cps = d.AcceptorCps >= 0 ? d.AcceptorCps : d.BrightnessCps;
          sum += w * cps / d.BrightnessCps * excite[l] * DetectedShare[static_cast<size_t>(d.Acceptor)];
          Sources.push_back(DetectorSource(sum, static_cast<uint32_t>(d.Acceptor), l));
          continue;
        }
        const double a = w * excite[l];
        if (donor > 0) {
          sum += a * donor * DetectedShare[static_cast<size_t>(d.Species)];
          Sources.push_back(DetectorSource(sum, static_cast<uint32_t>(d.Species), l));
        }
        if (d.Acceptor >= 0 && d.Fret > 0) {
          sum += a * d.Fret * DetectedShare[static_cast<size_t>(d.Acceptor)];
          Sources.push_back(DetectorSource(sum, static_cast<uint32_t>(d.Acceptor), l));
        }
      }
    }
    return sum;
  }

  // Whether a polarised detector keeps a photon of the species at decay bin `bin`: the anisotropy
  // at the photon's time after the excitation decides the share its polariser lets through.
  bool KeepPolarised(uint32_t species, uint32_t channel, int64_t bin, Random& rng) {
    const Species& sp = Model->Species[species];
    const int polarisation = Dev.Detectors[channel].Polarisation;
    if (polarisation != 1 && polarisation != 2) return true;
    const double t =
        std::max(0.0, static_cast<double>(bin) * ResPs - Model->Bench.IrfOffsetNs * 1000.0) * 1e-3;
    const double r = sp.RotationNs > 0 ? sp.R0 * std::exp(-t / sp.RotationNs) : sp.R0;
    const double f = polarisation == 1 ? (1 + 2 * r) / 3 : (1 - r) / 3;
    return rng.Uniform() * MostFactor[species][channel] < f;
  }

  // Room for key `n` of the step; the keys start after three zeros that are not larger than any
  // key, so that an insertion need not look for the first.
  static constexpr size_t kKeysBefore = 3;
  uint64_t* KeyRoom(size_t n) {
    if (n + kKeysBefore >= Keys.size()) Keys.resize(std::max<size_t>(256, 2 * n + 2 * kKeysBefore));
    Keys[0] = Keys[1] = Keys[2] = 0;
    return Keys.data() + kKeysBefore;
  }

  // Keeps the emitted photon of a key as ground truth, while there is room.
  void KeepTrue(int64_t s, int64_t bin, uint64_t key) {
    if (TrueTimes.size() >= TrueCapacity) {
      ++TrueDropped;
      return;
    }
    TrueTimes.push_back({s, static_cast<int32_t>(bin), static_cast<int16_t>(key & kChannelBits),
                         static_cast<int16_t>((key & kDarkKey) != 0 ? 1 : 0)});
  }

  // Appends key `k` as key `n` of the step and keeps it in order with the two before it without
  // a branch (at high rates a sync often holds two or three photons); one that is earlier than
  // three before is rare. The last two keys (`last` and `second`, the zeros before the first at
  // the start) stay in registers, so that a photon need not wait for the stores of the one before.
  __attribute__((always_inline)) static void InsertKey(uint64_t* key, size_t& n, uint64_t k, uint64_t& last,
                                                       uint64_t& second) {
    // On registers the compiler makes conditional moves of these.
    const uint64_t low = k < last ? k : last, high = k < last ? last : k;
    const uint64_t middle = low < second ? second : low, lowest = low < second ? low : second;
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(n);  // signed: the zeros are at -3 to -1
    key[at] = high;
    key[at - 1] = middle;
    key[at - 2] = lowest;
    last = high, second = middle;
    ++n;
    if (key[at - 3] > lowest) [[unlikely]]
      for (size_t j = n - 3; j > 0 && key[j - 1] > key[j]; --j) std::swap(key[j - 1], key[j]);
  }

  // The photons of a step whose sources share one decay and one laser, as most of a scan is (one
  // source on a point detector, or the array's elements over one region): their keys in arrival
  // order from the first, over `span` syncs with `gap` syncs between photons on average; returns
  // their number. With `Several` each photon's source, and so its channel, comes from the step's
  // source table (`channelOf` per source), else all are on `channelOf[0]`; nothing else is chosen
  // per photon. The random numbers are taken as the general loop of `Step` takes them.
  template <bool Delayed, bool Several>
  __attribute__((noinline)) size_t OneDecay(Random& generator, double gap, double span, const Alias& decay,
                                            int64_t delay, const uint64_t* channelOf,
                                            const Alias::Column* sourceColumns, uint64_t nSources) {
    Random rng = generator;
    const Alias::Column* columns = decay.Columns.data();
    const uint64_t count = decay.Count;
    const int64_t period = PeriodBins;
    const uint64_t channel0 = channelOf[0];
    uint64_t* key = KeyRoom(0);
    size_t n = 0, room = Keys.size() - kKeysBefore;
    uint64_t last = 0, second = 0;
    for (double t = rng.Exponential() * gap; t < span; t += rng.Exponential() * gap) {
      const uint64_t channel = Several ? channelOf[Alias::Draw(sourceColumns, nSources, rng)] : channel0;
      int64_t bin = Alias::Draw(columns, count, rng);
      if (Delayed && bin + delay >= period) bin -= period;
      if (Delayed) bin += delay;
      if (n >= room) [[unlikely]] {
        key = KeyRoom(n);
        room = Keys.size() - kKeysBefore;
      }
      InsertKey(
          key, n,
          static_cast<uint64_t>(static_cast<int64_t>(t)) << 32 | static_cast<uint64_t>(bin) << 8 | channel,
          last, second);
    }
    generator = rng;
    return n;
  }

  // abs + dead for a count at `abs` at or after `from`, else `from`: a conditional move, as the
  // compiler would make a branch of it that at high rates goes either way at random.
  static int64_t CountsAgainFrom(int64_t abs, int64_t dead, int64_t from) {
    int64_t next = abs + dead;
#if defined(__x86_64__)
    asm("cmp %[from], %[abs]\n\tcmovl %[from], %[next]"
        : [next] "+r"(next)
        : [abs] "r"(abs), [from] "r"(from)
        : "cc");
#else
    const int64_t mask = -static_cast<int64_t>(abs >= from);
    next = (next & mask) | (from & ~mask);
#endif
    return next;
  }

  // Calls `f.operator()<flags...>()` with the run-time flags made template arguments.
  template <bool... Fixed, class F, class... Flags>
  static void WithFlags(F&& f, bool flag, Flags... rest) {
    if (flag)
      WithFlags<Fixed..., true>(f, rest...);
    else
      WithFlags<Fixed..., false>(f, rest...);
  }
  template <bool... Fixed, class F>
  static void WithFlags(F&& f) {
    f.template operator()<Fixed...>();
  }

  // Writes the records of the step's `n` events (keys in arrival order, from sync `s0`; the step
  // ends at sync `s1`): dead time and pile-up keep a count only when its detector is live, each
  // count may bring an afterpulse (an event of this step, or of a later one), and the records
  // carry the overflows of the unit's format. With `OneChannel` all events are on `channel0`
  // (a point detector's step): its last count stays in a register instead of going through memory
  // from one count to the next.
  template <bool T3, bool Afterpulses, bool Truth, bool OneChannel>
  void Emit(uint64_t* key, size_t n, int64_t s0, int64_t s1, int64_t dead, uint32_t channel0) {
    const int64_t period = PeriodBins;
    // Locals while the loop runs, so that the records' stores do not make the compiler reload them.
    int64_t countdown = AfterpulseCountdown;
    int64_t* last = LastCount;
    // The one channel's time from which it counts again: a compare and a conditional move a count.
    int64_t liveFrom = last[channel0 & kChannelBits] + dead;
    constexpr int64_t kWrap2 = int64_t{1} << 25;
    // Records are written in place: at most two an event (an overflow and the event); room grows
    // when afterpulses add events.
    Out.Reserve(Out.size() + 2 * n + 8);
    uint32_t* w = Out.data() + Out.size();
    // The next afterpulse comes with the count that brings the records' end to `fire` (overflow
    // records move it on): a compare a count, where a countdown kept in memory when registers run
    // short would make each count wait for the one before.
    const auto address = [](const uint32_t* p) { return reinterpret_cast<uintptr_t>(p); };
    uintptr_t fire = address(w) + static_cast<uintptr_t>(countdown) * sizeof *w;
    int64_t ofl = OflBase;
    for (size_t i = 0; i < n; ++i) {
      const uint64_t k = key[i];
      const int64_t s = s0 + static_cast<int64_t>(k >> 32);
      const int64_t bin = static_cast<int64_t>((k >> 8) & 0xFFFFFF);
      const uint32_t channel = OneChannel ? channel0 : static_cast<uint32_t>(k & kChannelBits);
      const int64_t abs = s * period + bin;
      if (Truth && (k & kAfterpulseKey) == 0) KeepTrue(s, bin, k);
      // Dead time, and pile-up within a period: a count that comes too soon is written but not
      // kept, without a branch (at high rates half of them come too soon, at random).
      bool live;
      if (OneChannel) {
        live = abs >= liveFrom;
        liveFrom = CountsAgainFrom(abs, dead, liveFrom);
      } else {
        const int64_t previous = last[channel];
        live = abs >= previous + dead;
        const int64_t mask = -static_cast<int64_t>(live);
        last[channel] = (abs & mask) | (previous & ~mask);
      }
      if (T3) {
        if (s - ofl >= 1024 && live) [[unlikely]] {
          const int64_t m = std::min<int64_t>((s - ofl) / 1024, 1023);
          *w++ = 0x80000000u | (63u << 25) | static_cast<uint32_t>(m);
          ofl += m * 1024;
          fire += sizeof *w;
        }
        *w = (channel << 25) | (static_cast<uint32_t>(bin & 0x7FFF) << 10) | static_cast<uint32_t>(s - ofl);
      } else {
        if (abs - ofl >= kWrap2 && live) [[unlikely]] {
          const int64_t m = std::min<int64_t>((abs - ofl) / kWrap2, kWrap2 - 1);
          *w++ = 0x80000000u | (63u << 25) | static_cast<uint32_t>(m);
          ofl += m * kWrap2;
          fire += sizeof *w;
        }
        *w = (channel << 25) | static_cast<uint32_t>(abs - ofl);
      }
      w += live;
      if (Afterpulses && address(w) == fire) [[unlikely]] {
        countdown = Countdown(Model->Bench.Afterpulse);
        const AfterpulseRoom room = Afterpulse({key, n, w}, i, abs, channel, s0, s1, dead);
        key = room.Key, n = room.Events, w = room.Write;
        fire = address(w) + static_cast<uintptr_t>(countdown) * sizeof *w;
      }
    }
    if (Afterpulses) countdown = static_cast<int64_t>((fire - address(w)) / sizeof *w);
    if (OneChannel) last[channel0] = liveFrom - dead;
    OflBase = ofl;
    AfterpulseCountdown = countdown;
    Out.Size = static_cast<size_t>(w - Out.data());
  }

  // The afterpulse of the count at `abs` (key `i` of the step's `Events`) on `channel`: an event
  // of this step, put among the keys after it, or of a later one. Returns the keys and the
  // record being written, which move when their room grows.
  struct AfterpulseRoom {
    uint64_t* Key;
    size_t Events;
    uint32_t* Write;
  };
  __attribute__((noinline)) AfterpulseRoom Afterpulse(AfterpulseRoom room, size_t i, int64_t abs,
                                                      uint32_t channel, int64_t s0, int64_t s1,
                                                      int64_t dead) {
    const int64_t period = PeriodBins;
    const int64_t window =
        static_cast<int64_t>(std::llround(Model->Bench.AfterpulseWindowNs * 1000.0 / ResPs));
    const int64_t at =
        abs + dead + 1 + (window > 0 ? static_cast<int64_t>(Rng.Below(static_cast<uint32_t>(window))) : 0);
    if (at >= s1 * period) {
      Carry.emplace_back(at, channel);
      return room;
    }
    const uint64_t k2 = static_cast<uint64_t>(at / period - s0) << 32 |
                        static_cast<uint64_t>(at % period) << 8 | kAfterpulseKey | channel;
    const size_t n = room.Events;
    uint64_t* key = KeyRoom(n + 1);
    const size_t j = static_cast<size_t>(std::upper_bound(key + i + 1, key + n, k2) - key);
    std::memmove(key + j + 1, key + j, (n - j) * sizeof *key);
    key[j] = k2;
    // Room for the records of the events still to come.
    Out.Size = static_cast<size_t>(room.Write - Out.data());
    Out.Reserve(Out.size() + 2 * (n + 1 - i) + 8);
    return {key, n + 1, Out.data() + Out.size()};
  }

  // The step's source table, from which each photon's source is drawn by the sources' shares (one
  // random number, no search), and what a photon of each takes from it, one look-up away. The
  // table stays while the sources' shares do (the beam in one region of the sample). Returns whether the step's several sources share one
  // decay table and delay and each has a channel of its own without a polariser, so that a
  // photon's source gives its channel and nothing more.
  bool DrawSources() {
    // The step before had the same sources (the beam in one region): all stays.
    if (Drawn.Valid && Drawn.From == Sources) return Drawn.Shared;
    const Source* sources = Sources.data();
    const size_t nSources = Sources.size();
    bool same = SourceWeights.size() == nSources;
    SourceWeights.resize(nSources);
    Draws.resize(nSources);
    SourceChannels.resize(nSources);
    bool shared = nSources > 1;
    for (size_t k = 0; k < nSources; ++k) {
      const Source& src = sources[k];
      const double weight = src.Cumulative - (k > 0 ? sources[k - 1].Cumulative : 0.0);
      const SourceDraw draw{Decays[src.Species * kLasers].Columns.data(), DelayBins[src.Laser], src.Species,
                            src.Channel, src.Polarised != 0};
      same = same && SourceWeights[k] == weight;
      SourceWeights[k] = weight;
      Draws[k] = draw;
      SourceChannels[k] = static_cast<uint32_t>(std::max<int32_t>(draw.Channel, 0));
      shared = shared && draw.Channel >= 0 && !draw.Polarised && draw.Decay == Draws[0].Decay &&
               draw.Delay == Draws[0].Delay;
    }
    if (!same) SourceTable.Build(SourceWeights.data(), nSources);
    Drawn.From = Sources;
    Drawn.Shared = shared;
    Drawn.Valid = true;
    return shared;
  }

  // The photons of a step whose sources share one decay table and delay, with the loop made for
  // whether there is a delay and whether there are several sources.
  size_t OneDecay(Random& rng, double gap, double span, const Alias& decay, int64_t delay,
                  const uint64_t* channelOf, const Alias::Column* sourceColumns, uint64_t nSources) {
    size_t n = 0;
    WithFlags(
        [&]<bool Delayed, bool Several>() {
          n = OneDecay<Delayed, Several>(rng, gap, span, decay, delay, channelOf, sourceColumns, nSources);
        },
        delay != 0, nSources > 1);
    return n;
  }

  // One step over syncs [s0, s1) with the beam at (x, y, z) of the sample; returns the photons
  // emitted (the ground truth of the step).
  //
  // The sample's photons come as a Poisson process over the step: exponential gaps between them
  // give their syncs in order and their number Poisson, so that only photons sharing a sync need
  // ordering, by decay time, within that sync's short run. Dark counts and the afterpulses of
  // earlier steps, few, are merged in after.
  int64_t Step(int64_t s0, int64_t s1, double x, double y, double z) {
    const int64_t syncs = s1 - s0;
    if (syncs <= 0) return 0;
    const double dt = static_cast<double>(syncs) / SyncHz;
    const BenchTerms& b = Model->Bench;
    StepTime = Start + static_cast<double>(s0) / SyncHz;
    StepSync = s0;
    double signal = Rates(x, y, z, dt);
    double dark = b.DarkCps * static_cast<double>(OnChannels.size());
    // What the unit delivers holds the afterpulses too: each count brings p of them, and each of
    // those p more, (signal + dark) / (1 - p) in all.
    const double most = b.MaxCps * (1 - b.Afterpulse);
    if (signal + dark > most) {
      if (ClipReported == 0)
        Notes.push_back("the sample asks for " +
                        std::to_string(static_cast<int64_t>((signal + dark) / (1 - b.Afterpulse))) +
                        " counts/s, more than the unit delivers (" +
                        std::to_string(static_cast<int64_t>(b.MaxCps)) + "); clipped");
      ClipReported = 1;
      dark = std::min(dark, most);
      const double scale = (most - dark) / std::max(signal, 1e-300);
      for (Source& src : Sources) src.Cumulative *= scale;
      signal *= scale;
    }
    const uint32_t syncSpan = static_cast<uint32_t>(std::min<int64_t>(syncs, 0xFFFFFFFF));
    uint64_t* key = KeyRoom(0);
    size_t n = 0;
    uint64_t nSignal = 0;
    const double perSync = signal / SyncHz;
    // Whether all of the step's events are on one channel.
    struct {
      int32_t Channel = -1;  // -1: none yet; -2: several
      void Add(int32_t c) { Channel = Channel == -1 || Channel == c ? c : -2; }
    } channels;
    if (perSync > 0)
      for (const Source& src : Sources) channels.Add(src.Channel >= 0 ? src.Channel : -2);
    if (perSync > 0 && !Sources.empty()) {
      // Locals, so that the stores of the keys do not make the compiler reload them.
      Random rng = Rng;
      const double gap = 1.0 / perSync, span = static_cast<double>(syncSpan);
      const Source* sources = Sources.data();
      const size_t nSources = Sources.size();
      const Alias* decays = Decays.data();
      const int64_t* delays = DelayBins.data();
      const int64_t period = PeriodBins;
      size_t room = Keys.size() - kKeysBefore;
      uint64_t last = 0, second = 0;
      if (nSources == 1 && sources[0].Channel >= 0 && !sources[0].Polarised) {
        const uint64_t channel = static_cast<uint32_t>(sources[0].Channel);
        n = OneDecay(rng, gap, span, decays[sources[0].Species * kLasers], delays[sources[0].Laser], &channel,
                     nullptr, 1);
        key = Keys.data() + kKeysBefore;
        nSignal = n;
      } else if (DrawSources()) {
        // The array's elements over one region: the sources differ by their channel alone.
        n = OneDecay(rng, gap, span, decays[sources[0].Species * kLasers], delays[sources[0].Laser],
                     SourceChannels.data(), SourceTable.Columns.data(), nSources);
        key = Keys.data() + kKeysBefore;
        nSignal = n;
      } else {
        const Alias::Column* sourceColumns = SourceTable.Columns.data();
        const SourceDraw* draws = Draws.data();
        const uint64_t bins = static_cast<uint64_t>(period);  // the columns of every decay table
        size_t dropped = 0;                                   // by a polariser
        for (double t = rng.Exponential() * gap; t < span; t += rng.Exponential() * gap) {
          const SourceDraw& src = draws[nSources > 1 ? Alias::Draw(sourceColumns, nSources, rng) : 0];
          int32_t channel = src.Channel;
          if (channel < 0) {
            const std::vector<double>& cum = DetectorShares[src.Species];
            const double v = rng.Uniform() * cum.back();
            channel = 0;
            while (static_cast<size_t>(channel) + 1 < cum.size() && cum[static_cast<size_t>(channel)] <= v)
              ++channel;
          }
          const int64_t drawn = Alias::Draw(src.Decay, bins, rng);
          if (src.Polarised && !KeepPolarised(src.Species, static_cast<uint32_t>(channel), drawn, rng)) {
            ++dropped;
            continue;
          }
          int64_t bin = drawn + src.Delay;
          if (bin >= period) bin -= period;
          if (n >= room) [[unlikely]]
            key = KeyRoom(n), room = Keys.size() - kKeysBefore;
          InsertKey(key, n,
                    static_cast<uint64_t>(static_cast<int64_t>(t)) << 32 | static_cast<uint64_t>(bin) << 8 |
                        static_cast<uint32_t>(channel),
                    last, second);
        }
        nSignal = n + dropped;
      }
      Rng = rng;
    }
    Extra.clear();
    const uint64_t nDark = OnChannels.empty() ? 0 : DarkCounts.Draw(Rng, dark * dt);
    for (uint64_t i = 0; i < nDark; ++i) {
      const uint32_t channel = OnChannels[Rng.Below(static_cast<uint32_t>(OnChannels.size()))];
      const uint64_t bin = Rng.Below(static_cast<uint32_t>(PeriodBins));
      const uint64_t off = Rng.Below(syncSpan);
      Extra.push_back(off << 32 | bin << 8 | kDarkKey | channel);
    }
    // Afterpulses of earlier steps that fall into this one.
    const int64_t endAbs = s1 * PeriodBins;
    for (size_t i = 0; i < Carry.size();) {
      if (Carry[i].first < endAbs) {
        const int64_t a = std::max(Carry[i].first, s0 * PeriodBins);
        Extra.push_back(static_cast<uint64_t>(a / PeriodBins - s0) << 32 |
                        static_cast<uint64_t>(a % PeriodBins) << 8 | kAfterpulseKey | Carry[i].second);
        Carry[i] = Carry.back();
        Carry.pop_back();
      } else {
        ++i;
      }
    }
    if (!Extra.empty()) {
      // Merged from the back into the ordered keys.
      std::sort(Extra.begin(), Extra.end());
      key = KeyRoom(n + Extra.size());
      size_t i = n, j = Extra.size(), w = n + Extra.size();
      while (j > 0) key[--w] = i > 0 && key[i - 1] > Extra[j - 1] ? key[--i] : Extra[--j];
      n += Extra.size();
    }
    const int64_t dead = static_cast<int64_t>(std::llround(b.DeadTimeNs * 1000.0 / ResPs));
    if (b.Afterpulse > 0 && AfterpulseCountdown <= 0) AfterpulseCountdown = Countdown(b.Afterpulse);
    // The loop made for the step's kind, so that it tests nothing per record that the step fixes.
    for (const uint64_t k : Extra) channels.Add(static_cast<int32_t>(k & kChannelBits));
    const bool oneChannel = channels.Channel >= 0;
    const uint32_t channel0 = oneChannel ? static_cast<uint32_t>(channels.Channel) : 0;
    WithFlags(
        [&]<bool T3, bool Afterpulses, bool Truth, bool OneChannel>() {
          Emit<T3, Afterpulses, Truth, OneChannel>(key, n, s0, s1, dead, channel0);
        },
        Mode == 3, b.Afterpulse > 0, TrueCapacity > 0, oneChannel);
    if (!BlinkingMembers.empty()) Switch(dt);
    return static_cast<int64_t>(nSignal + nDark);
  }

  // The blinking members' states after `dt` more seconds: the two-state chain's exact transition
  // probabilities over that time.
  void Switch(double dt) {
    for (size_t i = 0; i < BlinkingMembers.size(); ++i) {
      const Species& sp = Model->Species[BlinkingSpecies[i]];
      uint8_t& dark = MemberDark[BlinkingMembers[i]];
      const double k = sp.OnPerS + sp.OffPerS;
      const double p = (dark ? sp.OnPerS : sp.OffPerS) / k * -std::expm1(-k * dt);
      if (Rng.Uniform() < p) dark ^= 1;
    }
  }

  // Steps over syncs [s0, s1), cut as blinking and the molecules' moves need; the photons emitted.
  int64_t Steps(int64_t s0, int64_t s1, double x, double y, double z) {
    int64_t emitted = 0;
    const int64_t most = Solution.Empty() ? BlinkSyncs : std::min(BlinkSyncs, RestSyncs);
    for (int64_t s = s0; s < s1;) {
      const int64_t e = s1 - s > most ? s + most : s1;
      emitted += Step(s, e, x, y, z);
      s = e;
    }
    return emitted;
  }

  // Takes the bench's state; returns the bench's present, read under the same lock, so that a
  // program registered after it starts after it.
  double Take(State& s) {
    std::lock_guard lock(s.Lock);
    double now = Now(s);
    // A scan that began but is still being given holds the present back to its start.
    for (const auto& [id, start] : s.Reservations) now = std::min(now, start);
    EnsureSample(s);
    const bool rebuild = !Model || s.SampleGeneration != ModelGeneration || s.DevGeneration != DevGeneration;
    Model = s.Model;
    ModelGeneration = s.SampleGeneration;
    DevGeneration = s.DevGeneration;
    Dev = s.Dev;
    Bleach = s.Bleach;
    const bool idle = Queue.empty();
    for (const auto& p : s.Recent)
      if (p->Id > QueuedId) {
        Queue.push_back(p);
        QueuedId = p->Id;
      }
    s.StreamsTaken[this] = QueuedId;
    TrimRecent(s);
    if (idle && !Queue.empty()) Adopt();
    for (const auto& [id, marker] : s.Markers)
      if (id > MarkerId) {
        SingleMarkers.push_back(marker);
        MarkerId = id;
      }
    if (rebuild) Rebuild();
    for (std::string& n : Notes) Say(s, n);
    Notes.clear();
    return now;
  }

  // Makes the first program of the queue the one the beam follows.
  void Adopt() {
    Tick = 0;
    if (Queue.empty()) return;
    const Program& p = *Queue.front();
    Cursors.assign(p.Trains.size(), TrainCursor{});
    for (size_t i = 0; i < p.Trains.size(); ++i) Cursors[i].Next = p.Trains[i].Delay;
    // A program that began before the stream's present: its ticks already past are lost.
    const int64_t end = EndOf(p);
    const double first = std::ceil((static_cast<double>(Sync) / SyncHz + Start - p.Start) * p.Rate);
    Tick = std::clamp<int64_t>(static_cast<int64_t>(std::max(first, 0.0)) - 1, 0, end);
    while (Tick > 0 && SyncOfTick(p, Tick) >= Sync) --Tick;
    while (Tick < end && SyncOfTick(p, Tick) < Sync) ++Tick;
    if (Tick > 0) MarkersAt(p, Tick - 1);  // the cursors past the lost edges
    if (Tick > 0 && Tick < end)
      Notes.push_back("a scan program began " + std::to_string(Tick) +
                      " ticks before the stream could show it");
  }

  // The first program's ticks end where it ends or where the next one begins.
  int64_t EndOf(const Program& p) const {
    int64_t end = p.EndTick();
    if (Queue.size() > 1) {
      const double next = Queue[1]->Start;
      end = std::min(end, std::max<int64_t>(0, static_cast<int64_t>(std::ceil((next - p.Start) * p.Rate))));
    }
    return end;
  }

  // Produces all steps up to sync `until`.
  void Produce(int64_t until, size_t want) {
    const bool truth = S().KeepTruth;
    while (Sync < until && Out.size() - OutPos < want) {
      while (!SingleMarkers.empty() && SyncOfTime(SingleMarkers.front().first) <= Sync) {
        Marker(Sync, SingleMarkers.front().second);
        SingleMarkers.pop_front();
      }
      Program* p = Queue.empty() ? nullptr : Queue.front().get();
      if (p != nullptr && Tick >= EndOf(*p) && Queue.size() > 1) {
        Queue.pop_front();
        Adopt();
        continue;
      }
      if (p != nullptr && Tick < EndOf(*p)) {
        const int64_t t0 = SyncOfTick(*p, Tick);
        if (Sync < t0) {
          // Rest until the program's next tick.
          const int64_t end = std::min({t0, until, Sync + RestSyncs});
          Steps(Sync, end, Dev.BeamX + Dev.StageX, Dev.BeamY + Dev.StageY, Dev.BeamZ + Dev.FocusUm);
          Sync = end;
          continue;
        }
        const int64_t t1 = SyncOfTick(*p, Tick + 1);
        if (t1 > until) return;  // the tick is not over yet
        const int32_t mask = MarkersAt(*p, Tick);
        if (mask != 0) Marker(Sync, mask);
        const int64_t index = p->Samples > 0 ? Tick % p->Samples : 0;
        const double* pos = p->Samples > 0 ? &p->Pos[static_cast<size_t>(index) * 3] : nullptr;
        const double x = (pos ? pos[0] : Dev.BeamX) + Dev.StageX, y = (pos ? pos[1] : Dev.BeamY) + Dev.StageY;
        const double z = (pos ? pos[2] : Dev.BeamZ) + Dev.FocusUm;
        const int64_t emitted = Steps(Sync, t1, x, y, z);
        if (truth && p->Truth) p->Truth[index].fetch_add(emitted, std::memory_order_relaxed);
        Sync = t1;
        ++Tick;
        if (Tick == EndOf(*p) && p->Samples > 0) {
          // The beam rests where the program left it.
          const double* last = &p->Pos[static_cast<size_t>((Tick - 1) % p->Samples) * 3];
          Dev.BeamX = last[0], Dev.BeamY = last[1], Dev.BeamZ = last[2];
        }
        continue;
      }
      const int64_t end = std::min(until, Sync + RestSyncs);
      Steps(Sync, end, Dev.BeamX + Dev.StageX, Dev.BeamY + Dev.StageY, Dev.BeamZ + Dev.FocusUm);
      Sync = end;
    }
  }
};

}  // namespace simbench

using namespace simbench;

struct SimBenchStream : simbench::Stream {};

// ---- clock and device states ------------------------------------------------------------------------

BENCH_EXPORT double SimBench_Now(void) {
  State& s = S();
  std::lock_guard lock(s.Lock);
  return Now(s);
}

BENCH_EXPORT void SimBench_SetTimeScale(double wallPerSimulated) {
  State& s = S();
  std::lock_guard lock(s.Lock);
  if (wallPerSimulated > 0) s.TimeScale = wallPerSimulated;
}

namespace {
template <class F>
void Change(F f) {
  State& s = S();
  std::lock_guard lock(s.Lock);
  const Devices before = s.Dev;
  f(s.Dev);
  // Devices that publish their state on every call (the laser rack does) make the streams
  // rebuild their tables only when something changed.
  if (!(s.Dev == before)) ++s.DevGeneration;
}
}  // namespace

BENCH_EXPORT void SimBench_SetLaser(int id, int on, double syncHz, double delayPs, double wavelengthNm,
                                    double power) {
  if (id < 0 || id >= kLasers) return;
  Change([&](Devices& d) {
    Laser& l = d.Lasers[id];
    l.On = on != 0;
    if (syncHz > 0) l.SyncHz = syncHz;
    l.DelayPs = std::isfinite(delayPs) ? delayPs : 0;
    if (wavelengthNm > 0) l.WavelengthNm = wavelengthNm;
    l.Power = power >= 0 && std::isfinite(power) ? power : 0;
  });
}

BENCH_EXPORT void SimBench_SetAttenuator(int laserId, double transmission) {
  if (laserId < 0 || laserId >= kLasers || !std::isfinite(transmission)) return;
  Change([&](Devices& d) { d.Lasers[laserId].Transmission = std::clamp(transmission, 0.0, 1.0); });
}

BENCH_EXPORT void SimBench_SetDetector(int channel, int on, double bandLowNm, double bandHighNm,
                                       int polarisation) {
  if (channel < 0 || channel >= kDetectors) return;
  Change([&](Devices& d) {
    Detector& det = d.Detectors[channel];
    det.On = on != 0;
    if (bandHighNm > bandLowNm) det.LowNm = bandLowNm, det.HighNm = bandHighNm;
    det.Polarisation = polarisation;
  });
}

BENCH_EXPORT void SimBench_SetDetectorShare(int channel, double share) {
  if (channel < 0 || channel >= kDetectors || !std::isfinite(share)) return;
  Change([&](Devices& d) { d.Detectors[channel].Share = std::clamp(share, 0.0, 1.0); });
}

BENCH_EXPORT void SimBench_SetArrayBand(double bandLowNm, double bandHighNm) {
  if (!std::isfinite(bandLowNm) || !std::isfinite(bandHighNm) || !(bandHighNm > bandLowNm)) return;
  Change([&](Devices& d) { d.Array.LowNm = bandLowNm, d.Array.HighNm = bandHighNm; });
}

BENCH_EXPORT void SimBench_SetArray(int firstChannel, int on, double bandLowNm, double bandHighNm) {
  if (firstChannel < -1 || firstChannel > 63) return;
  Change([&](Devices& d) {
    ArrayState& a = d.Array;
    a.FirstChannel = firstChannel;
    a.On = on != 0 && firstChannel >= 0;
    if (bandHighNm > bandLowNm) a.LowNm = bandLowNm, a.HighNm = bandHighNm;
  });
}

BENCH_EXPORT void SimBench_SetArrayOptics(double focalLengthMm, double spotSigmaPitch, double shiftUmPerPitch,
                                          double centreXSteps, double centreYSteps) {
  if (!std::isfinite(focalLengthMm) || !std::isfinite(spotSigmaPitch) || !std::isfinite(shiftUmPerPitch) ||
      !std::isfinite(centreXSteps) || !std::isfinite(centreYSteps))
    return;
  Change([&](Devices& d) {
    ArrayState& a = d.Array;
    if (focalLengthMm > 0) a.FocalMm = focalLengthMm;
    if (spotSigmaPitch > 0) a.SigmaPitch = spotSigmaPitch;
    a.ShiftUmPerPitch = shiftUmPerPitch;
    a.OffsetX = centreXSteps, a.OffsetY = centreYSteps;
  });
}

BENCH_EXPORT void SimBench_SetArraySplit(double toArray) {
  if (!std::isfinite(toArray)) return;
  Change([&](Devices& d) { d.Array.Split = toArray < 0 ? -1.0 : std::min(toArray, 1.0); });
}

BENCH_EXPORT void SimBench_SetArrayLens(double focalLengthMm) {
  if (focalLengthMm > 0 && std::isfinite(focalLengthMm))
    Change([&](Devices& d) { d.Array.FocalMm = focalLengthMm; });
}

BENCH_EXPORT int SimBench_ArrayElement(int element, double* shiftXUm, double* shiftYUm, double* share) {
  if (element < 1 || element > kArrayElements) return -1;
  Devices dev;
  {
    State& s = S();
    std::lock_guard lock(s.Lock);
    dev = s.Dev;
  }
  const ArrayView v = ViewArray(dev.Array, dev.Alignment[4], dev.Alignment[5]);
  const size_t i = static_cast<size_t>(element - 1);
  if (shiftXUm) *shiftXUm = v.Shift[i].X;
  if (shiftYUm) *shiftYUm = v.Shift[i].Y;
  if (share) *share = v.Weight[i];
  return 0;
}

BENCH_EXPORT void SimBench_ArraySpot(double* xPitch, double* yPitch) {
  Devices dev;
  {
    State& s = S();
    std::lock_guard lock(s.Lock);
    dev = s.Dev;
  }
  const ArrayView v = ViewArray(dev.Array, dev.Alignment[4], dev.Alignment[5]);
  if (xPitch) *xPitch = v.Spot.X;
  if (yPitch) *yPitch = v.Spot.Y;
}

BENCH_EXPORT int SimBench_LaserEmits(int id) {
  if (id < 0 || id >= kLasers) return 0;
  State& s = S();
  std::lock_guard lock(s.Lock);
  const Laser& l = s.Dev.Lasers[id];
  return l.On && l.Power > 0 ? 1 : 0;
}

BENCH_EXPORT double SimBench_SyncRate(void) {
  State& s = S();
  std::lock_guard lock(s.Lock);
  return s.Dev.Lasers[0].SyncHz;
}

BENCH_EXPORT void SimBench_SetPinhole(double airyUnits) {
  if (airyUnits > 0) Change([&](Devices& d) { d.PinholeAiry = airyUnits; });
}

BENCH_EXPORT void SimBench_SetAlignment(int motor, double steps) {
  if (motor >= 0 && motor < 8 && std::isfinite(steps))
    Change([&](Devices& d) { d.Alignment[motor] = steps; });
}

BENCH_EXPORT void SimBench_SetFocus(double zUm) {
  if (std::isfinite(zUm)) Change([&](Devices& d) { d.FocusUm = zUm; });
}

namespace {
std::atomic<double> GWaveplates[2] = {0.0, 0.0};
}

BENCH_EXPORT void SimBench_SetWaveplate(int plate, double steps) {
  if (plate >= 0 && plate < 2 && std::isfinite(steps)) GWaveplates[plate] = steps;
}

BENCH_EXPORT double SimBench_Waveplate(int plate) {
  return plate >= 0 && plate < 2 ? GWaveplates[plate].load() : 0.0;
}

BENCH_EXPORT void SimBench_SetStage(double xUm, double yUm) {
  if (std::isfinite(xUm) && std::isfinite(yUm)) Change([&](Devices& d) { d.StageX = xUm, d.StageY = yUm; });
}

BENCH_EXPORT void SimBench_SetBeam(double xUm, double yUm, double zUm) {
  if (std::isfinite(xUm) && std::isfinite(yUm) && std::isfinite(zUm))
    Change([&](Devices& d) { d.BeamX = xUm, d.BeamY = yUm, d.BeamZ = zUm; });
}

// ---- scan programs -----------------------------------------------------------------------------------

namespace {
// The lasers' excitation of the dyes: power times attenuator of those on (1: one laser at full power).
double Excitation(const Devices& d) {
  double e = 0;
  for (const Laser& l : d.Lasers)
    if (l.On) e += l.Power * l.Transmission;
  return e;
}

// Gives the dose of program `p` for its ticks up to `until` (bench time) or its end; under the lock.
void DoseProgram(State& s, Program& p, double until) {
  if (p.Dosed) return;
  p.Dosed = true;
  EnsureSample(s);
  if (!s.Model || !BleachField::Bleaches(*s.Model)) return;
  int64_t ticks = p.EndTick();
  if (std::isfinite(until))
    ticks = std::min<int64_t>(
        ticks, std::max<int64_t>(0, static_cast<int64_t>(std::ceil((until - p.Start) * p.Rate))));
  if (ticks <= 0) return;
  std::vector<double> pos = p.Pos;
  for (size_t i = 0; i + 2 < pos.size(); i += 3) pos[i] += p.StageX, pos[i + 1] += p.StageY;
  s.Bleach = s.Bleach->WithDose(*s.Model, pos, ticks, p.Rate, p.Excitation,
                                p.Start + static_cast<double>(ticks) / p.Rate);
}

int64_t StartScan(double startTime, int64_t reservation, double sampleRate, const double* positionsUm,
                  int32_t axes, const int32_t* axis, int64_t samples, uint64_t cycles,
                  const SimBenchPulseTrain* trains, int32_t trainCount) {
  if (!(sampleRate > 0) || samples < 0 || axes < 0 || axes > 3 || (samples > 0 && axes > 0 && !positionsUm) ||
      trainCount < 0 || (trainCount > 0 && !trains))
    return 0;
  auto p = std::make_shared<Program>();
  p->Start = startTime;
  p->Rate = sampleRate;
  p->Samples = samples;
  p->Cycles = cycles;
  State& s = S();
  double rest[3];
  {
    std::lock_guard lock(s.Lock);
    rest[0] = s.Dev.BeamX, rest[1] = s.Dev.BeamY, rest[2] = s.Dev.BeamZ;
  }
  {
    p->Pos.assign(static_cast<size_t>(samples) * 3, 0.0);
    for (int64_t i = 0; i < samples; ++i) {
      double* q = &p->Pos[static_cast<size_t>(i) * 3];
      q[0] = rest[0], q[1] = rest[1], q[2] = rest[2];
      for (int32_t k = 0; k < axes; ++k)
        if (axis[k] >= 0 && axis[k] < 3) q[axis[k]] = positionsUm[i * axes + k];
    }
  }
  for (int32_t i = 0; i < trainCount; ++i) {
    const SimBenchPulseTrain& t = trains[i];
    if (t.count <= 0 || !t.high || !t.low) continue;
    Train tr;
    tr.Delay = std::max<int64_t>(t.delayTicks, 0);
    tr.High.assign(t.high, t.high + t.count);
    tr.Low.assign(t.low, t.low + t.count);
    // A pulse of no ticks at all would never move the edge on.
    bool moves = false;
    for (int32_t k = 0; k < t.count; ++k) moves = moves || tr.High[k] + tr.Low[k] > 0;
    if (!moves) continue;
    tr.Pulses = t.pulses;
    tr.Rising = t.risingMask;
    tr.Falling = t.fallingMask;
    p->Trains.push_back(std::move(tr));
  }
  p->Truth = std::make_unique<std::atomic<int64_t>[]>(static_cast<size_t>(std::max<int64_t>(samples, 1)));
  std::lock_guard lock(s.Lock);
  if (reservation > 0) {
    const auto it = s.Reservations.find(reservation);
    if (it == s.Reservations.end()) return 0;
    p->Start = it->second;
    s.Reservations.erase(it);
  } else if (startTime < 0) {
    p->Start = Now(s);
  }
  p->Excitation = Excitation(s.Dev);
  p->StageX = s.Dev.StageX;
  p->StageY = s.Dev.StageY;
  if (s.Scan) DoseProgram(s, *s.Scan, p->Start);
  p->Id = s.NextScan++;
  s.Scan = p;
  s.Recent.push_back(p);
  TrimRecent(s);
  return p->Id;
}
}  // namespace

BENCH_EXPORT int64_t SimBench_StartScan(double startTime, double sampleRate, const double* positionsUm,
                                        int32_t axes, const int32_t* axis, int64_t samples, uint64_t cycles,
                                        const SimBenchPulseTrain* trains, int32_t trainCount) {
  return StartScan(startTime, 0, sampleRate, positionsUm, axes, axis, samples, cycles, trains, trainCount);
}

BENCH_EXPORT int64_t SimBench_ReserveScan(void) {
  State& s = S();
  std::lock_guard lock(s.Lock);
  const int64_t id = s.NextReservation++;
  s.Reservations[id] = Now(s);
  return id;
}

BENCH_EXPORT int64_t SimBench_StartReservedScan(int64_t reservation, double sampleRate,
                                                const double* positionsUm, int32_t axes, const int32_t* axis,
                                                int64_t samples, uint64_t cycles,
                                                const SimBenchPulseTrain* trains, int32_t trainCount) {
  const int64_t id = reservation > 0 ? StartScan(-1, reservation, sampleRate, positionsUm, axes, axis,
                                                 samples, cycles, trains, trainCount)
                                     : 0;
  if (id == 0) SimBench_DropReservation(reservation);
  return id;
}

BENCH_EXPORT void SimBench_DropReservation(int64_t reservation) {
  State& s = S();
  std::lock_guard lock(s.Lock);
  s.Reservations.erase(reservation);
}

BENCH_EXPORT void SimBench_Marker(double time, int32_t mask) {
  if (!std::isfinite(time) || (mask & 15) == 0) return;
  State& s = S();
  std::lock_guard lock(s.Lock);
  if (time < 0) time = Now(s);
  s.Markers.push_back({s.NextMarker++, {time, mask & 15}});
  while (s.Markers.size() > 64) s.Markers.pop_front();
}

BENCH_EXPORT void SimBench_StopScan(int64_t id, double stopTime) {
  State& s = S();
  std::lock_guard lock(s.Lock);
  if (s.Scan && s.Scan->Id == id && stopTime < s.Scan->Stop.load()) {
    s.Scan->Stop = stopTime;
    DoseProgram(s, *s.Scan, stopTime);
  }
}

// ---- power meter and diode ---------------------------------------------------------------------------

namespace {
// Kept apart from the devices that the photon streams follow: a change here rebuilds no stream.
struct Optics {
  bool Shutter[kLasers] = {true, true, true, true, true, true, true, true};
  // What only the alignment cameras see: each laser's tilt mirror (X, Y) and beam displacer (X,
  // Y).
  double Steering[kLasers][4] = {};
  double MainTransmission = 1, PathTransmission = 1;
  bool ToMeter = true;
  std::mt19937_64 Noise{20261220};
};
Optics& O() {
  static Optics* o = new Optics;  // guarded by the bench's lock
  return *o;
}
double BeamPower(State& s, const BenchTerms& b) {
  const Optics& o = O();
  double watts = 0;
  for (int l = 0; l < kLasers; ++l) {
    const Laser& laser = s.Dev.Lasers[l];
    if (laser.On && o.Shutter[l]) watts += laser.Power * laser.Transmission;
  }
  return watts * b.LaserWatts * o.MainTransmission * o.PathTransmission;
}
}  // namespace

BENCH_EXPORT void SimBench_SetShutter(int laserId, int open) {
  if (laserId < 0 || laserId >= kLasers) return;
  State& s = S();
  std::lock_guard lock(s.Lock);
  O().Shutter[laserId] = open != 0;
}

BENCH_EXPORT void SimBench_SetSteering(int laserId, int element, double value) {
  if (laserId < 0 || laserId >= kLasers || element < 0 || element > 3 || !std::isfinite(value)) return;
  State& s = S();
  std::lock_guard lock(s.Lock);
  O().Steering[laserId][element] = value;
}

BENCH_EXPORT void SimBench_SetMainAttenuator(double transmission) {
  if (!std::isfinite(transmission)) return;
  State& s = S();
  std::lock_guard lock(s.Lock);
  O().MainTransmission = std::clamp(transmission, 0.0, 1.0);
}

BENCH_EXPORT void SimBench_SetPathTransmission(double transmission) {
  if (!std::isfinite(transmission)) return;
  State& s = S();
  std::lock_guard lock(s.Lock);
  O().PathTransmission = std::clamp(transmission, 0.0, 1.0);
}

BENCH_EXPORT void SimBench_SetCalibMirror(int toMeter) {
  State& s = S();
  std::lock_guard lock(s.Lock);
  O().ToMeter = toMeter != 0;
}

BENCH_EXPORT double SimBench_BeamPower(void) {
  State& s = S();
  std::lock_guard lock(s.Lock);
  EnsureSample(s);
  return BeamPower(s, s.Model->Bench);
}

BENCH_EXPORT double SimBench_ReadPowermeter(int* saturated) {
  State& s = S();
  std::lock_guard lock(s.Lock);
  EnsureSample(s);
  const BenchTerms& b = s.Model->Bench;
  const double watts = O().ToMeter ? BeamPower(s, b) : 0;
  if (saturated != nullptr) *saturated = watts > b.MeterMaxW ? 1 : 0;
  return std::min(watts, b.MeterMaxW);
}

BENCH_EXPORT int32_t SimBench_ReadPowerDiode(void) {
  State& s = S();
  std::lock_guard lock(s.Lock);
  EnsureSample(s);
  const BenchTerms& b = s.Model->Bench;
  const double watts = O().ToMeter ? 0 : BeamPower(s, b);
  double adc = b.Diode[0] - b.Diode[1] * std::log(watts + b.Diode[2]);
  if (b.DiodeNoiseAdc > 0) adc += std::normal_distribution<double>(0, b.DiodeNoiseAdc)(O().Noise);
  return static_cast<int32_t>(std::llround(std::clamp(adc, -2e9, 2e9)));
}

// ---- sample ------------------------------------------------------------------------------------------

namespace {
int Load(const std::string& text, char* error, int errorSize) {
  auto model = std::make_shared<Sample>();
  std::string message;
  if (!ParseSample(text, *model, message)) {
    if (error && errorSize > 0) std::snprintf(error, static_cast<size_t>(errorSize), "%s", message.c_str());
    return -1;
  }
  const std::vector<std::string> warnings = BoundSample(*model);
  State& s = S();
  std::lock_guard lock(s.Lock);
  for (const std::string& warning : warnings) Say(s, warning);
  s.Model = model;
  ++s.SampleGeneration;
  // A new sample has not seen the beam yet.
  s.Bleach = std::make_shared<BleachField>();
  if (error && errorSize > 0) error[0] = '\0';
  return 0;
}
}  // namespace

BENCH_EXPORT int SimBench_LoadSample(const char* path, char* error, int errorSize) {
  bool ok = false;
  const std::string text = path ? ReadFile(path, ok) : std::string();
  if (!ok) {
    if (error && errorSize > 0)
      std::snprintf(error, static_cast<size_t>(errorSize), "cannot read %s", path ? path : "(null)");
    return -1;
  }
  return Load(text, error, errorSize);
}

BENCH_EXPORT int SimBench_LoadSampleText(const char* text, char* error, int errorSize) {
  return Load(text ? text : "", error, errorSize);
}

// ---- cameras -----------------------------------------------------------------------------------------

namespace {

// The Airy profile (2 J1(r) / r)^2, tabulated once: a camera frame of a megapixel took seconds
// with a Bessel function per pixel, and the live view draws one per frame on the GUI thread.
// Linear interpolation between steps of 1/128 is within 1e-5 of the function.
class AiryTable {
 public:
  static constexpr double kStep = 1.0 / 128;
  static constexpr double kEnd = 512;  // beyond it each value is worked out

  AiryTable() : FValues(static_cast<size_t>(kEnd / kStep) + 2) {
    for (size_t i = 0; i < FValues.size(); ++i) FValues[i] = Exact(static_cast<double>(i) * kStep);
  }
  double operator()(double r) const {
    if (!(r < kEnd)) return Exact(r);
    const double at = r / kStep;
    const size_t i = static_cast<size_t>(at);
    const double f = at - static_cast<double>(i);
    return FValues[i] + f * (FValues[i + 1] - FValues[i]);
  }
  static double Exact(double r) {
    const double a = r < 1e-9 ? 1.0 : 2 * std::cyl_bessel_j(1.0, r) / r;
    return a * a;
  }

 private:
  std::vector<double> FValues;
};

const AiryTable& Airy() {
  static const AiryTable table;
  return table;
}

}  // namespace

namespace {

// A laser as the alignment cameras see it: its light (1 at full power through open optics) and
// where its spot sits (µm from the camera's centre).
struct CameraSpot {
  double Light = 0, X = 0, Y = 0;
};

// The lasers that reach a camera of kind 4 (the tilt mirrors place them on the pinhole) or 5 and
// 6 (the beam displacers place them). A tilt step against the mirror's X moves the spot to +x, a
// step along its Y to +y; a displacer unit against its X to +x, against its Y to +y.
std::vector<CameraSpot> SteeredSpots(int kind, const Devices& dev, const Optics& o, const BenchTerms& b,
                                     double defocusUm) {
  std::vector<CameraSpot> spots;
  const bool tilt = kind == 4;
  // The displacer tilts the beam in the focus: the rings it reflects move with the defocus.
  const double lever = kind == 6 ? defocusUm / b.SpotRayleighUm : 1;
  for (int l = 0; l < kLasers; ++l) {
    const Laser& laser = dev.Lasers[l];
    // A laser behind a closed attenuator still shines at its open shutter, dark.
    if (!laser.On || !o.Shutter[l] || !(laser.Power > 0)) continue;
    const double* at = o.Steering[l] + (tilt ? 0 : 2);
    const double* centre = tilt ? b.TiltCentre[l] : b.DisplacerCentre[l];
    const double scale = tilt ? b.TiltUmPerStep : kind == 6 ? b.RingsUmPerUnit * lever : b.DisplacerUmPerUnit;
    const double signY = tilt ? 1 : -1;
    spots.push_back(
        {laser.Power * laser.Transmission, -scale * (at[0] - centre[0]), signY * scale * (at[1] - centre[1])});
  }
  return spots;
}

}  // namespace

BENCH_EXPORT int SimBench_View(int kind, double x0, double y0, double dx, double dy, int w, int h,
                               float* out) {
  if (kind < 0 || kind > 6 || w <= 0 || h <= 0 || out == nullptr) return -1;
  State& s = S();
  std::shared_ptr<const Sample> model;
  Devices dev;
  std::vector<CameraSpot> spots;
  double dz = 0;
  {
    std::lock_guard lock(s.Lock);
    EnsureSample(s);
    model = s.Model;
    dev = s.Dev;
    // The pinhole camera sees the pinhole's plane in focus; the focus camera the slip's
    // reflection, blurred by the focus's distance from it.
    dz = kind == 6 ? dev.BeamZ + dev.FocusUm - model->Bench.SlipZUm : 0;
    if (kind >= 4) spots = SteeredSpots(kind, dev, O(), model->Bench, dz);
  }
  const BenchTerms& b = model->Bench;
  if (kind >= 4) {
    const double defocus = 1 + (dz / b.SpotRayleighUm) * (dz / b.SpotRayleighUm);
    const double radius = b.SpotRadiusUm * std::sqrt(defocus);
    const double ledRadius = 1.5 * b.SpotRadiusUm * dev.PinholeAiry;
    const double airyScale = 3.8317 / (2 * radius);
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        const double x = x0 + i * dx, y = y0 + j * dy;
        double v = 0;
        if (kind == 4 && spots.empty())
          v = std::clamp((ledRadius - std::sqrt(x * x + y * y)) / b.SpotRadiusUm + 0.5, 0.0, 1.0);
        for (const CameraSpot& spot : spots) {
          const double d2 = (x - spot.X) * (x - spot.X) + (y - spot.Y) * (y - spot.Y);
          v += spot.Light * (kind == 6 ? Airy()(std::sqrt(d2) * airyScale) / defocus
                                       : std::exp(-2 * d2 / (radius * radius)));
        }
        out[static_cast<size_t>(j) * static_cast<size_t>(w) + static_cast<size_t>(i)] = static_cast<float>(v);
      }
    return 0;
  }
  const double sx = b.SpotUmPerStep * (dev.Alignment[0] + dev.Alignment[2]);
  const double sy = b.SpotUmPerStep * (dev.Alignment[1] + dev.Alignment[3]);
  const double defocus = 1 + (dev.FocusUm / b.SpotRayleighUm) * (dev.FocusUm / b.SpotRayleighUm);
  const double radius = b.SpotRadiusUm * dev.PinholeAiry * std::sqrt(defocus);
  const double ledRadius = 1.5 * b.SpotRadiusUm * dev.PinholeAiry;
  // The first zero of the Airy pattern, 3.8317, at two spot radii.
  const double airyScale = 3.8317 / (2 * radius);
  const AiryTable* airy = kind == 3 ? &Airy() : nullptr;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const double x = x0 + i * dx, y = y0 + j * dy;
      double v = 0;
      if (kind == 0) {
        for (const Region& r : model->Regions)
          if (r.Contains(x + dev.StageX, y + dev.StageY))
            for (const RegionSpecies& m : r.Members)
              v += model->Species[static_cast<size_t>(m.Index)].BrightnessCps * m.Concentration;
      } else if (kind == 2) {
        // A disc with an edge one spot radius wide, as the LED's picture of the pinhole blurs.
        const double d = std::sqrt(x * x + y * y);
        v = std::clamp((ledRadius - d) / b.SpotRadiusUm + 0.5, 0.0, 1.0);
      } else {
        const double d2 = (x - sx) * (x - sx) + (y - sy) * (y - sy);
        if (kind == 1) {
          v = std::exp(-2 * d2 / (radius * radius));
        } else {
          v = (*airy)(std::sqrt(d2) * airyScale) / defocus;
        }
      }
      out[static_cast<size_t>(j) * static_cast<size_t>(w) + static_cast<size_t>(i)] = static_cast<float>(v);
    }
  return 0;
}

// ---- streams -----------------------------------------------------------------------------------------

BENCH_EXPORT SimBenchStream* SimBench_StreamOpen(int mode, double resolutionPs, int channels, uint64_t seed,
                                                 double startTime) {
  if ((mode != 2 && mode != 3) || !(resolutionPs > 0) || channels <= 0 || channels > 64) return nullptr;
  auto* st = new SimBenchStream;
  st->Mode = mode;
  st->ResPs = resolutionPs;
  st->Channels = channels;
  st->Rng = Random(seed);
  st->Start = startTime;
  State& s = S();
  {
    std::lock_guard lock(s.Lock);
    st->SyncHz = s.Dev.Lasers[0].SyncHz;
    // The stream follows the program running now and those that come after it.
    if (s.Scan) st->QueuedId = s.Scan->Id - 1;
    st->MarkerId = s.NextMarker - 1;
  }
  st->PeriodBins = std::max<int64_t>(1, std::llround(1e12 / st->SyncHz / resolutionPs));
  // The decay field holds 15 bits.
  st->PeriodBins = std::min<int64_t>(st->PeriodBins, 0x8000);
  st->Take(s);
  return st;
}

BENCH_EXPORT void SimBench_StreamClose(SimBenchStream* stream) {
  if (stream != nullptr) {
    State& s = S();
    std::lock_guard lock(s.Lock);
    s.StreamsTaken.erase(stream);
    TrimRecent(s);
  }
  delete stream;
}

namespace {
int64_t Fill(SimBenchStream* st, uint32_t* records, int64_t capacity, double until, bool present) {
  if (st == nullptr || records == nullptr || capacity <= 0) return 0;
  const double now = st->Take(S());
  const int64_t untilSync = st->SyncOfTime(present ? std::min(until, now) : until);
  // What the caller took goes before more is made: a stream behind real time always has a step's
  // records left over, and kept in front of them they would pile up without end.
  if (st->OutPos > 0) {
    const size_t left = st->Out.size() - st->OutPos;
    std::memmove(st->Out.data(), st->Out.data() + st->OutPos, left * sizeof(uint32_t));
    st->Out.Size = left;
    st->OutPos = 0;
  }
  st->Produce(untilSync, static_cast<size_t>(capacity));
  const size_t n = std::min(st->Out.size() - st->OutPos, static_cast<size_t>(capacity));
  std::memcpy(records, st->Out.data() + st->OutPos, n * 4);
  st->OutPos += n;
  if (!st->Notes.empty()) {
    State& s = S();
    std::lock_guard lock(s.Lock);
    for (std::string& text : st->Notes) Say(s, text);
    st->Notes.clear();
  }
  return static_cast<int64_t>(n);
}
}  // namespace

BENCH_EXPORT int64_t SimBench_StreamFill(SimBenchStream* st, uint32_t* records, int64_t capacity,
                                         double until) {
  return Fill(st, records, capacity, until, false);
}

BENCH_EXPORT int64_t SimBench_StreamFillNow(SimBenchStream* st, uint32_t* records, int64_t capacity,
                                            double until) {
  return Fill(st, records, capacity, until, true);
}

BENCH_EXPORT double SimBench_StreamTime(const SimBenchStream* st) {
  return st ? st->Start + static_cast<double>(st->Sync) / st->SyncHz : 0.0;
}

// ---- truth and messages ------------------------------------------------------------------------------

BENCH_EXPORT void SimBench_StreamKeepTruth(SimBenchStream* st, int64_t capacity) {
  if (st == nullptr) return;
  st->TrueTimes.clear();
  st->TrueDropped = 0;
  st->TrueCapacity = static_cast<size_t>(std::clamp<int64_t>(capacity, 0, int64_t{1} << 26));
  if (st->TrueCapacity == 0)
    st->TrueTimes.shrink_to_fit();
  else
    st->TrueTimes.reserve(st->TrueCapacity);  // no allocation while the stream runs
}

BENCH_EXPORT int64_t SimBench_StreamTakeTruth(SimBenchStream* st, SimBenchTruePhoton* out, int64_t capacity) {
  if (st == nullptr || out == nullptr || capacity <= 0) return 0;
  const size_t n = std::min(st->TrueTimes.size(), static_cast<size_t>(capacity));
  std::copy_n(st->TrueTimes.begin(), n, out);
  st->TrueTimes.erase(st->TrueTimes.begin(), st->TrueTimes.begin() + static_cast<std::ptrdiff_t>(n));
  return static_cast<int64_t>(n);
}

BENCH_EXPORT int64_t SimBench_StreamTruthDropped(const SimBenchStream* st) {
  return st ? st->TrueDropped : 0;
}

BENCH_EXPORT int SimBench_StreamSolutionTruth(const SimBenchStream* st, int population, double* meanMolecules,
                                              double* diffusionTime) {
  if (st == nullptr || !st->Model || population < 0 ||
      static_cast<size_t>(population) >= st->Model->Diffusions.size())
    return -1;
  const Diffusion& d = st->Model->Diffusions[static_cast<size_t>(population)];
  const double w0 = st->Model->Bench.FocusW0Um;
  if (meanMolecules) *meanMolecules = st->Solution.MeanMolecules(static_cast<size_t>(population));
  if (diffusionTime) *diffusionTime = w0 * w0 / (4 * d.DiffusionUm2s);
  return 0;
}

BENCH_EXPORT void SimBench_KeepTruth(int on) {
  State& s = S();
  std::lock_guard lock(s.Lock);
  s.KeepTruth = on != 0;
}

BENCH_EXPORT int64_t SimBench_TruthEmitted(int64_t sampleIndex) {
  State& s = S();
  std::lock_guard lock(s.Lock);
  if (!s.Scan || sampleIndex < 0 || sampleIndex >= std::max<int64_t>(s.Scan->Samples, 1)) return -1;
  return s.Scan->Truth[static_cast<size_t>(sampleIndex)].load(std::memory_order_relaxed);
}

BENCH_EXPORT int SimBench_TakeMessage(char* text, int size) {
  State& s = S();
  std::lock_guard lock(s.Lock);
  if (s.Messages.empty()) return 0;
  const std::string m = s.Messages.front();
  s.Messages.pop_front();
  if (text && size > 0) std::snprintf(text, static_cast<size_t>(size), "%s", m.c_str());
  return static_cast<int>(m.size());
}

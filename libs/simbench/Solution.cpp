#include "libs/simbench/Solution.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "libs/simbench/Sample.h"

namespace simbench {

namespace {

constexpr double kPi = 3.141592653589793;
// The core whose light matters, exp(-2 (x² + y²) / w0² - 2 z² / z0²) > e^-8: its bounding box
// holds each molecule that gives more than 0.03 % of the centre's light; the dimmer ones outside
// give 0.1 % of the light and 0.00003 % of its square, and hold their places for longer.
constexpr double kCoreExponent = 8;
// A molecule outside that box holds its place for as long as its margin to it stays three of its
// steps' standard deviations: the chance that it reaches the box in between is 0.5 %, and the
// light it would find at the box's edge is 0.03 % of the centre's.
constexpr double kMarginSigmas = 3;
// Light below e^-12 of the centre's is none.
constexpr float kDarkExponent = -12;

constexpr int kNormalTable = 4096;

// Quantiles of the standard normal distribution, scaled so that their variance is exactly one:
// the molecules then diffuse at exactly their coefficient.
const std::array<float, kNormalTable>& NormalTable() {
  static const std::array<float, kNormalTable> table = [] {
    std::array<double, kNormalTable> q{};
    double variance = 0;
    // The inverse of the normal distribution by bisection of erfc: done once.
    for (int i = 0; i < kNormalTable; ++i) {
      const double p = (i + 0.5) / kNormalTable;
      double lo = -8, hi = 8;
      for (int k = 0; k < 60; ++k) {
        const double mid = 0.5 * (lo + hi);
        (0.5 * std::erfc(-mid / std::sqrt(2.0)) < p ? lo : hi) = mid;
      }
      q[static_cast<size_t>(i)] = 0.5 * (lo + hi);
      variance += q[static_cast<size_t>(i)] * q[static_cast<size_t>(i)] / kNormalTable;
    }
    std::array<float, kNormalTable> t{};
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<float>(q[i] / std::sqrt(variance));
    return t;
  }();
  return table;
}

// The most moves of molecules per bench second: a sample whose solution would move more often
// (millions of fast molecules) gets fewer of them, as it does beyond the most the bench holds.
constexpr double kMostMovesPerSecond = 4e8;

float Wrap(float v, float half) {
  if (v >= half || v < -half) v -= 2 * half * std::floor((v + half) / (2 * half));
  return v;
}

}  // namespace

uint32_t Solution::HoldAt(const Kinetics& kin, float x, float y, float z) const {
  // As soon as it may be in the core, else when it may have come near it.
  const float margin = std::max({std::fabs(x) - FCoreX, std::fabs(y) - FCoreX, std::fabs(z) - FCoreZ});
  uint32_t hold = kin.MinHold;
  if (margin > 0) {
    const float slots = std::min(margin * margin * kin.SlotsPerUm2, static_cast<float>(1 << (kHolds - 1)));
    const uint32_t whole = static_cast<uint32_t>(slots);
    if (whole >= 2) hold = std::max<uint32_t>(hold, 31 - static_cast<uint32_t>(__builtin_clz(whole)));
  }
  return hold;
}

void Solution::Reset(const Sample& model, double syncHz, int64_t slotSyncs, int64_t startSync, uint64_t seed,
                     std::vector<std::string>& notes) {
  FRng = Random(seed);
  Random& rng = FRng;
  FMolecules.clear();
  FLit.clear();
  FKinetics.clear();
  FWheel.assign(kWheel, -1);
  FNextSlot = 0;
  FStartSync = startSync;
  FSlotSyncs = std::max<int64_t>(slotSyncs, 1);
  FSeconds = 0;
  const size_t populations = std::min<size_t>(model.Diffusions.size(), UINT16_MAX);
  FLight.assign(populations, 0.0);
  FSum.assign(2 * populations, 0.0);
  if (populations == 0) return;
  const double w0 = model.Bench.FocusW0Um, z0 = model.Bench.FocusZ0Um;
  FAx = static_cast<float>(-2.0 / (w0 * w0)), FAz = static_cast<float>(-2.0 / (z0 * z0));
  FCoreX = static_cast<float>(w0 * std::sqrt(kCoreExponent / 2));
  FCoreZ = static_cast<float>(z0 * std::sqrt(kCoreExponent / 2));

  // The box: at least twenty molecules of the sparsest population, at most the most the bench
  // holds. A box of k radii holds 8 k³ / pi^1.5 focal volumes.
  const double perCube = 8 / std::pow(kPi, 1.5);
  double total = 0, sparsest = INFINITY;
  for (size_t p = 0; p < populations; ++p) {
    const double n = model.Diffusions[p].Molecules;
    total += n;
    if (n > 0) sparsest = std::min(sparsest, n);
  }
  double k = kBoxRadii;
  if (std::isfinite(sparsest)) k = std::max(k, std::cbrt(20 / (perCube * sparsest)));
  if (total > 0) k = std::min(k, std::cbrt(static_cast<double>(kMostMolecules) / (perCube * total)));
  k = std::max(k, 3.0);
  double scale = 1;
  if (total * perCube * k * k * k > static_cast<double>(kMostMolecules)) {
    scale = static_cast<double>(kMostMolecules) / (total * perCube * k * k * k);
    char text[256];
    std::snprintf(
        text, sizeof text,
        "the solution's %g molecules in the focal volume are more than the bench holds; clipped to %g", total,
        total * scale);
    notes.push_back(text);
  }
  FBoxX = static_cast<float>(k * w0), FBoxZ = static_cast<float>(k * z0);

  const double slotSeconds = static_cast<double>(FSlotSyncs) / syncHz;
  FKinetics.resize(populations);
  for (size_t p = 0; p < populations; ++p) {
    const Diffusion& d = model.Diffusions[p];
    Kinetics& kin = FKinetics[p];
    const double rate = d.K12 + d.K21;
    kin.Blinks = d.Blinks && rate > 0;
    for (int h = 0; h < kHolds; ++h) {
      const double seconds = slotSeconds * static_cast<double>(1 << h);
      kin.Sigma[h] = static_cast<float>(std::sqrt(2 * d.DiffusionUm2s * seconds));
      // The two-state chain's exact transition probabilities over the hold.
      const double relax = kin.Blinks ? -std::expm1(-rate * seconds) : 0.0;
      kin.To2[h] = kin.Blinks ? static_cast<uint32_t>(d.K12 / rate * relax * 268435455.0) : 0;
      kin.To1[h] = kin.Blinks ? static_cast<uint32_t>(d.K21 / rate * relax * 268435455.0) : 0;
    }
    kin.SlotsPerUm2 =
        static_cast<float>(1 / (kMarginSigmas * kMarginSigmas * 2 * d.DiffusionUm2s * slotSeconds));
    // Near the focus a molecule moves by a small part of the focus at each step, and a blinking
    // one switches seldom within one. Its state follows the chain exactly from step to step, so
    // switching faster than a microsecond is held for a microsecond: a sample that asks for more
    // would otherwise move every molecule at every pulse.
    double step = 0.1 * w0 * w0 / (4 * d.DiffusionUm2s);
    if (kin.Blinks) step = std::min(step, std::max(0.1 / rate, kFastestBlinkStep));
    const double slots = step / slotSeconds;
    while (kin.MinHold + 1 < kHolds && static_cast<double>(2 << kin.MinHold) <= slots) ++kin.MinHold;

    const double mean = d.Molecules * scale * perCube * k * k * k;
    const double whole = std::floor(mean);
    const size_t n = static_cast<size_t>(whole) + (rng.Uniform() < mean - whole ? 1 : 0);
    const double second = kin.Blinks ? d.K12 / rate : 0.0;
    for (size_t i = 0; i < n; ++i) {
      Molecule m{};
      m.X = static_cast<float>((2 * rng.Uniform() - 1) * FBoxX);
      m.Y = static_cast<float>((2 * rng.Uniform() - 1) * FBoxX);
      m.Z = static_cast<float>((2 * rng.Uniform() - 1) * FBoxZ);
      m.Population = static_cast<uint16_t>(p);
      m.State = rng.Uniform() < second ? 1 : 0;
      m.LitAt = -1;
      FMolecules.push_back(m);
    }
  }
  // The moves per second the molecules ask for, spread evenly as they are and as they stay.
  double movesPerSlot = 0;
  for (const Molecule& m : FMolecules)
    movesPerSlot += 1.0 / static_cast<double>(1u << HoldAt(FKinetics[m.Population], m.X, m.Y, m.Z));
  const double moves = movesPerSlot / slotSeconds;
  if (moves > kMostMovesPerSecond) {
    const double keep = kMostMovesPerSecond / moves;
    size_t kept = 0;
    for (const Molecule& m : FMolecules)
      if (rng.Uniform() < keep) FMolecules[kept++] = m;
    FMolecules.resize(kept);
    char text[256];
    std::snprintf(text, sizeof text,
                  "the solution's molecules would move %g times a second, more often than the bench follows; "
                  "clipped to %g of them in the focal volume",
                  moves, total * scale * keep);
    notes.push_back(text);
  }
  // Every molecule moves at the first slot, which sorts them onto their schedules.
  for (size_t i = 0; i < FMolecules.size(); ++i) {
    FMolecules[i].Next = FWheel[0];
    FWheel[0] = static_cast<int32_t>(i);
  }
  FLit.reserve(FMolecules.size());
}

void Solution::AdvanceTo(int64_t sync) {
  while (!FMolecules.empty() && FStartSync + static_cast<int64_t>(FNextSlot) * FSlotSyncs <= sync)
    Move(FNextSlot++);
}

void Solution::Move(uint64_t slot) {
  // A local copy, so that the molecules' stores do not make the compiler reload its state.
  Random rng = FRng;
  const float* normal = NormalTable().data();
  constexpr uint64_t kIndex = kNormalTable - 1;
  int32_t i = FWheel[slot & (kWheel - 1)];
  FWheel[slot & (kWheel - 1)] = -1;
  while (i >= 0) {
    Molecule& m = FMolecules[static_cast<size_t>(i)];
    const int32_t next = m.Next;
    const Kinetics& kin = FKinetics[m.Population];
    // One random number: 12 bits for each axis' step, the upper 28 for the switch.
    const uint64_t r = rng.Next();
    const float s = kin.Sigma[m.Hold];
    const float x = Wrap(m.X + s * normal[r & kIndex], FBoxX);
    const float y = Wrap(m.Y + s * normal[(r >> 12) & kIndex], FBoxX);
    const float z = Wrap(m.Z + s * normal[(r >> 24) & kIndex], FBoxZ);
    m.X = x, m.Y = y, m.Z = z;
    if (kin.Blinks) {
      const uint32_t u = static_cast<uint32_t>(r >> 36);
      if (u < (m.State == 0 ? kin.To2[m.Hold] : kin.To1[m.Hold])) m.State ^= 1;
    }
    const uint32_t hold = HoldAt(kin, x, y, z);
    m.Hold = static_cast<uint8_t>(hold);
    const uint64_t at = (slot + (uint64_t{1} << hold)) & (kWheel - 1);
    m.Next = FWheel[at];
    FWheel[at] = i;
    // Its light at the new place.
    const float e = FAx * (x * x + y * y) + FAz * z * z;
    if (e > kDarkExponent) {
      m.Light = std::exp(e);
      if (m.LitAt < 0) {
        m.LitAt = static_cast<int32_t>(FLit.size());
        FLit.push_back(i);
      }
    } else if (m.LitAt >= 0) {
      m.Light = 0;
      const int32_t last = FLit.back();
      FLit[static_cast<size_t>(m.LitAt)] = last;
      FMolecules[static_cast<size_t>(last)].LitAt = m.LitAt;
      FLit.pop_back();
      m.LitAt = -1;
    }
    i = next;
  }
  FRng = rng;
}

void Solution::Gather(double dt) {
  std::fill(FSum.begin(), FSum.end(), 0.0);
  for (const int32_t i : FLit) {
    const Molecule& m = FMolecules[static_cast<size_t>(i)];
    FSum[2 * m.Population + m.State] += m.Light;
  }
  for (size_t p = 0; p < FLight.size(); ++p) FLight[p] += (FSum[2 * p] + FSum[2 * p + 1]) * dt;
  FSeconds += dt;
}

double Solution::MeanMolecules(size_t population) const {
  if (population >= FLight.size()) return -1;
  // A molecule spread evenly over the focal volume gives 2^-1.5 of the centre's light.
  return FSeconds > 0 ? std::pow(2.0, 1.5) * FLight[population] / FSeconds : 0.0;
}

}  // namespace simbench

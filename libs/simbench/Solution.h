#pragma once
// The freely diffusing molecules of a planted sample's [diffusion] sections: an open solution
// round the focus. They fill a periodic box of many focal radii, so large that the focal volume
// trades molecules with it as with an open solution (the box's fixed number lowers the
// correlation by the focal volume's share of the box, 0.14 % of its amplitude), and they move by
// Gaussian steps,
// each on its own schedule: near the focus every short step, farther out as seldom as keeps them
// from reaching the focus's bright core unseen. A molecule's positions are so the exact ones of
// its Brownian path at the times it moves; between them it holds its place.

#include <cstdint>
#include <string>
#include <vector>

#include "libs/simbench/Random.h"

namespace simbench {

struct Sample;

class Solution {
 public:
  struct Molecule {
    float X, Y, Z;  // µm from the focus's centre
    // exp(-2 (x² + y²) / w0² - 2 z² / z0²) where that is more than e^-12, else 0.
    float Light;
    int32_t Next;   // the next molecule that moves in the same slot; -1: none
    int32_t LitAt;  // its place among the lit molecules; -1: dark
    uint16_t Population;
    uint8_t State;  // 0 or 1 (the second state of a blinking dye)
    uint8_t Hold;   // it holds its place for 2^Hold slots
  };

  // The box's half widths in focal radii (w0 across, z0 along the axis), unless the sample's
  // numbers want another.
  static constexpr double kBoxRadii = 8;
  // The most molecules the bench holds; a box that would hold more shrinks, down to three radii.
  static constexpr size_t kMostMolecules = 2000000;
  // The shortest step a blinking molecule takes (seconds): its state holds at least that long.
  static constexpr double kFastestBlinkStep = 1e-6;

  // Fills the box with the molecules of `model`'s populations at their mean numbers, from sync
  // `startSync` of a clock of `syncHz`; those near the focus move every `slotSyncs` syncs (each
  // population at least every tenth of its diffusion time). The molecules draw from a generator
  // of their own, seeded by `seed`, so that the photons' draws do not move them. Adds to `notes`
  // what it clipped.
  void Reset(const Sample& model, double syncHz, int64_t slotSyncs, int64_t startSync, uint64_t seed,
             std::vector<std::string>& notes);
  bool Empty() const { return FMolecules.empty(); }
  // Moves the molecules on to sync `sync`.
  void AdvanceTo(int64_t sync);

  size_t Populations() const { return FKinetics.size(); }
  // Sums the light of the molecules that reach the focus (in units of one molecule's at the
  // centre) per population and state, and counts `dt` more seconds of it for the truth; Light()
  // is that sum.
  void Gather(double dt);
  double Light(size_t population, int state) const {
    return FSum[2 * population + static_cast<size_t>(state)];
  }
  // Ground truth: the mean number of the molecules of `population` in the focal volume
  // (pi^1.5 w0² z0) over the seconds gathered; -1 for a population that is not there.
  double MeanMolecules(size_t population) const;

 private:
  static constexpr int kHolds = 12;  // holds of 1 .. 2048 slots
  static constexpr uint32_t kWheel = 4096;
  struct Kinetics {
    float Sigma[kHolds];  // the step along each axis over 2^h slots (µm, in units of the table's)
    uint32_t To2[kHolds], To1[kHolds];  // switching probabilities over 2^h slots, 28-bit fractions
    float SlotsPerUm2;                  // the slots a molecule may hold at a margin of m µm: m² times this
    uint8_t MinHold = 0;                // its molecules hold their places for at least 2^MinHold slots
    bool Blinks = false;
  };
  void Move(uint64_t slot);
  // The hold of a molecule of `kin` at (x, y, z) µm: 2^hold slots.
  uint32_t HoldAt(const Kinetics& kin, float x, float y, float z) const;

  Random FRng{1};
  std::vector<Molecule> FMolecules;
  std::vector<Kinetics> FKinetics;
  std::vector<int32_t> FLit;    // the molecules whose light reaches the focus
  std::vector<int32_t> FWheel;  // per slot of the wheel, the first molecule that moves then
  uint64_t FNextSlot = 0;
  int64_t FStartSync = 0, FSlotSyncs = 1;
  float FBoxX = 1, FBoxZ = 1, FCoreX = 1, FCoreZ = 1;
  float FAx = -1, FAz = -1;    // -2 / w0², -2 / z0²
  std::vector<double> FSum;    // per population and state, the lit molecules' light now
  std::vector<double> FLight;  // per population, the light gathered (seconds)
  double FSeconds = 0;
};

}  // namespace simbench

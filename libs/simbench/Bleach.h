#pragma once
// The photobleaching of the planted dyes: a dye whose species has "bleach_per_s" loses the share
// exp(-bleach_per_s · E · t) of its brightness where the beam dwelt t seconds at excitation E
// (the lasers' power times their attenuators, 1 at full power), and gets it back by exchange with
// its unbleached surroundings at "recovery_per_s": the missing share decays as
// exp(-recovery_per_s · elapsed). The sample is kept in cells of 0.1 µm; a scan program doses the
// cells of its positions when the next program replaces it or it is stopped.
//
// A field is immutable once published: the bench makes a new one for every dose and the photon
// streams take it with the bench's state, so that a step reads it without a lock.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace simbench {

struct Sample;

class BleachField {
 public:
  static constexpr double kCellUm = 0.1;

  // Whether any species of the sample bleaches.
  static bool Bleaches(const Sample& Model);
  // The share of its brightness that species `Species` keeps at (x, y) µm at bench time `Time`;
  // 1 where nothing was bleached, and before the dose that bleached it.
  double Remaining(const Sample& Model, int32_t Species, double X, double Y, double Time) const;
  // A new field: this one with a program's dose, given at `Time`. `Pos` holds x, y, z per sample
  // position (µm, the sample's frame), `Ticks` the positions visited in order from the first one
  // (cycling), each for 1 / `Rate` s, at excitation `Excitation`.
  std::shared_ptr<const BleachField> WithDose(const Sample& Model, const std::vector<double>& Pos,
                                              int64_t Ticks, double Rate, double Excitation,
                                              double Time) const;
  bool Empty() const { return FCells.empty(); }

 private:
  struct Cell {
    float Kept = 1;   // the share left right after the last dose
    double Time = 0;  // bench time of that dose
  };
  static int64_t Key(int32_t Species, int64_t CX, int64_t CY);
  std::unordered_map<int64_t, Cell> FCells;
};

}  // namespace simbench

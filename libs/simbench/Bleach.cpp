/*
 * Keeps, per species and cell, the brightness left by the last dose and its time, and works out
 * the recovery only when asked. WithDose sums the beam's time per cell, then reads the old field
 * through Remaining and writes the result into a copy.
 */
#include "libs/simbench/Bleach.h"

#include <cmath>

#include "libs/simbench/Sample.h"

namespace simbench {

namespace {
int64_t CellOf(double Um) {
  // floor keeps the cells even across zero: -0.05 µm falls in cell -1, where a plain cast would
  // give 0.
  return static_cast<int64_t>(std::floor(Um / BleachField::kCellUm));
}
}  // namespace

bool BleachField::Bleaches(const Sample& Model) {
  for (const Species& s : Model.Species)
    if (s.BleachPerS > 0) return true;
  return false;
}

int64_t BleachField::Key(int32_t Species, int64_t CX, int64_t CY) {
  // 24 bits per axis (±0.8 m of cells) and the species above them.
  return (static_cast<int64_t>(Species) << 48) | ((CX & 0xFFFFFF) << 24) | (CY & 0xFFFFFF);
}

double BleachField::Remaining(const Sample& Model, int32_t Species, double X, double Y, double Time) const {
  if (FCells.empty()) return 1;
  const auto it = FCells.find(Key(Species, CellOf(X), CellOf(Y)));
  if (it == FCells.end() || Time < it->second.Time) return 1;
  const double k = Model.Species[static_cast<size_t>(Species)].RecoveryPerS;
  // With 0.4 kept, the missing 0.6 has halved after ln 2 / k seconds, which gives 0.7.
  return 1 - (1 - it->second.Kept) * std::exp(-k * (Time - it->second.Time));
}

std::shared_ptr<const BleachField> BleachField::WithDose(const Sample& Model, const std::vector<double>& Pos,
                                                         int64_t Ticks, double Rate, double Excitation,
                                                         double Time) const {
  auto next = std::make_shared<BleachField>(*this);
  const int64_t samples = static_cast<int64_t>(Pos.size() / 3);
  if (samples <= 0 || Ticks <= 0 || !(Rate > 0) || !(Excitation > 0)) return next;
  // Seconds the beam spent in each cell: every position's visits over the cycles done.
  const int64_t cycles = Ticks / samples, rest = Ticks % samples;
  std::unordered_map<int64_t, double> dwell;  // cell key without species
  for (int64_t i = 0; i < samples; ++i) {
    // 10 ticks over 4 positions make 2 cycles and a rest of 2: the first two positions get 3
    // visits, the others 2.
    const int64_t visits = cycles + (i < rest ? 1 : 0);
    if (visits == 0) continue;
    const double* q = &Pos[static_cast<size_t>(i) * 3];
    dwell[Key(0, CellOf(q[0]), CellOf(q[1]))] += static_cast<double>(visits) / Rate;
  }
  for (size_t sp = 0; sp < Model.Species.size(); ++sp) {
    const Species& s = Model.Species[sp];
    if (s.BleachPerS <= 0) continue;
    for (const auto& [cell, seconds] : dwell) {
      const int64_t key = cell | (static_cast<int64_t>(sp) << 48);
      const int64_t cx = (cell >> 24) & 0xFFFFFF, cy = cell & 0xFFFFFF;
      // The shifts restore the sign of the 24-bit index: 0xFFFFFF becomes -1, with its centre at
      // -0.05 µm.
      const double x = (static_cast<double>((cx << 40) >> 40) + 0.5) * kCellUm;
      const double y = (static_cast<double>((cy << 40) >> 40) + 0.5) * kCellUm;
      const double before = Remaining(Model, static_cast<int32_t>(sp), x, y, Time);
      next->FCells[key] = {static_cast<float>(before * std::exp(-s.BleachPerS * Excitation * seconds)), Time};
    }
  }
  return next;
}

}  // namespace simbench

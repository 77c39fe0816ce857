#pragma once
// What the reassignment-vector manager offers to choose from an instrument: the objectives of the
// turret and the lenses of the detector array's ISM lens (their names by position, and the
// current one), the polarisation of the controller's default position, and the active scanner.

#include <cstdint>
#include <string>
#include <vector>

namespace vsk {

class TSystem;

inline constexpr const char* kISMPolarisations[3] = {"Undefined", "Linear", "Circular"};

struct TISMCalibChoices {
  std::vector<std::string> Objectives;
  int32_t Objective = -1;  // the entry of the current position; -1 for none
  bool HasDetectionUnit = false;
  bool HasISMLens = false;  // an array with an ISM lens was found
  std::vector<std::string> Lenses;
  int32_t Lens = -1;
  int32_t Polarisation = -1;  // 0 to 2 from the controller's default position; -1 without one
  bool PiezoActive = false;
};

// The choices of the instrument (the program's when null).
TISMCalibChoices ISMCalibChoicesOf(TSystem* System);

}  // namespace vsk

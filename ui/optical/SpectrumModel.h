#pragma once
// Which emission wavelengths reach a detector of the detection unit, and with which
// polarisation mark, for the wheels' current positions: the detector's own filter wheel, the
// beam-splitter wheels on its path and the common emission filter wheel. The light is a
// transmission value per nanometre from 0 to 2000 nm that every element attenuates in turn.
// Detectors are numbered 1 to 8; 7 and 8 have no filter wheel of their own.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "instrument/model/FilterList.h"

namespace vsk {

class TDetectionUnit;

inline constexpr int32_t kSpectrumMaxWL = 2000;

// The light reaching a point of the path.
class TSetting {
 public:
  TSetting() { WLs.fill(1'000'000.0f); }
  TPolarization Pol = pNone;
  std::array<float, kSpectrumMaxWL + 1> WLs;  // relative transmission per nm
};

struct TDetectorData {
  float MinWL = -1;  // nm, lowest wavelength passing at full remaining strength; -1 when none
  float MaxWL = -1;
  TPolarization Pol = pNone;
};

// Applies a transmission filter; null changes nothing.
void EvaluateFilter(const TBaseFilter* Filter, TSetting& Setting);
// Applies a beam-splitter position for its reflected (true) or transmitted side; null changes
// nothing.
void EvaluateBeamsplitter(const TBaseFilter* Filter, TSetting& Setting, bool Reflected);

// The wheels of the detection path with the filters the catalogue names for their positions;
// an empty optional is a wheel the instrument or the catalogue lacks.
struct TDetectionWheels {
  std::array<std::optional<TDeviceFilterList>, 6> DetectorFilter;  // detector filter wheels 1..6
  std::optional<TDeviceFilterList> BS12, BS34, BS56, BS1234, BS123456, Exit, Emission;
};

// The wheels of the detection unit, their filters looked up in the catalogue.
TDetectionWheels DetectionWheelsOf(TDetectionUnit* Unit, TFilterList& Catalogue);

// The current position of a wheel's position field; -1 when it cannot be read.
using TWheelPositionReader = std::function<int32_t(const std::string& Device, const std::string& Field)>;
// Reads through the device-control library.
int32_t ReadWheelPosition(const std::string& Device, const std::string& Field);

// Fills Data for detector Det (1..8) with detector filter wheel Slot (1..6) in its path. False,
// Data untouched, for a detector outside 1..8, a missing own filter wheel or a position that
// cannot be read. Everything blocked gives true with both limits -1.
bool GetDetectorRange(const TDetectionWheels& Wheels, int32_t Det, int32_t Slot, TDetectorData& Data,
                      const TWheelPositionReader& Reader = ReadWheelPosition);

}  // namespace vsk

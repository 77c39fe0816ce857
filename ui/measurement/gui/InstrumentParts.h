#pragma once
// The parts of the instrument tree the measurement page reads, each null without an instrument,
// and the integer of a field value.

#include <cstdint>
#include <variant>

#include "instrument/devices/InstrumentUnits.h"
#include "instrument/model/AutomationTypes.h"
#include "instrument/system/DVAI.h"

namespace vsk {

inline TSystem* InstrumentSystem() {
  return DVAI() != nullptr ? &DVAI()->System() : nullptr;
}

inline TMOU* InstrumentMOU() {
  TSystem* system = InstrumentSystem();
  return system != nullptr ? system->GetMOU() : nullptr;
}

inline TDetectionUnit* InstrumentDetectionUnit() {
  TMOU* mou = InstrumentMOU();
  return mou != nullptr ? mou->GetDetectionUnit() : nullptr;
}

// An integer, a number truncated or a truth as 1 or 0; 0 for anything else.
inline int64_t FieldInt(const TVariant& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return static_cast<int64_t>(*d);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  return 0;
}

}  // namespace vsk

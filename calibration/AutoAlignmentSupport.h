#pragma once
// Field reading and writing as the auto-alignment's procedures do it: values read from the
// library as numbers or switches, limits rounded, direct writes that wait, and a transaction
// that is destroyed however the step ends.

#include <cmath>
#include <cstdint>
#include <string>

#include "foundation/DVDCImport.h"
#include "instrument/automation/Transactions.h"
#include "instrument/model/Field.h"

namespace vsk::align {

inline double Number(const TVariant& Value) {
  if (const auto* i = std::get_if<int64_t>(&Value)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&Value)) return *d;
  if (const auto* b = std::get_if<bool>(&Value)) return *b ? 1 : 0;
  if (const auto* s = std::get_if<std::string>(&Value)) return std::strtod(s->c_str(), nullptr);
  return 0;
}
inline bool Switch(const TVariant& Value) {
  return Number(Value) != 0;
}
// Rounding to the nearest integer, halves to even.
inline int32_t Round(double Value) {
  return std::isfinite(Value) ? static_cast<int32_t>(std::nearbyint(Value)) : 0;
}
// The value the library has now.
inline double Read(TField* Field) {
  return Field != nullptr ? Number(Field->GetValue(-1)) : 0;
}
inline int32_t ReadInt(TField* Field) {
  return Round(Read(Field));
}
inline bool ReadSwitch(TField* Field) {
  return Field != nullptr && Switch(Field->GetValue(-1));
}
inline int32_t MinOf(const TField* Field) {
  return Round(Field->MinValue());
}
inline int32_t MaxOf(const TField* Field) {
  return Round(Field->MaxValue());
}
// A direct write waited for up to a minute.
inline bool WriteAndWait(TField* Field, const TVariant& Value) {
  return Field != nullptr && Field->SetValueAndWait(Value, kTransactionTimeoutMs);
}

// One device-control transaction of a step; destroyed with the object.
class TStepTransaction {
 public:
  TStepTransaction() { FCreated = DVDC_CreateTransaction(FHandle, false) == 0; }
  ~TStepTransaction() { Destroy(); }
  TStepTransaction(const TStepTransaction&) = delete;
  TStepTransaction& operator=(const TStepTransaction&) = delete;

  uint64_t Handle() const { return FCreated ? FHandle : 0; }
  bool Created() const { return FCreated; }
  void Set(TField* Field, const TVariant& Value) {
    if (Field != nullptr && FCreated) Field->SetValue(Value, FHandle);
  }
  // Starts it; with Wait, true only when the library reports it done within a minute.
  bool Run(const TGUIWait& Clock, bool Wait = true) {
    if (!FCreated) return false;
    int32_t request = -1;
    if (DVDC_StartTransaction(FHandle, request) != 0) return false;
    return !Wait || WaitForTransaction(request, kTransactionTimeoutMs, Clock);
  }
  void Destroy() {
    if (FCreated) DVDC_DestroyTransaction(FHandle);
    FCreated = false;
  }

 private:
  uint64_t FHandle = 0;
  bool FCreated = false;
};

}  // namespace vsk::align

/*
 * Couples a field the host sets to another field that is written in its place, converting values
 * in both directions. Constructors register the couplings in FCalcFields. A host write passes
 * WriteFieldValue, the coupling's set event and WriteChangeField, which opens a second request and
 * maps it to the host's. The confirmation comes back through ValueFromDevice, where the changed
 * event computes the host's value and both requests end; a failure comes back through
 * RequestError. The host's request therefore stays open after a successful write call until one of
 * these two answers.
 */
#include "libs/devicecontrol/DeviceDatabase/CANCalculations.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "libs/devicecontrol/DeviceDatabase/ArrayFields.h"
#include "libs/devicecontrol/DeviceDatabase/ScalarFields.h"
#include "libs/devicecontrol/Library.h"
#include "libs/devicecontrol/MessageBox.h"
#include "libs/devicecontrol/TextFormat.h"

namespace dvdc {

namespace {

// Limits at or beyond these count as none: no minimum means 0, no maximum 6400 steps.
constexpr float NoMinimum = -static_cast<float>(IntFieldLimit);
constexpr float NoMaximum = static_cast<float>(IntFieldLimit);
constexpr float DefaultMinimum = 0.0f;
constexpr float DefaultMaximum = 6400.0f;

struct TRange {
  float Min;
  float Max;
};

// The range of a field as the formulas use it, with its limits logged as they stand.
TRange Range(const TNumField& field, const char* what) {
  // Logged before the replacement below, so the line can show limits that differ from those used
  // in the calculation.
  CANLine(lsDebug, [&] {
    return std::string(what) + " min-max: " + FormatGeneral(field.MinValue()) + " - " +
           FormatGeneral(field.MaxValue());
  });
  TRange r{field.MinValue(), field.MaxValue()};
  // Each limit is replaced on its own: a field with minimum 100 and no maximum gets the range 100
  // to 6400.
  if (r.Min <= NoMinimum) r.Min = DefaultMinimum;
  if (r.Max >= NoMaximum) r.Max = DefaultMaximum;
  return r;
}

template <typename T>
T Limited(T v, T min, T max) {
  // The maximum is tested last and so wins if the limits are crossed: 5 with minimum 10 and
  // maximum 3 gives 3.
  if (v < min) v = min;
  if (v > max) v = max;
  return v;
}

template <typename T>
bool Load4(const void* value, int32_t byteCount, T& out) {
  // Leaves out untouched on failure, so callers must return before using it. Bytes beyond the
  // fourth are ignored.
  if (value == nullptr || byteCount < 4) return false;
  std::memcpy(&out, value, 4);
  return true;
}

int32_t WrongClasses(const TFieldEntry& setField, const TFieldEntry& changeField) {
  CANLine(lsError, [&] {
    return std::string("DataBase Error: Wrong classes of Setfield: ") + setField.ClassName() +
           " or changefield: " + changeField.ClassName();
  });
  // The same code the events return for a null or short value; only the log line tells the two
  // cases apart.
  return -7;
}

// At least one pointer must be set; the events check this before they call.
const TNumField& PositionField(const TIntField* intPosition, const TFloatField* floatPosition) {
  if (intPosition != nullptr) return *intPosition;
  return *floatPosition;
}

void LogInversion(bool invert) {
  CANLine(lsDebug, [&] { return "Invert movement: " + BoolText(invert); });
}

}  // namespace

// ---- TCalcCANEntry -----------------------------------------------------------------------

bool TCalcCANEntry::MatchCalcIdent(std::string_view ident, std::string_view fieldName, int32_t& index) {
  // Matches a field name against a coupling's name. A name without a final underscore must be
  // equal and gives index -1. "Position_" matches "Position_3" with index 3, but neither
  // "Position_" itself nor "Position_x". The index is meaningful only when the result is true.
  index = -1;
  if (ident.empty() || ident.back() != '_') return fieldName == ident;
  if (fieldName.size() <= ident.size() || fieldName.substr(0, ident.size()) != ident) return false;
  int32_t n = 0;
  // -1 is refused as a number because it marks the exact match; CoupledField would otherwise look
  // for a name without suffix.
  if (!ParseInt32(fieldName.substr(ident.size()), n) || n == -1) return false;
  index = n;
  return true;
}

// Couplings are tried in the order they were added. The events are called on this object, so a
// constructor may register only methods of its own class or its bases.
void TCalcCANEntry::AddCalcField(std::string setIdent, TSetChangeEvent setEvent, std::string changeIdent,
                                 TSetChangeEvent changedEvent) {
  FCalcFields.push_back(TCalcField{std::move(setIdent), std::move(changeIdent), setEvent, changedEvent});
}

TFieldEntry* TCalcCANEntry::CoupledField(const std::string& ident, int32_t index) const {
  // Carries the index over to the partner: "PositionSteps_" with index 3 gives "PositionSteps_3".
  // Callers treat null as a coupling this device does not have.
  return GetFieldByName(index == -1 ? ident : ident + std::to_string(index));
}

// Writes the computed value under a request of its own, so that the answer can be traced to the
// host's request. Returns 0 when the write was accepted, with both requests still open.
int32_t TCalcCANEntry::WriteChangeField(TFieldEntry& changeField, const void* value, int32_t byteCount,
                                        int32_t arrayIdx, int32_t requestId) {
  TRequestList& requests = Lib().Requests;
  const int32_t canRequest = requests.NewRequest(&changeField, arrayIdx);
  // Recorded before the write: the node may confirm before the write call returns.
  AddRequestMapping(requestId, canRequest, -1);
  const int32_t r = WriteFieldValue(changeField, value, byteCount, arrayIdx, canRequest);
  if (r != 0) {
    // Refused at once: no answer will come for the request, and the caller ends the host's.
    TakeHostRequest(canRequest);
    requests.FinishRequest(canRequest);
  }
  return r;
}

int32_t TCalcCANEntry::WriteFieldValue(TFieldEntry& field, const void* value, int32_t byteCount,
                                       int32_t arrayIdx, int32_t requestId) {
  // A field with a parameter of its own is written directly, even if its name appears in a
  // coupling. Only fields without one are translated.
  if (field.ParamID() >= 0)
    return TCANDeviceEntry::WriteFieldValue(field, value, byteCount, arrayIdx, requestId);
  bool handled = false;
  for (const TCalcField& c : FCalcFields) {
    int32_t index;
    if (!MatchCalcIdent(c.SetIdent, field.Name(), index)) continue;
    TFieldEntry* change = CoupledField(c.ChangeIdent, index);
    if (change == nullptr) continue;
    // Every matching coupling is run, and the first failure ends the loop. Writes already made by
    // earlier couplings are not taken back.
    if (const int32_t r = (this->*c.SetEvent)(field, *change, value, byteCount, arrayIdx, requestId); r != 0)
      return r;
    handled = true;
  }
  // Without a usable coupling the base class decides what happens to the write.
  return handled ? 0 : TCANDeviceEntry::WriteFieldValue(field, value, byteCount, arrayIdx, requestId);
}

int32_t TCalcCANEntry::ValueFromDevice(TFieldEntry& field, const void* value, int32_t byteCount,
                                       int32_t arrayIdx, int32_t requestId) {
  TRequestList& requests = Lib().Requests;
  bool matched = false;
  int32_t r = 0;
  for (const TCalcField& c : FCalcFields) {
    int32_t index;
    if (!MatchCalcIdent(c.ChangeIdent, field.Name(), index)) continue;
    TFieldEntry* set = CoupledField(c.SetIdent, index);
    if (set == nullptr) continue;
    matched = true;
    // A result of 0 or more means the write was made for a host request on the calculated field.
    // For a direct write to the parameter, or a value the node sent on its own, it is negative.
    const int32_t hostRequest = TakeHostRequest(requestId);
    // The parameter's own change carries the request only when it is not one made for the host.
    if (value != nullptr) field.SetValue(value, byteCount, arrayIdx, hostRequest >= 0 ? -1 : requestId, true);
    // Called even when value is null: the event then returns an error code, and the requests below
    // still end. With several matches the result of the last one is returned.
    r = (this->*c.ChangedEvent)(*set, field, value, byteCount, arrayIdx, hostRequest);
    // The requests end once both values are stored and announced.
    requests.FinishRequest(requestId);
    requests.FinishRequest(hostRequest);
    // Both requests are over, so a further coupling on the same field updates its calculated field
    // without a request id.
    requestId = -1;
  }
  return matched ? r : TCANDeviceEntry::ValueFromDevice(field, value, byteCount, arrayIdx, requestId);
}

// Moves a failed write from the parameter to the field the host set. Returning false leaves the
// report to the caller, which posts the error for the parameter's own field.
bool TCalcCANEntry::RequestError(TFieldEntry&, int32_t errorCode, int32_t& requestId) {
  const int32_t hostRequest = TakeHostRequest(requestId);
  if (hostRequest < 0) return false;
  TRequestList& requests = Lib().Requests;
  TFieldEntry* field;
  int32_t arrayIdx;
  requests.PeekRequest(hostRequest, field, arrayIdx);
  // With no field to name in the message, the host's request is only ended and the error is not
  // claimed.
  if (field == nullptr) {
    requests.FinishRequest(hostRequest);
    return false;
  }
  // Posted before the host's request ends, so that whoever learns of the end finds the error.
  PostDeviceError(FName, field->Name(), errorCode, arrayIdx, hostRequest);
  requests.FinishRequest(hostRequest);
  // Tells the caller that the error is already posted. OnCANSetError passes a copy of the id, so
  // it can still end the parameter's request afterwards.
  requestId = -1;
  return true;
}

// ---- TFakeCalcCAN ------------------------------------------------------------------------

TFakeCalcCAN::TFakeCalcCAN() {
  AddCalcField("TestCalc", static_cast<TSetChangeEvent>(&TFakeCalcCAN::HalfToRaw), "Test1",
               static_cast<TSetChangeEvent>(&TFakeCalcCAN::RawToDouble));
}

int32_t TFakeCalcCAN::HalfToRaw(TFieldEntry&, TFieldEntry& changeField, const void* value, int32_t byteCount,
                                int32_t arrayIdx, int32_t requestId) {
  int32_t v;
  if (!Load4(value, byteCount, v)) return -7;
  // Division drops the fraction toward zero: 7 is sent as 3 and comes back through RawToDouble as
  // 6.
  const int32_t half = v / 2;
  return WriteChangeField(changeField, &half, 4, arrayIdx, requestId);
}

int32_t TFakeCalcCAN::RawToDouble(TFieldEntry& setField, TFieldEntry&, const void* value, int32_t byteCount,
                                  int32_t, int32_t requestId) {
  uint32_t v;
  if (!Load4(value, byteCount, v)) return -7;
  // Doubled as unsigned because signed overflow would be undefined; 1500000000 wraps to
  // -1294967296.
  const auto twice = static_cast<int32_t>(v * 2u);
  setField.SetValue(&twice, 4, -1, requestId, true);
  return 0;
}

// ---- TCANActuator ------------------------------------------------------------------------

TCANActuator::TCANActuator(bool invert) : FInvert(invert) {
  AddCalcField("Position", static_cast<TSetChangeEvent>(&TCANActuator::PositionToSteps), "PositionSteps",
               static_cast<TSetChangeEvent>(&TCANActuator::StepsToPosition));
}

// Maps the position linearly onto the step range. With positions 0 to 100 and steps 400 to 6400,
// position 25 gives 25 / 100 * 6000 + 400 = 1900; inverted, the distance from the maximum counts,
// 75, giving 4900.
int32_t TCANActuator::PositionToSteps(TFieldEntry& setField, TFieldEntry& changeField, const void* value,
                                      int32_t byteCount, int32_t arrayIdx, int32_t requestId) {
  auto* intPosition = dynamic_cast<TIntField*>(&setField);
  auto* floatPosition = dynamic_cast<TFloatField*>(&setField);
  auto* steps = dynamic_cast<TIntField*>(&changeField);
  if ((intPosition == nullptr && floatPosition == nullptr) || steps == nullptr)
    return WrongClasses(setField, changeField);
  double pos;
  if (intPosition != nullptr) {
    int32_t v;
    if (!Load4(value, byteCount, v)) return -7;
    pos = v;
  } else {
    float v;
    if (!Load4(value, byteCount, v)) return -7;
    pos = v;
  }
  const TRange s = Range(*steps, "Steps");
  const TRange p = Range(PositionField(intPosition, floatPosition), "Position");
  float computed = 0.0f;
  // An empty position range would divide by zero. The result then stays 0, is still limited to the
  // step range and is written.
  if (p.Max - p.Min != 0) {
    LogInversion(FInvert);
    const double part = FInvert ? static_cast<double>(p.Max) - pos : pos - static_cast<double>(p.Min);
    computed =
        ToSingle(part / (static_cast<double>(p.Max) - p.Min) * (static_cast<double>(s.Max) - s.Min) + s.Min);
    CANLine(lsDebug, [&] { return "New Steps Position " + FormatGeneral(computed); });
  } else {
    CANLine(lsWarning, [] { return std::string("PosMax - PosMin = 0"); });
  }
  // A position outside its range is limited, not refused: with steps up to 6400, a computed 7680
  // is written as 6400.
  const int32_t n = RoundToInt32(Limited(computed, s.Min, s.Max));
  CANLine(lsDebug, [&] { return "New Steps " + std::to_string(n); });
  return WriteChangeField(changeField, &n, 4, arrayIdx, requestId);
}

// The inverse of PositionToSteps. In the example there, 1900 steps give a part of 25: position 25,
// or 100 - 25 = 75 when inverted.
int32_t TCANActuator::StepsToPosition(TFieldEntry& setField, TFieldEntry& changeField, const void* value,
                                      int32_t byteCount, int32_t, int32_t requestId) {
  auto* intPosition = dynamic_cast<TIntField*>(&setField);
  auto* floatPosition = dynamic_cast<TFloatField*>(&setField);
  auto* stepsField = dynamic_cast<TIntField*>(&changeField);
  if ((intPosition == nullptr && floatPosition == nullptr) || stepsField == nullptr)
    return WrongClasses(setField, changeField);
  CANLine(lsDebug, [] { return std::string("Calculate Position from Steps"); });
  int32_t steps;
  if (!Load4(value, byteCount, steps)) return -7;
  const TRange s = Range(*stepsField, "Steps");
  const TRange p = Range(PositionField(intPosition, floatPosition), "Position");
  float pos = 0.0f;
  if (s.Max - s.Min != 0) {
    LogInversion(FInvert);
    const double part = (steps - static_cast<double>(s.Min)) / (static_cast<double>(s.Max) - s.Min) *
                        (static_cast<double>(p.Max) - p.Min);
    pos = ToSingle(FInvert ? p.Max - part : part + p.Min);
    CANLine(lsDebug, [&] { return "New Position " + FormatGeneral(pos); });
  } else {
    CANLine(lsWarning, [] { return std::string("StepsMax - StepsMin = 0"); });
  }
  // The node may report steps beyond the range; the shown position still stays within its limits.
  pos = Limited(pos, p.Min, p.Max);
  if (intPosition != nullptr) {
    // Rounding means a confirmed position can differ from the one requested: 1000 of 6400 steps
    // over 0 to 100 is 15.625, stored as 16.
    const int32_t n = RoundToInt32(pos);
    CANLine(lsDebug, [&] { return "New Integer Position " + std::to_string(n); });
    // Carries the host's request id, so the change answers the host's write; the id is negative
    // for a value that no host asked for.
    setField.SetValue(&n, 4, -1, requestId, true);
  } else {
    CANLine(lsDebug, [&] { return "New Float Position " + FormatGeneral(pos); });
    setField.SetValue(&pos, 4, -1, requestId, true);
  }
  return 0;
}

// The base constructor already couples the plain pair, so a device may have "Position" as well as
// numbered axes such as "Position_2" with "PositionSteps_2".
TCANMultiActuator::TCANMultiActuator(bool invert) : TCANActuator(invert) {
  AddCalcField("Position_", static_cast<TSetChangeEvent>(&TCANMultiActuator::PositionToSteps),
               "PositionSteps_", static_cast<TSetChangeEvent>(&TCANMultiActuator::StepsToPosition));
}

// ---- TCANFreeStepActuator ----------------------------------------------------------------

TCANFreeStepActuator::TCANFreeStepActuator() {
  AddCalcField("Position", static_cast<TSetChangeEvent>(&TCANFreeStepActuator::PositionToTableSteps),
               "PositionSteps", static_cast<TSetChangeEvent>(&TCANFreeStepActuator::TableStepsToPosition));
}

TIntArrayField* TCANFreeStepActuator::GetStepArray() const {
  // Null both when the field is absent and when it has another class.
  return dynamic_cast<TIntArrayField*>(GetFieldByName(StepArrayName));
}

namespace {

TIntArrayField* StepTable(TIntArrayField* table, const std::string& name) {
  if (table == nullptr)
    CANLine(lsError, [&] {
      return "DataBase Error: IntArray StepField with name: " + name + " not found or wrong type";
    });
  return table;
}

}  // namespace

// Uses the position as an index into the step table. With entries 0, 500 and 1800, position 2
// writes 1800.
int32_t TCANFreeStepActuator::PositionToTableSteps(TFieldEntry& setField, TFieldEntry& changeField,
                                                   const void* value, int32_t byteCount, int32_t arrayIdx,
                                                   int32_t requestId) {
  TIntArrayField* table = StepTable(GetStepArray(), StepArrayName);
  if (table == nullptr) return -7;
  auto* steps = dynamic_cast<TIntField*>(&changeField);
  if (dynamic_cast<TIntField*>(&setField) == nullptr || steps == nullptr)
    return WrongClasses(setField, changeField);
  CANLine(lsDebug, [] { return std::string("Calculate Steps from Position (via position array)"); });
  int32_t idx;
  if (!Load4(value, byteCount, idx)) return -7;
  // Unlike the linear conversion, an index outside the table is refused with -8, since there is no
  // entry to send.
  if (!table->CheckArraySize(idx)) {
    CANLine(lsError, [] { return std::string("Value out of range for step array"); });
    return -8;
  }
  const TRange s = Range(*steps, "Steps");
  // The entry is still held to the limits of the steps field: with a maximum of 1500, an entry of
  // 1800 is written as 1500.
  const int32_t n = Limited(table->GetAsInt(idx), RoundToInt32(s.Min), RoundToInt32(s.Max));
  CANLine(lsDebug, [&] { return "New Steps " + std::to_string(n); });
  return WriteChangeField(changeField, &n, 4, arrayIdx, requestId);
}

// Finds the table entry nearest to the reported steps. With entries 0, 500 and 1800, 1100 steps
// are 1100, 600 and 700 away, so the position is 1; at 250 steps the tie goes to position 0.
int32_t TCANFreeStepActuator::TableStepsToPosition(TFieldEntry& setField, TFieldEntry& changeField,
                                                   const void* value, int32_t byteCount, int32_t,
                                                   int32_t requestId) {
  TIntArrayField* table = StepTable(GetStepArray(), StepArrayName);
  if (table == nullptr) return -7;
  auto* position = dynamic_cast<TIntField*>(&setField);
  if (position == nullptr || dynamic_cast<TIntField*>(&changeField) == nullptr)
    return WrongClasses(setField, changeField);
  CANLine(lsDebug, [] { return std::string("Calculate Position from Steps via Position Array"); });
  int32_t steps;
  if (!Load4(value, byteCount, steps)) return -7;
  const TRange p = Range(*position, "Position");
  // The search starts at the lowest permitted position, so entries below it are not considered.
  const int32_t first = RoundToInt32(p.Min);
  int32_t best = -1;
  // 64 bits, because the difference of two 32-bit values may not fit in 32. The 64-bit loop index
  // likewise can pass the largest int32_t without overflow.
  int64_t bestDistance = 0;
  // Ties keep the lower index; the table ends where its size field's limits end.
  for (int64_t idx = first;
       idx <= std::numeric_limits<int32_t>::max() && table->CheckArraySize(static_cast<int32_t>(idx));
       ++idx) {
    const int64_t distance =
        std::llabs(static_cast<int64_t>(table->GetAsInt(static_cast<int32_t>(idx))) - steps);
    if (best < 0 || distance < bestDistance) {
      best = static_cast<int32_t>(idx);
      bestDistance = distance;
    }
  }
  // Happens when the starting index already fails the table check, for instance with an empty
  // table.
  if (best < 0) {
    CANLine(lsError,
            [] { return std::string("DataBase Error: Did not found suitable Steps in postion array."); });
    return -7;
  }
  // The search does not stop at the position maximum, so a nearest entry at index 2 becomes 1 when
  // the maximum is 1.
  const int32_t pos = Limited(best, first, RoundToInt32(p.Max));
  CANLine(lsDebug, [&] { return "New Position " + std::to_string(pos); });
  setField.SetValue(&pos, 4, -1, requestId, true);
  return 0;
}

}  // namespace dvdc

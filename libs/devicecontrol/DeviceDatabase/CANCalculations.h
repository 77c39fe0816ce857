#pragma once
// Calculated CAN devices: CAN devices that couple a host-side field with a node parameter
// field. A host write of the one is converted and written to the node's parameter; every value
// the node confirms or reports for the parameter is converted back into the host-side field.
// The classes fix the couplings: a test device, linear actuators (plain, inverted, with indexed
// axes) and an actuator whose steps come from a table.

#include <string>
#include <string_view>
#include <vector>

#include "libs/devicecontrol/CANDevHandling.h"

namespace dvdc {

class TIntArrayField;

class TCalcCANEntry : public TCANDeviceEntry {
 public:
  // setField is always the host-side field, changeField the node parameter field; value points to
  // the value being written (set event) or received (changed event).
  using TSetChangeEvent = int32_t (TCalcCANEntry::*)(TFieldEntry& setField, TFieldEntry& changeField,
                                                     const void* value, int32_t byteCount, int32_t arrayIdx,
                                                     int32_t requestId);

  const char* ClassName() const override { return "TCalcCANEntry"; }

  int32_t WriteFieldValue(TFieldEntry& field, const void* value, int32_t byteCount, int32_t arrayIdx,
                          int32_t requestId) override;
  int32_t ValueFromDevice(TFieldEntry& field, const void* value, int32_t byteCount, int32_t arrayIdx,
                          int32_t requestId) override;
  bool RequestError(TFieldEntry& field, int32_t errorCode, int32_t& requestId) override;

  // An ident ending in "_" stands for the fields named ident + integer (index := that integer,
  // never -1); any other matches its own name only (index := -1).
  static bool MatchCalcIdent(std::string_view ident, std::string_view fieldName, int32_t& index);

 protected:
  void AddCalcField(std::string setIdent, TSetChangeEvent setEvent, std::string changeIdent,
                    TSetChangeEvent changedEvent);
  // Sends a computed value to the node under a request of its own, recorded as made for the
  // host's request.
  int32_t WriteChangeField(TFieldEntry& changeField, const void* value, int32_t byteCount, int32_t arrayIdx,
                           int32_t requestId);

 private:
  struct TCalcField {
    std::string SetIdent;
    std::string ChangeIdent;
    TSetChangeEvent SetEvent;
    TSetChangeEvent ChangedEvent;
  };

  // The field named `ident` for index -1, else ident + the decimal index; null when none.
  TFieldEntry* CoupledField(const std::string& ident, int32_t index) const;

  std::vector<TCalcField> FCalcFields;
};

class TFakeCalcCAN : public TCalcCANEntry {
 public:
  TFakeCalcCAN();
  const char* ClassName() const override { return "TFakeCalcCAN"; }

 private:
  int32_t HalfToRaw(TFieldEntry& setField, TFieldEntry& changeField, const void* value, int32_t byteCount,
                    int32_t arrayIdx, int32_t requestId);
  int32_t RawToDouble(TFieldEntry& setField, TFieldEntry& changeField, const void* value, int32_t byteCount,
                      int32_t arrayIdx, int32_t requestId);
};

// A motorised axis moved by a position in user units; its node takes motor steps. Position and
// step ranges are the limits of the two fields.
class TCANActuator : public TCalcCANEntry {
 public:
  TCANActuator() : TCANActuator(false) {}
  const char* ClassName() const override { return "TCANActuator"; }

 protected:
  explicit TCANActuator(bool invert);
  int32_t PositionToSteps(TFieldEntry& setField, TFieldEntry& changeField, const void* value,
                          int32_t byteCount, int32_t arrayIdx, int32_t requestId);
  int32_t StepsToPosition(TFieldEntry& setField, TFieldEntry& changeField, const void* value,
                          int32_t byteCount, int32_t arrayIdx, int32_t requestId);

  const bool FInvert;
};

class TCANInvertActuator : public TCANActuator {
 public:
  TCANInvertActuator() : TCANActuator(true) {}
  const char* ClassName() const override { return "TCANInvertActuator"; }
};

// Couples Position_n with PositionSteps_n for every n, besides Position with PositionSteps.
class TCANMultiActuator : public TCANActuator {
 public:
  TCANMultiActuator() : TCANMultiActuator(false) {}
  const char* ClassName() const override { return "TCANMultiActuator"; }

 protected:
  explicit TCANMultiActuator(bool invert);
};

class TCANMultiInvertActuator : public TCANMultiActuator {
 public:
  TCANMultiInvertActuator() : TCANMultiActuator(true) {}
  const char* ClassName() const override { return "TCANMultiInvertActuator"; }
};

// An actuator whose position is an index into an integer array field of step counts.
class TCANFreeStepActuator : public TCalcCANEntry {
 public:
  TCANFreeStepActuator();
  const char* ClassName() const override { return "TCANFreeStepActuator"; }

  std::string StepArrayName = "StepArray";

 private:
  TIntArrayField* GetStepArray() const;
  int32_t PositionToTableSteps(TFieldEntry& setField, TFieldEntry& changeField, const void* value,
                               int32_t byteCount, int32_t arrayIdx, int32_t requestId);
  int32_t TableStepsToPosition(TFieldEntry& setField, TFieldEntry& changeField, const void* value,
                               int32_t byteCount, int32_t arrayIdx, int32_t requestId);
};

}  // namespace dvdc

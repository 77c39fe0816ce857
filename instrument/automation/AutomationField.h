#pragma once
// TAutomationField: a field of the block diagram bound by its "DBFieldName" to a field of the
// device-control library, under the library device its automation device names. It reads its
// value from the library, writes new values at once or inside a transaction, and follows the
// library's change, error and alarm messages:
//
//   fsCurrent --SetValue--> fsUpdating --its confirming message--> fsCurrent
//   fsCurrent --the user drags the icon--> fsChanged --release: SetValue--> fsUpdating --> ...
//
// A write started at once keeps the library's request id; only the change message of that
// request confirms it (others update the value and leave the field updating). A write inside a
// transaction, or one the library refused, has no id of its own: the next change message of the
// field confirms it. While the device writer runs, a write at once is queued to its thread: the
// field shows the new value at once and learns the request id when the writer hands the
// library's answer back; a change message that comes before the answer waits for it. The
// position and switch field classes differ from it by class only, so that device classes find
// their fields by exact class. GUI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "instrument/model/DragFrameField.h"
#include "libs/devicecontrol/include/DVDCApi.h"

namespace vsk {

class TAutomationDevice;

// An event about a request of the library: device and field name and the request id.
using TRequestEvent =
    std::function<void(const std::string& DevName, const std::string& FldName, int32_t RequestID)>;

// FRequestID when no write is pending, and for a write without an id of its own.
inline constexpr int32_t kNoRequest = -2;
inline constexpr int32_t kRequestWithoutID = -1;
// FRequestID while a write at once waits on the device writer for the library's answer.
inline constexpr int32_t kWriteQueued = -3;

class TAutomationField : public TDragFrameField {
 public:
  explicit TAutomationField(const TBDCreateArgs& Args);
  ~TAutomationField() override;

  // Writes the value to the library within the transaction (0: at once, keeping the request
  // id; queued to the device writer while it runs), then shows it in the frame; a refusal
  // becomes the transient error message 2998 and a line of the log.
  void SetDVDCValue(uint64_t TransactionHandle) override;
  // Binds the field to the library field of its device (or, for a device the library reports
  // missing or in error, to the copy of that field kept in GArbFieldList).
  void LoadDescriptor(pugi::xml_node xn) override;
  // One write at once and a wait of at most MaxWaitTime ms until the library reports it done.
  bool SetValueAndWait(const TVariant& Value, uint32_t MaxWaitTime) override;
  // The library's current value (element ArrayIndex of an array field, -1 for all of it); 0 of
  // the type's kind when the field is not bound; the kept value while a write of it is queued.
  // Brings the frame up to date.
  TVariant GetValue(int32_t ArrayIndex) override;
  // An element named after the class with only "DBFieldName".
  pugi::xml_node PutToXML(pugi::xml_node xn) override;

  // A change, error or alarm message of the library for this field.
  virtual void SetMessage(const TDVDCMessage& AMsg);
  // "DBFieldName" and "Value" of the values file.
  virtual void PutValueToXML(pugi::xml_node xFld);

  // The parent's DBDeviceName; empty when the parent is no automation device.
  std::string GetDBDeviceName() const;
  TAutomationDevice* ParentAutomationDevice() const;
  // kNoRequest, kRequestWithoutID, or the id of the pending write.
  int32_t RequestID() const { return FRequestID; }

 protected:
  void LoadAttributes(pugi::xml_node xn) override;
  // A write at once has entered the library under RequestID; before its confirming message is
  // taken.
  virtual void WriteStarted(int32_t RequestID) { (void)RequestID; }

  int32_t FRequestID = kNoRequest;
  // "DBFieldName" as configured, written back also when the library does not know it.
  std::string FConfiguredName;
  bool FHasConfiguredName = false;
  // The registry's field entry that routes this field's messages here.
  std::string FBoundDevice;
  std::string FBoundField;

 private:
  // A change message that came while the field's write waited on the device writer.
  struct THeldChange {
    int32_t RequestID;
    bool HasValue;
    TVariant Value;
  };
  void QueueWrite(const std::string& DeviceName, const std::string& Name, const TVariant& Value);
  void QueuedWriteDone(uint32_t Seq, bool Written, int32_t RequestID);
  // Confirms the pending write when RequestID is its confirmation; true for the confirmation of
  // an earlier write.
  bool ConfirmBy(int32_t RequestID);
  void TakeChange(int32_t RequestID, const TVariant* Value);
  void KeepDeviceValue();

  // Counts the writes of the field: only the answer of the last one sets its state.
  uint32_t FWriteSeq = 0;
  std::vector<THeldChange> FHeldChanges;
  // The answers of queued writes reach the field only while it lives.
  std::shared_ptr<TAutomationField*> FAlive = std::make_shared<TAutomationField*>(this);
};

// The library's value of an automation field, read straight from the library so that a failed
// read is told apart from a value; false for any other field and for a refused read.
bool ReadLibraryInt(TField* Field, int32_t& Value);
bool ReadLibraryBool(TField* Field, bool& Value);

// A position of a device. Immediate writes are reported through OnSetDVDCValue, which the
// instrument object points at its busy-device list.
class TPosition : public TAutomationField {
 public:
  using TAutomationField::TAutomationField;
  void SetDVDCValue(uint64_t TransactionHandle) override;
  // Adds "ValueString", the name of the position, when the device has one for the value.
  void PutValueToXML(pugi::xml_node xFld) override;

  const TRequestEvent& OnSetDVDCValue() const { return FOnSetDVDCValue; }
  void SetOnSetDVDCValue(TRequestEvent Value) { FOnSetDVDCValue = std::move(Value); }

 protected:
  void WriteStarted(int32_t RequestID) override;

 private:
  TRequestEvent FOnSetDVDCValue;
};

// Positions that differ by class only: devices look their fields up by exact class.
class TPositionX : public TPosition {
 public:
  using TPosition::TPosition;
};
class TPositionY : public TPosition {
 public:
  using TPosition::TPosition;
};
class TPositionDef : public TPosition {
 public:
  using TPosition::TPosition;
};
class TPositionStepsX : public TPosition {
 public:
  using TPosition::TPosition;
};
class TPositionStepsY : public TPosition {
 public:
  using TPosition::TPosition;
};
class TPositionIntensity : public TPosition {
 public:
  using TPosition::TPosition;
};
class TPositionSteps : public TPosition {
 public:
  using TPosition::TPosition;
};
// An on/off switch.
class TEnabled : public TAutomationField {
 public:
  using TAutomationField::TAutomationField;
};

// The field's value as the values file writes it: a float in single precision with up to 15
// significant digits ("0.100000001490116"), anything else as its text.
std::string FieldValueText(TValueType Type, const TVariant& Value);

}  // namespace vsk

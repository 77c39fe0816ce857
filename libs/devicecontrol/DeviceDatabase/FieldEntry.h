#pragma once
// The fields of the device model: one parameter of a device with its value type, role, flags
// and value. TFieldEntry is the base of the eight typed leaf classes; TNumField and
// TNumArrayField add limits and display units, TArrayFields the sizing of array values.

#include <pugixml.hpp>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "libs/devicecontrol/include/DVDCApi.h"

namespace dvdc {

class TDeviceEntry;

// A request id that the field's write publishes before the value reaches the back-end, which
// may finish it on another thread at once.
using TRequestSlot = std::atomic<int32_t>;

inline constexpr float NoLimit = 1.0e38f;
inline constexpr int32_t IntFieldLimit = 2147483392;
inline constexpr int32_t MaxArrayLength = 1000;

const char* ValueTypeToStr(TValueType type);  // "Int", "Float", "String", "Bool"
const char* FieldTypeToStr(TFieldType type);  // "Main", "Function", "Hidden", "Internal"
bool StrToFieldType(std::string_view text, TFieldType& type);

class TFieldEntry {
 public:
  explicit TFieldEntry(TDeviceEntry* parentDevice) : FDevice(parentDevice) {}
  virtual ~TFieldEntry() = default;
  TFieldEntry(const TFieldEntry&) = delete;
  TFieldEntry& operator=(const TFieldEntry&) = delete;

  virtual const char* ClassName() const = 0;
  virtual TValueType ValueType() const = 0;
  virtual bool IsArray() const { return false; }

  // Refills the descriptor record and hands out its address, valid while the field lives.
  PFieldDescriptor FieldDesc();

  // Stores a value that came from the device and announces it (when `doMessage`).
  virtual void SetValue(const void* value, int32_t byteCount, int32_t arrayIdx, int32_t requestId,
                        bool doMessage) = 0;
  // Typed writes: convert, register a request and hand the value to the device's back-end.
  // 0 with the request id, -10 locked, -8 array index (request id 0), or the back-end's code
  // (request id -1).
  virtual int32_t SetAsInt(int32_t value, int32_t arrayIdx, TRequestSlot& requestId) = 0;
  virtual int32_t SetAsFloat(float value, int32_t arrayIdx, TRequestSlot& requestId) = 0;
  virtual int32_t SetAsBool(bool value, int32_t arrayIdx, TRequestSlot& requestId) = 0;
  virtual int32_t SetAsString(const std::string& value, int32_t arrayIdx, TRequestSlot& requestId) = 0;
  virtual int32_t GetAsInt(int32_t arrayIdx) = 0;
  virtual float GetAsFloat(int32_t arrayIdx) = 0;
  virtual bool GetAsBool(int32_t arrayIdx) = 0;
  virtual std::string GetAsString(int32_t arrayIdx) = 0;
  // The raw stored value: false (with the size needed in `byteCount`) when it does not fit.
  virtual bool GetInPointer(void* value, int32_t arrayIdx, int32_t& byteCount) = 0;
  virtual void ValueFromXML(const pugi::xml_node& node) = 0;
  // Whether `arrayIdx` is a valid index now; sizes an array field as a side effect.
  virtual bool CheckArraySize(int32_t /*arrayIdx*/) { return true; }

  virtual void PutToXML(pugi::xml_node element, bool forDB);
  // Reads the "Field" element; throws when the element cannot be read.
  virtual void GetFromXML(const pugi::xml_node& element, std::string& messages);

  // The write shared by every set operation: refused when locked (-10) or for an invalid array
  // index (-8, request id 0); else a new request for this field, handed to the device's
  // back-end, finished again (request id -1) when the back-end refuses it.
  int32_t WriteToDevice(const void* bytes, int32_t byteCount, int32_t arrayIdx, TRequestSlot& requestId);

  int32_t ParamID() const { return FParamID; }
  const std::string& Name() const { return FName; }
  const std::string& FieldLabel() const { return FLabel; }
  TFieldType FieldType() const { return FType; }
  TDeviceEntry& DeviceEntry() const { return *FDevice; }
  bool IsReadOnly() const { return FIsReadOnly; }
  bool IsDynamic() const { return FIsDynamic; }
  bool IsDirect() const { return FIsDirect; }
  uint8_t TimeOut() const { return FTimeOut; }
  // Units per second of a simulated move of the field's value (a device without back-end);
  // 0: a write is taken at once.
  double SimSpeed() const { return FSimSpeed; }
  // Locked while a locking transaction holds the field; a count, so that two holders do not
  // release each other's lock.
  bool IsLocked() const { return FLockCount.load() > 0; }
  void Lock() { ++FLockCount; }
  void Unlock() {
    if (FLockCount.load() > 0) --FLockCount;
  }

 protected:
  // The base part of the descriptor; numeric and array classes add theirs.
  virtual void FillDescriptor(TFieldDescriptor& d);
  // Whether a stored value is announced to the host.
  bool MayAnnounce(bool doMessage) const;
  // Direct reads of scalar fields: the device fills a zeroed buffer of four bytes.
  void ReadDirect4(void* buffer);
  // The stored value of a four-byte scalar; for a field marked "Direct" the device's value,
  // which then becomes the stored one.
  template <typename T>
  T LoadScalar(T& stored) {
    static_assert(sizeof(T) == 4);
    if (FIsDirect) {
      T v;
      ReadDirect4(&v);
      std::lock_guard lock(FValueLock);
      stored = v;
      return v;
    }
    std::lock_guard lock(FValueLock);
    return stored;
  }
  uint64_t DBLog() const;

  int32_t FParamID = -1;
  std::string FName;
  std::string FLabel;
  TFieldType FType = ftInternal;
  bool FIsReadOnly = false;
  std::atomic<int> FLockCount{0};
  TDeviceEntry* FDevice;
  bool FIsDynamic = false;
  bool FIsDirect = false;
  uint8_t FTimeOut = 2;
  double FSimSpeed = 0;
  mutable std::mutex FValueLock;  // guards the value of the typed field and an array's length

 private:
  std::mutex FDescLock;
  TFieldDescriptor FDesc{};
};

// Limits and display units of numeric fields, scalar and array alike.
struct TNumericLimits {
  std::string FUnit;
  std::string FPrefix;
  float FOoM = 1.0f;
  float FMinValue = -NoLimit;
  float FMaxValue = NoLimit;
  int32_t FDigits = 1;

  void Fill(TFieldDescriptor& d) const;
  void PutToXML(pugi::xml_node element) const;
  // `strict`: a limit that is not a number is a read error instead of keeping the default.
  void GetFromXML(const pugi::xml_node& element, bool isInt, bool strict);
};

class TNumField : public TFieldEntry {
 public:
  using TFieldEntry::TFieldEntry;
  float MinValue() const { return FLimits.FMinValue; }
  float MaxValue() const { return FLimits.FMaxValue; }
  void SetMinValue(float v) { FLimits.FMinValue = v; }
  void SetMaxValue(float v) { FLimits.FMaxValue = v; }
  const std::string& VUnit() const { return FLimits.FUnit; }
  const std::string& Prefix() const { return FLimits.FPrefix; }
  float OoM() const { return FLimits.FOoM; }
  int32_t Digits() const { return FLimits.FDigits; }
  void PutToXML(pugi::xml_node element, bool forDB) override;
  void GetFromXML(const pugi::xml_node& element, std::string& messages) override;

 protected:
  void FillDescriptor(TFieldDescriptor& d) override;
  TNumericLimits FLimits;
};

class TArrayFields : public TFieldEntry {
 public:
  using TFieldEntry::TFieldEntry;
  bool IsArray() const override { return true; }
  const std::string& SizeField() const { return FSizeField; }
  bool CheckArraySize(int32_t arrayIdx) override;
  int32_t GetArrayLength() const;
  void SetArrayLength(int32_t n);
  void ValueFromXML(const pugi::xml_node& node) override;
  void PutToXML(pugi::xml_node element, bool forDB) override;
  void GetFromXML(const pugi::xml_node& element, std::string& messages) override;

 protected:
  void FillDescriptor(TFieldDescriptor& d) override;
  // With FValueLock held.
  bool CheckArraySizeLocked(int32_t arrayIdx);
  virtual int32_t LengthLocked() const = 0;
  virtual void ResizeLocked(int32_t n) = 0;
  // Stores an "ArrayEntry" value text at a valid index, converted like a scalar default.
  virtual void StoreEntryTextLocked(int32_t arrayIdx, std::string_view text) = 0;
  // The size field when it exists and is a numeric scalar field.
  const TNumField* SizeFieldEntry() const;
  // A value from the device for an invalid index is dropped; the host learns of it when it
  // belongs to one of its requests.
  void RefuseIndex(int32_t arrayIdx, int32_t requestId);

  std::string FSizeField;
};

class TNumArrayField : public TArrayFields {
 public:
  using TArrayFields::TArrayFields;
  void PutToXML(pugi::xml_node element, bool forDB) override;
  void GetFromXML(const pugi::xml_node& element, std::string& messages) override;

 protected:
  void FillDescriptor(TFieldDescriptor& d) override;
  TNumericLimits FLimits;
};

}  // namespace dvdc

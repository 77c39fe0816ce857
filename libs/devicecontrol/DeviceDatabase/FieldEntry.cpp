/*
 * Carries what all field types share: the descriptor record handed out to callers, the path of a
 * write to the device, and loading and saving as XML. Descriptor and XML methods build up in
 * layers, where a derived class calls its base first and then adds limits or array data. A write
 * passes the lock and index checks, registers a request and then reaches the device. Array fields
 * take their size from the limits of another numeric field, looked up by name at each use, and
 * adjust their length whenever an index is checked.
 */
#include "libs/devicecontrol/DeviceDatabase/FieldEntry.h"

#include <cmath>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "libs/devicecontrol/DeviceDatabase/DeviceEntry.h"
#include "libs/devicecontrol/DeviceDatabase/XmlAttributes.h"
#include "libs/devicecontrol/Library.h"
#include "libs/devicecontrol/MessageBox.h"
#include "libs/devicecontrol/TextFormat.h"
#include "platform/Cp1252.h"

namespace dvdc {

namespace {

// Both tables are indexed by the enum value, so their order must follow the declaration order of
// the enums.
constexpr const char* ValueTypeNames[] = {"Int", "Float", "String", "Bool"};
constexpr const char* FieldTypeNames[] = {"Main", "Function", "Hidden", "Internal"};

void PutText(char* array, size_t size, std::string_view utf8) {
  vsk::Utf8ToCp1252Array(utf8, array, size);
}

}  // namespace

const char* ValueTypeToStr(TValueType type) {
  return type <= vtBool ? ValueTypeNames[type] : "";
}

const char* FieldTypeToStr(TFieldType type) {
  return type <= ftInternal ? FieldTypeNames[type] : "";
}

// Ignores case and leaves `type` untouched when no name matches, so the caller has to choose the
// fallback itself.
bool StrToFieldType(std::string_view text, TFieldType& type) {
  for (uint8_t i = 0; i <= ftInternal; ++i)
    if (EqualsIgnoreCase(text, FieldTypeNames[i])) {
      type = static_cast<TFieldType>(i);
      return true;
    }
  return false;
}

// ---- TFieldEntry -------------------------------------------------------------------------

PFieldDescriptor TFieldEntry::FieldDesc() {
  // The lock covers the refill only. The returned pointer refers to the one record of this field,
  // which a later call rewrites in place.
  std::lock_guard lock(FDescLock);
  FDesc = TFieldDescriptor{};
  FillDescriptor(FDesc);
  return &FDesc;
}

void TFieldEntry::FillDescriptor(TFieldDescriptor& d) {
  PutText(d.Name, sizeof d.Name, FName);
  PutText(d.FLabel, sizeof d.FLabel, FLabel);
  d.ValueType = ValueType();
  d.FieldType = FType;
  // True is -1 here, not 1.
  d.IsReadOnly = FIsReadOnly ? -1 : 0;
  d.IsArray = IsArray() ? -1 : 0;
  // Bits: 1 dynamic, 2 direct, 4 no valid ParamID. A dynamic field without a ParamID (-1) that is
  // not direct gives 1 | 4 = 5.
  d.Flags = (FIsDynamic ? 1u : 0u) | (FIsDirect ? 2u : 0u) | (FParamID < 0 ? 4u : 0u);
  // From here on these are the values of a plain scalar field; the array and numeric overrides
  // replace them after calling this method.
  d.MinIndex = -1;
  d.MaxIndex = -1;
  d.MinValue = -NoLimit;
  d.MaxValue = NoLimit;
  d.OoM = 1.0f;
  d.Digits = 0;
}

int32_t TFieldEntry::WriteToDevice(const void* bytes, int32_t byteCount, int32_t arrayIdx,
                                   TRequestSlot& requestId) {
  // A locked field returns before the slot is touched, so `requestId` keeps whatever it held.
  if (IsLocked()) return -10;
  if (IsArray() && !CheckArraySize(arrayIdx)) {
    requestId = 0;
    return -8;
  }
  TRequestList& requests = Lib().Requests;
  // CheckArraySize has released FValueLock by now, and it must not be held during the write: a
  // back-end that answers at once through SetValue needs that lock.
  const int32_t id = requests.NewRequest(this, arrayIdx);
  requestId = id;
  const int32_t r = FDevice->WriteFieldValue(*this, bytes, byteCount, arrayIdx, id);
  // A refused write gets no answer, so its request is closed here instead of staying open. The -1
  // tells this case from the 0 of a bad index.
  if (r != 0) {
    requests.FinishRequest(id);
    requestId = -1;
  }
  return r;
}

bool TFieldEntry::MayAnnounce(bool doMessage) const {
  return doMessage && (Lib().Api.InternalMode() || FType != ftInternal);
}

void TFieldEntry::ReadDirect4(void* buffer) {
  // Zeroed first, so a device that writes nothing yields 0 rather than stack garbage; the returned
  // count is not looked at.
  std::memset(buffer, 0, 4);
  int32_t count = 4;
  FDevice->ReadFieldValue(*this, buffer, count, -1);
}

uint64_t TFieldEntry::DBLog() const {
  return Lib().Model.DBLog();
}

// Flags are written only when true, since an absent attribute leaves the member at its default of
// false when read back.
void TFieldEntry::PutToXML(pugi::xml_node element, bool forDB) {
  if (forDB) SetXMLAttr(element, "ParamID", std::to_string(FParamID));
  // A database field read without a "Name" is written without one: the next load would drop a
  // field whose name is given empty.
  if (!forDB || !FName.empty()) SetXMLAttr(element, "Name", FName);
  SetXMLAttr(element, "Label", FLabel);
  if (FIsReadOnly) SetXMLAttr(element, "ReadOnly", "True");
  SetXMLAttr(element, "type", ValueTypeToStr(ValueType()));
  SetXMLAttr(element, "ftype", FieldTypeToStr(FType));
  if (FIsDynamic) SetXMLAttr(element, "Dynamic", "True");
  if (FIsDirect) SetXMLAttr(element, "Direct", "True");
  // Arrays write their values as child entries instead, and dynamic values are not saved. For a
  // field marked direct, GetAsString asks the device, so saving causes a device read.
  if (forDB && !IsArray() && !FIsDynamic) SetXMLAttr(element, "Value", GetAsString(-1));
  // 2 is the member's default, so leaving it out reads back the same.
  if (forDB && FTimeOut != 2) SetXMLAttr(element, "TimeOut", std::to_string(FTimeOut));
}

// Runs before the derived classes read their own attributes. ValueFromXML, called at the end,
// therefore sees a new field without its XML limits or its size field.
void TFieldEntry::GetFromXML(const pugi::xml_node& element, std::string& messages) {
  TLog& log = Lib().Log;
  FParamID = GetXMLAttrInt(element, "ParamID", -1);
  FName = GetXMLAttr(element, "Name", "");
  // A bad name is only reported in `messages`; loading goes on with the name as it is.
  if (!IsIdent(FName))
    messages += "Field name \"" + FName + "\" (device: " + FDevice->Name() +
                ") is not a good name for a field. Name should be usable as ident. (no spaces, first char "
                "not a number, allowed: A-Z,a-z,_,0-9)\r\n";
  if (log.Passes(lsDebug))
    log.AddLogMessage(
        DBLog(), lsDebug,
        "  Field: " + FName + " ParamID: " + std::to_string(FParamID) + " Array: " + BoolText(IsArray()));
  FLabel = GetXMLAttr(element, "Label", FName);
  if (HasXMLAttr(element, "ReadOnly"))
    FIsReadOnly = TextToBoolAttribute(element.attribute("ReadOnly").value());
  if (HasXMLAttr(element, "Dynamic")) FIsDynamic = TextToBoolAttribute(element.attribute("Dynamic").value());
  if (HasXMLAttr(element, "Direct")) FIsDirect = TextToBoolAttribute(element.attribute("Direct").value());
  if (!StrToFieldType(GetXMLAttr(element, "ftype", ""), FType)) FType = ftInternal;
  // Clamped before the narrowing to eight bits: 300 becomes 255, where a bare cast would give 44,
  // and 0 becomes 1.
  if (HasXMLAttr(element, "TimeOut"))
    FTimeOut = static_cast<uint8_t>(std::clamp(GetXMLAttrInt(element, "TimeOut", 2), 1, 255));
  if (HasXMLAttr(element, "SimSpeed")) {
    const double speed = GetXMLAttrFloat(element, "SimSpeed", 0);
    // Negative, infinite and NaN speeds all become 0, which means no simulated move.
    FSimSpeed = std::isfinite(speed) && speed > 0 ? speed : 0;
  }
  if (!FIsDynamic) {
    // Arrays go in without a "Value" because theirs sits in child entries. A scalar without one
    // keeps its initial value and only adds a warning.
    if (HasXMLAttr(element, "Value") || IsArray())
      ValueFromXML(element);
    else
      messages += "Warning: " + FName + " is not dynamic and has no default Value\r\n";
  }
}

// ---- Numeric fields ----------------------------------------------------------------------

void TNumericLimits::Fill(TFieldDescriptor& d) const {
  d.MinValue = FMinValue;
  d.MaxValue = FMaxValue;
  d.OoM = FOoM;
  d.Digits = FDigits;
  PutText(d.VUnit, sizeof d.VUnit, FUnit);
  PutText(d.Prefix, sizeof d.Prefix, FPrefix);
}

// The factor 1.1 keeps an unset limit clearly outside the test: 1.0e38 * 1.1 exceeds 1.0e38 and is
// skipped. The narrower defaults of an integer field pass the test and are written.
void TNumericLimits::PutToXML(pugi::xml_node element) const {
  // Limits are written only when set: the defaults are the single-precision no-limit values.
  if (static_cast<double>(FMinValue) * 1.1 >= -1.0e38)
    SetXMLAttr(element, "MinValue", FormatGeneral(FMinValue));
  if (1.0e38 >= static_cast<double>(FMaxValue) * 1.1)
    SetXMLAttr(element, "MaxValue", FormatGeneral(FMaxValue));
  // Prefix and OoM go along with the unit only; GetFromXML likewise reads them only when "Unit" is
  // present.
  if (!FUnit.empty()) {
    SetXMLAttr(element, "Unit", FUnit);
    SetXMLAttr(element, "Prefix", FPrefix);
    SetXMLAttr(element, "OoM", FormatGeneral(FOoM));
  }
  SetXMLAttr(element, "Digits", std::to_string(FDigits));
}

void TNumericLimits::GetFromXML(const pugi::xml_node& element, bool isInt, bool strict) {
  for (auto [name, limit] : {std::pair{"MinValue", &FMinValue}, std::pair{"MaxValue", &FMaxValue}}) {
    pugi::xml_attribute a = element.attribute(name);
    // An absent limit keeps its present value, so the narrower limits set by the TIntField
    // constructor survive.
    if (!a) continue;
    double v = 0;
    if (ParseFloat(a.value(), v)) {
      // A limit beyond the single-precision range is no limit: saving writes none there, so the
      // field keeps its default, and the database reads back as it was read.
      if (std::abs(v) * 1.1 <= 1.0e38) *limit = ToSingle(v);
    } else if (strict)
      throw std::runtime_error(std::string(name) + " is not a number: " + a.value());
  }
  if (HasXMLAttr(element, "Unit")) {
    FUnit = GetXMLAttr(element, "Unit", "");
    FPrefix = GetXMLAttr(element, "Prefix", "");
    FOoM = ToSingle(GetXMLAttrFloat(element, "OoM", 1.0));
  }
  FDigits = GetXMLAttrInt(element, "Digits", isInt ? 0 : 1);
}

void TNumField::FillDescriptor(TFieldDescriptor& d) {
  TFieldEntry::FillDescriptor(d);
  FLimits.Fill(d);
}

void TNumField::PutToXML(pugi::xml_node element, bool forDB) {
  TFieldEntry::PutToXML(element, forDB);
  FLimits.PutToXML(element);
  // Last, where the sample database has it.
  if (forDB && FSimSpeed > 0) SetXMLAttr(element, "SimSpeed", FormatGeneral(FSimSpeed));
}

// The base call has already stored the default value before the limits are read here. The scalar
// getters therefore clamp on reading, not ValueFromXML on loading.
void TNumField::GetFromXML(const pugi::xml_node& element, std::string& messages) {
  TFieldEntry::GetFromXML(element, messages);
  FLimits.GetFromXML(element, ValueType() == vtInt, false);
}

void TNumArrayField::FillDescriptor(TFieldDescriptor& d) {
  TArrayFields::FillDescriptor(d);
  FLimits.Fill(d);
}

void TNumArrayField::PutToXML(pugi::xml_node element, bool forDB) {
  TArrayFields::PutToXML(element, forDB);
  FLimits.PutToXML(element);
}

// Strict, unlike scalar fields: a "MinValue" of "abc" throws and ends the reading of this element.
void TNumArrayField::GetFromXML(const pugi::xml_node& element, std::string& messages) {
  TArrayFields::GetFromXML(element, messages);
  FLimits.GetFromXML(element, ValueType() == vtInt, true);
}

// ---- Array fields ------------------------------------------------------------------------

namespace {

// The index range a size field describes, as 64-bit numbers so that unbounded limits stay
// exact.
int64_t RoundedLimit(float limit) {
  // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. The clamp keeps the cast
  // defined for limits such as 1.0e38 and leaves room for the `hi + 1` of the length calculation.
  double r = RoundHalfEven(limit);
  return static_cast<int64_t>(std::clamp(r, -9.0e15, 9.0e15));
}

}  // namespace

// Gives null for an unknown name as well as for a field that is not a numeric scalar. Nothing is
// cached, so the size field may be loaded after the array.
const TNumField* TArrayFields::SizeFieldEntry() const {
  return dynamic_cast<const TNumField*>(FDevice->GetFieldByName(FSizeField));
}

// Resizes even when the index is then refused, so callers also use it just to bring the length up
// to date. The size field's limits count, not its current value.
bool TArrayFields::CheckArraySizeLocked(int32_t arrayIdx) {
  if (FSizeField.empty()) {
    ResizeLocked(MaxArrayLength);
    return arrayIdx >= 0 && arrayIdx < MaxArrayLength;
  }
  const TNumField* size = SizeFieldEntry();
  // A size field that is named but cannot be found makes every index invalid and leaves the length
  // alone.
  if (size == nullptr) return false;
  const int64_t lo = RoundedLimit(size->MinValue()), hi = RoundedLimit(size->MaxValue());
  // Limits of 1 to 8 give length 9 with 1 to 8 valid; index 0 has an element but is refused. An
  // unlimited maximum gives 1000, a negative one gives 0.
  const int32_t length = static_cast<int32_t>(std::clamp<int64_t>(hi + 1, 0, MaxArrayLength));
  ResizeLocked(length);
  return lo <= arrayIdx && arrayIdx <= hi && arrayIdx >= 0 && arrayIdx < length;
}

void TArrayFields::RefuseIndex(int32_t arrayIdx, int32_t requestId) {
  if (requestId > 0) PostDeviceError(FDevice->Name(), FName, -8, arrayIdx, requestId);
}

bool TArrayFields::CheckArraySize(int32_t arrayIdx) {
  // The mutex is not recursive, so code that already holds FValueLock must call
  // CheckArraySizeLocked instead.
  std::lock_guard lock(FValueLock);
  return CheckArraySizeLocked(arrayIdx);
}

int32_t TArrayFields::GetArrayLength() const {
  std::lock_guard lock(FValueLock);
  return LengthLocked();
}

void TArrayFields::SetArrayLength(int32_t n) {
  std::lock_guard lock(FValueLock);
  ResizeLocked(n);
}

void TArrayFields::FillDescriptor(TFieldDescriptor& d) {
  TFieldEntry::FillDescriptor(d);
  PutText(d.ArrayIndex, sizeof d.ArrayIndex, FSizeField);
  d.MinIndex = 0;
  d.MaxIndex = MaxArrayLength - 1;
  if (const TNumField* size = SizeFieldEntry()) {
    // MinIndex is settled first because it is the lower bound of the next clamp, which needs it to
    // be at most 999. Limits of 1 to 5000 yield 1 to 999.
    d.MinIndex =
        static_cast<int32_t>(std::clamp<int64_t>(RoundedLimit(size->MinValue()), 0, MaxArrayLength - 1));
    d.MaxIndex = static_cast<int32_t>(
        std::clamp<int64_t>(RoundedLimit(size->MaxValue()), d.MinIndex, MaxArrayLength - 1));
  }
}

void TArrayFields::ValueFromXML(const pugi::xml_node& node) {
  for (pugi::xml_node entry : node.children("ArrayEntry")) {
    int32_t idx = 0;
    pugi::xml_attribute a = entry.attribute("Idx");
    if (!a || !ParseInt32(a.value(), idx))
      throw std::runtime_error("ArrayEntry without a valid Idx: \"" + std::string(a.value()) + "\"");
    // Check and store share one lock, so the length cannot shrink in between. An entry outside the
    // range is skipped silently, whereas an unreadable Idx throws.
    std::lock_guard lock(FValueLock);
    if (CheckArraySizeLocked(idx)) StoreEntryTextLocked(idx, entry.attribute("Value").value());
  }
}

void TArrayFields::PutToXML(pugi::xml_node element, bool forDB) {
  TFieldEntry::PutToXML(element, forDB);
  SetXMLAttr(element, "ArrayIndex", FSizeField);
  // Called only to update the length; whether index 0 is valid does not matter.
  CheckArraySize(0);
  const int32_t length = GetArrayLength();
  if (!forDB) {
    SetXMLAttr(element, "MinIndex", "0");
    SetXMLAttr(element, "MaxIndex", std::to_string(length - 1));
    return;
  }
  // With length 0 and no size field `last` is -1, and the loop writes nothing.
  int64_t first = 0, last = length - 1;
  if (const TNumField* size = SizeFieldEntry()) {
    first = RoundedLimit(size->MinValue());
    last = RoundedLimit(size->MaxValue());
  }
  // A size field without limits would name billions of entries: only indices an array can hold
  // are written.
  first = std::max<int64_t>(first, 0);
  last = std::min<int64_t>(last, MaxArrayLength - 1);
  for (int64_t i = first; i <= last; ++i) {
    pugi::xml_node entry = element.append_child("ArrayEntry");
    SetXMLAttr(entry, "Idx", std::to_string(i));
    SetXMLAttr(entry, "Value", GetAsString(static_cast<int32_t>(i)));
  }
}

void TArrayFields::GetFromXML(const pugi::xml_node& element, std::string& messages) {
  TFieldEntry::GetFromXML(element, messages);
  FSizeField = GetXMLAttr(element, "ArrayIndex", "");
  // The entries were loaded by the base call before the size field was known; now the array gets
  // its proper length. If the size field does not exist yet, a later check does this.
  CheckArraySize(0);
}

}  // namespace dvdc

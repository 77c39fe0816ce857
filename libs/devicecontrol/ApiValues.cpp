// The value exports: typed reads and writes of a device field by device and field name, at
// once as a request of its own or collected into a transaction.

#include <algorithm>
#include <cstring>

#include "libs/devicecontrol/ApiCommon.h"
#include "libs/devicecontrol/DeviceDatabase/FieldEntry.h"
#include "libs/devicecontrol/ErrorText.h"

using namespace dvdc;

namespace {

// Finds a field the host may address; -3 with its error line otherwise. Runs under the shared
// model lock of the caller.
int32_t FindField(const char* exportName, const std::string& device, const std::string& field,
                  TFieldEntry*& found) {
  found = Lib().Model.List().GetFieldByName(device, field);
  if (found == nullptr) {
    LogDVDC(lsError, std::string(exportName) + "() Field not found: " + device + "." + field);
    return -3;
  }
  if (found->FieldType() == ftInternal && !Lib().Api.InternalMode()) {
    LogDVDC(lsError, std::string(exportName) + "() Field " + device + "." + field +
                         " is internal, but not internal mode");
    found = nullptr;
    return -3;
  }
  return 0;
}

template <typename Read>
int32_t ReadValue(const char* exportName, const char* Device, const char* Field, int32_t ArrayIndex,
                  const void* out, Read read) {
  return Guarded(exportName, [&] {
    const std::string device = FromAnsi(Device), field = FromAnsi(Field);
    if (LogPasses(lsDebug))
      LogDVDC(lsDebug, TEntryLine(exportName).Text(device).Text(field).Int(ArrayIndex).Str());
    if (NeedsInit(exportName)) return -1;
    if (out == nullptr) return -6;
    std::shared_lock model(Lib().Model.Lock());
    TFieldEntry* f;
    if (int32_t r = FindField(exportName, device, field, f)) return r;
    return read(*f);
  });
}

std::string ValueText(int32_t v) {
  return std::to_string(v);
}
std::string ValueText(float v) {
  return FormatGeneral(v);
}
std::string ValueText(bool v) {
  return BoolText(v);
}
std::string ValueText(const std::string& v) {
  return v;
}

template <typename T>
int32_t WriteValue(
    const char* exportName, const char* Device, const char* Field, int32_t ArrayIndex, const T& value,
    uint64_t Transaction, int32_t* RequestID,
    int32_t (TFieldEntry::*set)(std::conditional_t<std::is_same_v<T, std::string>, const T&, T>, int32_t,
                                TRequestSlot&)) {
  return Guarded(exportName, [&] {
    const std::string device = FromAnsi(Device), field = FromAnsi(Field);
    auto args = [&] {
      return TEntryLine(exportName).Text(device).Text(field).Int(ArrayIndex).Text(ValueText(value));
    };
    if (LogPasses(lsDebug)) LogDVDC(lsDebug, args().Handle(Transaction).Str());
    if (NeedsInit(exportName)) return -1;
    if (RequestID == nullptr) return -6;
    *RequestID = -1;
    std::shared_lock model(Lib().Model.Lock());
    TFieldEntry* f;
    if (int32_t r = FindField(exportName, device, field, f)) return r;
    const std::string name = device + "." + field;
    if (f->IsReadOnly()) {
      LogDVDC(lsError, std::string(exportName) + "() Field " + name + " is ReadOnly");
      return -11;
    }
    if (Transaction != 0) {
      if (LogPasses(lsInfo)) LogDVDC(lsInfo, args().Str() + " add to Transaction " + Hex16(Transaction));
      return Lib().Transactions.AddTransactionValue(Transaction, *f, ArrayIndex, value);
    }
    if (f->IsLocked()) {
      LogDVDC(lsError, std::string(exportName) + "() Field " + name + " is locked by a Transaction");
      return -10;
    }
    TRequestSlot slot{-1};
    const int32_t r = (f->*set)(value, ArrayIndex, slot);
    *RequestID = slot;
    if (r == 0) {
      if (LogPasses(lsInfo))
        LogDVDC(lsInfo, args().Str() + " started with RequestID " + std::to_string(*RequestID));
    } else if (LogPasses(lsError)) {
      LogDVDC(lsError, args().Str() + " showed Error " + ErrorCodeToText(r));
    }
    return r;
  });
}

}  // namespace

int32_t DVDC_GetValueAsInt(const char* Device, const char* Field, int32_t ArrayIndex, int32_t* Value) {
  return ReadValue("DVDC_GetValueAsInt", Device, Field, ArrayIndex, Value, [&](TFieldEntry& f) {
    *Value = f.GetAsInt(ArrayIndex);
    if (LogPasses(lsDebug)) LogDVDC(lsDebug, "DVDC_GetValueAsInt() Value " + std::to_string(*Value));
    return 0;
  });
}

int32_t DVDC_GetValueAsFloat(const char* Device, const char* Field, int32_t ArrayIndex, float* Value) {
  return ReadValue("DVDC_GetValueAsFloat", Device, Field, ArrayIndex, Value, [&](TFieldEntry& f) {
    *Value = f.GetAsFloat(ArrayIndex);
    if (LogPasses(lsDebug)) LogDVDC(lsDebug, "DVDC_GetValueAsFloat() Value " + FormatGeneral(*Value));
    return 0;
  });
}

int32_t DVDC_GetValueAsBool(const char* Device, const char* Field, int32_t ArrayIndex, int32_t* Value) {
  return ReadValue("DVDC_GetValueAsBool", Device, Field, ArrayIndex, Value, [&](TFieldEntry& f) {
    const bool v = f.GetAsBool(ArrayIndex);
    *Value = v ? -1 : 0;
    if (LogPasses(lsDebug)) LogDVDC(lsDebug, "DVDC_GetValueAsBool() Value " + BoolText(v));
    return 0;
  });
}

int32_t DVDC_GetValueAsString(const char* Device, const char* Field, int32_t ArrayIndex, char* Buffer,
                              int32_t* Length) {
  return ReadValue("DVDC_GetValueAsString", Device, Field, ArrayIndex, Length, [&](TFieldEntry& f) {
    const std::string value = f.GetAsString(ArrayIndex);
    const std::string ansi = ToAnsi(value);
    if (LogPasses(lsDebug)) {
      const size_t a = value.find_first_not_of(' '), b = value.find_last_not_of(' ');
      const std::string trimmed = a == std::string::npos ? std::string() : value.substr(a, b - a + 1);
      LogDVDC(lsDebug,
              "DVDC_GetValueAsString() Value " + trimmed + " Length: " + std::to_string(ansi.size() + 1));
    }
    return CopyOutText(ansi, Buffer, Length);
  });
}

int32_t DVDC_SetValueAsInt(const char* Device, const char* Field, int32_t ArrayIndex, int32_t Value,
                           uint64_t Transaction, int32_t* RequestID) {
  return WriteValue("DVDC_SetValueAsInt", Device, Field, ArrayIndex, Value, Transaction, RequestID,
                    &TFieldEntry::SetAsInt);
}

int32_t DVDC_SetValueAsFloat(const char* Device, const char* Field, int32_t ArrayIndex, float Value,
                             uint64_t Transaction, int32_t* RequestID) {
  return WriteValue("DVDC_SetValueAsFloat", Device, Field, ArrayIndex, Value, Transaction, RequestID,
                    &TFieldEntry::SetAsFloat);
}

int32_t DVDC_SetValueAsBool(const char* Device, const char* Field, int32_t ArrayIndex, int32_t Value,
                            uint64_t Transaction, int32_t* RequestID) {
  return WriteValue("DVDC_SetValueAsBool", Device, Field, ArrayIndex, Value != 0, Transaction, RequestID,
                    &TFieldEntry::SetAsBool);
}

int32_t DVDC_SetValueAsString(const char* Device, const char* Field, int32_t ArrayIndex, const char* Value,
                              int32_t ValueLength, uint64_t Transaction, int32_t* RequestID) {
  // The text is read up to its zero byte, but never beyond the ValueLength bytes the host
  // said it passes.
  if (ValueLength < 0) return -6;
  const std::string value = FromAnsi(Value, static_cast<size_t>(ValueLength));
  return WriteValue("DVDC_SetValueAsString", Device, Field, ArrayIndex, value, Transaction, RequestID,
                    &TFieldEntry::SetAsString);
}

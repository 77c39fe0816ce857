/*
 * Builds each array class from three layers: a field base, TArrayStorage with the entries and
 * their locked access, and a conversion template that supplies the remaining typed accessors. The
 * leaves add the device format, the change message and the text form of their entry type. They
 * reach single entries through Entry and StoreEntry, which take the value lock themselves; methods
 * ending in Locked expect it to be held already, and calling the first kind from the second would
 * lock twice.
 */
#pragma once
// The four array field classes. An array holds at most 1000 entries; its length follows the
// limits of its size field. Limits of numeric arrays are described, never applied.

#include <string>
#include <vector>

#include "libs/devicecontrol/DeviceDatabase/FieldConversions.h"

namespace dvdc {

// Storage shared by the array leaves: entries of type T, sized under the field's value lock.
template <typename Base, typename T>
class TArrayStorage : public Base {
 public:
  using Base::Base;

 protected:
  // Called with the value lock held, as the vector may be resized by another thread otherwise.
  int32_t LengthLocked() const override { return static_cast<int32_t>(FValues.size()); }
  // Growing keeps the present entries and adds T{} at the end; shrinking drops the tail for good.
  // From 3 entries, a resize to 5 adds two empty ones. A negative length is ignored.
  void ResizeLocked(int32_t n) override {
    if (n >= 0 && static_cast<size_t>(n) != FValues.size()) FValues.resize(static_cast<size_t>(n));
  }
  // The entry at a valid index, else T{} (0, 0.0, false or the empty text).
  T Entry(int32_t arrayIdx, bool* valid = nullptr) {
    // Check and copy happen under one lock, so the array cannot shrink between them. The entry is
    // returned by value because a reference could dangle after a resize.
    std::lock_guard lock(this->FValueLock);
    const bool ok = this->CheckArraySizeLocked(arrayIdx);
    if (valid != nullptr) *valid = ok;
    return ok ? FValues[static_cast<size_t>(arrayIdx)] : T{};
  }
  // Stores an entry from the device; false (nothing stored) for an invalid index.
  bool StoreEntry(int32_t arrayIdx, const T& value) {
    // The lock ends with this call, so the leaves post their messages without holding it.
    std::lock_guard lock(this->FValueLock);
    if (!this->CheckArraySizeLocked(arrayIdx)) return false;
    FValues[static_cast<size_t>(arrayIdx)] = value;
    return true;
  }

  // Guarded by FValueLock. The length changes only through ResizeLocked.
  std::vector<T> FValues;
};

class TIntArrayField : public TIntConversions<TArrayStorage<TNumArrayField, int32_t>> {
 public:
  // Declared instead of inherited because it also sets the widest limits an integer field
  // describes.
  explicit TIntArrayField(TDeviceEntry* parent);
  const char* ClassName() const override { return "TIntArrayField"; }
  void SetValue(const void* value, int32_t byteCount, int32_t arrayIdx, int32_t requestId,
                bool doMessage) override;
  int32_t SetAsInt(int32_t value, int32_t arrayIdx, TRequestSlot& requestId) override;
  int32_t GetAsInt(int32_t arrayIdx) override;
  std::string GetAsString(int32_t arrayIdx) override;
  bool GetInPointer(void* value, int32_t arrayIdx, int32_t& byteCount) override;

 protected:
  // Takes no lock and makes no index check of its own.
  void StoreEntryTextLocked(int32_t arrayIdx, std::string_view text) override;
};

// Entries stay as plain 4-byte floats, the same width as the integer entries, so both share the
// copy helpers.
class TFloatArrayField : public TFloatConversions<TArrayStorage<TNumArrayField, float>> {
 public:
  using TFloatConversions::TFloatConversions;
  const char* ClassName() const override { return "TFloatArrayField"; }
  void SetValue(const void* value, int32_t byteCount, int32_t arrayIdx, int32_t requestId,
                bool doMessage) override;
  int32_t SetAsFloat(float value, int32_t arrayIdx, TRequestSlot& requestId) override;
  float GetAsFloat(int32_t arrayIdx) override;
  std::string GetAsString(int32_t arrayIdx) override;
  bool GetInPointer(void* value, int32_t arrayIdx, int32_t& byteCount) override;

 protected:
  void StoreEntryTextLocked(int32_t arrayIdx, std::string_view text) override;
};

// Entries are 32-bit Booleans: -1 true, 0 false.
class TBoolArrayField : public TBoolConversions<TArrayStorage<TArrayFields, int32_t>> {
 public:
  using TBoolConversions::TBoolConversions;
  const char* ClassName() const override { return "TBoolArrayField"; }
  void SetValue(const void* value, int32_t byteCount, int32_t arrayIdx, int32_t requestId,
                bool doMessage) override;
  // Passes the number on unchanged; only SetAsBool and SetAsString reduce it to -1 or 0.
  int32_t SetAsInt(int32_t value, int32_t arrayIdx, TRequestSlot& requestId) override;
  int32_t SetAsFloat(float value, int32_t arrayIdx, TRequestSlot& requestId) override;
  int32_t SetAsBool(bool value, int32_t arrayIdx, TRequestSlot& requestId) override;
  int32_t SetAsString(const std::string& value, int32_t arrayIdx, TRequestSlot& requestId) override;
  bool GetAsBool(int32_t arrayIdx) override;
  std::string GetAsString(int32_t arrayIdx) override;
  bool GetInPointer(void* value, int32_t arrayIdx, int32_t& byteCount) override;

 protected:
  void StoreEntryTextLocked(int32_t arrayIdx, std::string_view text) override;
};

// The one leaf whose entries vary in size, so its GetInPointer uses the text copy rather than the
// fixed 4 bytes.
class TStringArrayField : public TTextConversions<TArrayStorage<TArrayFields, std::string>> {
 public:
  using TTextConversions::TTextConversions;
  const char* ClassName() const override { return "TStringArrayField"; }
  void SetValue(const void* value, int32_t byteCount, int32_t arrayIdx, int32_t requestId,
                bool doMessage) override;
  std::string GetAsString(int32_t arrayIdx) override;
  bool GetInPointer(void* value, int32_t arrayIdx, int32_t& byteCount) override;

 protected:
  void StoreEntryTextLocked(int32_t arrayIdx, std::string_view text) override;
};

}  // namespace dvdc

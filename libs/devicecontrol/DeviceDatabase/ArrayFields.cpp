/*
 * Carries array entries both ways between host and device. The SetAs methods leave the storage
 * alone and pass the bytes to WriteToDevice; SetValue stores an entry that came from the device
 * through StoreEntry and then posts the change. The getters read a copy through Entry, which also
 * reports whether the index was valid, so an absent entry can be told from a stored zero.
 * StoreEntryTextLocked fills entries from text while the caller holds the value lock.
 */
#include "libs/devicecontrol/DeviceDatabase/ArrayFields.h"

#include <algorithm>
#include <cstring>

#include "libs/devicecontrol/DeviceDatabase/DeviceEntry.h"
#include "libs/devicecontrol/DeviceDatabase/ScalarFields.h"
#include "libs/devicecontrol/MessageBox.h"
#include "libs/devicecontrol/TextFormat.h"

namespace dvdc {

namespace {

// Integer, float and Boolean entries travel as exactly four bytes.
template <typename T>
bool CopyEntryOut(bool valid, const T& entry, void* value, int32_t& byteCount) {
  if (!valid) return false;
  // A wrong size is answered with the right one: a caller passing 2 gets false and byteCount 4,
  // and can repeat the call. For an invalid index byteCount stays as it was.
  if (byteCount != 4) {
    byteCount = 4;
    return false;
  }
  // A null buffer with byteCount 4 still returns true, which lets a caller test the entry without
  // reading it.
  if (value != nullptr) std::memcpy(value, &entry, 4);
  return true;
}

// Up to four bytes from the device; fewer leave the rest zero.
template <typename T>
T EntryFromDevice(const void* value, int32_t byteCount) {
  // Zeroed first because a short value overwrites only the leading bytes. On a little-endian
  // machine the two bytes 34 12 become 0x1234; bytes after the fourth are ignored.
  T v{};
  if (value != nullptr && byteCount > 0) std::memcpy(&v, value, static_cast<size_t>(std::min(byteCount, 4)));
  return v;
}

}  // namespace

// ---- TIntArrayField ----------------------------------------------------------------------

TIntArrayField::TIntArrayField(TDeviceEntry* parent) : TIntConversions(parent) {
  FLimits.FMinValue = -static_cast<float>(IntFieldLimit);
  FLimits.FMaxValue = static_cast<float>(IntFieldLimit);
}

// An empty value stores 0 at the index but posts nothing. An invalid index stores nothing and goes
// to RefuseIndex together with the request id. The message is posted after StoreEntry has released
// the value lock.
void TIntArrayField::SetValue(const void* value, int32_t byteCount, int32_t arrayIdx, int32_t requestId,
                              bool doMessage) {
  const int32_t v = EntryFromDevice<int32_t>(value, byteCount);
  if (!StoreEntry(arrayIdx, v)) return RefuseIndex(arrayIdx, requestId);
  if (byteCount > 0 && MayAnnounce(doMessage)) PostIntChange(FDevice->Name(), FName, v, arrayIdx, requestId);
}

int32_t TIntArrayField::SetAsInt(int32_t value, int32_t arrayIdx, TRequestSlot& requestId) {
  return WriteToDevice(&value, 4, arrayIdx, requestId);
}

int32_t TIntArrayField::GetAsInt(int32_t arrayIdx) {
  return Entry(arrayIdx);
}

std::string TIntArrayField::GetAsString(int32_t arrayIdx) {
  // The flag decides the text: a stored 0 gives "0", an invalid index the empty text.
  bool valid;
  const int32_t v = Entry(arrayIdx, &valid);
  return valid ? std::to_string(v) : std::string();
}

bool TIntArrayField::GetInPointer(void* value, int32_t arrayIdx, int32_t& byteCount) {
  bool valid;
  const int32_t v = Entry(arrayIdx, &valid);
  return CopyEntryOut(valid, v, value, byteCount);
}

// Indexes without a check and takes no lock, so the caller must hold the value lock and pass an
// index below the current length.
void TIntArrayField::StoreEntryTextLocked(int32_t arrayIdx, std::string_view text) {
  FValues[static_cast<size_t>(arrayIdx)] = TextToInt(text);
}

// ---- TFloatArrayField --------------------------------------------------------------------

void TFloatArrayField::SetValue(const void* value, int32_t byteCount, int32_t arrayIdx, int32_t requestId,
                                bool doMessage) {
  const float v = EntryFromDevice<float>(value, byteCount);
  if (!StoreEntry(arrayIdx, v)) return RefuseIndex(arrayIdx, requestId);
  if (byteCount > 0 && MayAnnounce(doMessage))
    PostFloatChange(FDevice->Name(), FName, v, arrayIdx, requestId);
}

int32_t TFloatArrayField::SetAsFloat(float value, int32_t arrayIdx, TRequestSlot& requestId) {
  return WriteToDevice(&value, 4, arrayIdx, requestId);
}

float TFloatArrayField::GetAsFloat(int32_t arrayIdx) {
  return Entry(arrayIdx);
}

std::string TFloatArrayField::GetAsString(int32_t arrayIdx) {
  bool valid;
  const float v = Entry(arrayIdx, &valid);
  return valid ? FloatText2(v) : std::string();
}

bool TFloatArrayField::GetInPointer(void* value, int32_t arrayIdx, int32_t& byteCount) {
  bool valid;
  const float v = Entry(arrayIdx, &valid);
  return CopyEntryOut(valid, v, value, byteCount);
}

void TFloatArrayField::StoreEntryTextLocked(int32_t arrayIdx, std::string_view text) {
  FValues[static_cast<size_t>(arrayIdx)] = TextToFloat(text);
}

// ---- TBoolArrayField ---------------------------------------------------------------------

void TBoolArrayField::SetValue(const void* value, int32_t byteCount, int32_t arrayIdx, int32_t requestId,
                               bool doMessage) {
  // Every nonzero number counts as true and is stored as -1, so readers of the raw entry see only
  // -1 or 0 from this path.
  const bool v = EntryFromDevice<int32_t>(value, byteCount) != 0;
  if (!StoreEntry(arrayIdx, v ? -1 : 0)) return RefuseIndex(arrayIdx, requestId);
  if (byteCount > 0 && MayAnnounce(doMessage)) PostBoolChange(FDevice->Name(), FName, v, arrayIdx, requestId);
}

// The number is sent as given, not normalised: 5 goes out as 5 and becomes -1 only when SetValue
// stores it.
int32_t TBoolArrayField::SetAsInt(int32_t value, int32_t arrayIdx, TRequestSlot& requestId) {
  return WriteToDevice(&value, 4, arrayIdx, requestId);
}

int32_t TBoolArrayField::SetAsFloat(float value, int32_t arrayIdx, TRequestSlot& requestId) {
  return SetAsInt(RoundToInt32(value), arrayIdx, requestId);
}

// Sends true as -1, the same form in which entries are stored.
int32_t TBoolArrayField::SetAsBool(bool value, int32_t arrayIdx, TRequestSlot& requestId) {
  const int32_t v = value ? -1 : 0;
  return WriteToDevice(&v, 4, arrayIdx, requestId);
}

int32_t TBoolArrayField::SetAsString(const std::string& value, int32_t arrayIdx, TRequestSlot& requestId) {
  return SetAsBool(TextIsTrue(value), arrayIdx, requestId);
}

bool TBoolArrayField::GetAsBool(int32_t arrayIdx) {
  return Entry(arrayIdx) != 0;
}

std::string TBoolArrayField::GetAsString(int32_t arrayIdx) {
  bool valid;
  const int32_t v = Entry(arrayIdx, &valid);
  return valid ? BoolText(v != 0) : std::string();
}

bool TBoolArrayField::GetInPointer(void* value, int32_t arrayIdx, int32_t& byteCount) {
  bool valid;
  const int32_t v = Entry(arrayIdx, &valid);
  return CopyEntryOut(valid, v, value, byteCount);
}

void TBoolArrayField::StoreEntryTextLocked(int32_t arrayIdx, std::string_view text) {
  FValues[static_cast<size_t>(arrayIdx)] = TextToBoolAttribute(text) ? -1 : 0;
}

// ---- TStringArrayField -------------------------------------------------------------------

void TStringArrayField::SetValue(const void* value, int32_t byteCount, int32_t arrayIdx, int32_t requestId,
                                 bool doMessage) {
  // Null or empty input clears the entry to the empty text, which is stored but not announced.
  const std::string v = value != nullptr && byteCount > 0 ? TextFromDevice(value, byteCount) : std::string();
  if (!StoreEntry(arrayIdx, v)) return RefuseIndex(arrayIdx, requestId);
  if (byteCount > 0 && MayAnnounce(doMessage))
    PostStringChange(FDevice->Name(), FName, v, arrayIdx, requestId);
}

std::string TStringArrayField::GetAsString(int32_t arrayIdx) {
  return Entry(arrayIdx);
}

bool TStringArrayField::GetInPointer(void* value, int32_t arrayIdx, int32_t& byteCount) {
  bool valid;
  const std::string v = Entry(arrayIdx, &valid);
  // CopyTextOut runs only for a valid index, so byteCount is untouched when the index is refused.
  return valid && CopyTextOut(v, value, byteCount);
}

void TStringArrayField::StoreEntryTextLocked(int32_t arrayIdx, std::string_view text) {
  FValues[static_cast<size_t>(arrayIdx)] = std::string(text);
}

}  // namespace dvdc

/*
 * Stores the results of intensity and lifetime sectioning as header entries of a TVMRObject and
 * reads them back. The base part handles the two factors, the decay mask and the fit parameters;
 * each derived Save and Load runs it before touching its own pattern entries and stops when it
 * fails. The keys carry the channel and analysis index, so the results of several channels and
 * analyses can lie side by side in one object. Intensity patterns are float arrays of one value
 * per detector element, lifetime patterns one binary block.
 */
#include "ui/image/ISMSectioning.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "data/HeaderEntries.h"
#include "data/VMRObject.h"

namespace vsk {

namespace {

// A mask longer than any decay: a stored point count beyond it is a broken header.
constexpr int64_t kMaxMaskPoints = 1 << 16;

// Key("IFFactor", 2, 0) gives "ISMSecIFFactor_2_0". The longest stem used here has 11 characters,
// so even two 11-character numbers stay well within the buffer. Changing the format makes entries
// already stored unreachable.
std::string Key(const char* stem, int32_t chIdx, int32_t anaIdx) {
  char key[64];
  std::snprintf(key, sizeof key, "ISMSec%s_%d_%d", stem, chIdx, anaIdx);
  return key;
}

// The values of a float array stored under the key; null when absent or of another type.
const std::vector<double>* StoredFloats(TVMRObject* obj, const std::string& key, int32_t frIdx) {
  // The cast of a null entry is null again, so one test covers both an absent entry and one of
  // another type. The result points into the entry and must not outlive it.
  const auto* array = dynamic_cast<const TFloatArray*>(obj->GetParameter(key, frIdx, false, false));
  return array ? &array->Values() : nullptr;
}

// False when the object yields no float array entry for the key; nothing is stored then.
bool StoreFloats(TVMRObject* obj, const std::string& key, int32_t frIdx, std::vector<double> values) {
  auto* array = dynamic_cast<TFloatArray*>(obj->AddParameter(key, frIdx, htFloatArray));
  if (!array) return false;
  array->SetValues(std::move(values));
  return true;
}

void LoadPattern(TVMRObject* obj, const std::string& key, int32_t frIdx, std::vector<float>& pattern) {
  // An empty pattern becomes all zeros even when nothing is stored. Otherwise stored values
  // replace the pattern from the front: a shorter array leaves the rest as it was, and a longer
  // one is cut.
  if (pattern.empty()) pattern.assign(kISMDetectorCount, 0.0f);
  if (const std::vector<double>* stored = StoredFloats(obj, key, frIdx))
    for (size_t i = 0; i < std::min(stored->size(), pattern.size()); ++i)
      pattern[i] = static_cast<float>((*stored)[i]);
}

void SetDetectorPattern(std::vector<float>& pattern, const std::vector<float>& value) {
  // The pattern always ends up with kISMDetectorCount values, short input being filled with zeros
  // and long input cut. The value must not be the pattern itself, because it is zeroed before the
  // copy.
  pattern.assign(kISMDetectorCount, 0.0f);
  std::copy_n(value.begin(), std::min<size_t>(value.size(), kISMDetectorCount), pattern.begin());
}

void LogLine(int32_t severity, const std::string& text) {
  // The log hook may be unset; the line is then dropped.
  if (OnVMRLog) OnVMRLog(severity, text);
}

}  // namespace

// --- base ---------------------------------------------------------------------------------

TISMSectioningBase::TISMSectioningBase(int32_t anaIdx)
    : TImgAnaITF(anaIdx), FISMSecFitParams(std::make_unique<TISMSecFitParams>()) {}

TISMSectioningBase::~TISMSectioningBase() = default;

// The factors and the mask are written before the fit parameters, whose outcome is the result of
// the call.
bool TISMSectioningBase::Save(int32_t frIdx, int32_t chIdx, int32_t anaIdx, TVMRObject* obj) const {
  if (!obj) return false;
  obj->SetParameter(Key("IFFactor", chIdx, anaIdx), frIdx, htFloat8, static_cast<double>(FIFFactor));
  obj->SetParameter(Key("OoFFactor", chIdx, anaIdx), frIdx, htFloat8, static_cast<double>(FOoFFactor));
  obj->SetParameter(Key("DecMaskPnts", chIdx, anaIdx), frIdx, htInt8, int64_t{FDecayMask.NumPoints});
  // The entry is there even for an empty mask.
  TBaseHeaderEntry* maskEntry = obj->AddParameter(Key("DecMaskArr", chIdx, anaIdx), frIdx, htFloatArray);
  if (auto* mask = dynamic_cast<TFloatArray*>(maskEntry); mask && !FDecayMask.Mask.empty())
    mask->SetValues(std::vector<double>(FDecayMask.Mask.begin(), FDecayMask.Mask.end()));
  return FISMSecFitParams->Save(obj, frIdx, chIdx, anaIdx);
}

bool TISMSectioningBase::Load(int32_t frIdx, int32_t chIdx, int32_t anaIdx, TVMRObject* obj) {
  if (!obj) return false;
  // Here and below, a missing entry keeps the value the member already has.
  if (const TBaseHeaderEntry* e = obj->GetParameter(Key("IFFactor", chIdx, anaIdx), frIdx, false, false))
    FIFFactor = static_cast<float>(e->GetAsFloat());
  if (const TBaseHeaderEntry* e = obj->GetParameter(Key("OoFFactor", chIdx, anaIdx), frIdx, false, false))
    FOoFFactor = static_cast<float>(e->GetAsFloat());
  int64_t points = FDecayMask.NumPoints;
  if (const TBaseHeaderEntry* e = obj->GetParameter(Key("DecMaskPnts", chIdx, anaIdx), frIdx, false, false))
    points = e->GetAsInt();
  if (const std::vector<double>* stored = StoredFloats(obj, Key("DecMaskArr", chIdx, anaIdx), frIdx)) {
    // The larger of the stored count and the array's size, with the count limited first so that a
    // broken one cannot demand a huge mask. With 5 stored values, a count of 8 gives 8 points, the
    // last three 0; a count of 3 gives 5.
    const auto length = static_cast<size_t>(std::max<int64_t>(std::clamp<int64_t>(points, 0, kMaxMaskPoints),
                                                              static_cast<int64_t>(stored->size())));
    std::vector<int32_t> mask(length, 0);
    for (size_t i = 0; i < stored->size(); ++i) {
      const double v = std::nearbyint((*stored)[i]);
      // Limited before the cast, since converting a double outside the int32_t range is undefined;
      // NaN and infinities become 0.
      mask[i] = std::isfinite(v) ? static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0)) : 0;
    }
    // Stored files count the mask's length as its points, and are read so.
    FDecayMask.Mask = std::move(mask);
    FDecayMask.NumPoints = static_cast<int32_t>(length);
  } else {
    // Without a stored array the mask values stay as they are and only the count is taken over,
    // limited to what 32 bits hold.
    FDecayMask.NumPoints = static_cast<int32_t>(std::clamp<int64_t>(points, INT32_MIN, INT32_MAX));
  }
  if (!FISMSecFitParams) FISMSecFitParams = std::make_unique<TISMSecFitParams>();
  return FISMSecFitParams->Load(obj, frIdx, chIdx, anaIdx);
}

// --- intensity sectioning -----------------------------------------------------------------

void TISMSectioning::SetinFocusPattern(const std::vector<float>& value) {
  SetDetectorPattern(FinFocPattern, value);
}

void TISMSectioning::SetoutFocusPattern(const std::vector<float>& value) {
  SetDetectorPattern(FoutFocPattern, value);
}

bool TISMSectioning::Save(int32_t frIdx, int32_t chIdx, int32_t anaIdx, TVMRObject* obj) const {
  if (!TISMSectioningBase::Save(frIdx, chIdx, anaIdx, obj)) return false;
  StoreFloats(obj, Key("InFocPat", chIdx, anaIdx), frIdx, {FinFocPattern.begin(), FinFocPattern.end()});
  StoreFloats(obj, Key("OutFocPat", chIdx, anaIdx), frIdx, {FoutFocPattern.begin(), FoutFocPattern.end()});
  return true;
}

bool TISMSectioning::Load(int32_t frIdx, int32_t chIdx, int32_t anaIdx, TVMRObject* obj) {
  if (!TISMSectioningBase::Load(frIdx, chIdx, anaIdx, obj)) return false;
  LoadPattern(obj, Key("InFocPat", chIdx, anaIdx), frIdx, FinFocPattern);
  LoadPattern(obj, Key("OutFocPat", chIdx, anaIdx), frIdx, FoutFocPattern);
  return true;
}

// --- lifetime sectioning ------------------------------------------------------------------

bool TISMFlimSectioning::IsValidPatternCount(int64_t count) {
  // Leaves 3, 5, 7, 9 and 11, which are the counts of the form 2 * FNumExp + 1 for 1 to 5.
  return count >= 3 && count <= 11 && count % 2 == 1;
}

// Keeps the matrix and both counts in step: 7 rows give FNumExp = 3. An invalid row count discards
// the previous pattern and sets both counts to -1, after which Save refuses.
void TISMFlimSectioning::SetPattern(const TSingleMatrix& value) {
  const auto rows = static_cast<int32_t>(value.size());
  if (IsValidPatternCount(rows)) {
    FNumPattern = rows;
    FNumExp = (rows - 1) / 2;
    FPattern = value;
  } else {
    FPattern.clear();
    FNumPattern = -1;
    FNumExp = -1;
  }
}

bool TISMFlimSectioning::Save(int32_t frIdx, int32_t chIdx, int32_t anaIdx, TVMRObject* obj) const {
  // Tested before the base part runs, so an object without a usable pattern gets no entries at
  // all.
  if (!obj || FPattern.empty() || FPattern[0].empty() || static_cast<int32_t>(FPattern.size()) != FNumPattern)
    return false;
  if (!TISMSectioningBase::Save(frIdx, chIdx, anaIdx, obj)) return false;
  obj->SetParameter(Key("NumPatt", chIdx, anaIdx), frIdx, htInt8, int64_t{FNumPattern});
  const size_t length = FPattern[0].size();
  // The rows lie one after another, each as long as the first; a shorter row is filled with zeros
  // and a longer one cut. Five rows of 100 floats make 2000 bytes.
  std::vector<uint8_t> bytes(FPattern.size() * length * sizeof(float), 0);
  for (size_t r = 0; r < FPattern.size(); ++r)
    std::memcpy(bytes.data() + r * length * sizeof(float), FPattern[r].data(),
                std::min(length, FPattern[r].size()) * sizeof(float));
  auto* blob =
      dynamic_cast<TBinaryBlob*>(obj->AddParameter(Key("Pattern", chIdx, anaIdx), frIdx, htBinaryBlob));
  if (!blob) return false;
  blob->SetBytes(std::move(bytes));
  return true;
}

bool TISMFlimSectioning::Load(int32_t frIdx, int32_t chIdx, int32_t anaIdx, TVMRObject* obj) {
  if (!TISMSectioningBase::Load(frIdx, chIdx, anaIdx, obj)) return false;
  if (const TBaseHeaderEntry* e = obj->GetParameter(Key("NumPatt", chIdx, anaIdx), frIdx, false, false)) {
    const int64_t stored = e->GetAsInt();
    // The count is tested as 64 bits before it is narrowed, so a large number cannot wrap into a
    // valid one.
    FNumPattern = IsValidPatternCount(stored) ? static_cast<int32_t>(stored) : -1;
  }
  // Also catches a missing count entry when the object held no valid count before.
  if (!IsValidPatternCount(FNumPattern)) {
    FPattern.clear();
    FNumPattern = -1;
    FNumExp = -1;
    return false;
  }
  FNumExp = (FNumPattern - 1) / 2;
  TBaseHeaderEntry* entry = obj->GetParameter(Key("Pattern", chIdx, anaIdx), frIdx, false, false);
  if (!entry) return false;
  const auto* blob = dynamic_cast<const TBinaryBlob*>(entry);
  if (!blob) {
    LogLine(2, "ISMFLIMSectioning: pattern entry is not a binary blob");
    return false;
  }
  const std::vector<uint8_t>& bytes = blob->Bytes();
  // The bytes that one value of every pattern takes together, not the length of a row. With 5
  // patterns this is 20, so a block of 2000 bytes gives 100 values per pattern, and a size that 20
  // does not divide is refused.
  const size_t rowBytes = static_cast<size_t>(FNumPattern) * sizeof(float);
  if (bytes.empty() || bytes.size() % rowBytes != 0) {
    LogLine(0, "ISMFLIMSectioning: BinaryBlob has unexpected size");
    return false;
  }
  const size_t length = bytes.size() / rowBytes;
  // Filled aside and moved in at the end, so the previous pattern stays whole until the new one is
  // complete.
  TSingleMatrix pattern(static_cast<size_t>(FNumPattern), std::vector<float>(length));
  // Mirrors the layout written by Save. The floats are copied as raw bytes, so the block has the
  // byte order of the machine that wrote it.
  for (size_t r = 0; r < pattern.size(); ++r)
    std::memcpy(pattern[r].data(), bytes.data() + r * length * sizeof(float), length * sizeof(float));
  FPattern = std::move(pattern);
  return true;
}

}  // namespace vsk

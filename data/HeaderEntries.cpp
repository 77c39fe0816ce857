/*
 * Reads, holds and writes the tagged header at the start of a data file: a 16-byte prolog, then
 * records with a name, an index, a type and a value, some followed by a payload. THeaderEntries
 * keeps them in a fast-load list and a main list, with a hash for lookups by name and index.
 * Writing goes through a sink, so one Serialize serves to measure, to fill memory and to write a
 * file. Array payloads stay in their file until someone asks for them; after a save, BindToFile
 * must point them at the new file.
 */
#include "data/HeaderEntries.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "data/FileIO.h"
#include "data/HeaderSeal.h"
#include "data/TextFormats.h"
#include "platform/Cp1252.h"

namespace vsk {

// Records, doubles and the seal are copied as raw bytes, with no swapping.
static_assert(std::endian::native == std::endian::little, "the file formats are little-endian");

namespace {

constexpr char kHeaderVersion[8] = {'1', '.', '0', '.', '0', '0', 0, 0};
// A fast load stops early in the file, so a small window spares it reading a megabyte it would not
// look at.
constexpr size_t kFastLoadBuffer = 4096;
constexpr size_t kFullLoadBuffer = 1 << 20;

int64_t RoundUp8(int64_t n) {
  // Adding 7 and clearing the low three bits: 8 stays 8, 9 becomes 16.
  return (n + 7) & ~int64_t{7};
}

// The list is a local static, so it exists as soon as another module registers a tag, even during
// static initialisation. A name in it decides which of the two parts of the header an entry goes
// to.
std::vector<std::string>& FastLoadTags() {
  // The header's own tags, then those of the time-tagged photon files.
  static std::vector<std::string> tags = {
      "File_GUID",           "File_CreatingTime",      "File_Comment",
      "File_RawData_GUID",   "File_ParentResult_GUID", "Fast_Load_End",
      "Measurement_SubMode", "TTResult_StopReason",    "$StartedByRemoteInterface",
      "VarScriptIdent",      "VarResultType"};
  return tags;
}

// --- sinks -------------------------------------------------------------------------------

class TMeasureSink : public THeaderSink {
 public:
  // Counts bytes without looking at them. A payload still in its file is counted without opening
  // that file, so measuring works even when the file is gone.
  bool Write(const void*, size_t size) override {
    FPosition += static_cast<int64_t>(size);
    return true;
  }
  bool CopyFromFile(const std::string&, int64_t, int64_t size) override {
    FPosition += size;
    return true;
  }
};

class TMemorySink : public THeaderSink {
 public:
  // The sink has no bound of its own: the buffer must hold the whole size measured beforehand.
  explicit TMemorySink(uint8_t* data) : FData(data) {}
  bool Write(const void* data, size_t size) override {
    // An empty payload may come with a null pointer, which memcpy must not get even for zero
    // bytes.
    if (size == 0) return true;
    std::memcpy(FData + FPosition, data, size);
    FPosition += static_cast<int64_t>(size);
    return true;
  }
  bool CopyFromFile(const std::string& path, int64_t offset, int64_t size) override {
    TFile file;
    if (!file.OpenRead(path) || !file.ReadExactAt(offset, FData + FPosition, static_cast<size_t>(size)))
      return false;
    FPosition += size;
    return true;
  }

 private:
  uint8_t* FData;
};

// Writes through a buffer to the start of a file; large payloads go to the file directly from
// where they lie. Feeds the bytes below `crcLimit` to the seal checksum when there is one.
class TFileSink : public THeaderSink {
 public:
  // FPosition stays equal to FFlushed plus FUsed: what is in the file plus what waits in the
  // buffer. Writing starts at offset 0 of the file, wherever the descriptor's own position is.
  TFileSink(int fd, THeaderSealCrc* crc, int64_t crcLimit)
      : FFd(fd), FCrc(crc), FCrcLimit(crcLimit), FBuffer(new uint8_t[kFullLoadBuffer]) {}

  bool Write(const void* data, size_t size) override {
    if (size == 0) return true;
    Feed(data, size);
    // A piece of half the buffer or more, 512 KB, is written from where it lies. The flush comes
    // first because the buffered bytes belong before it; afterwards the buffer is empty and
    // FPosition is the right file offset.
    if (size >= kFullLoadBuffer / 2) {
      if (!Flush() || !WriteAtFd(FFd, FPosition, data, size)) return Fail();
      FPosition += static_cast<int64_t>(size);
      FFlushed = FPosition;
      return true;
    }
    // What comes here is shorter than half the buffer, so after one flush it fits.
    if (FUsed + size > kFullLoadBuffer && !Flush()) return false;
    std::memcpy(FBuffer.get() + FUsed, data, size);
    FUsed += size;
    FPosition += static_cast<int64_t>(size);
    return true;
  }

  bool CopyFromFile(const std::string& path, int64_t offset, int64_t size) override {
    TFile source;
    if (!source.OpenRead(path)) {
      FError = source.Error();
      return false;
    }
    // Reads straight into the free part of the buffer, so the size of the payload does not change
    // the memory needed. 3 MB into an empty buffer take three rounds, with a flush before the
    // second and the third.
    while (size > 0) {
      if (FUsed == kFullLoadBuffer && !Flush()) return false;
      const auto piece =
          static_cast<size_t>(std::min<int64_t>(size, static_cast<int64_t>(kFullLoadBuffer - FUsed)));
      if (!source.ReadExactAt(offset, FBuffer.get() + FUsed, piece)) {
        FError = "Cannot read the payload at offset " + std::to_string(offset) + " of \"" + path + "\"";
        return false;
      }
      // Must run before FPosition moves on, since Feed measures the checksum limit from it.
      Feed(FBuffer.get() + FUsed, piece);
      FUsed += piece;
      FPosition += static_cast<int64_t>(piece);
      offset += static_cast<int64_t>(piece);
      size -= static_cast<int64_t>(piece);
    }
    return true;
  }

  bool Flush() {
    if (FUsed == 0) return true;
    if (!WriteAtFd(FFd, FFlushed, FBuffer.get(), FUsed)) return Fail();
    FFlushed += static_cast<int64_t>(FUsed);
    FUsed = 0;
    return true;
  }

  const std::string& Error() const { return FError; }

 private:
  void Feed(const void* data, size_t size) {
    if (!FCrc || FPosition >= FCrcLimit) return;
    // With a limit of 996, a piece of 48 bytes at position 952 feeds 44 of them; later pieces feed
    // none.
    const auto n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), FCrcLimit - FPosition));
    FCrc->Update(data, n);
  }
  // Reads errno, so it has to follow the failed write with no other system call in between.
  bool Fail() {
    FError = std::string("Write failed: ") + std::strerror(errno);
    return false;
  }

  int FFd;
  THeaderSealCrc* FCrc;
  int64_t FCrcLimit;
  std::unique_ptr<uint8_t[]> FBuffer;
  size_t FUsed = 0;
  int64_t FFlushed = 0;
  std::string FError;
};

// A window of the file being read. Every length is checked against what remains of the file
// before anything is allocated or skipped.
class TWindowReader {
 public:
  // The buffer never exceeds the file, and is not cleared: only bytes read are looked at.
  TWindowReader(const TFile& file, int64_t fileSize, size_t bufferSize)
      : FFile(file),
        FFileSize(fileSize),
        FSize(std::max<size_t>(std::min<size_t>(bufferSize, static_cast<size_t>(fileSize)), 64)),
        FBuffer(new uint8_t[FSize]) {}

  // FWindowStart is the file offset of the buffer's first byte, FPos the next unread byte in the
  // buffer and FLen the end of the valid ones.
  int64_t Tell() const { return FWindowStart + static_cast<int64_t>(FPos); }
  int64_t Remaining() const { return FFileSize - Tell(); }

  // The next `n` bytes (n no larger than the buffer), or null when the file ends earlier.
  const uint8_t* Take(size_t n) {
    // The pointer leads into the buffer and holds until the next call that reads, because a refill
    // moves the bytes. LoadHeader therefore copies a record out before it takes the text that
    // follows.
    if (FLen - FPos < n && !Refill(n)) return nullptr;
    const uint8_t* p = FBuffer.get() + FPos;
    FPos += n;
    return p;
  }

  // Copies the next `n` bytes to `out`, reading past the buffer directly from the file.
  bool ReadInto(uint8_t* out, size_t n) {
    const size_t inBuffer = std::min(n, FLen - FPos);
    if (inBuffer > 0) std::memcpy(out, FBuffer.get() + FPos, inBuffer);
    // Tell() must be asked before the window is emptied below, as it adds FPos.
    const int64_t from = Tell() + static_cast<int64_t>(inBuffer);
    const size_t rest = n - inBuffer;
    FWindowStart = from;
    FPos = FLen = 0;
    if (rest > 0) {
      if (!FFile.ReadExactAt(from, out + inBuffer, rest)) return false;
      FWindowStart += static_cast<int64_t>(rest);
    }
    return true;
  }

  // Skips `n` bytes (0 <= n <= Remaining()).
  void Skip(int64_t n) {
    if (n <= static_cast<int64_t>(FLen - FPos)) {
      FPos += static_cast<size_t>(n);
      return;
    }
    // Nothing is read here: the window is just moved, so passing over a payload of gigabytes costs
    // no disk access. The next Take reads from the new place.
    FWindowStart = Tell() + n;
    FPos = FLen = 0;
  }

  size_t BufferSize() const { return FSize; }

 private:
  // Moves the unread tail to the front and fills up behind it. With a buffer of 4096, FPos 4080
  // and a request for 48, 16 bytes are kept, the window starts 4080 later and up to 4080 more are
  // read.
  bool Refill(size_t n) {
    if (n > FSize) return false;
    const size_t keep = FLen - FPos;
    std::memmove(FBuffer.get(), FBuffer.get() + FPos, keep);
    FWindowStart += static_cast<int64_t>(FPos);
    FPos = 0;
    FLen = keep;
    const int64_t got =
        FFile.ReadAt(FWindowStart + static_cast<int64_t>(keep), FBuffer.get() + keep, FSize - keep);
    if (got > 0) FLen += static_cast<size_t>(got);
    // Near the end of the file a short read is normal; what counts is whether the n bytes are
    // there.
    return FLen >= n;
  }

  const TFile& FFile;
  int64_t FFileSize;
  size_t FSize;
  std::unique_ptr<uint8_t[]> FBuffer;
  int64_t FWindowStart = 0;
  size_t FPos = 0;
  size_t FLen = 0;
};

}  // namespace

// --- module functions -------------------------------------------------------------------

bool IsHeaderType(uint32_t code) {
  switch (code) {
    case htEmpty8:
    case htBool8:
    case htInt8:
    case htBitSet64:
    case htColor8:
    case htFloat8:
    case htDateTime:
    case htAnsiString:
    case htWideString:
    case htFloatArray:
    case htBinaryBlob:
      return true;
    default:
      return false;
  }
}

// Clamps before the cast, because casting a double out of range to int64_t is undefined. NaN gives
// 0; the upper limit is the largest double below 2^63, so 1e300 gives 9223372036854774784.
int64_t SafeRound(double x) {
  if (std::isnan(x)) return 0;
  constexpr double kLow = -9223372036854775808.0;
  constexpr double kHigh = 9223372036854774784.0;
  if (x <= kLow) return INT64_MIN;
  if (x >= kHigh) return 9223372036854774784LL;
  return static_cast<int64_t>(std::nearbyint(x));
}

std::string CutToCharacters(std::string_view text, size_t characters) {
  size_t chars = 0, i = 0;
  while (i < text.size() && chars < characters) {
    const auto b = static_cast<uint8_t>(text[i]);
    // The lead byte tells how long the UTF-8 character is; a stray continuation byte counts as one
    // character. "éa" cut to one character keeps two bytes. A sequence broken off at the end can
    // carry i past the text, hence the min below.
    i += b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    ++chars;
  }
  return std::string(text.substr(0, std::min(i, text.size())));
}

// Characters count, not bytes, because the record stores the name in CP1252 with one byte per
// character.
std::string CutIdent(std::string_view ident) {
  return CutToCharacters(ident, kMaxIdentLength);
}

// Register a tag before entries of that name are added: Append picks the part once and does not
// move entries later.
void AddFastLoadTag(std::string_view ident) {
  FastLoadTags().emplace_back(ident);
}

bool IsFastLoadTag(std::string_view ident) {
  for (const std::string& tag : FastLoadTags())
    if (tag == ident) return true;
  return false;
}

// A type outside the enumeration gives null, which AddEntry reports as -1.
std::unique_ptr<TBaseHeaderEntry> CreateHeaderEntry(THeaderTypes typ, std::string_view ident, int32_t idx) {
  switch (typ) {
    case htEmpty8:
      return std::make_unique<TEmptyEntry>(ident, idx);
    case htBool8:
      return std::make_unique<TBoolEntry>(ident, idx);
    case htInt8:
      return std::make_unique<TIntEntry>(ident, idx);
    case htBitSet64:
      return std::make_unique<TBitSetEntry>(ident, idx);
    case htColor8:
      return std::make_unique<TColorEntry>(ident, idx);
    case htFloat8:
      return std::make_unique<TFloatEntry>(ident, idx);
    case htDateTime:
      return std::make_unique<TDateTimeEntry>(ident, idx);
    case htAnsiString:
      return std::make_unique<TStringEntry>(ident, idx);
    case htWideString:
      return std::make_unique<TWideStringEntry>(ident, idx);
    case htFloatArray:
      return std::make_unique<TFloatArray>(ident, idx);
    case htBinaryBlob:
      return std::make_unique<TBinaryBlob>(ident, idx);
  }
  return nullptr;
}

// --- TBaseHeaderEntry -------------------------------------------------------------------

TBaseHeaderEntry::TBaseHeaderEntry(std::string_view ident, int32_t idx, THeaderTypes typ)
    : FIdent(CutIdent(ident)), FIdx(idx), FTyp(typ) {}

std::string TBaseHeaderEntry::GetTypeIdent() const {
  switch (FTyp) {
    case htEmpty8:
      return "Empty";
    case htBool8:
      return "Bool";
    case htInt8:
      return "Int";
    case htBitSet64:
      return "BitSet";
    case htColor8:
      return "Color";
    case htFloat8:
      return "Float";
    case htDateTime:
      return "DateTime";
    case htAnsiString:
      return "String";
    case htWideString:
      return "WideString";
    case htFloatArray:
      return "FloatArray";
    case htBinaryBlob:
      return "BinaryBlob";
  }
  return {};
}

bool TBaseHeaderEntry::Serialize(THeaderSink& sink) const {
  // Zeroed first, so that no chance bytes from memory get into the file.
  TTagRecord record{};
  Utf8ToCp1252Array(FIdent, record.Ident, sizeof record.Ident);
  record.Idx = FIdx;
  record.TypeCode = FTyp;
  record.Value = ValueField();
  return sink.Write(&record, sizeof record) && WritePayload(sink);
}

// Advances the cursor past the entry, so a caller can chain entries through one pointer. With
// measureOnly nothing is written and the cursor serves as a counter. After a failure it still
// moves by what was written.
bool TBaseHeaderEntry::GetAsBin(uint8_t*& cursor, bool measureOnly) const {
  if (measureOnly) {
    cursor += BinSize();
    return true;
  }
  TMemorySink sink(cursor);
  const bool ok = Serialize(sink);
  cursor += sink.Position();
  return ok;
}

// --- integer entries --------------------------------------------------------------------

std::string TIntEntry::GetAsString() const {
  return std::to_string(FValue);
}

bool TIntEntry::SetAsInt(int64_t value) {
  FValue = value;
  return true;
}

bool TIntEntry::SetAsColor(uint32_t value) {
  // The detour through int32_t keeps the sign: 0xFF000000 is stored as -16777216, not as
  // 4278190080.
  FValue = static_cast<int32_t>(value);
  return true;
}

bool TIntEntry::SetAsFloat(double value) {
  if (!std::isfinite(value)) return false;
  const double rounded = std::nearbyint(value);
  // The upper bound is excluded because 2^63 itself does not fit int64_t. A refused value leaves
  // the old one in place. In the default rounding mode halves go to the even neighbour, so 2.5
  // gives 2.
  if (rounded < -9223372036854775808.0 || rounded >= 9223372036854775808.0) return false;
  FValue = static_cast<int64_t>(rounded);
  return true;
}

bool TIntEntry::SetAsString(std::string_view value) {
  // The number is parsed into 32 bits, so text covers a smaller range than SetAsInt; text that is
  // refused leaves the value unchanged.
  int32_t parsed = 0;
  if (!TryStrToInt32(value, parsed)) return false;
  FValue = parsed;
  return true;
}

bool TIntEntry::SetAsBool(bool value) {
  // True is stored as -1, all bits set; TBoolEntry::SetAsString does the same.
  FValue = value ? -1 : 0;
  return true;
}

std::string TColorEntry::GetAsString() const {
  char buf[24];
  // 255 prints as "000000FF". A negative value needs 16 digits, which the buffer has room for.
  std::snprintf(buf, sizeof buf, "%08llX", static_cast<unsigned long long>(FValue));
  return buf;
}

bool TColorEntry::SetAsString(std::string_view value) {
  int64_t parsed = 0;
  if (!TryParseHex64(value, parsed)) return false;
  FValue = parsed;
  return true;
}

bool TBoolEntry::SetAsString(std::string_view value) {
  const std::string t(Trimmed(value));
  if (EqualsIgnoreCase(t, "TRUE")) {
    FValue = -1;
  } else if (EqualsIgnoreCase(t, "FALSE")) {
    FValue = 0;
  } else {
    return false;
  }
  return true;
}

// --- float entries ----------------------------------------------------------------------

int64_t TFloatEntry::ValueField() const {
  // The bits of the double go into the integer field unchanged, 1.0 as 0x3FF0000000000000;
  // LoadHeader turns them back with the reverse bit_cast.
  return std::bit_cast<int64_t>(FValue);
}
std::string TFloatEntry::GetAsString() const {
  return FormatFloatLocale(FValue);
}
std::string TFloatEntry::GetAsXML() const {
  return FormatFloatFixed(FValue);
}

bool TFloatEntry::SetAsInt(int64_t value) {
  FValue = static_cast<double>(value);
  return true;
}

bool TFloatEntry::SetAsColor(uint32_t value) {
  FValue = static_cast<double>(static_cast<int32_t>(value));
  return true;
}

bool TFloatEntry::SetAsFloat(double value) {
  FValue = value;
  return true;
}

bool TFloatEntry::SetAsString(std::string_view value) {
  return TryParseFloatLocale(value, FValue);
}

std::string TDateTimeEntry::GetAsString() const {
  return DateTimeToText(FValue);
}

bool TDateTimeEntry::SetAsString(std::string_view value) {
  return TryTextToDateTime(value, FValue);
}

// --- string entries ---------------------------------------------------------------------

std::string TStringEntry::EncodedText() const {
  // Values are kept as UTF-8 and encoded on writing, so sizes must come from this text rather than
  // from FValue: "é" has two bytes in memory and one in CP1252.
  if (Typ() == htAnsiString) return Utf8ToCp1252(FValue);
  const std::u16string wide = Utf8ToUtf16(FValue);
  return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
}

// The text, its terminator (one byte, respectively two) and zeros up to a multiple of 8.
int64_t TStringEntry::PaddedSize(size_t textBytes) const {
  // Single-byte text of 7 bytes takes 8, one of 8 bytes takes 16, since the terminator needs room.
  // An empty text still takes 8.
  return RoundUp8(static_cast<int64_t>(textBytes) + (Typ() == htAnsiString ? 1 : 2));
}

int64_t TStringEntry::PayloadSize() const {
  return PaddedSize(EncodedText().size());
}

bool TStringEntry::WritePayload(THeaderSink& sink) const {
  const std::string text = EncodedText();
  const int64_t size = PaddedSize(text.size());
  // The padding comes to between 1 and 8 bytes whatever the text length, so these zeros are
  // enough.
  static constexpr uint8_t kZeros[16] = {};
  return sink.Write(text.data(), text.size()) &&
         sink.Write(kZeros, static_cast<size_t>(size - static_cast<int64_t>(text.size())));
}

int64_t TStringEntry::GetAsInt() const {
  int64_t value = 0;
  // Text that is no number reads as 0, which a caller cannot tell from a stored "0".
  return TryStrToInt64(FValue, value) ? value : 0;
}

uint32_t TStringEntry::GetAsColor() const {
  int32_t value = 0;
  return TryStrToInt32(FValue, value) ? static_cast<uint32_t>(value) : 0;
}

double TStringEntry::GetAsFloat() const {
  double value = 0;
  return TryParseFloatLocale(FValue, value) ? value : 0;
}

bool TStringEntry::GetAsBool() const {
  return EqualsIgnoreCase(FValue, "TRUE");
}

std::string TStringEntry::GetAsXML() const {
  std::string text = FValue;
  // XML 1.0 does not allow a backspace character, so a blank takes its place in the copy.
  for (char& c : text)
    if (c == '\b') c = ' ';
  return text;
}

bool TStringEntry::SetAsInt(int64_t value) {
  FValue = std::to_string(value);
  return true;
}

bool TStringEntry::SetAsColor(uint32_t value) {
  char buf[12];
  std::snprintf(buf, sizeof buf, "%08X", value);
  FValue = buf;
  return true;
}

bool TStringEntry::SetAsFloat(double value) {
  FValue = FormatFloatLocale(value);
  return true;
}

bool TStringEntry::SetAsString(std::string_view value) {
  FValue = std::string(value);
  return true;
}

bool TStringEntry::SetAsBool(bool value) {
  FValue = value ? "TRUE" : "FALSE";
  return true;
}

// --- array entries ----------------------------------------------------------------------

void TBinaryData::SetAsVariant(const TVarValue&) {
  // SetHeaderValue turns this exception into a false result.
  throw EVariantError(std::string("Set ") + (Typ() == htFloatArray ? "TFloatArray" : "TBinaryBlob") +
                      " as Variant is not supported.");
}

int64_t TBinaryData::PayloadSize() const {
  // Once loaded, the values in memory decide; before that, FSize holds the size noted from the
  // file or when the values were handed over.
  return FDataLoaded ? LoadedBytes() : FSize;
}

bool TBinaryData::WritePayload(THeaderSink& sink) const {
  if (FDataLoaded) return sink.Write(LoadedData(), static_cast<size_t>(LoadedBytes()));
  if (FSize == 0) return true;
  // Values handed over and not yet in a file cannot be written from anywhere.
  if (FModified || FFileName.empty() || FDataOffset <= 0) return false;
  // An array that is not loaded goes from its old file to the sink, and stays unloaded.
  return sink.CopyFromFile(FFileName, FDataOffset, FSize);
}

bool TBinaryData::EnsureLoaded() const {
  if (FDataLoaded) return true;
  // Modified but not loaded means the values were taken away before a save, so no file has them.
  if (FModified) return false;
  if (FFileName.empty() || FDataOffset <= 0) {
    if (FSize != 0) return false;
    FDataLoaded = true;  // an entry that never had a payload
    return true;
  }
  TFile file;
  if (!file.OpenRead(FFileName)) return false;
  const int64_t fileSize = file.Size();
  // Subtracting the offset instead of adding it to the size avoids an overflow for huge lengths.
  // The file can have become shorter since its header was read, so this is tested before memory is
  // reserved.
  if (FSize < 0 || fileSize < 0 || FDataOffset > fileSize || FSize > fileSize - FDataOffset) return false;
  try {
    int64_t usable = 0;
    void* target = ReservePayload(FSize, usable);
    if (!file.ReadExactAt(FDataOffset, target, static_cast<size_t>(usable))) {
      DropPayload();
      return false;
    }
  } catch (const std::bad_alloc&) {
    DropPayload();  // the payload stays in its file and can be asked for again
    return false;
  }
  FDataLoaded = true;
  return true;
}

// Frees the memory when the payload can be read again from a file; values set since the last save
// stay.
bool TBinaryData::UnloadBinary() {
  if (!FDataLoaded || FModified || FFileName.empty() || FDataOffset <= 0) return false;
  DropPayload();
  FDataLoaded = false;
  return true;
}

// Until the next BindToFile the memory holds the only current copy, so FModified blocks unloading
// it and reading an older payload from the file.
void TBinaryData::MarkSet() {
  FSize = LoadedBytes();
  FDataLoaded = true;
  FModified = true;
}

// FModified is left as it is: values that came from a file can be loaded again, values that were
// set and not yet saved are gone from the entry. FSize keeps the size, so Count() still answers.
void TBinaryData::MarkHandedOver(int64_t bytes) {
  FSize = bytes;
  FDataLoaded = false;
}

// The count is in doubles, not bytes. A null pointer is accepted with a count of 0 and makes the
// array empty.
bool TFloatArray::SetBinary(const void* ptr, int64_t count) {
  if (count < 0 || (count > 0 && !ptr)) return false;
  FValues.assign(static_cast<const double*>(ptr), static_cast<const double*>(ptr) + count);
  MarkSet();
  return true;
}

void TFloatArray::SetValues(std::vector<double>&& values) {
  FValues = std::move(values);
  MarkSet();
}

// Returns the full number of values, not the number copied, so a call with a null pointer asks for
// the size. 0 can also mean that loading failed.
int64_t TFloatArray::GetBinary(void* ptr, int64_t maxCount) const {
  if (!EnsureLoaded()) return 0;
  const auto count = static_cast<int64_t>(FValues.size());
  if (ptr && maxCount > 0 && count > 0)
    std::memcpy(ptr, FValues.data(), static_cast<size_t>(std::min(maxCount, count)) * sizeof(double));
  return count;
}

// A failed load shows as an empty vector. The reference is to the entry's own storage, which
// UnloadBinary and TakeValues empty.
const std::vector<double>& TFloatArray::Values() const {
  EnsureLoaded();
  return FValues;
}

int64_t TFloatArray::Count() const {
  // A payload of 20 bytes counts as two values, loaded or not.
  return IsLoaded() ? static_cast<int64_t>(FValues.size()) : Size() / static_cast<int64_t>(sizeof(double));
}

std::vector<double> TFloatArray::TakeValues() {
  if (!EnsureLoaded()) return {};
  std::vector<double> values = std::move(FValues);
  FValues = {};
  // The size comes from the local vector, as FValues is empty by now.
  MarkHandedOver(static_cast<int64_t>(values.size() * sizeof(double)));
  return values;
}

void* TFloatArray::ReservePayload(int64_t bytes, int64_t& usable) const {
  // Whole doubles only: 20 bytes reserve two values and report 16 as usable, so the read cannot
  // run past the vector.
  FValues.assign(static_cast<size_t>(bytes) / sizeof(double), 0.0);
  usable = static_cast<int64_t>(FValues.size() * sizeof(double));
  return FValues.data();
}

void TFloatArray::DropPayload() const {
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<double>().swap(FValues);
}

std::string TFloatArray::GetAsString() const {
  return "Float[" + std::to_string(Count()) + "]";
}

std::string TFloatArray::GetAsXML() const {
  std::string text;
  for (double v : Values()) {
    if (!text.empty()) text.push_back('\t');
    text += FormatFloatFixed(v);
  }
  return text;
}

bool TBinaryBlob::SetBinary(const void* ptr, int64_t count) {
  if (count < 0 || (count > 0 && !ptr)) return false;
  FValues.assign(static_cast<const uint8_t*>(ptr), static_cast<const uint8_t*>(ptr) + count);
  MarkSet();
  return true;
}

void TBinaryBlob::SetBytes(std::vector<uint8_t>&& bytes) {
  FValues = std::move(bytes);
  MarkSet();
}

int64_t TBinaryBlob::GetBinary(void* ptr, int64_t maxCount) const {
  if (!EnsureLoaded()) return 0;
  const auto count = static_cast<int64_t>(FValues.size());
  if (ptr && maxCount > 0 && count > 0)
    std::memcpy(ptr, FValues.data(), static_cast<size_t>(std::min(maxCount, count)));
  return count;
}

const std::vector<uint8_t>& TBinaryBlob::Bytes() const {
  EnsureLoaded();
  return FValues;
}

void* TBinaryBlob::ReservePayload(int64_t bytes, int64_t& usable) const {
  FValues.assign(static_cast<size_t>(bytes), 0);
  usable = bytes;
  return FValues.data();
}

void TBinaryBlob::DropPayload() const {
  std::vector<uint8_t>().swap(FValues);
}

std::string TBinaryBlob::GetAsString() const {
  return "Binary[" + std::to_string(Count()) + "]";
}

std::string TBinaryBlob::GetAsXML() const {
  std::string text;
  // Room for a blank, two digits and the terminating zero; bytes 1 and 255 give "01 FF".
  char hex[4];
  for (uint8_t b : Bytes()) {
    std::snprintf(hex, sizeof hex, text.empty() ? "%02X" : " %02X", b);
    text += hex;
  }
  return text;
}

// --- THeaderEntries ---------------------------------------------------------------------

size_t THeaderEntries::TKeyHash::Hash(std::string_view ident, int32_t idx) {
  // Takes a view, so a lookup can hash its name without building a string. The multiplication
  // spreads neighbouring indices over the whole word; an index of -1 goes in as 4294967295.
  return std::hash<std::string_view>()(ident) ^
         (static_cast<size_t>(static_cast<uint32_t>(idx)) * 0x9E3779B97F4A7C15ULL);
}

THeaderEntries::THeaderEntries(std::string fileName) : FFilename(std::move(fileName)) {}

THeaderEntries::~THeaderEntries() = default;

// Numbers run through the fast part first: with 3 fast entries, position 2 of the main part is
// number 5. A fast entry added or removed shifts the numbers of the whole main part, so do not
// keep numbers across changes.
int32_t THeaderEntries::EntryNumber(const TBaseHeaderEntry& entry) const {
  return entry.FInFastPart ? entry.FPosition : entry.FPosition + FastLoadCount();
}

TBaseHeaderEntry* THeaderEntries::Append(std::unique_ptr<TBaseHeaderEntry> entry) {
  // The name alone picks the part, wherever the entry stood in a file; a re-save can therefore
  // change the order of records.
  const bool fast = IsFastLoadTag(entry->Ident());
  TEntryList& list = fast ? FFastLoadEntries : FHeaderEntries;
  const std::string_view endTag = fast ? kFastLoadEnd : kHeaderEnd;
  const bool endIsLast = !list.empty() && list.back()->Ident() == endTag;
  // A part has one end tag, and it stays last.
  if (endIsLast && entry->Ident() == endTag) return list.back().get();
  TBaseHeaderEntry* added = entry.get();
  added->FInFastPart = fast;
  // Duplicates stay in the list, and the hash points to the latest, which is the one lookups find.
  FHashEntries.insert_or_assign(TKey{added->Ident(), added->Idx()}, added);
  if (endIsLast) {
    // In a list of four with the end tag at 3, the new entry takes 3 and the tag moves to 4; no
    // other position changes.
    added->FPosition = static_cast<int32_t>(list.size() - 1);
    list.insert(list.end() - 1, std::move(entry));
    list.back()->FPosition = static_cast<int32_t>(list.size() - 1);
  } else {
    added->FPosition = static_cast<int32_t>(list.size());
    list.push_back(std::move(entry));
  }
  return added;
}

// Adds to the entries already held and clears nothing; after an error those read so far stay. A
// fast load ends at the end tag of the fast part and leaves the main part unread.
int32_t THeaderEntries::LoadHeader(std::string_view fileMagic, bool doFastLoad) {
  TFile file;
  if (!file.OpenRead(FFilename)) return lhCannotOpen;
  const int64_t fileSize = file.Size();
  if (fileSize < 0) return lhCannotOpen;
  TWindowReader reader(file, fileSize, doFastLoad ? kFastLoadBuffer : kFullLoadBuffer);

  char magic[9] = {}, version[9] = {};
  if (const uint8_t* p = reader.Take(16)) {
    std::memcpy(magic, p, 8);
    std::memcpy(version, p + 8, 8);
  } else {
    // A file too short for the prolog is still asked for its magic, so a short file of another
    // kind is reported as wrong magic and a truncated one of the right kind as a read error.
    const int64_t have = std::min<int64_t>(fileSize, 8);
    file.ReadAt(0, magic, static_cast<size_t>(std::max<int64_t>(have, 0)));
    if (!fileMagic.empty() && std::string_view(magic) != fileMagic.substr(0, 8)) return lhWrongMagic;
    return lhReadError;
  }
  if (!fileMagic.empty() && std::string_view(magic) != fileMagic.substr(0, 8)) return lhWrongMagic;

  std::vector<uint8_t> bigText;
  for (;;) {
    const int64_t recordStart = reader.Tell();
    const uint8_t* p = reader.Take(sizeof(TTagRecord));
    if (!p) return lhReadError;
    TTagRecord record;
    std::memcpy(&record, p, sizeof record);
    if (!IsHeaderType(record.TypeCode)) return lhUnknownType;
    const auto typ = static_cast<THeaderTypes>(record.TypeCode);
    const std::string ident = CutIdent(Cp1252ArrayToUtf8(record.Ident, sizeof record.Ident));
    std::unique_ptr<TBaseHeaderEntry> entry = CreateHeaderEntry(typ, ident, record.Idx);

    switch (typ) {
      case htEmpty8:
      case htBool8:
      case htInt8:
      case htBitSet64:
      case htColor8:
        entry->SetAsInt(record.Value);
        break;
      case htFloat8:
      case htDateTime:
        entry->SetAsFloat(std::bit_cast<double>(record.Value));
        break;
      case htAnsiString:
      case htWideString: {
        // The low 32 bits are read as the length, in bytes and with the padding included; the
        // array payloads below use all 64.
        const auto length = static_cast<int32_t>(static_cast<uint32_t>(record.Value));
        if (length < 0 || length > reader.Remaining()) return lhReadError;
        const uint8_t* text;
        // Take cannot give more than the buffer holds, so text longer than that goes through a
        // vector of its own.
        if (static_cast<size_t>(length) <= reader.BufferSize()) {
          text = reader.Take(static_cast<size_t>(length));
          if (!text) return lhReadError;
        } else {
          bigText.assign(static_cast<size_t>(length), 0);
          if (!reader.ReadInto(bigText.data(), bigText.size())) return lhReadError;
          text = bigText.data();
        }
        auto& stringEntry = static_cast<TStringEntry&>(*entry);
        if (typ == htAnsiString) {
          // The stored length includes terminator and padding; the text ends at the first zero.
          const size_t n = strnlen(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
          stringEntry.SetAsString(Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(text), n)));
        } else {
          // The division drops an odd last byte.
          std::u16string wide(static_cast<size_t>(length) / 2, u'\0');
          std::memcpy(wide.data(), text, wide.size() * 2);
          wide.resize(std::char_traits<char16_t>::length(wide.c_str()));
          stringEntry.SetAsString(Utf16ToUtf8(wide));
        }
        break;
      }
      case htFloatArray:
      case htBinaryBlob: {
        const int64_t length = record.Value;
        if (length < 0 || length > reader.Remaining()) return lhReadError;
        auto& data = static_cast<TBinaryData&>(*entry);
        // The payload is not read here: its size, offset and file are noted for EnsureLoaded to
        // fetch it later.
        data.FSize = length;
        data.FDataOffset = reader.Tell();
        data.FFileName = FFilename;
        reader.Skip(length);
        break;
      }
    }
    // An end tag is recognised with blanks and control characters around its name and under any
    // type; it is kept as the empty record of its exact name, so that a re-save writes one end
    // tag per part, in the form that holds the seal in its value field.
    const std::string trimmed(Trimmed(ident));
    if (trimmed == kFastLoadEnd || trimmed == kHeaderEnd) entry = CreateHeaderEntry(htEmpty8, trimmed, -1);
    entry->FOffset = recordStart;
    Append(std::move(entry));

    if ((doFastLoad && trimmed == kFastLoadEnd) || trimmed == kHeaderEnd) {
      // The first byte after the end tag, where the header, or its fast part, ends.
      FOffset = reader.Tell();
      return lhOK;
    }
  }
}

bool THeaderEntries::Serialize(THeaderSink& sink, std::string_view fileMagic) const {
  char prolog[16] = {};
  // A shorter magic is filled up with zeros and a longer one cut at 8 bytes, which is also how
  // LoadHeader compares it.
  if (!fileMagic.empty()) std::memcpy(prolog, fileMagic.data(), std::min<size_t>(fileMagic.size(), 8));
  std::memcpy(prolog + 8, kHeaderVersion, 8);
  if (!sink.Write(prolog, sizeof prolog)) return false;
  for (const TEntryList* list : {&FFastLoadEntries, &FHeaderEntries}) {
    for (const auto& entry : *list) {
      // Noted in each pass, measuring included. BindToFile builds on these offsets to find the
      // payloads again.
      entry->FOffset = sink.Position();
      if (!entry->Serialize(sink)) return false;
    }
  }
  return true;
}

// Call it with null first to get the size, then with a buffer that large. The result is -1 when a
// payload cannot be had from memory or its file.
int64_t THeaderEntries::GetHeaderAsBinary(uint8_t* ptr, std::string_view fileMagic) const {
  if (!ptr) {
    TMeasureSink sink;
    Serialize(sink, fileMagic);
    return sink.Position();
  }
  TMemorySink sink(ptr);
  return Serialize(sink, fileMagic) ? sink.Position() : -1;
}

int64_t THeaderEntries::WriteHeaderToFile(int fd, std::string_view fileMagic, bool seal,
                                          std::string* error) const {
  // The seal lies in the upper half of the value of the last record: only an empty
  // "Header_End" there keeps it out of a length or a value that a reader would take.
  if (seal && (FHeaderEntries.empty() || FHeaderEntries.back()->Ident() != kHeaderEnd ||
               FHeaderEntries.back()->Typ() != htEmpty8)) {
    if (error) *error = "The header does not end with an empty \"Header_End\" tag";
    return -1;
  }
  const int64_t size = MeasureHeader();
  THeaderSealCrc crc;
  // The checksum leaves out the last four bytes, which are its own place: of 1000 bytes, 0 to 995
  // are summed and 996 to 999 hold the seal.
  TFileSink sink(fd, seal ? &crc : nullptr, size - 4);
  if (!Serialize(sink, fileMagic) || !sink.Flush()) {
    // A payload with neither memory nor file fails before the sink gets it, so the sink has no
    // error text of its own.
    if (error) *error = sink.Error().empty() ? "A payload of the header cannot be read" : sink.Error();
    return -1;
  }
  if (seal) {
    const uint32_t value = crc.Value();
    // The seal goes in after the flush, or the buffered record would overwrite it.
    if (!WriteAtFd(fd, size - 4, &value, sizeof value)) {
      if (error) *error = std::string("Write failed: ") + std::strerror(errno);
      return -1;
    }
  }
  return sink.Position();
}

// Call this after the whole header was written to `path`: arrays not loaded are copied from the
// old file name, so changing it earlier would break the copy. Payloads held in memory can be
// unloaded from then on.
void THeaderEntries::BindToFile(const std::string& path) {
  FFilename = path;
  for (TEntryList* list : {&FFastLoadEntries, &FHeaderEntries}) {
    for (auto& entry : *list) {
      auto* data = dynamic_cast<TBinaryData*>(entry.get());
      if (!data) continue;
      data->FSize = data->PayloadSize();
      data->FFileName = path;
      data->FDataOffset = entry->FOffset + kTagRecordSize;
      data->FModified = false;
    }
  }
}

// An existing entry is returned whatever its type; the type asked for applies to a new one.
int32_t THeaderEntries::AddEntry(std::string_view ident, int32_t idx, THeaderTypes typ) {
  const std::string cut = CutIdent(ident);
  if (TBaseHeaderEntry* existing = GetEntryByName(cut, idx)) return EntryNumber(*existing);
  std::unique_ptr<TBaseHeaderEntry> entry = CreateHeaderEntry(typ, cut, idx);
  if (!entry) return -1;
  return EntryNumber(*Append(std::move(entry)));
}

TBaseHeaderEntry* THeaderEntries::AddEntryGet(std::string_view ident, int32_t idx, THeaderTypes typ) {
  return GetEntry(AddEntry(ident, idx, typ));
}

bool THeaderEntries::SetHeaderValue(std::string_view ident, int32_t idx, THeaderTypes typ,
                                    const TVarValue& value) {
  // An existing entry keeps its type and takes the value through its own conversion. When that
  // throws, a newly added entry stays in the header.
  TBaseHeaderEntry* entry = AddEntryGet(ident, idx, typ);
  if (!entry) return false;
  try {
    entry->SetAsVariant(value);
  } catch (const EVariantError&) {
    return false;
  }
  return true;
}

bool THeaderEntries::RemoveEntry(std::string_view ident, int32_t idx) {
  const auto it = FHashEntries.find(TKeyView{ident, idx});
  if (it == FHashEntries.end()) return false;
  TBaseHeaderEntry* entry = it->second;
  FHashEntries.erase(it);
  TEntryList& list = entry->FInFastPart ? FFastLoadEntries : FHeaderEntries;
  const auto position = static_cast<size_t>(entry->FPosition);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(position));
  // The entries behind moved down by one, and EntryNumber and the next removal read FPosition, so
  // it has to follow.
  for (size_t i = position; i < list.size(); ++i) list[i]->FPosition = static_cast<int32_t>(i);
  // An earlier record with the same identifier and index becomes the one lookups find.
  for (const TEntryList* part : {&FFastLoadEntries, &FHeaderEntries})
    for (auto e = part->rbegin(); e != part->rend(); ++e)
      if ((*e)->Idx() == idx && (*e)->Ident() == ident) {
        FHashEntries.emplace(TKey{(*e)->Ident(), idx}, e->get());
        return true;
      }
  return true;
}

TBaseHeaderEntry* THeaderEntries::GetEntry(int32_t i) const {
  if (i < 0) return nullptr;
  const auto index = static_cast<size_t>(i);
  if (index < FFastLoadEntries.size()) return FFastLoadEntries[index].get();
  // The subtraction cannot wrap, since smaller numbers were handled in the line before.
  if (index - FFastLoadEntries.size() < FHeaderEntries.size())
    return FHeaderEntries[index - FFastLoadEntries.size()].get();
  return nullptr;
}

// The name is compared in full, so one longer than kMaxIdentLength must first be cut with
// CutIdent, as AddEntry does.
TBaseHeaderEntry* THeaderEntries::GetEntryByName(std::string_view ident, int32_t idx) const {
  const auto it = FHashEntries.find(TKeyView{ident, idx});
  return it == FHashEntries.end() ? nullptr : it->second;
}

int32_t THeaderEntries::GetEntryIndex(std::string_view ident, int32_t idx) const {
  const TBaseHeaderEntry* entry = GetEntryByName(ident, idx);
  return entry ? EntryNumber(*entry) : -1;
}

bool THeaderEntries::GetEntryValue(std::string_view ident, int32_t idx, TVarValue& value) const {
  const TBaseHeaderEntry* entry = GetEntryByName(ident, idx);
  if (!entry) return false;
  value = entry->GetAsVariant();
  return true;
}

int64_t THeaderEntries::GetEntryValueAsInt(std::string_view ident, int32_t idx, int64_t defaultValue) const {
  const TBaseHeaderEntry* entry = GetEntryByName(ident, idx);
  // The default stands for a missing entry; one that holds text such as "abc" gives 0 instead.
  return entry ? entry->GetAsInt() : defaultValue;
}

double THeaderEntries::GetEntryValueAsFloat(std::string_view ident, int32_t idx, double defaultValue) const {
  const TBaseHeaderEntry* entry = GetEntryByName(ident, idx);
  return entry ? entry->GetAsFloat() : defaultValue;
}

bool THeaderEntries::GetEntryValueAsBool(std::string_view ident, int32_t idx, bool defaultValue) const {
  const TBaseHeaderEntry* entry = GetEntryByName(ident, idx);
  return entry ? entry->GetAsBool() : defaultValue;
}

std::string THeaderEntries::GetEntryValueAsString(std::string_view ident, int32_t idx,
                                                  std::string_view defaultValue) const {
  const TBaseHeaderEntry* entry = GetEntryByName(ident, idx);
  return entry ? entry->GetAsString() : std::string(defaultValue);
}

int64_t THeaderEntries::ValueOffset(std::string_view ident, int32_t idx) const {
  const TBaseHeaderEntry* entry = GetEntryByName(ident, idx);
  return entry ? entry->OffsetInBin() + kTagValueOffset : -1;
}

// A payload follows its record directly, so this is the same sum that BindToFile uses.
int64_t THeaderEntries::PayloadOffset(std::string_view ident, int32_t idx) const {
  const TBaseHeaderEntry* entry = GetEntryByName(ident, idx);
  return entry ? entry->OffsetInBin() + kTagRecordSize : -1;
}

}  // namespace vsk

#pragma once
// The tagged binary header that opens every file carrying measurement data (data objects,
// time-tagged and per-pixel photon files, overview files): a list of typed tags, each with an
// identifier, an index and a value of one of eleven types, fast-load tags first.
//
// On disk (little-endian): 8 bytes of magic (NUL-padded), 8 bytes of version "1.0.00", then one
// 48-byte record per tag (identifier 32 bytes, index int32, type code uint32, value 8 bytes),
// variable-length types followed by their payload; "Fast_Load_End" closes the fast-load part,
// "Header_End" the header.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/VarValue.h"

namespace vsk {

// The tag types; each value is the type code stored in the record.
enum THeaderTypes : uint32_t {
  htEmpty8 = 0xFFFF0008,
  htBool8 = 0x00000008,
  htInt8 = 0x10000008,
  htBitSet64 = 0x11000008,
  htColor8 = 0x12000008,
  htFloat8 = 0x20000008,
  htDateTime = 0x21000008,
  htAnsiString = 0x4001FFFF,
  htWideString = 0x4002FFFF,
  htFloatArray = 0x2001FFFF,
  htBinaryBlob = 0xFFFFFFFF,
};

bool IsHeaderType(uint32_t code);

#pragma pack(push, 1)
struct TTagRecord {
  char Ident[32];     // ANSI text, NUL-padded
  int32_t Idx;        // -1: no index
  uint32_t TypeCode;  // THeaderTypes
  int64_t Value;      // the value, or the payload length of variable-length types
};
#pragma pack(pop)
static_assert(sizeof(TTagRecord) == 48);

inline constexpr int64_t kHeaderPrologSize = 16;  // magic and version
inline constexpr int64_t kTagRecordSize = 48;
inline constexpr int64_t kTagValueOffset = 40;  // of the value field within a record
inline constexpr size_t kMaxIdentLength = 31;

// Results of THeaderEntries::LoadHeader.
inline constexpr int32_t lhOK = 0;
inline constexpr int32_t lhCannotOpen = -1;
inline constexpr int32_t lhWrongMagic = -2;
inline constexpr int32_t lhUnknownType = -3;
inline constexpr int32_t lhReadError = -5;  // the file ends early or a length is impossible

// Clamps to [-2^63, 9223372036854774784] (the largest double below 2^63) and rounds to the
// nearest integer, halves to even; NaN gives 0.
int64_t SafeRound(double x);

// The first `characters` UTF-8 characters of `text` (a byte that starts no sequence counts as
// one character).
std::string CutToCharacters(std::string_view text, size_t characters);
// The first 31 characters of an identifier (the longest a record holds).
std::string CutIdent(std::string_view ident);

// The process-wide fast-load tags: entries with these identifiers (compared exactly) stand in
// the fast-load part at the head of the header, which folder scans read alone. Holds the
// header's own tags and those of the time-tagged files from the start; modules add theirs during
// start-up.
void AddFastLoadTag(std::string_view ident);
bool IsFastLoadTag(std::string_view ident);

inline constexpr std::string_view kFastLoadEnd = "Fast_Load_End";
inline constexpr std::string_view kHeaderEnd = "Header_End";

class THeaderSink;

// Base of all header entries.
class TBaseHeaderEntry {
 public:
  virtual ~TBaseHeaderEntry() = default;
  TBaseHeaderEntry(const TBaseHeaderEntry&) = delete;
  TBaseHeaderEntry& operator=(const TBaseHeaderEntry&) = delete;

  const std::string& Ident() const { return FIdent; }
  int32_t Idx() const { return FIdx; }
  THeaderTypes Typ() const { return FTyp; }
  // Offset of the entry's record from the start of the header image, set by each serialisation
  // and by reading; the value field lies 40 bytes further, a payload 48 bytes further.
  int64_t OffsetInBin() const { return FOffset; }
  int64_t ValueOffsetInBin() const { return FOffset + kTagValueOffset; }

  // The class name without "T" and "Entry": "Int", "Float", "WideString", "FloatArray" ...
  std::string GetTypeIdent() const;

  virtual TVarValue GetAsVariant() const = 0;
  // Converts the value to the entry's type; raises EVariantError when it cannot.
  virtual void SetAsVariant(const TVarValue& value) = 0;

  // Writes the record (and payload) at `cursor` unless `measureOnly`, and advances `cursor` by
  // its size in both cases. False when a payload not in memory cannot be read.
  bool GetAsBin(uint8_t*& cursor, bool measureOnly) const;

  virtual int64_t GetAsInt() const = 0;
  virtual uint32_t GetAsColor() const = 0;
  virtual double GetAsFloat() const = 0;
  virtual std::string GetAsString() const = 0;
  virtual bool GetAsBool() const = 0;
  virtual std::string GetAsXML() const = 0;  // the value as XML exports and browsers show it

  // Each returns true when the value was accepted; a refused value changes nothing.
  virtual bool SetAsInt(int64_t value) = 0;
  virtual bool SetAsColor(uint32_t value) = 0;
  virtual bool SetAsFloat(double value) = 0;
  virtual bool SetAsString(std::string_view value) = 0;
  virtual bool SetAsBool(bool value) = 0;

  // Size of the record with its payload.
  int64_t BinSize() const { return kTagRecordSize + PayloadSize(); }

 protected:
  TBaseHeaderEntry(std::string_view ident, int32_t idx, THeaderTypes typ);

  // The 8-byte value field of the record, and the payload that follows it.
  virtual int64_t ValueField() const = 0;
  virtual int64_t PayloadSize() const { return 0; }
  virtual bool WritePayload(THeaderSink&) const { return true; }

 private:
  friend class THeaderEntries;
  bool Serialize(THeaderSink& sink) const;

  std::string FIdent;
  int32_t FIdx;
  mutable int64_t FOffset = 0;
  THeaderTypes FTyp;
  int32_t FPosition = 0;  // position in its part of the header
  bool FInFastPart = false;
};

class TEmptyEntry : public TBaseHeaderEntry {
 public:
  TEmptyEntry(std::string_view ident, int32_t idx) : TBaseHeaderEntry(ident, idx, htEmpty8) {}
  TVarValue GetAsVariant() const override { return int64_t{0}; }
  void SetAsVariant(const TVarValue&) override {}
  int64_t GetAsInt() const override { return 0; }
  uint32_t GetAsColor() const override { return 0; }
  double GetAsFloat() const override { return 0; }
  std::string GetAsString() const override { return "<Empty>"; }
  bool GetAsBool() const override { return false; }
  std::string GetAsXML() const override { return "0"; }
  bool SetAsInt(int64_t) override { return false; }
  bool SetAsColor(uint32_t) override { return false; }
  bool SetAsFloat(double) override { return false; }
  bool SetAsString(std::string_view) override { return false; }
  bool SetAsBool(bool) override { return false; }

 protected:
  int64_t ValueField() const override { return 0; }
};

class TIntEntry : public TBaseHeaderEntry {
 public:
  TIntEntry(std::string_view ident, int32_t idx) : TBaseHeaderEntry(ident, idx, htInt8) {}
  int64_t Value() const { return FValue; }
  TVarValue GetAsVariant() const override { return FValue; }
  void SetAsVariant(const TVarValue& value) override { FValue = value.AsInt64(); }
  int64_t GetAsInt() const override { return FValue; }
  uint32_t GetAsColor() const override { return static_cast<uint32_t>(FValue); }
  double GetAsFloat() const override { return static_cast<double>(FValue); }
  std::string GetAsString() const override;
  bool GetAsBool() const override { return FValue != 0; }
  std::string GetAsXML() const override { return GetAsString(); }
  bool SetAsInt(int64_t value) override;
  bool SetAsColor(uint32_t value) override;
  bool SetAsFloat(double value) override;
  bool SetAsString(std::string_view value) override;
  bool SetAsBool(bool value) override;

 protected:
  TIntEntry(std::string_view ident, int32_t idx, THeaderTypes typ) : TBaseHeaderEntry(ident, idx, typ) {}
  int64_t ValueField() const override { return FValue; }
  int64_t FValue = 0;
};

class TBitSetEntry : public TIntEntry {
 public:
  TBitSetEntry(std::string_view ident, int32_t idx) : TIntEntry(ident, idx, htBitSet64) {}
};

class TColorEntry : public TIntEntry {
 public:
  TColorEntry(std::string_view ident, int32_t idx) : TIntEntry(ident, idx, htColor8) {}
  std::string GetAsString() const override;  // upper-case hexadecimal, at least 8 digits
  bool SetAsString(std::string_view value) override;
};

class TBoolEntry : public TIntEntry {
 public:
  TBoolEntry(std::string_view ident, int32_t idx) : TIntEntry(ident, idx, htBool8) {}
  std::string GetAsString() const override { return FValue ? "TRUE" : "FALSE"; }
  bool SetAsString(std::string_view value) override;
};

class TFloatEntry : public TBaseHeaderEntry {
 public:
  TFloatEntry(std::string_view ident, int32_t idx) : TBaseHeaderEntry(ident, idx, htFloat8) {}
  double Value() const { return FValue; }
  TVarValue GetAsVariant() const override { return FValue; }
  void SetAsVariant(const TVarValue& value) override { FValue = value.AsDouble(); }
  int64_t GetAsInt() const override { return SafeRound(FValue); }
  uint32_t GetAsColor() const override { return static_cast<uint32_t>(SafeRound(FValue)); }
  double GetAsFloat() const override { return FValue; }
  std::string GetAsString() const override;  // general format, user locale
  bool GetAsBool() const override { return false; }
  std::string GetAsXML() const override;  // general format, full stop
  bool SetAsInt(int64_t value) override;
  bool SetAsColor(uint32_t value) override;
  bool SetAsFloat(double value) override;
  bool SetAsString(std::string_view value) override;
  bool SetAsBool(bool) override { return false; }

 protected:
  TFloatEntry(std::string_view ident, int32_t idx, THeaderTypes typ) : TBaseHeaderEntry(ident, idx, typ) {}
  int64_t ValueField() const override;
  double FValue = 0;
};

class TDateTimeEntry : public TFloatEntry {
 public:
  TDateTimeEntry(std::string_view ident, int32_t idx) : TFloatEntry(ident, idx, htDateTime) {}
  std::string GetAsString() const override;  // "yyyy-MM-dd hh:nn:ss"
  std::string GetAsXML() const override { return GetAsString(); }
  bool SetAsString(std::string_view value) override;
};

class TStringEntry : public TBaseHeaderEntry {
 public:
  TStringEntry(std::string_view ident, int32_t idx) : TBaseHeaderEntry(ident, idx, htAnsiString) {}
  const std::string& Value() const { return FValue; }
  TVarValue GetAsVariant() const override { return FValue; }
  void SetAsVariant(const TVarValue& value) override { FValue = value.AsString(); }
  int64_t GetAsInt() const override;
  uint32_t GetAsColor() const override;
  double GetAsFloat() const override;
  std::string GetAsString() const override { return FValue; }
  bool GetAsBool() const override;
  std::string GetAsXML() const override;
  bool SetAsInt(int64_t value) override;
  bool SetAsColor(uint32_t value) override;
  bool SetAsFloat(double value) override;
  bool SetAsString(std::string_view value) override;
  bool SetAsBool(bool value) override;

 protected:
  TStringEntry(std::string_view ident, int32_t idx, THeaderTypes typ) : TBaseHeaderEntry(ident, idx, typ) {}
  int64_t ValueField() const override { return PayloadSize(); }
  int64_t PayloadSize() const override;
  bool WritePayload(THeaderSink& sink) const override;
  std::string FValue;  // UTF-8

 private:
  std::string EncodedText() const;  // ANSI, respectively UTF-16LE bytes, without terminator
  int64_t PaddedSize(size_t textBytes) const;
};

class TWideStringEntry : public TStringEntry {
 public:
  TWideStringEntry(std::string_view ident, int32_t idx) : TStringEntry(ident, idx, htWideString) {}
};

// Base of the two array types. A payload read from a file stays there (size and offset only)
// until its values are asked for; it can be dropped again while the file can give it back.
class TBinaryData : public TBaseHeaderEntry {
 public:
  // Copies `count` elements (doubles, respectively bytes) and marks the payload loaded and
  // changed.
  virtual bool SetBinary(const void* ptr, int64_t count) = 0;
  // Loads the payload when needed, copies up to `maxCount` elements to `ptr` (when not null) and
  // returns the element count; 0 when the payload cannot be loaded.
  virtual int64_t GetBinary(void* ptr, int64_t maxCount) const = 0;
  // Drops the values when the file can give them back and they were not changed since.
  bool UnloadBinary();

  bool EnsureLoaded() const;  // false when the payload cannot be read
  bool IsLoaded() const { return FDataLoaded; }
  bool IsModified() const { return FModified; }
  int64_t Size() const { return FSize; }  // payload bytes
  int64_t DataOffset() const { return FDataOffset; }
  const std::string& FileName() const { return FFileName; }

  TVarValue GetAsVariant() const override { return int64_t{0}; }
  void SetAsVariant(const TVarValue&) override;
  int64_t GetAsInt() const override { return 0; }
  uint32_t GetAsColor() const override { return 0; }
  double GetAsFloat() const override { return 0; }
  bool GetAsBool() const override { return false; }
  bool SetAsInt(int64_t) override { return false; }
  bool SetAsColor(uint32_t) override { return false; }
  bool SetAsFloat(double) override { return false; }
  bool SetAsString(std::string_view) override { return false; }
  bool SetAsBool(bool) override { return false; }

 protected:
  TBinaryData(std::string_view ident, int32_t idx, THeaderTypes typ) : TBaseHeaderEntry(ident, idx, typ) {}
  int64_t ValueField() const override { return PayloadSize(); }
  int64_t PayloadSize() const override;
  bool WritePayload(THeaderSink& sink) const override;
  virtual const void* LoadedData() const = 0;
  virtual int64_t LoadedBytes() const = 0;
  // Sizes the values for a payload of `bytes` and returns where to read it to (`usable` bytes).
  virtual void* ReservePayload(int64_t bytes, int64_t& usable) const = 0;
  virtual void DropPayload() const = 0;
  void MarkSet();
  void MarkHandedOver(int64_t bytes);

 private:
  friend class THeaderEntries;
  int64_t FSize = 0;
  int64_t FDataOffset = 0;
  std::string FFileName;
  mutable bool FDataLoaded = false;
  bool FModified = false;
};

class TFloatArray : public TBinaryData {
 public:
  TFloatArray(std::string_view ident, int32_t idx) : TBinaryData(ident, idx, htFloatArray) {}
  bool SetBinary(const void* ptr, int64_t count) override;
  int64_t GetBinary(void* ptr, int64_t maxCount) const override;
  std::string GetAsString() const override;  // "Float[n]"
  std::string GetAsXML() const override;     // the values, tab-separated

  // Takes the values without copying them.
  void SetValues(std::vector<double>&& values);
  // The values, loaded first; empty when they cannot be loaded.
  const std::vector<double>& Values() const;
  // Number of values, from the stored size when not loaded.
  int64_t Count() const;
  // Hands the values over without copying and leaves the payload unloaded. An entry that was
  // read from its file (and not changed) reads them again when asked; one whose values were set
  // can be written again only after `THeaderEntries::BindToFile` names a file that holds them.
  std::vector<double> TakeValues();

 protected:
  const void* LoadedData() const override { return FValues.data(); }
  int64_t LoadedBytes() const override { return static_cast<int64_t>(FValues.size() * sizeof(double)); }
  void* ReservePayload(int64_t bytes, int64_t& usable) const override;
  void DropPayload() const override;

 private:
  mutable std::vector<double> FValues;
};

class TBinaryBlob : public TBinaryData {
 public:
  TBinaryBlob(std::string_view ident, int32_t idx) : TBinaryData(ident, idx, htBinaryBlob) {}
  bool SetBinary(const void* ptr, int64_t count) override;
  int64_t GetBinary(void* ptr, int64_t maxCount) const override;
  std::string GetAsString() const override;  // "Binary[n]"
  std::string GetAsXML() const override;     // the bytes in hexadecimal, blank-separated

  void SetBytes(std::vector<uint8_t>&& bytes);
  const std::vector<uint8_t>& Bytes() const;  // loaded first; empty when that fails
  int64_t Count() const { return IsLoaded() ? static_cast<int64_t>(FValues.size()) : Size(); }

 protected:
  const void* LoadedData() const override { return FValues.data(); }
  int64_t LoadedBytes() const override { return static_cast<int64_t>(FValues.size()); }
  void* ReservePayload(int64_t bytes, int64_t& usable) const override;
  void DropPayload() const override;

 private:
  mutable std::vector<uint8_t> FValues;
};

// A new entry of the class that holds `typ`; null for a code that is not a tag type.
std::unique_ptr<TBaseHeaderEntry> CreateHeaderEntry(THeaderTypes typ, std::string_view ident, int32_t idx);

// Receives a serialised header image.
class THeaderSink {
 public:
  virtual ~THeaderSink() = default;
  virtual bool Write(const void* data, size_t size) = 0;
  // Copies a payload that was never loaded straight from its file.
  virtual bool CopyFromFile(const std::string& path, int64_t offset, int64_t size) = 0;
  int64_t Position() const { return FPosition; }

 protected:
  int64_t FPosition = 0;
};

// A header: owns its entries, fast-load entries first. Entry numbers run over both parts.
class THeaderEntries {
 public:
  explicit THeaderEntries(std::string fileName = {});
  ~THeaderEntries();
  THeaderEntries(const THeaderEntries&) = delete;
  THeaderEntries& operator=(const THeaderEntries&) = delete;
  THeaderEntries(THeaderEntries&&) noexcept = default;
  THeaderEntries& operator=(THeaderEntries&&) noexcept = default;

  const std::string& Filename() const { return FFilename; }
  // After reading: the absolute file offset just past the last record read, i.e. the header
  // size after a full read.
  int64_t Offset() const { return FOffset; }

  // Reads the header of `Filename`, appending to the entries: lhOK, lhCannotOpen, lhWrongMagic
  // (when `fileMagic` is not empty and differs), lhUnknownType or lhReadError. With
  // `doFastLoad` it stops after "Fast_Load_End". Array and blob payloads are not read. An end
  // tag read with blanks or control characters around its name, or under another type, is kept
  // as the empty record of its exact name. On a failure the entries read so far stay.
  int32_t LoadHeader(std::string_view fileMagic, bool doFastLoad);

  // Serialises the header into `ptr`, or only measures it when `ptr` is null; returns the size,
  // or -1 when a payload that is not in memory cannot be read. Records each entry's offset.
  int64_t GetHeaderAsBinary(uint8_t* ptr, std::string_view fileMagic) const;
  int64_t MeasureHeader() const { return GetHeaderAsBinary(nullptr, {}); }

  // Streams the header image to the start of the open file `fd` without building it in memory
  // (payloads are written from where they are), sealed when `seal` is set (HeaderSeal.h; a
  // sealed header must end with an empty "Header_End"). Returns the size, or -1 with `error`.
  // Records each entry's offset.
  int64_t WriteHeaderToFile(int fd, std::string_view fileMagic, bool seal,
                            std::string* error = nullptr) const;

  // After the header was written to `path` (and renamed into place): binds the header and its
  // array and blob payloads to that file, so that they can be unloaded and read back from it.
  void BindToFile(const std::string& path);

  // Adds an entry unless one with that identifier (cut to 31 characters) and index exists;
  // returns its entry number. The end tags stay last in their parts.
  int32_t AddEntry(std::string_view ident, int32_t idx, THeaderTypes typ);
  TBaseHeaderEntry* AddEntryGet(std::string_view ident, int32_t idx, THeaderTypes typ);
  // Sets the value, adding the entry with type `typ` when missing. False only when the value
  // cannot take the type of the entry (which then keeps its value).
  bool SetHeaderValue(std::string_view ident, int32_t idx, THeaderTypes typ, const TVarValue& value);

  // Removes the entry with that identifier and index (the one lookups find); false when absent.
  bool RemoveEntry(std::string_view ident, int32_t idx);

  TBaseHeaderEntry* GetEntry(int32_t i) const;
  TBaseHeaderEntry* GetEntryByName(std::string_view ident, int32_t idx) const;
  template <class T>
  T* GetEntryAs(std::string_view ident, int32_t idx) const {
    return dynamic_cast<T*>(GetEntryByName(ident, idx));
  }
  int32_t GetEntryIndex(std::string_view ident, int32_t idx) const;  // -1 when absent
  int32_t GetCount() const { return static_cast<int32_t>(FFastLoadEntries.size() + FHeaderEntries.size()); }
  int32_t EntryCount() const { return GetCount(); }
  int32_t FastLoadCount() const { return static_cast<int32_t>(FFastLoadEntries.size()); }

  bool GetEntryValue(std::string_view ident, int32_t idx, TVarValue& value) const;
  int64_t GetEntryValueAsInt(std::string_view ident, int32_t idx, int64_t defaultValue) const;
  double GetEntryValueAsFloat(std::string_view ident, int32_t idx, double defaultValue) const;
  bool GetEntryValueAsBool(std::string_view ident, int32_t idx, bool defaultValue) const;
  std::string GetEntryValueAsString(std::string_view ident, int32_t idx, std::string_view defaultValue) const;

  // File offsets (with the header at the start of the file) of an entry's value field and
  // payload, from the last serialisation or read; -1 when the entry is absent.
  int64_t ValueOffset(std::string_view ident, int32_t idx) const;
  int64_t PayloadOffset(std::string_view ident, int32_t idx) const;

  static bool IsFastLoadTag(std::string_view ident) { return vsk::IsFastLoadTag(ident); }

 private:
  struct TKey {
    std::string Ident;
    int32_t Idx;
  };
  struct TKeyView {
    std::string_view Ident;
    int32_t Idx;
  };
  struct TKeyHash {
    using is_transparent = void;
    size_t operator()(const TKey& k) const { return Hash(k.Ident, k.Idx); }
    size_t operator()(const TKeyView& k) const { return Hash(k.Ident, k.Idx); }
    static size_t Hash(std::string_view ident, int32_t idx);
  };
  struct TKeyEqual {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return a.Idx == b.Idx && std::string_view(a.Ident) == std::string_view(b.Ident);
    }
  };
  using TEntryList = std::vector<std::unique_ptr<TBaseHeaderEntry>>;

  int32_t EntryNumber(const TBaseHeaderEntry& entry) const;
  // Adds the entry to its part before the part's end tag; a second end tag is dropped and the
  // kept one returned.
  TBaseHeaderEntry* Append(std::unique_ptr<TBaseHeaderEntry> entry);
  bool Serialize(THeaderSink& sink, std::string_view fileMagic) const;

  mutable std::unordered_map<TKey, TBaseHeaderEntry*, TKeyHash, TKeyEqual> FHashEntries;
  TEntryList FFastLoadEntries;
  TEntryList FHeaderEntries;
  std::string FFilename;
  int64_t FOffset = 0;
};

}  // namespace vsk

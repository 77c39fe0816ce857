#pragma once
// The header seal of data-object and photon files, and in-place patches of header values.
//
// A sealed file keeps, in the last 4 bytes of its tag header (the upper half of the value of the
// "Header_End" record), the zlib CRC-32 (initial value 0) of all header bytes before them,
// computed as if the first two bytes of the file were kHeaderSealBytes. The file keeps its magic;
// changing the first two bytes therefore leaves the seal valid, changing any later header byte
// does not.
//
// Writers that finish a file after its header was written (record counts, directory
// positions, stop reasons) patch the values in place at the offsets recorded by the header's
// last serialisation (`THeaderEntries::ValueOffset`), then seal the header with `SealHeader`.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vsk {

// State of a file's header seal.
enum TCRCStatus : uint8_t {
  csUnknown = 0,  // not checked yet, or nothing to check
  csMissing = 1,  // the file carries no seal (stored value 0)
  csInvalid = 2,  // the stored seal does not match the header
  csValid = 3,    // the stored seal matches the header
};

// The two bytes that stand in for the first two bytes of a file when its seal is computed.
inline constexpr uint8_t kHeaderSealBytes[2] = {0x02, 0x04};

// Incremental seal checksum over a header image fed from its first byte on, in pieces of any
// size: the first two bytes fed are replaced by kHeaderSealBytes.
class THeaderSealCrc {
 public:
  void Update(const void* data, size_t size);
  uint32_t Value() const { return FCrc; }
  int64_t BytesFed() const { return FFed; }

 private:
  uint32_t FCrc = 0;
  int64_t FFed = 0;
};

// The seal of a header whose bytes without the last 4 are `data[0 .. size)`.
uint32_t HeaderSealCrc(const void* data, size_t size);

// Compares a computed seal with the stored one: equal gives csValid, a stored 0 csMissing,
// anything else csInvalid.
TCRCStatus SealStatus(uint32_t computed, uint32_t stored);

// Reads the header bytes [0, headerSize - 4) of the open file, computes the seal and writes it
// little-endian at headerSize - 4. False (with `error`) when the file cannot be read or written
// or is shorter than the header.
bool SealHeader(int fd, int64_t headerSize, std::string* error = nullptr);
bool SealHeader(const std::string& path, int64_t headerSize, std::string* error = nullptr);

// The seal state of a header of `headerSize` bytes at the start of the file. csUnknown when the
// header size cannot hold a seal, or (with `error`) when the file cannot be read.
TCRCStatus CheckHeaderSeal(int fd, int64_t headerSize, std::string* error = nullptr);
TCRCStatus CheckHeaderSeal(const std::string& path, int64_t headerSize, std::string* error = nullptr);

// In-place patches at a file offset, little-endian: the value field of a fixed-size tag lies at
// `ValueOffset` (record offset + 40); a payload at `PayloadOffset` (record offset + 48).
bool PatchHeaderInt64(int fd, int64_t offset, int64_t value);
bool PatchHeaderInt32(int fd, int64_t offset, int32_t value);
bool PatchHeaderFloat(int fd, int64_t offset, double value);
bool PatchHeaderBytes(int fd, int64_t offset, const void* data, size_t size);

}  // namespace vsk

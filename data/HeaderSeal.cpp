/*
 * Computes, writes and checks the CRC seal in the last four bytes of a file's header. The sealing
 * and checking calls go through FeedFile, which reads the header in pieces into a THeaderSealCrc,
 * so both derive the value the same way. The overloads taking a path open the file and pass its
 * descriptor on. The patch calls overwrite header bytes without touching the seal, so SealHeader
 * has to run after the last patch.
 */
#include "data/HeaderSeal.h"

#if VSK_HAVE_ISAL
#include <isa-l/crc.h>
#else
#include <zlib.h>
#endif

#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "data/FileIO.h"

namespace vsk {

// Seals and patched values go between memory and file as raw bytes, with no swapping.
static_assert(std::endian::native == std::endian::little, "the file formats are little-endian");

namespace {

// zlib's CRC-32 (reflected 0xEDB88320, pre- and post-inverted). The seal of a large image file
// covers hundreds of megabytes, which ISA-L's carry-less multiply runs several times faster than
// zlib's tables; both give the same values, so files sealed by either check with the other.
uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t size) {
#if VSK_HAVE_ISAL
  return crc32_gzip_refl(crc, bytes, size);
#else
  // zlib takes 32-bit lengths.
  while (size > 0) {
    // Pieces of at most 2^30 bytes fit uInt, and the running CRC carries over from one piece to
    // the next.
    const auto piece = static_cast<uInt>(size > (1u << 30) ? (1u << 30) : size);
    crc = static_cast<uint32_t>(crc32(crc, bytes, piece));
    bytes += piece, size -= piece;
  }
  return crc;
#endif
}

}  // namespace

void THeaderSealCrc::Update(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  // FFed persists between calls, so the substitution works however the input is cut: a first call
  // with 1 byte uses kHeaderSealBytes[0], the next call starts with kHeaderSealBytes[1]. The
  // caller's bytes are skipped, not read.
  while (size > 0 && FFed < 2) {
    FCrc = Crc32(FCrc, &kHeaderSealBytes[FFed], 1);
    ++FFed, ++bytes, --size;
  }
  if (size == 0) return;
  FCrc = Crc32(FCrc, bytes, size);
  FFed += static_cast<int64_t>(size);
}

uint32_t HeaderSealCrc(const void* data, size_t size) {
  THeaderSealCrc crc;
  crc.Update(data, size);
  return crc.Value();
}

// Equality is tested first, so a header whose computed CRC happens to be 0 counts as valid, not as
// missing.
TCRCStatus SealStatus(uint32_t computed, uint32_t stored) {
  if (computed == stored) return csValid;
  if (stored == 0) return csMissing;
  return csInvalid;
}

namespace {

// Feeds the bytes [0, length) of the file to `crc`; false when the file ends early.
bool FeedFile(int fd, int64_t length, THeaderSealCrc& crc, std::string* error) {
  // The buffer holds at most 64 KiB: a length of 99996 is read as 65536 and then 34460 bytes.
  std::vector<uint8_t> buffer(static_cast<size_t>(length < (1 << 16) ? length : (1 << 16)));
  int64_t done = 0;
  while (done < length) {
    const auto want = static_cast<size_t>(
        length - done < static_cast<int64_t>(buffer.size()) ? length - done : buffer.size());
    const int64_t got = ReadAtFd(fd, done, buffer.data(), want);
    // A short read counts as the end of the file; errno is used only when the read returned a
    // negative count.
    if (got != static_cast<int64_t>(want)) {
      if (error)
        *error = got < 0 ? std::string("Error reading the header: ") + std::strerror(errno)
                         : "The file is shorter than its header";
      return false;
    }
    crc.Update(buffer.data(), want);
    done += got;
  }
  return true;
}

}  // namespace

bool SealHeader(int fd, int64_t headerSize, std::string* error) {
  // Four bytes for the seal and the two substituted ones make 6 the smallest size.
  if (headerSize < 6) {
    if (error) *error = "Header too small to hold a seal";
    return false;
  }
  THeaderSealCrc crc;
  if (!FeedFile(fd, headerSize - 4, crc, error)) return false;
  const uint32_t value = crc.Value();
  // The seal's own bytes are not fed to the CRC, so sealing an unchanged header again writes the
  // same value.
  if (!WriteAtFd(fd, headerSize - 4, &value, 4)) {
    if (error) *error = std::string("Error writing the header seal: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool SealHeader(const std::string& path, int64_t headerSize, std::string* error) {
  TFile file;
  if (!file.OpenReadWrite(path)) {
    if (error) *error = file.Error();
    return false;
  }
  return SealHeader(file.Fd(), headerSize, error);
}

TCRCStatus CheckHeaderSeal(int fd, int64_t headerSize, std::string* error) {
  if (headerSize < 6) return csUnknown;
  THeaderSealCrc crc;
  if (!FeedFile(fd, headerSize - 4, crc, error)) return csUnknown;
  uint32_t stored = 0;
  if (ReadAtFd(fd, headerSize - 4, &stored, 4) != 4) {
    if (error) *error = "The file is shorter than its header";
    return csUnknown;
  }
  return SealStatus(crc.Value(), stored);
}

TCRCStatus CheckHeaderSeal(const std::string& path, int64_t headerSize, std::string* error) {
  // Tested before opening, so a header too small for a seal gives csUnknown without an error text.
  if (headerSize < 6) return csUnknown;
  TFile file;
  if (!file.OpenRead(path)) {
    if (error) *error = file.Error();
    return csUnknown;
  }
  return CheckHeaderSeal(file.Fd(), headerSize, error);
}

bool PatchHeaderBytes(int fd, int64_t offset, const void* data, size_t size) {
  return offset >= 0 && WriteAtFd(fd, offset, data, size);
}

bool PatchHeaderInt64(int fd, int64_t offset, int64_t value) {
  return PatchHeaderBytes(fd, offset, &value, sizeof value);
}

bool PatchHeaderInt32(int fd, int64_t offset, int32_t value) {
  return PatchHeaderBytes(fd, offset, &value, sizeof value);
}

// Writes the 8 bytes of a double, whatever the name suggests.
bool PatchHeaderFloat(int fd, int64_t offset, double value) {
  return PatchHeaderBytes(fd, offset, &value, sizeof value);
}

}  // namespace vsk

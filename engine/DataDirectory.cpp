#include "engine/DataDirectory.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "data/FileIO.h"

namespace vsk {

namespace {

constexpr size_t kInitialLines = 4096;
constexpr size_t kInitialFrames = 100;

// Room for one more entry: at least 1000 more, and half again for long runs, so that a run of
// many frames does not copy its offsets a thousand times.
void MakeRoom(auto& Array, size_t Count) {
  if (Count < Array.size()) return;
  Array.resize(Count + std::max<size_t>(1000, Count / 2), 0);
}

void SetError(std::string* Error, std::string Text) {
  if (Error) *Error = std::move(Text);
}

}  // namespace

TDataDirectory::TDataDirectory() {
  ClearLocked();
}

void TDataDirectory::Clear() {
  std::lock_guard lock(FLock);
  ClearLocked();
}

void TDataDirectory::ClearLocked() {
  FFrameIdx = 0;
  FLineIdx = 0;
  FFrames.assign(kInitialFrames, 0);
  FLines.assign(kInitialLines, 0);
  FDamage.clear();
}

void TDataDirectory::AddFrameMarker() {
  std::lock_guard lock(FLock);
  AddFrameLocked();
}

void TDataDirectory::AddFrameLocked() {
  MakeRoom(FFrames, static_cast<size_t>(FFrameIdx));
  FFrames[FFrameIdx++] = FLineIdx;
}

void TDataDirectory::AddLineMarker(int64_t Offset) {
  std::lock_guard lock(FLock);
  AddLineLocked(Offset);
}

void TDataDirectory::AddLineLocked(int64_t Offset) {
  MakeRoom(FLines, static_cast<size_t>(FLineIdx));
  FLines[FLineIdx++] = Offset;
}

void TDataDirectory::DropLinesFrom(int32_t LineCount) {
  std::lock_guard lock(FLock);
  if (LineCount < 0) LineCount = 0;
  if (LineCount >= FLineIdx) return;
  std::fill(FLines.begin() + LineCount, FLines.begin() + FLineIdx, 0);
  FLineIdx = LineCount;
  while (FFrameIdx > 0 && FFrames[FFrameIdx - 1] > FLineIdx) FFrames[--FFrameIdx] = 0;
}

std::string TDataDirectory::Damage() const {
  std::lock_guard lock(FLock);
  return FDamage;
}

int32_t TDataDirectory::FrameCount() const {
  std::lock_guard lock(FLock);
  return FFrameIdx;
}

int32_t TDataDirectory::LineCount() const {
  std::lock_guard lock(FLock);
  return FLineIdx;
}

int64_t TDataDirectory::LineOffsetAt(int32_t Index) const {
  std::lock_guard lock(FLock);
  return Index >= 0 && Index < FLineIdx ? FLines[static_cast<size_t>(Index)] : -1;
}

size_t TDataDirectory::OffsetCapacity() const {
  std::lock_guard lock(FLock);
  return FLines.size();
}

bool TDataDirectory::FrameLines(int32_t AFrame, int32_t& First, int32_t& Count) const {
  if (AFrame < 0 || AFrame >= FFrameIdx) return false;
  First = FFrames[AFrame];
  const int32_t end = AFrame + 1 < FFrameIdx ? FFrames[AFrame + 1] : FLineIdx;
  Count = std::max(0, end - First);
  return true;
}

int32_t TDataDirectory::GetNumLines(int32_t AFrame) const {
  std::lock_guard lock(FLock);
  int32_t first = 0, count = 0;
  return FrameLines(AFrame, first, count) ? count : 0;
}

int64_t TDataDirectory::GetLineOffset(int32_t AFrame, int32_t ALine) const {
  std::lock_guard lock(FLock);
  int32_t first = 0, count = 0;
  if (!FrameLines(AFrame, first, count) || ALine < 0 || ALine >= count) return -1;
  return FLines[static_cast<size_t>(first) + ALine];
}

int64_t TDataDirectory::GetLineLength(int32_t AFrame, int32_t ALine) const {
  std::lock_guard lock(FLock);
  int32_t first = 0, count = 0;
  if (!FrameLines(AFrame, first, count) || ALine < 0 || ALine >= count) return -1;
  const size_t k = static_cast<size_t>(first) + ALine;
  if (k + 1 >= FLines.size()) return -1;
  // Offsets of a damaged file may lie farther apart than any line: nothing to read there.
  int64_t length = 0;
  if (__builtin_sub_overflow(FLines[k + 1], FLines[k], &length) || length == INT64_MAX) return 0;
  return length + 1;
}

int64_t TDataDirectory::SavedSize() const {
  std::lock_guard lock(FLock);
  return 4 + int64_t{FFrameIdx} * 4 + int64_t{FLineIdx} * 8;
}

std::vector<uint8_t> TDataDirectory::SaveToBytes() const {
  std::lock_guard lock(FLock);
  std::vector<uint8_t> bytes(4 + size_t(FFrameIdx) * 4 + size_t(FLineIdx) * 8);
  uint8_t* p = bytes.data();
  std::memcpy(p, &FFrameIdx, 4);
  std::memcpy(p + 4, FFrames.data(), size_t(FFrameIdx) * 4);
  std::memcpy(p + 4 + size_t(FFrameIdx) * 4, FLines.data(), size_t(FLineIdx) * 8);
  return bytes;
}

// Reads the stored bytes of a directory from memory or from a file.
struct TDataDirectory::TSource {
  const uint8_t* Bytes = nullptr;
  int Fd = -1;
  int64_t Start = 0;  // file position of the directory (files only)
  int64_t Size = 0;

  bool Read(int64_t At, void* To, size_t Count) const {
    if (Count == 0) return true;
    if (Bytes) {
      std::memcpy(To, Bytes + At, Count);
      return true;
    }
    return ReadAtFd(Fd, Start + At, To, Count) == static_cast<int64_t>(Count);
  }
};

bool TDataDirectory::Load(const TSource& Source, int64_t Position, int64_t HeaderSize, std::string* Error) {
  std::lock_guard lock(FLock);
  ClearLocked();
  int32_t n = 0;
  if (Source.Size < 4 || !Source.Read(0, &n, 4)) {
    SetError(Error, "The data directory is missing");
    return false;
  }
  // Every count is bounded by the bytes that are there, whatever the file claims.
  if (n < 0 || 4 + int64_t{n} * 4 > Source.Size) {
    SetError(Error, "The data directory claims " + std::to_string(n) + " frames in " +
                        std::to_string(Source.Size) + " bytes");
    return false;
  }
  std::vector<int32_t> frames(static_cast<size_t>(n));
  const int64_t linesAt = 4 + int64_t{n} * 4;
  const auto m = static_cast<int64_t>((Source.Size - linesAt) / 8);
  std::vector<int64_t> offsets(static_cast<size_t>(m));
  if (!Source.Read(4, frames.data(), frames.size() * 4) ||
      !Source.Read(linesAt, offsets.data(), offsets.size() * 8)) {
    SetError(Error, "The data directory cannot be read");
    return false;
  }
  FLines.assign(std::max<size_t>(kInitialLines, offsets.size() + 1), 0);
  // What cannot be taken is told once, by its first case: the rest is read as far as it is sound.
  auto damage = [this](const std::string& text) {
    if (FDamage.empty()) FDamage = text;
  };
  if (const int64_t rest = (Source.Size - linesAt) % 8; rest != 0)
    damage("The data directory ends " + std::to_string(rest) + " bytes into a line offset");
  for (size_t i = 0; i < frames.size(); ++i) {
    AddFrameLocked();
    // A frame never takes lines of an earlier one, so a crafted directory cannot list more
    // lines than it stores.
    const int64_t first = std::max<int64_t>(FLineIdx, frames[i]);
    if (frames[i] != FLineIdx)
      damage("The data directory starts frame " + std::to_string(i) + " at line " +
             std::to_string(frames[i]) + ", where line " + std::to_string(FLineIdx) + " of its " +
             std::to_string(m) + " lines is next");
    const int64_t next = i + 1 < frames.size() ? int64_t{frames[i + 1]} : m;
    for (int64_t k = first; k < std::min(next, m); ++k) AddLineLocked(offsets[static_cast<size_t>(k)]);
  }
  if (FLineIdx < m)
    damage("The data directory lists " + std::to_string(m - FLineIdx) + " lines that belong to no frame");
  for (int64_t k = 0; k + 1 < m; ++k)
    if (offsets[static_cast<size_t>(k + 1)] < offsets[static_cast<size_t>(k)]) {
      damage("The data directory places line " + std::to_string(k + 1) + " before line " + std::to_string(k));
      break;
    }
  // The end of the record area, so that the last line has a length too.
  FLines[FLineIdx] = Position - HeaderSize;
  return true;
}

bool TDataDirectory::LoadFromStream(const void* Data, size_t Size, int64_t Position, int64_t HeaderSize,
                                    std::string* Error) {
  TSource source;
  source.Bytes = static_cast<const uint8_t*>(Data);
  source.Size = Data ? static_cast<int64_t>(Size) : 0;
  return Load(source, Position, HeaderSize, Error);
}

bool TDataDirectory::LoadFromFile(int Fd, int64_t Position, int64_t HeaderSize, std::string* Error) {
  struct stat st {};
  if (::fstat(Fd, &st) != 0 || Position < 0 || Position > st.st_size) {
    SetError(Error, "The data directory position lies outside the file");
    Clear();
    return false;
  }
  TSource source;
  source.Fd = Fd;
  source.Start = Position;
  source.Size = st.st_size - Position;
  return Load(source, Position, HeaderSize, Error);
}

}  // namespace vsk

#include "engine/DataDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "data/FileIO.h"
#include "engine/PhotonFile.h"

namespace vsk {

namespace {

constexpr size_t kInitialLines = 4096;
constexpr size_t kInitialFrames = 100;
// A spilling directory moves its oldest offsets out in blocks of this many once it holds two
// (1 MiB), so that it holds between one and two blocks and their room.
constexpr size_t kSpillBlock = size_t{1} << 16;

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

TDataDirectory::~TDataDirectory() {
  CloseSpillLocked();
}

void TDataDirectory::Clear() {
  std::lock_guard lock(FLock);
  ClearLocked();
}

void TDataDirectory::ClearLocked() {
  CloseSpillLocked();
  FSpilled = 0;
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
  const size_t at = static_cast<size_t>(FLineIdx) - FSpilled;
  MakeRoom(FLines, at);
  FLines[at] = Offset;
  ++FLineIdx;
  if (FSpillFd >= 0 && !FSpillStopped) SpillLocked();
}

bool TDataDirectory::SpillBeside(const std::string& File) {
  std::lock_guard lock(FLock);
  if (FSpillFd >= 0) return true;
  std::string folder = std::filesystem::path(File).parent_path().string();
  if (folder.empty()) folder = ".";
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A file system without nameless files: a named one, removed at once.
    std::string name = folder + "/.lines-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  if (fd < 0) return false;
  FSpillFd = fd;
  FSpillStopped = false;
  SpillLocked();
  return true;
}

void TDataDirectory::SpillLocked() {
  while (static_cast<size_t>(FLineIdx) - FSpilled >= 2 * kSpillBlock) {
    // A spill file that takes no more (its disk full) leaves the newer offsets in memory.
    if (!WriteAtFd(FSpillFd, static_cast<int64_t>(FSpilled * sizeof(int64_t)), FLines.data(),
                   kSpillBlock * sizeof(int64_t))) {
      FSpillStopped = true;
      return;
    }
    // Only the held offsets move; the room beyond them is zero already.
    const auto held = FLines.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(FLineIdx) - FSpilled);
    std::copy(FLines.begin() + kSpillBlock, held, FLines.begin());
    std::fill(held - kSpillBlock, held, 0);
    FSpilled += kSpillBlock;
  }
}

void TDataDirectory::CloseSpillLocked() {
  if (FSpillFd >= 0) ::close(FSpillFd);
  FSpillFd = -1;
}

bool TDataDirectory::ReadSpilledLocked(size_t First, void* To, size_t Count) const {
  const size_t bytes = Count * sizeof(int64_t);
  return ReadAtFd(FSpillFd, static_cast<int64_t>(First * sizeof(int64_t)), To, bytes) ==
         static_cast<int64_t>(bytes);
}

bool TDataDirectory::EntryLocked(size_t K, int64_t& Value) const {
  if (K >= FSpilled) {
    Value = FLines[K - FSpilled];
    return true;
  }
  return ReadSpilledLocked(K, &Value, 1);
}

void TDataDirectory::DropLinesFrom(int32_t LineCount) {
  std::lock_guard lock(FLock);
  if (LineCount < 0) LineCount = 0;
  if (LineCount >= FLineIdx) return;
  if (static_cast<size_t>(LineCount) >= FSpilled) {
    std::fill(FLines.begin() + static_cast<ptrdiff_t>(LineCount - FSpilled),
              FLines.begin() + static_cast<ptrdiff_t>(FLineIdx - FSpilled), 0);
  } else {
    // The kept lines end among the spilled ones: the held offsets start at the first line dropped.
    std::fill(FLines.begin(), FLines.end(), 0);
    FSpilled = static_cast<size_t>(LineCount);
  }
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
  int64_t offset = -1;
  return Index >= 0 && Index < FLineIdx && EntryLocked(static_cast<size_t>(Index), offset) ? offset : -1;
}

size_t TDataDirectory::OffsetCapacity() const {
  std::lock_guard lock(FLock);
  return FSpilled + FLines.size();
}

size_t TDataDirectory::HeldOffsets() const {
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
  int64_t offset = -1;
  if (!FrameLines(AFrame, first, count) || ALine < 0 || ALine >= count ||
      !EntryLocked(static_cast<size_t>(first) + ALine, offset))
    return -1;
  return offset;
}

int64_t TDataDirectory::GetLineLength(int32_t AFrame, int32_t ALine) const {
  std::lock_guard lock(FLock);
  int32_t first = 0, count = 0;
  if (!FrameLines(AFrame, first, count) || ALine < 0 || ALine >= count) return -1;
  const size_t k = static_cast<size_t>(first) + ALine;
  if (k + 1 >= FSpilled + FLines.size()) return -1;
  int64_t from = 0, to = 0;
  if (k + 1 < FSpilled) {
    // Both spilled: one read. A spilled offset that cannot be read back gives nothing to read.
    int64_t pair[2];
    if (!ReadSpilledLocked(k, pair, 2)) return 0;
    from = pair[0], to = pair[1];
  } else if (!EntryLocked(k, from) || !EntryLocked(k + 1, to)) {
    return 0;
  }
  // Offsets of a damaged file may lie farther apart than any line: nothing to read there.
  int64_t length = 0;
  if (__builtin_sub_overflow(to, from, &length) || length == INT64_MAX) return 0;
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
  uint8_t* lines = p + 4 + size_t(FFrameIdx) * 4;
  // Spilled offsets that cannot be read back stay 0.
  if (FSpilled > 0 && !ReadSpilledLocked(0, lines, FSpilled)) std::memset(lines, 0, FSpilled * 8);
  std::memcpy(lines + FSpilled * 8, FLines.data(), (size_t(FLineIdx) - FSpilled) * 8);
  return bytes;
}

int64_t TDataDirectory::SaveToFile(int Fd, int64_t Position, int& Error) const {
  std::lock_guard lock(FLock);
  Error = 0;
  int64_t written = 0;
  auto write = [&](const void* data, int64_t bytes) {
    const int64_t n = bytes > 0 ? WriteFully(Fd, Position + written, data, bytes, Error) : 0;
    written += n;
    return n == bytes;
  };
  if (!write(&FFrameIdx, 4) || !write(FFrames.data(), int64_t{FFrameIdx} * 4)) return written;
  // The spilled offsets a block at a time.
  std::vector<int64_t> block;
  for (size_t k = 0; k < FSpilled; k += kSpillBlock) {
    const size_t n = std::min(kSpillBlock, FSpilled - k);
    block.resize(n);
    if (!ReadSpilledLocked(k, block.data(), n)) {
      Error = errno != 0 ? errno : EIO;
      return written;
    }
    if (!write(block.data(), static_cast<int64_t>(n * 8))) return written;
  }
  write(FLines.data(), static_cast<int64_t>((static_cast<size_t>(FLineIdx) - FSpilled) * 8));
  return written;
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

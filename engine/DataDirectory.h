#pragma once
// The index of a per-pixel photon file: for each frame the number of its first scan line, and
// for each scan line the byte offset of its words counted from the start of the record area
// (the first byte after the header). Frame f owns the lines from its first line up to the
// first line of frame f + 1 (the last frame up to the last line); a frame can own no lines.
//
// On disk, at the end of the file (little-endian, no padding):
//   int32 N (frames) | N x int32 first line of each frame | M x int64 offset of each line
// M follows from the length of the section, which runs to the end of the file.
//
// The offsets array has room beyond the lines entered; an entry not filled yet reads 0, so the
// last line of a directory that a writer is still filling has no length yet. A loaded directory
// keeps the end of the record area after its last line, so that every line has a length.
//
// A writer adds markers while loaders of the growing file read it: every operation takes the
// directory's own lock.
//
// A writer's directory grows with every line of the run (a fast scan enters thousands of lines a
// second). Once it spills (SpillBeside), only the newest lines' offsets stay in memory: the older
// ones go to a nameless file beside the photon file and are read back from there, so that the
// memory of a long run levels off. The frames' first lines, one entry a frame, stay in memory.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vsk {

class TDataDirectory {
 public:
  TDataDirectory();
  ~TDataDirectory();
  TDataDirectory(const TDataDirectory&) = delete;
  TDataDirectory& operator=(const TDataDirectory&) = delete;

  // No frames and no lines.
  void Clear();
  // Starts a frame at the next line.
  void AddFrameMarker();
  // Enters the next line with the offset of its words.
  void AddLineMarker(int64_t Offset);
  // Forgets the lines from LineCount on, and the frames that start after the lines kept.
  void DropLinesFrom(int32_t LineCount);

  int32_t FrameCount() const;  // the frames entered
  int32_t LineCount() const;   // the lines entered
  // Lines of a frame; 0 for a frame outside 0 .. FrameCount() - 1.
  int32_t GetNumLines(int32_t AFrame) const;
  int32_t NumLines(int32_t AFrame) const { return GetNumLines(AFrame); }
  // Offset of line ALine of the frame (counted from 0 within the frame); -1 when the frame or the
  // line does not exist.
  int64_t GetLineOffset(int32_t AFrame, int32_t ALine) const;
  int64_t LineOffset(int32_t AFrame, int32_t ALine) const { return GetLineOffset(AFrame, ALine); }
  // The next entry of the offsets array minus the line's offset, plus 1 (a reader uses the whole
  // 16-bit words among that many bytes); -1 when the line does not exist or has no entry after
  // it. 0 or less: no data to read yet.
  int64_t GetLineLength(int32_t AFrame, int32_t ALine) const;
  int64_t LineLength(int32_t AFrame, int32_t ALine) const { return GetLineLength(AFrame, ALine); }
  // Offset of line Index counted over all frames; -1 for a line not entered.
  int64_t LineOffsetAt(int32_t Index) const;
  // Entries of the offsets array, filled or not.
  size_t OffsetCapacity() const;
  // Entries of the offsets array held in memory: all of them unless the directory spills.
  size_t HeldOffsets() const;
  // From now on keeps the offsets of all but the newest lines in a nameless file in the folder of
  // File; false (and every offset stays in memory) when no such file can be made there. Clear and
  // the loads end the spilling.
  bool SpillBeside(const std::string& File);

  // The directory's bytes as they are stored.
  std::vector<uint8_t> SaveToBytes() const;
  int64_t SavedSize() const;
  // Writes the stored bytes to Fd at Position piece by piece, without a copy of the whole; the
  // bytes written (SavedSize() when all went), with Error the errno of a failed write.
  int64_t SaveToFile(int Fd, int64_t Position, int& Error) const;
  // Reads a stored directory of Size bytes that began at file position Position, in a file
  // whose header is HeaderSize bytes, and keeps the end of the record area (Position -
  // HeaderSize) after the last line. First-line indices outside the offsets read give frames
  // with the lines that exist. False (with Error, and the directory empty) when the frame count
  // does not fit in the bytes. A directory loaded in part tells what it could not take in
  // Damage.
  bool LoadFromStream(const void* Data, size_t Size, int64_t Position, int64_t HeaderSize,
                      std::string* Error = nullptr);
  // Reads the directory from Position to the end of the open file fd.
  bool LoadFromFile(int Fd, int64_t Position, int64_t HeaderSize, std::string* Error = nullptr);
  // What the last load could not take: frames that start outside the stored lines or before an
  // earlier frame's, offsets that go back, a section cut inside an offset. Empty when the loaded
  // directory was whole (and for a directory a writer fills).
  std::string Damage() const;

 private:
  void ClearLocked();
  void AddFrameLocked();
  void AddLineLocked(int64_t Offset);
  // The offset entry k (filled or not, below OffsetCapacity()); false when a spilled one cannot
  // be read back.
  bool EntryLocked(size_t K, int64_t& Value) const;
  // Moves the oldest held offsets to the spill file while two spill blocks or more are held.
  void SpillLocked();
  void CloseSpillLocked();
  // Reads Count spilled entries from entry First on.
  bool ReadSpilledLocked(size_t First, void* To, size_t Count) const;
  // Index of the frame's first line and the line count; false for a frame that does not exist.
  bool FrameLines(int32_t AFrame, int32_t& First, int32_t& Count) const;
  struct TSource;
  // Replaces the directory by the stored one that Source reads.
  bool Load(const TSource& Source, int64_t Position, int64_t HeaderSize, std::string* Error);

  mutable std::mutex FLock;
  int32_t FFrameIdx = 0;
  int32_t FLineIdx = 0;
  std::vector<int32_t> FFrames;
  // The offsets from entry FSpilled on; those before it lie in the spill file, entry k at byte 8k.
  std::vector<int64_t> FLines;
  size_t FSpilled = 0;
  int FSpillFd = -1;
  bool FSpillStopped = false;  // a write to the spill file failed: the newer offsets stay held
  std::string FDamage;
};

}  // namespace vsk

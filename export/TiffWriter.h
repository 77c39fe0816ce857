#pragma once
// Little-endian TIFF files of single-channel images, one IFD with one strip per image, written
// through libtiff. The writer keeps a list of typed tag entries (one per tag number) that is
// written with every image; a tag added again replaces its value, and a tag stays in the list
// from image to image until it is replaced. Byte placement (inline values of up to four bytes,
// out-of-line values, padding, strip offsets) is libtiff's.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

struct tiff;

namespace vsk {

// TIFF field type codes.
enum TTiffFieldType : uint16_t { tftASCII = 2, tftShort = 3, tftLong = 4, tftRational = 5 };

struct TTiffRational {
  int32_t Numer = 0;
  int32_t DeNumer = 1;
};

struct TTIFFTagEntry {
  uint16_t TagID = 0;
  std::variant<std::vector<uint16_t>, std::vector<uint32_t>, std::string, std::vector<TTiffRational>> Values;

  TTiffFieldType TagType() const;
  // Number of values; for a text its bytes with the terminating zero.
  int32_t Count() const;
};

// One strip: the caller's bytes (not owned) and, once written, the file offset libtiff gave it.
struct TDataRange {
  const void* DataPtr = nullptr;
  uint64_t Len = 0;
  uint64_t Offset = 0;
};

class TTiffWriter {
 public:
  // The default tags: NewSubfileType 0, ImageWidth and ImageLength 0, BitsPerSample 32,
  // PhotometricInterpretation 1 (black is zero), StripOffsets and StripByteCounts (set per
  // image), SamplesPerPixel 1, RowsPerStrip 0, Software (the creator software), DateTime (the
  // local time now, "yyyy:mm:dd hh:nn:ss") and SampleFormat 3 (IEEE floating point).
  TTiffWriter();
  ~TTiffWriter();
  TTiffWriter(const TTiffWriter&) = delete;
  TTiffWriter& operator=(const TTiffWriter&) = delete;

  void AddShort(uint16_t tagID, uint16_t value);
  void AddLong(uint16_t tagID, uint32_t value);
  void AddLongs(uint16_t tagID, std::vector<uint32_t> values);
  void AddRational(uint16_t tagID, int32_t numer, int32_t denumer);
  // The bytes of the text as they are (UTF-8 for the texts of this program).
  void AddString(uint16_t tagID, std::string value);

  // Takes the entry of that tag number out of the list; nothing when there is none.
  void RemoveTag(uint16_t tagID);
  // Position of the entry in the tag list, -1 when there is none.
  int32_t GetIdxOfTagID(uint16_t tagID) const;
  const std::vector<TTIFFTagEntry>& TagList() const { return FTagList; }

  // A file that may grow past 4 GiB is written as BigTIFF; set before WriteHeader.
  void SetBigTIFF(bool value) { FBigTIFF = value; }
  bool BigTIFF() const { return FBigTIFF; }

  // One strip per image; the caller sizes it and fills DataPtr and Len.
  std::vector<TDataRange> Data;

  // Each raises std::runtime_error with libtiff's message when the file cannot be created or
  // written, or when a tag or strip is refused; releasing the writer closes the file then.
  void WriteHeader(const std::string& fileName);
  // The same on a file the caller created and keeps open (a temporary that it renames into
  // place); the writer works on its own duplicate of `fd`, `fileName` names it in messages.
  void WriteHeader(int fd, const std::string& fileName);
  // Appends one IFD with every entry of the tag list and the strip Data[idx].
  void WriteSingleImage(size_t idx);
  void FinishFile();
  // WriteHeader, every element of Data in order, FinishFile.
  void WriteFile(const std::string& fileName);

 private:
  void Open(int fd, const std::string& fileName);
  void Put(TTIFFTagEntry entry);
  void SetField(const TTIFFTagEntry& entry);

  std::vector<TTIFFTagEntry> FTagList;
  bool FBigTIFF = false;
  tiff* FTif = nullptr;
  std::string FFileName;
};

}  // namespace vsk

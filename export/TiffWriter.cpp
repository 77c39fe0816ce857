/*
 * Writes images as TIFF through libtiff, one directory with one raw strip per image. A tag list,
 * seeded by the constructor and edited by the caller, is replayed into libtiff for each image,
 * then come the strip bytes and the directory itself. The order of calls is WriteHeader,
 * WriteSingleImage per image, FinishFile; WriteFile runs all three. libtiff reports into a string
 * kept per thread, which Raise appends to its exception and clears, so a file has to be opened,
 * written and finished on one thread.
 */
#include "export/TiffWriter.h"

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "data/VMRObject.h"

namespace vsk {

namespace {

std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local);
  return text;
}

// libtiff reports through handlers; the writer keeps the first error of its file.
int CaptureError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* error = static_cast<std::string*>(user);
  if (error->empty()) {
    char text[512];
    // Longer messages are cut to 511 characters plus the terminating zero.
    std::vsnprintf(text, sizeof text, fmt, ap);
    *error = module != nullptr ? std::string(module) + ": " + text : std::string(text);
  }
  // A nonzero result tells libtiff that the message is dealt with, so its global handler is not
  // called as well.
  return 1;
}

int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

// The libtiff error of the open file, kept per file for the handlers above.
thread_local std::string gTiffError;

// The stored libtiff message is cleared before the throw, so that the next failure on this thread
// does not carry it again.
[[noreturn]] void Raise(const std::string& what, const std::string& fileName) {
  std::string text = what + " \"" + fileName + "\"";
  if (!gTiffError.empty()) text += ": " + gTiffError;
  gTiffError.clear();
  throw std::runtime_error(text);
}

}  // namespace

TTiffFieldType TTIFFTagEntry::TagType() const {
  // The index follows the order of the alternatives in Values; a change of that order has to be
  // made here and in SetField as well.
  switch (Values.index()) {
    case 0:
      return tftShort;
    case 1:
      return tftLong;
    case 2:
      return tftASCII;
    default:
      return tftRational;
  }
}

int32_t TTIFFTagEntry::Count() const {
  return std::visit(
      [](const auto& v) -> int32_t {
        // The decay strips const and the reference from the type of v; without it the comparison
        // with std::string would never match.
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>)
          return static_cast<int32_t>(v.size() + 1);
        else
          return static_cast<int32_t>(v.size());
      },
      Values);
}

// Width, length and rows per strip are placeholders: nothing in this class derives them from Data,
// so the caller replaces them before an image is written.
TTiffWriter::TTiffWriter() {
  const TCreatorSoftware& sw = CreatorSoftware();
  AddLong(TIFFTAG_SUBFILETYPE, 0);
  AddLong(TIFFTAG_IMAGEWIDTH, 0);
  AddLong(TIFFTAG_IMAGELENGTH, 0);
  AddShort(TIFFTAG_BITSPERSAMPLE, 32);
  AddShort(TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  AddLong(TIFFTAG_STRIPOFFSETS, 0);
  AddShort(TIFFTAG_SAMPLESPERPIXEL, 1);
  AddLong(TIFFTAG_STRIPBYTECOUNTS, 0);
  AddLong(TIFFTAG_ROWSPERSTRIP, 0);
  AddString(TIFFTAG_SOFTWARE, sw.Name + " " + sw.Version + "." + std::to_string(sw.Build));
  AddString(TIFFTAG_DATETIME, LocalTimeText());
  AddShort(TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
}

TTiffWriter::~TTiffWriter() {
  if (FTif != nullptr) TIFFClose(FTif);
}

// Removing before appending keeps one entry per tag number. A replaced entry moves to the end, so
// positions from GetIdxOfTagID do not outlast an Add call.
void TTiffWriter::Put(TTIFFTagEntry entry) {
  RemoveTag(entry.TagID);
  FTagList.push_back(std::move(entry));
}

void TTiffWriter::AddShort(uint16_t tagID, uint16_t value) {
  Put({tagID, std::vector<uint16_t>{value}});
}
void TTiffWriter::AddLong(uint16_t tagID, uint32_t value) {
  Put({tagID, std::vector<uint32_t>{value}});
}
void TTiffWriter::AddLongs(uint16_t tagID, std::vector<uint32_t> values) {
  Put({tagID, std::move(values)});
}
void TTiffWriter::AddRational(uint16_t tagID, int32_t numer, int32_t denumer) {
  Put({tagID, std::vector<TTiffRational>{{numer, denumer}}});
}
void TTiffWriter::AddString(uint16_t tagID, std::string value) {
  Put({tagID, std::move(value)});
}

void TTiffWriter::RemoveTag(uint16_t tagID) {
  const int32_t idx = GetIdxOfTagID(tagID);
  if (idx >= 0) FTagList.erase(FTagList.begin() + idx);
}

int32_t TTiffWriter::GetIdxOfTagID(uint16_t tagID) const {
  for (size_t i = 0; i < FTagList.size(); ++i)
    if (FTagList[i].TagID == tagID) return static_cast<int32_t>(i);
  return -1;
}

void TTiffWriter::WriteHeader(const std::string& fileName) {
  Open(-1, fileName);
}

void TTiffWriter::WriteHeader(int fd, const std::string& fileName) {
  // Checked here because Open takes a negative descriptor as the request to create the file by its
  // name.
  if (fd < 0) Raise("Cannot create the TIFF file", fileName);
  Open(fd, fileName);
}

void TTiffWriter::Open(int fd, const std::string& fileName) {
  // A file still open is finished before FFileName changes, so a failure names the old file and
  // the new one is not created.
  if (FTif != nullptr) FinishFile();
  FFileName = fileName;
  gTiffError.clear();
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, CaptureError, &gTiffError);
  TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreWarning, nullptr);
  // "w" creates, "l" selects little-endian and "8" the BigTIFF layout.
  const char* mode = FBigTIFF ? "wl8" : "wl";
  if (fd < 0) {
    FTif = TIFFOpenExt(fileName.c_str(), mode, options);
  } else {
    // libtiff closes the descriptor it is given; the caller's stays open for its flush.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    FTif = own < 0 ? nullptr : TIFFFdOpenExt(own, fileName.c_str(), mode, options);
    // A failed open leaves the duplicate with this code, so it is closed here; after a successful
    // one TIFFClose does it.
    if (FTif == nullptr && own >= 0) ::close(own);
  }
  TIFFOpenOptionsFree(options);
  if (FTif == nullptr) Raise("Cannot create the TIFF file", fileName);
}

// TIFFSetField is variadic, so each value is cast to the type libtiff reads for that kind of tag;
// a mismatch would not be caught by the compiler.
void TTiffWriter::SetField(const TTIFFTagEntry& entry) {
  int ok = 1;
  switch (entry.TagID) {
    case TIFFTAG_STRIPOFFSETS:
    case TIFFTAG_STRIPBYTECOUNTS:
      return;  // libtiff places the strip and writes both itself
    default:
      break;
  }
  switch (entry.Values.index()) {
    case 0: {
      const auto& v = std::get<0>(entry.Values);
      if (v.size() != 1) Raise("Tag " + std::to_string(entry.TagID) + " needs one value in", FFileName);
      ok = TIFFSetField(FTif, entry.TagID, static_cast<unsigned>(v[0]));
      break;
    }
    case 1: {
      const auto& v = std::get<1>(entry.Values);
      if (v.size() != 1) Raise("Tag " + std::to_string(entry.TagID) + " needs one value in", FFileName);
      ok = TIFFSetField(FTif, entry.TagID, static_cast<uint32_t>(v[0]));
      break;
    }
    case 2:
      ok = TIFFSetField(FTif, entry.TagID, std::get<2>(entry.Values).c_str());
      break;
    default: {
      const auto& v = std::get<3>(entry.Values);
      // The rational is handed over as a quotient, 300/1 as 300.0, so a denominator of 0 has to be
      // refused first.
      if (v.size() != 1 || v[0].DeNumer == 0)
        Raise("Tag " + std::to_string(entry.TagID) + " needs one rational in", FFileName);
      ok = TIFFSetField(FTif, entry.TagID, static_cast<double>(v[0].Numer) / v[0].DeNumer);
      break;
    }
  }
  if (ok != 1) Raise("Tag " + std::to_string(entry.TagID) + " was refused for", FFileName);
}

void TTiffWriter::WriteSingleImage(size_t idx) {
  if (FTif == nullptr) throw std::logic_error("TTiffWriter.WriteSingleImage: no file is open");
  TDataRange& strip = Data.at(idx);
  std::vector<const TTIFFTagEntry*> sorted;
  for (const TTIFFTagEntry& e : FTagList) sorted.push_back(&e);
  // Pointers are sorted rather than entries, which leaves the positions in FTagList alone while
  // libtiff gets the tags in ascending order.
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->TagID < b->TagID; });
  for (const TTIFFTagEntry* e : sorted) SetField(*e);
  // libtiff marks its default compression as set; the strips are plain and the tag list says
  // which tags the directory holds.
  if (GetIdxOfTagID(TIFFTAG_COMPRESSION) < 0) TIFFUnsetField(FTif, TIFFTAG_COMPRESSION);
  if (strip.Len > 0) {
    if (TIFFWriteRawStrip(FTif, 0, const_cast<void*>(strip.DataPtr), static_cast<tmsize_t>(strip.Len)) < 0)
      Raise("Cannot write the image data of", FFileName);
    uint64_t* offsets = nullptr;
    // The offset is read before TIFFWriteDirectory, which ends this directory and starts an empty
    // one. That is also why the whole tag list is set again for the next image.
    if (TIFFGetField(FTif, TIFFTAG_STRIPOFFSETS, &offsets) == 1 && offsets != nullptr)
      strip.Offset = offsets[0];
  }
  if (TIFFWriteDirectory(FTif) != 1) Raise("Cannot write the image directory of", FFileName);
}

void TTiffWriter::FinishFile() {
  if (FTif == nullptr) return;
  TIFF* tif = FTif;
  // The member is cleared before anything can raise, so the destructor does not close the handle a
  // second time.
  FTif = nullptr;
  TIFFFlush(tif);
  TIFFClose(tif);
  // TIFFClose returns no status; a failure while flushing or closing shows only in the stored
  // message.
  if (!gTiffError.empty()) Raise("Cannot finish the TIFF file", FFileName);
}

void TTiffWriter::WriteFile(const std::string& fileName) {
  WriteHeader(fileName);
  // When an image raises, FinishFile is not reached; the file stays open until the next
  // WriteHeader or the destructor.
  for (size_t i = 0; i < Data.size(); ++i) WriteSingleImage(i);
  FinishFile();
}

}  // namespace vsk

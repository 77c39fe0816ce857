#include "engine/SDVRLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "data/FileIO.h"
#include "devices/TCSPCInterface.h"
#include "engine/EngineThread.h"
#include "engine/ParallelLoop.h"
#include "engine/SDVRFormat.h"
#include "platform/FileRead.h"

namespace vsk {

namespace {

// The widest decay bin a file can declare: the whole decay range.
constexpr double kMaxBinWidth = 32768;

// What one worker of a parallel read reuses from line to line.
struct TLineBuffers {
  THistogramLine Line;
  std::vector<uint16_t> Words;
};

std::string FormatNumber(double Value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", Value);
  return text;
}

int64_t FileSize(int Fd) {
  struct stat st {};
  return ::fstat(Fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Counts the photon words from `i` on into a pixel's decay, up to the first word with the top
// bit set (a pixel's block or the end mark), whose index it returns (`Count` when there is
// none). A photon of a channel not chosen adds 0, so that a selection of some channels costs no
// branch per photon (with every channel chosen, `All`, the selection is not looked at); four
// words are tested at once.
template <bool All>
size_t AddPhotons(const uint16_t* W, size_t i, size_t Count, const std::array<bool, 256>& Sel,
                  uint32_t* Data) {
  auto add = [&](uint16_t w) { Data[(w >> 8) & 0x7F] += All ? 1u : Sel[w & 0xFF]; };
  for (; i + 4 <= Count; i += 4) {
    uint64_t four;
    std::memcpy(&four, W + i, sizeof four);
    if (four & 0x8000'8000'8000'8000ull) break;
    add(W[i]);
    add(W[i + 1]);
    add(W[i + 2]);
    add(W[i + 3]);
  }
  for (; i < Count && !(W[i] & 0x8000); ++i) add(W[i]);
  return i;
}

}  // namespace

TSDVRLoader::TSDVRLoader(const std::string& AFilename, TDataDirectory* ExtDataDir) : FFilename(AFilename) {
  FErrorMessage = "Unspecified Error";
  try {
    FIsValidFile = Open(ExtDataDir);
  } catch (const std::exception& e) {
    FIsValidFile = false;
    SetErrMsg("Error open file: " + ClassNameOf(e) + " " + e.what());
  }
  if (FIsValidFile) SetErrMsg("");
}

TSDVRLoader::~TSDVRLoader() {
  if (FFd >= 0) ::close(FFd);
}

bool TSDVRLoader::Fail(const std::string& Text) {
  SetErrMsg(Text);
  return false;
}

std::string TSDVRLoader::GetErrMsg() const {
  std::lock_guard lock(FErrMsgLock);
  return FErrorMessage;
}

void TSDVRLoader::SetErrMsg(const std::string& Text) {
  std::lock_guard lock(FErrMsgLock);
  FErrorMessage = Text;
}

std::string TSDVRLoader::GetDamage() const {
  std::lock_guard lock(FErrMsgLock);
  return FDamage;
}

void TSDVRLoader::NoteDamage(const std::string& Text) {
  {
    std::lock_guard lock(FErrMsgLock);
    if (!FDamage.empty()) return;
    FDamage = Text;
    FDamaged = true;
  }
  TCSPCLogOut(tsWarn, "TSDVRLoader: " + FFilename + " is damaged, its sound data are read: " + Text);
}

bool TSDVRLoader::Open(TDataDirectory* ExtDataDir) {
  FIntDataDir = std::make_unique<TDataDirectory>();
  FDataDir = ExtDataDir ? ExtDataDir : FIntDataDir.get();
  FLive = ExtDataDir != nullptr;
  FHeader = std::make_unique<THeaderEntries>(FFilename);

  // Others may go on writing the file (a running writer).
  std::string why;
  FFd = OpenRegularFile(FFilename, &why);
  if (FFd < 0) return Fail("Error open file: " + FFilename + ": " + why);
  int32_t loaded = lhCannotOpen;
  try {
    loaded = FHeader->LoadHeader(kSDVRFileMagic, false);
  } catch (const std::exception& e) {
    return Fail("Exception on load File: " + ClassNameOf(e) + " " + e.what());
  }
  FBinOffset = FHeader->Offset();
  // A header read only in part gives no place where the records begin.
  if (loaded == lhWrongMagic)
    return Fail("Error open file: " + FFilename + " is not a per-pixel photon file");
  if (loaded != lhOK) return Fail("Error open file: the header of " + FFilename + " is damaged");

  FRecordFormat = FHeader->GetEntryValueAsInt(kSDVRRecordFormat, -1, -1);
  if (FRecordFormat != 0)
    return Fail("Not supported record format (found " + std::to_string(FRecordFormat) + ", expected 0)");

  const int64_t pixX = FHeader->GetEntryValueAsInt("ImgHdr_PixX", -1, 0);
  const int64_t pixY = FHeader->GetEntryValueAsInt("ImgHdr_PixY", -1, 0);
  FPixResolution = FHeader->GetEntryValueAsFloat("ImgHdr_PixResol", -1, 0);
  FResolution = FHeader->GetEntryValueAsFloat("MeasDesc_Resolution", -1, 0);
  FSyncRate = FHeader->GetEntryValueAsFloat("TTResult_SyncRate", -1, 0);

  std::string map = FHeader->GetEntryValueAsString(kSDVRChannels, -1, "");
  std::erase_if(map, [](char c) { return c == ' ' || c == '\n' || c == '\r'; });
  for (size_t i = 0; i < FUsedChannels.size(); ++i) FUsedChannels[i] = i < map.size() && map[i] == 'V';

  if (pixX == 0 && pixY == 0) return Fail("Not an Image (Size is 0)");
  // A width without a height (its tag lost to a damaged name or index) is no image of no lines:
  // the directory's frames tell the height once it is read.
  const bool heightLost = pixX > 0 && pixY == 0 && !FLive;
  if (pixX == 0) return Fail("Not an Image (its width \"ImgHdr_PixX\" is missing)");
  // A line's pixel index has 12 bits.
  if (pixX < 0 || pixX > kSDVRMaxPixels || pixY < 0 || pixY > INT32_MAX)
    return Fail("Not an Image (Size is " + std::to_string(pixX) + " x " + std::to_string(pixY) + ")");
  FSize = {static_cast<int32_t>(pixX), static_cast<int32_t>(pixY)};

  const auto* widths = FHeader->GetEntryAs<TFloatArray>(kSDVRBinWidths, -1);
  if (!widths) return Fail("SmartBinning parameter not found in File.");
  // A photon word holds 7 bits of decay bin.
  const int64_t bins = widths->Count();
  if (bins < 1 || bins > kSDVRMaxBins)
    return Fail("Not supported number of decay bins (found " + std::to_string(bins) + ", expected 1 to " +
                std::to_string(kSDVRMaxBins) + ")");
  const std::vector<double>& values = widths->Values();
  if (static_cast<int64_t>(values.size()) != bins) return Fail("SmartBinning parameter not found in File.");
  FSmartBinLength = static_cast<int32_t>(bins);
  FBinWidths.resize(values.size());
  FBinStarts.resize(values.size());
  int32_t previous = 1, start = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    if (!std::isfinite(values[i]) || values[i] < 0 || values[i] > kMaxBinWidth)
      return Fail("SmartBinning parameter not found in File.");
    const int32_t width = values[i] == 0 ? previous : static_cast<int32_t>(std::nearbyint(values[i]));
    FBinWidths[i] = width;
    FBinStarts[i] = start;
    start += width;
    previous = width;
  }

  const int64_t size = FileSize(FFd);
  if (size < FBinOffset) return Fail("Error open file: " + FFilename + " ends inside its header");
  if (FLive) {
    FRecordEnd = size;
    return true;
  }
  const int64_t position = FHeader->GetEntryValueAsInt(kSDVRDirectoryPosition, -1, 0);
  if (position < 1 || position < FBinOffset || position > size)
    return Fail("Data directory position entry is invalid");
  std::string error;
  if (!FIntDataDir->LoadFromFile(FFd, position, FBinOffset, &error)) return Fail("Error open file: " + error);
  if (const std::string damage = FIntDataDir->Damage(); !damage.empty()) NoteDamage(damage);
  // Every line must lie in the record area, before the directory.
  const int64_t area = position - FBinOffset;
  for (int32_t k = 0, n = FIntDataDir->LineCount(); k < n; ++k) {
    const int64_t offset = FIntDataDir->LineOffsetAt(k);
    if (offset < 0 || offset > area)
      return Fail("Error open file: the data directory places line " + std::to_string(k) + " at " +
                  std::to_string(offset) + ", outside the " + std::to_string(area) + " bytes of line data");
  }
  FRecordEnd = position;
  if (!heightLost) {
    NoteFrameDamage();
  } else {
    int32_t lines = 0;
    for (int32_t f = 0, n = FIntDataDir->FrameCount(); f < n; ++f)
      lines = std::max(lines, FIntDataDir->GetNumLines(f));
    if (lines == 0) return Fail("Not an Image (its height \"ImgHdr_PixY\" is missing)");
    FSize.cy = lines;
    NoteDamage("its height \"ImgHdr_PixY\" is missing; the data directory gives " + std::to_string(lines) +
               " lines per frame");
  }
  return true;
}

void TSDVRLoader::NoteFrameDamage() {
  const int32_t frames = FIntDataDir->FrameCount();
  // Every listed line was scanned pixel by pixel within the run: a width whose lines take longer
  // than the whole run (with room for the scanner's turns) is not the width that was scanned.
  const double msPerPixel = FHeader->GetEntryValueAsFloat("ImgHdr_TimePerPixel", -1, 0);
  const double runMs = static_cast<double>(FHeader->GetEntryValueAsInt("TTResult_StopAfter", -1, 0));
  const int32_t listed = FIntDataDir->LineCount();
  const double scanMs = static_cast<double>(listed) * FSize.cx * msPerPixel;
  if (msPerPixel > 0 && runMs > 0 && scanMs > 1.25 * runMs + FSize.cx * msPerPixel) {
    NoteDamage("its " + std::to_string(listed) + " lines of " + std::to_string(FSize.cx) +
               " pixels (\"ImgHdr_PixX\") at " + FormatNumber(msPerPixel) + " ms a pixel take " +
               FormatNumber(scanMs) + " ms, longer than the run's " + FormatNumber(runMs) +
               " ms (\"TTResult_StopAfter\"): the lines hold fewer pixels");
    return;
  }
  for (int32_t f = 0; f < frames; ++f) {
    const int32_t lines = FIntDataDir->GetNumLines(f);
    // Lines below the image are never read.
    if (lines > FSize.cy) {
      NoteDamage("frame " + std::to_string(f) + " lists " + std::to_string(lines) + " lines, more than the " +
                 std::to_string(FSize.cy) + " of the image (\"ImgHdr_PixY\"); the lines beyond are not read");
      return;
    }
    // A run may stop inside its last frame; a frame it went on from holds all its lines.
    if (f + 1 < frames && lines > 0 && lines < FSize.cy) {
      NoteDamage("frame " + std::to_string(f) + " lists " + std::to_string(lines) + " of the " +
                 std::to_string(FSize.cy) +
                 " lines of the image (\"ImgHdr_PixY\"), though a frame follows it; " +
                 "its other lines read as empty");
      return;
    }
  }
}

int32_t TSDVRLoader::GetNumFrames() const {
  return FDataDir ? FDataDir->FrameCount() : 0;
}

int64_t TSDVRLoader::ReadableEnd(int64_t At) {
  int64_t end = FRecordEnd.load(std::memory_order_relaxed);
  // The file of a running writer grows; a line listed in its directory is in the file already.
  if (FLive && At > end) {
    const int64_t size = FileSize(FFd);
    if (size > end) {
      FRecordEnd.store(size, std::memory_order_relaxed);
      end = size;
    }
  }
  return end;
}

TSDVRLoader::TSelection TSDVRLoader::Selection(int32_t AChannel) {
  TSelection sel{};
  if (AChannel < 0)
    sel.fill(true);
  else if (AChannel < 256)
    sel[static_cast<size_t>(AChannel)] = true;
  return sel;
}

TSDVRLoader::TSelection TSDVRLoader::Selection(const TChannelSet& AChannels) {
  TSelection sel{};
  for (size_t i = 0; i < sel.size(); ++i) sel[i] = AChannels[i];
  return sel;
}

std::string TSDVRLoader::GetHistogramLine(const uint16_t* W, size_t Count, const TSelection& Sel,
                                          THistogramLine& Histogram) const {
  enum { mdNone, mdPhotons, mdHistogram } mode = mdNone;
  const size_t pixX = Histogram.size();
  const auto bins = static_cast<size_t>(FSmartBinLength);
  size_t p = SIZE_MAX;  // no pixel yet
  size_t i = 0;
  const bool all = std::all_of(Sel.begin(), Sel.end(), [](bool s) { return s; });
  // Pixels outside the image are skipped; the first of them is told.
  std::string outside;
  auto pixelOutside = [&] {
    if (outside.empty())
      outside =
          "pixel " + std::to_string(p) + " lies outside the " + std::to_string(pixX) + " pixels of a line";
  };
  while (i < Count) {
    const uint16_t w = W[i];
    if (w == kSDVREndOfLine) {
      if (i + 1 < Count) return std::to_string(Count - i - 1) + " words follow the end of the line";
      return outside;
    }
    if (w & 0x8000) {
      mode = (w & 0x4000) ? mdHistogram : mdPhotons;
      p = w & 0x0FFF;
      const size_t at = i;
      if (++i >= Count) return "the line ends inside the block of pixel " + std::to_string(p);
      const uint16_t c = W[i++];
      if (c == 0) {
        // The accumulated image's blocks have no channel list, only a 0x0000 word.
        if (i < Count && W[i] == 0) ++i;
        continue;
      }
      if (i + size_t{3} * c > Count)
        return "the block of pixel " + std::to_string(p) + " at word " + std::to_string(at) + " claims " +
               std::to_string(c) + " channels, more than the line's " + std::to_string(Count - i) +
               " words hold";
      const bool inImage = p < pixX;
      if (inImage) Histogram[p].NumCyclesEff = 0;
      for (uint16_t k = 0; k < c; ++k, i += 3) {
        const uint16_t channel = W[i];
        if (channel > 255)
          return "the block of pixel " + std::to_string(p) + " names channel " + std::to_string(channel);
        if (!inImage || !Sel[channel]) continue;
        const uint32_t bits = uint32_t{W[i + 1]} | uint32_t{W[i + 2]} << 16;
        float value;
        std::memcpy(&value, &bits, 4);
        Histogram[p].NumCyclesEff += value;
      }
      if (!inImage) pixelOutside();
      continue;
    }
    if (mode == mdPhotons) {
      if (p >= pixX) {
        pixelOutside();
        ++i;
        continue;
      }
      // The photons of a pixel run up to the next word with the top bit set (a pixel's block or
      // the end mark).
      i = all ? AddPhotons<true>(W, i, Count, Sel, Histogram[p].Data.data())
              : AddPhotons<false>(W, i, Count, Sel, Histogram[p].Data.data());
    } else if (mode == mdHistogram) {
      mode = mdNone;
      ++i;
      if (p >= pixX) pixelOutside();
      for (uint16_t b = 0; b < w; ++b) {
        // A block is read by position: every count is one, a saturated one (0xFFFF) too.
        if (i + 1 + bins > Count)
          return "the decays of pixel " + std::to_string(p) + " run past the end of the line";
        const uint16_t channel = W[i];
        if (channel > 255)
          return "the decays of pixel " + std::to_string(p) + " name channel " + std::to_string(channel);
        if (Sel[channel] && p < pixX) {
          uint32_t* data = Histogram[p].Data.data();
          const uint16_t* counts = W + i + 1;
          for (size_t k = 0; k < bins; ++k) data[k] += counts[k];
        }
        i += 1 + bins;
      }
    } else {
      return "word " + std::to_string(i) + " belongs to no pixel";
    }
  }
  return "the line has no end mark";
}

bool TSDVRLoader::AddLine(int32_t F, int32_t AY, const TSelection& Sel, THistogramLine& Histogram,
                          std::vector<uint16_t>& Words) {
  const int64_t offset = FDataDir->GetLineOffset(F, AY);
  const int64_t length = FDataDir->GetLineLength(F, AY);
  if (offset < 0 || length <= 0) return false;
  // Only the bytes of the record area that are there, whatever the directory says.
  const int64_t start = FBinOffset + offset;
  const int64_t end = std::min(start + length, ReadableEnd(start + length));
  const int64_t count = end > start ? (end - start) / 2 : 0;
  Words.resize(static_cast<size_t>(count));
  const int64_t read = count > 0 ? ReadAtFd(FFd, start, Words.data(), Words.size() * 2) : 0;
  std::string damage;
  if (read > 0) damage = GetHistogramLine(Words.data(), static_cast<size_t>(read / 2), Sel, Histogram);
  // A running writer's last lines may still be on their way to the file.
  if (!FLive && read < length / 2 * 2 && damage.empty()) damage = "the line ends beyond the file";
  if (!damage.empty() && !FLive)
    NoteDamage("line " + std::to_string(AY) + " of frame " + std::to_string(F) + ": " + damage);
  return true;
}

bool TSDVRLoader::ReadLineDecay(int32_t AFrame, int32_t AY, const TSelection& Sel, THistogramLine& Histogram,
                                std::vector<uint16_t>& Words) {
  Histogram.clear();
  if (!FIsValidFile) return false;
  const int32_t frames = GetNumFrames();
  if (AFrame >= frames) return Fail("Illegal Frame number");
  if (AY < 0 || AY >= FSize.cy) return Fail("Illegal line number");
  Histogram.assign(static_cast<size_t>(FSize.cx), THistogram{});
  if (frames <= 1 && AFrame < 0) AFrame = 0;
  if (AFrame >= 0) return AddLine(AFrame, AY, Sel, Histogram, Words) || Fail("Line not found");
  bool found = false;
  for (int32_t f = 0; f < frames; ++f) found |= AddLine(f, AY, Sel, Histogram, Words);
  return found;
}

bool TSDVRLoader::GetLineDecay(int32_t AFrame, int32_t AY, int32_t AChannel, THistogramLine& Histogram) {
  std::vector<uint16_t> words;
  return ReadLineDecay(AFrame, AY, Selection(AChannel), Histogram, words);
}

bool TSDVRLoader::GetLineDecay(int32_t AFrame, int32_t AY, const TChannelSet& AChannels,
                               THistogramLine& Histogram) {
  std::vector<uint16_t> words;
  return ReadLineDecay(AFrame, AY, Selection(AChannels), Histogram, words);
}

bool TSDVRLoader::GetLineDecay(int32_t AFrame, int32_t AY, const TChannelSet& AChannels,
                               THistogramLine& Histogram, std::vector<uint16_t>& Words) {
  return ReadLineDecay(AFrame, AY, Selection(AChannels), Histogram, Words);
}

int32_t TSDVRLoader::LinesToRead(int32_t AFrame) const {
  const int32_t frames = GetNumFrames();
  int32_t lines = 0;
  if (AFrame >= 0 || frames <= 1)
    lines = FDataDir->GetNumLines(std::max(AFrame, 0));
  else
    for (int32_t f = 0; f < frames; ++f) lines = std::max(lines, FDataDir->GetNumLines(f));
  return std::min(lines, FSize.cy);
}

bool TSDVRLoader::GetImageDecay(int32_t AFrame, int32_t AChannel, THistogramPicture& Histogram) {
  Histogram.clear();
  if (!FIsValidFile) return false;
  if (AFrame >= GetNumFrames()) return Fail("Illegal Frame number");
  const std::string noMemory = "Not enough memory for the decays of " + std::to_string(FSize.cx) + " x " +
                               std::to_string(FSize.cy) + " pixels of " + FFilename;
  // An image larger than the machine's memory (a height raised in a damaged file) is not tried.
  const double bytes = static_cast<double>(FSize.cx) * FSize.cy * sizeof(THistogram);
  if (bytes > static_cast<double>(::sysconf(_SC_PHYS_PAGES)) * static_cast<double>(::sysconf(_SC_PAGESIZE)))
    return Fail(noMemory);
  try {
    // The columns are zeroed in parallel: for a large image, touching the memory for the first
    // time takes longer than reading the file.
    Histogram.resize(static_cast<size_t>(FSize.cx));
    ParallelFor(FSize.cx, [&](int64_t x, int32_t) {
      Histogram[static_cast<size_t>(x)] = THistogramLine(static_cast<size_t>(FSize.cy));
    });
  } catch (const std::bad_alloc&) {
    Histogram.clear();
    return Fail(noMemory);
  }
  // Lines the directory does not list have no data and stay zero.
  const int32_t lines = LinesToRead(AFrame);
  if (AFrame >= 0 && lines < FSize.cy) SetErrMsg("Line not found");
  const TSelection sel = Selection(AChannel);
  std::vector<TLineBuffers> buffers(static_cast<size_t>(ParallelWorkers(lines)));
  ParallelFor(lines, [&](int64_t y, int32_t slot) {
    TLineBuffers& b = buffers[static_cast<size_t>(slot)];
    THistogramLine& line = b.Line;
    if (!ReadLineDecay(AFrame, static_cast<int32_t>(y), sel, line, b.Words)) return;
    for (size_t x = 0; x < line.size(); ++x) Histogram[x][static_cast<size_t>(y)].Data = line[x].Data;
  });
  return true;
}

bool TSDVRLoader::GetOverallDecay(int32_t AFrame, int32_t AChannel, THistogram64& Histogram) {
  if (!FIsValidFile) return false;
  if (AFrame >= GetNumFrames()) return Fail("Illegal Frame number");
  const int32_t lines = LinesToRead(AFrame);
  const auto workers = static_cast<size_t>(ParallelWorkers(lines));
  const TSelection sel = Selection(AChannel);
  std::vector<TLineBuffers> buffers(workers);
  std::vector<THistogram64> sums(workers, THistogram64{});
  ParallelFor(lines, [&](int64_t y, int32_t slot) {
    TLineBuffers& b = buffers[static_cast<size_t>(slot)];
    const THistogramLine& line = b.Line;
    if (!ReadLineDecay(AFrame, static_cast<int32_t>(y), sel, b.Line, b.Words)) return;
    THistogram64& sum = sums[static_cast<size_t>(slot)];
    for (const THistogram& pixel : line)
      for (size_t k = 0; k < sum.size(); ++k) sum[k] += pixel.Data[k];
  });
  Histogram.fill(0);
  for (const THistogram64& sum : sums)
    for (size_t k = 0; k < sum.size(); ++k) Histogram[k] += sum[k];
  return true;
}

const TBitmap32* TSDVRLoader::GetPreviewBitmap() {
  std::lock_guard lock(FFileLock);
  if (FPreviewMade) return FPreview.get();
  FPreviewMade = true;
  const auto* blob = FHeader ? FHeader->GetEntryAs<TBinaryBlob>(kSDVRPrevImage, -1) : nullptr;
  if (!blob) {
    SetErrMsg("Preview not found");
    return nullptr;
  }
  const std::vector<uint8_t>& bytes = blob->Bytes();
  if (bytes.size() < static_cast<size_t>(kSDVRPreviewBytes)) {
    SetErrMsg("Preview has illegal size");
    return nullptr;
  }
  FPreview = std::make_unique<TBitmap32>(kSDVRPreviewSize, kSDVRPreviewSize);
  std::memcpy(FPreview->Bits(), bytes.data(), kSDVRPreviewBytes);
  // The fourth byte is unused in the file; the picture is opaque.
  for (int32_t y = 0; y < kSDVRPreviewSize; ++y)
    for (int32_t x = 0; x < kSDVRPreviewSize; ++x)
      FPreview->SetPixel(x, y, FPreview->Pixel(x, y) | 0xFF000000u);
  return FPreview.get();
}

TCRCStatus TSDVRLoader::GetCRCStatus() {
  std::lock_guard lock(FFileLock);
  if (FCRCStatus == csUnknown && FBinOffset > 0 && FFd >= 0) FCRCStatus = CheckHeaderSeal(FFd, FBinOffset);
  return FCRCStatus;
}

void InstallSDVRLoader() {
  SetSDVRLoaderFactory([](const std::string& fileName) -> std::unique_ptr<ISDVRLoader> {
    return std::make_unique<TSDVRLoader>(fileName);
  });
}

namespace {
// The data objects open per-pixel files with this loader from the start.
const bool kLoaderInstalled = (InstallSDVRLoader(), true);
}  // namespace

}  // namespace vsk

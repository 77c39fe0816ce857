#include "export/HDF5Exporter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

#include "data/FileIO.h"
#include "data/HeaderEntries.h"
#include "data/TextFormats.h"
#include "data/VMRCatalog.h"
#include "data/VMRObject.h"
#include "data/VMRRawDataFile.h"
#include "export/HDF5Writer.h"
#include "export/OMETiffExporter.h"
#include "foundation/Logging.h"
#include "platform/AtomicFile.h"

namespace vsk {

using namespace hdf5;
namespace fs = std::filesystem;

namespace {

constexpr const char* kFormatName = "Photon-HDF5";
constexpr const char* kFormatVersion = "0.5";
constexpr const char* kFormatURL = "https://photon-hdf5.readthedocs.io/en/0.5/";

// The description the format gives each of its fields, which a file carries as the field's
// "TITLE" attribute: the texts of the format's field table, word for word (MIT licence, see
// tests/export/photon_hdf5_fields/LICENSE.txt).
const std::map<std::string, std::string, std::less<>>& FieldDescriptions() {
  static const std::map<std::string, std::string, std::less<>> kDescriptions = {
      {"/", "A file format for photon-counting detector based single-molecule spectroscopy experiments."},
      {"/description", "A user-defined comment describing the data file."},
      {"/acquisition_duration", "Measurement duration in seconds."},
      {"/photon_data", "Group containing arrays of photon-data."},
      {"/photon_data/timestamps",
       "Array of photon timestamps. Units specified in timestamps_units (defined in timestamps_specs/)."},
      {"/photon_data/detectors", "Array of pixel IDs for each timestamp."},
      {"/photon_data/nanotimes",
       "TCSPC photon arrival time (nanotimes). Units and other specifications are in nanotimes_specs group."},
      {"/photon_data/timestamps_specs", "Specifications for timestamps."},
      {"/photon_data/timestamps_specs/timestamps_unit", "Value of 1-unit timestamp-increment in seconds."},
      {"/photon_data/nanotimes_specs", "Group for nanotime-specific data."},
      {"/photon_data/nanotimes_specs/tcspc_unit",
       "Value of 1-unit nanotime-increment in seconds (TCSPC bin size)."},
      {"/photon_data/nanotimes_specs/tcspc_num_bins", "Number of TCSPC bins."},
      {"/photon_data/nanotimes_specs/tcspc_range", "TCSPC full-scale range in seconds."},
      {"/photon_data/measurement_specs",
       "Metadata necessary for interpretation of the particular type of measurement."},
      {"/photon_data/measurement_specs/measurement_type", "Name of the measurement the data represents."},
      {"/photon_data/measurement_specs/alex_period",
       "Period of laser alternation in us-ALEX measurements in timestamps units (defined in "
       "timestamps_specs/)."},
      {"/photon_data/measurement_specs/laser_repetition_rate",
       "Repetition rate of the pulsed excitation laser (in Hertz)."},
      {"/photon_data/measurement_specs/alex_offset",
       "Time offset (in timestamps unit) to apply to timestamps to obtain a properly aligned alternation "
       "histogram."},
      {"/photon_data/measurement_specs/detectors_specs",
       "Mapping between the pixel IDs and the detection channels."},
      {"/setup", "Information about the experimental setup."},
      {"/setup/num_pixels", "Total number of detector pixels."},
      {"/setup/num_spots", "Number of excitation (or detection) \"spots\" in the sample."},
      {"/setup/num_spectral_ch", "Number of distinct spectral bands which are acquired."},
      {"/setup/num_polarization_ch", "Number of distinct polarization states which are acquired."},
      {"/setup/num_split_ch",
       "Number of distinct detection channels detecting the same spectral band and polarization. This value "
       "is "
       "> 1 when using a non-polarizing beam splitter."},
      {"/setup/modulated_excitation",
       "True (i.e. 1) if there is any form of excitation modulation of excitation wavelength (as in us-ALEX "
       "or "
       "PAX) or polarization. This field is also True for pulse-interleaved excitation (PIE) or ns-ALEX "
       "measurements."},
      {"/setup/excitation_alternated",
       "New in version 0.5. Indicates whether each excitation source is alternated (True, or 1) or not "
       "alternated (False, or 0)."},
      {"/setup/lifetime",
       "True (i.e. 1) if the measurement includes a nanotimes array of photon arrival times with respect to "
       "a "
       "laser pulse (as in TCSPC measurements)."},
      {"/setup/excitation_wavelengths",
       "List of excitation wavelengths (center wavelength if broad-band) in increasing order (unit: meter)."},
      {"/setup/excitation_cw",
       "For each excitation source, this field indicates whether excitation is continuous wave (CW), True "
       "(i.e. "
       "1), or pulsed, False (i.e. 0)."},
      {"/setup/laser_repetition_rates",
       "Repetition rates in Hz for each laser. CW lasers have a value of 0."},
      {"/sample", "Information about the measured sample."},
      {"/sample/num_dyes", "Number of different dyes present in the samples."},
      {"/sample/dye_names", "String containing a comma-separated list of dye or fluorophore names."},
      {"/sample/buffer_name", "A descriptive name for the buffer."},
      {"/sample/sample_name", "A descriptive name for the sample."},
      {"/identity", "Information about the Photon-HDF5 data file."},
      {"/identity/filename",
       "Original file name of the current Photon-HDF5 file (i.e. file name at creation time)."},
      {"/identity/filename_full",
       "Original file name (with full path) of the current Photon-HDF5 file (i.e. full file name at creation "
       "time)."},
      {"/identity/creation_time", "Creation time of the current Photon-HDF5 file."},
      {"/identity/software", "Name of the software used to create the current Photon-HDF5 file."},
      {"/identity/software_version", "Version of the software used to create current the Photon-HDF5 file."},
      {"/identity/format_name", "Name of the file format."},
      {"/identity/format_version", "Version for the Photon-HDF5 format."},
      {"/identity/format_url", "Official URL for the Photon-HDF5 format."},
      {"/provenance", "Information about the original data file."},
      {"/provenance/filename", "File name of the original data file before conversion to Photon-HDF5."},
      {"/provenance/filename_full",
       "File name (with full path) of the original data file before conversion to Photon-HDF5."},
      {"/provenance/creation_time", "Creation time of the original data file."},
      {"/provenance/modification_time", "Time of last modification of the original data file."},
      {"/provenance/software", "Software used to save the original data file."},
      {"/provenance/software_version", "Version of the software used to save the original data file."},
  };
  return kDescriptions;
}

// The same for the numbered fields, by the name before their number. The texts hold the number
// as the table writes it: {NTH} an ordinal word, {NW} the number, {DA} the channel's role in a
// two-colour FRET run, and between "!!" marks what holds only where {DA} has a value.
const std::map<std::string, std::string, std::less<>>& NumberedFieldDescriptions() {
  static const std::map<std::string, std::string, std::less<>> kDescriptions = {
      {"/photon_data/measurement_specs/alex_excitation_period",
       "Values pair (start-stop range, in timestamps units) identifying photons in the excitation period of "
       "wavelength {NW}."},
      {"/photon_data/measurement_specs/detectors_specs/spectral_ch",
       "Pixel IDs for the {NTH} spectral channel!! (i.e. {DA} in a 2-color smFRET measurement)!!."},
      {"/photon_data/measurement_specs/detectors_specs/polarization_ch",
       "Pixel IDs for the {NTH} polarization channel."},
      {"/photon_data/measurement_specs/detectors_specs/split_ch",
       "Pixel IDs for the {NTH} channel split through a non-polarizing beam splitter."},
  };
  return kDescriptions;
}

std::string Ordinal(int64_t n) {
  static const char* const kWords[] = {"first", "second",  "third",  "fourth", "fifth",
                                       "sixth", "seventh", "eighth", "ninth",  "tenth"};
  if (n >= 1 && n <= 10) return kWords[n - 1];
  const int64_t tens = n % 100, ones = n % 10;
  const char* suffix = tens >= 10 && tens <= 20 ? "th"
                       : ones == 1              ? "st"
                       : ones == 2              ? "nd"
                       : ones == 3              ? "rd"
                                                : "th";
  return std::to_string(n) + suffix;
}

void ReplaceAll(std::string& text, std::string_view from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The description of a field: a name of the table, or a numbered one (channels, excitation
// periods) by its number; empty for a name the format does not know.
std::string FieldTitle(const std::string& path) {
  if (const auto it = FieldDescriptions().find(path); it != FieldDescriptions().end()) return it->second;
  const size_t digits = path.find_last_not_of("0123456789") + 1;
  if (digits == path.size() || path.size() - digits > 6 || path[digits] == '0') return {};
  const auto& numbered = NumberedFieldDescriptions();
  const auto it = numbered.find(std::string_view(path).substr(0, digits));
  if (it == numbered.end()) return {};
  const int64_t n = std::stoll(path.substr(digits));
  const char* role = n == 1 ? "donor" : n == 2 ? "acceptor" : nullptr;
  std::string text = it->second;
  if (const size_t open = text.find("!!"); open != std::string::npos) {
    const size_t close = text.find("!!", open + 2);
    if (close != std::string::npos) {
      const std::string optional = text.substr(open + 2, close - open - 2);
      text.replace(open, close + 2 - open,
                   role || optional.find("{DA}") == std::string::npos ? optional : "");
    }
  }
  ReplaceAll(text, "{NTH}", Ordinal(n));
  ReplaceAll(text, "{NW}", std::to_string(n));
  ReplaceAll(text, "{DA}", role ? role : "");
  return text;
}

// The debugger channel of the exports: standard error and the program log at debug level.
void DebugOutput(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  LogDebug(GUILogSource(), line);
}

// "yyyy-mm-dd hh:nn:ss" of a date-time (days since 1899-12-30).
std::string FormatCreationTime(double dateTime) {
  if (!std::isfinite(dateTime) || std::fabs(dateTime) > 3.0e6) dateTime = 0;
  double dayPart = std::floor(dateTime);
  int64_t secs = std::llround((dateTime - dayPart) * 86400.0);
  if (secs >= 86400) {
    secs -= 86400;
    dayPart += 1;
  }
  // Civil date from days since 1970-01-01 (the proleptic Gregorian calendar).
  int64_t z = static_cast<int64_t>(dayPart) - 25569 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char text[96];
  std::snprintf(text, sizeof text,
                "%04" PRId64 "-%02" PRId64 "-%02" PRId64 " %02" PRId64 ":%02" PRId64 ":%02" PRId64, year,
                month, day, secs / 3600, secs / 60 % 60, secs % 60);
  return text;
}

std::string RecTypeText(int64_t recType) {
  char text[32];
  std::snprintf(text, sizeof text, "%08" PRIX64, static_cast<uint64_t>(recType));
  return std::string("unknown Record type: $") + text;
}

}  // namespace

THDF5Exporter::THDF5Exporter() = default;
THDF5Exporter::~THDF5Exporter() = default;

void THDF5Exporter::ClearPhotons() {
  FCurrPhotonIdx = 0;
  FTimeStamps.Free();
  FDetectors.Free();
  FNanoTimes.Free();
}

// --- extraction ---------------------------------------------------------------------------

namespace {

// The decoders keep the photon index and the array pointers in locals: the byte stores into the
// detector array could alias anything else, which would reload them for every record. Each
// returns the photons it stored from `times[0]` on; `nanos` may be null (a T2 export has none).
// T2: sync events and markers carry no photon, an overflow advances the time.
size_t DecodeT2(std::span<const uint32_t> records, int64_t& oflCorrection, int64_t* times, uint16_t* nanos,
                uint8_t* dets) {
  int64_t ofl = oflCorrection;
  size_t idx = 0;
  for (const uint32_t rec : records) {
    const uint32_t time = rec & 0x1FFFFFFu;
    const uint32_t channel = (rec >> 25) & 0x3Fu;
    if (rec & 0x80000000u) {
      if (channel == 63) ofl += int64_t{33554432} * (time == 0 ? 1 : time);
      continue;
    }
    times[idx] = ofl + time;
    if (nanos) nanos[idx] = 0;
    dets[idx] = static_cast<uint8_t>(channel + 1);
    ++idx;
  }
  oflCorrection = ofl;
  return idx;
}

size_t DecodeT3(std::span<const uint32_t> records, int64_t& oflCorrection, int64_t* times, uint16_t* nanos,
                uint8_t* dets) {
  int64_t ofl = oflCorrection;
  size_t idx = 0;
  for (const uint32_t rec : records) {
    const uint32_t nsync = rec & 0x3FFu;
    if (rec & 0x80000000u) {
      if (((rec >> 25) & 0x3Fu) == 63) ofl += int64_t{1024} * (nsync == 0 ? 1 : nsync);
      continue;  // markers carry no photon
    }
    times[idx] = ofl + nsync;
    nanos[idx] = static_cast<uint16_t>((rec >> 10) & 0x7FFFu);
    dets[idx] = static_cast<uint8_t>((rec >> 25) + 1);
    ++idx;
  }
  oflCorrection = ofl;
  return idx;
}

// Decoded photons of one block of records on their way to the writer: their arrays, where the
// first of them goes among all photons and how many there are.
struct TPhotonBlock {
  std::unique_ptr<int64_t[]> Times;
  std::unique_ptr<uint8_t[]> Detectors;
  std::unique_ptr<uint16_t[]> NanoTimes;  // null for T2
  int64_t FirstPhoton = 0;
  size_t Photons = 0;
};

// The blocks between the decoding threads and the one thread that writes: a fixed set passed
// back and forth, so the memory stays the same whatever the size of the file. A buffered write
// holds the file's lock while it copies into the page cache; with one writer no thread waits on
// it, and the decoders keep their processors.
class TPhotonPipe {
 public:
  TPhotonPipe(size_t blocks, size_t records, bool t3, size_t producers) : FProducers(producers) {
    FBlocks.resize(blocks);
    for (TPhotonBlock& b : FBlocks) {
      b.Times.reset(new int64_t[records]);
      b.Detectors.reset(new uint8_t[records]);
      if (t3) b.NanoTimes.reset(new uint16_t[records]);
      FEmpty.push_back(&b);
    }
  }

  // A block to decode into; null once the pipe is stopped.
  TPhotonBlock* TakeEmpty() {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [this] { return FStopped || !FEmpty.empty(); });
    if (FStopped) return nullptr;
    TPhotonBlock* b = FEmpty.back();
    FEmpty.pop_back();
    return b;
  }
  void PassFull(TPhotonBlock* b) {
    Change([&] { FFull.push_back(b); });
  }
  // The next block to write; null once every producer is done and all is written, or stopped.
  TPhotonBlock* TakeFull() {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [this] { return FStopped || !FFull.empty() || FProducers == 0; });
    if (FStopped || FFull.empty()) return nullptr;
    TPhotonBlock* b = FFull.front();
    FFull.pop_front();
    return b;
  }
  void GiveBack(TPhotonBlock* b) {
    Change([&] { FEmpty.push_back(b); });
  }
  void ProducerDone() {
    Change([&] { --FProducers; });
  }
  // Ends the export early (a failed read or write): every wait returns at once.
  void Stop() {
    Change([&] { FStopped = true; });
  }

 private:
  std::vector<TPhotonBlock> FBlocks;
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::vector<TPhotonBlock*> FEmpty;
  std::deque<TPhotonBlock*> FFull;
  size_t FProducers;
  bool FStopped = false;

  template <typename F>
  void Change(F&& change) {
    {
      std::lock_guard lock(FMutex);
      change();
    }
    FChanged.notify_all();
  }
};

// Writes `size` bytes at `offset` and has the system start putting them on the disk at once: the
// disk then works while the next blocks are decoded, and the closing flush waits only for the
// last of them instead of for the whole file.
bool WriteAndStartFlush(int fd, int64_t offset, const void* data, size_t size) {
  if (!WriteAtFd(fd, offset, data, size)) return false;
#ifdef __linux__
  if (::sync_file_range(fd, offset, static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE) != 0 &&
      errno != ENOSYS && errno != EINVAL && errno != ESPIPE)
    return false;
#endif
  return true;
}

// Allocates the first `bytes` of the file at `path` on the disk; the reason it cannot, or empty.
// The file grows to that size at most, which stays below the end of a file holding that many
// bytes of photons, so the finished file is the same. A file system that cannot allocate ahead
// counts as having the space.
std::string ReserveSpace(const std::string& path, int64_t bytes) {
#ifdef __linux__
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::strerror(errno);
  const int result = bytes > 0 ? ::fallocate(fd, 0, 0, bytes) : 0;
  const int error = errno;
  ::close(fd);
  if (result != 0 && (error == ENOSPC || error == EFBIG || error == EDQUOT)) return std::strerror(error);
#else
  (void)path;
  (void)bytes;
#endif
  return {};
}

}  // namespace

void THDF5Exporter::ProcessGVT2(std::span<const uint32_t> records) {
  FCurrPhotonIdx += static_cast<int32_t>(DecodeT2(records, FOflCorrection, FTimeStamps.data() + Count(),
                                                  FNanoTimes.data() + Count(), FDetectors.data() + Count()));
}

void THDF5Exporter::ProcessGVT3(std::span<const uint32_t> records) {
  FCurrPhotonIdx += static_cast<int32_t>(DecodeT3(records, FOflCorrection, FTimeStamps.data() + Count(),
                                                  FNanoTimes.data() + Count(), FDetectors.data() + Count()));
}

bool THDF5Exporter::OpenRecords(int64_t& recType, TRecordSource& source) {
  recType = 0;
  FDamage.clear();
  FWJF->GetParameterAsInt("TTResultFormat_TTTRRecType", recType);
  if (recType != kRecTypeT2 && recType != kRecTypeT3) {
    FLastError = RecTypeText(recType);
    return false;
  }
  std::string error;
  if (!source.Open(*FWJF, error)) {
    FLastError = "THDF5Exporter.ExtractPhotonData: " + error;
    return false;
  }
  FDamage = source.Damage;
  if (source.Records > std::numeric_limits<int32_t>::max()) {
    FLastError = "THDF5Exporter.ExtractPhotonData: The raw file holds " + std::to_string(source.Records) +
                 " records, more than one export can hold (2147483647 photons).";
    return false;
  }
  return true;
}

bool THDF5Exporter::ExtractPhotonData(int64_t& recType) {
  recType = 0;
  if (!FWJF) return false;
  ClearPhotons();
  FOflCorrection = 0;
  TRecordSource source;
  if (!OpenRecords(recType, source)) return false;
  const size_t n = static_cast<size_t>(source.Records);
  if (!FTimeStamps.Allocate(n) || !FDetectors.Allocate(n) || !FNanoTimes.Allocate(n)) {
    ClearPhotons();
    FLastError = "THDF5Exporter.ExtractPhotonData: Not enough memory for " + std::to_string(n) + " photons.";
    return false;
  }
  const bool t2 = recType == kRecTypeT2;
  TSegment all;
  all.Count = source.Records;
  const size_t bufferRecords = std::max<size_t>(1, std::min(n, kReadBlockBytes / 4));
  std::unique_ptr<uint32_t[]> buffer(new uint32_t[bufferRecords]);
  const std::string error =
      ReadRange(source, all, buffer.get(), bufferRecords, [&](std::span<const uint32_t> block) {
        if (t2)
          ProcessGVT2(block);
        else
          ProcessGVT3(block);
        return true;
      });
  if (!error.empty()) {
    FLastError = error;
    ClearPhotons();
    return false;
  }
  return true;
}

void THDF5Exporter::CountPhotons(std::span<const uint32_t> records, bool t2, TSegment& segment) {
  // A photon is any record without the special flag, in both formats; its channel is the
  // detector's. An overflow is a special record of channel 63 (the top seven bits set). No
  // branch per record: the flags only feed sums and a mask.
  uint64_t mask = 0;
  int64_t photons = 0, ofl = 0;
  const uint32_t fieldMask = t2 ? 0x1FFFFFFu : 0x3FFu;
  const int64_t step = t2 ? 33554432 : 1024;
  for (const uint32_t rec : records) {
    const uint64_t photon = (rec >> 31) ^ 1u;
    photons += static_cast<int64_t>(photon);
    mask |= photon << ((rec >> 25) & 0x3Fu);
    const uint32_t field = rec & fieldMask;
    ofl += static_cast<int64_t>((rec >> 25) == 0x7Fu) * step * (field == 0 ? 1 : field);
  }
  segment.Photons += photons;
  segment.ChannelMask |= mask;
  segment.OflDelta += ofl;
}

std::string THDF5Exporter::ReadRange(const TRecordSource& source, const TSegment& segment, uint32_t* buffer,
                                     size_t bufferRecords,
                                     const std::function<bool(std::span<const uint32_t>)>& fn) {
  int64_t pos = source.Offset + segment.First * 4;
  int64_t remaining = segment.Count;
  while (remaining > 0) {
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(remaining, static_cast<int64_t>(bufferRecords)));
    const int64_t got = source.File.ReadAt(pos, buffer, want * 4);
    if (got < 0) return "THDF5Exporter.ExtractPhotonData: Reading " + source.Path + " failed.";
    const size_t whole = static_cast<size_t>(got) / 4;
    if (whole == 0) break;
    if (!fn(std::span<const uint32_t>(buffer, whole))) return {};
    remaining -= static_cast<int64_t>(whole);
    pos += static_cast<int64_t>(whole) * 4;
  }
  return {};
}

std::vector<THDF5Exporter::TSegment> THDF5Exporter::SplitRecords(int64_t records) {
  // Large files are read, decoded and written by a few threads side by side, each on its own
  // part of the records, so that the decoding of one part overlaps the writes of another.
  constexpr int64_t kMinSegmentRecords = int64_t{1} << 22;
  const int64_t threads = std::clamp<int64_t>(std::thread::hardware_concurrency(), 1, 4);
  const int64_t count = std::clamp<int64_t>(records / kMinSegmentRecords, 1, threads);
  std::vector<TSegment> segments(static_cast<size_t>(count));
  const int64_t each = records / count;
  for (int64_t i = 0; i < count; ++i) {
    segments[static_cast<size_t>(i)].First = i * each;
    segments[static_cast<size_t>(i)].Count = i + 1 < count ? each : records - i * each;
  }
  return segments;
}

void THDF5Exporter::RunSegments(std::vector<TSegment>& segments, const std::function<void(TSegment&)>& body) {
  std::vector<std::thread> helpers;
  for (size_t i = 1; i < segments.size(); ++i) helpers.emplace_back([&, i] { body(segments[i]); });
  body(segments[0]);
  for (std::thread& t : helpers) t.join();
}

// --- device information -----------------------------------------------------------------

std::vector<pugi::xml_node> THDF5Exporter::GetChildNodesByName(const std::vector<pugi::xml_node>& nodes,
                                                               std::string_view text) {
  return vsk::GetChildNodesByName(nodes, text);
}

pugi::xml_node THDF5Exporter::SearchChildNode(pugi::xml_node parent, std::string_view text, int32_t index) {
  return vsk::SearchChildNode(ChildElements(parent), text, "DBFieldName", index);
}

bool THDF5Exporter::ReadDeviceInfo(TDeviceInfo& info) {
  std::string xml;
  if (!FWJF->GetParameterAsString("VMRDevice", xml, -1, true)) return true;
  info.Present = true;
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_string(xml.c_str());
  if (!parsed) {
    FLastError = std::string("THDF5Exporter.WritePhotonGroup: The device information is no valid XML: ") +
                 parsed.description();
    return false;
  }
  std::vector<pugi::xml_node> devices;
  for (pugi::xml_node d : doc.document_element().children("Device")) devices.push_back(d);
  const std::vector<pugi::xml_node> sources = GetChildNodesByName(devices, "VUXD");
  if (sources.empty()) return true;
  // A missing field leaves its value 0; a value that is no integer ends the export.
  const struct {
    const char* Field;
    int64_t* Value;
  } fields[] = {{"Frequency", &info.Frequency}, {"AlexPeriod", &info.AlexPeriod}};
  for (const auto& f : fields) {
    const pugi::xml_node node = SearchChildNode(sources.front(), f.Field, 0);
    if (!node) continue;
    const std::string value = node.attribute("Value").as_string();
    if (!TryStrToInt64(value, *f.Value)) {
      FLastError = "THDF5Exporter.WritePhotonGroup: '" + value + "' is not a valid integer value.";
      return false;
    }
  }
  return true;
}

// --- writing ------------------------------------------------------------------------------

bool THDF5Exporter::WriterOk() const {
  return FHDF5Writer->LastError().empty();
}

void THDF5Exporter::WriteString(hid_t loc, const std::string& path, const std::string& utf8) {
  // The program's texts are UTF-8, and so are the file's.
  FHDF5Writer->AddTextDataSet(loc, path, utf8);
}

void THDF5Exporter::WriteInt64(hid_t loc, const std::string& path, int64_t value) {
  const long long v = value;
  FHDF5Writer->AddDataSet(loc, HDF5().H5T_STD_I64LE, HDF5().H5T_NATIVE_LLONG, {}, path, &v);
}

void THDF5Exporter::WriteInt32(hid_t loc, const std::string& path, int32_t value) {
  const int v = value;
  FHDF5Writer->AddDataSet(loc, HDF5().H5T_STD_I32LE, HDF5().H5T_NATIVE_INT, {}, path, &v);
}

void THDF5Exporter::WriteDouble(hid_t loc, const std::string& path, double value) {
  FHDF5Writer->AddDataSet(loc, HDF5().H5T_IEEE_F64LE, HDF5().H5T_NATIVE_DOUBLE, {}, path, &value);
}

void THDF5Exporter::WriteBool(hid_t loc, const std::string& path, bool value) {
  // The library's Boolean is one byte or a machine word, depending on how it was built; a
  // little-endian word holding 0 or 1 serves every size.
  const uint64_t v = value ? 1 : 0;
  const hid_t type = HDF5().H5T_NATIVE_HBOOL;
  if (HDF5().H5Tget_size(type) > sizeof v) return;
  FHDF5Writer->AddDataSet(loc, type, type, {}, path, &v);
}

void THDF5Exporter::WriteDoubles(hid_t loc, const std::string& path, const std::vector<double>& values) {
  const hsize_t dims[] = {values.size()};
  FHDF5Writer->AddDataSet(loc, HDF5().H5T_IEEE_F64LE, HDF5().H5T_NATIVE_DOUBLE, dims, path, values.data());
}

void THDF5Exporter::WriteBools(hid_t loc, const std::string& path, const std::vector<uint8_t>& values) {
  // An array of the library's Boolean only where it is one byte, as in every release since 1.10.
  const hid_t type = HDF5().H5T_NATIVE_HBOOL;
  if (HDF5().H5Tget_size(type) != 1) return;
  const hsize_t dims[] = {values.size()};
  FHDF5Writer->AddDataSet(loc, type, type, dims, path, values.data());
}

bool THDF5Exporter::WriteRootLvlProps(hid_t loc, double recordsSeconds) {
  FHDF5Writer->AddTextAttribute(loc, "format_name", kFormatName);
  FHDF5Writer->AddTextAttribute(loc, "format_version", kFormatVersion);
  FHDF5Writer->AddTextAttribute(loc, "TITLE", FieldTitle("/"));
  std::string comment;
  FWJF->GetParameterAsString("File_Comment", comment, -1, true);
  WriteString(loc, "/description", comment);
  // The time measured: the end of the run records it as "TTResult_StopAfter" (and, since, as
  // "MeasDesc_AcquisitionTime", which older files hold the unit's set time in); a file without
  // it gives only the latter. The time a damaged file states is not the time of the records it
  // holds: there, and where a file states none, the records' own time is the duration.
  double acquisitionMs = 0;
  if (FDamage.empty() &&
      (!FWJF->GetParameterAsFloat("TTResult_StopAfter", acquisitionMs, -1, true) || !(acquisitionMs > 0)))
    if (!FWJF->GetParameterAsFloat("MeasDesc_AcquisitionTime", acquisitionMs, -1, true)) acquisitionMs = 0;
  const bool stated = FDamage.empty() && acquisitionMs > 0 && std::isfinite(acquisitionMs);
  WriteDouble(loc, "/acquisition_duration", stated ? acquisitionMs * 0.001 : recordsSeconds);
  return WriterOk();
}

bool THDF5Exporter::CreatePhotonArrays(hid_t loc, int64_t recType) {
  const THDF5Api& h = HDF5();
  const bool t3 = recType == kRecTypeT3;
  const hsize_t total[] = {static_cast<hsize_t>(FCurrPhotonIdx)};
  // Contiguous datasets whose space is placed at once and never filled: the photons are written
  // into it straight after the file is closed, each array at the offset the library gave it.
  const struct {
    const char* Path;
    hid_t Type;
  } arrays[] = {{"/photon_data/timestamps", h.H5T_STD_I64LE},
                {"/photon_data/detectors", h.H5T_STD_U8LE},
                {"/photon_data/nanotimes", h.H5T_STD_U16LE}};
  const hid_t dcpl = h.H5Pcreate(h.H5P_DATASET_CREATE);
  bool ok = dcpl >= 0 && h.H5Pset_alloc_time(dcpl, H5D_ALLOC_TIME_EARLY) >= 0 &&
            h.H5Pset_fill_time(dcpl, H5D_FILL_TIME_NEVER) >= 0;
  FArrayOffsets.clear();
  for (size_t i = 0; i < (t3 ? 3u : 2u) && ok; ++i) {
    const hid_t space = h.H5Screate_simple(1, total, nullptr);
    const hid_t set =
        space < 0 ? -1
                  : h.H5Dcreate2(loc, arrays[i].Path, arrays[i].Type, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
    const haddr_t offset = set < 0 ? HADDR_UNDEF : h.H5Dget_offset(set);
    if (set >= 0) FHDF5Writer->AddTextAttribute(set, "TITLE", FieldTitle(arrays[i].Path));
    if (set >= 0) h.H5Dclose(set);
    if (space >= 0) h.H5Sclose(space);
    ok = offset != HADDR_UNDEF && offset < (uint64_t{1} << 62);
    FArrayOffsets.push_back(static_cast<int64_t>(offset));
  }
  if (dcpl >= 0) h.H5Pclose(dcpl);
  if (!ok) {
    FLastError = "THDF5Exporter.WritePhotonGroup: Writing the photon data failed.";
    FPhotonWriteFailed = true;
  }
  return ok;
}

bool THDF5Exporter::FillPhotonArrays(int fd, int64_t recType, const TRecordSource& source,
                                     std::vector<TSegment>& segments) {
  // Each part is decoded by a thread of its own into blocks of the pipe; this thread writes them
  // to the arrays' space, each at its photons' place, in whatever order they come.
  const bool t3 = recType == kRecTypeT3;
  const std::string changed = "THDF5Exporter.WritePhotonGroup: The raw file changed during the export.";
  int64_t longest = 1;
  for (const TSegment& segment : segments) longest = std::max(longest, segment.Count);
  const size_t blockRecords = static_cast<size_t>(std::min<int64_t>(longest, kWriteBlockRecords));
  std::unique_ptr<TPhotonPipe> pipe;
  std::vector<std::unique_ptr<uint32_t[]>> recordBuffers;
  try {
    pipe = std::make_unique<TPhotonPipe>(kPipeBlocksPerPart * segments.size(), blockRecords, t3,
                                         segments.size());
    for (size_t i = 0; i < segments.size(); ++i) recordBuffers.emplace_back(new uint32_t[blockRecords]);
  } catch (const std::bad_alloc&) {
    FLastError = "THDF5Exporter.WritePhotonGroup: Not enough memory for the photon blocks.";
    return false;
  }
  auto decode = [&](TSegment& segment, uint32_t* records) {
    int64_t ofl = segment.StartOfl;
    int64_t idx = segment.FirstPhoton;
    const int64_t end = segment.FirstPhoton + segment.Photons;
    TPhotonBlock* b = nullptr;
    bool stopped = false;
    const std::string readError =
        ReadRange(source, segment, records, blockRecords, [&](std::span<const uint32_t> block) {
          if (!b && !(b = pipe->TakeEmpty())) {
            stopped = true;
            return false;
          }
          const size_t n = t3 ? DecodeT3(block, ofl, b->Times.get(), b->NanoTimes.get(), b->Detectors.get())
                              : DecodeT2(block, ofl, b->Times.get(), nullptr, b->Detectors.get());
          if (idx + static_cast<int64_t>(n) > end) {
            segment.Error = changed;
            return false;
          }
          if (n == 0) return true;  // the block serves the next records
          b->FirstPhoton = idx;
          b->Photons = n;
          idx += static_cast<int64_t>(n);
          pipe->PassFull(std::exchange(b, nullptr));
          return true;
        });
    if (b) pipe->GiveBack(b);
    if (segment.Error.empty()) segment.Error = readError;
    if (segment.Error.empty() && !stopped && idx != end) segment.Error = changed;
    if (!segment.Error.empty()) pipe->Stop();
    pipe->ProducerDone();
  };
  std::string failure;
  std::vector<std::thread> decoders;
  try {
    for (size_t i = 0; i < segments.size(); ++i)
      decoders.emplace_back(decode, std::ref(segments[i]), recordBuffers[i].get());
  } catch (const std::system_error& e) {
    // The parts without a thread never end; the others stop at their next block.
    failure = std::string("THDF5Exporter.WritePhotonGroup: Cannot start the export's threads: ") + e.what();
    pipe->Stop();
  }
  while (TPhotonBlock* b = pipe->TakeFull()) {
    const int64_t first = b->FirstPhoton;
    const size_t n = b->Photons;
    const bool written =
        WriteAndStartFlush(fd, FArrayOffsets[0] + first * 8, b->Times.get(), n * 8) &&
        WriteAndStartFlush(fd, FArrayOffsets[1] + first, b->Detectors.get(), n) &&
        (!t3 || WriteAndStartFlush(fd, FArrayOffsets[2] + first * 2, b->NanoTimes.get(), n * 2));
    if (!written) {
      failure = "THDF5Exporter.WritePhotonGroup: Writing the photon data failed: " +
                std::string(std::strerror(errno));
      pipe->Stop();
      break;
    }
    pipe->GiveBack(b);
  }
  for (std::thread& t : decoders) t.join();
  if (!failure.empty()) {
    FLastError = failure;
    return false;
  }
  for (const TSegment& segment : segments)
    if (!segment.Error.empty()) {
      FLastError = segment.Error;
      return false;
    }
  return true;
}

THDF5Exporter::TLayout THDF5Exporter::PlanLayout(int64_t recType, const THeaderEntries& tags,
                                                 const TDeviceInfo& device,
                                                 const std::vector<uint8_t>& detectors) {
  TLayout l;
  l.T3 = recType == kRecTypeT3;
  const int64_t lasers = tags.GetEntryValueAsInt("LaserCount", -1, 1);
  l.Sources = std::clamp<int64_t>(lasers, 1, 65536);
  if (!FWJF->GetParameterAsFloat("MeasDesc_GlobalResolution", l.TimestampsUnit, -1, true))
    l.TimestampsUnit = 1;
  if (!FWJF->GetParameterAsFloat("MeasDesc_Resolution", l.TCSPCUnit, -1, true)) l.TCSPCUnit = 1;

  // The repetition rate of pulsed lasers is the sync rate of a T3 run, where the device state
  // does not give it.
  if (l.T3) {
    l.Rate = device.Present && device.Frequency > 0 ? device.Frequency
                                                    : tags.GetEntryValueAsInt("TTResult_SyncRate", -1, 0);
    l.WithRate = l.Rate > 0;
  }
  l.WithAlexPeriod = lasers > 1 && device.Present && device.AlexPeriod > 0;
  l.AlexPeriod = device.AlexPeriod;
  l.WithAlexOffset = !l.T3 && lasers > 1;
  // Lasers take turns where the file tells how: pulsed by their repetition rate, continuous
  // ones by the alternation period.
  l.Alternated = lasers > 1 && (l.T3 ? l.WithRate : l.WithAlexPeriod);
  // The lasers of a T3 run are pulsed: its nanotimes are times after their pulses, which come at
  // the repetition rate, or else at the sync rate its timestamps count. In a T2 run they are
  // pulsed where the unit or the device state counted pulses, unless they took turns by the
  // alternation period (us-ALEX, of continuous lasers).
  const double syncRate = tags.GetEntryValueAsFloat("TTResult_SyncRate", -1, 0);
  if (l.T3) {
    l.Pulsed = true;
    l.RepetitionRate = l.WithRate ? static_cast<double>(l.Rate) : 1.0 / l.TimestampsUnit;
  } else if (!l.Alternated) {
    l.RepetitionRate =
        device.Present && device.Frequency > 0 ? static_cast<double>(device.Frequency) : syncRate;
    l.Pulsed = l.RepetitionRate > 0 && std::isfinite(l.RepetitionRate);
  }
  if (!l.Pulsed || !(l.RepetitionRate > 0) || !std::isfinite(l.RepetitionRate)) l.RepetitionRate = 0;

  // The excitation periods are the file's PIE windows: each from its start to the next one's,
  // the last to the end of the sync period. Without windows they are left out.
  if ((device.Present && l.T3) || lasers > 1) {
    const int64_t windows = tags.GetEntryValueAsInt("PIENumPIEWindows", -1, 0);
    int64_t periodEnd = kTCSPCNumBins;
    if (syncRate > 0 && l.TCSPCUnit > 0 && l.T3)
      periodEnd = std::clamp<int64_t>(std::llround(1.0 / (syncRate * l.TCSPCUnit)), 1, kTCSPCNumBins);
    const int64_t wanted = lasers == 3 ? 3 : 2;
    for (int64_t k = 0; k < wanted && k < windows; ++k) {
      const int64_t start = tags.GetEntryValueAsInt("PIETimeGate", static_cast<int32_t>(k), -1);
      const int64_t stop = k + 1 < windows
                               ? tags.GetEntryValueAsInt("PIETimeGate", static_cast<int32_t>(k + 1), -1)
                               : periodEnd;
      if (start < 0 || stop < start || stop > std::numeric_limits<int32_t>::max()) break;
      l.Periods.push_back({{static_cast<int32_t>(start), static_cast<int32_t>(stop)}});
    }
  }

  // A run of one dye splits its light onto its detectors (as the cross-correlation of FCS
  // does); otherwise each detector is a spectral channel of its own. A two-colour FRET type
  // fits only a FRET run of more than one dye, and is claimed only with every field it needs
  // (donor and acceptor, for the ALEX types the alternation); anything else is the generic
  // type, which the setup and the channels describe.
  const int64_t dyes = tags.GetEntryValueAsInt("ChromophoreCount", -1, -1);
  l.Split = dyes == 1 && detectors.size() > 1;
  std::string kind;
  TVarValue value;
  if (tags.GetEntryValue("MeasurementType", -1, value)) kind = value.AsString();
  std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return std::toupper(c); });
  const bool fretRun = (kind.empty() || kind.find("FRET") != std::string::npos) && dyes != 1;
  const size_t n = detectors.size();
  l.Type = "generic";
  if (fretRun) {
    if (l.T3) {
      if (n == 2 && lasers > 1 && l.Alternated && l.Periods.size() >= 2)
        l.Type = "smFRET-nsALEX";
      else if (n == 2 && lasers <= 1)
        l.Type = "smFRET";
    } else if (lasers == 3) {
      if (n == 3 && l.Alternated && l.Periods.size() >= 3) l.Type = "smFRET-usALEX-3c";
    } else if (lasers == 2) {
      if (n == 2 && l.Alternated && l.Periods.size() >= 2) l.Type = "smFRET-usALEX";
    } else if (n == 2) {
      l.Type = "smFRET";
    }
  }

  // The lasers' wavelengths, in increasing order, where the file gives every one of them.
  for (int64_t i = 0; i < l.Sources; ++i) {
    const double nm = tags.GetEntryValueAsFloat("LaserWL", static_cast<int32_t>(i), 0);
    if (!(nm > 0) || !std::isfinite(nm)) {
      l.Wavelengths.clear();
      break;
    }
    l.Wavelengths.push_back(nm * 1e-9);
  }
  std::sort(l.Wavelengths.begin(), l.Wavelengths.end());
  return l;
}

bool THDF5Exporter::WritePhotonGroup(hid_t loc, const TLayout& l, const std::vector<uint8_t>& detectors) {
  const THDF5Api& h = HDF5();
  FHDF5Writer->AddGroup(loc, "/photon_data");
  CreatePhotonArrays(loc, l.T3 ? kRecTypeT3 : kRecTypeT2);

  FHDF5Writer->AddGroup(loc, "/photon_data/timestamps_specs");
  WriteDouble(loc, "/photon_data/timestamps_specs/timestamps_unit", l.TimestampsUnit);
  if (l.T3) {
    FHDF5Writer->AddGroup(loc, "/photon_data/nanotimes_specs");
    WriteDouble(loc, "/photon_data/nanotimes_specs/tcspc_unit", l.TCSPCUnit);
    WriteInt32(loc, "/photon_data/nanotimes_specs/tcspc_num_bins", kTCSPCNumBins);
    WriteDouble(loc, "/photon_data/nanotimes_specs/tcspc_range", l.TCSPCUnit * kTCSPCNumBins);
  }

  const std::string specs = "/photon_data/measurement_specs";
  FHDF5Writer->AddGroup(loc, specs);
  WriteString(loc, specs + "/measurement_type", l.Type);
  if (l.WithAlexPeriod) WriteInt64(loc, specs + "/alex_period", l.AlexPeriod);
  if (l.WithRate) WriteInt64(loc, specs + "/laser_repetition_rate", l.Rate);
  if (l.WithAlexOffset) {
    int64_t offset = 0;
    FWJF->GetParameterAsInt("HWSync_Offset", offset, -1, true);
    WriteInt64(loc, specs + "/alex_offset", offset);
  }
  for (size_t k = 0; k < l.Periods.size(); ++k) {
    const hsize_t two[] = {2};
    FHDF5Writer->AddDataSet(loc, h.H5T_STD_I32LE, h.H5T_NATIVE_INT, two,
                            specs + "/alex_excitation_period" + std::to_string(k + 1), l.Periods[k].Range);
  }

  // Each detector the photons carry is a channel of its own, in detector order: a split
  // channel of the one colour, or a spectral channel; the file knows nothing of polarisation.
  const std::string det = specs + "/detectors_specs";
  FHDF5Writer->AddGroup(loc, det);
  const hsize_t one[] = {1};
  for (size_t c = 0; c < detectors.size(); ++c) {
    const uint32_t detector = detectors[c];
    FHDF5Writer->AddDataSet(loc, h.H5T_STD_U32LE, h.H5T_STD_U32LE, one,
                            det + (l.Split ? "/split_ch" : "/spectral_ch") + std::to_string(c + 1),
                            &detector);
  }
  return WriterOk() && !FPhotonWriteFailed;
}

bool THDF5Exporter::WriteSetupGroup(hid_t loc, const TLayout& l, const std::vector<uint8_t>& detectors) {
  const THDF5Api& h = HDF5();
  FHDF5Writer->AddGroup(loc, "/setup");
  // The pixels are the detector numbers the photons carry, each in one of the channels. A
  // detector the raw file lists as in use that saw no photon is none: no pixel ID of the file
  // names it, and no channel could hold it.
  const int64_t channels = std::max<int64_t>(1, static_cast<int64_t>(detectors.size()));
  WriteInt64(loc, "/setup/num_pixels", channels);
  WriteInt64(loc, "/setup/num_spots", 1);
  WriteInt64(loc, "/setup/num_spectral_ch", l.Split ? 1 : channels);
  WriteInt64(loc, "/setup/num_polarization_ch", 1);
  WriteInt64(loc, "/setup/num_split_ch", l.Split ? channels : 1);
  WriteBool(loc, "/setup/modulated_excitation", l.Alternated);
  WriteBools(loc, "/setup/excitation_alternated",
             std::vector<uint8_t>(static_cast<size_t>(l.Sources), l.Alternated ? 1 : 0));
  WriteBool(loc, "/setup/lifetime", l.T3);
  if (!l.Wavelengths.empty()) {
    const hsize_t dims[] = {l.Wavelengths.size()};
    FHDF5Writer->AddDataSet(loc, h.H5T_IEEE_F64LE, h.H5T_NATIVE_DOUBLE, dims, "/setup/excitation_wavelengths",
                            l.Wavelengths.data());
  }
  const size_t sources = static_cast<size_t>(l.Sources);
  WriteBools(loc, "/setup/excitation_cw", std::vector<uint8_t>(sources, l.Pulsed ? 0 : 1));
  if (l.Pulsed)
    WriteDoubles(loc, "/setup/laser_repetition_rates", std::vector<double>(sources, l.RepetitionRate));
  return WriterOk();
}

bool THDF5Exporter::WriteSampleGroup(hid_t loc, const THeaderEntries& tags) {
  FHDF5Writer->AddGroup(loc, "/sample");
  const int64_t dyes = tags.GetEntryValueAsInt("ChromophoreCount", -1, 0);
  WriteInt32(loc, "/sample/num_dyes", static_cast<int32_t>(std::clamp<int64_t>(dyes, INT32_MIN, INT32_MAX)));
  std::string names;
  for (int64_t i = 0; i < std::min<int64_t>(dyes, 65536); ++i) {
    TVarValue value;
    if (!tags.GetEntryValue("Chromophore", static_cast<int32_t>(i), value)) continue;
    if (i > 0) names += ", ";
    names += value.AsString();
  }
  // The names of the sample and its buffer are the user's, who gives none in this program: the
  // file leaves them out rather than hold a placeholder.
  if (!names.empty()) WriteString(loc, "/sample/dye_names", names);
  return WriterOk();
}

bool THDF5Exporter::WriteIdentityGroup(hid_t loc, const std::string& fileName) {
  FHDF5Writer->AddGroup(loc, "/identity");
  // This file's own time; the raw file's is its provenance.
  WriteString(loc, "/identity/creation_time", FormatCreationTime(NowAsDateTime()));
  const TCreatorSoftware& sw = CreatorSoftware();
  WriteString(loc, "/identity/software", sw.Name);
  WriteString(loc, "/identity/software_version", sw.Version + "." + std::to_string(sw.Build));
  WriteString(loc, "/identity/format_name", kFormatName);
  WriteString(loc, "/identity/format_version", kFormatVersion);
  WriteString(loc, "/identity/format_url", kFormatURL);
  const fs::path path(fileName);
  std::string folder = path.parent_path().string();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  WriteString(loc, "/identity/filename", path.filename().string());
  WriteString(loc, "/identity/filename_full", folder + path.filename().string());
  return WriterOk();
}

bool THDF5Exporter::WriteProvenanceGroup(hid_t loc, const std::string& rawPath, const THeaderEntries& tags) {
  FHDF5Writer->AddGroup(loc, "/provenance");
  std::error_code ec;
  const fs::path raw = fs::absolute(rawPath, ec).lexically_normal();
  WriteString(loc, "/provenance/filename", raw.filename().string());
  WriteString(loc, "/provenance/filename_full", raw.string());
  // The time the raw file was made: its own tag, else its data object's.
  double created = tags.GetEntryValueAsFloat("File_CreatingTime", -1, 0);
  if (created != 0 || FWJF->GetParameterAsFloat("File_CreatingTime", created, -1, true))
    WriteString(loc, "/provenance/creation_time", FormatCreationTime(created));
  struct stat st {};
  std::tm local{};
  if (::stat(rawPath.c_str(), &st) == 0 && localtime_r(&st.st_mtime, &local) != nullptr) {
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    WriteString(loc, "/provenance/modification_time", text);
  }
  if (const std::string name = tags.GetEntryValueAsString("CreatorSW_Name", -1, ""); !name.empty()) {
    WriteString(loc, "/provenance/software", name);
    std::string version = tags.GetEntryValueAsString("CreatorSW_Version", -1, "");
    if (const int64_t build = tags.GetEntryValueAsInt("CreatorSW_SVNBuild", -1, -1);
        build >= 0 && !version.empty())
      version += "." + std::to_string(build);
    if (!version.empty()) WriteString(loc, "/provenance/software_version", version);
  }
  return WriterOk();
}

bool THDF5Exporter::SaveHDF5(const std::string& fileName) {
  if (!HDF5Available()) {
    DebugOutput("WriteTestPhotonHDF5: HDF5.dll is not loaded. THDF5Writer is not functional.");
    return false;
  }
  if (!FWJF) {
    DebugOutput("WriteTestPhotonHDF5: No VMRWJFFile assigned.");
    return false;
  }

  // Everything that can refuse the export is settled before a file is created: a Photon-HDF5
  // file without timestamps is not one. A first pass counts the photons and finds their
  // detectors; the second writes them.
  ClearPhotons();
  FPhotonWriteFailed = false;
  int64_t recType = 0;
  TRecordSource source;
  if (!OpenRecords(recType, source)) return false;
  const bool t2 = recType == kRecTypeT2;
  std::vector<TSegment> segments = SplitRecords(source.Records);
  RunSegments(segments, [&](TSegment& segment) {
    const size_t blockRecords =
        static_cast<size_t>(std::clamp<int64_t>(segment.Count, 1, static_cast<int64_t>(kReadBlockBytes / 4)));
    std::unique_ptr<uint32_t[]> buffer(new uint32_t[blockRecords]);
    segment.Error =
        ReadRange(source, segment, buffer.get(), blockRecords, [&](std::span<const uint32_t> block) {
          CountPhotons(block, t2, segment);
          return true;
        });
  });
  // Each part starts at the photons and the overflow time of the parts before it.
  int64_t photons = 0, ofl = 0;
  uint64_t channels = 0;
  for (TSegment& segment : segments) {
    if (!segment.Error.empty()) {
      FLastError = segment.Error;
      return false;
    }
    segment.FirstPhoton = photons;
    segment.StartOfl = ofl;
    photons += segment.Photons;
    ofl += segment.OflDelta;
    channels |= segment.ChannelMask;
  }
  if (photons == 0) {
    FLastError = "THDF5Exporter.SaveHDF5: The raw file holds no photons.";
    return false;
  }
  FCurrPhotonIdx = static_cast<int32_t>(photons);
  // The records end at the time of their last one: every overflow before it, and its own time
  // unless it is an overflow too (photons, markers and syncs carry a time).
  int64_t endTicks = ofl;
  uint32_t last = 0;
  if (source.ReadRecords(source.Records - 1, &last, 1) == 1 && (last >> 25) != 0x7Fu)
    endTicks += last & (t2 ? 0x1FFFFFFu : 0x3FFu);
  std::vector<uint8_t> detectors;
  for (uint32_t channel = 0; channel < 64; ++channel)
    if (channels >> channel & 1u) detectors.push_back(static_cast<uint8_t>(channel + 1));

  THeaderEntries tags(source.Path);
  if (tags.LoadHeader("DVTTTR", false) != lhOK) {
    // Tags read before a damaged record stay; the others count as absent.
  }
  TDeviceInfo device;
  if (!ReadDeviceInfo(device)) return false;

  // The file is written under a new name beside the target, created exclusively (nothing planted
  // there is followed), flushed to the disk and renamed into place, so an existing file
  // survives a failed export.
  const fs::path target(fileName);
  // What an export killed in this folder left behind goes first.
  RemoveStaleTemporaries(target.parent_path().empty() ? fs::path(".") : target.parent_path());
  const THDF5Api& h = HDF5();
  std::string temp;
  hid_t file = -1;
  std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 16 && file < 0; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
    temp = (target.parent_path() / ("." + target.filename().string() + suffix)).string();
    std::error_code ec;
    if (fs::exists(fs::symlink_status(temp, ec))) continue;
    file = h.H5Fcreate(temp.c_str(), H5F_ACC_EXCL, H5P_DEFAULT, H5P_DEFAULT);
    if (file < 0 && !fs::exists(fs::symlink_status(temp, ec))) break;  // not a name clash
  }
  if (file < 0) {
    FLastError = "THDF5Exporter.SaveHDF5: Cannot create " + fileName + ".";
    return false;
  }
  // The claim says "being written" to a clean-up that runs meanwhile; it ends with this export,
  // or with the process when that is killed.
  const int claim = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (claim >= 0) ClaimTemporary(claim);
  struct TClaim {
    int Fd;
    ~TClaim() {
      if (Fd >= 0) ::close(Fd);
    }
  } claimed{claim};
  // The photons' space is taken before the library writes anything: a disk too full for them
  // fails the export here, with its reason, and not amid the library's writes or the photons'.
  if (const std::string reason = ReserveSpace(temp, photons * (t2 ? 9 : 11)); !reason.empty()) {
    h.H5Fclose(file);
    std::error_code ec;
    fs::remove(temp, ec);
    FLastError = "THDF5Exporter.SaveHDF5: Cannot write " + fileName + ": " + reason;
    return false;
  }
  FHDF5Writer = std::make_unique<THDF5Writer>(temp);
  FHDF5Writer->TitleOf = FieldTitle;
  const TLayout layout = PlanLayout(recType, tags, device, detectors);
  WriteRootLvlProps(file, static_cast<double>(endTicks) * layout.TimestampsUnit);
  WritePhotonGroup(file, layout, detectors);
  WriteSetupGroup(file, layout, detectors);
  WriteSampleGroup(file, tags);
  WriteIdentityGroup(file, fileName);
  WriteProvenanceGroup(file, source.Path, tags);
  const bool closed = h.H5Fclose(file) >= 0;
  bool ok = closed && WriterOk() && !FPhotonWriteFailed;
  if (!WriterOk())
    FLastError = FHDF5Writer->LastError();
  else if (!closed && !FPhotonWriteFailed)
    FLastError = "THDF5Exporter.SaveHDF5: Cannot write " + fileName + ": closing the file failed.";
  if (ok) {
    // The photons go into the space of their arrays; then the data reach the disk before the
    // new name does.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      FLastError = "THDF5Exporter.SaveHDF5: Cannot write " + fileName + ": " + std::strerror(errno);
      ok = false;
    } else {
      ok = FillPhotonArrays(fd, recType, source, segments);
      if (ok && ::fsync(fd) != 0) {
        FLastError = "THDF5Exporter.SaveHDF5: Cannot write " + fileName + ": " + std::strerror(errno);
        ok = false;
      }
      ::close(fd);
    }
  }
  if (ok) {
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
      FLastError = "THDF5Exporter.SaveHDF5: Cannot replace " + fileName + ": " + ec.message();
      ok = false;
    }
  }
  if (!ok) {
    std::error_code ec;
    fs::remove(temp, ec);
  }
  FHDF5Writer.reset();
  return ok;
}

}  // namespace vsk

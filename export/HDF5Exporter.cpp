#include "export/HDF5Exporter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <thread>

#include "data/FileIO.h"
#include "data/HeaderEntries.h"
#include "data/TextFormats.h"
#include "data/VMRCatalog.h"
#include "data/VMRObject.h"
#include "data/VMRRawDataFile.h"
#include "export/HDF5Writer.h"
#include "export/OMETiffExporter.h"
#include "foundation/Logging.h"
#include "platform/Cp1252.h"

namespace vsk {

using namespace hdf5;
namespace fs = std::filesystem;

namespace {

constexpr const char* kFormatName = "Photon-HDF5";
constexpr const char* kFormatVersion = "0.4";
constexpr const char* kFormatURL = "http://photon-hdf5.readthedocs.io/en/0.4/phdata.html";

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

hdf5::hid_t THDF5Exporter::StrTypeHelper(const std::string& text) const {
  const THDF5Api& h = HDF5();
  const hid_t type = h.H5Tcopy(h.H5T_C_S1);
  // The library refuses the size 0: an empty text keeps the size 1 and is one zero byte.
  if (type >= 0 && !text.empty()) h.H5Tset_size(type, text.size());
  return type;
}

void THDF5Exporter::WriteString(hid_t loc, const std::string& path, const std::string& utf8) {
  const std::string text = Utf8ToCp1252(utf8);
  const hid_t type = StrTypeHelper(text);
  const char zero = 0;
  FHDF5Writer->AddDataSet(loc, type, type, {}, path, text.empty() ? &zero : text.data());
  if (type >= 0) HDF5().H5Tclose(type);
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

void THDF5Exporter::WriteBools(hid_t loc, const std::string& path, const std::vector<uint8_t>& values) {
  // An array of the library's Boolean only where it is one byte, as in every release since 1.10.
  const hid_t type = HDF5().H5T_NATIVE_HBOOL;
  if (HDF5().H5Tget_size(type) != 1) return;
  const hsize_t dims[] = {values.size()};
  FHDF5Writer->AddDataSet(loc, type, type, dims, path, values.data());
}

bool THDF5Exporter::WriteRootLvlProps(hid_t loc) {
  const THDF5Api& h = HDF5();
  for (const auto& [name, value] :
       {std::pair{"format_name", kFormatName}, {"format_version", kFormatVersion}}) {
    const std::string text = value;
    const hid_t type = StrTypeHelper(text);
    FHDF5Writer->AddAttribute(loc, type, {}, name, text.data());
    if (type >= 0) h.H5Tclose(type);
  }
  std::string comment;
  FWJF->GetParameterAsString("File_Comment", comment, -1, true);
  WriteString(loc, "/description", comment);
  double acquisitionMs = 0;
  FWJF->GetParameterAsFloat("MeasDesc_AcquisitionTime", acquisitionMs, -1, true);
  WriteDouble(loc, "/acquisition_duration", acquisitionMs * 0.001);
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
  const bool t3 = recType == kRecTypeT3;
  RunSegments(segments, [&](TSegment& segment) {
    const size_t blockRecords =
        static_cast<size_t>(std::clamp<int64_t>(segment.Count, 1, static_cast<int64_t>(kReadBlockBytes / 4)));
    std::unique_ptr<uint32_t[]> records(new uint32_t[blockRecords]);
    std::unique_ptr<int64_t[]> times(new int64_t[blockRecords]);
    std::unique_ptr<uint8_t[]> dets(new uint8_t[blockRecords]);
    std::unique_ptr<uint16_t[]> nanos(t3 ? new uint16_t[blockRecords] : nullptr);
    int64_t ofl = segment.StartOfl;
    int64_t idx = segment.FirstPhoton;
    const int64_t end = segment.FirstPhoton + segment.Photons;
    std::string failure;
    const std::string readError =
        ReadRange(source, segment, records.get(), blockRecords, [&](std::span<const uint32_t> block) {
          const size_t n = t3 ? DecodeT3(block, ofl, times.get(), nanos.get(), dets.get())
                              : DecodeT2(block, ofl, times.get(), nullptr, dets.get());
          if (idx + static_cast<int64_t>(n) > end) {
            failure = "THDF5Exporter.WritePhotonGroup: The raw file changed during the export.";
            return false;
          }
          const bool written = WriteAtFd(fd, FArrayOffsets[0] + idx * 8, times.get(), n * 8) &&
                               WriteAtFd(fd, FArrayOffsets[1] + idx, dets.get(), n) &&
                               (!t3 || WriteAtFd(fd, FArrayOffsets[2] + idx * 2, nanos.get(), n * 2));
          if (!written) {
            failure = "THDF5Exporter.WritePhotonGroup: Writing the photon data failed: " +
                      std::string(std::strerror(errno));
            return false;
          }
          idx += static_cast<int64_t>(n);
          return true;
        });
    segment.Error = !readError.empty() ? readError : failure;
    if (segment.Error.empty() && idx != end)
      segment.Error = "THDF5Exporter.WritePhotonGroup: The raw file changed during the export.";
  });
  for (const TSegment& segment : segments)
    if (!segment.Error.empty()) {
      FLastError = segment.Error;
      return false;
    }
  return true;
}

bool THDF5Exporter::WritePhotonGroup(hid_t loc, int64_t recType, const THeaderEntries& tags,
                                     const TDeviceInfo& device, const std::vector<uint8_t>& detectors) {
  const THDF5Api& h = HDF5();
  const bool t3 = recType == kRecTypeT3;
  FHDF5Writer->AddGroup(loc, "/photon_data");
  CreatePhotonArrays(loc, recType);

  FHDF5Writer->AddGroup(loc, "/photon_data/timestamps_specs");
  double unit = 1;
  if (!FWJF->GetParameterAsFloat("MeasDesc_GlobalResolution", unit, -1, true)) unit = 1;
  WriteDouble(loc, "/photon_data/timestamps_specs/timestamps_unit", unit);
  double tcspcUnit = 1;
  if (t3) {
    FHDF5Writer->AddGroup(loc, "/photon_data/nanotimes_specs");
    if (!FWJF->GetParameterAsFloat("MeasDesc_Resolution", tcspcUnit, -1, true)) tcspcUnit = 1;
    WriteDouble(loc, "/photon_data/nanotimes_specs/tcspc_unit", tcspcUnit);
    WriteInt32(loc, "/photon_data/nanotimes_specs/tcspc_num_bins", kTCSPCNumBins);
    WriteDouble(loc, "/photon_data/nanotimes_specs/tcspc_range", tcspcUnit * kTCSPCNumBins);
  }

  const std::string specs = "/photon_data/measurement_specs";
  FHDF5Writer->AddGroup(loc, specs);
  const int64_t laserCount = tags.GetEntryValueAsInt("LaserCount", -1, 1);
  const bool alexPeriod = (device.Present && laserCount == 2) || laserCount == 3;
  const bool repetitionRate = t3 && device.Present;

  // The excitation periods are the file's PIE windows: each from its start to the next one's,
  // the last to the end of the sync period. Without windows they are left out.
  struct TPeriod {
    int32_t Range[2];
  };
  std::vector<TPeriod> periods;
  if ((device.Present && t3) || laserCount > 1) {
    const int64_t windows = tags.GetEntryValueAsInt("PIENumPIEWindows", -1, 0);
    int64_t periodEnd = kTCSPCNumBins;
    const double syncRate = tags.GetEntryValueAsFloat("TTResult_SyncRate", -1, 0);
    if (syncRate > 0 && tcspcUnit > 0 && t3)
      periodEnd = std::clamp<int64_t>(std::llround(1.0 / (syncRate * tcspcUnit)), 1, kTCSPCNumBins);
    const int64_t wanted = laserCount == 3 ? 3 : 2;
    for (int64_t k = 0; k < wanted && k < windows; ++k) {
      const int64_t start = tags.GetEntryValueAsInt("PIETimeGate", static_cast<int32_t>(k), -1);
      const int64_t stop = k + 1 < windows
                               ? tags.GetEntryValueAsInt("PIETimeGate", static_cast<int32_t>(k + 1), -1)
                               : periodEnd;
      if (start < 0 || stop < start || stop > std::numeric_limits<int32_t>::max()) break;
      periods.push_back({{static_cast<int32_t>(start), static_cast<int32_t>(stop)}});
    }
  }

  // A measurement type is claimed only when every field it requires is written: two spectral
  // channels (donor and acceptor) for the two-colour types, three for the three-colour one,
  // and the alternation's settings for the ALEX types; anything else is "generic".
  const size_t colours = detectors.size();
  std::string type = "generic";
  if (t3) {
    if (colours == 2 && laserCount > 1 && repetitionRate && periods.size() >= 2)
      type = "smFRET-nsALEX";
    else if (colours == 2 && laserCount <= 1)
      type = "smFRET";
  } else if (laserCount == 3) {
    if (colours == 3 && alexPeriod && periods.size() >= 3) type = "smFRET-usALEX-3c";
  } else if (laserCount == 2) {
    if (colours == 2 && alexPeriod && periods.size() >= 2) type = "smFRET-usALEX";
  } else if (colours == 2) {
    type = "smFRET";
  }
  WriteString(loc, specs + "/measurement_type", type);
  if (alexPeriod) WriteInt64(loc, specs + "/alex_period", device.AlexPeriod);
  if (repetitionRate) WriteInt64(loc, specs + "/laser_repetition_rate", device.Frequency);
  if (!t3 && laserCount > 1) {
    int64_t offset = 0;
    FWJF->GetParameterAsInt("HWSync_Offset", offset, -1, true);
    WriteInt64(loc, specs + "/alex_offset", offset);
  }
  for (size_t k = 0; k < periods.size(); ++k) {
    const hsize_t two[] = {2};
    FHDF5Writer->AddDataSet(loc, h.H5T_STD_I32LE, h.H5T_NATIVE_INT, two,
                            specs + "/alex_excitation_period" + std::to_string(k + 1), periods[k].Range);
  }

  // Each detector the photons carry is a spectral channel of its own, in detector order; the
  // file knows nothing of polarisation or split channels.
  const std::string det = specs + "/detectors_specs";
  FHDF5Writer->AddGroup(loc, det);
  const hsize_t one[] = {1};
  for (size_t c = 0; c < colours; ++c) {
    const uint32_t detector = detectors[c];
    FHDF5Writer->AddDataSet(loc, h.H5T_STD_U32LE, h.H5T_STD_U32LE, one,
                            det + "/spectral_ch" + std::to_string(c + 1), &detector);
  }
  return WriterOk() && !FPhotonWriteFailed;
}

bool THDF5Exporter::WriteSetupGroup(hid_t loc, int64_t recType, const THeaderEntries& tags,
                                    const std::vector<uint8_t>& detectors) {
  const THDF5Api& h = HDF5();
  FHDF5Writer->AddGroup(loc, "/setup");
  // The detectors the raw file says were in use; where it says nothing, or fewer than the
  // photons came from, the detectors of the photons.
  int64_t pixels = 0;
  const int64_t stated = std::clamp<int64_t>(tags.GetEntryValueAsInt("DetectorCount", -1, 0), 0, 65536);
  for (int64_t i = 0; i < stated; ++i)
    if (tags.GetEntryValueAsBool("DetectorInUse", static_cast<int32_t>(i), false)) ++pixels;
  pixels = std::max<int64_t>(pixels, static_cast<int64_t>(detectors.size()));
  WriteInt64(loc, "/setup/num_pixels", pixels);
  WriteInt64(loc, "/setup/num_spots", 1);
  WriteInt64(loc, "/setup/num_spectral_ch", std::max<int64_t>(1, static_cast<int64_t>(detectors.size())));
  WriteInt64(loc, "/setup/num_polarization_ch", 1);
  WriteInt64(loc, "/setup/num_split_ch", 1);
  const int64_t laserCount = tags.GetEntryValueAsInt("LaserCount", -1, 0);
  WriteBool(loc, "/setup/modulated_excitation", laserCount > 1);
  // One entry per excitation source: with more than one laser they take turns.
  const size_t sources = static_cast<size_t>(std::clamp<int64_t>(laserCount, 1, 65536));
  WriteBools(loc, "/setup/excitation_alternated", std::vector<uint8_t>(sources, laserCount > 1 ? 1 : 0));
  // Nanotimes are TCSPC lifetimes, whatever the mode tag says.
  WriteBool(loc, "/setup/lifetime",
            recType == kRecTypeT3 || tags.GetEntryValueAsInt("Measurement_Mode", -1, 0) == 3);
  if (laserCount > 0 && laserCount <= 65536) {
    std::vector<double> wavelengths(static_cast<size_t>(laserCount));
    for (size_t i = 0; i < wavelengths.size(); ++i)
      wavelengths[i] = tags.GetEntryValueAsFloat("LaserWL", static_cast<int32_t>(i), 0) * 1e-9;
    const hsize_t dims[] = {wavelengths.size()};
    FHDF5Writer->AddDataSet(loc, h.H5T_IEEE_F64LE, h.H5T_NATIVE_DOUBLE, dims, "/setup/excitation_wavelengths",
                            wavelengths.data());
  }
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
  WriteString(loc, "/sample/dye_names", names);
  WriteString(loc, "/sample/buffer_name", "description for the buffer");
  WriteString(loc, "/sample/sample_name", "description for the sample");
  return WriterOk();
}

bool THDF5Exporter::WriteIdentityGroup(hid_t loc, const std::string& fileName) {
  FHDF5Writer->AddGroup(loc, "/identity");
  double created = 0;
  if (!FWJF->GetParameterAsFloat("File_CreatingTime", created, -1, true)) created = NowAsDateTime();
  WriteString(loc, "/identity/creation_time", FormatCreationTime(created));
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
  FHDF5Writer = std::make_unique<THDF5Writer>(temp);
  WriteRootLvlProps(file);
  WritePhotonGroup(file, recType, tags, device, detectors);
  WriteSetupGroup(file, recType, tags, detectors);
  WriteSampleGroup(file, tags);
  WriteIdentityGroup(file, fileName);
  const bool closed = h.H5Fclose(file) >= 0;
  bool ok = closed && WriterOk() && !FPhotonWriteFailed;
  if (!WriterOk()) FLastError = FHDF5Writer->LastError();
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

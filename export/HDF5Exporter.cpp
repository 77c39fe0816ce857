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
  int64_t numRecords = 0;
  FWJF->GetParameterAsInt("TTResultFormat_TTTRRecType", recType);
  FWJF->GetParameterAsInt("TTResult_NumberOfRecords", numRecords);
  if (recType != kRecTypeT2 && recType != kRecTypeT3) {
    FLastError = RecTypeText(recType);
    return false;
  }
  // Only a plain file name inside the catalog's folder is ever opened.
  if (!FWJF->Catalog() || !IsPlainFileName(FWJF->FileName())) {
    FLastError =
        "THDF5Exporter.ExtractPhotonData: The raw file has no valid file name in its catalog folder.";
    return false;
  }
  source.Path = FWJF->Catalog()->BaseFolder() + FWJF->FileName();
  if (!source.File.OpenRead(source.Path)) {
    FLastError = "THDF5Exporter.ExtractPhotonData: Cannot open " + source.Path + ": " + source.File.Error();
    return false;
  }
  source.Offset = FWJF->GetBinaryOffset();
  const int64_t size = source.File.Size();
  if (source.Offset < 0 || size < source.Offset) {
    FLastError = "THDF5Exporter.ExtractPhotonData: The header of " + source.Path + " cannot be read.";
    return false;
  }
  // The stated count is bounded by the records the file really holds, so a damaged count never
  // sizes anything; every record gives at most one photon.
  source.Records = std::min(std::max<int64_t>(numRecords, 0), (size - source.Offset) / 4);
  if (source.Records > std::numeric_limits<int32_t>::max()) {
    FLastError = "THDF5Exporter.ExtractPhotonData: The raw file holds " + std::to_string(source.Records) +
                 " records, more than one export can hold (2147483647 photons).";
    return false;
  }
  return true;
}

bool THDF5Exporter::ForEachBlock(TRecordSource& source,
                                 const std::function<void(std::span<const uint32_t>)>& fn) {
  // One buffer for the run; blocks of kReadBlockBytes keep the decoding in the cache.
  const size_t n = static_cast<size_t>(source.Records);
  const size_t bufferRecords = std::max<size_t>(1, std::min(n, kReadBlockBytes / 4));
  if (!source.Buffer) source.Buffer.reset(new uint32_t[bufferRecords]);
  int64_t pos = source.Offset;
  size_t remaining = n;
  while (remaining > 0) {
    const size_t want = std::min(remaining, bufferRecords);
    const int64_t got = source.File.ReadAt(pos, source.Buffer.get(), want * 4);
    if (got < 0) {
      FLastError =
          "THDF5Exporter.ExtractPhotonData: Reading " + source.Path + " failed: " + source.File.Error();
      return false;
    }
    const size_t whole = static_cast<size_t>(got) / 4;
    if (whole == 0) break;
    // The records are little-endian words, as this machine's.
    fn(std::span<const uint32_t>(source.Buffer.get(), whole));
    remaining -= whole;
    pos += static_cast<int64_t>(whole) * 4;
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
  if (!ForEachBlock(source, [&](std::span<const uint32_t> block) {
        if (t2)
          ProcessGVT2(block);
        else
          ProcessGVT3(block);
      })) {
    ClearPhotons();
    return false;
  }
  return true;
}

THDF5Exporter::TRecordCensus THDF5Exporter::CountPhotons(std::span<const uint32_t> records) {
  // A photon is any record without the special flag, in both formats; its channel is the
  // detector's. No branch per record: the flag and the channel only feed sums and a mask.
  TRecordCensus census;
  uint64_t mask = 0;
  int64_t photons = 0;
  for (const uint32_t rec : records) {
    const uint64_t photon = (rec >> 31) ^ 1u;
    photons += static_cast<int64_t>(photon);
    mask |= photon << ((rec >> 25) & 0x3Fu);
  }
  census.Photons = photons;
  census.ChannelMask = mask;
  return census;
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

bool THDF5Exporter::WritePhotonArrays(hid_t loc, int64_t recType, TRecordSource& source) {
  const THDF5Api& h = HDF5();
  const bool t3 = recType == kRecTypeT3;
  const hsize_t total[] = {static_cast<hsize_t>(FCurrPhotonIdx)};
  // The arrays are filled block by block and each block is written as soon as it is full, into
  // contiguous datasets of the photon count the first pass found.
  struct TArray {
    const char* Path;
    hid_t FileType, MemType;
    hid_t Set = -1, Space = -1;
  } arrays[] = {{"/photon_data/timestamps", h.H5T_STD_I64LE, h.H5T_NATIVE_LLONG},
                {"/photon_data/detectors", h.H5T_STD_U8LE, h.H5T_STD_U8LE},
                {"/photon_data/nanotimes", h.H5T_STD_U16LE, h.H5T_STD_U16LE}};
  const size_t count = t3 ? 3 : 2;
  bool ok = true;
  for (size_t i = 0; i < count; ++i) {
    TArray& a = arrays[i];
    const hid_t space = h.H5Screate_simple(1, total, nullptr);
    a.Set =
        space < 0 ? -1 : h.H5Dcreate2(loc, a.Path, a.FileType, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    if (space >= 0) h.H5Sclose(space);
    a.Space = a.Set < 0 ? -1 : h.H5Dget_space(a.Set);
    ok = ok && a.Set >= 0 && a.Space >= 0;
  }

  const size_t blockRecords =
      std::max<size_t>(1, std::min(static_cast<size_t>(source.Records), kReadBlockBytes / 4));
  std::unique_ptr<int64_t[]> times(new int64_t[blockRecords]);
  std::unique_ptr<uint8_t[]> dets(new uint8_t[blockRecords]);
  std::unique_ptr<uint16_t[]> nanos(t3 ? new uint16_t[blockRecords] : nullptr);
  const void* data[] = {times.get(), dets.get(), nanos.get()};
  int64_t ofl = 0;
  hsize_t written = 0;
  if (ok)
    ok = ForEachBlock(source,
                      [&](std::span<const uint32_t> block) {
                        if (!ok) return;
                        const size_t n = t3 ? DecodeT3(block, ofl, times.get(), nanos.get(), dets.get())
                                            : DecodeT2(block, ofl, times.get(), nullptr, dets.get());
                        if (n == 0) return;
                        if (written + n > total[0]) {
                          ok = false;  // the file grew between the passes
                          return;
                        }
                        const hsize_t start[] = {written}, size[] = {n};
                        const hid_t memory = h.H5Screate_simple(1, size, nullptr);
                        for (size_t i = 0; i < count && ok; ++i)
                          ok = memory >= 0 &&
                               h.H5Sselect_hyperslab(arrays[i].Space, H5S_SELECT_SET, start, nullptr, size,
                                                     nullptr) >= 0 &&
                               h.H5Dwrite(arrays[i].Set, arrays[i].MemType, memory, arrays[i].Space,
                                          H5P_DEFAULT, data[i]) >= 0;
                        if (memory >= 0) h.H5Sclose(memory);
                        written += n;
                      }) &&
         ok;
  if (ok && written != total[0]) ok = false;
  for (size_t i = 0; i < count; ++i) {
    if (arrays[i].Space >= 0) h.H5Sclose(arrays[i].Space);
    if (arrays[i].Set >= 0) h.H5Dclose(arrays[i].Set);
  }
  if (!ok && FLastError.empty())
    FLastError = written != total[0]
                     ? "THDF5Exporter.WritePhotonGroup: The raw file changed during the export."
                     : "THDF5Exporter.WritePhotonGroup: Writing the photon data failed.";
  FPhotonWriteFailed = FPhotonWriteFailed || !ok;
  return ok;
}

bool THDF5Exporter::WritePhotonGroup(hid_t loc, int64_t recType, const THeaderEntries& tags,
                                     const TDeviceInfo& device, TRecordSource& source,
                                     const std::vector<uint8_t>& detectors) {
  const THDF5Api& h = HDF5();
  const bool t3 = recType == kRecTypeT3;
  FHDF5Writer->AddGroup(loc, "/photon_data");
  WritePhotonArrays(loc, recType, source);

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
  TRecordCensus census;
  if (!ForEachBlock(source, [&](std::span<const uint32_t> block) {
        const TRecordCensus part = CountPhotons(block);
        census.Photons += part.Photons;
        census.ChannelMask |= part.ChannelMask;
      }))
    return false;
  if (census.Photons == 0) {
    FLastError = "THDF5Exporter.SaveHDF5: The raw file holds no photons.";
    return false;
  }
  FCurrPhotonIdx = static_cast<int32_t>(census.Photons);
  std::vector<uint8_t> detectors;
  for (uint32_t channel = 0; channel < 64; ++channel)
    if (census.ChannelMask >> channel & 1u) detectors.push_back(static_cast<uint8_t>(channel + 1));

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
  WritePhotonGroup(file, recType, tags, device, source, detectors);
  WriteSetupGroup(file, recType, tags, detectors);
  WriteSampleGroup(file, tags);
  WriteIdentityGroup(file, fileName);
  const bool closed = h.H5Fclose(file) >= 0;
  bool ok = closed && WriterOk() && !FPhotonWriteFailed;
  if (!WriterOk()) FLastError = FHDF5Writer->LastError();
  if (ok) {
    // The data reach the disk before the new name does.
    const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 || ::fsync(fd) != 0) {
      FLastError = "THDF5Exporter.SaveHDF5: Cannot write " + fileName + ": " + std::strerror(errno);
      ok = false;
    }
    if (fd >= 0) ::close(fd);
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

#include "export/HDF5Exporter.h"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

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

// The decoders keep the photon index and the array pointers in locals: the byte stores into the
// detector array could alias any member, which would reload them for every record.
void THDF5Exporter::ProcessGVT2(std::span<const uint32_t> records) {
  int64_t ofl = FOflCorrection;
  size_t idx = static_cast<size_t>(FCurrPhotonIdx);
  int64_t* const times = FTimeStamps.data();
  uint16_t* const nanos = FNanoTimes.data();
  uint8_t* const dets = FDetectors.data();
  for (const uint32_t rec : records) {
    const uint32_t time = rec & 0x1FFFFFFu;
    const uint32_t channel = (rec >> 25) & 0x3Fu;
    uint8_t detector = static_cast<uint8_t>(channel + 1);
    if (rec & 0x80000000u) {
      if (channel == 63) {
        ofl += int64_t{33554432} * (time == 0 ? 1 : time);
        continue;
      }
      if (channel != 0) continue;  // markers carry no photon
      detector = 0;                // a sync event
    }
    times[idx] = ofl + time;
    nanos[idx] = 0;
    dets[idx] = detector;
    ++idx;
  }
  FOflCorrection = ofl;
  FCurrPhotonIdx = static_cast<int32_t>(idx);
}

void THDF5Exporter::ProcessGVT3(std::span<const uint32_t> records) {
  int64_t ofl = FOflCorrection;
  size_t idx = static_cast<size_t>(FCurrPhotonIdx);
  int64_t* const times = FTimeStamps.data();
  uint16_t* const nanos = FNanoTimes.data();
  uint8_t* const dets = FDetectors.data();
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
  FOflCorrection = ofl;
  FCurrPhotonIdx = static_cast<int32_t>(idx);
}

bool THDF5Exporter::ExtractPhotonData(int64_t& recType) {
  recType = 0;
  if (!FWJF) return false;
  ClearPhotons();
  FOflCorrection = 0;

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
  const std::string path = FWJF->Catalog()->BaseFolder() + FWJF->FileName();
  TFile file;
  if (!file.OpenRead(path)) {
    FLastError = "THDF5Exporter.ExtractPhotonData: Cannot open " + path + ": " + file.Error();
    return false;
  }
  const int64_t offset = FWJF->GetBinaryOffset();
  const int64_t size = file.Size();
  if (offset < 0 || size < offset) {
    FLastError = "THDF5Exporter.ExtractPhotonData: The header of " + path + " cannot be read.";
    return false;
  }
  // The stated count is bounded by the records the file really holds, so a damaged count never
  // sizes the arrays; every record gives at most one photon.
  const int64_t records = std::min(std::max<int64_t>(numRecords, 0), (size - offset) / 4);
  if (records > std::numeric_limits<int32_t>::max()) {
    FLastError = "THDF5Exporter.ExtractPhotonData: The raw file holds " + std::to_string(records) +
                 " records, more than one export can hold (2147483647 photons).";
    return false;
  }
  const size_t n = static_cast<size_t>(records);
  if (!FTimeStamps.Allocate(n) || !FDetectors.Allocate(n) || !FNanoTimes.Allocate(n)) {
    ClearPhotons();
    FLastError = "THDF5Exporter.ExtractPhotonData: Not enough memory for " + std::to_string(n) + " photons.";
    return false;
  }

  // One buffer for the run; blocks of kReadBlockBytes keep the decoding in the cache.
  const size_t bufferRecords = std::max<size_t>(1, std::min(n, kReadBlockBytes / 4));
  std::unique_ptr<uint32_t[]> buffer(new uint32_t[bufferRecords]);
  int64_t pos = offset;
  size_t remaining = n;
  while (remaining > 0) {
    const size_t want = std::min(remaining, bufferRecords);
    const int64_t got = file.ReadAt(pos, buffer.get(), want * 4);
    if (got < 0) {
      FLastError = "THDF5Exporter.ExtractPhotonData: Reading " + path + " failed: " + file.Error();
      ClearPhotons();
      return false;
    }
    const size_t whole = static_cast<size_t>(got) / 4;
    if (whole == 0) break;
    // The records are little-endian words, as this machine's.
    std::span<const uint32_t> block(buffer.get(), whole);
    if (recType == kRecTypeT2)
      ProcessGVT2(block);
    else
      ProcessGVT3(block);
    remaining -= whole;
    pos += static_cast<int64_t>(whole) * 4;
  }
  return true;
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

bool THDF5Exporter::WritePhotonGroup(hid_t loc, int64_t recType, const THeaderEntries& tags,
                                     const TDeviceInfo& device) {
  const THDF5Api& h = HDF5();
  const bool t3 = recType == kRecTypeT3;
  FHDF5Writer->AddGroup(loc, "/photon_data");
  const hsize_t n[] = {static_cast<hsize_t>(PhotonCount())};
  FHDF5Writer->AddDataSet(loc, h.H5T_STD_I64LE, h.H5T_NATIVE_LLONG, n, "/photon_data/timestamps",
                          FTimeStamps.data());
  FHDF5Writer->AddDataSet(loc, h.H5T_STD_U8LE, h.H5T_STD_U8LE, n, "/photon_data/detectors",
                          FDetectors.data());
  if (t3)
    FHDF5Writer->AddDataSet(loc, h.H5T_STD_U16LE, h.H5T_STD_U16LE, n, "/photon_data/nanotimes",
                            FNanoTimes.data());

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
  const char* type = t3                ? "smFRET-nsALEX"
                     : laserCount == 3 ? "smFRET-usALEX-3c"
                     : laserCount == 2 ? "smFRET-usALEX"
                                       : "smFRET";
  WriteString(loc, specs + "/measurement_type", type);
  if ((device.Present && laserCount == 2) || laserCount == 3)
    WriteInt64(loc, specs + "/alex_period", device.AlexPeriod);
  if (t3 && device.Present) WriteInt64(loc, specs + "/laser_repetition_rate", device.Frequency);
  if (!t3 && laserCount > 1) {
    int64_t offset = 0;
    FWJF->GetParameterAsInt("HWSync_Offset", offset, -1, true);
    WriteInt64(loc, specs + "/alex_offset", offset);
  }

  // The excitation periods are the file's PIE windows: each from its start to the next one's,
  // the last to the end of the sync period. Without windows they are left out.
  if ((device.Present && t3) || laserCount > 1) {
    const int64_t windows = tags.GetEntryValueAsInt("PIENumPIEWindows", -1, 0);
    int64_t periodEnd = kTCSPCNumBins;
    const double syncRate = tags.GetEntryValueAsFloat("TTResult_SyncRate", -1, 0);
    if (syncRate > 0 && tcspcUnit > 0 && t3)
      periodEnd = std::clamp<int64_t>(std::llround(1.0 / (syncRate * tcspcUnit)), 1, kTCSPCNumBins);
    const int64_t periods = laserCount == 3 ? 3 : 2;
    for (int64_t k = 0; k < periods && k < windows; ++k) {
      const int64_t start = tags.GetEntryValueAsInt("PIETimeGate", static_cast<int32_t>(k), -1);
      const int64_t stop = k + 1 < windows
                               ? tags.GetEntryValueAsInt("PIETimeGate", static_cast<int32_t>(k + 1), -1)
                               : periodEnd;
      if (start < 0 || stop < start || stop > std::numeric_limits<int32_t>::max()) break;
      const int32_t period[2] = {static_cast<int32_t>(start), static_cast<int32_t>(stop)};
      const hsize_t two[] = {2};
      FHDF5Writer->AddDataSet(loc, h.H5T_STD_I32LE, h.H5T_NATIVE_INT, two,
                              specs + "/alex_excitation_period" + std::to_string(k + 1), period);
    }
  }

  // The detector numbers the photons carry: channel 0 is detector 1, channel 1 detector 2.
  const std::string det = specs + "/detectors_specs";
  FHDF5Writer->AddGroup(loc, det);
  const hsize_t one[] = {1};
  for (const char* kind : {"spectral", "polarization", "split"})
    for (const uint32_t ch : {1u, 2u})
      FHDF5Writer->AddDataSet(loc, h.H5T_STD_U32LE, h.H5T_STD_U32LE, one,
                              det + "/" + kind + "_ch" + std::to_string(ch), &ch);
  return WriterOk();
}

bool THDF5Exporter::WriteSetupGroup(hid_t loc, const THeaderEntries& tags) {
  const THDF5Api& h = HDF5();
  FHDF5Writer->AddGroup(loc, "/setup");
  int64_t pixels = 0;
  const int64_t detectors = std::clamp<int64_t>(tags.GetEntryValueAsInt("DetectorCount", -1, 0), 0, 65536);
  for (int64_t i = 0; i < detectors; ++i)
    if (tags.GetEntryValueAsBool("DetectorInUse", static_cast<int32_t>(i), false)) ++pixels;
  WriteInt64(loc, "/setup/num_pixels", pixels);
  WriteInt64(loc, "/setup/num_spots", 1);
  WriteInt64(loc, "/setup/num_spectral_ch", 2);
  WriteInt64(loc, "/setup/num_polarization_ch", 2);
  WriteInt64(loc, "/setup/num_split_ch", 2);
  const int64_t laserCount = tags.GetEntryValueAsInt("LaserCount", -1, 0);
  WriteBool(loc, "/setup/modulated_excitation", laserCount > 1);
  WriteBool(loc, "/setup/lifetime", tags.GetEntryValueAsInt("Measurement_Mode", -1, 0) == 3);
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
  // file without timestamps is not one.
  int64_t recType = 0;
  if (!ExtractPhotonData(recType)) return false;
  if (PhotonCount() == 0) {
    FLastError = "THDF5Exporter.SaveHDF5: The raw file holds no photons.";
    return false;
  }
  THeaderEntries tags(FWJF->Catalog()->BaseFolder() + FWJF->FileName());
  if (tags.LoadHeader("DVTTTR", false) != lhOK) {
    // Tags read before a damaged record stay; the others count as absent.
  }
  TDeviceInfo device;
  if (!ReadDeviceInfo(device)) return false;

  // The file is written under a temporary name beside the target and renamed into place, so
  // an existing file survives a failed export.
  const fs::path target(fileName);
  const std::string temp =
      (target.parent_path() / ("." + target.filename().string() + "." + std::to_string(getpid()) + ".tmp"))
          .string();
  FHDF5Writer = std::make_unique<THDF5Writer>(temp);
  const THDF5Api& h = HDF5();
  const hid_t file = h.H5Fcreate(temp.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  if (file < 0) {
    FLastError = "THDF5Exporter.SaveHDF5: Cannot create " + fileName + ".";
    FHDF5Writer.reset();
    return false;
  }
  WriteRootLvlProps(file);
  WritePhotonGroup(file, recType, tags, device);
  WriteSetupGroup(file, tags);
  WriteSampleGroup(file, tags);
  WriteIdentityGroup(file, fileName);
  const bool closed = h.H5Fclose(file) >= 0;
  bool ok = closed && WriterOk();
  if (!WriterOk()) FLastError = FHDF5Writer->LastError();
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

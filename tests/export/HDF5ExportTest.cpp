// The Photon-HDF5 export: the run-time binding of the HDF5 library (the real one and stand-ins
// that lack names), the writer, the photon extraction and whole files read back with h5py.

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonObject>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "data/FileIO.h"
#include "data/HeaderEntries.h"
#include "data/HeaderSeal.h"
#include "data/TextFormats.h"
#include "data/VMRRawDataFile.h"
#include "export/HDF5Exporter.h"
#include "export/HDF5Import.h"
#include "export/HDF5Writer.h"
#include "platform/AtomicFile.h"
#include "tests/data/CatalogFixture.h"
#include "tests/export/H5Contents.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;
using hdf5::HDF5;
using hdf5::hsize_t;

std::string FakeLibrary(const std::string& variant) {
  return std::string(EXPORT_FAKE_HDF5_DIR) + "/" + variant + "/libhdf5.so";
}

// A full disk for the photon arrays: while armed, the writes through a write-only descriptor (the
// exporter's own for the arrays; the library opens its file for reading and writing) fail with
// "no space" once the given bytes went through. Every other write goes to the system.
std::atomic<bool> gFullDiskArmed{false};
std::atomic<int64_t> gPhotonBytesBeforeFullDisk{0};

}  // namespace
}  // namespace vsk

extern "C" ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  using TPwrite = ssize_t (*)(int, const void*, size_t, off_t);
  static const auto real = reinterpret_cast<TPwrite>(dlsym(RTLD_NEXT, "pwrite"));
  if (vsk::gFullDiskArmed && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_WRONLY &&
      vsk::gPhotonBytesBeforeFullDisk.fetch_sub(static_cast<int64_t>(size)) < static_cast<int64_t>(size)) {
    errno = ENOSPC;
    return -1;
  }
  return real(fd, data, size, offset);
}

namespace vsk {
namespace {

// What h5py reads from a file: every object and attribute by path.
struct TH5Contents {
  QJsonObject Objects, Attributes, Check;
  std::vector<std::string> Problems;  // the rules of Photon-HDF5 0.5 the file breaks
  bool Has(const char* path) const { return Objects.contains(path); }
  QJsonObject Object(const char* path) const { return Objects.value(path).toObject(); }
  QJsonValue Value(const char* path) const { return Object(path).value("value"); }
  std::string Bytes(const char* path) const {
    return Value(path).toObject().value("bytes").toString().toStdString();
  }
  std::string DType(const char* path) const { return Object(path).value("dtype").toString().toStdString(); }
};

TH5Contents ReadWithH5py(const std::string& file, const QStringList& extra = {}) {
  const QJsonObject root = test::ReadH5Contents(file, extra);
  TH5Contents c{root.value("objects").toObject(),
                root.value("attributes").toObject(),
                root.value("check").toObject(),
                {}};
  for (const QJsonValue& v : root.value("problems").toArray())
    c.Problems.push_back(v.toString().toStdString());
  return c;
}

// An exported file: read back, and held to the required fields of the standard.
TH5Contents ReadExport(const std::string& file) {
  TH5Contents c = ReadWithH5py(file);
  for (const std::string& problem : c.Problems) ADD_FAILURE() << file << ": " << problem;
  return c;
}

// --- binding ------------------------------------------------------------------------------

class HDF5Binding : public ::testing::Test {
 protected:
  void TearDown() override { hdf5::OpenDLL(); }
  // Keeps a stand-in loaded beside the binding, so its counters can be read after unbinding.
  int* Counter(const std::string& variant, const char* name) {
    Kept = dlopen(FakeLibrary(variant).c_str(), RTLD_NOW);
    return Kept ? static_cast<int*>(dlsym(Kept, name)) : nullptr;
  }
  void* Kept = nullptr;
};

TEST_F(HDF5Binding, TheSystemsLibraryIsBoundWithoutTheNamesItsReleaseLacks) {
  ASSERT_TRUE(hdf5::OpenDLL()) << "the HDF5 runtime is not installed";
  EXPECT_TRUE(hdf5::HDF5Available());
  EXPECT_NE(HDF5().H5Fcreate, nullptr);
  EXPECT_GT(HDF5().H5T_C_S1, 0);
  EXPECT_GT(HDF5().H5P_FILE_CREATE, 0);
  unsigned major = 0, minor = 0, release = 0;
  HDF5().H5get_libversion(&major, &minor, &release);
  EXPECT_GE(major * 100 + minor, 110u);
}

struct TBindingCase {
  const char* Variant;
  bool Available;
  int Closes;  // H5close calls when the binding is released
};

class HDF5StandIn : public HDF5Binding, public ::testing::WithParamInterface<TBindingCase> {};

TEST_P(HDF5StandIn, IsUsableOnlyWhenEveryRequiredNameIsThere) {
  const TBindingCase& c = GetParam();
  int* closes = Counter(c.Variant, "FakeH5_CloseCount");
  ASSERT_NE(closes, nullptr);
  const std::string path = FakeLibrary(c.Variant);
  EXPECT_EQ(hdf5::OpenDLL(std::span(&path, 1)), c.Available);
  EXPECT_EQ(hdf5::HDF5Available(), c.Available);
  if (c.Available) {
    // The identifiers are read after H5open filled them.
    EXPECT_EQ(HDF5().H5T_STD_I8BE, 0x10000000);
    EXPECT_NE(HDF5().H5T_NATIVE_HBOOL, 0);
  } else {
    EXPECT_EQ(HDF5().H5Fcreate, nullptr);
    EXPECT_EQ(HDF5().H5T_C_S1, 0);
    THDF5Writer writer("x.h5");
    EXPECT_EQ(writer.LastError(), THDF5Writer::kNotLoaded);
  }
  hdf5::CloseDLL();
  EXPECT_EQ(*closes, c.Closes);
  dlclose(Kept);
}

INSTANTIATE_TEST_SUITE_P(Variants, HDF5StandIn,
                         ::testing::Values(TBindingCase{"complete", true, 1},
                                           TBindingCase{"release_110", true, 1},
                                           TBindingCase{"lacks_identifier", false, 1},
                                           TBindingCase{"lacks_entry", false, 0},
                                           TBindingCase{"open_fails", false, 0}),
                         [](const auto& info) { return std::string(info.param.Variant); });

TEST_F(HDF5Binding, AMissingLibraryLeavesTheExportUnavailable) {
  const std::string none = "/nonexistent/libhdf5.so";
  EXPECT_FALSE(hdf5::OpenDLL(std::span(&none, 1)));
  EXPECT_FALSE(hdf5::HDF5Available());
  EXPECT_EQ(hdf5::HDF5LibraryName(), "");
  hdf5::CloseDLL();  // nothing bound, nothing called
}

// --- writer -------------------------------------------------------------------------------

class HDF5WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hdf5::HDF5Available());
    Path = Folder.File("w.h5");
    File = HDF5().H5Fcreate(Path.c_str(), hdf5::H5F_ACC_TRUNC, hdf5::H5P_DEFAULT, hdf5::H5P_DEFAULT);
    ASSERT_GE(File, 0);
  }
  void Close() {
    if (File >= 0) HDF5().H5Fclose(File);
    File = -1;
  }
  void TearDown() override { Close(); }
  test::TTempFolder Folder;
  std::string Path;
  hdf5::hid_t File = -1;
};

TEST_F(HDF5WriterTest, WritesScalarsArraysAndAttributesAndReportsTheFailedWrite) {
  THDF5Writer w(Path);
  EXPECT_EQ(w.LastError(), "");
  EXPECT_EQ(w.AddGroup(File, "/g"), 0);
  EXPECT_EQ(w.AddGroup(File, "/missing/child"), -1);
  EXPECT_EQ(w.LastError(), "");  // a group failure is not a write failure
  const double scalar = 2.5;
  EXPECT_EQ(w.AddDataSet(File, HDF5().H5T_IEEE_F64LE, HDF5().H5T_NATIVE_DOUBLE, {}, "/g/s", &scalar), 0);
  const int values[6] = {1, 2, 3, 4, 5, 6};
  const hsize_t dims[] = {2, 3};
  EXPECT_EQ(w.AddDataSet(File, HDF5().H5T_STD_I32LE, HDF5().H5T_NATIVE_INT, dims, "/g/m", values), 0);
  const int attr = 7;
  EXPECT_EQ(w.AddAttribute(File, HDF5().H5T_NATIVE_INT, {}, "a", &attr), 0);
  EXPECT_EQ(w.LastError(), "");
  EXPECT_EQ(w.AddDataSet(File, HDF5().H5T_IEEE_F64LE, HDF5().H5T_NATIVE_DOUBLE, {}, "/g/s", &scalar), -1);
  EXPECT_EQ(w.LastError(), "THDF5Writer.AddDataSet: Writing data set failed.");
  EXPECT_EQ(w.AddAttribute(File, HDF5().H5T_NATIVE_INT, {}, "a", &attr), -1);
  EXPECT_EQ(w.LastError(), "THDF5Writer.AddAttribute: Writing attribute failed.");
  Close();

  const TH5Contents c = ReadWithH5py(Path);
  EXPECT_EQ(c.Object("/g/s").value("shape").toArray().size(), 0);
  EXPECT_EQ(c.Value("/g/s").toDouble(), 2.5);
  EXPECT_EQ(c.DType("/g/m"), "<i4");
  EXPECT_EQ(c.Value("/g/m").toArray(), QJsonArray({QJsonArray{1, 2, 3}, QJsonArray{4, 5, 6}}));
  EXPECT_EQ(c.Attributes.value("/@a").toObject().value("value").toInt(), 7);
}

// --- raw files ----------------------------------------------------------------------------

constexpr uint32_t T2Photon(uint32_t time, uint32_t channel) {
  return (channel << 25) | time;
}
constexpr uint32_t T2Special(uint32_t time, uint32_t channel) {
  return 0x80000000u | (channel << 25) | time;
}
constexpr uint32_t T3Photon(uint32_t nsync, uint32_t bin, uint32_t channel) {
  return (channel << 25) | (bin << 10) | nsync;
}
constexpr uint32_t T3Special(uint32_t nsync, uint32_t channel) {
  return 0x80000000u | (channel << 25) | nsync;
}

// A time-tagged file as the measurement writes it: the tags, the records, the sealed header.
struct TRawFile {
  std::map<std::pair<std::string, int32_t>, std::pair<THeaderTypes, TVarValue>> Tags;
  std::vector<uint32_t> Records;
  int64_t StatedRecords = -1;  // -1: the real count

  TRawFile& Tag(const std::string& ident, THeaderTypes type, TVarValue value, int32_t idx = -1) {
    Tags[{ident, idx}] = {type, std::move(value)};
    return *this;
  }
  int64_t Write(const std::string& path) const {
    THeaderEntries header;
    header.AddEntry("Fast_Load_End", -1, htEmpty8);
    header.AddEntry("Header_End", -1, htEmpty8);
    header.SetHeaderValue("File_GUID", -1, htAnsiString, GUIDToString(NewGUID()));
    header.SetHeaderValue("TTResult_NumberOfRecords", -1, htInt8,
                          StatedRecords < 0 ? static_cast<int64_t>(Records.size()) : StatedRecords);
    for (const auto& [key, tag] : Tags) header.SetHeaderValue(key.first, key.second, tag.first, tag.second);
    TFile out;
    EXPECT_TRUE(out.CreateNew(path));
    const int64_t size = header.WriteHeaderToFile(out.Fd(), "DVTTTR", false);
    if (!Records.empty()) out.WriteAt(size, Records.data(), Records.size() * 4);
    SealHeader(out.Fd(), size);
    return size;
  }
};

TRawFile T3File() {
  TRawFile f;
  f.Tag("TTResultFormat_TTTRRecType", htInt8, THDF5Exporter::kRecTypeT3)
      .Tag("MeasDesc_GlobalResolution", htFloat8, 5e-8)
      .Tag("MeasDesc_Resolution", htFloat8, 2.5e-11)
      .Tag("MeasDesc_AcquisitionTime", htFloat8, 1500.0)
      .Tag("LaserCount", htInt8, 1)
      .Tag("LaserWL", htFloat8, 485.0, 0);
  f.Records = {T3Photon(3, 100, 0),          T3Special(0, 63),     T3Photon(7, 200, 1), T3Special(5, 63),
               T3Special(9, 2) /* marker */, T3Photon(1, 32767, 0)};
  return f;
}

class PhotonExport : public test::CatalogFixture {
 protected:
  void SetUp() override {
    CatalogFixture::SetUp();
    ASSERT_TRUE(hdf5::HDF5Available());
    SetCreatorSoftware("Veskaron", "2.1", 9077);
    Catalog = NewCatalog();
  }
  TVMRWJFFile* Attach(const TRawFile& raw, const std::string& name = "RawData.wjf") {
    HeaderSize = raw.Write(Catalog->BaseFolder() + name);
    auto* wjf = Catalog->NewObject<TVMRWJFFile>();
    wjf->AttachFile(Catalog->BaseFolder() + name);
    return wjf;
  }
  // The export of the raw file, whose data object holds the device state `device` (if not null).
  TH5Contents Export(const TRawFile& raw, std::string* lastError = nullptr,
                     const std::string& name = "RawData.wjf", const char* device = nullptr) {
    TVMRWJFFile* wjf = Attach(raw, name);
    if (device) wjf->SetParameter("VMRDevice", -1, htAnsiString, device);
    THDF5Exporter e;
    e.SetVMRWJFFile(wjf);
    EXPECT_TRUE(e.SaveHDF5(Out())) << e.LastError();
    if (lastError) *lastError = e.LastError();
    return ReadExport(Out());
  }
  std::string Out() const { return Folder.File("export.h5"); }

  TVMRCatalog* Catalog = nullptr;
  int64_t HeaderSize = 0;
};

struct TDecodeCase {
  const char* Name;
  int64_t RecType;
  std::vector<uint32_t> Records;
  std::vector<int64_t> TimeStamps;
  std::vector<uint8_t> Detectors;
  std::vector<uint16_t> NanoTimes;
};

class PhotonDecoding : public PhotonExport, public ::testing::WithParamInterface<TDecodeCase> {};

TEST_P(PhotonDecoding, GivesTheMacroTimeDetectorAndBinOfEveryPhoton) {
  const TDecodeCase& c = GetParam();
  TRawFile raw;
  raw.Tag("TTResultFormat_TTTRRecType", htInt8, c.RecType);
  raw.Records = c.Records;
  THDF5Exporter e;
  e.SetVMRWJFFile(Attach(raw));
  int64_t recType = 0;
  ASSERT_TRUE(e.ExtractPhotonData(recType)) << e.LastError();
  EXPECT_EQ(recType, c.RecType);
  EXPECT_EQ(std::vector<int64_t>(e.TimeStamps().begin(), e.TimeStamps().end()), c.TimeStamps);
  EXPECT_EQ(std::vector<uint8_t>(e.Detectors().begin(), e.Detectors().end()), c.Detectors);
  EXPECT_EQ(std::vector<uint16_t>(e.NanoTimes().begin(), e.NanoTimes().end()), c.NanoTimes);
}

INSTANTIATE_TEST_SUITE_P(
    Records, PhotonDecoding,
    ::testing::Values(TDecodeCase{"T2OverflowsSyncAndMarkers",
                                  THDF5Exporter::kRecTypeT2,
                                  {T2Photon(10, 0), T2Special(0, 63), T2Photon(4, 3), T2Special(3, 63),
                                   T2Special(8, 0), T2Special(9, 5), T2Photon(1, 63)},
                                  {10, 33554432 + 4, 33554432 * 4 + 1},
                                  {1, 4, 64},
                                  {0, 0, 0}},
                      TDecodeCase{"T3OverflowsAndMarkers",
                                  THDF5Exporter::kRecTypeT3,
                                  {T3Photon(3, 100, 0), T3Special(0, 63), T3Photon(7, 200, 1),
                                   T3Special(5, 63), T3Special(9, 2), T3Photon(1, 32767, 0)},
                                  {3, 1024 + 7, 1024 + 5120 + 1},
                                  {1, 2, 1},
                                  {100, 200, 32767}},
                      TDecodeCase{"NoRecords", THDF5Exporter::kRecTypeT3, {}, {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PhotonExport, AnUnknownRecordTypeGivesNoPhotonsAndNoFile) {
  TRawFile raw;  // no record type at all
  raw.Records = {T3Photon(1, 1, 0)};
  THDF5Exporter e;
  e.SetVMRWJFFile(Attach(raw));
  int64_t recType = -1;
  EXPECT_FALSE(e.ExtractPhotonData(recType));
  EXPECT_EQ(e.LastError(), "unknown Record type: $00000000");
  EXPECT_EQ(e.PhotonCount(), 0);
  EXPECT_FALSE(e.SaveHDF5(Out()));
  EXPECT_FALSE(fs::exists(Out()));
}

TEST_F(PhotonExport, AStatedCountBeyondTheFileIsBoundByTheRecordsThere) {
  TRawFile raw = T3File();
  raw.StatedRecords = int64_t{1} << 40;  // a crafted count: arrays must not be sized by it
  THDF5Exporter e;
  e.SetVMRWJFFile(Attach(raw));
  int64_t recType = 0;
  ASSERT_TRUE(e.ExtractPhotonData(recType)) << e.LastError();
  EXPECT_EQ(e.PhotonCount(), 3);
}

TEST_F(PhotonExport, AFileNameThatLeavesTheCatalogFolderIsNotOpened) {
  TVMRWJFFile* wjf = Attach(T3File());
  fs::create_directories(Folder.File("elsewhere"));
  T3File().Write(Folder.File("elsewhere/Other.wjf"));
  wjf->SetFileName("../elsewhere/Other.wjf");
  THDF5Exporter e;
  e.SetVMRWJFFile(wjf);
  int64_t recType = 0;
  EXPECT_FALSE(e.ExtractPhotonData(recType));
  EXPECT_NE(e.LastError().find("no valid file name"), std::string::npos);
  EXPECT_FALSE(e.SaveHDF5(Out()));
  EXPECT_FALSE(fs::exists(Out()));
}

TEST_F(PhotonExport, AT3FileWithoutDeviceInformation) {
  std::string lastError;
  TRawFile raw = T3File();
  raw.Tag("File_Comment", htAnsiString, "")
      .Tag("ChromophoreCount", htInt8, 2)
      .Tag("Chromophore", htAnsiString, "A", 0)
      .Tag("Chromophore", htAnsiString, "B", 1)
      .Tag("Measurement_Mode", htInt8, 3)
      .Tag("DetectorCount", htInt8, 3)
      .Tag("DetectorInUse", htBool8, true, 0)
      .Tag("DetectorInUse", htBool8, false, 1)
      .Tag("DetectorInUse", htBool8, true, 2)
      .Tag("File_CreatingTime", htDateTime, EncodeDateTime(2026, 12, 18, 11, 12, 7, 0))
      .Tag("CreatorSW_Name", htAnsiString, std::string("Veskaron"))
      .Tag("CreatorSW_Version", htAnsiString, std::string("2.0"))
      .Tag("CreatorSW_SVNBuild", htInt8, 8800);
  const std::string before = DateTimeToText(NowAsDateTime()).substr(0, 19);
  const TH5Contents c = Export(raw, &lastError);
  const std::string after = DateTimeToText(NowAsDateTime() + 1.0 / 86400).substr(0, 19);
  EXPECT_EQ(lastError, "");

  EXPECT_EQ(c.Attributes.value("/@format_name").toObject().value("value").toObject().value("bytes"),
            "Photon-HDF5");
  EXPECT_EQ(c.Attributes.value("/@format_version").toObject().value("value").toObject().value("bytes"),
            "0.5");
  // An empty text is stored as one zero byte (h5py strips the padding when it reads it).
  EXPECT_EQ(c.DType("/description"), "|S1");
  EXPECT_EQ(c.Bytes("/description"), "");
  EXPECT_DOUBLE_EQ(c.Value("/acquisition_duration").toDouble(), 1.5);
  EXPECT_EQ(c.Value("/photon_data/timestamps").toArray(), QJsonArray({3, 1024 + 7, 1024 + 5120 + 1}));
  EXPECT_EQ(c.DType("/photon_data/timestamps"), "<i8");
  EXPECT_EQ(c.Value("/photon_data/detectors").toArray(), QJsonArray({1, 2, 1}));
  EXPECT_EQ(c.DType("/photon_data/detectors"), "|u1");
  EXPECT_EQ(c.Value("/photon_data/nanotimes").toArray(), QJsonArray({100, 200, 32767}));
  EXPECT_EQ(c.DType("/photon_data/nanotimes"), "<u2");
  EXPECT_DOUBLE_EQ(c.Value("/photon_data/timestamps_specs/timestamps_unit").toDouble(), 5e-8);
  EXPECT_DOUBLE_EQ(c.Value("/photon_data/nanotimes_specs/tcspc_unit").toDouble(), 2.5e-11);
  EXPECT_EQ(c.Value("/photon_data/nanotimes_specs/tcspc_num_bins").toInt(), 32768);
  EXPECT_DOUBLE_EQ(c.Value("/photon_data/nanotimes_specs/tcspc_range").toDouble(), 2.5e-11 * 32768);
  // Without the device state there is no repetition rate: no nsALEX, two colours of one laser.
  EXPECT_EQ(c.Bytes("/photon_data/measurement_specs/measurement_type"), "smFRET");
  for (const char* absent :
       {"/photon_data/measurement_specs/alex_period", "/photon_data/measurement_specs/laser_repetition_rate",
        "/photon_data/measurement_specs/alex_offset",
        "/photon_data/measurement_specs/alex_excitation_period1",
        "/photon_data/measurement_specs/detector_specs",
        "/photon_data/measurement_specs/detectors_specs/split_ch2"})
    EXPECT_FALSE(c.Has(absent)) << absent;
  EXPECT_EQ(c.Value("/photon_data/measurement_specs/detectors_specs/spectral_ch1").toArray(),
            QJsonArray({1}));
  EXPECT_EQ(c.Value("/photon_data/measurement_specs/detectors_specs/spectral_ch2").toArray(),
            QJsonArray({2}));
  EXPECT_EQ(c.Value("/setup/num_pixels").toInt(), 2);
  EXPECT_EQ(c.Value("/setup/num_spectral_ch").toInt(), 2);
  EXPECT_EQ(c.Value("/setup/num_polarization_ch").toInt(), 1);
  EXPECT_EQ(c.Value("/setup/excitation_alternated").toArray(), QJsonArray({QJsonValue(0)}));
  EXPECT_EQ(c.Value("/setup/modulated_excitation").toInt(), 0);
  EXPECT_EQ(c.Value("/setup/lifetime").toInt(), 1);
  EXPECT_DOUBLE_EQ(c.Value("/setup/excitation_wavelengths").toArray().at(0).toDouble(), 485e-9);
  // One laser, pulsed at the rate the timestamps count (50 ns).
  EXPECT_EQ(c.Value("/setup/excitation_cw").toArray(), QJsonArray({QJsonValue(0)}));
  EXPECT_EQ(c.Value("/setup/laser_repetition_rates").toArray(), QJsonArray({2e7}));
  EXPECT_EQ(c.Value("/sample/num_dyes").toInt(), 2);
  EXPECT_EQ(c.Bytes("/sample/dye_names"), "A, B");
  // The user named neither the sample nor its buffer: no placeholder stands for them.
  EXPECT_FALSE(c.Has("/sample/sample_name"));
  EXPECT_FALSE(c.Has("/sample/buffer_name"));
  // The file's own time is the export's; the raw file's is its provenance's.
  EXPECT_GE(c.Bytes("/identity/creation_time"), before);
  EXPECT_LE(c.Bytes("/identity/creation_time"), after);
  EXPECT_EQ(c.Bytes("/identity/software"), "Veskaron");
  EXPECT_EQ(c.Bytes("/identity/software_version"), "2.1.9077");
  EXPECT_EQ(c.Bytes("/identity/filename"), "export.h5");
  EXPECT_EQ(c.Bytes("/identity/filename_full"), Out());
  EXPECT_EQ(c.DType("/identity/software"), "|S8");  // no terminating zero stored
  // The raw file it came from, with its times and the software that wrote it.
  EXPECT_EQ(c.Bytes("/provenance/filename"), "RawData.wjf");
  EXPECT_EQ(c.Bytes("/provenance/filename_full"), Catalog->BaseFolder() + "RawData.wjf");
  EXPECT_EQ(c.Bytes("/provenance/creation_time"), "2026-12-18 11:12:07");
  EXPECT_EQ(c.Bytes("/provenance/software"), "Veskaron");
  EXPECT_EQ(c.Bytes("/provenance/software_version"), "2.0.8800");
  // Each single-value text is marked for PyTables to read as a text.
  for (const char* text : {"/description", "/photon_data/measurement_specs/measurement_type",
                           "/sample/dye_names", "/identity/creation_time", "/provenance/filename"})
    EXPECT_EQ(
        c.Attributes.value(QString(text) + "@FLAVOR").toObject().value("value").toObject().value("bytes"),
        "python")
        << text;
}

// The names and kinds of Photon-HDF5 0.5 that the export may write: nothing else appears.
TEST_F(PhotonExport, EveryPathIsANameOfTheStandardWithItsType) {
  static const std::map<std::string, std::string> standard = {
      {"/description", "S"},
      {"/acquisition_duration", "f"},
      {"/photon_data", "group"},
      {"/photon_data/timestamps", "i"},
      {"/photon_data/detectors", "u"},
      {"/photon_data/nanotimes", "u"},
      {"/photon_data/timestamps_specs", "group"},
      {"/photon_data/timestamps_specs/timestamps_unit", "f"},
      {"/photon_data/nanotimes_specs", "group"},
      {"/photon_data/nanotimes_specs/tcspc_unit", "f"},
      {"/photon_data/nanotimes_specs/tcspc_num_bins", "i"},
      {"/photon_data/nanotimes_specs/tcspc_range", "f"},
      {"/photon_data/measurement_specs", "group"},
      {"/photon_data/measurement_specs/measurement_type", "S"},
      {"/photon_data/measurement_specs/alex_period", "i"},
      {"/photon_data/measurement_specs/laser_repetition_rate", "i"},
      {"/photon_data/measurement_specs/alex_offset", "i"},
      {"/photon_data/measurement_specs/alex_excitation_period1", "i"},
      {"/photon_data/measurement_specs/alex_excitation_period2", "i"},
      {"/photon_data/measurement_specs/alex_excitation_period3", "i"},
      {"/photon_data/measurement_specs/detectors_specs", "group"},
      {"/photon_data/measurement_specs/detectors_specs/spectral_ch1", "u"},
      {"/photon_data/measurement_specs/detectors_specs/spectral_ch2", "u"},
      {"/photon_data/measurement_specs/detectors_specs/polarization_ch1", "u"},
      {"/photon_data/measurement_specs/detectors_specs/polarization_ch2", "u"},
      {"/photon_data/measurement_specs/detectors_specs/split_ch1", "u"},
      {"/photon_data/measurement_specs/detectors_specs/split_ch2", "u"},
      {"/setup", "group"},
      {"/setup/num_pixels", "i"},
      {"/setup/num_spots", "i"},
      {"/setup/num_spectral_ch", "i"},
      {"/setup/num_polarization_ch", "i"},
      {"/setup/num_split_ch", "i"},
      {"/setup/modulated_excitation", "b"},
      {"/setup/excitation_alternated", "b"},
      {"/setup/lifetime", "b"},
      {"/setup/excitation_wavelengths", "f"},
      {"/setup/excitation_cw", "b"},
      {"/setup/laser_repetition_rates", "f"},
      {"/sample", "group"},
      {"/sample/num_dyes", "i"},
      {"/sample/dye_names", "S"},
      {"/sample/buffer_name", "S"},
      {"/sample/sample_name", "S"},
      {"/identity", "group"},
      {"/identity/creation_time", "S"},
      {"/identity/software", "S"},
      {"/identity/software_version", "S"},
      {"/identity/format_name", "S"},
      {"/identity/format_version", "S"},
      {"/identity/format_url", "S"},
      {"/identity/filename", "S"},
      {"/identity/filename_full", "S"},
      {"/provenance", "group"},
      {"/provenance/filename", "S"},
      {"/provenance/filename_full", "S"},
      {"/provenance/creation_time", "S"},
      {"/provenance/modification_time", "S"},
      {"/provenance/software", "S"},
      {"/provenance/software_version", "S"}};
  TRawFile t2;
  t2.Tag("TTResultFormat_TTTRRecType", htInt8, THDF5Exporter::kRecTypeT2).Tag("LaserCount", htInt8, 3);
  t2.Records = {T2Photon(5, 0), T2Photon(9, 1)};
  TRawFile t3 = T3File();
  t3.Tag("LaserCount", htInt8, 3).Tag("PIENumPIEWindows", htInt8, 3);
  for (int w = 0; w < 3; ++w) t3.Tag("PIETimeGate", htInt8, 1000 * w, w);
  for (const auto& [raw, name] : {std::pair{&t2, "T2.wjf"}, std::pair{&t3, "T3.wjf"}}) {
    const TH5Contents c = Export(*raw, nullptr, name);
    EXPECT_GT(c.Objects.size(), 30);
    for (auto it = c.Objects.begin(); it != c.Objects.end(); ++it) {
      const auto known = standard.find(it.key().toStdString());
      ASSERT_NE(known, standard.end()) << "not a Photon-HDF5 name: " << it.key().toStdString();
      const QJsonObject o = it.value().toObject();
      if (known->second == "group") {
        EXPECT_EQ(o.value("kind").toString(), "group") << known->first;
        continue;
      }
      const std::string dtype = o.value("dtype").toString().toStdString();
      ASSERT_GE(dtype.size(), 2u);
      const char kind = dtype[1];
      if (known->second == "b")  // the library's Boolean is an unsigned integer
        EXPECT_TRUE(kind == 'u' || kind == 'b') << known->first << " " << dtype;
      else
        EXPECT_EQ(std::string(1, kind), known->second) << known->first << " " << dtype;
    }
  }
}

// The duration is the time measured: a point run stopped after 4.846 s of a set 100 h (as every
// file before the recording kept the measured time in "MeasDesc_AcquisitionTime" held the unit's
// set time there), the same run since, and a file that states only an acquisition time.
TEST_F(PhotonExport, TheAcquisitionDurationIsTheTimeMeasured) {
  struct TCase {
    const char* Name;
    double StopAfterMs;    // 0: no such tag
    double AcquisitionMs;  // 0: no such tag
    double Seconds;
  } cases[] = {{"OlderFile", 4846, 360000000, 4.846},
               {"NewFile", 4846, 4846, 4.846},
               {"OnlyAcquisition", 0, 1500, 1.5}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRawFile raw;
    raw.Tag("TTResultFormat_TTTRRecType", htInt8, THDF5Exporter::kRecTypeT2);
    if (c.StopAfterMs > 0) raw.Tag("TTResult_StopAfter", htInt8, static_cast<int64_t>(c.StopAfterMs));
    if (c.AcquisitionMs > 0)
      raw.Tag("MeasDesc_AcquisitionTime", htInt8, static_cast<int64_t>(c.AcquisitionMs));
    raw.Records = {T2Photon(5, 0), T2Photon(9, 1)};
    const TH5Contents h = Export(raw, nullptr, std::string(c.Name) + ".wjf");
    EXPECT_DOUBLE_EQ(h.Value("/acquisition_duration").toDouble(), c.Seconds);
  }
}

// A raw file whose records and stated count disagree is exported as far as it holds, says so,
// and its duration is the time its records cover (every overflow and the last record's time
// after them), not the time its header states; a whole file keeps the time it states.
TEST_F(PhotonExport, ADamagedFileIsExportedAsFarAsItHoldsWithTheTimeOfItsRecords) {
  const std::vector<uint32_t> t2 = {T2Photon(5, 0), T2Special(0, 63), T2Photon(100, 1)};
  const std::vector<uint32_t> t2OverflowLast = {T2Photon(5, 0), T2Special(2, 63)};
  struct TCase {
    const char* Name;
    bool T3;
    std::vector<uint32_t> Records;
    int64_t StatedRecords;  // -1: the real count
    int ExtraBytes;         // after the last whole record
    const char* Damage;     // empty: whole
    int Photons;
    double Seconds;
  } cases[] = {
      {"Cut", false, t2, 8, 0,
       "its header states 8 records, but the file holds only 3: the last 5 records are missing", 2,
       (33554432 + 100) * 1e-9},
      {"CutAtAnOverflow", false, t2OverflowLast, 5, 0, "the last 3 records are missing", 1,
       2 * 33554432 * 1e-9},
      {"CountBelowTheRecords", false, t2, 1, 0, "but the file holds 3; all of them are read", 2,
       (33554432 + 100) * 1e-9},
      {"EndsInsideARecord", false, t2, -1, 2,
       "the file ends inside a record (2 bytes after the last whole one)", 2, (33554432 + 100) * 1e-9},
      {"CutT3", true, T3File().Records, 100, 0, "the last 94 records are missing", 3,
       (1024 + 5120 + 1) * 5e-8},
      {"Whole", false, t2, -1, 0, "", 2, 5.0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRawFile raw = T3File();
    if (!c.T3)
      raw.Tag("TTResultFormat_TTTRRecType", htInt8, THDF5Exporter::kRecTypeT2)
          .Tag("MeasDesc_GlobalResolution", htFloat8, 1e-9);
    raw.Tag("TTResult_StopAfter", htInt8, int64_t{5000})
        .Tag("MeasDesc_AcquisitionTime", htInt8, int64_t{5000});
    raw.Records = c.Records;
    raw.StatedRecords = c.StatedRecords;
    const std::string name = std::string(c.Name) + ".wjf";
    TVMRWJFFile* wjf = Attach(raw, name);
    std::ofstream(Catalog->BaseFolder() + name, std::ios::binary | std::ios::app)
        << std::string(c.ExtraBytes, '\x7f');
    THDF5Exporter e;
    e.SetVMRWJFFile(wjf);
    ASSERT_TRUE(e.SaveHDF5(Out())) << e.LastError();
    if (*c.Damage) {
      EXPECT_TRUE(e.Damage().starts_with(Catalog->BaseFolder() + name + ": ")) << e.Damage();
      EXPECT_NE(e.Damage().find(c.Damage), std::string::npos) << e.Damage();
    } else {
      EXPECT_EQ(e.Damage(), "");
    }
    const TH5Contents h = ReadExport(Out());
    EXPECT_EQ(h.Value("/photon_data/timestamps").toArray().size(), c.Photons);
    EXPECT_NEAR(h.Value("/acquisition_duration").toDouble(), c.Seconds, c.Seconds * 1e-12);
  }
}

TEST_F(PhotonExport, AT2FileWithTwoLasersAndDeviceInformation) {
  TRawFile raw;
  raw.Tag("TTResultFormat_TTTRRecType", htInt8, THDF5Exporter::kRecTypeT2)
      .Tag("LaserCount", htInt8, 2)
      .Tag("HWSync_Offset", htInt8, 250);
  raw.Records = {T2Special(7, 0), T2Photon(5, 0), T2Special(3, 63), T2Photon(9, 1)};
  TVMRWJFFile* wjf = Attach(raw);
  wjf->SetParameter("VMRDevice", -1, htAnsiString,
                    "<?xml version=\"1.0\"?><DVAutomationValues Version=\"1.0\">"
                    "<Device Name=\"Shutter\"><Field DBFieldName=\"AlexPeriod\" Value=\"1\"/></Device>"
                    "<Device Name=\"Laser VUXD-1\"><Field DBFieldName=\"Power\" Value=\"3\"/>"
                    "<Field DBFieldName=\"Frequency\" Value=\"40000000\"/>"
                    "<Field DBFieldName=\"AlexPeriod\" Value=\"4000\"/></Device></DVAutomationValues>");
  THDF5Exporter e;
  e.SetVMRWJFFile(wjf);
  ASSERT_TRUE(e.SaveHDF5(Out())) << e.LastError();
  const TH5Contents c = ReadExport(Out());
  // No PIE windows, so no excitation periods: usALEX would lack fields it requires.
  EXPECT_EQ(c.Bytes("/photon_data/measurement_specs/measurement_type"), "generic");
  EXPECT_EQ(c.Value("/photon_data/measurement_specs/alex_period").toInt(), 4000);
  EXPECT_EQ(c.Value("/photon_data/measurement_specs/alex_offset").toInt(), 250);
  // A sync event is no photon; the overflow adds 3 times 2^25.
  EXPECT_EQ(c.Value("/photon_data/detectors").toArray(), QJsonArray({1, 2}));
  EXPECT_EQ(c.Value("/photon_data/timestamps").toArray(), QJsonArray({5, 3 * 33554432.0 + 9}));
  EXPECT_EQ(c.Value("/setup/excitation_alternated").toArray(), QJsonArray({1, 1}));
  for (const char* absent : {"/photon_data/nanotimes", "/photon_data/nanotimes_specs",
                             "/photon_data/measurement_specs/laser_repetition_rate",
                             "/photon_data/measurement_specs/alex_excitation_period1"})
    EXPECT_FALSE(c.Has(absent)) << absent;  // no PIE windows: no excitation periods
  EXPECT_EQ(c.Value("/setup/modulated_excitation").toInt(), 1);
}

// Raw files of the program's own runs carry no detector tags, and often no mode or device state:
// what they do not say comes from the records, and a measurement type is claimed only with every
// field it requires.
struct TDerivedCase {
  const char* Name;
  TRawFile Raw;
  const char* Device;  // the device state, or null
  const char* Type;
  int NumPixels;
  bool Lifetime;
  std::vector<int> Spectral;  // detectors_specs/spectral_ch1, 2, ...
};

TRawFile Raw(int64_t recType, std::vector<uint32_t> records) {
  TRawFile f;
  f.Tag("TTResultFormat_TTTRRecType", htInt8, recType);
  f.Records = std::move(records);
  return f;
}

constexpr const char* kVUXD =
    "<DVAutomationValues><Device Name=\"VUXD\"><Field DBFieldName=\"Frequency\" Value=\"20000000\"/>"
    "<Field DBFieldName=\"AlexPeriod\" Value=\"4000\"/></Device></DVAutomationValues>";

TRawFile WithPIE(TRawFile f, int windows, int64_t lasers) {
  f.Tag("PIENumPIEWindows", htInt8, windows).Tag("LaserCount", htInt8, lasers);
  for (int w = 0; w < windows; ++w) f.Tag("PIETimeGate", htInt8, 1000 * w, w);
  return f;
}

TEST_F(PhotonExport, WhatTheTagsDoNotSayComesFromTheRecords) {
  const int64_t t2 = THDF5Exporter::kRecTypeT2, t3 = THDF5Exporter::kRecTypeT3;
  const std::vector<TDerivedCase> cases = {
      {"T3OfTwoDetectorsWithoutTags",
       Raw(t3, {T3Photon(1, 5, 0), T3Photon(2, 6, 2), T3Photon(3, 7, 0)}),
       nullptr,
       "smFRET",
       2,
       true,
       {1, 3}},
      {"T3OfOneDetector",
       Raw(t3, {T3Photon(1, 5, 4), T3Special(0, 63), T3Photon(2, 6, 4)}),
       nullptr,
       "generic",
       1,
       true,
       {5}},
      {"T3WithDeviceStateAndTwoWindows",
       WithPIE(Raw(t3, {T3Photon(1, 5, 0), T3Photon(2, 6, 1)}), 2, 2),
       kVUXD,
       "smFRET-nsALEX",
       2,
       true,
       {1, 2}},
      {"T3WithDeviceStateButOneWindow",
       WithPIE(Raw(t3, {T3Photon(1, 5, 0), T3Photon(2, 6, 1)}), 1, 2),
       kVUXD,
       "generic",
       2,
       true,
       {1, 2}},
      {"T2SyncEventsAreNoPhotons",
       Raw(t2, {T2Special(4, 0), T2Photon(5, 1), T2Special(6, 0), T2Photon(7, 1)}),
       nullptr,
       "generic",
       1,
       false,
       {2}},
      {"T2OfThreeDetectorsAndThreeLasers",
       WithPIE(Raw(t2, {T2Photon(1, 0), T2Photon(2, 1), T2Photon(3, 2)}), 3, 3),
       kVUXD,
       "smFRET-usALEX-3c",
       3,
       false,
       {1, 2, 3}},
      {"T2OfTwoLasersWithTheirWindows",
       WithPIE(Raw(t2, {T2Photon(1, 0), T2Photon(2, 1)}), 2, 2),
       kVUXD,
       "smFRET-usALEX",
       2,
       false,
       {1, 2}},
      // A FRET run of the bench: a third detector in use (for acceptor-excited light, which a
      // run without alternation has none of) saw no photon. The pixels are the two the
      // channels name.
      {"T2FRETRunWithADetectorThatSawNothing",
       [&] {
         TRawFile f = Raw(t2, {T2Special(3, 0), T2Photon(5, 0), T2Photon(6, 1), T2Photon(9, 0)});
         f.Tag("MeasurementType", htAnsiString, std::string("FRET;BenchmarkStudy"))
             .Tag("ChromophoreCount", htInt8, 2)
             .Tag("DetectorCount", htInt8, 3);
         for (int d = 0; d < 3; ++d) f.Tag("DetectorInUse", htBool8, true, d);
         return f;
       }(),
       nullptr,
       "smFRET",
       2,
       false,
       {1, 2}},
  };
  for (const TDerivedCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TH5Contents h = Export(c.Raw, nullptr, std::string(c.Name) + ".wjf", c.Device);
    EXPECT_EQ(h.Bytes("/photon_data/measurement_specs/measurement_type"), c.Type);
    EXPECT_EQ(h.Value("/setup/num_pixels").toInt(), c.NumPixels);
    EXPECT_EQ(h.Value("/setup/lifetime").toInt(), c.Lifetime ? 1 : 0);
    EXPECT_EQ(h.Value("/setup/num_spectral_ch").toInt(), int(c.Spectral.size()));
    for (size_t k = 0; k < 4; ++k) {
      const std::string path =
          "/photon_data/measurement_specs/detectors_specs/spectral_ch" + std::to_string(k + 1);
      if (k < c.Spectral.size())
        EXPECT_EQ(h.Value(path.c_str()).toArray(), QJsonArray({c.Spectral[k]})) << path;
      else
        EXPECT_FALSE(h.Has(path.c_str())) << path;
    }
    for (const QJsonValue d : h.Value("/photon_data/detectors").toArray()) EXPECT_NE(d.toInt(), 0);
  }
}

// What the run was decides the measurement type and the channels: a FRET run of two dyes is
// smFRET, a one-colour FCS run splits its colour onto its detectors, other detector counts take
// the generic type, and the PIE windows of a T3 run alternate at the sync rate where no device
// state tells the laser's. Every file holds to the standard.
TEST_F(PhotonExport, TheMeasurementTypeAndChannelsFitTheRun) {
  const int64_t t2 = THDF5Exporter::kRecTypeT2, t3 = THDF5Exporter::kRecTypeT3;
  auto fcs = [](TRawFile f) {
    return f.Tag("MeasurementType", htAnsiString, std::string("FCS"))
        .Tag("ChromophoreCount", htInt8, 1)
        .Tag("Chromophore", htWideString, std::string("Atto 488"), 0);
  };
  auto fret = [](TRawFile f) {
    return f.Tag("MeasurementType", htAnsiString, std::string("FRET;BenchmarkStudy"))
        .Tag("ChromophoreCount", htInt8, 2)
        .Tag("Chromophore", htWideString, std::string("Atto 488"), 0)
        .Tag("Chromophore", htWideString, std::string("Atto 647N"), 1);
  };
  // 50 ns between syncs: 2000 bins of 25 ps.
  auto synced = [](TRawFile f) {
    return f.Tag("TTResult_SyncRate", htInt8, 20000000).Tag("MeasDesc_Resolution", htFloat8, 2.5e-11);
  };
  const std::vector<uint32_t> two = {T3Photon(1, 5, 0), T3Photon(2, 6, 1), T3Photon(3, 7, 0)};
  struct TCase {
    const char* Name;
    TRawFile Raw;
    const char* Type;
    int Spectral, Split;
    std::vector<int> Detectors;  // of the spectral or split channels
    bool Alternated;
    int64_t Rate;  // 0: none written
  };
  const std::vector<TCase> cases = {
      {"OneColourFCS", fcs(Raw(t3, two)), "generic", 1, 2, {1, 2}, false, 0},
      {"FRETRunOfTwoDyes", fret(Raw(t3, two)), "smFRET", 2, 1, {1, 2}, false, 0},
      {"FourDetectorsT2",
       Raw(t2, {T2Photon(1, 0), T2Photon(2, 1), T2Photon(3, 2), T2Photon(4, 3)}),
       "generic",
       4,
       1,
       {1, 2, 3, 4},
       false,
       0},
      {"FourDetectorsT3",
       Raw(t3, {T3Photon(1, 5, 0), T3Photon(2, 6, 1), T3Photon(3, 7, 2), T3Photon(4, 8, 3)}),
       "generic",
       4,
       1,
       {1, 2, 3, 4},
       false,
       0},
      {"PIEAtTheSyncRate",
       synced(WithPIE(Raw(t3, two), 2, 2)),
       "smFRET-nsALEX",
       2,
       1,
       {1, 2},
       true,
       20000000},
      {"PIEOfAOneColourFCSRun",
       fcs(synced(WithPIE(Raw(t3, two), 2, 2))),
       "generic",
       1,
       2,
       {1, 2},
       true,
       20000000},
      {"TwoLasersWithoutTheirTiming",
       WithPIE(Raw(t2, {T2Photon(1, 0), T2Photon(2, 1)}), 2, 2),
       "generic",
       2,
       1,
       {1, 2},
       false,
       0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TH5Contents h = Export(c.Raw, nullptr, std::string(c.Name) + ".wjf");
    EXPECT_EQ(h.Bytes("/photon_data/measurement_specs/measurement_type"), c.Type);
    EXPECT_EQ(h.Value("/setup/num_spectral_ch").toInt(), c.Spectral);
    EXPECT_EQ(h.Value("/setup/num_split_ch").toInt(), c.Split);
    const std::string kind = c.Split > 1 ? "split_ch" : "spectral_ch";
    for (size_t k = 0; k < c.Detectors.size(); ++k) {
      const std::string path =
          "/photon_data/measurement_specs/detectors_specs/" + kind + std::to_string(k + 1);
      EXPECT_EQ(h.Value(path.c_str()).toArray(), QJsonArray({c.Detectors[k]})) << path;
    }
    for (const QJsonValue a : h.Value("/setup/excitation_alternated").toArray())
      EXPECT_EQ(a.toInt(), c.Alternated ? 1 : 0);
    EXPECT_EQ(h.Value("/setup/modulated_excitation").toInt(), c.Alternated ? 1 : 0);
    EXPECT_EQ(h.Has("/photon_data/measurement_specs/laser_repetition_rate"), c.Rate > 0);
    if (c.Rate > 0) {
      EXPECT_EQ(h.Value("/photon_data/measurement_specs/laser_repetition_rate").toDouble(), double(c.Rate));
    }
  }
}

// The lasers' wavelengths go in, in increasing order, where the raw file gives each one; a
// laser it gives none for (0) leaves the optional field out rather than claim 0 m.
TEST_F(PhotonExport, TheExcitationWavelengthsAreTheLasersOwn) {
  struct TCase {
    const char* Name;
    std::vector<double> Nm;
    std::vector<double> Metres;  // empty: no field
  } cases[] = {{"OneLaser", {485}, {485e-9}},
               {"TwoLasersListedDownwards", {640, 485}, {485e-9, 640e-9}},
               {"ALaserWithoutItsWavelength", {0}, {}},
               {"OneOfTwoWithout", {640, 0}, {}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRawFile raw = Raw(THDF5Exporter::kRecTypeT2, {T2Photon(5, 0), T2Photon(9, 1)});
    raw.Tag("LaserCount", htInt8, static_cast<int64_t>(c.Nm.size()));
    for (size_t i = 0; i < c.Nm.size(); ++i) raw.Tag("LaserWL", htFloat8, c.Nm[i], static_cast<int32_t>(i));
    const TH5Contents h = Export(raw, nullptr, std::string(c.Name) + ".wjf");
    ASSERT_EQ(h.Has("/setup/excitation_wavelengths"), !c.Metres.empty());
    const QJsonArray got = h.Value("/setup/excitation_wavelengths").toArray();
    ASSERT_EQ(got.size(), static_cast<qsizetype>(c.Metres.size()));
    for (size_t i = 0; i < c.Metres.size(); ++i)
      EXPECT_DOUBLE_EQ(got.at(static_cast<qsizetype>(i)).toDouble(), c.Metres[i]);
  }
}

// Every source is continuous or pulsed, and a pulsed one has its repetition rate: the lasers of a
// T3 run pulse at the rate the device state or the unit tells, or else at the sync rate its
// timestamps count; those of a T2 run where the unit counted their pulses, continuous where
// they take turns by the alternation period or nothing tells of pulses.
TEST_F(PhotonExport, TheSourcesArePulsedAtTheirRateOrContinuous) {
  const int64_t t2 = THDF5Exporter::kRecTypeT2, t3 = THDF5Exporter::kRecTypeT3;
  auto tagged = [](TRawFile f, const char* tag, TVarValue value, THeaderTypes type = htInt8) {
    return f.Tag(tag, type, std::move(value));
  };
  const std::vector<uint32_t> t3Photons = {T3Photon(1, 5, 0), T3Photon(2, 6, 1)};
  const std::vector<uint32_t> t2Photons = {T2Photon(1, 0), T2Photon(2, 1)};
  struct TCase {
    const char* Name;
    TRawFile Raw;
    const char* Device;
    size_t Sources;
    double Rate;  // Hz; 0: continuous
  };
  const std::vector<TCase> cases = {
      {"T3AtTheUnitsSyncRate", tagged(Raw(t3, t3Photons), "TTResult_SyncRate", int64_t{40000000}), nullptr, 1,
       4e7},
      {"T3PIEAtTheDevicesRate", WithPIE(Raw(t3, t3Photons), 2, 2), kVUXD, 2, 2e7},
      {"T3AtTheRateItsTimestampsCount",
       tagged(Raw(t3, t3Photons), "MeasDesc_GlobalResolution", 1.25e-8, htFloat8), nullptr, 1, 8e7},
      {"T2OfAContinuousLaser", Raw(t2, t2Photons), nullptr, 1, 0},
      {"T2CountingThePulsesAsSync", tagged(Raw(t2, t2Photons), "TTResult_SyncRate", int64_t{40000000}),
       nullptr, 1, 4e7},
      {"T2AlternatingContinuousLasers", WithPIE(Raw(t2, t2Photons), 2, 2), kVUXD, 2, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TH5Contents h = Export(c.Raw, nullptr, std::string(c.Name) + ".wjf", c.Device);
    const QJsonArray cw = h.Value("/setup/excitation_cw").toArray();
    ASSERT_EQ(cw.size(), qsizetype(c.Sources));
    for (const QJsonValue v : cw) EXPECT_EQ(v.toInt(), c.Rate > 0 ? 0 : 1);
    ASSERT_EQ(h.Has("/setup/laser_repetition_rates"), c.Rate > 0);
    for (const QJsonValue v : h.Value("/setup/laser_repetition_rates").toArray())
      EXPECT_DOUBLE_EQ(v.toDouble(), c.Rate);
  }
}

// Texts are UTF-8 in the file, and their type says so.
TEST_F(PhotonExport, TextsAreUTF8) {
  TRawFile raw = T3File();
  raw.Tag("File_Comment", htWideString, std::string("Zelle 3 \xC2\xB5m, K\xC3\xBChlung"))
      .Tag("ChromophoreCount", htInt8, 1)
      .Tag("Chromophore", htWideString, std::string("Alexa Fluor\xC2\xAE 488"), 0);
  const TH5Contents h = Export(raw);
  EXPECT_EQ(h.Value("/description").toObject().value("utf8").toString().toStdString(),
            "Zelle 3 \xC2\xB5m, K\xC3\xBChlung");
  EXPECT_EQ(h.Value("/sample/dye_names").toObject().value("utf8").toString().toStdString(),
            "Alexa Fluor\xC2\xAE 488");
}

// The validator sees what the format's reference validator reports of a file without the
// fields' descriptions or with wordings of its own, of an older version, of an unknown
// measurement type, of a single-value text that PyTables reads as an array and without the
// kind of its excitation.
TEST_F(HDF5WriterTest, TheValidatorTellsAFileThatBreaksTheStandard) {
  THDF5Writer w(Path);
  w.TitleOf = [](const std::string& path) -> std::string {
    if (path == "/photon_data/timestamps") return "Array of photon timestamps.";
    if (path == "/photon_data/measurement_specs/detectors_specs/spectral_ch2")
      return "Pixel IDs for the first spectral channel (i.e. acceptor in a 2-color smFRET measurement).";
    if (path == "/photon_data/measurement_specs/detectors_specs/spectral_ch1")
      return "Pixel IDs for the first spectral channel (i.e. donor in a 2-color smFRET measurement).";
    return {};
  };
  ASSERT_EQ(w.AddTextAttribute(File, "format_name", "Photon-HDF5"), 0);
  ASSERT_EQ(w.AddTextAttribute(File, "format_version", "0.4"), 0);
  const double duration = 4.846;
  w.AddDataSet(File, HDF5().H5T_IEEE_F64LE, HDF5().H5T_NATIVE_DOUBLE, {}, "/acquisition_duration", &duration);
  w.AddGroup(File, "/photon_data");
  const int64_t times[] = {1, 2};
  const hsize_t two[] = {2};
  w.AddDataSet(File, HDF5().H5T_STD_I64LE, HDF5().H5T_NATIVE_LLONG, two, "/photon_data/timestamps", times);
  w.AddGroup(File, "/photon_data/measurement_specs");
  const hdf5::hid_t type = THDF5Writer::StringType("FCS");
  w.AddDataSet(File, type, type, {}, "/photon_data/measurement_specs/measurement_type", "FCS");
  HDF5().H5Tclose(type);
  w.AddGroup(File, "/photon_data/measurement_specs/detectors_specs");
  const uint32_t pixel = 1;
  const hsize_t one[] = {1};
  for (const char* channel : {"spectral_ch1", "spectral_ch2"})
    w.AddDataSet(File, HDF5().H5T_STD_U32LE, HDF5().H5T_STD_U32LE, one,
                 std::string("/photon_data/measurement_specs/detectors_specs/") + channel, &pixel);
  w.AddGroup(File, "/setup");
  ASSERT_EQ(w.LastError(), "");
  Close();
  const TH5Contents c = ReadWithH5py(Path);
  for (const char* expected :
       {"root attribute format_version is not 0.5", "Empty TITLE attribute for /acquisition_duration",
        "Empty TITLE attribute for /photon_data", "unknown measurement_type FCS", "missing /description",
        "TITLE of /photon_data/timestamps is not the format's description: 'Array of photon timestamps.'",
        "TITLE of /photon_data/measurement_specs/detectors_specs/spectral_ch2 is not the format's "
        "description: "
        "'Pixel IDs for the first spectral channel (i.e. acceptor in a 2-color smFRET measurement).'",
        "PyTables reads /photon_data/measurement_specs/measurement_type as ndarray, not as text",
        "missing /setup/excitation_cw"})
    EXPECT_NE(std::find(c.Problems.begin(), c.Problems.end(), expected), c.Problems.end())
        << expected << "\n"
        << ::testing::PrintToString(c.Problems);
  for (const std::string& problem : c.Problems)
    EXPECT_EQ(problem.find("spectral_ch1 is not"), std::string::npos) << "the donor's text is the table's";
}

// Another local user plants links where the export might put its temporary file: at the name
// earlier versions used (the process id in it) and at others one could guess. Nothing is
// written through them, and the export lands as a plain file.
TEST_F(PhotonExport, APlantedLinkAtATemporaryNameIsNotFollowed) {
  const std::string victim = Folder.File("victim.txt");
  { std::ofstream(victim) << "precious"; }
  fs::create_directory(Folder.File("shared"));
  const std::string out = Folder.File("shared/x.h5");
  const std::string pid = std::to_string(::getpid());
  const std::vector<std::string> planted = {".x.h5." + pid + ".tmp", ".x.h5.0000000000000000.tmp",
                                            "x.h5.part", "x.h5.tmp" + pid + "_0"};
  for (const std::string& name : planted) fs::create_symlink(victim, Folder.File("shared/" + name));
  for (int round = 0; round < 2; ++round) {  // a new file, then one that replaces it
    THDF5Exporter e;
    e.SetVMRWJFFile(Attach(T3File(), "Round" + std::to_string(round) + ".wjf"));
    ASSERT_TRUE(e.SaveHDF5(out)) << e.LastError();
  }
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
  EXPECT_FALSE(fs::is_symlink(out));
  ReadExport(out);
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(Folder.File("shared"))) {
    ++entries;
    if (entry.path().filename() != "x.h5") {
      EXPECT_TRUE(fs::is_symlink(entry.symlink_status())) << entry.path();
    }
  }
  EXPECT_EQ(entries, planted.size() + 1);  // no temporary left behind
}

// An export killed half-way leaves its hidden temporary; the next export into that folder removes
// it once it has lain unclaimed a while, and keeps one whose writer still holds its claim.
TEST_F(PhotonExport, WhatAKilledExportLeftGoesWithTheNextExportIntoItsFolder) {
  fs::create_directory(Folder.File("runs"));
  const std::string killed = Folder.File("runs/.Run.h5.00000000deadbeef.tmp");
  const std::string claimed = Folder.File("runs/.Other.h5.00000000cafef00d.tmp");
  for (const std::string& temp : {killed, claimed}) {
    std::ofstream(temp) << "half an export";
    fs::last_write_time(temp, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  }
  const int claim = ::open(claimed.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_TRUE(ClaimTemporary(claim));
  THDF5Exporter e;
  e.SetVMRWJFFile(Attach(T3File(), "Run.wjf"));
  ASSERT_TRUE(e.SaveHDF5(Folder.File("runs/Run.h5"))) << e.LastError();
  ::close(claim);
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(claimed));
  ReadExport(Folder.File("runs/Run.h5"));
}

// A file large enough to be read and written in parts by several threads: every part must start
// at the photons and the overflow time of those before it. The records are decoded on their own
// by numpy and compared with the whole arrays.
TEST_F(PhotonExport, ALargeFileWrittenInPartsEqualsAnIndependentDecoding) {
  for (const int64_t recType : {THDF5Exporter::kRecTypeT3, THDF5Exporter::kRecTypeT2}) {
    SCOPED_TRACE(recType);
    TRawFile raw;
    raw.Tag("TTResultFormat_TTTRRecType", htInt8, recType);
    // Photons on three channels at rising times, an overflow whenever the time field wraps
    // (its count 0 or 1, both one period), now and then a marker.
    const bool t3 = recType == THDF5Exporter::kRecTypeT3;
    const uint32_t period = t3 ? 1024 : 33554432, maxStep = t3 ? 4 : 1 << 20;
    uint64_t state = 12345;
    uint32_t time = 0;
    raw.Records.resize(size_t(9) << 20);  // more than two parts of 2^22 records
    // A stretch without photons, longer than a few of the export's blocks, amid the second part.
    const size_t quietFrom = size_t(6) << 20,
                 quietTo = quietFrom + 3 * THDF5Exporter::kWriteBlockRecords + 17;
    for (size_t i = 0; i < raw.Records.size(); ++i) {
      uint32_t& r = raw.Records[i];
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      const uint32_t x = uint32_t(state >> 33);
      time += x % maxStep;
      if (i >= quietFrom && i < quietTo) {
        r = x & 1 ? 0xFE000000u : 0x82000000u | (time % period);  // overflows and markers
      } else if (time >= period) {
        time -= period;
        r = 0xFE000000u | (x >> 30 & 1);
      } else if ((x & 0x3FF) == 1) {
        r = 0x82000000u | time;
      } else {
        r = (x >> 20) % 3 << 25 | (t3 ? (x >> 2 & 0x7FFF) << 10 : 0) | time;
      }
    }
    const std::string name = recType == THDF5Exporter::kRecTypeT3 ? "LargeT3.wjf" : "LargeT2.wjf";
    THDF5Exporter e;
    e.SetVMRWJFFile(Attach(raw, name));
    ASSERT_TRUE(e.SaveHDF5(Out())) << e.LastError();
    const TH5Contents c = ReadWithH5py(
        Out(), {QString::fromStdString(Catalog->BaseFolder() + name), QString::number(HeaderSize)});
    for (const std::string& problem : c.Problems) ADD_FAILURE() << problem;
    EXPECT_EQ(c.Check.value("photons").toInt(), e.PhotonCount());
    EXPECT_TRUE(c.Check.value("equal").toBool());
    EXPECT_EQ(c.Value("/photon_data/measurement_specs/measurement_type").toObject().value("bytes").toString(),
              "generic");
  }
}

TEST_F(PhotonExport, TheExcitationPeriodsAreThePIEWindows) {
  TRawFile raw = T3File();
  raw.Tag("PIENumPIEWindows", htInt8, 2)
      .Tag("PIETimeGate", htInt8, 0, 0)
      .Tag("PIETimeGate", htInt8, 1000, 1)
      .Tag("TTResult_SyncRate", htInt8, 20000000);  // 50 ns: 2000 bins of 25 ps
  TVMRWJFFile* wjf = Attach(raw);
  wjf->SetParameter("VMRDevice", -1, htAnsiString,
                    "<DVAutomationValues><Device Name=\"VUXD\"><Field DBFieldName=\"Frequency\" "
                    "Value=\"20000000\"/></Device></DVAutomationValues>");
  THDF5Exporter e;
  e.SetVMRWJFFile(wjf);
  ASSERT_TRUE(e.SaveHDF5(Out())) << e.LastError();
  const TH5Contents c = ReadExport(Out());
  EXPECT_EQ(c.Value("/photon_data/measurement_specs/laser_repetition_rate").toInt(), 20000000);
  EXPECT_EQ(c.Value("/photon_data/measurement_specs/alex_excitation_period1").toArray(),
            QJsonArray({0, 1000}));
  EXPECT_EQ(c.Value("/photon_data/measurement_specs/alex_excitation_period2").toArray(),
            QJsonArray({1000, 2000}));
  EXPECT_FALSE(c.Has("/photon_data/measurement_specs/alex_excitation_period3"));
  EXPECT_FALSE(c.Has("/photon_data/measurement_specs/alex_period"));  // LaserCount 1
}

TEST_F(PhotonExport, AFailedExportLeavesTheExistingFileAndNoTemporaryOne) {
  std::ofstream(Out()) << "previous";
  struct TCase {
    const char* Name;
    std::string Device;
  } cases[] = {{"BrokenXML", "<DVAutomationValues><Device Name=\"VUXD\">"},
               {"NoInteger",
                "<DVAutomationValues><Device Name=\"VUXD\"><Field DBFieldName=\"Frequency\" "
                "Value=\"40 MHz\"/></Device></DVAutomationValues>"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVMRWJFFile* wjf = Attach(T3File(), std::string(c.Name) + ".wjf");
    wjf->SetParameter("VMRDevice", -1, htAnsiString, c.Device);
    THDF5Exporter e;
    e.SetVMRWJFFile(wjf);
    EXPECT_FALSE(e.SaveHDF5(Out()));
    EXPECT_NE(e.LastError(), "");
    std::ifstream in(Out());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "previous");
  }
  // A raw file without photons: timestamps are mandatory, so no file either.
  TRawFile empty = T3File();
  empty.Records = {T3Special(4, 63)};
  THDF5Exporter e;
  e.SetVMRWJFFile(Attach(empty, "Empty.wjf"));
  EXPECT_FALSE(e.SaveHDF5(Out()));
  EXPECT_EQ(e.LastError(), "THDF5Exporter.SaveHDF5: The raw file holds no photons.");
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(Folder.Path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);  // only the previous export; no temporary file left
}

// A disk without room for the file, as a limit on the size of the files this process may write:
// short of the photons' space, the export fails before the library writes, with the system's
// reason; short of only the library's last bytes, the library's writes fail. The export fails
// either way with a reason, the previous file stays and no temporary one is left. The second
// runs in a process of its own: the library, once its close failed, ends the process with a
// crash at its exit.
class FileSizeLimit : public PhotonExport {
 protected:
  void SetUp() override {
    PhotonExport::SetUp();
    TRawFile raw = T3File();
    raw.Records.clear();
    for (uint32_t i = 0; i < (1u << 20); ++i) raw.Records.push_back(T3Photon(i & 0x3FF, i & 0x7FFF, i % 3));
    PhotonBytes = raw.Records.size() * 11;
    Raw = Attach(raw, "Large.wjf");
    std::ofstream(Out()) << "previous";
    std::signal(SIGXFSZ, SIG_IGN);
  }
  // The export's result under the limit, and whether it left the files as they were.
  bool ExportUnder(uint64_t limit, std::string& error) {
    rlimit saved{};
    if (::getrlimit(RLIMIT_FSIZE, &saved) != 0) return false;
    rlimit low = saved;
    low.rlim_cur = limit;
    if (::setrlimit(RLIMIT_FSIZE, &low) != 0) return false;
    THDF5Exporter e;
    e.SetVMRWJFFile(Raw);
    const bool exported = e.SaveHDF5(Out());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    error = e.LastError();
    std::ifstream in(Out());
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(Folder.Path())) files += entry.is_regular_file();
    return !exported && std::string(std::istreambuf_iterator<char>(in), {}) == "previous" && files == 1;
  }
  TVMRWJFFile* Raw = nullptr;
  uint64_t PhotonBytes = 0;
};

TEST_F(FileSizeLimit, ShortOfThePhotonsSpaceTheExportFailsBeforeWriting) {
  std::string error;
  EXPECT_TRUE(ExportUnder(PhotonBytes / 2, error));
  EXPECT_EQ(error, "THDF5Exporter.SaveHDF5: Cannot write " + Out() + ": " + std::strerror(EFBIG));
}

TEST_F(FileSizeLimit, ShortOfTheLibrarysLastBytesTheExportFailsWithAReason) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string error;
        const bool kept = ExportUnder(PhotonBytes + 512, error);
        std::fprintf(stderr, "[%s]\n", error.c_str());
        std::_Exit(kept ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "\\[THDF5.+failed\\.\\]");
}

// A disk that fills up while the photons are written, at their first write or amid them, while
// both parts are still being decoded: the writer and the decoding threads stop, the system's
// reason reaches the caller, the previous file stays and no temporary one is left.
TEST_F(PhotonExport, ADiskFullAmidThePhotonsFailsTheExportAndKeepsThePreviousFile) {
  TRawFile raw;
  raw.Tag("TTResultFormat_TTTRRecType", htInt8, THDF5Exporter::kRecTypeT3);
  raw.Records.resize(size_t(9) << 20);  // two parts of 2^22 records and more
  for (size_t i = 0; i < raw.Records.size(); ++i)
    raw.Records[i] = T3Photon(uint32_t(i & 0x3FF), uint32_t(i & 0x7FFF), uint32_t(i % 3));
  TVMRWJFFile* wjf = Attach(raw, "Large.wjf");
  { std::ofstream(Out()) << "previous"; }
  for (const int64_t bytes : {int64_t{0}, int64_t{40} << 20}) {
    SCOPED_TRACE(bytes);
    gPhotonBytesBeforeFullDisk = bytes;
    gFullDiskArmed = true;
    THDF5Exporter e;
    e.SetVMRWJFFile(wjf);
    const bool exported = e.SaveHDF5(Out());
    gFullDiskArmed = false;
    EXPECT_FALSE(exported);
    EXPECT_EQ(e.LastError(), "THDF5Exporter.WritePhotonGroup: Writing the photon data failed: " +
                                 std::string(std::strerror(ENOSPC)));
    EXPECT_LT(gPhotonBytesBeforeFullDisk, 0);  // the disk did fill up
    std::ifstream in(Out());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "previous");
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(Folder.Path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1u);
  }
}

TEST_F(PhotonExport, AnExistingFileIsReplaced) {
  std::ofstream(Out()) << "previous";
  const TH5Contents c = Export(T3File());
  EXPECT_EQ(c.Value("/photon_data/detectors").toArray(), QJsonArray({1, 2, 1}));
}

TEST_F(PhotonExport, WithoutTheLibraryOrARawFileNothingIsWritten) {
  THDF5Exporter noFile;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(noFile.SaveHDF5(Out()));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("WriteTestPhotonHDF5: No VMRWJFFile assigned."),
            std::string::npos);

  const std::string none = "/nonexistent/libhdf5.so";
  hdf5::OpenDLL(std::span(&none, 1));
  THDF5Exporter e;
  e.SetVMRWJFFile(Attach(T3File()));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(e.SaveHDF5(Out()));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "WriteTestPhotonHDF5: HDF5.dll is not loaded. THDF5Writer is not functional."),
            std::string::npos);
  hdf5::OpenDLL();
  EXPECT_FALSE(fs::exists(Out()));
}

}  // namespace
}  // namespace vsk

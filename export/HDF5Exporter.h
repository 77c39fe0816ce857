#pragma once
// Export of one time-tagged photon file (".wjf") as a Photon-HDF5 file of format version 0.5:
// the photons of its T2 or T3 records (macro time, detector, TCSPC bin), the timing units, the
// measurement type that fits the run with its alternation settings and channels, the setup, the
// sample, the identity and the provenance metadata, every node with the format's description as
// its "TITLE".

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "data/FileIO.h"
#include "data/WJFRecordFile.h"
#include "export/HDF5Import.h"
#include "platform/LargeArray.h"

namespace vsk {

class THDF5Writer;
class THeaderEntries;
class TVMRWJFFile;

class THDF5Exporter {
 public:
  static constexpr int64_t kRecTypeT2 = 0x00010207;
  static constexpr int64_t kRecTypeT3 = 0x00010307;
  // Nanotimes are the 15-bit TCSPC bins of the T3 records.
  static constexpr int32_t kTCSPCNumBins = 32768;
  // The largest read of the extraction; its one buffer is allocated once per run.
  static constexpr size_t kReadBufferBytes = TWJFRecordFile::kChunkBytes;
  static constexpr size_t kReadBlockBytes = 4194304;
  // The export's blocks of records: each decoding thread reads one at a time and keeps a few
  // decoded ones in flight to the writer.
  static constexpr size_t kWriteBlockRecords = size_t{1} << 17;
  static constexpr size_t kPipeBlocksPerPart = 2;

  THDF5Exporter();
  ~THDF5Exporter();
  THDF5Exporter(const THDF5Exporter&) = delete;
  THDF5Exporter& operator=(const THDF5Exporter&) = delete;

  // The raw file to export; never owned.
  TVMRWJFFile* VMRWJFFile() const { return FWJF; }
  void SetVMRWJFFile(TVMRWJFFile* file) { FWJF = file; }
  // The exporter's own last failure; empty until one, never cleared.
  const std::string& LastError() const { return FLastError; }
  // Where the raw file of the last export or extraction and the record count its header states
  // disagree, for the user, the file named first: the export holds the records the file holds,
  // and its duration is the time they cover. Empty for a whole file.
  const std::string& Damage() const { return FDamage; }

  // Writes the Photon-HDF5 file `fileName`, replacing an existing one only when the whole new
  // file was written. False when HDF5 is not available, no raw file is assigned, the raw file
  // holds no photons or records of an unknown type, or a write or the close failed.
  bool SaveHDF5(const std::string& fileName);

  // Fills the photon arrays from the assigned raw file and gives its record type. False (with
  // LastError) for an unknown record type, a file that cannot be read, or more photons than one
  // export can hold; the arrays are then empty.
  bool ExtractPhotonData(int64_t& recType);

  // The photons of the last extraction or export; the arrays hold them only after an extraction
  // (the export writes them block by block and keeps none).
  int32_t PhotonCount() const { return FCurrPhotonIdx; }
  std::span<const int64_t> TimeStamps() const { return {FTimeStamps.data(), Count()}; }
  std::span<const uint8_t> Detectors() const { return {FDetectors.data(), Count()}; }
  std::span<const uint16_t> NanoTimes() const { return {FNanoTimes.data(), Count()}; }

  // The nodes of `nodes`, in order, whose "Name" attribute contains `text`.
  static std::vector<pugi::xml_node> GetChildNodesByName(const std::vector<pugi::xml_node>& nodes,
                                                         std::string_view text);
  // The `index`-th (from 0) child of `parent` whose "DBFieldName" contains `text`; null if none.
  static pugi::xml_node SearchChildNode(pugi::xml_node parent, std::string_view text, int32_t index);

 private:
  struct TDeviceInfo {
    bool Present = false;
    int64_t Frequency = 0;
    int64_t AlexPeriod = 0;
  };
  using hid_t = hdf5::hid_t;

  // The records of the raw file: its open file, where they start and how many whole ones it holds.
  using TRecordSource = TWJFRecordFile;
  // A part of the records that one thread reads: what a first pass tells of it (its photons,
  // their channels, the overflow time it adds), then where its photons and times start.
  struct TSegment {
    int64_t First = 0, Count = 0;
    int64_t Photons = 0;
    uint64_t ChannelMask = 0;
    int64_t OflDelta = 0;
    int64_t FirstPhoton = 0, StartOfl = 0;
    std::string Error;
  };

  size_t Count() const { return std::min(static_cast<size_t>(FCurrPhotonIdx), FTimeStamps.size()); }
  void ProcessGVT2(std::span<const uint32_t> records);
  void ProcessGVT3(std::span<const uint32_t> records);
  bool OpenRecords(int64_t& recType, TRecordSource& source);
  static void CountPhotons(std::span<const uint32_t> records, bool t2, TSegment& segment);
  static std::vector<TSegment> SplitRecords(int64_t records);
  static void RunSegments(std::vector<TSegment>& segments, const std::function<void(TSegment&)>& body);
  // Passes the segment's records in blocks of at most `bufferRecords` while `fn` says go on; an
  // error text, or empty.
  static std::string ReadRange(const TRecordSource& source, const TSegment& segment, uint32_t* buffer,
                               size_t bufferRecords,
                               const std::function<bool(std::span<const uint32_t>)>& fn);
  bool CreatePhotonArrays(hid_t loc, int64_t recType);
  bool FillPhotonArrays(int fd, int64_t recType, const TRecordSource& source,
                        std::vector<TSegment>& segments);
  void ClearPhotons();
  bool ReadDeviceInfo(TDeviceInfo& info);

  // How the file describes the run: its measurement type with the alternation's settings, its
  // channels and its excitation sources.
  struct TPeriod {
    int32_t Range[2];
  };
  struct TLayout {
    bool T3 = false;
    std::string Type;
    bool Split = false;   // the detectors split one colour; else each is a spectral channel
    int64_t Sources = 1;  // excitation sources
    bool Alternated = false;
    bool WithRate = false, WithAlexPeriod = false, WithAlexOffset = false;
    int64_t Rate = 0, AlexPeriod = 0;
    double TimestampsUnit = 1, TCSPCUnit = 1;
    // The sources are pulsed (else continuous), at this rate in Hz.
    bool Pulsed = false;
    double RepetitionRate = 0;
    std::vector<TPeriod> Periods;
    std::vector<double> Wavelengths;  // m, increasing; empty unless every laser's is known
  };
  TLayout PlanLayout(int64_t recType, const THeaderEntries& tags, const TDeviceInfo& device,
                     const std::vector<uint8_t>& detectors);

  // `recordsSeconds` is the time the raw file's records cover, the duration of a damaged file
  // or of one that states none.
  bool WriteRootLvlProps(hid_t loc, double recordsSeconds);
  bool WritePhotonGroup(hid_t loc, const TLayout& layout, const std::vector<uint8_t>& detectors);
  bool WriteSetupGroup(hid_t loc, const TLayout& layout, const std::vector<uint8_t>& detectors);
  bool WriteSampleGroup(hid_t loc, const THeaderEntries& tags);
  bool WriteIdentityGroup(hid_t loc, const std::string& fileName);
  // The raw file the export came from: its name, times and the software that wrote it.
  bool WriteProvenanceGroup(hid_t loc, const std::string& rawPath, const THeaderEntries& tags);
  void WriteString(hid_t loc, const std::string& path, const std::string& utf8);
  void WriteInt64(hid_t loc, const std::string& path, int64_t value);
  void WriteInt32(hid_t loc, const std::string& path, int32_t value);
  void WriteDouble(hid_t loc, const std::string& path, double value);
  void WriteBool(hid_t loc, const std::string& path, bool value);
  void WriteBools(hid_t loc, const std::string& path, const std::vector<uint8_t>& values);
  void WriteDoubles(hid_t loc, const std::string& path, const std::vector<double>& values);
  bool WriterOk() const;

  std::unique_ptr<THDF5Writer> FHDF5Writer;
  TVMRWJFFile* FWJF = nullptr;
  std::string FLastError;
  std::string FDamage;
  bool FPhotonWriteFailed = false;
  std::vector<int64_t> FArrayOffsets;  // where the photon arrays lie in the file being written
  int32_t FCurrPhotonIdx = 0;
  int64_t FOflCorrection = 0;
  // Allocated once at the record count (the photons never outnumber the records); the photon
  // count says how much of them is used.
  TLargeArray<uint8_t> FDetectors;
  TLargeArray<uint16_t> FNanoTimes;
  TLargeArray<int64_t> FTimeStamps;
};

}  // namespace vsk

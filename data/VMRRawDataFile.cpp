/*
 * Binds catalog objects to photon files already in the catalog folder and checks those files on
 * demand. AttachFile sets the name, loads through the virtual LoadFromFile and takes the GUID from
 * the header, or clears the name again. The .wjf class checks seal and records itself, starting
 * from the offset where the header ends, and keeps what it finds. The .sdvr class passes both
 * questions to a loader made by one process-wide factory, which must be set before the first load.
 */
#include "data/VMRRawDataFile.h"

#include <filesystem>

#include "data/TextFormats.h"
#include "data/VMRCatalog.h"
#include "data/WJFRecordFile.h"

namespace vsk {

namespace fs = std::filesystem;

namespace {

TSDVRLoaderFactory& Factory() {
  // Built on first use, so a factory can be registered even during the static initialization of
  // another source file.
  static TSDVRLoaderFactory factory;
  return factory;
}

}  // namespace

void SetSDVRLoaderFactory(TSDVRLoaderFactory factory) {
  Factory() = std::move(factory);
}
const TSDVRLoaderFactory& SDVRLoaderFactory() {
  return Factory();
}

const TVMRClassInfo& TVMRRawDataFile::StaticClass() {
  static const TVMRClassInfo info{
      "TVMRRawDataFile", &TVMRObject::StaticClass(), "Data", ".dvdat", "DVDATA", "RawData", nullptr, nullptr};
  return info;
}
VSK_DEFINE_VMR_CLASS(TVMRWJFFile, TVMRRawDataFile, "RawData", ".wjf", "DVTTTR", "RawData")
VSK_DEFINE_VMR_CLASS(TVMRSDVRFile, TVMRRawDataFile, "RawImage", ".sdvr", "DVSDVR", "RawData")

bool TVMRRawDataFile::SaveToFile() {
  SetLastError("Raw data files are never rewritten");
  return false;
}

void TVMRRawDataFile::AttachFile(const std::string& fileName) {
  TVMRCatalog* catalog = Catalog();
  std::error_code ec;
  if (!FileName().empty() || !catalog || !fs::is_regular_file(fileName, ec)) return;
  const fs::path path(fileName);
  // Only a file directly inside the catalog folder; folders are compared exactly.
  if (NormalizeFolder(fs::absolute(path, ec).parent_path().string()) != catalog->BaseFolder()) return;

  std::string bareName = path.filename().string();
  const std::string ext = GetDefaultFileExt();
  // "m.WJF" keeps its spelling, while "m.dat" given to a .wjf object becomes "m.wjf".
  if (!EqualsIgnoreCase(path.extension().string(), ext)) bareName = path.stem().string() + ext;
  SetFileName(bareName);
  SetDataStatus(dsNotLoaded);

  TGUID guid;
  const bool loaded = LoadFromFile();
  const TBaseHeaderEntry* guidEntry =
      loaded && HeaderEntries() ? HeaderEntries()->GetEntryByName("File_GUID", -1) : nullptr;
  if (!guidEntry || !TryStringToGUID(guidEntry->GetAsString(), guid)) {
    // The name must be empty again, since the first check above turns away an object that already
    // has one.
    SetFileName({});
    ResetHeader();
    return;
  }
  SetGUID(guid);
  catalog->UpdateCatalog();
}

int64_t TVMRWJFFile::GetBinaryOffset() {
  EnsureLoaded();
  return HeaderEntries() ? HeaderEntries()->Offset() : -1;
}

TCRCStatus TVMRWJFFile::GetCRCStatus() {
  if (FCRCStatus != csUnknown) return FCRCStatus;
  const int64_t offset = GetBinaryOffset();
  if (offset <= 0) return csUnknown;
  std::string error;
  const TCRCStatus status = CheckHeaderSeal(FullPath(), offset, &error);
  if (!error.empty()) {
    // Nothing is cached after an error, so the next call tries again.
    Fail(3, ".GetCRCStatus: ", error);
    return csUnknown;
  }
  FCRCStatus = status;
  return FCRCStatus;
}

std::string TVMRWJFFile::GetDamage() {
  const std::lock_guard<std::mutex> g(FDamageLock);
  // Loads under the lock; the flag is set only once a header is there, so a failed load leaves the
  // check open for a later call.
  const int64_t offset = GetBinaryOffset();
  if (!FRecordsChecked && offset > 0 && DataStatus() == dsLoaded) {
    FRecordsChecked = true;
    std::error_code ec;
    const auto size = static_cast<int64_t>(fs::file_size(FullPath(), ec));
    int64_t stated = 0;
    const TBaseHeaderEntry* count = HeaderEntries()->GetEntryByName("TTResult_NumberOfRecords", -1);
    if (count) stated = count->GetAsInt();
    // With records from byte 6000 of a 10000-byte file, 4000 bytes are held against the stated
    // count; a null pointer means the header states none.
    if (!ec && size >= offset) FRecordDamage = WJFRecordDamage(count ? &stated : nullptr, size - offset);
    if (!FRecordDamage.empty()) Log(2, ClassName() + ": " + FullPath() + " is damaged: " + FRecordDamage);
  }
  return FRecordDamage;
}

TVMRSDVRFile::~TVMRSDVRFile() {
  FSDVR.reset();
}

bool TVMRSDVRFile::LoadFromFile() {
  if (!TVMRObject::LoadFromFile()) return false;
  if (!FSDVR) {
    if (!SDVRLoaderFactory()) {
      Fail(3, ".LoadFromFile: ", "No loader for per-pixel photon files is available");
      return false;
    }
    FSDVR = SDVRLoaderFactory()(FullPath());
    if (!FSDVR) {
      Fail(3, ".LoadFromFile: ", "The per-pixel photon file could not be opened");
      return false;
    }
  }
  if (!FSDVR->IsValidFile()) {
    // A refusal names the file it is about.
    const std::string error = FSDVR->GetErrMsg();
    SetLastError(error.find(FileName()) == std::string::npos ? error + " (" + FullPath() + ")" : error);
    return false;
  }
  return true;
}

void TVMRSDVRFile::AttachFile(const std::string& fileName) {
  TVMRRawDataFile::AttachFile(fileName);
  // LoadFromFile reuses an existing loader, so one left from a refused file would answer for the
  // next file attached.
  if (FileName().empty()) FSDVR.reset();
}

ISDVRLoader* TVMRSDVRFile::GetSDVR() {
  // A loader that exists but finds its file invalid is still returned, so its damage and seal
  // status can be asked for.
  if (!FSDVR) LoadFromFile();
  return FSDVR.get();
}

std::string TVMRSDVRFile::GetDamage() {
  ISDVRLoader* loader = GetSDVR();
  return loader ? loader->GetDamage() : std::string();
}

TCRCStatus TVMRSDVRFile::GetCRCStatus() {
  ISDVRLoader* loader = GetSDVR();
  return loader ? loader->GetCRCStatus() : csUnknown;
}

}  // namespace vsk

#pragma once
// The photon files of a measurement as members of its catalog: the time-tagged file (".wjf")
// and the per-pixel file (".sdvr"). The objects take the file's identity from its header, offer
// the header's tags as parameters to objects derived from them, and report the header seal.
// The data objects never write these files.

#include <memory>
#include <mutex>
#include <string>

#include "data/HeaderSeal.h"
#include "data/SDVRLoaderItf.h"
#include "data/VMRObject.h"

namespace vsk {

class TVMRRawDataFile : public TVMRObject {
  VSK_VMR_CLASS(TVMRRawDataFile, TVMRObject)

 public:
  // Makes the object stand for an existing file of the catalog folder; on failure the object
  // keeps an empty file name.
  virtual void AttachFile(const std::string& fileName);
  virtual TCRCStatus GetCRCStatus() = 0;
  // Never rewrites the file: false.
  bool SaveToFile() override;

 private:
  bool SavesLikeAnyObject() const override { return false; }
};

class TVMRWJFFile : public TVMRRawDataFile {
  VSK_VMR_CLASS(TVMRWJFFile, TVMRRawDataFile)

 public:
  TCRCStatus GetCRCStatus() override;
  // Offset of the photon records (the end of the header), loading the header first; -1 without
  // a header.
  int64_t GetBinaryOffset();
  int64_t BinaryOffset() { return GetBinaryOffset(); }
  // Where the records of the file and the count its header states disagree (checked once, by
  // whichever thread asks first); empty for a whole file.
  std::string GetDamage() override;

 private:
  TCRCStatus FCRCStatus = csUnknown;
  std::mutex FDamageLock;  // a window's correlation and its trace read the same file at once
  bool FRecordsChecked = false;
  std::string FRecordDamage;
};

class TVMRSDVRFile : public TVMRRawDataFile {
  VSK_VMR_CLASS(TVMRSDVRFile, TVMRRawDataFile)

 public:
  ~TVMRSDVRFile() override;
  TCRCStatus GetCRCStatus() override;
  // The loader of the file, created by the first load; null when loading failed before it.
  ISDVRLoader* GetSDVR();
  ISDVRLoader* SDVR() { return GetSDVR(); }
  // What its loader could not read of the file so far; empty while it read everything.
  std::string GetDamage() override;
  bool LoadFromFile() override;
  void AttachFile(const std::string& fileName) override;

 private:
  std::unique_ptr<ISDVRLoader> FSDVR;
};

}  // namespace vsk

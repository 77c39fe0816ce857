// The photon files of a run against hostile variants of themselves, read as the program reads
// them through their data objects: the records of a time-tagged file as the exports and offline
// analyses pass over them, the photons of a per-pixel file as the imaging windows read them.
// Every variant is refused with a message naming the file, read with its damage told, or read
// with the photons of the original.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "data/VMRCatalog.h"
#include "data/VMRRawDataFile.h"
#include "data/WJFRecordFile.h"
#include "engine/SDVRLoader.h"
#include "engine/WJFWriterAnalysis.h"
#include "tests/data/CatalogFixture.h"
#include "tests/data/HostileFiles.h"
#include "tests/engine/ImageStream.h"
#include "tests/engine/SDVRFile.h"
#include "tests/engine/SDVRScanFile.h"

namespace vsk {
namespace {

using test::THostileReading;

class HostilePhotonFiles : public test::CatalogFixture {
 protected:
  void SetUp() override {
    CatalogFixture::SetUp();
    Catalog = NewCatalog();
  }
  // The file attached to a raw-data object of the catalog; its GUID.
  template <class T>
  TGUID Attach(const std::string& path) {
    auto* raw = Catalog->NewObject<T>();
    raw->AttachFile(path);
    EXPECT_FALSE(raw->FileName().empty());
    return raw->GUID();
  }
  // A fresh object of the catalog for the stored file.
  template <class T>
  T* Stored(const TGUID& guid) {
    Catalog->UnloadAllVMRObjects();
    return Catalog->GetVMRObjectAs<T>(guid);
  }
  TVMRCatalog* Catalog = nullptr;
};

// ---- the time-tagged file ----

// A run's file as its writer leaves it: 5,000 records in blocks.
std::string WriteRun(const std::string& path) {
  TWJFWriterAnalysis writer(path);
  writer.SetHeaderValue("Measurement_SubMode", -1, htInt8, int64_t{1});
  writer.SetHeaderValue("TTResultFormat_TTTRRecType", -1, htInt8, int64_t{0x00010307});
  writer.SetHeaderValue("MeasDesc_Resolution", -1, htFloat8, 2.5e-11);
  writer.PrepareRecording();
  std::vector<uint32_t> records(1000);
  for (uint32_t block = 0; block < 5; ++block) {
    std::iota(records.begin(), records.end(), block * 1000 + 1);
    TMemBlock memory{static_cast<int32_t>(records.size()), 0, records.data()};
    EXPECT_TRUE(writer.GotBlock(&memory));
  }
  writer.OnFinishRec = [](const void*, int64_t& ms) { ms = 5000; };
  writer.FinishRecording(srEnded);
  return path;
}

// The records as the passes over the whole file read them.
THostileReading ReadRecords(TVMRWJFFile* wjf) {
  TWJFRecordFile source;
  std::string error;
  if (!wjf || !source.Open(*wjf, error)) return {THostileReading::Refused, error, {}};
  std::vector<uint32_t> records(static_cast<size_t>(source.Records));
  const int64_t got = source.ReadRecords(0, records.data(), records.size());
  const std::string content = std::to_string(got) + " records, crc " +
                              std::to_string(crc32(0, reinterpret_cast<const Bytef*>(records.data()),
                                                   static_cast<uInt>(records.size() * 4)));
  if (!source.Damage.empty()) return {THostileReading::Damaged, source.Damage, content};
  return {THostileReading::Whole, {}, content};
}

TEST_F(HostilePhotonFiles, NoVariantOfATimeTaggedFileIsReadSilentlyWrong) {
  const std::string path = WriteRun(Catalog->BaseFolder() + "RawData.wjf");
  const std::vector<uint8_t> file = test::ReadBytes(path);
  const TGUID guid = Attach<TVMRWJFFile>(path);
  const test::THostileReader read = [&](const std::string&) {
    return ReadRecords(Stored<TVMRWJFFile>(guid));
  };
  const THostileReading original = read(path);
  ASSERT_EQ(original.Kind, THostileReading::Whole) << original.Message;
  ASSERT_EQ(original.Content.substr(0, 13), "5000 records,");

  std::vector<test::THostileVariant> variants = test::CutVariants(file);
  const std::vector<test::THostileVariant> counts = test::EditedTagVariants(file, "TTResult_NumberOfRecords");
  ASSERT_FALSE(counts.empty());
  variants.insert(variants.end(), counts.begin(), counts.end());
  const test::THostileTally tally = test::ExpectNoneReadSilentlyWrong(variants, path, read, original);
  EXPECT_EQ(tally.Same, 0);
}

// A file cut to half reads the records it holds and says how many are missing; a count lost or
// damaged reads every record the file holds; either is told once in the log, naming the file.
TEST_F(HostilePhotonFiles, ATimeTaggedFileWhoseCountItsRecordsContradictReadsTheRecordsAndSaysSo) {
  const std::string path = WriteRun(Catalog->BaseFolder() + "RawData.wjf");
  const std::vector<uint8_t> file = test::ReadBytes(path);
  const TGUID guid = Attach<TVMRWJFFile>(path);
  const int64_t header = test::HeaderImageSize(file);
  const int64_t countAt = [&] {
    for (const test::THeaderTagPlace& tag : test::HeaderTagPlaces(file))
      if (tag.Ident == "TTResult_NumberOfRecords") return tag.Record + 40;
    return int64_t{0};
  }();
  ASSERT_GT(countAt, 0);
  struct Case {
    const char* Name;
    std::function<void(std::vector<uint8_t>&)> Damage;
    int64_t Records;
    const char* Says;
  };
  const Case cases[] = {
      {"cut to half", [&](std::vector<uint8_t>& b) { b.resize(static_cast<size_t>(header + 2500 * 4)); },
       2500,
       "its header states 5000 records, but the file holds only 2500: the last 2500 records are missing"},
      {"a count of 0, resealed",
       [&](std::vector<uint8_t>& b) {
         std::memset(b.data() + countAt, 0, 8);
         test::ResealHeaderImage(b);
       },
       5000,
       "its header states 0 records (\"TTResult_NumberOfRecords\"), but the file holds 5000; all of them are "
       "read"},
      {"a count whose name is lost, resealed",
       [&](std::vector<uint8_t>& b) {
         b[static_cast<size_t>(countAt - 40)] ^= 0x01;
         test::ResealHeaderImage(b);
       },
       5000,
       "its header states no record count (\"TTResult_NumberOfRecords\"); the 5000 records the file holds "
       "are read"},
      {"a record cut in two", [&](std::vector<uint8_t>& b) { b.resize(b.size() - 2); }, 4999,
       "its header states 5000 records, but the file holds only 4999: the last 1 record is missing; the "
       "file "
       "ends inside a record (2 bytes after the last whole one)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> bytes = file;
    c.Damage(bytes);
    test::WriteBytes(path, bytes);
    LogLines.clear();
    TVMRWJFFile* wjf = Stored<TVMRWJFFile>(guid);
    const THostileReading reading = ReadRecords(wjf);
    ASSERT_EQ(reading.Kind, THostileReading::Damaged) << reading.Message;
    EXPECT_EQ(reading.Content.substr(0, reading.Content.find(',')), std::to_string(c.Records) + " records");
    EXPECT_EQ(reading.Message, path + ": " + c.Says);
    EXPECT_EQ(wjf->GetDamage(), c.Says);
    ReadRecords(wjf);
    int32_t told = 0;
    for (const auto& [severity, text] : LogLines)
      told += severity == 2 && text == "TVMRWJFFile: " + path + " is damaged: " + c.Says;
    EXPECT_EQ(told, 1);
  }
}

// A window reads a stored run's photons on two threads at once (its correlation and its trace):
// both are told the damage, and the log tells it once.
TEST_F(HostilePhotonFiles, TheDamageAskedOnTwoThreadsAtOnceIsFoundOnceAndToldToBoth) {
  const std::string path = WriteRun(Catalog->BaseFolder() + "RawData.wjf");
  std::vector<uint8_t> bytes = test::ReadBytes(path);
  const TGUID guid = Attach<TVMRWJFFile>(path);
  bytes.resize(static_cast<size_t>(test::HeaderImageSize(bytes) + 2500 * 4));
  test::WriteBytes(path, bytes);
  const std::string says =
      "its header states 5000 records, but the file holds only 2500: the last 2500 records are missing";
  for (int round = 0; round < 20; ++round) {
    LogLines.clear();
    TVMRWJFFile* wjf = Stored<TVMRWJFFile>(guid);
    ASSERT_GT(wjf->GetBinaryOffset(), 0);
    std::string first, second;
    std::thread other([&] { second = wjf->GetDamage(); });
    first = wjf->GetDamage();
    other.join();
    EXPECT_EQ(first, says);
    EXPECT_EQ(second, says);
    int32_t told = 0;
    for (const auto& [severity, text] : LogLines) told += severity == 2 && text == "TVMRWJFFile: " + path + " is damaged: " + says;
    ASSERT_EQ(told, 1) << "round " << round;
  }
}

// ---- the per-pixel file ----

// Three frames of 8 x 4 pixels, the run's time and the pixel's dwell in the header as a run
// writes them.
constexpr double kMsPerPixel = 0.5;

void WriteScan(const std::string& path, test::TImageScan& scan) {
  scan = test::TImageScan{.PixX = 8, .PixY = 4, .Frames = 3, .PixelSyncs = 9, .MaxPhotonsPerPixel = 5};
  test::TSDVRFileOptions options;
  options.Tags = {{"ImgHdr_TimePerPixel", -1, kMsPerPixel}, {"MeasDesc_Resolution", -1, 2.5e-11}};
  options.MeasTimeMs = static_cast<int64_t>(scan.Frames * scan.PixY * scan.PixX * kMsPerPixel * 1.1);
  test::WriteSDVRRun(path, scan, test::MakeImageStream(scan), options);
}

// The photons as the imaging windows read them: every frame's decays, pixel by pixel.
THostileReading ReadPhotons(TVMRSDVRFile* sdvr) {
  if (!sdvr || !sdvr->LoadFromFile()) return {THostileReading::Refused, sdvr ? sdvr->LastError() : "", {}};
  auto* loader = static_cast<TSDVRLoader*>(sdvr->GetSDVR());
  std::string content = std::to_string(loader->NumFrames()) + " frames";
  for (int32_t f = 0; f < loader->NumFrames(); ++f) {
    THistogramPicture picture;
    if (!loader->GetImageDecay(f, -1, picture))
      return {THostileReading::Refused, loader->LastErrorMessage(), {}};
    for (size_t x = 0; x < picture.size(); ++x)
      for (size_t y = 0; y < picture[x].size(); ++y)
        for (size_t b = 0; b < kSDVRMaxBins; ++b)
          if (picture[x][y].Data[b] > 0)
            content += " " + std::to_string(f) + ":" + std::to_string(x) + "," + std::to_string(y) + "," +
                       std::to_string(b) + "=" + std::to_string(picture[x][y].Data[b]);
  }
  if (const std::string damage = sdvr->GetDamage(); !damage.empty())
    return {THostileReading::Damaged, sdvr->FullPath() + ": " + damage, content};
  return {THostileReading::Whole, {}, content};
}

TEST_F(HostilePhotonFiles, NoVariantOfAPerPixelFileIsReadSilentlyWrong) {
  const std::string path = Catalog->BaseFolder() + "RawImage.sdvr";
  test::TImageScan scan;
  ASSERT_NO_FATAL_FAILURE(WriteScan(path, scan));
  const std::vector<uint8_t> file = test::ReadBytes(path);
  const TGUID guid = Attach<TVMRSDVRFile>(path);
  const test::THostileReader read = [&](const std::string&) {
    return ReadPhotons(Stored<TVMRSDVRFile>(guid));
  };
  const THostileReading original = read(path);
  ASSERT_EQ(original.Kind, THostileReading::Whole) << original.Message;

  std::vector<test::THostileVariant> variants = test::CutVariants(file);
  for (const char* tag : {"ImgHdr_PixX", "ImgHdr_PixY", "SDVRDirectoryPosition", "SDVRRecordFormat"}) {
    const std::vector<test::THostileVariant> edited = test::EditedTagVariants(file, tag);
    ASSERT_FALSE(edited.empty()) << tag;
    variants.insert(variants.end(), edited.begin(), edited.end());
  }
  // The directory: its frame count, the first line of the second frame and three line offsets.
  const test::TSDVRContents f = test::ReadSDVR(path);
  ASSERT_TRUE(f.DirectoryRead);
  const int64_t lines = f.DirectoryPos + 4 + 4 * 3;
  for (auto [offset, bytes, name] :
       {std::tuple{f.DirectoryPos, 4, "the frame count"},
        std::tuple{f.DirectoryPos + 8, 4, "the first line of frame 1"},
        std::tuple{lines, 8, "the offset of line 0"}, std::tuple{lines + 8 * 5, 8, "the offset of line 5"},
        std::tuple{lines + 8 * 11, 8, "the offset of the last line"}}) {
    const std::vector<test::THostileVariant> edited = test::EditedFieldVariants(file, offset, bytes, name);
    variants.insert(variants.end(), edited.begin(), edited.end());
  }
  const test::THostileTally tally = test::ExpectNoneReadSilentlyWrong(variants, path, read, original);
  EXPECT_GT(tally.Damaged, 0);
  EXPECT_GT(tally.Refused, 0);
}

// An image size raised by hand and resealed: a height its frames contradict, and a width whose
// lines the run could not have scanned in its time.
TEST_F(HostilePhotonFiles, AnImageSizeItsFramesOrItsTimeContradictIsToldDamaged) {
  const std::string path = Catalog->BaseFolder() + "RawImage.sdvr";
  test::TImageScan scan;
  ASSERT_NO_FATAL_FAILURE(WriteScan(path, scan));
  const std::vector<uint8_t> file = test::ReadBytes(path);
  const TGUID guid = Attach<TVMRSDVRFile>(path);
  const struct {
    const char* Tag;
    int64_t Value;
    const char* Says;
  } cases[] = {
      {"ImgHdr_PixY", 251,
       "frame 0 lists 4 of the 251 lines of the image (\"ImgHdr_PixY\"), though a frame follows it; its "
       "other "
       "lines read as empty"},
      {"ImgHdr_PixY", 3,
       "frame 0 lists 4 lines, more than the 3 of the image (\"ImgHdr_PixY\"); the lines beyond are not "
       "read"},
      {"ImgHdr_PixX", 251,
       "its 12 lines of 251 pixels (\"ImgHdr_PixX\") at 0.5 ms a pixel take 1506 ms, longer than the run's "
       "52 ms "
       "(\"TTResult_StopAfter\"): the lines hold fewer pixels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Tag) + " " + std::to_string(c.Value));
    std::vector<uint8_t> bytes = file;
    for (const test::THeaderTagPlace& tag : test::HeaderTagPlaces(bytes))
      if (tag.Ident == c.Tag) std::memcpy(bytes.data() + tag.Record + 40, &c.Value, 8);
    test::ResealHeaderImage(bytes);
    test::WriteBytes(path, bytes);
    TVMRSDVRFile* sdvr = Stored<TVMRSDVRFile>(guid);
    ASSERT_TRUE(sdvr->LoadFromFile()) << sdvr->LastError();
    EXPECT_EQ(sdvr->GetCRCStatus(), csValid);
    EXPECT_EQ(sdvr->GetDamage(), c.Says);
  }
}

}  // namespace
}  // namespace vsk

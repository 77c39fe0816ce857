// The writer of the time-tagged photon file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

#include "data/VMRObject.h"
#include "engine/PIEMaker.h"
#include "engine/WJFWriterAnalysis.h"
#include "tests/engine/TestAnalyses.h"
#include "tests/engine/WJFFile.h"

namespace vsk {
namespace {

using test::ReadWJF;
using test::TagOrder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Consecutive values make a lost, repeated or shifted record show up in a comparison:
// Sequence(5000, 24) is 5000 to 5023.
std::vector<uint32_t> Sequence(uint32_t first, size_t count) {
  std::vector<uint32_t> v(count);
  std::iota(v.begin(), v.end(), first);
  return v;
}

// Takes the records by value because the block points straight into this vector; the pointer is
// good only until Feed returns. Size counts records, not bytes.
bool Feed(TWJFWriterAnalysis& w, std::vector<uint32_t> records) {
  TMemBlock block{static_cast<int32_t>(records.size()), 0, records.data()};
  return w.GotBlock(&block);
}

class WJFWriter : public ::testing::Test {
 protected:
  // Must stay declared before Path, whose initialiser calls it.
  test::TTempFolder Folder;
  std::string Path = Folder.File("RawImage.wjf");
};

TEST_F(WJFWriter, WritesHeaderRecordsAndResultTheReaderExpects) {
  SetCreatorSoftware("Veskaron", "1.2.3", 456);
  SetSystemSerial("VSK-0042");
  {
    TWJFWriterAnalysis w(Path);
    // The measurement's tags at preparation, a caller tag, the TCSPC tags at the start.
    w.SetHeaderValue("File_Comment", -1, htWideString, "sample \xC3\xA4");
    w.SetHeaderValue("Measurement_SubMode", -1, htInt8, int64_t{3});
    w.SetHeaderValue("ImgHdr_PixX", -1, htInt8, int64_t{128});
    w.SetHeaderValue("File_RawData_GUID", -1, htAnsiString, "{00000000-0000-0000-0000-000000000001}");
    w.SetHeaderValue("TTResultFormat_TTTRRecType", -1, htInt8, int64_t{0x00010307});
    w.SetHeaderValue("ImgHdr_PixX", -1, htInt8, int64_t{256});  // replaces in place
    w.PrepareRecording();
    // PrepareRecording has already laid down the header, so this tag must be absent when the file
    // is read back.
    w.SetHeaderValue("TTResult_SyncRate", -1, htInt8, int64_t{40000000});  // too late for the file

    EXPECT_TRUE(Feed(w, {}));
    EXPECT_TRUE(Feed(w, Sequence(1, 1000)));
    EXPECT_TRUE(Feed(w, Sequence(5000, 24)));
    EXPECT_EQ(w.RecordsWritten(), 1024);
    // FinishRecording asks this callback for the measured time, so it has to be set before that
    // call. The 12345 ms is expected in both TTResult_StopAfter and MeasDesc_AcquisitionTime.
    w.OnFinishRec = [&w](const void* sender, int64_t& ms) {
      EXPECT_EQ(sender, &w);
      ms = 12345;
    };
    w.FinishRecording(srUserStop);
  }
  // These settings live outside the writer, so they are replaced here to keep this test's names
  // out of later ones.
  SetSystemSerial("");
  SetCreatorSoftware("VMR unit", "0.0", 0);

  const auto f = ReadWJF(Path);
  ASSERT_EQ(f.LoadResult, lhOK);
  // Checks the complete list, so an extra tag fails too. File order is not call order: ImgHdr_PixX
  // was set before File_RawData_GUID but comes after Fast_Load_End.
  EXPECT_THAT(TagOrder(f.Header),
              ElementsAre("File_GUID", "File_CreatingTime", "File_Comment", "Measurement_SubMode",
                          "File_RawData_GUID", "TTResult_StopReason", "Fast_Load_End", "CreatorSW_Name",
                          "CreatorSW_Version", "CreatorSW_SVNBuild", "CreatorSW_Modules", "SystemSerial",
                          "ImgHdr_PixX", "TTResultFormat_TTTRRecType", "TTResultFormat_BitsPerRecord",
                          "TTResult_NumberOfRecords", "TTResult_StopAfter", "MeasDesc_AcquisitionTime",
                          "Header_End"));
  const std::vector<uint8_t> bytes = test::ReadBytes(Path);
  // Two fields of 8 bytes, each padded with NULs. The explicit 16 keeps the string from ending at
  // the first NUL, and the literal is split because "\0" directly followed by "1" would be read as
  // one octal escape.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 16), std::string("DVTTTR\0\0"
                                                                                      "1.0.00\0\0",
                                                                                      16));
  EXPECT_EQ(f.Header.GetEntryValueAsString("File_Comment", -1, ""), "sample \xC3\xA4");
  EXPECT_EQ(f.Header.GetEntryByName("File_Comment", -1)->Typ(), htWideString);
  EXPECT_EQ(f.Header.GetEntryValueAsString("CreatorSW_Name", -1, ""), "Veskaron");
  EXPECT_EQ(f.Int("CreatorSW_SVNBuild"), 456);
  EXPECT_EQ(f.Header.GetEntryValueAsString("SystemSerial", -1, ""), "VSK-0042");
  // The test never set this tag; the writer makes it. 36 characters plus two braces give 38.
  EXPECT_EQ(f.Header.GetEntryValueAsString("File_GUID", -1, "").size(), 38u);
  EXPECT_EQ(f.Int("ImgHdr_PixX"), 256);
  EXPECT_EQ(f.Header.GetEntryByName("TTResult_SyncRate", -1), nullptr);
  EXPECT_EQ(f.Int("TTResultFormat_BitsPerRecord"), 32);

  // The result of the run, patched in place.
  EXPECT_EQ(f.Int("TTResult_NumberOfRecords"), 1024);
  // Recounts from the file itself, at 4 bytes a record, so the patched number cannot merely agree
  // with the writer's own counter.
  EXPECT_EQ(f.Int("TTResult_NumberOfRecords"), (f.FileSize - f.HeaderSize) / 4);
  EXPECT_EQ(f.Int("TTResult_StopReason"), srUserStop);
  EXPECT_EQ(f.Int("TTResult_StopAfter"), 12345);
  EXPECT_EQ(f.Int("MeasDesc_AcquisitionTime"), 12345) << "the time measured, not the unit's set time";
  std::vector<uint32_t> expected = Sequence(1, 1000);
  const std::vector<uint32_t> tail = Sequence(5000, 24);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(f.Records, expected);
  EXPECT_EQ(f.Seal, csValid);
}

TEST_F(WJFWriter, TheSealCoversTheHeaderButNotItsFirstBytesNorTheRecords) {
  {
    TWJFWriterAnalysis w(Path);
    w.PrepareRecording();
    Feed(w, Sequence(7, 100));
    w.FinishRecording(srEnded);
  }
  const auto f = ReadWJF(Path);
  ASSERT_EQ(f.Seal, csValid);
  const std::vector<uint8_t> original = test::ReadBytes(Path);
  const int64_t h = f.HeaderSize;
  // Bytes 0 and 1 lie outside the seal, byte 2 is the first one covered. Offset h is the first
  // record byte and h + 399 the last, as 100 records take 400 bytes.
  struct {
    int64_t Offset;
    TCRCStatus Seal;
  } cases[] = {{0, csValid},       {1, csValid}, {2, csInvalid},    {h / 2, csInvalid},
               {h - 5, csInvalid}, {h, csValid}, {h + 399, csValid}};
  for (const auto& c : cases) {
    // Starts from the original each time, so exactly one byte differs; XOR with a nonzero value is
    // sure to change it.
    std::vector<uint8_t> changed = original;
    changed[static_cast<size_t>(c.Offset)] ^= 0x5A;
    test::WriteBytes(Path, changed);
    EXPECT_EQ(CheckHeaderSeal(Path, h), c.Seal) << "byte " << c.Offset;
  }
}

TEST_F(WJFWriter, ARunWithoutRecordsEndsAtTheHeader) {
  {
    TWJFWriterAnalysis w(Path);
    w.PrepareRecording();
    Feed(w, {});
    w.FinishRecording(srEnded);
  }
  const auto f = ReadWJF(Path);
  EXPECT_EQ(f.FileSize, f.HeaderSize);
  EXPECT_EQ(f.Int("TTResult_NumberOfRecords"), 0);
  EXPECT_EQ(f.Int("TTResult_StopReason"), srEnded);
  EXPECT_EQ(f.Int("TTResult_StopAfter"), 0);  // no one supplied a time
  EXPECT_EQ(f.Seal, csValid);
}

TEST_F(WJFWriter, ARunThatNeverPreparedLeavesNoFile) {
  {
    TWJFWriterAnalysis w(Path);
    EXPECT_FALSE(Feed(w, Sequence(1, 3)));
    w.FinishRecording(srEnded);
  }
  // The constructor already creates its output, as the missing folder test shows, so an unprepared
  // writer has to remove it again. The empty folder check also catches a leftover under another
  // name.
  EXPECT_FALSE(std::filesystem::exists(Path));
  EXPECT_TRUE(std::filesystem::is_empty(Folder.Path()));
}

TEST_F(WJFWriter, RaisesWhenItCannotCreateTheFile) {
  try {
    TWJFWriterAnalysis w(Folder.File("no/such/folder/RawImage.wjf"));
    FAIL() << "creating a file in a missing folder must raise";
  } catch (const std::system_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("Cannot create "));
  }
}

TEST_F(WJFWriter, StoresThePIESettings) {
  TPIEMaker pie;
  pie.SetMaxTCSPCChannel(5);
  pie.SetNumPIEWindows(2);
  pie.SetSyncRate(40000000);
  pie.SetResolution(5e-12);
  ASSERT_TRUE(pie.MakePIESettings());
  {
    TWJFWriterAnalysis w(Path);
    // Has to come before PrepareRecording, which writes the settings into the header.
    w.SetPIEMaker(&pie);
    w.PrepareRecording();
    w.FinishRecording(srEnded);
  }
  const auto f = ReadWJF(Path);
  EXPECT_EQ(f.Int("PIEMaxChannel"), 5);
  EXPECT_EQ(f.Int("PIENumPIEWindows"), 2);
  // At 40 MHz the sync period is 25 ns, or 5000 channels of 5 ps. Two equal windows put the second
  // gate, index 1, at 2500.
  EXPECT_EQ(f.Int("PIETimeGate", 1), 2500);
}

TEST_F(WJFWriter, AShortWriteKeepsTheWholeRecordsAndTheFileReadable) {
  test::TLogCapture log;
  {
    TWJFWriterAnalysis w(Path);
    w.PrepareRecording();
    // The offset is where the records begin; the size limit below is reckoned from it.
    const int64_t h = w.BinOffset();
    ASSERT_GT(h, 0);
    {
      // Room for 1000 records and half of one more.
      test::TFileSizeLimit limit(static_cast<rlim_t>(h + 4 * 1000 + 2));
      EXPECT_TRUE(Feed(w, Sequence(1, 600)));
      // The first block took 2400 of the 4002 bytes. This one needs 2400 but gets 1602: 400 whole
      // records and 2 stray bytes, hence 1000 records in all.
      EXPECT_FALSE(Feed(w, Sequence(601, 600)));
      EXPECT_EQ(w.LastError(), "Error: Can't write all data to File");
      EXPECT_TRUE(w.WriteFailed());
      EXPECT_EQ(w.RecordsWritten(), 1000);
      // Nothing more goes into the file, so no record lands off the grid.
      EXPECT_FALSE(Feed(w, Sequence(2000, 10)));
      // Runs with the limit still in force: patching the result into the header needs no growth,
      // so it must succeed on a full disk too.
      w.FinishRecording(srAnalysisError);
    }
  }
  const auto f = ReadWJF(Path);
  ASSERT_EQ(f.LoadResult, lhOK);
  // 4000 bytes are the 1000 whole records; the 2 bytes of the broken one have been cut off.
  EXPECT_EQ(f.FileSize, f.HeaderSize + 4000);
  EXPECT_EQ(f.Records, Sequence(1, 1000));
  EXPECT_EQ(f.Int("TTResult_NumberOfRecords"), 1000);
  EXPECT_EQ(f.Int("TTResult_StopReason"), srAnalysisError);
  EXPECT_EQ(f.Seal, csValid);
  // Only the start of the line is compared, since the text in the brackets is not fixed here.
  bool logged = false;
  for (const std::string& line : log.Lines())
    logged |= line.rfind("TWJFWriterAnalysis: Error: Can't write all data to File (", 0) == 0;
  EXPECT_TRUE(logged);
}

TEST_F(WJFWriter, AWriteThatTakesNothingFailsAsAWriteError) {
  TWJFWriterAnalysis w(Path);
  w.PrepareRecording();
  // The limit equals the header size, so the first record write cannot place a single byte. The
  // system then reports an error instead of a short count, which gives a different LastError than
  // the test above. Declared after the writer, the limit is lifted before the writer is destroyed.
  test::TFileSizeLimit limit(static_cast<rlim_t>(w.BinOffset()));
  EXPECT_FALSE(Feed(w, Sequence(1, 10)));
  EXPECT_THAT(w.LastError(), HasSubstr("Error on write to WJF File: std::system_error write: "));
  EXPECT_EQ(w.RecordsWritten(), 0);
}

}  // namespace
}  // namespace vsk

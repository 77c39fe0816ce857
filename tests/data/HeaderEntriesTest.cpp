/*
 * Checks the header reader and writer against hand-built bytes and against each other: values go
 * into a THeaderEntries, are serialised to a buffer or a file, and are read back through a second
 * object made for that path. Float-array payloads stay in the file until they are asked for, so
 * the temporary folder has to outlive the reads from it. Further tests cover where tags are
 * placed, how values convert, how a written header is patched and sealed, and which code a damaged
 * file gives.
 */
#include "data/HeaderEntries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "data/FileIO.h"
#include "data/HeaderSeal.h"
#include "data/TextFormats.h"
#include "tests/data/HeaderBytes.h"
#include "tests/data/TestFolder.h"

namespace vsk {
namespace {

using test::TBytes;

// The first call, without a buffer, only asks for the size; the second fills a buffer of that size
// and must report the same number of bytes.
std::vector<uint8_t> Serialize(const THeaderEntries& header, std::string_view magic) {
  std::vector<uint8_t> image(static_cast<size_t>(header.GetHeaderAsBinary(nullptr, magic)));
  EXPECT_EQ(header.GetHeaderAsBinary(image.data(), magic), static_cast<int64_t>(image.size()));
  return image;
}

// Both end tags have to be present before other tags are added if the image is to have its two
// parts: AddEntry then puts each new tag in front of the end tag of its part.
THeaderEntries WithEndTags() {
  THeaderEntries header;
  header.AddEntry("Fast_Load_End", -1, htEmpty8);
  header.AddEntry("Header_End", -1, htEmpty8);
  return header;
}

// One tag of each type, written by the code and hand-built byte for byte; the same bytes read
// back give the tag's value and serialise again to exactly these bytes.
struct TTagCase {
  const char* Name;
  std::function<void(THeaderEntries&)> Build;
  // Holds the 48-byte record together with any payload behind it, without prolog or end tags, so
  // the test can place it between the two end records.
  TBytes Record;  // the tag's record and payload
  std::function<void(const TBaseHeaderEntry&)> Check;
};

// The type codes and values are spelled out as numbers instead of taken from the header's
// constants, so a changed constant shows up as a byte difference.
std::vector<TTagCase> TagCases() {
  const double when = EncodeDateTime(2026, 12, 18, 11, 12, 7, 0);
  std::vector<TTagCase> cases;
  cases.push_back({"Empty", [](THeaderEntries& h) { h.AddEntry("Gap", -1, htEmpty8); },
                   TBytes().Record("Gap", -1, 0xFFFF0008, 0),
                   [](const TBaseHeaderEntry& e) { EXPECT_EQ(e.GetAsString(), "<Empty>"); }});
  // True is stored as -1, all 64 bits set, not as 1.
  cases.push_back({"Bool", [](THeaderEntries& h) { h.SetHeaderValue("IsOn", -1, htBool8, true); },
                   TBytes().Record("IsOn", -1, 0x00000008, -1),
                   [](const TBaseHeaderEntry& e) { EXPECT_EQ(e.GetAsString(), "TRUE"); }});
  cases.push_back({"Int",
                   [](THeaderEntries& h) { h.SetHeaderValue("Count", 3, htInt8, int64_t{123456789012}); },
                   TBytes().Record("Count", 3, 0x10000008, 123456789012),
                   [](const TBaseHeaderEntry& e) { EXPECT_EQ(e.GetAsInt(), 123456789012); }});
  cases.push_back({"BitSet",
                   [](THeaderEntries& h) { h.AddEntryGet("Flags", -1, htBitSet64)->SetAsInt(INT64_MIN + 5); },
                   TBytes().Record("Flags", -1, 0x11000008, INT64_MIN + 5),
                   [](const TBaseHeaderEntry& e) { EXPECT_EQ(e.GetAsInt(), INT64_MIN + 5); }});
  // A colour is sign-extended from 32 to 64 bits. 0xFF000080 has its top bit set, so the record
  // holds 0xFFFFFFFFFF000080, which is why the text has sixteen digits while GetAsColor gives back
  // the low 32 bits.
  cases.push_back({"Color",
                   [](THeaderEntries& h) { h.AddEntryGet("Colour", -1, htColor8)->SetAsColor(0xFF000080u); },
                   TBytes().Record("Colour", -1, 0x12000008, static_cast<int32_t>(0xFF000080u)),
                   [](const TBaseHeaderEntry& e) {
                     EXPECT_EQ(e.GetAsColor(), 0xFF000080u);
                     EXPECT_EQ(e.GetAsString(), "FFFFFFFFFF000080");
                   }});
  // Record takes an integer value, so the double is appended as its own eight bytes after the
  // identifier, index and type code.
  cases.push_back({"Float", [](THeaderEntries& h) { h.SetHeaderValue("Resolution", -1, htFloat8, 2.5e-12); },
                   TBytes().Text("Resolution", 32).I32(-1).U32(0x20000008).F64(2.5e-12),
                   [](const TBaseHeaderEntry& e) { EXPECT_EQ(e.GetAsFloat(), 2.5e-12); }});
  cases.push_back(
      {"DateTime",
       [when](THeaderEntries& h) { h.SetHeaderValue("Started", -1, htDateTime, TVarValue::DateTime(when)); },
       TBytes().Text("Started", 32).I32(-1).U32(0x21000008).F64(when),
       [](const TBaseHeaderEntry& e) { EXPECT_EQ(e.GetAsString(), "2026-12-18 11:12:07"); }});
  // "Größe": five characters, Windows-1252 on disk.
  cases.push_back({"AnsiString",
                   [](THeaderEntries& h) {
                     // The literal is split because a hex escape takes every hex digit that
                     // follows: without the break, the final "e" would become part of \x9F.
                     h.SetHeaderValue("Label", -1, htAnsiString,
                                      "Gr\xC3\xB6\xC3\x9F"
                                      "e");
                   },
                   TBytes().Record("Label", -1, 0x4001FFFF, 8).Raw({'G', 'r', 0xF6, 0xDF, 'e', 0, 0, 0}),
                   [](const TBaseHeaderEntry& e) {
                     EXPECT_EQ(e.GetAsString(),
                               "Gr\xC3\xB6\xC3\x9F"
                               "e");
                   }});
  // Two UTF-16 units and the terminating one take 6 bytes, which are padded to 8; the record's
  // value holds the padded length.
  cases.push_back({"WideString",
                   [](THeaderEntries& h) { h.SetHeaderValue("Unit", -1, htWideString, "\xC2\xB5s"); },
                   TBytes().Record("Unit", -1, 0x4002FFFF, 8).Raw({0xB5, 0, 's', 0, 0, 0, 0, 0}),
                   [](const TBaseHeaderEntry& e) { EXPECT_EQ(e.GetAsString(), "\xC2\xB5s"); }});
  cases.push_back({"FloatArray",
                   [](THeaderEntries& h) {
                     const double v[] = {1.0, -2.0};
                     static_cast<TFloatArray*>(h.AddEntryGet("Curve", 0, htFloatArray))->SetBinary(v, 2);
                   },
                   TBytes().Record("Curve", 0, 0x2001FFFF, 16).F64(1.0).F64(-2.0),
                   [](const TBaseHeaderEntry& e) {
                     const auto& a = dynamic_cast<const TFloatArray&>(e);
                     // This has to come before Values(), which loads the payload and would make
                     // the check fail.
                     EXPECT_FALSE(a.IsLoaded());
                     EXPECT_EQ(a.Values(), (std::vector<double>{1.0, -2.0}));
                   }});
  // Five bytes, not padded: the next record starts at an odd offset.
  cases.push_back(
      {"BinaryBlob",
       [](THeaderEntries& h) {
         const uint8_t v[] = {1, 2, 3, 4, 5};
         static_cast<TBinaryBlob*>(h.AddEntryGet("Blob", -1, htBinaryBlob))->SetBinary(v, 5);
       },
       TBytes().Record("Blob", -1, 0xFFFFFFFF, 5).Raw({1, 2, 3, 4, 5}),
       [](const TBaseHeaderEntry& e) {
         EXPECT_EQ(dynamic_cast<const TBinaryBlob&>(e).Bytes(), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
       }});
  return cases;
}

TEST(HeaderEntries, EachTagTypeIsWrittenAndReadByteForByte) {
  test::TTempFolder folder;
  for (const TTagCase& c : TagCases()) {
    SCOPED_TRACE(c.Name);
    // The tag under test lands at index 1 and offset 64: 16 bytes of prolog plus the 48-byte
    // Fast_Load_End record. None of the identifiers in the cases is a fast-load tag, or it would
    // stand in front of that record.
    const TBytes expected = TBytes().Prolog("DVDATA").FastLoadEnd().Append(c.Record).HeaderEnd();

    THeaderEntries built = WithEndTags();
    c.Build(built);
    EXPECT_EQ(Serialize(built, "DVDATA"), expected.Get());
    EXPECT_EQ(built.GetEntry(1)->OffsetInBin(), 64);

    const std::string path = folder.File(std::string(c.Name) + ".dvdat");
    test::WriteBytes(path, expected.Get());
    THeaderEntries read(path);
    ASSERT_EQ(read.LoadHeader("DVDATA", false), lhOK);
    // Offset is where reading stopped, so it must count the payload as well as the records; for
    // the five-byte blob that is 16 + 3 * 48 + 5 = 165.
    EXPECT_EQ(read.Offset(), static_cast<int64_t>(expected.Size()));
    ASSERT_EQ(read.GetCount(), 3);
    const TBaseHeaderEntry* entry = read.GetEntry(1);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->OffsetInBin(), 64);
    c.Check(*entry);
    // By now Check may have loaded the payload; the image has to be the same either way.
    EXPECT_EQ(Serialize(read, "DVDATA"), expected.Get());
  }
}

TEST(HeaderEntries, EmptyHeaderIs112Bytes) {
  EXPECT_EQ(WithEndTags().MeasureHeader(), 16 + 2 * 48);
}

// The terminator counts before rounding. Seven ANSI characters and a NUL fill 8 bytes, while eight
// need 9 and so take 16. Wide text uses two bytes a unit: "abc" needs 8, "abcd" needs 10 and takes
// 16. An empty string still takes 8 for its terminator.
TEST(HeaderEntries, StringPayloadsAreRoundedToEightBytes) {
  struct Case {
    THeaderTypes Typ;
    const char* Text;
    int64_t Payload;
  } cases[] = {{htAnsiString, "1234567", 8}, {htAnsiString, "12345678", 16}, {htAnsiString, "", 8},
               {htWideString, "abc", 8},     {htWideString, "abcd", 16},     {htWideString, "", 8}};
  for (const Case& c : cases) {
    THeaderEntries header;
    header.SetHeaderValue("S", -1, c.Typ, c.Text);
    EXPECT_EQ(header.GetEntry(0)->BinSize(), 48 + c.Payload) << c.Text;
  }
}

// AddEntry returns the position of the entry, which later insertions can shift. "Comment" goes to
// 1, before Header_End; "File_GUID" is a fast-load tag, goes to 0 and moves "Comment" to 2. Code
// that keeps a position across another AddEntry would reach the wrong entry.
TEST(HeaderEntries, AddEntryKeepsEndTagsLastAndExistingEntriesUnchanged) {
  THeaderEntries header = WithEndTags();
  EXPECT_EQ(header.AddEntry("Comment", -1, htAnsiString), 1);
  EXPECT_EQ(header.AddEntry("File_GUID", -1, htAnsiString), 0);
  EXPECT_EQ(header.GetEntry(1)->Ident(), "Fast_Load_End");
  EXPECT_EQ(header.GetEntry(2)->Ident(), "Comment");
  EXPECT_EQ(header.GetEntry(3)->Ident(), "Header_End");

  // Same identifier and index, other type: the existing entry, unchanged.
  EXPECT_EQ(header.AddEntry("Comment", -1, htInt8), 2);
  EXPECT_EQ(header.GetEntry(2)->Typ(), htAnsiString);
  // Another index is another entry.
  EXPECT_EQ(header.AddEntry("Comment", 0, htInt8), 3);
  // An end tag that exists is found like other entries, so asking for it again adds no second one.
  EXPECT_EQ(header.AddEntry("Header_End", -1, htEmpty8), 4);
  EXPECT_EQ(header.GetEntryIndex("Comment", 0), 3);
  EXPECT_EQ(header.GetEntryIndex("Missing", -1), -1);
}

TEST(HeaderEntries, IdentifiersAreCutTo31Characters) {
  const std::string longName(40, 'x');
  THeaderEntries header = WithEndTags();
  header.SetHeaderValue(longName, -1, htInt8, 7);
  // Only storing cuts the name. A lookup compares the name as given, so the 40-character one finds
  // nothing and callers have to pass the cut form.
  EXPECT_EQ(header.GetEntryByName(longName, -1), nullptr);
  ASSERT_NE(header.GetEntryByName(longName.substr(0, 31), -1), nullptr);
  const std::vector<uint8_t> image = Serialize(header, "DVDATA");
  // The record's identifier field holds 31 characters and a NUL.
  EXPECT_EQ(image[64 + 30], 'x');
  EXPECT_EQ(image[64 + 31], 0);
}

// A name that fills all 32 bytes leaves no room for a NUL, so the reader must stop at the field's
// end by itself. It keeps 31 characters, the same limit as for names that are set in code.
TEST(HeaderEntries, ThirtyTwoCharacterIdentifierWithoutNulIsAccepted) {
  test::TTempFolder folder;
  const std::string name(32, 'y');
  const std::string path = folder.File("long.dvdat");
  test::WriteBytes(path, TBytes().Prolog("DVDATA").Record(name, -1, 0x10000008, 9).HeaderEnd().Get());
  THeaderEntries header(path);
  ASSERT_EQ(header.LoadHeader("DVDATA", false), lhOK);
  EXPECT_EQ(header.GetEntryValueAsInt(name.substr(0, 31), -1, 0), 9);
}

class HeaderFile : public ::testing::Test {
 protected:
  // A file with fast-load tags, ordinary tags and a lazy array.
  std::string WriteSample() {
    // The values are set in no particular order; only File_GUID goes before Fast_Load_End, which
    // leaves two entries for a fast load and the rest behind it.
    THeaderEntries header = WithEndTags();
    header.SetHeaderValue("File_GUID", -1, htAnsiString, "{00000000-0000-0000-0000-000000000001}");
    header.SetHeaderValue("VMRName", -1, htWideString, "sample");
    std::vector<double> values(100);
    for (int i = 0; i < 100; ++i) values[i] = i * 0.5;
    static_cast<TFloatArray*>(header.AddEntryGet("Values", -1, htFloatArray))->SetValues(std::move(values));
    header.SetHeaderValue("Count", -1, htInt8, 42);
    const std::string path = Folder.File("sample.dvdat");
    test::WriteBytes(path, Serialize(header, "DVDATA"));
    return path;
  }
  test::TTempFolder Folder;
};

TEST_F(HeaderFile, FastLoadStopsAfterFastLoadEnd) {
  const std::string path = WriteSample();
  THeaderEntries header(path);
  ASSERT_EQ(header.LoadHeader("DVDATA", true), lhOK);
  EXPECT_EQ(header.GetCount(), 2);
  // The GUID text has 38 characters; with its NUL that is 39 bytes, rounded up to 40.
  EXPECT_EQ(header.Offset(), 16 + 48 + 48 + 40);  // GUID record with its 40-byte text
  EXPECT_NE(header.GetEntryByName("File_GUID", -1), nullptr);
  EXPECT_EQ(header.GetEntryByName("Count", -1), nullptr);
}

// An empty magic skips the comparison, so a caller that accepts several kinds of file can read the
// header first. A given magic that differs gives lhWrongMagic.
TEST_F(HeaderFile, MagicIsCheckedOnlyWhenGiven) {
  const std::string path = WriteSample();
  THeaderEntries wrong(path);
  EXPECT_EQ(wrong.LoadHeader("DVTTTR", false), lhWrongMagic);
  THeaderEntries any(path);
  EXPECT_EQ(any.LoadHeader("", false), lhOK);
  EXPECT_EQ(any.GetEntryValueAsInt("Count", -1, 0), 42);
}

TEST_F(HeaderFile, ArrayPayloadsLoadLazilyAndUnloadOnlyWhenUnchanged) {
  const std::string path = WriteSample();
  THeaderEntries header(path);
  ASSERT_EQ(header.LoadHeader("DVDATA", false), lhOK);
  auto* values = header.GetEntryAs<TFloatArray>("Values", -1);
  ASSERT_NE(values, nullptr);
  EXPECT_FALSE(values->IsLoaded());
  // The count comes from the byte length in the record, 800 / 8, so asking for it needs no
  // payload.
  EXPECT_EQ(values->Count(), 100);
  EXPECT_EQ(values->DataOffset(), values->OffsetInBin() + 48);

  double first[10];
  // GetBinary copies at most as many values as the buffer holds but returns the full count, so a
  // result above the capacity means that the copy was cut. The tenth value is 9 * 0.5 = 4.5.
  EXPECT_EQ(values->GetBinary(first, 10), 100);
  EXPECT_EQ(first[9], 4.5);
  EXPECT_TRUE(values->UnloadBinary());
  EXPECT_FALSE(values->IsLoaded());
  // With no buffer and a capacity of 0 it only reports the count, even after the payload was
  // unloaded.
  EXPECT_EQ(values->GetBinary(nullptr, 0), 100);

  // A changed payload stays, since the file cannot give it back.
  const double changed[] = {7, 8, 9};
  values->SetBinary(changed, 3);
  EXPECT_FALSE(values->UnloadBinary());
  EXPECT_EQ(values->Values(), (std::vector<double>{7, 8, 9}));
  EXPECT_EQ(values->GetAsXML(), "7\t8\t9");
}

// Writing has to fetch an unloaded payload from the file the header was read from, so that file
// must still exist and must not be the one being written. The array stays unloaded afterwards. The
// header is written unsealed, since a seal would change its last four bytes and the two files
// would differ.
TEST_F(HeaderFile, PayloadsNeverLoadedAreCopiedFromTheirFile) {
  const std::string path = WriteSample();
  THeaderEntries header(path);
  ASSERT_EQ(header.LoadHeader("DVDATA", false), lhOK);
  TFile copy;
  ASSERT_TRUE(copy.CreateNew(Folder.File("copy.dvdat")));
  ASSERT_EQ(header.WriteHeaderToFile(copy.Fd(), "DVDATA", false),
            static_cast<int64_t>(test::ReadBytes(path).size()));
  copy.Close();
  EXPECT_FALSE(header.GetEntryAs<TFloatArray>("Values", -1)->IsLoaded());
  EXPECT_EQ(test::ReadBytes(Folder.File("copy.dvdat")), test::ReadBytes(path));
}

// TakeValues moves the numbers out, so the entry has a length but no data. Until BindToFile names
// a file that holds them, serialising fails with -1 instead of writing a wrong payload. The header
// must have been written to that path before it is bound.
TEST_F(HeaderFile, HandedOverValuesAreWrittenOnlyAfterBinding) {
  THeaderEntries header = WithEndTags();
  auto* array = static_cast<TFloatArray*>(header.AddEntryGet("Values", -1, htFloatArray));
  array->SetValues({1, 2, 3});
  const std::string path = Folder.File("bound.dvdat");
  {
    TFile file;
    ASSERT_TRUE(file.CreateNew(path));
    ASSERT_GT(header.WriteHeaderToFile(file.Fd(), "DVDATA", true), 0);
  }
  std::vector<double> taken = array->TakeValues();
  EXPECT_EQ(taken.size(), 3u);
  EXPECT_EQ(header.GetHeaderAsBinary(std::vector<uint8_t>(512).data(), "DVDATA"), -1);

  header.BindToFile(path);
  EXPECT_EQ(array->Values(), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(array->Size(), 24);
}

// AddEntry returns the existing entry for a repeated name and index, so only a file can hold
// duplicates. Loading keeps both records, which makes the count 3 with Header_End, and a lookup
// gives the later value, 2.
TEST(HeaderEntries, DuplicateRecordsAreKeptAndTheLaterWins) {
  test::TTempFolder folder;
  const std::string path = folder.File("dup.dvdat");
  test::WriteBytes(path, TBytes()
                             .Prolog("DVDATA")
                             .Record("N", 2, 0x10000008, 1)
                             .Record("N", 2, 0x10000008, 2)
                             .HeaderEnd()
                             .Get());
  THeaderEntries header(path);
  ASSERT_EQ(header.LoadHeader("DVDATA", false), lhOK);
  EXPECT_EQ(header.GetCount(), 3);
  EXPECT_EQ(header.GetEntryValueAsInt("N", 2, 0), 2);
}

// What a re-save writes after reading: one end tag per part, last in it, and only a header that
// ends with an empty "Header_End" is sealed.
TEST(HeaderEntries, ReadEndTagsStaySingleAndLastAndSealingNeedsTheEmptyHeaderEnd) {
  test::TTempFolder folder;
  const std::string path = folder.File("ends.dvdat");
  // The four records are out of order on purpose: a fast-load tag behind its end tag, a repeated
  // end tag with another index and type, and a closing tag with trailing spaces, index 4 and an
  // array type. Loading moves the first into its part, merges the second and turns the third into
  // an empty Header_End.
  test::WriteBytes(path, TBytes()
                             .Prolog("DVDATA")
                             .FastLoadEnd()
                             .Record("File_Comment", -1, htInt8, 5)  // a fast-load tag behind the end
                             .Record("Fast_Load_End", 3, htInt8, 9)  // a second end of that part
                             .Record("Header_End  ", 4, htFloatArray, 0)
                             .Get());
  THeaderEntries header(path);
  ASSERT_EQ(header.LoadHeader("DVDATA", false), lhOK);
  ASSERT_EQ(header.FastLoadCount(), 2);
  EXPECT_EQ(header.GetEntry(0)->Ident(), "File_Comment");
  EXPECT_EQ(header.GetEntry(1)->Ident(), "Fast_Load_End");
  ASSERT_EQ(header.GetCount(), 3);
  EXPECT_EQ(header.GetEntry(2)->Ident(), "Header_End");
  EXPECT_EQ(header.GetEntry(2)->Typ(), htEmpty8);
  EXPECT_EQ(header.GetEntryIndex("Header_End", -1), 2);
  // Index 4 and index -1 lead to the same entry here, so an end tag that was read with an odd
  // index cannot be doubled by adding it again.
  EXPECT_EQ(header.AddEntry("Header_End", 4, htEmpty8), 2);
  EXPECT_EQ(header.AddEntry("Later", -1, htInt8), 2);
  EXPECT_EQ(header.GetEntryIndex("Header_End", -1), 3);

  // Without Header_End there is no place for the seal, so a sealed write is refused with -1 and a
  // message. The same header can still be written unsealed.
  THeaderEntries open;
  open.AddEntry("Fast_Load_End", -1, htEmpty8);
  open.SetHeaderValue("N", -1, htInt8, 1);
  TFile file;
  ASSERT_TRUE(file.CreateNew(folder.File("open.dvdat")));
  std::string error;
  EXPECT_EQ(open.WriteHeaderToFile(file.Fd(), "DVDATA", true, &error), -1);
  EXPECT_EQ(error, "The header does not end with an empty \"Header_End\" tag");
  EXPECT_GT(open.WriteHeaderToFile(file.Fd(), "DVDATA", false), 0);
}

// Broken files are answered with a code, never with a crash, a loop or a huge allocation.
TEST(HeaderEntries, BrokenFilesAreAnsweredWithTheirCodes) {
  // An allocation of 2^60 bytes cannot succeed, so a length has to be compared with what is left
  // of the file before memory is requested for it.
  const int64_t huge = int64_t{1} << 60;
  struct Case {
    const char* Name;
    TBytes Bytes;
    const char* Magic;
    bool FastLoad;
    int32_t Code;
    // Entries read in full before the failure stay in the header; the broken one is not counted.
    // "no header end" gives 2, for Fast_Load_End and "A", and a record with a bad length gives 0
    // if it comes first.
    int32_t EntriesRead;
  } cases[] = {
      {"wrong magic", TBytes().Prolog("DVTTTR").HeaderEnd(), "DVDATA", false, lhWrongMagic, 0},
      {"empty file", TBytes(), "DVDATA", false, lhWrongMagic, 0},
      {"prolog only", TBytes().Prolog("DVDATA"), "DVDATA", false, lhReadError, 0},
      {"short prolog", TBytes().Text("DVDATA", 8).Text("1.0", 4), "", false, lhReadError, 0},
      {"unknown type",
       TBytes().Prolog("DVDATA").Record("A", -1, 0x10000008, 1).Record("X", -1, 0x12345678, 0), "DVDATA",
       false, lhUnknownType, 1},
      {"cut inside records", TBytes().Prolog("DVDATA").Record("A", -1, 0x10000008, 1).Text("Header_End", 20),
       "DVDATA", false, lhReadError, 1},
      {"no header end", TBytes().Prolog("DVDATA").FastLoadEnd().Record("A", -1, 0x10000008, 1), "DVDATA",
       false, lhReadError, 2},
      {"no fast-load end", TBytes().Prolog("DVDATA").Record("A", -1, 0x10000008, 1), "DVDATA", true,
       lhReadError, 1},
      {"negative array length", TBytes().Prolog("DVDATA").Record("A", -1, 0x2001FFFF, -48).HeaderEnd(),
       "DVDATA", false, lhReadError, 0},
      {"huge array length", TBytes().Prolog("DVDATA").Record("A", -1, 0x2001FFFF, huge).HeaderEnd(), "DVDATA",
       false, lhReadError, 0},
      {"huge blob length", TBytes().Prolog("DVDATA").Record("A", -1, 0xFFFFFFFF, huge).HeaderEnd(), "DVDATA",
       false, lhReadError, 0},
      {"blob longer than the file", TBytes().Prolog("DVDATA").Record("A", -1, 0xFFFFFFFF, 49).HeaderEnd(),
       "DVDATA", false, lhReadError, 0},
      {"negative string length", TBytes().Prolog("DVDATA").Record("A", -1, 0x4001FFFF, -8).HeaderEnd(),
       "DVDATA", false, lhReadError, 0},
      {"huge string length", TBytes().Prolog("DVDATA").Record("A", -1, 0x4002FFFF, 0x7FFFFFF8).HeaderEnd(),
       "DVDATA", false, lhReadError, 0},
      {"string longer than the file", TBytes().Prolog("DVDATA").Record("A", -1, 0x4001FFFF, 56).HeaderEnd(),
       "DVDATA", false, lhReadError, 0},
      {"payload cut short", TBytes().Prolog("DVDATA").Record("A", -1, 0x2001FFFF, 16).F64(1.0), "DVDATA",
       false, lhReadError, 0},
  };
  test::TTempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = folder.File("broken.dvdat");
    // Each case overwrites the same file, so its whole content, including its length, has to be
    // replaced.
    test::WriteBytes(path, c.Bytes.Get());
    THeaderEntries header(path);
    EXPECT_EQ(header.LoadHeader(c.Magic, c.FastLoad), c.Code);
    EXPECT_EQ(header.GetCount(), c.EntriesRead);
  }
  THeaderEntries missing(folder.File("missing.dvdat"));
  EXPECT_EQ(missing.LoadHeader("DVDATA", false), lhCannotOpen);
  // On POSIX systems a directory can be opened for reading and fails only on read, so it needs its
  // own check to give the same code as a missing file.
  THeaderEntries directory(folder.Path().string());
  EXPECT_EQ(directory.LoadHeader("DVDATA", false), lhCannotOpen);
}

TEST(HeaderEntries, LongStringsAreReadPastTheFastLoadBuffer) {
  test::TTempFolder folder;
  THeaderEntries header = WithEndTags();
  // With its NUL the text needs 10001 bytes, rounded up to 10008. File_Comment is a fast-load tag,
  // so even a fast load has to return it whole.
  const std::string text(10000, 'q');
  header.SetHeaderValue("File_Comment", -1, htAnsiString, text);
  const std::string path = folder.File("long.dvdat");
  test::WriteBytes(path, Serialize(header, "DVDATA"));
  THeaderEntries read(path);
  ASSERT_EQ(read.LoadHeader("DVDATA", true), lhOK);
  EXPECT_EQ(read.GetEntryValueAsString("File_Comment", -1, ""), text);
}

TEST(HeaderEntries, ConversionsFollowTheEntryType) {
  THeaderEntries h;
  // The pointers are used after more entries were added, so an entry must keep its address while
  // the header grows.
  TBaseHeaderEntry* i = h.AddEntryGet("I", -1, htInt8);
  TBaseHeaderEntry* f = h.AddEntryGet("F", -1, htFloat8);
  TBaseHeaderEntry* s = h.AddEntryGet("S", -1, htAnsiString);
  TBaseHeaderEntry* b = h.AddEntryGet("B", -1, htBool8);
  TBaseHeaderEntry* c = h.AddEntryGet("C", -1, htColor8);
  TBaseHeaderEntry* d = h.AddEntryGet("D", -1, htDateTime);
  TBaseHeaderEntry* a = h.AddEntryGet("A", -1, htFloatArray);

  // "$" marks a hexadecimal number, so "$1F" gives 31. The refused values after it return false
  // and leave 31 in place.
  EXPECT_TRUE(i->SetAsString("$1F"));
  EXPECT_EQ(i->GetAsInt(), 31);
  EXPECT_FALSE(i->SetAsString("4294967296"));  // not a 32-bit integer
  EXPECT_FALSE(i->SetAsFloat(NAN));
  EXPECT_FALSE(i->SetAsFloat(1e300));
  EXPECT_EQ(i->GetAsInt(), 31);
  EXPECT_TRUE(i->SetAsFloat(2.5));
  EXPECT_EQ(i->GetAsInt(), 2);  // halves to even

  f->SetAsFloat(1e300);
  // This is 2^63 - 1024, the largest double below 2^63. A larger value would overflow in the
  // conversion to int64_t, so it is clamped to this one.
  EXPECT_EQ(f->GetAsInt(), 9223372036854774784);
  // A float entry has no boolean meaning: setting one is refused, and reading gives false even
  // though the value is not zero.
  EXPECT_FALSE(f->SetAsBool(true));
  EXPECT_FALSE(f->GetAsBool());
  f->SetAsFloat(0.25);
  EXPECT_EQ(f->GetAsXML(), "0.25");

  EXPECT_TRUE(c->SetAsString("#FF0000"));
  EXPECT_EQ(c->GetAsInt(), 0xFF0000);
  // The top bit of this colour is clear, so sign extension adds nothing and eight digits are
  // enough.
  EXPECT_EQ(c->GetAsString(), "00FF0000");

  EXPECT_FALSE(b->SetAsString("yes"));
  EXPECT_TRUE(b->SetAsString("true"));
  EXPECT_EQ(b->GetAsInt(), -1);

  s->SetAsString("12");
  EXPECT_EQ(s->GetAsInt(), 12);
  // "\b" is a backspace, a control character that XML 1.0 does not allow, so the XML text has a
  // space in its place. The stored string is not a number, and GetAsInt falls back to 0.
  s->SetAsString("a\bb");
  EXPECT_EQ(s->GetAsXML(), "a b");
  EXPECT_EQ(s->GetAsInt(), 0);
  s->SetAsColor(0xFF);
  EXPECT_EQ(s->GetAsString(), "000000FF");

  // A date without a time is given back without one. 2024 is a leap year and 2023 is not, so the
  // same day is refused there.
  EXPECT_TRUE(d->SetAsString("2024-02-29"));
  EXPECT_EQ(d->GetAsString(), "2024-02-29");
  EXPECT_FALSE(d->SetAsString("2023-02-29"));

  EXPECT_EQ(a->GetAsString(), "Float[0]");
  // SetAsVariant throws when the value does not fit the type, while SetHeaderValue reports the
  // same failure as false and keeps the old value, here the 2 from rounding 2.5.
  EXPECT_THROW(a->SetAsVariant(1), EVariantError);
  EXPECT_THROW(i->SetAsVariant("abc"), EVariantError);
  EXPECT_FALSE(h.SetHeaderValue("I", -1, htInt8, "abc"));
  EXPECT_EQ(i->GetAsInt(), 2);
  EXPECT_EQ(a->GetTypeIdent(), "FloatArray");
  EXPECT_EQ(c->GetTypeIdent(), "Color");
}

// The two limits differ because -2^63 is exactly a double while 2^63 - 1 is not, so the upper one
// is the next double below it. NaN has no nearest integer and gives 0.
TEST(HeaderEntries, SafeRoundClampsAndRoundsHalvesToEven) {
  EXPECT_EQ(SafeRound(1e300), 9223372036854774784);
  EXPECT_EQ(SafeRound(-1e300), INT64_MIN);
  EXPECT_EQ(SafeRound(2.5), 2);
  EXPECT_EQ(SafeRound(3.5), 4);
  EXPECT_EQ(SafeRound(-2.5), -2);
  EXPECT_EQ(SafeRound(NAN), 0);
}

// A writer sets placeholders, writes the header, patches the values after the run and seals.
TEST(HeaderEntries, ValuesPatchedInPlaceLandAtTheRecordedOffsets) {
  test::TTempFolder folder;
  THeaderEntries header = WithEndTags();
  header.SetHeaderValue("TTResult_StopReason", -1, htInt8, 0);
  header.SetHeaderValue("TTResult_NumberOfRecords", -1, htInt8, 0);
  // A patch cannot change the length of a tag, so the placeholder reserves the space: 257
  // characters and a NUL, rounded up to 264 bytes. The patch replaces the first three dots and
  // leaves the rest, which gives "V.V." at the start.
  header.SetHeaderValue("SDVRChannels", -1, htAnsiString, std::string(257, '.'));
  const std::string path = folder.File("run.wjf");
  TFile file;
  ASSERT_TRUE(file.CreateNew(path));
  const int64_t size = header.WriteHeaderToFile(file.Fd(), "DVTTTR", false);
  ASSERT_EQ(size, header.MeasureHeader());
  const uint32_t records[] = {1, 2, 3};
  ASSERT_TRUE(file.WriteAt(size, records, sizeof records));

  EXPECT_TRUE(PatchHeaderInt64(file.Fd(), header.ValueOffset("TTResult_NumberOfRecords", -1), 3));
  // Patching 32 bits of a 64-bit value works here because the low half comes first and the
  // placeholder 0 left the high half zero.
  EXPECT_TRUE(PatchHeaderInt32(file.Fd(), header.ValueOffset("TTResult_StopReason", -1), 1));
  EXPECT_TRUE(PatchHeaderBytes(file.Fd(), header.PayloadOffset("SDVRChannels", -1), "V.V", 3));
  EXPECT_EQ(header.ValueOffset("Missing", -1), -1);
  EXPECT_EQ(CheckHeaderSeal(file.Fd(), size), csMissing);
  // Sealing comes last, since the checksum covers the patched values; a patch made afterwards
  // would make the seal invalid.
  ASSERT_TRUE(SealHeader(file.Fd(), size));
  EXPECT_EQ(CheckHeaderSeal(file.Fd(), size), csValid);
  file.Close();

  THeaderEntries read(path);
  ASSERT_EQ(read.LoadHeader("DVTTTR", false), lhOK);
  // The header ends where the records begin, so Offset must be the size returned by the write, not
  // the file size.
  EXPECT_EQ(read.Offset(), size);
  EXPECT_EQ(read.GetEntryValueAsInt("TTResult_NumberOfRecords", -1, -1), 3);
  EXPECT_EQ(read.GetEntryValueAsInt("TTResult_StopReason", -1, -1), 1);
  EXPECT_EQ(read.GetEntryValueAsString("SDVRChannels", -1, "").substr(0, 4), "V.V.");
  // Fast-load tags stand first whatever the order they were set in.
  EXPECT_EQ(read.GetEntry(0)->Ident(), "TTResult_StopReason");
}

TEST(HeaderEntries, StreamedAndSealedImageEqualsTheBufferedOne) {
  test::TTempFolder folder;
  THeaderEntries header = WithEndTags();
  header.SetHeaderValue("File_GUID", -1, htAnsiString, "{00000000-0000-0000-0000-000000000002}");
  std::vector<uint8_t> big(3 << 20, 0x5A);  // larger than the write buffer
  static_cast<TBinaryBlob*>(header.AddEntryGet("Big", -1, htBinaryBlob))->SetBytes(std::move(big));
  std::vector<uint8_t> image = Serialize(header, "DVDATA");
  // The checksum covers all but the last four bytes, which hold the seal itself. They are the
  // upper half of the value in the empty Header_End record.
  const uint32_t seal = HeaderSealCrc(image.data(), image.size() - 4);
  std::memcpy(image.data() + image.size() - 4, &seal, 4);

  const std::string path = folder.File("sealed.dvdat");
  TFile file;
  ASSERT_TRUE(file.CreateNew(path));
  ASSERT_EQ(header.WriteHeaderToFile(file.Fd(), "DVDATA", true), static_cast<int64_t>(image.size()));
  file.Close();
  EXPECT_EQ(test::ReadBytes(path), image);
}

TEST(HeaderEntries, FastLoadTagsCanBeAdded) {
  EXPECT_TRUE(IsFastLoadTag("VarResultType"));
  EXPECT_FALSE(IsFastLoadTag("vmrTestFastTag"));
  // The list of fast-load tags is not part of a header, so the new name also applies to headers
  // created later in the process. The made-up name keeps this from moving a tag of another test.
  AddFastLoadTag("vmrTestFastTag");
  EXPECT_TRUE(IsFastLoadTag("vmrTestFastTag"));
  THeaderEntries header = WithEndTags();
  EXPECT_EQ(header.AddEntry("vmrTestFastTag", -1, htInt8), 0);
}

}  // namespace
}  // namespace vsk

#include "data/VMRObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "data/HeaderSeal.h"
#include "data/VMRCatalog.h"
#include "platform/Text.h"
#include "tests/data/CatalogFixture.h"

namespace vsk {
namespace {

class VMRObjectTest : public test::CatalogFixture {};

TEST_F(VMRObjectTest, NewObjectsGetFreeFileNames) {
  TVMRCatalog* catalog = NewCatalog();
  for (const char* expected : {"Data.dvdat", "Data_1.dvdat", "Data_2.dvdat"}) {
    TVMRObject* object = catalog->NewObject<TVMRObject>();
    ASSERT_TRUE(object->SaveToFile()) << object->LastError();
    EXPECT_EQ(object->FileName(), expected);
    EXPECT_TRUE(std::filesystem::exists(catalog->BaseFolder() + expected));
  }
}

TEST_F(VMRObjectTest, SavedFileCarriesTheBaseTagsAndAValidSeal) {
  SetCreatorSoftware("Veskaron", "2.1", 9077);
  SetSystemSerial("DV-0042");
  TVMRCatalog* catalog = NewCatalog();
  TVMRObject* object = catalog->NewObject<TVMRObject>();
  object->SetName("Decay \xC2\xB5");
  object->SetParameter("Answer", -1, htInt8, 42);
  ASSERT_TRUE(object->SaveToFile());
  SetSystemSerial("");
  SetCreatorSoftware("VMR unit", "0.0", 0);

  const std::string path = object->FullPath();
  THeaderEntries header(path);
  ASSERT_EQ(header.LoadHeader("DVDATA", false), lhOK);
  EXPECT_EQ(header.GetEntryValueAsString("VMRType", -1, ""), "VMRObject");
  EXPECT_EQ(header.GetEntryValueAsString("File_GUID", -1, ""), GUIDToString(object->GUID()));
  EXPECT_EQ(header.GetEntryValueAsString("VMRCatalogGUID", -1, ""), GUIDToString(catalog->GUID()));
  EXPECT_EQ(header.GetEntryValueAsString("CreatorSW_Name", -1, ""), "Veskaron");
  EXPECT_EQ(header.GetEntryValueAsString("CreatorSW_Version", -1, ""), "2.1");
  EXPECT_EQ(header.GetEntryValueAsInt("CreatorSW_SVNBuild", -1, 0), 9077);
  EXPECT_EQ(header.GetEntryValueAsString("SystemSerial", -1, ""), "DV-0042");
  EXPECT_EQ(header.GetEntryByName("CreatorSW_Serial", -1), nullptr);
  EXPECT_EQ(header.GetEntryByName("VMRName", -1)->Typ(), htWideString);
  EXPECT_EQ(header.GetEntryValueAsString("VMRName", -1, ""), "Decay \xC2\xB5");
  EXPECT_EQ(header.GetEntryValueAsString("VMRBaseType", -1, ""), "Object");
  EXPECT_EQ(header.GetEntryValueAsInt("Answer", -1, 0), 42);
  EXPECT_EQ(header.GetEntryAs<TBinaryBlob>("PreviewImage", -1)->Count(), 65540);
  // The fast-load part holds the GUID and the creation time.
  EXPECT_EQ(header.GetEntry(0)->Ident(), "File_GUID");
  EXPECT_EQ(header.GetEntry(1)->Ident(), "File_CreatingTime");
  EXPECT_EQ(header.GetEntry(2)->Ident(), "Fast_Load_End");

  // The whole file is the header, the last 4 bytes its seal.
  std::vector<uint8_t> bytes = test::ReadBytes(path);
  ASSERT_EQ(static_cast<int64_t>(bytes.size()), header.Offset());
  uint32_t stored;
  std::memcpy(&stored, bytes.data() + bytes.size() - 4, 4);
  EXPECT_EQ(HeaderSealCrc(bytes.data(), bytes.size() - 4), stored);
  EXPECT_EQ(CheckHeaderSeal(path, header.Offset()), csValid);
}

// A file changed after its save loads as it is, and its seal tells the change: a byte of a value
// changed, the seal bytes zeroed (a file written without one), the file as saved.
TEST_F(VMRObjectTest, TheSealOfALoadedFileTellsAChangeSinceItsSave) {
  struct TCase {
    const char* Name;
    std::function<void(std::vector<uint8_t>&)> Change;
    TCRCStatus Status;
  } cases[] = {
      {"as saved", [](std::vector<uint8_t>&) {}, csValid},
      {"a value changed",
       [](std::vector<uint8_t>& b) {
         const int64_t from = 4711, to = 4712;
         auto at = std::search(b.begin(), b.end(), reinterpret_cast<const uint8_t*>(&from),
                               reinterpret_cast<const uint8_t*>(&from) + 8);
         ASSERT_NE(at, b.end());
         std::memcpy(&*at, &to, 8);
       },
       csInvalid},
      {"no seal", [](std::vector<uint8_t>& b) { std::memset(b.data() + b.size() - 4, 0, 4); }, csMissing}};
  int32_t run = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVMRCatalog* catalog = NewCatalog("Measurement" + std::to_string(run++));
    TVMRObject* object = catalog->NewObject<TVMRObject>();
    object->SetParameter("Answer", -1, htInt8, int64_t{4711});
    ASSERT_TRUE(object->SaveToFile());
    const TGUID guid = object->GUID();
    const std::string folder = catalog->BaseFolder(), path = object->FullPath();
    CloseCatalog(catalog);
    std::vector<uint8_t> bytes = test::ReadBytes(path);
    ASSERT_NO_FATAL_FAILURE(c.Change(bytes));
    test::WriteBytes(path, bytes);
    catalog = OpenCatalog(folder);
    ASSERT_NE(catalog, nullptr);
    TVMRObject* reread = catalog->GetVMRObject(guid);
    ASSERT_NE(reread, nullptr);
    EXPECT_TRUE(reread->LoadFromFile()) << reread->LastError();
    EXPECT_EQ(reread->HeaderSealStatus(), c.Status);
    int64_t answer = 0;
    EXPECT_TRUE(reread->GetParameterAsInt("Answer", answer));
    EXPECT_EQ(answer, c.Status == csInvalid ? 4712 : 4711);
    CloseCatalog(catalog);
  }
}

TEST_F(VMRObjectTest, UnsavedSourcesAreSavedFirstAndListed) {
  TVMRCatalog* catalog = NewCatalog();
  TVMRObject* source = catalog->NewObject<TVMRObject>();
  TVMRObject* result = catalog->NewObject<TVMRObject>();
  ASSERT_TRUE(result->AddNewSource(source));
  ASSERT_TRUE(result->SaveToFile());
  EXPECT_TRUE(source->IsSaved());
  THeaderEntries header(result->FullPath());
  ASSERT_EQ(header.LoadHeader("DVDATA", false), lhOK);
  EXPECT_EQ(header.GetEntryValueAsString("VMRParentGUID", 0, ""), GUIDToString(source->GUID()));

  TVMRCatalog* reread = new TVMRCatalog;
  ASSERT_TRUE(reread->LoadFolder(catalog->BaseFolder()));
  EXPECT_EQ(reread->Count(), 2);
  delete reread;
}

TEST_F(VMRObjectTest, SourcesRefuseCyclesAndCountDependantsOnce) {
  TVMRCatalog* catalog = NewCatalog();
  TVMRObject* a = catalog->NewObject<TVMRObject>();
  TVMRObject* b = catalog->NewObject<TVMRObject>();
  TVMRObject* c = catalog->NewObject<TVMRObject>();
  ASSERT_TRUE(b->AddNewSource(a));
  ASSERT_TRUE(c->AddNewSource(b));
  EXPECT_FALSE(a->AddNewSource(c));
  EXPECT_NE(a->LastError().find("prevented circular depandencies"), std::string::npos);
  EXPECT_FALSE(a->AddNewSource(a));
  EXPECT_EQ(a->LastError(), "Illegal VMR Object (Self or nil)");
  EXPECT_FALSE(a->AddNewSource(nullptr));
  EXPECT_TRUE(b->AddNewSource(a));
  EXPECT_EQ(a->DependantCounter(), 1u);
  EXPECT_TRUE(c->IsSource(a, true));
  EXPECT_FALSE(c->IsSource(a, false));
  EXPECT_EQ(c->FindSource(a->GUID(), true), a);
  EXPECT_EQ(c->FindSource(NewGUID(), true), nullptr);
  EXPECT_TRUE(Logged(1, "not found."));

  // Freeing a source takes it out of its dependants' lists.
  catalog->FreeVMRObject(a);
  EXPECT_TRUE(b->Sources().empty());
  EXPECT_EQ(catalog->Count(), 2);
}

TEST_F(VMRObjectTest, ParametersAreFoundInSourcesWhenAsked) {
  TVMRCatalog* catalog = NewCatalog();
  TVMRObject* source = catalog->NewObject<TVMRObject>();
  TVMRObject* object = catalog->NewObject<TVMRObject>();
  source->SetParameter("MeasDesc_Resolution", -1, htFloat8, 2.5e-11);
  object->AddNewSource(source);
  int64_t missing = 7;
  EXPECT_FALSE(object->GetParameterAsInt("Missing", missing));
  EXPECT_EQ(missing, 0);
  EXPECT_TRUE(Logged(0, "Tag: \"Missing\" with Index -1 not found."));
  double resolution = 0;
  EXPECT_FALSE(object->GetParameterAsFloat("MeasDesc_Resolution", resolution));
  EXPECT_TRUE(object->GetParameterAsFloat("MeasDesc_Resolution", resolution, -1, true));
  EXPECT_EQ(resolution, 2.5e-11);
  TGUID guid;
  object->SetParameter("Link", -1, htWideString, GUIDToString(source->GUID()));
  EXPECT_TRUE(object->GetParameterAsGUID("Link", guid));
  EXPECT_EQ(guid, source->GUID());
  object->SetParameter("Link", -1, htWideString, "not a guid");
  EXPECT_FALSE(object->GetParameterAsGUID("Link", guid));
}

TEST_F(VMRObjectTest, IconSurvivesTheFile) {
  TVMRCatalog* catalog = NewCatalog();
  TVMRObject* object = catalog->NewObject<TVMRObject>();
  object->IconBitmap().SetPixel(0, 0, 0x80112233);
  object->IconBitmap().SetPixel(127, 127, 0xFF445566);
  ASSERT_TRUE(object->SaveToFile());
  const std::vector<uint8_t> bytes = test::ReadBytes(object->FullPath());
  const TGUID guid = object->GUID();
  catalog->UnloadAllVMRObjects();

  TVMRObject* reread = catalog->GetVMRObject(guid);
  ASSERT_NE(reread, nullptr);
  EXPECT_EQ(reread->DataStatus(), dsNotLoaded);
  ASSERT_TRUE(reread->LoadFromFile());
  EXPECT_EQ(reread->IconBitmap().Pixel(0, 0), 0x80112233u);
  EXPECT_EQ(reread->IconBitmap().Pixel(127, 127), 0xFF445566u);
  EXPECT_EQ(reread->IconBitmap().Pixel(1, 0), 0u);
}

// A failed load must never let a later save write an empty object over the stored file.
TEST_F(VMRObjectTest, FailedLoadIsMarkedAndBlocksSaving) {
  struct Case {
    const char* Name;
    std::function<void(const std::string& path)> Damage;
  } cases[] = {
      {"missing file", [](const std::string& path) { std::filesystem::remove(path); }},
      {"wrong magic",
       [](const std::string& path) {
         std::vector<uint8_t> bytes = test::ReadBytes(path);
         bytes[0] = 'X';
         test::WriteBytes(path, bytes);
       }},
      {"cut short",
       [](const std::string& path) {
         std::vector<uint8_t> bytes = test::ReadBytes(path);
         bytes.resize(200);
         test::WriteBytes(path, bytes);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TVMRCatalog* catalog = NewCatalog(c.Name);
    TVMRObject* object = catalog->NewObject<TVMRObject>();
    object->SetParameter("Value", -1, htInt8, 5);
    ASSERT_TRUE(object->SaveToFile());
    const TGUID guid = object->GUID();
    const std::string path = object->FullPath();
    catalog->UnloadAllVMRObjects();
    c.Damage(path);
    const bool existed = std::filesystem::exists(path);
    const std::vector<uint8_t> damaged = existed ? test::ReadBytes(path) : std::vector<uint8_t>{};

    TVMRObject* reread = catalog->GetVMRObject(guid);
    ASSERT_NE(reread, nullptr);
    if (reread->FileName().empty()) {
      // The file is gone and no other file of the folder carries the GUID.
      EXPECT_FALSE(existed);
    }
    EXPECT_FALSE(reread->LoadFromFile());
    EXPECT_EQ(reread->DataStatus(), dsError);
    EXPECT_FALSE(reread->LoadFromFile());
    EXPECT_FALSE(reread->SaveToFile());
    EXPECT_EQ(std::filesystem::exists(path), existed);
    if (existed) {
      EXPECT_EQ(test::ReadBytes(path), damaged);
    }
  }
}

TEST_F(VMRObjectTest, NotLoadedObjectIsLoadedBeforeItIsSaved) {
  TVMRCatalog* catalog = NewCatalog();
  TVMRObject* object = catalog->NewObject<TVMRObject>();
  object->SetName("kept");
  object->SetParameter("Value", -1, htInt8, 5);
  ASSERT_TRUE(object->SaveToFile());
  const TGUID guid = object->GUID();
  catalog->UnloadAllVMRObjects();

  TVMRObject* reread = catalog->GetVMRObject(guid);
  ASSERT_TRUE(reread->SaveToFile());
  catalog->UnloadAllVMRObjects();
  reread = catalog->GetVMRObject(guid);
  EXPECT_EQ(reread->Name(), "kept");
  int64_t value = 0;
  EXPECT_TRUE(reread->GetParameterAsInt("Value", value));
  EXPECT_EQ(value, 5);
}

TEST_F(VMRObjectTest, ParameterSetBeforeTheLoadSurvivesIt) {
  TVMRCatalog* catalog = NewCatalog();
  TVMRObject* object = catalog->NewObject<TVMRObject>();
  object->SetName("first");
  ASSERT_TRUE(object->SaveToFile());
  const TGUID guid = object->GUID();
  catalog->UnloadAllVMRObjects();

  TVMRObject* reread = catalog->GetVMRObject(guid);
  reread->SetParameter("Added", -1, htInt8, 9);
  EXPECT_EQ(reread->Name(), "first");  // loads the object
  int64_t value = 0;
  EXPECT_TRUE(reread->GetParameterAsInt("Added", value));
  EXPECT_EQ(value, 9);
}

TEST_F(VMRObjectTest, LoadWithoutFileNameFails) {
  TVMRCatalog* catalog = NewCatalog();
  TVMRCatalogEntry entry(catalog);
  TVMRObject object(entry);
  EXPECT_FALSE(object.LoadFromFile());
  EXPECT_EQ(object.LastError(), "No Filename given to load");
  EXPECT_EQ(object.DataStatus(), dsError);
  EXPECT_FALSE(object.LoadFromFile());
}

TEST_F(VMRObjectTest, ShortPreviewImageIsIgnored) {
  TVMRCatalog* catalog = NewCatalog();
  TVMRObject* object = catalog->NewObject<TVMRObject>();
  object->IconBitmap().SetPixel(0, 0, 0x11223344);
  ASSERT_TRUE(object->SaveToFile());
  const TGUID guid = object->GUID();
  const std::string path = object->FullPath();
  catalog->UnloadAllVMRObjects();

  // Rewrite the file with a preview of only 100 bytes, marker 0.
  THeaderEntries header(path);
  ASSERT_EQ(header.LoadHeader("DVDATA", false), lhOK);
  std::vector<uint8_t> shortPreview(100, 0xAB);
  std::memset(shortPreview.data(), 0, 4);
  header.GetEntryAs<TBinaryBlob>("PreviewImage", -1)->SetBytes(std::move(shortPreview));
  std::vector<uint8_t> image(static_cast<size_t>(header.MeasureHeader()));
  header.GetHeaderAsBinary(image.data(), "DVDATA");
  test::WriteBytes(path, image);

  TVMRObject* reread = catalog->GetVMRObject(guid);
  EXPECT_TRUE(reread->LoadFromFile());
  EXPECT_EQ(reread->IconBitmap().Pixel(0, 0), 0u);
  EXPECT_TRUE(Logged(2, "PreviewImage of 100 bytes"));
}

// Files of other writers may carry an end tag under another type, or with blanks or control
// characters after its name; a reader takes it as the end, so a re-save must too.
TEST_F(VMRObjectTest, ReSavedFileReadsBackWholeWhateverEndTagsItWasReadWith) {
  struct Case {
    const char* Name;
    const char* Tag;    // the end tag whose record is changed
    const char* Ident;  // its identifier as stored
    uint32_t TypeCode;  // its type as stored
  } cases[] = {
      {"end tag as float array", "Header_End", "Header_End", htFloatArray},
      {"end tag as blob", "Header_End", "Header_End", htBinaryBlob},
      {"end tag as string", "Header_End", "Header_End", htAnsiString},
      {"end tag as integer", "Header_End", "Header_End", htInt8},
      {"end tag with a trailing blank", "Header_End", "Header_End ", htEmpty8},
      {"end tag with a control character", "Header_End", "Header_End\x01", htEmpty8},
      {"end tag with a tab as blob", "Header_End", "Header_End\t", htBinaryBlob},
      {"fast-load end with a trailing blank", "Fast_Load_End", "Fast_Load_End ", htEmpty8},
      {"fast-load end as float array", "Fast_Load_End", "Fast_Load_End", htFloatArray},
  };
  // Each case in a function of its own, so that a failed assertion ends only its case.
  const auto check = [this](const Case& c) {
    TVMRCatalog* catalog = NewCatalog(c.Name);
    TVMRObject* object = catalog->NewObject<TVMRObject>();
    object->SetParameter("Answer", -1, htInt8, 42);
    ASSERT_TRUE(object->SaveToFile());
    const TGUID guid = object->GUID();
    const std::string path = object->FullPath();
    catalog->UnloadAllVMRObjects();

    // The record is changed in place: a length of 0 keeps the file readable.
    int64_t record = 0;
    {
      THeaderEntries stored(path);
      ASSERT_EQ(stored.LoadHeader("DVDATA", false), lhOK);
      record = stored.ValueOffset(c.Tag, -1) - kTagValueOffset;
    }
    std::vector<uint8_t> bytes = test::ReadBytes(path);
    std::memset(bytes.data() + record, 0, 32);
    std::memcpy(bytes.data() + record, c.Ident, std::strlen(c.Ident));
    std::memcpy(bytes.data() + record + 36, &c.TypeCode, 4);
    std::memset(bytes.data() + record + 40, 0, 8);
    test::WriteBytes(path, bytes);

    TVMRObject* reread = catalog->GetVMRObject(guid);
    ASSERT_NE(reread, nullptr);
    reread->SetParameter("Added", -1, htInt8, 7);
    ASSERT_TRUE(reread->SaveToFile()) << reread->LastError();

    THeaderEntries header(path);
    ASSERT_EQ(header.LoadHeader("DVDATA", false), lhOK);
    EXPECT_EQ(header.Offset(), static_cast<int64_t>(test::ReadBytes(path).size()));
    EXPECT_EQ(CheckHeaderSeal(path, header.Offset()), csValid);
    EXPECT_EQ(header.GetEntryValueAsString("VMRType", -1, ""), "VMRObject");
    EXPECT_NE(header.GetEntryByName("CreatorSW_Name", -1), nullptr);
    EXPECT_EQ(header.GetEntryValueAsInt("Answer", -1, 0), 42);
    EXPECT_EQ(header.GetEntryValueAsInt("Added", -1, 0), 7);
    const auto* preview = header.GetEntryAs<TBinaryBlob>("PreviewImage", -1);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->Count(), 65540);
    // One empty end tag per part, each the last of its part.
    int ends = 0;
    for (int32_t i = 0; i < header.GetCount(); ++i) {
      const TBaseHeaderEntry* entry = header.GetEntry(i);
      if (std::string(Trimmed(entry->Ident())) != "Fast_Load_End" &&
          std::string(Trimmed(entry->Ident())) != "Header_End")
        continue;
      ++ends;
      EXPECT_EQ(entry->Typ(), htEmpty8) << entry->Ident();
      EXPECT_TRUE(i == header.FastLoadCount() - 1 || i == header.GetCount() - 1) << entry->Ident();
    }
    EXPECT_EQ(ends, 2);
    THeaderEntries fast(path);
    ASSERT_EQ(fast.LoadHeader("DVDATA", true), lhOK);
    EXPECT_EQ(fast.GetEntryValueAsString("File_GUID", -1, ""), GUIDToString(guid));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    check(c);
  }
}

TEST_F(VMRObjectTest, SaveWithoutCatalogFolderFails) {
  TVMRCatalog catalog;
  TVMRObject* object = catalog.NewObject<TVMRObject>();
  EXPECT_FALSE(object->SaveToFile());
  EXPECT_EQ(object->LastError(), "Error saving file, must load or save Catalog first.");
}

}  // namespace
}  // namespace vsk

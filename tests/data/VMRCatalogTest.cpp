/*
 * Exercises the catalog of a measurement folder, index.dvcat, against real files in a test folder.
 * A test builds objects through a catalog or writes the index text by hand, then changes, saves or
 * deletes, and compares three views: the catalog in memory, the bytes on disk and a second
 * TVMRCatalog that reads the folder afresh. Catalogs opened through OpenCatalog are shared and
 * counted, which is why the second reading uses a catalog object of its own. The last part repeats
 * the reading in a child process, where nothing in memory can help.
 */
#include "data/VMRCatalog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "data/VMRRawDataFile.h"
#include "tests/data/CatalogFixture.h"
#include "tests/data/ChildProcess.h"
#include "tests/data/ObjectDump.h"
#include "tests/data/PhotonFiles.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

// The bytes are taken over unchanged, so comparisons see the \r\n line ends and the UTF-8 bytes as
// they are on disk.
std::string ReadText(const std::string& path) {
  const std::vector<uint8_t> bytes = test::ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string& path, const std::string& text) {
  test::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// The attributes are appended straight after the closing quote of the GUID, so rootAttributes has
// to start with a blank, as in " Rating=\"abc\"". The GUID is new on each call, which keeps the
// catalogs of different folders apart.
std::string CatalogText(const std::string& body, const std::string& rootAttributes = "") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<VMRCatalog Version=\"1.0\" GUID=\"" +
         GUIDToString(NewGUID()) + "\"" + rootAttributes + ">\r\n  <VMRObjects>\r\n" + body +
         "  </VMRObjects>\r\n</VMRCatalog>\r\n";
}

class VMRCatalogTest : public test::CatalogFixture {
 protected:
  // A folder with a hand-written "index.dvcat".
  std::string FolderWithIndex(const std::string& name, const std::string& text) {
    // The name is taken relative to the fixture's folder. Unlike NewVMRCatalog, which refuses a
    // folder that exists, this puts a catalog on disk without any catalog object knowing of it, so
    // the reader meets the text as it stands.
    const std::string folder = Folder.File(name);
    fs::create_directories(folder);
    WriteText(folder + "/index.dvcat", text);
    return folder;
  }
};

// The whole file is compared as one string, so blanks, line ends and attribute order are part of
// the format. Even the missing line break between </Comment> and <VMRObjects> is expected.
TEST_F(VMRCatalogTest, CatalogFileIsWrittenLineByLineAsLaidOut) {
  TVMRCatalog* catalog = NewCatalog();
  catalog->SetBlockUpdate(true);
  TVMRObject* a = catalog->NewObject<TVMRObject>();
  TVMRObject* b = catalog->NewObject<TVMRObject>();
  b->AddNewSource(a);
  // Saving b has to save its source first: a is not saved explicitly, yet it is expected under the
  // first name, Data.dvdat, and b under the next, Data_1.dvdat.
  ASSERT_TRUE(b->SaveToFile());
  catalog->SetComment("Bleached <fast> & kept");
  catalog->SetRating(3);
  // No UpdateCatalog call follows, so the comment and the rating have to be on disk once the block
  // is lifted.
  catalog->SetBlockUpdate(false);

  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<VMRCatalog Version=\"1.0\" GUID=\"" +
      GUIDToString(catalog->GUID()) +
      "\" Rating=\"3\" Software=\"VMR unit 0.0.0\">\r\n"
      "  <Comment>Bleached &lt;fast&gt; &amp; kept</Comment>  <VMRObjects>\r\n"
      "    <VMREntry filename=\"Data.dvdat\" GUID=\"" +
      GUIDToString(a->GUID()) +
      "\" type=\"VMRObject\" basetype=\"Object\">\r\n"
      "      <Sources/>\r\n"
      "    </VMREntry>\r\n"
      "    <VMREntry filename=\"Data_1.dvdat\" GUID=\"" +
      GUIDToString(b->GUID()) +
      "\" type=\"VMRObject\" basetype=\"Object\">\r\n"
      "      <Sources>\r\n"
      "        <Source GUID=\"" +
      GUIDToString(a->GUID()) +
      "\"/>\r\n"
      "      </Sources>\r\n"
      "    </VMREntry>\r\n"
      "  </VMRObjects>\r\n"
      "</VMRCatalog>\r\n";
  EXPECT_EQ(ReadText(catalog->BaseFolder() + "index.dvcat"), expected);

  // This object reads the folder itself. OpenCatalog would hand back the catalog that is already
  // in memory and prove nothing about the file.
  TVMRCatalog reread;
  ASSERT_TRUE(reread.LoadFolder(catalog->BaseFolder()));
  EXPECT_EQ(reread.GUID(), catalog->GUID());
  EXPECT_EQ(reread.Comment(), "Bleached <fast> & kept");
  EXPECT_EQ(reread.Rating(), 3);
  ASSERT_EQ(reread.Count(), 2);
  EXPECT_EQ(reread.CatEntry(1)->LoadedGUIDs(), std::vector<TGUID>{a->GUID()});
  EXPECT_EQ(reread.CatEntry(0)->ObjType(), &TVMRObject::StaticClass());
}

TEST_F(VMRCatalogTest, AttributeValuesAreEscaped) {
  // The Software attribute is put together from these three values, "name version.number", here
  // ending in "2.1.9077". The setting is not tied to a catalog, so the fixture's usual values are
  // put back once the file has been read.
  SetCreatorSoftware("R&D \"lab\" <x>", "2.1", 9077);
  TVMRCatalog* catalog = NewCatalog();
  // A file name with characters that XML reserves, adopted from the folder.
  TVMRObject* object = catalog->NewObject<TVMRObject>();
  ASSERT_TRUE(object->SaveToFile());
  fs::rename(object->FullPath(), catalog->BaseFolder() + "a&b \"c\".dvdat");
  // The GUID is copied before the object is freed. Freeing it also clears the way for the
  // adoption, because AddExtVMRObj refuses a file that is already listed. The adopted GUID must
  // equal this copy, since it comes from the file and not from its name.
  const TGUID guid = object->GUID();
  catalog->FreeVMRObject(object);
  TGUID adopted;
  ASSERT_TRUE(catalog->AddExtVMRObj("a&b \"c\".dvdat", adopted));
  EXPECT_EQ(adopted, guid);

  const std::string text = ReadText(catalog->BaseFolder() + "index.dvcat");
  SetCreatorSoftware("VMR unit", "0.0", 0);
  EXPECT_NE(text.find("Software=\"R&amp;D &quot;lab&quot; &lt;x&gt; 2.1.9077\""), std::string::npos);
  EXPECT_NE(text.find("filename=\"a&amp;b &quot;c&quot;.dvdat\""), std::string::npos);
  TVMRCatalog reread;
  ASSERT_TRUE(reread.LoadFolder(catalog->BaseFolder()));
  ASSERT_EQ(reread.Count(), 1);
  EXPECT_EQ(reread.CatEntry(0)->Filename(), "a&b \"c\".dvdat");
  ASSERT_NE(reread.GetVMRObject(guid), nullptr);
  EXPECT_TRUE(reread.GetVMRObject(guid)->LoadFromFile());
}

// Each way of getting an open catalog takes one use. Creating gives 1 and OpenCatalog 2;
// CatalogByGUID and IncCatalogUseCount add one each, which makes 4. Every one of them needs its
// own ForgetVMRCatalog.
TEST_F(VMRCatalogTest, OpenCatalogsAreSharedByUseCount) {
  TVMRCatalog* created = NewCatalog();
  const std::string folder = Folder.File("Measurement");
  // The trailing slash must not make this a different folder, or a second catalog would be loaded
  // over the same file.
  TVMRCatalog* again = OpenCatalog(folder + "/");
  EXPECT_EQ(again, created);
  EXPECT_EQ(created->UseCounter(), 2);
  EXPECT_EQ(CatalogByGUID(created->GUID()), created);
  EXPECT_EQ(IncCatalogUseCount(created), created);
  EXPECT_EQ(created->UseCounter(), 4);
  for (int i = 0; i < 3; ++i) {
    // ForgetVMRCatalog sets the variable it is given to null, so it gets a copy and created stays
    // usable for the checks. Three calls take the counter from 4 to 1, and the catalog stays open.
    TVMRCatalog* c = created;
    ForgetVMRCatalog(c);
    EXPECT_EQ(c, nullptr);
    EXPECT_TRUE(IsValidCatalog(created));
  }
  TVMRCatalog* last = created;
  ForgetVMRCatalog(last);
  // After the last release created is merely an address to ask about. It must not be dereferenced;
  // IsValidCatalog and IncCatalogUseCount answer false and null for it.
  EXPECT_FALSE(IsValidCatalog(created));
  EXPECT_EQ(IncCatalogUseCount(created), nullptr);
  EXPECT_TRUE(Logged(0, "UseCounter=0"));
}

// Both folders have to exist side by side, so this test needs a file system that tells upper from
// lower case. On another one the second NewCatalog would meet an existing folder and be refused.
TEST_F(VMRCatalogTest, FoldersAreComparedWithTheirCase) {
  TVMRCatalog* upper = NewCatalog("Meas");
  TVMRCatalog* lower = NewCatalog("meas");
  ASSERT_NE(upper, nullptr);
  ASSERT_NE(lower, nullptr);
  EXPECT_NE(upper, lower);
  EXPECT_EQ(OpenCatalog(Folder.File("meas")), lower);
  EXPECT_EQ(OpenCatalog(Folder.File("Meas")), upper);
  EXPECT_EQ(OpenCatalog(Folder.File("MEAS")), nullptr);
}

TEST_F(VMRCatalogTest, NewCatalogNeedsAFreshFolder) {
  // An empty folder is refused just as a full one would be: what counts is that it exists.
  fs::create_directories(Folder.File("Taken"));
  EXPECT_EQ(NewVMRCatalog(Folder.File("Taken")), nullptr);
  TVMRCatalog catalog;
  EXPECT_FALSE(catalog.SaveToFolder(Folder.File("Taken")));
  EXPECT_EQ(catalog.LastError(), "Directory already exists, please choose another one");
  EXPECT_FALSE(catalog.LoadFolder(Folder.File("Nowhere")));
  EXPECT_EQ(catalog.LastError(), "Folder not found");
  // The folder is there but has no index, which is told apart from the missing folder above by its
  // own error text.
  EXPECT_FALSE(catalog.LoadFolder(Folder.File("Taken")));
  EXPECT_EQ(catalog.LastError(), "Catalog file index.dvcat not found.");
}

// The range is 0 to 5. A value set in the program is clamped before it is written, so 7 is stored
// as 5. A value in the file is clamped on reading: -3 becomes 0, and text that is no number counts
// as 0 instead of failing the load.
TEST_F(VMRCatalogTest, RatingIsClampedWhenSetAndRead) {
  TVMRCatalog* catalog = NewCatalog();
  catalog->SetRating(7);
  EXPECT_EQ(catalog->Rating(), 5);
  EXPECT_NE(ReadText(catalog->BaseFolder() + "index.dvcat").find("Rating=\"5\""), std::string::npos);
  for (const char* stored : {"-3", "abc"}) {
    TVMRCatalog reread;
    ASSERT_TRUE(reread.LoadFolder(FolderWithIndex(
        std::string("R") + stored, CatalogText("", std::string(" Rating=\"") + stored + "\""))));
    EXPECT_EQ(reread.Rating(), 0) << stored;
  }
}

TEST_F(VMRCatalogTest, UnsavedObjectsAreListedOnlyWhenOthersDependOnThem) {
  TVMRCatalog* catalog = NewCatalog();
  catalog->NewObject<TVMRObject>();  // never saved, nothing depends on it
  TVMRObject* source = catalog->NewObject<TVMRObject>();
  TVMRObject* dependant = catalog->NewObject<TVMRObject>();
  dependant->AddNewSource(source);
  // Of three unsaved objects one gets listed. The source is saved because the dependant needs it,
  // whereas the dependant and the lone object have nothing depending on them and stay out of the
  // file.
  ASSERT_TRUE(catalog->UpdateCatalog());
  EXPECT_TRUE(source->IsSaved());
  EXPECT_FALSE(dependant->IsSaved());
  TVMRCatalog reread;
  ASSERT_TRUE(reread.LoadFolder(catalog->BaseFolder()));
  ASSERT_EQ(reread.Count(), 1);
  EXPECT_EQ(reread.CatEntry(0)->GUID(), source->GUID());
}

// Sources that the catalog saves together (their files written side by side) are named in the
// catalog's order as one-by-one saving names them, each file holds its own object, the log tells
// the saves in that order, and a photon file among them that cannot be saved costs only itself.
TEST_F(VMRCatalogTest, SourcesSavedTogetherKeepTheirNamesDataAndLogOrder) {
  TVMRCatalog* catalog = NewCatalog();
  constexpr int32_t kSources = 7;
  std::vector<TVMRObject*> sources;
  for (int32_t i = 0; i < kSources; ++i) {
    TVMRObject* source = catalog->NewObject<TVMRObject>();
    // The number marks the content of each object, so that a file written under the wrong name
    // shows up when the catalog is read back.
    source->SetParameter("Index", -1, htInt8, i);
    // The dependant exists to make UpdateCatalog save this source. It has no dependant itself, so
    // it remains unsaved and does not appear in the count of the reread catalog.
    catalog->NewObject<TVMRObject>()->AddNewSource(source);
    sources.push_back(source);
  }
  // No file is attached to this photon object, so saving it has to fail. The update as a whole
  // must still succeed.
  auto* unsavable = catalog->NewObject<TVMRWJFFile>();
  catalog->NewObject<TVMRObject>()->AddNewSource(unsavable);
  LogLines.clear();
  ASSERT_TRUE(catalog->UpdateCatalog());

  EXPECT_FALSE(unsavable->IsSaved());
  // The later names are built from the first: with Data.dvdat the others must be Data_1.dvdat to
  // Data_6.dvdat, in the order in which the objects were made.
  const fs::path first = sources[0]->FileName();
  std::vector<std::string> saves;
  for (int32_t i = 0; i < kSources; ++i) {
    ASSERT_TRUE(sources[static_cast<size_t>(i)]->IsSaved()) << i;
    EXPECT_EQ(sources[static_cast<size_t>(i)]->FileName(),
              i == 0 ? first.string()
                     : first.stem().string() + "_" + std::to_string(i) + first.extension().string());
    saves.push_back(sources[static_cast<size_t>(i)]->FullPath());
  }
  std::vector<std::string> logged;
  // The searched text has 11 characters, so what follows it is the path of the saved file. Lines
  // about other things are skipped, and the order of the paths must be the catalog's order even
  // though the files are written side by side.
  for (const auto& [severity, text] : LogLines)
    if (const size_t at = text.find(" Save File "); at != std::string::npos)
      logged.push_back(text.substr(at + 11));
  EXPECT_EQ(logged, saves);
  for (const auto& file : fs::directory_iterator(catalog->BaseFolder()))
    EXPECT_EQ(file.path().string().find(".tmp"), std::string::npos) << file.path();

  TVMRCatalog reread;
  ASSERT_TRUE(reread.LoadFolder(catalog->BaseFolder()));
  EXPECT_EQ(reread.Count(), kSources);
  for (int32_t i = 0; i < kSources; ++i) {
    TVMRObject* stored = reread.GetVMRObject(sources[static_cast<size_t>(i)]->GUID());
    ASSERT_NE(stored, nullptr) << i;
    const TBaseHeaderEntry* index = stored->GetParameter("Index", -1, false, false);
    ASSERT_NE(index, nullptr) << i;
    EXPECT_EQ(index->GetAsInt(), i);
  }
}

TEST_F(VMRCatalogTest, MovedFileIsFoundByItsGUID) {
  TVMRCatalog* catalog = NewCatalog();
  TVMRObject* object = catalog->NewObject<TVMRObject>();
  object->SetName("moved");
  ASSERT_TRUE(object->SaveToFile());
  const TGUID guid = object->GUID();
  // With the object still in memory the lookup would return it without touching the disk.
  // Unloading forces a load, which then misses the listed name and has to find the file by the
  // GUID stored in it.
  catalog->UnloadAllVMRObjects();
  fs::rename(catalog->BaseFolder() + "Data.dvdat", catalog->BaseFolder() + "Renamed.dvdat");

  TVMRObject* found = catalog->GetVMRObject(guid);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->FileName(), "Renamed.dvdat");
  // The new name is at first known in memory alone; the index file still says Data.dvdat until
  // UpdateCatalog writes it.
  EXPECT_TRUE(catalog->NeedsUpdate());
  EXPECT_EQ(found->Name(), "moved");
  ASSERT_TRUE(catalog->UpdateCatalog());
  EXPECT_NE(ReadText(catalog->BaseFolder() + "index.dvcat").find("filename=\"Renamed.dvdat\""),
            std::string::npos);
}

// The class name is the listed type with a T in front. If none is registered, the entry has no
// type and gives no object, but it keeps its place when the catalog is rewritten, so that a
// program that knows the class can still use it. The basetype is left out then: the expected text
// ends right after the type.
TEST_F(VMRCatalogTest, EntriesOfUnknownClassesAreKept) {
  const TGUID guid = NewGUID();
  const std::string folder = FolderWithIndex(
      "Unknown",
      CatalogText(
          "    <VMREntry filename=\"x.dvdat\" GUID=\"" + GUIDToString(guid) +
          "\" type=\"VMRNoSuchClass\" basetype=\"Strange\">\r\n      <Sources/>\r\n    </VMREntry>\r\n"));
  TVMRCatalog* catalog = OpenCatalog(folder);
  ASSERT_NE(catalog, nullptr);
  EXPECT_EQ(catalog->CatEntry(0)->ObjType(), nullptr);
  EXPECT_EQ(catalog->GetVMRObject(guid), nullptr);
  EXPECT_EQ(catalog->GetVMRType(guid), nullptr);
  EXPECT_TRUE(Logged(2, "VMR Load not found class TVMRNoSuchClass"));
  ASSERT_TRUE(catalog->UpdateCatalog());
  EXPECT_NE(ReadText(folder + "/index.dvcat")
                .find("<VMREntry filename=\"x.dvdat\" GUID=\"" + GUIDToString(guid) +
                      "\" type=\"VMRNoSuchClass\">"),
            std::string::npos);
}

// A crafted catalog must not make the program read or write files outside its folder.
TEST_F(VMRCatalogTest, FileNamesOutsideTheFolderAreRefused) {
  // A data object outside the measurement folder.
  TVMRCatalog* elsewhere = NewCatalog("Elsewhere");
  TVMRObject* victim = elsewhere->NewObject<TVMRObject>();
  victim->SetParameter("Secret", -1, htInt8, 1234);
  ASSERT_TRUE(victim->SaveToFile());
  const std::string victimPath = victim->FullPath();
  const std::vector<uint8_t> victimBytes = test::ReadBytes(victimPath);
  // All five entries below carry this GUID, so following any of their names would lead to the
  // object with the Secret parameter.
  const std::string guid = GUIDToString(victim->GUID());

  std::string body;
  for (const std::string& name :
       std::vector<std::string>{"../Elsewhere/Data.dvdat", victimPath, "sub/Data.dvdat", "..", "a\\b"})
    body += "    <VMREntry filename=\"" + name + "\" GUID=\"" + guid + "\" type=\"VMRObject\"/>\r\n";
  const std::string folder = FolderWithIndex("Crafted", CatalogText(body));
  // The file really exists in the subfolder. The name sub/Data.dvdat is therefore refused for its
  // form, not because nothing is found there.
  fs::create_directories(folder + "/sub");
  fs::copy_file(victimPath, folder + "/sub/Data.dvdat");

  TVMRCatalog* catalog = OpenCatalog(folder);
  ASSERT_NE(catalog, nullptr);
  ASSERT_EQ(catalog->Count(), 5);
  // Refused names are emptied while their entries stay, so the count is still 5. The object made
  // from such an entry has no file to load from or to save to, and the bytes of the outside file
  // must be unchanged afterwards.
  for (int32_t i = 0; i < catalog->Count(); ++i) EXPECT_EQ(catalog->CatEntry(i)->Filename(), "");
  TVMRObject* object = catalog->GetVMRObject(victim->GUID());
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->FileName(), "");
  int64_t secret = 0;
  EXPECT_FALSE(object->GetParameterAsInt("Secret", secret));
  EXPECT_FALSE(object->SaveToFile());
  EXPECT_EQ(test::ReadBytes(victimPath), victimBytes);
  TGUID adopted;
  EXPECT_FALSE(catalog->AddExtVMRObj("../Elsewhere/Data.dvdat", adopted));
  EXPECT_FALSE(catalog->AddExtVMRObj("sub/Data.dvdat", adopted));
}

// The damage is confined to the smallest part. The entries with a malformed and with no GUID are
// dropped, leaving 1 of 3, and in the remaining entry the unreadable source is dropped while the
// valid one is kept, although no entry with that GUID is listed.
TEST_F(VMRCatalogTest, MalformedGUIDsCostOnlyTheirEntry) {
  const TGUID good = NewGUID(), source = NewGUID();
  const std::string folder = FolderWithIndex(
      "Malformed",
      CatalogText("    <VMREntry filename=\"a.dvdat\" GUID=\"{not-a-guid}\" type=\"VMRObject\"/>\r\n"
                  "    <VMREntry filename=\"b.dvdat\" GUID=\"" +
                  GUIDToString(good) +
                  "\" type=\"VMRObject\">\r\n"
                  "      <Sources>\r\n        <Source GUID=\"nonsense\"/>\r\n        <Source GUID=\"" +
                  GUIDToString(source) +
                  "\"/>\r\n      </Sources>\r\n    </VMREntry>\r\n"
                  "    <VMREntry filename=\"c.dvdat\" type=\"VMRObject\"/>\r\n"));
  TVMRCatalog* catalog = OpenCatalog(folder);
  ASSERT_NE(catalog, nullptr);
  ASSERT_EQ(catalog->Count(), 1);
  EXPECT_EQ(catalog->CatEntry(0)->GUID(), good);
  EXPECT_EQ(catalog->CatEntry(0)->LoadedGUIDs(), std::vector<TGUID>{source});
  EXPECT_TRUE(Logged(2, "{not-a-guid}"));
}

TEST_F(VMRCatalogTest, BrokenCatalogFilesAreAnsweredWithTheirErrors) {
  struct Case {
    const char* Name;
    std::string Text;
    const char* Error;
  } cases[] = {
      {"no root", "<?xml version=\"1.0\"?><Other/>", "VMRCatalog entry not found in index file"},
      {"no guid", "<VMRCatalog><VMRObjects/></VMRCatalog>", "VMRCatalog has no GUID."},
      {"bad guid", "<VMRCatalog GUID=\"x\"><VMRObjects/></VMRCatalog>", "VMRCatalog has a malformed GUID: x"},
      {"no objects", "<VMRCatalog GUID=\"" + GUIDToString(NewGUID()) + "\"/>",
       "VMRObjects entry not found in index file"},
      {"not xml", "<VMRCatalog GUID=", "Exception on load catalog"},
      {"binary", std::string("\0\xFF\x01<", 4), "Exception on load catalog"},
  };
  // Each case runs in a folder of its own name. The first four are well-formed XML that lacks
  // something the catalog needs, the last two cannot be parsed. The binary text is built with an
  // explicit length, because its first byte is a NUL that would otherwise end it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = FolderWithIndex(c.Name, c.Text);
    TVMRCatalog catalog;
    EXPECT_FALSE(catalog.LoadFolder(folder));
    // rfind with position 0 looks at the start alone, so this tests for a prefix. The message of
    // an exception may go on with the parser's own words.
    EXPECT_EQ(catalog.LastError().rfind(c.Error, 0), 0u) << catalog.LastError();
    EXPECT_EQ(LoadVMRCatalog(folder), nullptr);
  }
}

TEST_F(VMRCatalogTest, CircularSourcesInTheFileAreNotFollowed) {
  const TGUID a = NewGUID(), b = NewGUID();
  // Writes an entry that names another object and itself as sources. With the pair a, b and the
  // pair b, a the file holds four links, and each object would be an ancestor of itself.
  auto entry = [](const TGUID& self, const TGUID& source) {
    return "    <VMREntry filename=\"\" GUID=\"" + GUIDToString(self) +
           "\" type=\"VMRObject\">\r\n      <Sources>\r\n        <Source GUID=\"" + GUIDToString(source) +
           "\"/>\r\n        <Source GUID=\"" + GUIDToString(self) +
           "\"/>\r\n      </Sources>\r\n    </VMREntry>\r\n";
  };
  TVMRCatalog* catalog = OpenCatalog(FolderWithIndex("Circle", CatalogText(entry(a, b) + entry(b, a))));
  ASSERT_NE(catalog, nullptr);
  TVMRObject* objectA = catalog->GetVMRObject(a);
  ASSERT_NE(objectA, nullptr);
  TVMRObject* objectB = catalog->GetVMRObject(b);
  // One of the four links may survive: whichever is made first is legal, its opposite would close
  // the circle, and links to oneself are dropped. The lookups after this must come to an end,
  // which a search through circular sources would not.
  EXPECT_EQ(objectA->Sources().size() + objectB->Sources().size(), 1u);
  EXPECT_EQ(objectA->GetParameter("Nothing", -1, true, false), nullptr);
  EXPECT_EQ(objectB->GetParameter("Nothing", -1, true, false), nullptr);
}

// The object files carry their own list of parents, so copies in a new folder are enough to
// rebuild the listing there.
TEST_F(VMRCatalogTest, FilesOfTheFolderAreAdoptedWithTheirParents) {
  TVMRCatalog* origin = NewCatalog("Origin");
  TVMRObject* a = origin->NewObject<TVMRObject>();
  TVMRObject* b = origin->NewObject<TVMRObject>();
  TVMRObject* c = origin->NewObject<TVMRObject>();
  b->AddNewSource(a);
  c->AddNewSource(a);
  c->AddNewSource(b);
  ASSERT_TRUE(c->SaveToFile());

  TVMRCatalog* target = NewCatalog("Target");
  for (const TVMRObject* o : {a, b, c}) fs::copy_file(o->FullPath(), target->BaseFolder() + o->FileName());
  TGUID guid;
  ASSERT_TRUE(target->AddExtVMRObj(c->FileName(), guid));
  EXPECT_EQ(guid, c->GUID());
  ASSERT_EQ(target->Count(), 3);
  // The requested file c is entered first and its parents after it. Both c and b have a as a
  // source, yet a is listed once, which gives 3 entries and not 4.
  EXPECT_EQ(target->CatEntry(0)->LoadedGUIDs(), (std::vector<TGUID>{a->GUID(), b->GUID()}));
  EXPECT_EQ(target->CatEntry(0)->TypeName(), "TVMRObject");
  EXPECT_FALSE(target->AddExtVMRObj(c->FileName(), guid));  // already listed
  EXPECT_EQ(target->Count(), 3);

  TVMRCatalog* third = NewCatalog("Third");
  for (const TVMRObject* o : {a, b, c}) fs::copy_file(o->FullPath(), third->BaseFolder() + o->FileName());
  // Whichever file comes first brings its parents along.
  const int32_t adopted = third->CheckForFileChanges();
  // The number depends on the order in which the folder is read. If c comes first it brings a and
  // b along and 1 is enough; in the order a, b, c each is adopted by itself and the result is 3.
  // The listing is the same either way, and a second check finds nothing new.
  EXPECT_GE(adopted, 1);
  EXPECT_LE(adopted, 3);
  EXPECT_EQ(third->Count(), 3);
  EXPECT_EQ(third->CheckForFileChanges(), 0);
}

// A measurement as stored: the photon file, an intermediate object derived from it and two
// results derived from the intermediate one.
class CatalogDeletion : public VMRCatalogTest {
 protected:
  void SetUp() override {
    // The base fixture has to be set up first, since Store already creates a catalog in its
    // folder.
    VMRCatalogTest::SetUp();
    Store("Measurement");
  }
  // Replaces Catalog, Guids and Paths together, so that they describe the same measurement. Saving
  // the two results brings the intermediate object and the photon file into the catalog as well.
  void Store(const std::string& name) {
    Guids.clear();
    Paths.clear();
    Catalog = NewCatalog(name);
    const test::TPhotonFile photons = test::WritePhotonFile(Catalog->BaseFolder() + "RawImage.wjf", "DVTTTR");
    auto* wjf = Catalog->NewObject<TVMRWJFFile>();
    wjf->AttachFile(photons.Path);
    TVMRObject* intermediate = Catalog->NewObject<TVMRObject>();
    intermediate->AddNewSource(wjf);
    TVMRObject* first = Catalog->NewObject<TVMRObject>();
    TVMRObject* second = Catalog->NewObject<TVMRObject>();
    for (TVMRObject* r : {first, second}) {
      r->AddNewSource(intermediate);
      ASSERT_TRUE(r->SaveToFile()) << r->LastError();
    }
    // The order matches the enum below and the order in the catalog; the tests rely on both when
    // they index Guids and compare it with Listed().
    for (TVMRObject* o : {static_cast<TVMRObject*>(wjf), intermediate, first, second}) {
      Guids.push_back(o->GUID());
      Paths.push_back(o->FullPath());
    }
  }
  std::vector<TGUID> Listed() const {
    std::vector<TGUID> guids;
    for (int32_t i = 0; i < Catalog->Count(); ++i) guids.push_back(Catalog->CatEntry(i)->GUID());
    return guids;
  }
  std::vector<TGUID> ListedOnDisk() const {
    TVMRCatalog reread;
    // EXPECT is needed here because the ASSERT macros return without a value, which a function
    // with a result does not allow. If the load fails, the list should differ from what the caller
    // expects as well.
    EXPECT_TRUE(reread.LoadFolder(Catalog->BaseFolder()));
    std::vector<TGUID> guids;
    for (int32_t i = 0; i < reread.Count(); ++i) guids.push_back(reread.CatEntry(i)->GUID());
    return guids;
  }
  std::vector<bool> FilesPresent() const {
    std::vector<bool> present;
    for (const std::string& p : Paths) present.push_back(fs::exists(p));
    return present;
  }
  enum { kRaw, kIntermediate, kFirst, kSecond };
  TVMRCatalog* Catalog = nullptr;
  std::vector<TGUID> Guids;
  std::vector<std::string> Paths;
};

// The same cascade whether the objects are made (their source graph decides) or only listed (the
// catalog file decides).
TEST_F(CatalogDeletion, TheCascadeTakesUnusedSourcesAndStopsAtThePhotonFile) {
  // The second round closes the stored catalog and opens it again, so its entries have no objects
  // yet. Guids and Paths still come from Store, which makes the expectations the same in both
  // rounds.
  for (const bool instantiated : {true, false}) {
    SCOPED_TRACE(instantiated ? "objects made" : "objects only listed");
    if (!instantiated) {
      Store("Listed");
      CloseCatalog(Catalog);
      Catalog = OpenCatalog(Folder.File("Listed"));
      ASSERT_NE(Catalog, nullptr);
    }
    // Taken before the three refusals, so that the comparison after them shows that the file was
    // left as it was.
    const std::string index = ReadText(Catalog->BaseFolder() + "index.dvcat");
    EXPECT_EQ(Catalog->DeleteVMRObject(Guids[kIntermediate]), vdUsedAsSource);
    EXPECT_EQ(Catalog->DeleteVMRObject(Guids[kRaw]), vdRawFile);
    EXPECT_EQ(Catalog->DeleteVMRObject(NewGUID()), vdNotListed);
    EXPECT_EQ(Listed(), Guids);
    EXPECT_EQ(FilesPresent(), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(ReadText(Catalog->BaseFolder() + "index.dvcat"), index) << "a refusal writes nothing";

    // The intermediate object still serves the second result.
    EXPECT_EQ(Catalog->DeleteVMRObject(Guids[kFirst]), vdDeleted);
    EXPECT_EQ(FilesPresent(), (std::vector<bool>{true, true, false, true}));
    EXPECT_EQ(ListedOnDisk(), (std::vector<TGUID>{Guids[kRaw], Guids[kIntermediate], Guids[kSecond]}));

    // Now nothing uses it: it goes with the result; the photon file stays, listed.
    EXPECT_EQ(Catalog->DeleteVMRObject(Guids[kSecond]), vdDeleted);
    EXPECT_EQ(FilesPresent(), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(Listed(), std::vector<TGUID>{Guids[kRaw]});
    EXPECT_EQ(ListedOnDisk(), std::vector<TGUID>{Guids[kRaw]});
    EXPECT_EQ(Catalog->DeleteVMRObject(Guids[kSecond]), vdNotListed);
    auto* wjf = Catalog->GetVMRObjectAs<TVMRWJFFile>(Guids[kRaw]);
    ASSERT_NE(wjf, nullptr);
    // The photon file has to match its checksum still, so the cascade must not have altered its
    // content.
    EXPECT_EQ(wjf->GetCRCStatus(), csValid) << "the photon file untouched";
  }
}

// The caller's objects stop the descent, not the deletion asked for.
TEST_F(CatalogDeletion, KeptObjectsStayThoughNothingUsesThem) {
  // The kept list names the very object to be deleted, and it goes nevertheless. In the next call
  // the list holds the intermediate object, which then stays although its last user is gone.
  EXPECT_EQ(Catalog->DeleteVMRObject(Guids[kFirst], {Guids[kFirst]}), vdDeleted);
  EXPECT_EQ(Catalog->DeleteVMRObject(Guids[kSecond], {Guids[kIntermediate]}), vdDeleted);
  EXPECT_EQ(FilesPresent(), (std::vector<bool>{true, true, false, false}));
  EXPECT_EQ(ListedOnDisk(), (std::vector<TGUID>{Guids[kRaw], Guids[kIntermediate]}));
}

TEST_F(CatalogDeletion, ACatalogThatCannotBeWrittenKeepsEverything) {
  const std::string index = Catalog->BaseFolder() + "index.dvcat";
  const std::string text = ReadText(index);
  SetCatalogWriting(false);
  // With writing switched off a deletion is refused outright. Removing files while the index still
  // lists them would leave entries without data.
  EXPECT_EQ(Catalog->DeleteVMRObject(Guids[kSecond]), vdWriteFailed);
  EXPECT_EQ(Listed(), Guids);
  SetCatalogWriting(true);

  // A folder in the way of the catalog file: it cannot be replaced.
  fs::remove(index);
  // The inner folder makes this one non-empty, so it cannot simply be replaced by a file.
  fs::create_directories(index + "/in_the_way");
  EXPECT_EQ(Catalog->DeleteVMRObject(Guids[kSecond]), vdWriteFailed);
  EXPECT_EQ(Listed(), Guids) << "given back in their order";
  // The files are removed after the catalog has been written. With the opposite order a failed
  // write would already have cost the data, and giving the entries back would not help.
  EXPECT_EQ(FilesPresent(), (std::vector<bool>{true, true, true, true}));
  fs::remove_all(index);
  WriteText(index, text);
  EXPECT_EQ(Catalog->DeleteVMRObject(Guids[kSecond]), vdDeleted);
  // The earlier failures leave nothing behind that hinders a later attempt. The intermediate
  // object stays this time, because the first result still uses it.
  EXPECT_EQ(Listed(), (std::vector<TGUID>{Guids[kRaw], Guids[kIntermediate], Guids[kFirst]}));
}

// A crafted or damaged listing: what it claims can only keep files, never remove more.
TEST_F(VMRCatalogTest, ADeletionTrustsNoListingWithTheWrongFiles) {
  const TGUID a = NewGUID(), b = NewGUID(), c = NewGUID(), d = NewGUID(), e = NewGUID(), f = NewGUID(),
              g = NewGUID();
  auto entry = [](const TGUID& self, const std::string& file, const std::string& type,
                  const std::vector<TGUID>& sources) {
    std::string text = "    <VMREntry filename=\"" + file + "\" GUID=\"" + GUIDToString(self) + "\" type=\"" +
                       type + "\">\r\n      <Sources>\r\n";
    for (const TGUID& s : sources) text += "        <Source GUID=\"" + GUIDToString(s) + "\"/>\r\n";
    return text + "      </Sources>\r\n    </VMREntry>\r\n";
  };
  const std::string folder = FolderWithIndex(
      "Crafted", CatalogText(entry(a, "Photons.wjf", "VMRObject", {}) +    // a photon file by its name
                             entry(b, "b.dvdat", "VMRObject", {a}) +       // used by an unknown class
                             entry(c, "c.dvdat", "VMRNoSuchClass", {b}) +  //
                             entry(d, "d.dvdat", "VMRObject", {e}) +       // a cycle
                             entry(e, "e.dvdat", "VMRObject", {d}) +       //
                             entry(f, "shared.dvdat", "VMRObject", {}) +   // its own source, sharing a file
                             entry(g, "shared.dvdat", "VMRObject", {g})));
  // The content plays no part; the files need to exist so that their removal or survival can be
  // seen.
  for (const char* name : {"Photons.wjf", "b.dvdat", "c.dvdat", "d.dvdat", "e.dvdat", "shared.dvdat"})
    WriteText(folder + "/" + name, "x");
  TVMRCatalog* catalog = OpenCatalog(folder);
  ASSERT_NE(catalog, nullptr);
  // The entry claims to be a plain object, but the name of its file is enough to treat it as a
  // photon file.
  EXPECT_EQ(catalog->DeleteVMRObject(a), vdRawFile);
  // The user of b is of a class that cannot be made into an object, so its listed sources have to
  // count. Otherwise b would be deleted from under it.
  EXPECT_EQ(catalog->DeleteVMRObject(b), vdUsedAsSource);
  EXPECT_EQ(catalog->DeleteVMRObject(d), vdUsedAsSource) << "a cycle holds itself";
  EXPECT_EQ(catalog->DeleteVMRObject(e), vdUsedAsSource);
  EXPECT_EQ(catalog->DeleteVMRObject(g), vdDeleted) << "its own listing as its source does not hold it";
  // Both f and g list this file. Deleting g removes its entry, while the file stays as long as f
  // names it.
  EXPECT_TRUE(fs::exists(folder + "/shared.dvdat")) << "still the file of another entry";
  // With c gone nothing uses b any more, so the cascade takes b along and stops at a, the photon
  // file.
  EXPECT_EQ(catalog->DeleteVMRObject(c), vdDeleted);
  for (const char* gone : {"b.dvdat", "c.dvdat"}) EXPECT_FALSE(fs::exists(folder + "/" + gone)) << gone;
  for (const char* kept : {"Photons.wjf", "d.dvdat", "e.dvdat"})
    EXPECT_TRUE(fs::exists(folder + "/" + kept)) << kept;
  std::vector<TGUID> left;
  for (int32_t i = 0; i < catalog->Count(); ++i) left.push_back(catalog->CatEntry(i)->GUID());
  EXPECT_EQ(left, (std::vector<TGUID>{a, d, e, f}));
}

TEST_F(VMRCatalogTest, WithWritingOffNothingIsWrittenAndReopeningRereads) {
  TVMRCatalog* catalog = NewCatalog();
  const std::string index = catalog->BaseFolder() + "index.dvcat";
  const std::string before = ReadText(index);
  SetCatalogWriting(false);
  catalog->SetRating(4);
  // Writing nothing is not an error in this mode: the update reports success and the file keeps
  // its bytes.
  EXPECT_TRUE(catalog->UpdateCatalog());
  EXPECT_EQ(ReadText(index), before);

  // Another program adds an entry; opening the catalog again picks it up.
  const TGUID added = NewGUID();
  std::string text = before;
  // A replaced length of 0 makes this an insertion in front of the closing tag.
  text.replace(
      text.find("  </VMRObjects>"), 0,
      "    <VMREntry filename=\"x.dvdat\" GUID=\"" + GUIDToString(added) + "\" type=\"VMRObject\"/>\r\n");
  WriteText(index, text);
  // The same catalog object comes back, but its entries are read again from the file. The text was
  // taken before SetRating(4), so the rating of 4 checked below is the one kept in memory.
  EXPECT_EQ(OpenCatalog(Folder.File("Measurement")), catalog);
  ASSERT_EQ(catalog->Count(), 1);
  EXPECT_EQ(catalog->CatEntry(0)->GUID(), added);
  EXPECT_EQ(catalog->Rating(), 4);
}

// Names are matched with their case, and an unknown name gives null. A class found this way can be
// passed to NewObject, so objects can be made from a name read at run time.
TEST_F(VMRCatalogTest, RegistryFindsClassesByExactName) {
  EXPECT_EQ(FindVMRClass("TVMRWJFFile"), &TVMRWJFFile::StaticClass());
  EXPECT_EQ(FindVMRClass("tvmrwjffile"), nullptr);
  EXPECT_EQ(FindVMRClass("TVMRRawDataFile"), nullptr);
  TVMRCatalog* catalog = NewCatalog();
  TVMRObject* object = catalog->NewObject(FindVMRClass("TVMRSDVRFile"));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->ClassName(), "TVMRSDVRFile");
  EXPECT_EQ(object->GetBaseType(), "RawData");
  EXPECT_EQ(catalog->GetVMRType(object->GUID()), &TVMRSDVRFile::StaticClass());
}

// --- across processes --------------------------------------------------------------------

// Run by the round trips in a new process: reopens the catalog, describes it and checks that
// every object loads.
TEST(CatalogChild, DescribesTheCatalogOfAnotherProcess) {
  const char* folder = std::getenv(test::kChildFolder);
  const char* output = std::getenv(test::kChildOutput);
  // In an ordinary run of the tests the two variables are not set, and the test is skipped instead
  // of failing.
  if (!folder || !output) GTEST_SKIP() << "runs only as the child of a round trip across processes";
  // This is a plain TEST without the fixture, so the child has to register the classes and switch
  // writing on by itself before it loads anything.
  test::RegisterTestClasses();
  SetCatalogWriting(true);
  TVMRCatalog* catalog = LoadVMRCatalog(folder);
  ASSERT_NE(catalog, nullptr);
  // The temporary stream is closed at the end of this statement. The description is thus complete
  // on disk before the checks below, even if one of them ends the test.
  std::ofstream(output) << test::DescribeCatalog(*catalog);
  for (int32_t i = 0; i < catalog->Count(); ++i) {
    TVMRObject* object = catalog->GetVMRObject(catalog->CatEntry(i)->GUID());
    ASSERT_NE(object, nullptr) << catalog->CatEntry(i)->TypeName();
    EXPECT_EQ(object->DataStatus(), dsLoaded) << object->ClassName() << ": " << object->LastError();
  }
  ForgetVMRCatalog(catalog);
}

TEST_F(VMRCatalogTest, CatalogRoundTripAcrossProcesses) {
  TVMRCatalog* catalog = NewCatalog();
  catalog->SetComment("round trip");
  TVMRObject* raw = catalog->NewObject<TVMRObject>();
  raw->SetName("raw");
  TVMRObject* result = catalog->NewObject<TVMRObject>();
  result->SetName("r\xC3\xA9sultat");
  result->AddNewSource(raw);
  result->SetParameter("Count", 2, htInt8, -17);
  result->SetParameter("Scale", -1, htFloat8, 0.125);
  result->SetParameter("Label", -1, htAnsiString, "A\xC3\xA4");
  const double values[] = {1, 2, 3.5};
  // AddParameter returns the general entry type; the cast relies on htFloatArray having created a
  // TFloatArray. The 3 is the number of values, not of bytes.
  static_cast<TFloatArray*>(result->AddParameter("Values", -1, htFloatArray))->SetBinary(values, 3);
  ASSERT_TRUE(result->SaveToFile());
  // Described from memory before the child runs. The child sees the folder alone, so equal texts
  // mean that names, sources and parameters went through the files unchanged.
  const std::string expected = test::DescribeCatalog(*catalog);

  EXPECT_EQ(test::DescribeCatalogInChild(catalog->BaseFolder(), Folder.File("child.txt")), expected);
  // Two descriptions that both left out the parameters would be equal too, so this makes sure that
  // the array values are really part of the text.
  EXPECT_NE(expected.find("tag Values[-1] FloatArray = 1\t2\t3.5"), std::string::npos);
}

}  // namespace
}  // namespace vsk

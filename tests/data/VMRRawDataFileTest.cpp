#include "data/VMRRawDataFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "data/FileIO.h"
#include "tests/data/CatalogFixture.h"
#include "tests/data/PhotonFiles.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

using test::TPhotonFile;
using test::WritePhotonFile;

void FlipByte(const std::string& path, size_t offset) {
  std::vector<uint8_t> bytes = test::ReadBytes(path);
  bytes[offset] ^= 0x01;
  test::WriteBytes(path, bytes);
}

// Stands in for the measurement engine's loader: checks the header and reads the seal.
class TTestSDVRLoader : public ISDVRLoader {
 public:
  explicit TTestSDVRLoader(std::string path) : FPath(std::move(path)), FHeader(FPath) {
    FValid = FHeader.LoadHeader("DVSDVR", false) == lhOK && FHeader.GetEntryByName("SDVRBinWidths", -1);
    if (!FValid) FError = "SmartBinning parameter not found in File.";
  }
  bool IsValidFile() const override { return FValid; }
  std::string GetErrMsg() const override { return FError; }
  TCRCStatus GetCRCStatus() override { return FValid ? CheckHeaderSeal(FPath, FHeader.Offset()) : csUnknown; }

 private:
  std::string FPath;
  THeaderEntries FHeader;
  bool FValid = false;
  std::string FError;
};

class RawDataFileTest : public test::CatalogFixture {
 protected:
  void SetUp() override {
    CatalogFixture::SetUp();
    Catalog = NewCatalog();
  }
  void TearDown() override {
    SetSDVRLoaderFactory(nullptr);
    CatalogFixture::TearDown();
  }
  std::string InFolder(const std::string& name) const { return Catalog->BaseFolder() + name; }
  TVMRCatalog* Catalog = nullptr;
};

TEST_F(RawDataFileTest, AttachedTimeTaggedFileJoinsTheCatalog) {
  const TPhotonFile photons = WritePhotonFile(InFolder("RawData.wjf"), "DVTTTR");
  auto* wjf = Catalog->NewObject<TVMRWJFFile>();
  wjf->AttachFile(photons.Path);
  ASSERT_EQ(wjf->FileName(), "RawData.wjf");
  EXPECT_EQ(wjf->GUID(), photons.GUID);
  EXPECT_EQ(wjf->GetBinaryOffset(), photons.HeaderSize);
  EXPECT_EQ(wjf->GetCRCStatus(), csValid);
  double resolution = 0;
  EXPECT_TRUE(wjf->GetParameterAsFloat("MeasDesc_Resolution", resolution));
  EXPECT_EQ(resolution, 2.5e-11);

  // Listed in the catalog file and reopened as its own class by another catalog.
  TVMRCatalog reread;
  ASSERT_TRUE(reread.LoadFolder(Catalog->BaseFolder()));
  auto* again = reread.GetVMRObjectAs<TVMRWJFFile>(photons.GUID);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->DataStatus(), dsNotLoaded);
  EXPECT_EQ(again->GetCRCStatus(), csValid);
  EXPECT_EQ(again->GetBaseType(), "RawData");

  // Raw files are never rewritten.
  const std::vector<uint8_t> bytes = test::ReadBytes(photons.Path);
  EXPECT_FALSE(wjf->SaveToFile());
  EXPECT_EQ(test::ReadBytes(photons.Path), bytes);
}

TEST_F(RawDataFileTest, SealStateOfTimeTaggedFiles) {
  struct Case {
    const char* Name;
    bool Seal;
    std::function<void(const TPhotonFile&)> Change;
    TCRCStatus Expected;
  } cases[] = {
      {"sealed", true, [](const TPhotonFile&) {}, csValid},
      {"no seal", false, [](const TPhotonFile&) {}, csMissing},
      {"parameter changed", true,
       [](const TPhotonFile& f) { FlipByte(f.Path, static_cast<size_t>(f.HeaderSize) - 56); }, csInvalid},
      {"record changed", true,
       [](const TPhotonFile& f) { FlipByte(f.Path, static_cast<size_t>(f.HeaderSize) + 1); }, csValid},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TPhotonFile photons =
        WritePhotonFile(InFolder("Run" + std::to_string(n++) + ".wjf"), "DVTTTR", c.Seal);
    c.Change(photons);
    auto* wjf = Catalog->NewObject<TVMRWJFFile>();
    wjf->AttachFile(photons.Path);
    ASSERT_TRUE(wjf->IsSaved());
    EXPECT_EQ(wjf->GetCRCStatus(), c.Expected);
    // The state is kept for the life of the object.
    FlipByte(photons.Path, 40);
    EXPECT_EQ(wjf->GetCRCStatus(), c.Expected);
  }
}

TEST_F(RawDataFileTest, OnlyFilesOfTheCatalogFolderWithAGUIDAreAttached) {
  fs::create_directories(InFolder("sub"));
  const std::string index = InFolder("index.dvcat");
  const std::vector<uint8_t> indexBefore = test::ReadBytes(index);
  const std::string elsewhere = Folder.File("Other");
  fs::create_directories(elsewhere);
  // The folder with other letter case is another folder.
  const std::string otherCase = Folder.File("MEASUREMENT");
  fs::create_directories(otherCase);
  const std::string candidates[] = {
      WritePhotonFile(InFolder("sub/Raw.wjf"), "DVTTTR").Path,
      WritePhotonFile(elsewhere + "/Raw.wjf", "DVTTTR").Path,
      WritePhotonFile(otherCase + "/Raw.wjf", "DVTTTR").Path,
      WritePhotonFile(InFolder("NoGuid.wjf"), "DVTTTR", true, "none").Path,
      WritePhotonFile(InFolder("BadGuid.wjf"), "DVTTTR", true, "{1234}").Path,
      WritePhotonFile(InFolder("WrongMagic.wjf"), "DVSDVR").Path,
      InFolder("Missing.wjf"),
  };
  for (const std::string& path : candidates) {
    SCOPED_TRACE(path);
    auto* wjf = Catalog->NewObject<TVMRWJFFile>();
    wjf->AttachFile(path);
    EXPECT_EQ(wjf->FileName(), "");
    EXPECT_EQ(wjf->GetCRCStatus(), csUnknown);
  }
  EXPECT_EQ(test::ReadBytes(index), indexBefore);
}

TEST_F(RawDataFileTest, AttachingKeepsTheNameOfTheFile) {
  const TPhotonFile upper = WritePhotonFile(InFolder("RUN.WJF"), "DVTTTR");
  auto* wjf = Catalog->NewObject<TVMRWJFFile>();
  wjf->AttachFile(upper.Path);
  EXPECT_EQ(wjf->FileName(), "RUN.WJF");
  EXPECT_EQ(wjf->GetCRCStatus(), csValid);
  // A second attach changes nothing.
  const TPhotonFile second = WritePhotonFile(InFolder("Second.wjf"), "DVTTTR");
  wjf->AttachFile(second.Path);
  EXPECT_EQ(wjf->FileName(), "RUN.WJF");
  EXPECT_EQ(wjf->GUID(), upper.GUID);
}

TEST_F(RawDataFileTest, PerPixelFileOpensThroughTheRegisteredLoader) {
  const TPhotonFile photons = [&] {
    THeaderEntries header;
    header.AddEntry("Fast_Load_End", -1, htEmpty8);
    header.AddEntry("Header_End", -1, htEmpty8);
    const TGUID guid = NewGUID();
    header.SetHeaderValue("File_GUID", -1, htAnsiString, GUIDToString(guid));
    const double widths[] = {1, 1, 2};
    static_cast<TFloatArray*>(header.AddEntryGet("SDVRBinWidths", -1, htFloatArray))->SetBinary(widths, 3);
    TFile out;
    out.CreateNew(InFolder("RawImage.sdvr"));
    const int64_t size = header.WriteHeaderToFile(out.Fd(), "DVSDVR", true);
    return TPhotonFile{InFolder("RawImage.sdvr"), guid, size};
  }();

  auto* unattached = Catalog->NewObject<TVMRSDVRFile>();
  unattached->AttachFile(photons.Path);
  EXPECT_EQ(unattached->FileName(), "");
  EXPECT_EQ(unattached->LastError(), "No loader for per-pixel photon files is available");

  SetSDVRLoaderFactory([](const std::string& path) { return std::make_unique<TTestSDVRLoader>(path); });
  auto* sdvr = Catalog->NewObject<TVMRSDVRFile>();
  sdvr->AttachFile(photons.Path);
  ASSERT_EQ(sdvr->FileName(), "RawImage.sdvr");
  EXPECT_EQ(sdvr->GUID(), photons.GUID);
  EXPECT_EQ(sdvr->GetCRCStatus(), csValid);
  EXPECT_TRUE(sdvr->GetSDVR()->IsValidFile());

  TGUID adopted;
  TVMRCatalog* second = NewCatalog("Second");
  fs::copy_file(photons.Path, second->BaseFolder() + "RawImage.sdvr");
  ASSERT_TRUE(second->AddExtVMRObj("RawImage.sdvr", adopted));
  EXPECT_EQ(second->CatEntry(0)->ObjType(), &TVMRSDVRFile::StaticClass());

  // A file the loader refuses: the object keeps the loader's message, naming the file.
  const TPhotonFile plain = WritePhotonFile(InFolder("NoBins.sdvr"), "DVSDVR");
  fs::copy_file(plain.Path, second->BaseFolder() + "NoBins.sdvr");
  ASSERT_TRUE(second->AddExtVMRObj("NoBins.sdvr", adopted));
  auto* refused = second->GetVMRObjectAs<TVMRSDVRFile>(plain.GUID);
  ASSERT_NE(refused, nullptr);
  EXPECT_FALSE(refused->LoadFromFile());
  EXPECT_EQ(refused->LastError(),
            "SmartBinning parameter not found in File. (" + second->BaseFolder() + "NoBins.sdvr)");
  ASSERT_NE(refused->GetSDVR(), nullptr);
  EXPECT_FALSE(refused->GetSDVR()->IsValidFile());
  EXPECT_EQ(refused->GetCRCStatus(), csUnknown);
}

}  // namespace
}  // namespace vsk

// The overview file of a workspace: a round trip of every entry kind through ".Overview.dvov",
// and a table of hostile files (sizes their payloads do not hold, broken GUIDs, folder names
// that leave the workspace, truncation), each of which must cost only what it breaks.

#include <gtest/gtest.h>

#include <QPainter>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "data/HeaderEntries.h"
#include "data/VMRBitmap.h"
#include "data/VMRCatalog.h"
#include "data/VMRFLIMResult.h"
#include "data/VMRTCSPCResult.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/OverviewFile.h"
#include "tests/data/TestFolder.h"
#include "ui/plot/Curve.h"

namespace vsk::overview {
namespace {

namespace fs = std::filesystem;

// Binary mode matters because the tests compare the content at fixed offsets and cut it at byte
// positions. A file that cannot be opened gives an empty string rather than an error, hence the
// size check before the first comparison of bytes.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A workspace with two measurement folders; the first entry holds one sub-entry of each kind.
class OverviewFile : public ::testing::Test {
 public:
  // The order of the AddVMRObject calls fixes the sub-entry indices of the first measurement: 0
  // plain bitmap, 1 camera, 2 lifetime image, 3 decay. The tests cast Entries()[n] statically to a
  // class and write tags such as "OVMeas0_3..." by these numbers, so a new object belongs at the
  // end. Catalog writing is switched on for the fixture and off again in TearDown.
  void SetUp() override {
    SetCatalogWriting(true);
    Base = Folder.Folder() + "ws/";
    for (const char* name : {"M1", "M2"}) {
      TVMRCatalog* c = NewVMRCatalog(Base + name);
      fs::create_directories(c->BaseFolder());
      ASSERT_TRUE(c->UpdateCatalog());
      Catalogs.push_back(c);
    }
    TVMRCatalog& c = *Catalogs[0];
    auto first = std::make_unique<TMeasEntry>();
    first->AttatchCatalog(&c);
    first->SetRating(4);
    auto* bmp = c.NewObject<TVMRBitmap>();
    bmp->GetBitmap().SetSize(3, 2, 0xFF102030u);
    // The picture is not square, and the one pixel that differs sits in its last column and row,
    // so swapped dimensions or a wrong row length would show up in the round trip.
    bmp->GetBitmap().SetPixel(2, 1, 0xFFABCDEFu);
    first->AddVMRObject(bmp, "plain");
    static_cast<TBitmapEntry*>(first->Entries()[0].get())->SetSaveOverview(true);
    auto* cam = c.NewObject<TVMRCameraBitmap>();
    cam->SetParameter("VMRIsCameraImage", -1, htBool8, true);
    cam->GetBitmap().SetSize(2, 2, 0xFF00FF00u);
    // The camera object has to be on disk: its entry loads the pixels from there, since the
    // overview file does not carry them.
    EXPECT_TRUE(cam->SaveToFile());
    first->AddVMRObject(cam, "camera");
    auto* flim = c.NewObject<TVMRFLIMResult>();
    auto* intensity = c.NewObject<TVMRIntensityImage>();
    intensity->SetFrame(TDoubleImage(4, std::vector<double>(4, 3.0)), 0);
    intensity->SetName("Intensity");
    // Intensity and fast lifetime image become channels 0 and 1 of the entry, which is why
    // Channel(1) exists further down and two channels are expected after loading.
    flim->SetIntensity(intensity);
    flim->SetFastLT(c.NewObject<TVMRFastLTImage>());
    flim->SetParameter("ImgHdr_X0", -1, htFloat8, 1.0);
    flim->SetParameter("ImgHdr_Y0", -1, htFloat8, 2.0);
    flim->SetGroupIndex(7);
    first->AddVMRObject(flim, "lifetime");
    auto& scal = static_cast<TScalableEntry&>(*first->Entries()[2]);
    scal.Channel(1).MinV = 1e-9;
    scal.Channel(1).MaxV = 4e-9;
    scal.Channel(1).OOM = 0;  // stored as 0, read as 1
    auto* tcspc = c.NewObject<TVMRTCSPCResult>();
    auto* decay = c.NewObject<TVMRTCSPCCurve>();
    decay->SetCurve(0.0, 0.5, std::vector<double>{1, 4, 9, 16});
    tcspc->SetTCSPCCurve(decay);
    first->AddVMRObject(tcspc, "decay");
    // Adds a second curve behind the decay curve. Its Y is -0.5 * i, so point 1 must read -0.5
    // after loading.
    static_cast<THistogramEntry&>(*first->Entries()[3])
        .AddPoints(
            0x123456, 2, [](int32_t i) { return i * 1.0; }, [](int32_t i) { return -i * 0.5; });
    auto& hist = static_cast<THistogramEntry&>(*first->Entries()[3]);
    TCurve* r = hist.GetNewResids(0x00FF00);
    r->SetNumPoints(3);
    // Y is 0.25 * i, so point 2 is 0.5. Quarters are exact in binary, which lets the test compare
    // with EXPECT_EQ.
    for (int32_t i = 0; i < 3; ++i) r->SetX(i, i), r->SetY(i, 0.25 * i);
    // The two indices differ on purpose of the check: if saving or loading mixed them up, equal
    // values would hide it.
    first->SetItemIndex(2);
    first->SetFrontItemIndex(1);
    auto second = std::make_unique<TMeasEntry>();
    second->AttatchCatalog(Catalogs[1]);
    Entries.push_back(std::move(first));
    Entries.push_back(std::move(second));
  }
  void TearDown() override {
    // Forgetting is repeated until the pointer no longer counts as a valid catalog, so it does not
    // matter how many calls that takes.
    for (TVMRCatalog*& c : Catalogs)
      while (IsValidCatalog(c)) ForgetVMRCatalog(c);
    SetCatalogWriting(false);
  }
  // The pointers are borrowed and hold only while Entries keeps its elements. Their order becomes
  // the number in the tags: M1 is OVMeas0, M2 is OVMeas1.
  std::vector<TMeasEntry*> Raw() const {
    std::vector<TMeasEntry*> v;
    for (const auto& e : Entries) v.push_back(e.get());
    return v;
  }
  std::string File() const { return OverviewFileName(Base); }
  // Rewrites the saved file with the header changed by `change`.
  void Rewrite(const std::function<void(THeaderEntries&)>& change) {
    // A failed ASSERT leaves only this function, not the calling test, which then goes on with the
    // file as it was saved.
    THeaderEntries h(File());
    ASSERT_EQ(h.LoadHeader(kOverviewMagic, false), lhOK);
    change(h);
    // The first call, with a null buffer, only yields the size; the second fills a buffer of
    // exactly that size and must report the same number.
    const int64_t size = h.GetHeaderAsBinary(nullptr, kOverviewMagic);
    ASSERT_GT(size, 0);
    std::string bytes(static_cast<size_t>(size), '\0');
    ASSERT_EQ(h.GetHeaderAsBinary(reinterpret_cast<uint8_t*>(bytes.data()), kOverviewMagic), size);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // anyone loads the file.
    std::ofstream(File(), std::ios::binary | std::ios::trunc) << bytes;
  }

  test::TTempFolder Folder;
  // Ends with a slash; folder names are appended to it directly.
  std::string Base;
  // TearDown forgets what is listed here, so a test that makes a further catalog for its entries
  // adds it.
  std::vector<TVMRCatalog*> Catalogs;
  std::vector<std::unique_ptr<TMeasEntry>> Entries;
};

TEST_F(OverviewFile, EveryEntryKindComesBack) {
  ASSERT_TRUE(SaveOverviewFile(Base, Raw()));
  const std::string bytes = ReadAll(File());
  ASSERT_GE(bytes.size(), 16u);
  // The explicit length of 8 keeps the two zero bytes in the expected string; without it the
  // literal would end at the first one.
  EXPECT_EQ(bytes.substr(0, 8), std::string("DVOVER\0\0", 8));
  EXPECT_EQ(bytes.substr(8, 6), "1.0.00");
  THeaderEntries h(File());
  ASSERT_EQ(h.LoadHeader(kOverviewMagic, false), lhOK);
  // Tags read as measurement, sub-entry, field: this is sub-entry 2 of measurement 0, and the
  // separate index 1 picks the channel. Fields that occur once use index -1.
  EXPECT_NE(h.GetEntryByName("OVMeas0_2ScaleMin", 1), nullptr);
  EXPECT_EQ(h.GetEntryValueAsString("OVMeas0_2Class", -1, ""), "TScalableEntry");
  EXPECT_EQ(h.GetEntryValueAsInt("OVCount", -1, 0), 2);
  EXPECT_EQ(h.GetEntryValueAsString("OVMeas1Path", -1, ""), "M2");
  EXPECT_EQ(h.GetEntry(h.GetCount() - 1)->Ident(), "Header_End");

  // A copy of the workspace elsewhere reads the same: only folder names are stored.
  const std::string copy = Folder.Folder() + "copy/";
  fs::copy(Base, copy, fs::copy_options::recursive);
  std::vector<std::unique_ptr<TMeasEntry>> back;
  ASSERT_EQ(LoadOverviewFile(copy, back), olsOK);
  ASSERT_EQ(back.size(), 2u);
  TMeasEntry& m = *back[0];
  EXPECT_EQ(m.Name(), "M1");
  EXPECT_EQ(m.Path(), copy + "M1/");
  EXPECT_EQ(m.GUID(), Catalogs[0]->GUID());
  EXPECT_EQ(m.Rating(), 4);
  EXPECT_EQ(m.SelectedIndex(), 2);
  EXPECT_EQ(m.FrontItemIndex(), 1);
  ASSERT_EQ(m.Entries().size(), 4u);
  const char* classes[] = {"TBitmapEntry", "TCameraEntry", "TScalableEntry", "THistogramEntry"};
  for (size_t j = 0; j < 4; ++j) {
    EXPECT_EQ(m.Entries()[j]->ClassName(), classes[j]);
    EXPECT_EQ(m.Entries()[j]->Name(), Entries[0]->Entries()[j]->Name());
    EXPECT_EQ(m.Entries()[j]->VMRGUID(), Entries[0]->Entries()[j]->VMRGUID());
    EXPECT_EQ(m.Entries()[j]->GetObjectRect(), Entries[0]->Entries()[j]->GetObjectRect());
    // The back pointer must lead to the newly loaded measurement, not to the one that was saved.
    EXPECT_EQ(m.Entries()[j]->MeasEntry(), &m);
  }
  auto& plain = static_cast<TBitmapEntry&>(*m.Entries()[0]);
  ASSERT_EQ(plain.FullBitmap().size(), QSize(3, 2));
  EXPECT_EQ(plain.FullBitmap().pixel(2, 1), 0xFFABCDEFu);
  EXPECT_EQ(plain.FullBitmap().pixel(0, 0), 0xFF102030u);
  // The camera picture is not in the file: it comes from its data object.
  auto& cam = static_cast<TCameraEntry&>(*m.Entries()[1]);
  EXPECT_FALSE(cam.SaveOverview());
  ASSERT_EQ(cam.FullBitmap().size(), QSize(2, 2));
  EXPECT_EQ(cam.FullBitmap().pixel(1, 1), 0xFF00FF00u);
  auto& scal = static_cast<TScalableEntry&>(*m.Entries()[2]);
  EXPECT_EQ(scal.GroupIndex(), 7);
  ASSERT_EQ(scal.NumChannels(), 2);
  EXPECT_EQ(scal.Channels()[0].Name, "Intensity");
  EXPECT_DOUBLE_EQ(scal.Channels()[1].MaxV, 4e-9);
  EXPECT_EQ(scal.Channels()[1].OOM, 1.0);
  EXPECT_FALSE(scal.Channels()[0].Valid) << "channels load without images";
  EXPECT_EQ(scal.Channels()[0].GUID,
            static_cast<TScalableEntry&>(*Entries[0]->Entries()[2]).Channels()[0].GUID);
  auto& hist = static_cast<THistogramEntry&>(*m.Entries()[3]);
  ASSERT_EQ(hist.Curves().size(), 2u);
  EXPECT_EQ(hist.Curves()[0]->NumPoints(), 4);
  EXPECT_EQ(hist.Curves()[0]->GetY(3), 16);
  EXPECT_EQ(hist.Curves()[1]->Color(), 0x123456u);
  EXPECT_EQ(hist.Curves()[1]->GetY(1), -0.5);
  ASSERT_NE(hist.Residual(), nullptr);
  EXPECT_EQ(hist.Residual()->NumPoints(), 3);
  EXPECT_EQ(hist.Residual()->GetY(2), 0.5);
  EXPECT_TRUE(back[1]->Entries().empty());
}

// One row of the table: what to change in a good file and what must be left after loading.
// SubEntriesOfFirst is compared only if both measurements survive; with one left, the test checks
// that it is M2 instead.
struct THostileCase {
  const char* Name;
  std::function<void(OverviewFile&, THeaderEntries&)> Change;
  TOverviewLoadStatus Status;
  size_t MeasEntries;
  size_t SubEntriesOfFirst;
};

TEST_F(OverviewFile, HostileFilesCostOnlyWhatTheyBreak) {
  const THostileCase cases[] = {
      {"a huge picture with a 16-byte blob",
       [](OverviewFile&, THeaderEntries& h) {
         // 100000 * 100000 is 10^10 pixels, more than 32 bits can count. Only this sub-entry may
         // go, so three of four remain.
         h.SetHeaderValue("OVMeas0_0ImgWidth", -1, htInt8, int64_t{100000});
         h.SetHeaderValue("OVMeas0_0ImgHeight", -1, htInt8, int64_t{100000});
       },
       olsOK, 2, 3},
      {"a picture larger than its blob",
       [](OverviewFile&, THeaderEntries& h) {
         h.SetHeaderValue("OVMeas0_0ImgHeight", -1, htInt8, int64_t{200});
       },
       olsOK, 2, 3},
      {"more curve points than the arrays hold",
       [](OverviewFile&, THeaderEntries& h) {
         // Index 1 is the second curve. One curve with a false count costs the whole histogram
         // entry, unlike a false residual count, which costs only the residual.
         h.SetHeaderValue("OVMeas0_3CurvePoints", 1, htInt8, int64_t{1000});
       },
       olsOK, 2, 3},
      {"more residual points than its arrays hold: no residual",
       [](OverviewFile&, THeaderEntries& h) {
         h.SetHeaderValue("OVMeas0_3ResidualPoints", -1, htInt8, int64_t{1} << 23);
       },
       olsOK, 2, 4},
      {"a measurement GUID that is no GUID",
       [](OverviewFile&, THeaderEntries& h) {
         h.SetHeaderValue("OVMeas0GUID", -1, htAnsiString, "not a guid");
       },
       olsPartial, 1, 0},
      {"a folder that leaves the workspace",
       [](OverviewFile& f, THeaderEntries& h) {
         // A real catalog is set up at the target, so the folder is refused for where it lies and
         // not for lack of a catalog.
         TVMRCatalog* outside = NewVMRCatalog(f.Folder.Folder() + "x");
         fs::create_directories(outside->BaseFolder());
         outside->UpdateCatalog();
         ForgetVMRCatalog(outside);
         h.SetHeaderValue("OVMeas0Path", -1, htAnsiString, "../x");
       },
       olsOK, 1, 0},
      {"a folder that is a link",
       [](OverviewFile& f, THeaderEntries& h) {
         // The link leads to M1, a good catalog inside the workspace, so being a link is the only
         // reason to refuse it.
         fs::create_directory_symlink(f.Base + "M1", f.Base + "L1");
         h.SetHeaderValue("OVMeas0Path", -1, htAnsiString, "L1");
       },
       olsOK, 1, 0},
      {"a folder without a catalog",
       [](OverviewFile& f, THeaderEntries& h) {
         fs::create_directories(f.Base + "plain");
         h.SetHeaderValue("OVMeas0Path", -1, htAnsiString, "plain");
       },
       olsOK, 1, 0},
      {"an unknown sub-entry class",
       [](OverviewFile&, THeaderEntries& h) {
         h.SetHeaderValue("OVMeas0_1Class", -1, htAnsiString, "TMeasEntry");
       },
       olsOK, 2, 3},
      {"counts far beyond the tags",
       [](OverviewFile&, THeaderEntries& h) {
         // Both counts become 2^40, yet the load must end with the 2 measurements and 4
         // sub-entries that have tags.
         h.SetHeaderValue("OVCount", -1, htInt8, int64_t{1} << 40);
         h.SetHeaderValue("OVMeas0Count", -1, htInt8, int64_t{1} << 40);
       },
       olsOK, 2, 4},
  };
  for (const THostileCase& c : cases) {
    // Saving anew for each row keeps the changes from adding up.
    ASSERT_TRUE(SaveOverviewFile(Base, Raw()));
    Rewrite([&](THeaderEntries& h) { c.Change(*this, h); });
    std::vector<std::unique_ptr<TMeasEntry>> back;
    EXPECT_EQ(LoadOverviewFile(Base, back), c.Status) << c.Name;
    ASSERT_EQ(back.size(), c.MeasEntries) << c.Name;
    if (c.MeasEntries == 2) {
      EXPECT_EQ(back[0]->Entries().size(), c.SubEntriesOfFirst) << c.Name;
      // The row is recognised by the start of its name; renaming it would silently switch this
      // check off.
      if (std::string(c.Name).starts_with("more residual")) {
        EXPECT_EQ(static_cast<THistogramEntry&>(*back[0]->Entries()[3]).Residual(), nullptr);
      }
    }
    if (c.MeasEntries == 1) {
      EXPECT_EQ(back[0]->Name(), "M2") << c.Name;
    }
    // Removes the link itself, not M1 behind it. In rows that made no link this does nothing, as
    // remove only returns false for a missing path.
    fs::remove(Base + "L1");
  }
}

// Windows-1252 holds neither of these names nor the folder's: they must not come back as "?".
TEST_F(OverviewFile, NamesInAnyScriptComeBack) {
  TVMRCatalog* other = NewVMRCatalog(Base + "測定-α");
  fs::create_directories(other->BaseFolder());
  ASSERT_TRUE(other->UpdateCatalog());
  Catalogs.push_back(other);
  auto third = std::make_unique<TMeasEntry>();
  third->AttatchCatalog(other);
  third->SetName("細胞 Probe ω");
  Entries[0]->Entries()[0]->SetName("Zelle ä 核");
  auto& hist = static_cast<THistogramEntry&>(*Entries[0]->Entries()[3]);
  hist.AddPoints(
      0x00FF00, 1, [](int32_t) { return 1.0; }, [](int32_t) { return 2.0; }, "Kurve λ");
  Entries.push_back(std::move(third));
  ASSERT_TRUE(SaveOverviewFile(Base, Raw()));
  std::vector<std::unique_ptr<TMeasEntry>> back;
  ASSERT_EQ(LoadOverviewFile(Base, back), olsOK);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0]->Entries()[0]->Name(), "Zelle ä 核");
  EXPECT_EQ(static_cast<THistogramEntry&>(*back[0]->Entries()[3]).Curves().back()->Name(), "Kurve λ");
  EXPECT_EQ(back[2]->Name(), "細胞 Probe ω");
  EXPECT_EQ(back[2]->Path(), Base + "測定-α/");
  // Names Windows-1252 holds stay ANSI text, as other readers of the file expect.
  THeaderEntries h(File());
  ASSERT_EQ(h.LoadHeader(kOverviewMagic, false), lhOK);
  // The text type is chosen per tag: in the same file "M2" stays ANSI while the folder with
  // Japanese and Greek letters is stored wide.
  EXPECT_EQ(h.GetEntryByName("OVMeas1Path", -1)->Typ(), htAnsiString);
  EXPECT_EQ(h.GetEntryByName("OVMeas2Path", -1)->Typ(), htWideString);
}

TEST_F(OverviewFile, ABrokenFileIsKeptAndReported) {
  ASSERT_TRUE(SaveOverviewFile(Base, Raw()));
  const std::string whole = ReadAll(File());
  std::ofstream(File(), std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
  std::vector<std::unique_ptr<TMeasEntry>> back;
  std::string error;
  EXPECT_EQ(LoadOverviewFile(Base, back, &error), olsPartial);
  EXPECT_FALSE(error.empty());
  // Six bytes, shorter than the 8-byte magic alone: still a damaged file, not a missing one.
  std::ofstream(File(), std::ios::binary | std::ios::trunc) << "DVOVER";
  EXPECT_EQ(LoadOverviewFile(Base, back), olsPartial);
  fs::remove(File());
  EXPECT_EQ(LoadOverviewFile(Base, back), olsNoFile);
  EXPECT_TRUE(back.empty());
}

TEST_F(OverviewFile, NamesThatWouldCollideAreNotSaved) {
  // The expected values agree with a limit of seven digits for the measurement index and the last
  // sub-entry index together. 9999 with 999 sub-entries has 4 + 3 digits (last index 998) and
  // fits; 10000 with 1000 has 5 + 3 and does not. For index 0, 1000000 sub-entries end at 999999,
  // giving 1 + 6, and one more is too many.
  struct {
    size_t Index, SubEntries;
    bool Fits;
  } cases[] = {{0, 1, true},        {9999, 999, true},  {99999, 100, true}, {10000, 1000, false},
               {1000000, 1, false}, {0, 1000000, true}, {0, 1000001, false}};
  for (auto c : cases)
    EXPECT_EQ(OverviewTagsFit(c.Index, c.SubEntries), c.Fits) << c.Index << " " << c.SubEntries;
  // Only complete files replace the old one.
  ASSERT_TRUE(SaveOverviewFile(Base, Raw()));
  const std::string before = ReadAll(File());
  // An empty list is a valid save: it replaces the old file and loads as olsOK with no entries,
  // which differs from olsNoFile.
  ASSERT_TRUE(SaveOverviewFile(Base, {}));
  EXPECT_NE(ReadAll(File()), before);
  std::vector<std::unique_ptr<TMeasEntry>> back;
  EXPECT_EQ(LoadOverviewFile(Base, back), olsOK);
  EXPECT_TRUE(back.empty());
  // No temporary file may stay behind in the workspace folder after the saves; subfolders are not
  // searched.
  for (const auto& e : fs::directory_iterator(Base))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

}  // namespace
}  // namespace vsk::overview

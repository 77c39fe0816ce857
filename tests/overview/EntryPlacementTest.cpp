// Where a stored object lies on the map, from its image header in micrometres, and the names
// a measurement's raw files are exported under.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "data/VMRCatalog.h"
#include "data/VMRFLIMResult.h"
#include "overview/EntryPlacement.h"
#include "tests/data/TestFolder.h"
#include "tests/overview/OverviewTestSupport.h"

namespace vsk {
namespace {

// A value left empty is not written to the object at all. That differs from writing 0, since the
// placement asks whether a parameter exists.
struct THeader {
  std::optional<double> X0{}, Y0{}, X1{}, Y1{}, PosX{}, PosY{}, Resol{};
  std::optional<int64_t> PixX{}, PixY{}, Dir{};
};

// The expected corners are in micrometres like the header, although the rectangle itself is in
// metres; the comparison converts.
struct TPlaceCase {
  const char* Name;
  THeader Header;
  TMapRect Expected;  // micrometres
};

// Each test gets a fresh catalog in a temporary folder. It is given up repeatedly until it is no
// longer valid, so none is left over for the next test even if one call was not enough.
class EntryPlacement : public ::testing::Test {
 protected:
  void SetUp() override { Catalog = NewVMRCatalog(Folder.File("M1")); }
  void TearDown() override {
    while (IsValidCatalog(Catalog)) ForgetVMRCatalog(Catalog);
  }
  // Builds an object with just the given parameters. The index -1 stands for a tag without an
  // index.
  TVMRObject* Make(const THeader& h) {
    auto* o = Catalog->NewObject<TVMRFLIMResult>();
    auto f = [&](const char* id, const std::optional<double>& v) {
      if (v) o->SetParameter(id, -1, htFloat8, *v);
    };
    auto i = [&](const char* id, const std::optional<int64_t>& v) {
      if (v) o->SetParameter(id, -1, htInt8, *v);
    };
    f("ImgHdr_X0", h.X0), f("ImgHdr_Y0", h.Y0), f("ImgHdr_X1", h.X1), f("ImgHdr_Y1", h.Y1);
    f("ImgSamplePosX", h.PosX), f("ImgSamplePosY", h.PosY), f("ImgHdr_PixResol", h.Resol);
    i("ImgHdr_PixX", h.PixX), i("ImgHdr_PixY", h.PixY), i("ImgHdr_ScanDirection", h.Dir);
    return o;
  }
  test::TTempFolder Folder;
  TVMRCatalog* Catalog = nullptr;
};

TEST_F(EntryPlacement, HeaderMicrometresBecomeMapMetresByScanDirection) {
  // The first row gives Left = 10 + 2.5, Top = 4 - 1, Right = 12.5 + 100 * 0.5 and Bottom = 3 + 40
  // * 0.5. In the YZ row the 100 pixels of "PixX" run downwards, so Bottom is 4 + 50 and "PixY"
  // plays no part. Direction 7 places the corner but adds no size.
  const TPlaceCase cases[] = {
      {"XY image",
       {.X0 = 10, .Y0 = 4, .PosX = 2.5, .PosY = -1, .Resol = 0.5, .PixX = 100, .PixY = 40},
       {12.5, 3, 62.5, 23}},
      {"XY without PixY keeps zero height",
       {.X0 = 10, .Y0 = 4, .PosX = 2.5, .Resol = 0.5, .PixX = 100},
       {12.5, 4, 62.5, 4}},
      {"XZ has no height",
       {.X0 = 10, .Y0 = 4, .Resol = 0.5, .PixX = 100, .PixY = 40, .Dir = 1},
       {10, 4, 60, 4}},
      {"YZ has no width",
       {.X0 = 10, .Y0 = 4, .Resol = 0.5, .PixX = 100, .PixY = 40, .Dir = 2},
       {10, 4, 10, 54}},
      {"corners without pixels",
       {.X0 = 1, .Y0 = 2, .X1 = 21, .Y1 = 32, .PosX = 5, .PosY = 5},
       {6, 7, 26, 37}},
      {"no top-left corner stays put", {.Y0 = 4, .Resol = 0.5, .PixX = 100, .PixY = 40}, {0, 0, 0, 0}},
      {"unknown direction keeps the size",
       {.X0 = 3, .Y0 = 4, .Resol = 0.5, .PixX = 100, .Dir = 7},
       {3, 4, 3, 4}},
  };
  for (const TPlaceCase& c : cases) {
    TVMRObject* o = Make(c.Header);
    // The rectangle starts at zero, and without a complete top-left corner it has to stay that
    // way.
    TMapRect r;
    PlaceFromHeader(*o, ScanDirectionOf(*o), r);
    test::ExpectRectUm(r, c.Expected.Left, c.Expected.Top, c.Expected.Right, c.Expected.Bottom, c.Name);
  }
}

TEST_F(EntryPlacement, ParametersOfASourceCountToo) {
  // A result inherits the image header from the raw data it was made of.
  TVMRObject* source = Make({.X0 = 10, .Y0 = 20, .Resol = 1, .PixX = 10, .PixY = 10});
  TVMRObject* result = Make({});
  // The result has no parameter of its own, so its corner and size of 10 pixels times 1 can come
  // only from the linked source.
  ASSERT_TRUE(result->AddNewSource(source));
  TMapRect r;
  PlaceFromHeader(*result, ScanDirectionOf(*result), r);
  test::ExpectRectUm(r, 10, 20, 20, 30);
}

TEST(RawFileExportNames, SuggestedNamesFollowTheMeasurement) {
  EXPECT_EQ(SuggestedExportName(oeWJF, "M2", "Data.wjf"), "M2_Data.wjf");
  EXPECT_EQ(SuggestedExportName(oeHDF5, "M1", "RawImage.wjf"), "M1_RawImage.h5");
  // The rows fit a rule that swaps the last three characters for the new extension. "RawImage.wjf"
  // keeps "RawImage." and gets "h5"; "ab" is too short, so nothing of it remains.
  EXPECT_EQ(SuggestedExportName(oeHDF5, "M1", "ab"), "M1_h5");
  EXPECT_EQ(ExportKindText(oeHDF5), "HDF5");
  EXPECT_EQ(ExportExtension(oeWJF), "wjf");
}

}  // namespace
}  // namespace vsk

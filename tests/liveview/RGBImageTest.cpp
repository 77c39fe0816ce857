// The live RGB/CMY image: the colour of a pixel from up to six channels with limits of their own,
// the limits following the data, locking and editing a limit from its bar, and what it stores
// and exports.

#include <gtest/gtest.h>

#include <tiffio.h>

#include <QImage>

#include "data/VMRCatalog.h"
#include "data/VMRHistogrammerResult.h"
#include "liveview/LiveRGBImage.h"
#include "tests/data/TestFolder.h"
#include "tests/liveview/LiveImageTestSupport.h"

namespace vsk {
namespace {

// Checks the RGB/CMY image at three levels: the drawing function, a live view with its limits, and
// what a view leaves in a catalog. DrawRGBCMYFrame gets hand-made one-pixel images, so a wrong
// colour points at the mixing and not at the view. The view tests feed frames through a channels
// run, render so that limits and bar rectangles are computed, then click or store. The catalog
// switch and the editor opener are set through free functions, and the tests that set them put
// them back. Colours may differ by 2 steps per component; alpha is not compared.
bool Near(QRgb a, uint32_t b) {
  return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
         std::abs(qBlue(a) - qBlue(b)) <= 2;
}

TEST(LiveRGB, TheColourOfAPixel) {
  struct Case {
    const char* name;
    std::array<int64_t, 6> counts;  // per colour; -1 unused (a zero image, new maximum 0)
    int32_t fixedMaxOf = -1;        // a colour whose maximum is fixed to twice its count
    QRgb colour;
  } cases[] = {
      {"red alone: 90 % of the peak saturates", {10, -1, -1, -1, -1, -1}, -1, qRgb(255, 0, 0)},
      {"red at half its fixed maximum", {10, -1, -1, -1, -1, -1}, 0, qRgb(127, 0, 0)},
      {"red, green and blue", {10, 20, 30, -1, -1, -1}, -1, qRgb(255, 255, 255)},
      {"blue at half, green saturated", {-1, 20, 30, -1, -1, -1}, 2, qRgb(0, 255, 127)},
      {"yellow adds to red and green", {-1, -1, -1, -1, -1, 5}, -1, qRgb(255, 255, 0)},
      {"cyan adds to green and blue", {-1, -1, -1, 7, -1, -1}, -1, qRgb(0, 255, 255)},
      {"magenta at half adds to blue and red", {-1, -1, -1, -1, 8, -1}, 4, qRgb(127, 0, 127)},
      {"red at half and yellow at half: red clamps", {10, -1, -1, -1, -1, 10}, 0, qRgb(255, 255, 0)},
      {"nothing in use is black", {-1, -1, -1, -1, -1, -1}, -1, qRgb(0, 0, 0)},
      {"an empty pixel is black", {0, 0, 0, 0, 0, 0}, -1, qRgb(0, 0, 0)},
  };
  TImageProps props;
  props.PixX = props.PixY = 1;
  for (const Case& c : cases) {
    std::array<TIntImage, 6> images;
    std::array<int64_t, 6> newMax{};
    std::array<TOneMinMax, 6> limits;
    for (size_t k = 0; k < 6; ++k) {
      limits[k].Clear();
      images[k] = {{std::max<int64_t>(c.counts[k], 0)}};
      // A used colour gets 90 % of its count as maximum, rounded, but at least 1: 10 gives 9, 5
      // gives 4.5 and so 5, 0 gives 1. Zero stays the mark of an unused colour, which separates
      // the empty pixel from the case with nothing in use.
      newMax[k] = c.counts[k] < 0 ? 0 : std::max<int64_t>(std::llround(0.9 * double(c.counts[k])), 1);
    }
    if (c.fixedMaxOf >= 0) {
      // Twice the count as a fixed maximum puts the colour at half scale: 10 of 20 gives 127 of
      // 255, although newMax offers 9.
      limits[static_cast<size_t>(c.fixedMaxOf)].MaxCFixed = true;
      limits[static_cast<size_t>(c.fixedMaxOf)].MaxC = 2 * c.counts[static_cast<size_t>(c.fixedMaxOf)];
    }
    TBitmap32 bmp;
    DrawRGBCMYFrame(images, newMax, props, limits, 2, bmp);
    ASSERT_EQ(bmp.Width(), 1);
    EXPECT_TRUE(Near(c.colour, bmp.Pixel(0, 0))) << c.name << ": " << std::hex << bmp.Pixel(0, 0);
  }
}

TEST(LiveRGB, LimitsFollowTheDataAndALockedOneStays) {
  test::TManualClock clock;
  test::TChannelsRun run(1, 1, 2);
  // Counts of 10 and 20 give the maxima 9 and 18 by the 90 % rule.
  ASSERT_TRUE(run.Frame([](int32_t, int32_t, int32_t ch) { return ch == 0 ? 10 : 20; }));
  TLiveRGBImage v;
  v.SetRedIdx(0);
  v.SetYellowIdx(1);
  v.SetYellowName("Yellow");
  test::RenderMain(v);
  EXPECT_EQ(v.Limits(rcRed).MaxC, 9);
  EXPECT_EQ(v.Limits(rcYellow).MaxC, 18);
  EXPECT_EQ(v.Limits(rcGreen).MaxC, 0) << "unused: maximum 0";
  // Twice as bright: at once.
  ASSERT_TRUE(run.Frame([](int32_t, int32_t, int32_t ch) { return ch == 0 ? 10 : 20; }));
  // Counts add up over the frames: 10 + 10 = 20 gives red 18, and yellow reaches 36, the value its
  // pin then locks.
  clock.Advance(100);
  test::RenderMain(v);
  EXPECT_EQ(v.Limits(rcRed).MaxC, 18);
  // Lock the yellow maximum by its bar's pin, then edit it by its value: it stays.
  const TScaleBarRects yellow = v.BarRects()[rcYellow];
  // An empty rectangle still returns a centre, so the click below would land in an arbitrary
  // place; the test stops here instead.
  ASSERT_FALSE(yellow.MaxPinRect.isEmpty());
  v.CheckGUIElements(yellow.MaxPinRect.center());
  EXPECT_TRUE(v.Limits(rcYellow).MaxCFixed);
  TValueEditRequest opened;
  // Records the request in place of showing an editor. The lambda holds the local variable by
  // reference, so it is taken out again right after the click.
  SetValueEditorOpener([&](TImageLive*, const TValueEditRequest& q) { opened = q; });
  v.CheckGUIElements(v.BarRects()[rcYellow].MaxTextRect.center());
  SetValueEditorOpener({});
  EXPECT_EQ(opened.Entry, vsMaxYellow);
  EXPECT_EQ(opened.Title, "Max Intensity");
  EXPECT_FALSE(opened.IsAuto);
  EXPECT_EQ(opened.Value, 36);
  // No editor ran, so its answer is passed in by hand. 25.4 becomes the whole count 25 and stays,
  // where a free limit would follow the data to 36.
  v.EditScaleValueApplied(vsMaxYellow, 25.4, false);
  clock.Advance(1000);
  test::RenderMain(v);
  EXPECT_EQ(v.Limits(rcYellow).MaxC, 25);
  EXPECT_EQ(v.Limits(rcRed).MaxC, 18);

  test::TTempFolder tmp;
  SetCatalogWriting(true);
  TVMRCatalog* catalog = NewVMRCatalog(tmp.Folder() + "m/");
  ASSERT_NE(catalog, nullptr);
  v.SetName("RGB");
  v.SetRedName("Red/1");
  TVMRObject* r = v.AddDataToCatalog(catalog, 5, {}, nullptr, nullptr, "");
  auto* result = dynamic_cast<TVMROnlineRGBResult*>(r);
  ASSERT_NE(result, nullptr);
  // The view's name "RGB" goes in front of the fixed part "RGB Image".
  EXPECT_EQ(result->Name(), "RGB RGB Image");
  ASSERT_NE(result->YellowImage(), nullptr);
  EXPECT_EQ(result->YellowImage()->ScaleMax(), 25);
  EXPECT_EQ(result->YellowImage()->Name(), "Yellow");
  EXPECT_EQ(result->RedImage()->ScaleMax(), 18);
  EXPECT_EQ(result->GreenImage(), nullptr) << "an unused colour is not stored";
  // One RGB result plus the red and yellow images it refers to.
  EXPECT_EQ(catalog->Count(), 3);
  EXPECT_FALSE(result->IconBitmap().IsEmpty());
  ForgetVMRCatalog(catalog);
  SetCatalogWriting(false);
}

// Counts the directories of a TIFF, one per page. TIFFOpen has already read the first, so the loop
// counts before it moves on, and TIFFReadDirectory returns 1 as long as another one follows. A
// file that cannot be opened gives -1, which matches no expected page count.
int32_t TiffPages(const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return -1;
  int32_t n = 0;
  do ++n;
  while (TIFFReadDirectory(tif) == 1);
  TIFFClose(tif);
  return n;
}

TEST(LiveRGB, TheOMETiffHoldsThreeLayersWithoutCyanMagentaAndYellow) {
  test::TChannelsRun run(2, 2, 4);
  ASSERT_TRUE(run.Frame([](int32_t x, int32_t, int32_t ch) { return x + ch; }));
  test::TTempFolder tmp;
  SetCatalogWriting(true);
  // The last folder name returns as the prefix of the exported files, so the paths checked below
  // depend on it.
  const std::string folder = tmp.Folder() + "20260101-120000/";
  TVMRCatalog* catalog = NewVMRCatalog(folder);
  ASSERT_NE(catalog, nullptr);
  TLiveRGBImage v;
  v.SetName("RGB");
  v.SetDoAutoExpTiff(true);
  v.SetDoAutoExpBmp(true);
  v.SetChannel(rcRed, 0, "R");
  v.SetChannel(rcGreen, 1, "G");
  v.SetChannel(rcBlue, 2, "B");
  ASSERT_NE(v.AddDataToCatalog(catalog, 1, {}, nullptr, nullptr, ""), nullptr);
  EXPECT_EQ(TiffPages(folder + "20260101-120000_RGB RGB Image.ome.tif"), 3);
  EXPECT_TRUE(std::filesystem::exists(folder + "20260101-120000_RGB RGB Image.bmp"));
  v.SetChannel(rcMagenta, 3, "M");
  ASSERT_NE(v.AddDataToCatalog(catalog, 1, {}, nullptr, nullptr, ""), nullptr);
  // Magenta alone raises the page count from 3 to 6, although cyan and yellow are unused. The
  // first export has taken the plain name, so this one ends in _1.
  EXPECT_EQ(TiffPages(folder + "20260101-120000_RGB RGB Image_1.ome.tif"), 6);
  // Not stored at all when asked so.
  v.SetSaveResult(false);
  // Both export flags are still on; with saving off the call returns null all the same.
  EXPECT_EQ(v.AddDataToCatalog(catalog, 1, {}, nullptr, nullptr, ""), nullptr);
  ForgetVMRCatalog(catalog);
  SetCatalogWriting(false);
}

}  // namespace
}  // namespace vsk

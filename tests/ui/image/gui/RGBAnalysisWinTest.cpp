// The multi-channel intensity window under Qt Test, on the results that the live RGB view stores
// for a scan of the test stream: the layers of the present channels in channel order with their
// colours and pixels, the resolution estimate and its fallback, the scale limits, a result without
// channels, the section panel, the OME-TIFF export read back and the opening through the registry.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <QApplication>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/AnalysisSupport.h"
#include "data/VMRCatalog.h"
#include "data/VMRHistogrammerResult.h"
#include "data/VMRPixelatedValue.h"
#include "liveview/LiveRGBImage.h"
#include "tests/data/CatalogFixture.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/liveview/LiveImageTestSupport.h"
#include "ui/image/CalcPicResolutionFFT.h"
#include "ui/image/ImageFrames.h"
#include "ui/image/ImageLayer.h"
#include "ui/image/Representation.h"
#include "ui/image/SectionCurves.h"
#include "ui/image/gui/ImageViewer.h"
#include "ui/image/gui/RGBAnalysisWin.h"
#include "ui/image/gui/SectionPanel.h"

namespace vsk {
namespace {

// The live view's channels: a colour and the detector channel it shows.
struct TChannelUse {
  TRGBColor Color;
  // Index into the three detector channels that Scan records, so the tests use 0 to 2.
  int32_t Detector;
  const char* Name;
};

// Each test gets a fresh catalog, fills it through Scan or by hand, and passes a result to Open,
// which keeps the window in the fixture. Frame() dereferences that window unchecked and so is
// usable only after Open.
class RGBWindow : public test::CatalogFixture {
 protected:
  void SetUp() override {
    CatalogFixture::SetUp();
    SetCreatorSoftware("Veskaron", "2.1", 9077);
    Catalog = NewCatalog();
  }
  void TearDown() override {
    // The window was loaded from an object of this fixture's catalog, so it goes before the base
    // class tears down.
    Window.reset();
    CatalogFixture::TearDown();
  }
  // The result the live RGB view stores after one frame of a 12 × 8 scan, detector channel c
  // seeing (x + 2y + 3c) mod 7 + 1 photons in pixel (x, y).
  TVMRRGBResult* Scan(const std::vector<TChannelUse>& uses) {
    // The counts run from 1 to 7, so no pixel is dark. Pixel (5, 3) gets 11 % 7 + 1 = 5 photons in
    // channel 0 and 17 % 7 + 1 = 4 in channel 2; the step of 3 per channel makes the three
    // channels differ in every pixel.
    test::TChannelsRun run(12, 8, 3);
    EXPECT_TRUE(run.Frame([](int32_t x, int32_t y, int32_t c) { return (x + 2 * y + 3 * c) % 7 + 1; }));
    TLiveRGBImage view;
    view.SetName("Scan");
    for (const TChannelUse& u : uses) view.SetChannel(u.Color, u.Detector, u.Name);
    auto* result = dynamic_cast<TVMRRGBResult*>(view.AddDataToCatalog(Catalog, 1, {}, nullptr, nullptr, ""));
    // A non-fatal check, because ASSERT_NE returns without a value and does not compile in a
    // function that returns a pointer. A wrong result type therefore reaches the caller as null.
    EXPECT_NE(result, nullptr);
    return result;
  }
  TRGBAnalysisWin& Open(TVMRObject* result) {
    // A second Open destroys the window of the first, so references and representations taken from
    // the earlier one must not be used afterwards.
    Window = std::make_unique<TRGBAnalysisWin>();
    Window->show();
    EXPECT_TRUE(Window->LoadByVMR(result)) << Window->LastError();
    return *Window;
  }
  TImageFrame& Frame() const { return *Window->Frames()->IntegratedFrame(); }
  // Finds the view by its title, not by a fixed index. Null means there is no such view, which
  // callers assert against before they use it.
  static TRepresentation* View(TRGBAnalysisWin& w) {
    for (int32_t i = 0; i < w.ImageViewer()->NumRepresentations(); ++i)
      if (TRepresentation* r = w.ImageViewer()->GetRespresentation(i); r && r->Title() == "RGB") return r;
    return nullptr;
  }

  TVMRCatalog* Catalog = nullptr;
  std::unique_ptr<TRGBAnalysisWin> Window;
};

TEST_F(RGBWindow, RedAndBlueGiveTwoLayersInChannelOrderAndTheTwoPixelResolution) {
  // Blue is set before red on purpose: the layers must follow the channel order, red first, and
  // not the order of the SetChannel calls.
  TVMRRGBResult* result = Scan({{rcBlue, 2, "Blue ch"}, {rcRed, 0, "Red ch"}});
  TRGBAnalysisWin& w = Open(result);
  EXPECT_EQ(w.windowTitle(), "Multi-channel intensity image: Scan RGB Image [Measurement: Measurement]");
  ASSERT_EQ(Frame().Count(), 2);
  const struct {
    TVMRIntensityImage* Image;
    // The low byte is red, the high one blue: 0x0000FF is pure red and 0xFF0000 pure blue.
    TColor Color;
  } expected[] = {{result->RedImage(), 0x0000FF}, {result->BlueImage(), 0xFF0000}};
  for (int32_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    TImageLayer* layer = Frame().Items(k);
    TVMRIntensityImage* image = expected[k].Image;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(layer->Name(), image->Name());
    EXPECT_EQ(static_cast<TColor>(layer->Color()), expected[k].Color);
    EXPECT_EQ(layer->ImageLayerKind(), ilkIntensity);
    EXPECT_EQ(layer->AnaDispName(), "RGB");
    EXPECT_EQ(layer->DataUnit(), "count");
    EXPECT_TRUE(layer->IsInteger());
    EXPECT_EQ(layer->FrameNumber(), -1);
    ASSERT_EQ(layer->Width(), 12);
    // Both sizes are fatal checks because the loops index columns up to 11 and rows up to 7. Pixel
    // (5, 3), for example, is compared with value 3 * 12 + 5 = 41 of the image.
    ASSERT_EQ(layer->Height(), 8);
    // The pixel number runs along x first: [x][y] is value y * width + x.
    for (int32_t x : {0, 5, 11})
      for (int32_t y : {0, 3, 7})
        EXPECT_EQ(layer->Data()[static_cast<size_t>(x)][static_cast<size_t>(y)],
                  static_cast<float>(image->GetPPixelValue(int64_t{y} * 12 + x)))
            << x << "," << y;
  }
  // The detector channels differ, so the layers do.
  EXPECT_NE(Frame().Items(0)->Data(), Frame().Items(1)->Data());
  EXPECT_EQ(w.ImageData()->PixX(), 12);
  EXPECT_EQ(w.ImageData()->PixY(), 8);
  const double pixel = result->BlueImage()->PixelResolution();
  // With a pixel size of zero the two comparisons below would hold for any factor, so it is ruled
  // out first.
  EXPECT_GT(pixel, 0);
  // Two layers get the fixed value of two pixels; the estimate from the data is covered by the
  // test with three layers.
  EXPECT_DOUBLE_EQ(w.ResolX(), 2 * pixel);
  EXPECT_DOUBLE_EQ(w.ResolY(), 2 * pixel);
  TRepresentation* view = View(w);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->NumDataIndices(), 2);

  // The view mixes the two colours: pixels mostly red, mostly blue and both, no green.
  w.resize(700, 600);
  // Lets the new size reach the viewer before it is painted and grabbed.
  QCoreApplication::processEvents();
  w.ImageViewer()->DoPaint();
  const QImage shown = test::Grab(*w.ImageViewer()->View());
  test::SaveRender(test::Grab(w), "rgb_window");
  const QRect all = shown.rect();
  // Counts the grabbed pixels whose red, green and blue parts, each 0 to 255, satisfy the
  // predicate.
  auto count = [&](const std::function<bool(int, int, int)>& pred) {
    return test::CountPixelsIf(shown, all,
                               [&](TColor c) { return pred(GetRValue(c), GetGValue(c), GetBValue(c)); });
  };
  // The three conditions exclude each other: mostly red needs blue below 60, mostly blue needs red
  // below 60, and the mixture needs both above 150. All three keep green below 40, since no green
  // layer exists.
  EXPECT_GT(count([](int r, int g, int b) { return r > 150 && b < 60 && g < 40; }), 50);
  EXPECT_GT(count([](int r, int g, int b) { return b > 150 && r < 60 && g < 40; }), 50);
  EXPECT_GT(count([](int r, int g, int b) { return r > 150 && b > 150 && g < 40; }), 50);
}

TEST_F(RGBWindow, ThreeLayersGiveTheEstimateOfTheirSum) {
  TVMRRGBResult* result = Scan({{rcRed, 0, "R"}, {rcGreen, 1, "G"}, {rcBlue, 2, "B"}});
  TRGBAnalysisWin& w = Open(result);
  ASSERT_EQ(Frame().Count(), 3);
  // Indexed [x][y] like the layers, 12 columns of 8 rows. The photons planted in pixel (0, 0) are
  // 1, 4 and 7 for the three channels, 12 in the sum. Values are rounded because the matrix holds
  // whole counts.
  TInt64Matrix sum(12, std::vector<int64_t>(8, 0));
  for (TVMRIntensityImage* image : {result->RedImage(), result->GreenImage(), result->BlueImage()})
    for (int32_t x = 0; x < 12; ++x)
      for (int32_t y = 0; y < 8; ++y)
        sum[size_t(x)][size_t(y)] += std::llround(image->GetPPixelValue(y * 12 + x));
  TCalcPicResolutionFFT calculator;
  double rx = 0, ry = 0;
  // The calculator is run here on the same sum as a reference. Its results count pixels, so they
  // are multiplied by the pixel size before they are compared with the window's lengths.
  calculator.CalcResolution(fdX, sum, rx);
  calculator.CalcResolution(fdY, sum, ry);
  const double pixel = result->RedImage()->PixelResolution();
  EXPECT_DOUBLE_EQ(w.ResolX(), rx * pixel);
  EXPECT_DOUBLE_EQ(w.ResolY(), ry * pixel);
}

TEST_F(RGBWindow, AnEmptyScaleRangeGetsOneCountMoreAndNoChannelGivesAnEmptyImage) {
  auto* image = Catalog->NewObject<TVMRIntensityImage>();
  image->SetSize(4, 3, 1);
  // Minimum and maximum are equal, which leaves no range to spread the colours over; the window
  // must widen it from 5..5 to 5..6.
  image->SetScaleMin(5);
  image->SetScaleMax(5);
  auto* other = Catalog->NewObject<TVMRIntensityImage>();
  other->SetSize(4, 3, 1);
  // A usable range as the counterpart: 1..9 has to arrive unchanged.
  other->SetScaleMin(1);
  other->SetScaleMax(9);
  auto* result = Catalog->NewObject<TVMROnlineRGBResult>();
  // Magenta is set first, yet it is expected as layer 1, so the widened range is looked for at
  // data index 1.
  result->SetMagentaImage(image);
  result->SetCyanImage(other);
  TRGBAnalysisWin& w = Open(result);
  TRepresentation* view = View(w);
  ASSERT_NE(view, nullptr);
  // Fatal, because data index 1 and layer 1 are read below.
  ASSERT_EQ(view->NumDataIndices(), 2);
  // Cyan comes before magenta.
  EXPECT_EQ(static_cast<TColor>(Frame().Items(0)->Color()), 0xFFFF00u);
  EXPECT_EQ(static_cast<TColor>(Frame().Items(1)->Color()), 0xFF00FFu);
  EXPECT_DOUBLE_EQ(view->GetDataIndex(0).GetScaleMin(), 1);
  EXPECT_DOUBLE_EQ(view->GetDataIndex(0).GetScaleMax(), 9);
  EXPECT_DOUBLE_EQ(view->GetDataIndex(1).GetScaleMin(), 5);
  EXPECT_DOUBLE_EQ(view->GetDataIndex(1).GetScaleMax(), 6);

  // A result without channel images is still a successful load, as Open expects; it gives a frame
  // without layers and an image of 0 x 0.
  auto* empty = Catalog->NewObject<TVMRRGBResult>();
  empty->SetName("Nothing");
  TRGBAnalysisWin& e = Open(empty);
  EXPECT_EQ(Frame().Count(), 0);
  EXPECT_EQ(e.ImageData()->PixX(), 0);
  EXPECT_EQ(e.ImageData()->PixY(), 0);
  EXPECT_EQ(e.windowTitle(), "Multi-channel intensity image: Nothing [Measurement: Measurement]");

  // Loaded directly and not through Open, which expects success: a single intensity image is not a
  // multi-channel result.
  TRGBAnalysisWin wrong;
  EXPECT_FALSE(wrong.LoadByVMR(Catalog->NewObject<TVMRIntensityImage>()));
  EXPECT_FALSE(TRGBAnalysisWin::CanHandleThisType(nullptr));
}

TEST_F(RGBWindow, TheSectionPanelShowsForAnActiveSectionWithCurvesAndClosingNeverAsks) {
  TRGBAnalysisWin& w = Open(Scan({{rcRed, 0, "R"}, {rcBlue, 1, "B"}}));
  TCurvesData curves;
  curves.SectionActive = true;
  curves.Curves.resize(1);
  curves.Curves[0].CurveName = "R";
  curves.Curves[0].X = {0, 1, 2};
  curves.Curves[0].Y = {1, 3, 1};
  // The order matters, as all cases run on one window: the last shows that the panel returns after
  // it was hidden.
  const struct {
    const char* Name;
    bool Active;
    size_t Count;
    bool Shown;
  } cases[] = {{"active with a curve", true, 1, true},
               {"without curves", true, 0, false},
               {"inactive", false, 1, false},
               {"active again", true, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TCurvesData d = curves;
    d.SectionActive = c.Active;
    // Shrinking to 0 removes the curve while the section stays active; each case works on its own
    // copy of the data.
    d.Curves.resize(c.Count);
    w.ViewSection(d);
    EXPECT_EQ(w.PnlSec()->isVisible(), c.Shown);
    // The panel receives the mean of both resolutions, also in the cases that leave it hidden.
    EXPECT_DOUBLE_EQ(w.SectionPanel()->Resolution(), (w.ResolX() + w.ResolY()) / 2);
  }
  // The window counts as changed, so the close below is one at which a question about saving would
  // be due.
  EXPECT_TRUE(w.IsChanged());
  // Closed without a question, the window frees itself.
  QPointer<TRGBAnalysisWin> guard(Window.release());
  // The fixture has given up ownership before this, because the window deletes itself on closing;
  // a pointer still held would delete it a second time at tear-down.
  EXPECT_TRUE(guard->close());
  // No event loop runs here, so the deferred deletion is delivered by hand before the guard is
  // read.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
}

TEST_F(RGBWindow, TheOMETiffExportHoldsTheLayersAndReadsBack) {
  TRGBAnalysisWin& w = Open(Scan({{rcRed, 0, "R"}, {rcBlue, 1, "B"}}));
  const std::string file = Folder.File("rgb.ome.tif");
  // The handler takes no path, so the file name has to be set before it is called.
  w.ImageViewer()->SetExportFileName(file);
  ASSERT_TRUE(w.ImageViewer()->OnExportOMETiff());
  w.ImageViewer()->OnExportOMETiff()(w.ImageViewer());
  TIFF* tif = TIFFOpen(file.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  int32_t page = 0;
  do {
    // Each page is compared with the layer of the same index, so a third page must stop the test
    // before Items is asked for a layer that does not exist.
    ASSERT_LT(page, 2);
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, format = SAMPLEFORMAT_UINT;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    // The defaulted getter supplies unsigned integers when the file carries no sample format tag.
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    EXPECT_EQ(width, 12u);
    EXPECT_EQ(height, 8u);
    std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tif)));
    const TImageLayer* layer = Frame().Items(page);
    for (uint32_t y = 0; y < height; ++y) {
      ASSERT_EQ(TIFFReadScanline(tif, row.data(), y), 1);
      for (uint32_t x = 0; x < width; ++x) {
        double v = 0;
        // The comparison does not depend on the sample type chosen by the export: the row's bytes
        // are read as 32-bit float, 32-bit, 16-bit or 8-bit unsigned values, as the tags say.
        if (bits == 32 && format == SAMPLEFORMAT_IEEEFP)
          v = reinterpret_cast<const float*>(row.data())[x];
        else if (bits == 32)
          v = reinterpret_cast<const uint32_t*>(row.data())[x];
        else if (bits == 16)
          v = reinterpret_cast<const uint16_t*>(row.data())[x];
        else
          v = row[x];
        // The file is stored row by row, the layer column by column, hence [x][y] within a loop
        // over rows.
        EXPECT_EQ(v, layer->Data()[x][y]) << page << ": " << x << "," << y;
      }
    }
    ++page;
  } while (TIFFReadDirectory(tif) == 1);
  TIFFClose(tif);
  EXPECT_EQ(page, 2);
}

TEST_F(RGBWindow, TheRegistryOpensOnlineAndStoredResults) {
  // Starts from empty registries, so that the window registered next is the only candidate for the
  // result.
  FreeAnalysisRegistries();
  RegisterRGBAnalysisWindow();
  TVMRRGBResult* result = Scan({{rcGreen, 0, "G"}});
  EXPECT_TRUE(TRGBAnalysisWin::CanHandleThisType(result));
  EXPECT_TRUE(TRGBAnalysisWin::CanHandleThisType(Catalog->NewObject<TVMRRGBResult>()));
  // Zero means that a window was started; otherwise the error text explains the refusal.
  ASSERT_EQ(StartAnalysisViaVMRResult(result), 0) << AnalysisStartError();
  TRGBAnalysisWin* opened = nullptr;
  // The start hands back no window, so it is searched among the visible top-level ones.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* win = qobject_cast<TRGBAnalysisWin*>(w); win && win->isVisible()) opened = win;
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->Frames()->IntegratedFrame()->Count(), 1);
  // This window is not held by the fixture, so the test deletes it itself, before the catalog is
  // torn down.
  delete opened;
  FreeAnalysisRegistries();
}

}  // namespace
}  // namespace vsk

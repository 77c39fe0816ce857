// The live fast-FLIM image of a whole FLIM scan on the simulated instrument: a 256 × 256 galvo
// scan on DAQmxSim over a planted sample of a fast and a slow dye, the Zentavosk driver on Zvlib
// and the simulated unit, the measurement's per-pixel writer. While the scan runs the view draws
// its frames and icons; at the end the stand-in measurement entry stores the view's data.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>

#include "data/VMRCatalog.h"
#include "data/VMRFRETResult.h"
#include "devices/ScannerTovasel.h"
#include "engine/CountRateAnalysis.h"
#include "engine/SDVRLoader.h"
#include "engine/SDVRWriterAnalysis.h"
#include "foundation/ColorSchemes.h"
#include "foundation/draw/CanvasHelpers.h"
#include "libs/simbench/SimBench.h"
#include "liveview/FLIMPreviewPainter.h"
#include "liveview/LiveFastFLIMImage.h"
#include "liveview/LiveLTFRETImage.h"
#include "liveview/StandInMeasEntry.h"
#include "tests/devices/SimulatedDAQmx.h"
#include "tests/foundation/RecordingFeed.h"
#include "tests/liveview/BenchScanFixture.h"
#include "tests/liveview/LiveViewTestSupport.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

class FastFLIMBenchRun : public test::BenchScanFixture {
 protected:
  FastFLIMBenchRun() { InstallSDVRWriter(); }

  void SetUp() override {
    BenchScanFixture::SetUp();
    const char* sample =
        "[bench]\nirf_fwhm_ps = 150\nirf_offset_ns = 1.5\n"
        "[species fast]\nbrightness_cps = 3e6\ndecay = 1.0\n"
        "[species slow]\nbrightness_cps = 1.5e6\ndecay = 3.5\n"
        "[region left]\nshape = rect -100 -100 0 100\nspecies = fast\n"
        "[region right]\nshape = rect 0 -100 100 100\nspecies = slow\n";
    StartBench("5", sample);
    SetCatalogWriting(true);
  }
  void TearDown() override {
    SetCatalogWriting(false);
    SetLiveMeasurement(nullptr);
    SetLiveScanner(nullptr);
    SetLiveCountRate(nullptr);
    InstallSDVRWriter();
    Scanner.Disconnect();
    BenchScanFixture::TearDown();
  }

  // A 256 × 256 scan of the planted sample through the per-pixel writer with one fast analysis of
  // every channel; the view draws its frames and icons while it runs and once more at the end,
  // and `AtEnd` checks it with the measurement still current.
  void Scan(TImageLive& view,
            const std::function<void(TMeasurement&, TSDVRWriterAnalysis*, QImage&)>& AtEnd) {
    TScanParameter& p = Scanner.ScanParameter();
    p.StartPoint = Set3DPoint(-10e-6f, -10e-6f, 1e-6f);
    p.FastAxis = aiX;
    p.SlowAxis = aiY;
    p.FastPixels = p.SlowPixels = 256;
    p.FastLength = p.SlowLength = 20e-6f;
    p.TimePerPixel = 5e-6f;
    // Bright dyes: the colours of a pixel are scaled to the brightest ones, and the Poisson spread
    // of a few photons per pixel would leave most pixels dark.
    p.NumberOfFrames = 1;
    ASSERT_TRUE(Dev.Connect(0, T3)) << Dev.LastError();
    ASSERT_TRUE(Dev.SetValue(dpAcqTime, 60000));
    // The fast analysis of the view, as the imaging frame sets it up before the run: every
    // detector channel, frames summed.
    SetSDVRWriterCreator([base = SDVRWriterAnalysisCreator()](const TSDVRWriterSetup& setup) {
      std::unique_ptr<TBlockAnalysis> w = base(setup);
      auto* writer = static_cast<TSDVRWriterAnalysis*>(w.get());
      const int32_t fast = writer->AddFastAnalysis();
      for (size_t c = 0; c < 8; ++c) writer->FastAnalysis()[static_cast<size_t>(fast)].Channels.set(c);
      return w;
    });
    TMeasurement m;
    m.SetTCSPC(&Dev);
    m.SetScanner(&Scanner);
    m.SetMeasMode(mmImage);
    m.SetWriteSDVR(true);
    m.SetSDVRFilename(Folder.File("RawImage.sdvr"));
    m.SetSDVRBinWidths(std::vector<int32_t>(128, 40));
    auto* rates = m.AddAnalysis(std::make_unique<TCountRateAnalysis>());
    ASSERT_TRUE(m.PrepareMeasurement()) << m.LastError();
    auto* writer = dynamic_cast<TSDVRWriterAnalysis*>(m.SDVRWriter());
    ASSERT_NE(writer, nullptr);
    SetLiveMeasurement(&m);
    SetLiveScanner(&Scanner);
    SetLiveCountRate(rates);
    ASSERT_TRUE(m.StartMeasurement()) << m.LastError();
    ASSERT_EQ(writer->GetFastAnalysis(), 1);
    view.Restart();
    // While it runs: main frames 100 ms apart, an icon now and then.
    QImage frame(500, 560, QImage::Format_RGB32), icon(300, 300, QImage::Format_RGB32);
    int frames = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (m.IsMeasurementRunning()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      {
        QPainter pf(&frame);
        view.RedrawMain(pf, frame.rect());
        QPainter pi(&icon);
        QRect r = icon.rect();
        view.RedrawIcon(pi, r);
      }
      ++frames;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    m.StopMeasurement();
    EXPECT_EQ(m.LastError(), "");
    EXPECT_GE(frames, 2);
    {
      QPainter pf(&frame);
      view.RedrawMain(pf, frame.rect());
    }
    AtEnd(m, writer, frame);
    SetLiveMeasurement(nullptr);
  }
};

// Samples every fourth pixel inside the rectangle: how many are coloured and not dark.
int ColouredSamples(const QImage& frame, const QRect& img) {
  int coloured = 0;
  for (int y = img.top() + 2; y < img.bottom() - 2; y += 4)
    for (int x = img.left() + 2; x < img.right() - 2; x += 4) {
      const QColor c = frame.pixelColor(x, y);
      coloured += c.saturation() > 60 && c.value() > 40;
    }
  return coloured;
}

double MeanOf(const TFLTImage& img, const TIntImage& counts, int32_t x0, int32_t x1) {
  double sum = 0, n = 0;
  for (int32_t x = x0; x < x1; ++x)
    for (size_t y = 0; y < img[static_cast<size_t>(x)].size(); ++y)
      if (counts[static_cast<size_t>(x)][y] >= 2) sum += img[static_cast<size_t>(x)][y], n += 1;
  return n > 0 ? sum / n : 0;
}

TEST_F(FastFLIMBenchRun, TheViewShowsTheScanAndStoresItsImages) {
  const std::string measFolder = Folder.File("20260101-120000") + "/";
  test::RecordingFeed feed;
  TLiveFastFLIMImage view;
  view.SetName("FLIM");
  view.SetDoAutoExpBmp(true);
  view.SetDoAutoExpTiff(true);
  view.SetFastAnalysisIdx(0);
  TStandInMeasEntry entry;
  entry.Tags["StagePosX"] = 1.5;
  Scan(view, [&](TMeasurement&, TSDVRWriterAnalysis* writer, QImage& frame) {
    if (const char* dir = std::getenv("VSK_SAVE_RENDERS"))
      frame.save(QString(dir) + "/liveview_fastflim.png");
    // Counts in both regions, and the slow dye's half arrives later on average.
    TIntImage counts;
    TFLTImage bins;
    TImageProps props;
    writer->GetImages(-1, counts, bins, props);
    ASSERT_EQ(props.PixX, 256);
    int64_t total = 0;
    for (const auto& c : counts)
      for (int64_t n : c) total += n;
    EXPECT_GT(total, 256 * 256);
    EXPECT_GT(MeanOf(bins, counts, 140, 248), MeanOf(bins, counts, 8, 116) + 5);
    const TImageMinMax l = view.MainLimits();
    EXPECT_GT(l.MaxC, 0);
    EXPECT_LT(l.MinFLT, l.MaxFLT);
    // The picture is not the empty one: the coloured image fills its rectangle.
    const QRect img = view.ImageRectNow();
    EXPECT_GT(ColouredSamples(frame, img), 100);

    // The end: the entry stores the view's data.
    TVMRCatalog* catalog = NewVMRCatalog(measFolder);
    ASSERT_NE(catalog, nullptr);
    TVMRObject* result = entry.FillMeasEntry(catalog, {&view}, {}, nullptr, nullptr, "");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->Name(), "FLIM Online FastFLIM");
    EXPECT_EQ(view.MeasEntrySaveIdx(), 0);
    ASSERT_EQ(entry.Entries.size(), 1u);
    std::set<std::string> names;
    for (int32_t i = 0; i < catalog->Count(); ++i)
      if (TVMRObject* o = catalog->CatEntry(i)->Link()) names.insert(o->Name());
    EXPECT_TRUE(names.count("Intensity"));
    EXPECT_TRUE(names.count("Fast Lifetime"));
    EXPECT_TRUE(names.count("FLIM Online FastFLIM"));
    EXPECT_TRUE(std::filesystem::exists(measFolder + "index.png"));
    EXPECT_TRUE(std::filesystem::exists(measFolder + "20260101-120000_FLIM Online FastFLIM.bmp"));
    EXPECT_TRUE(std::filesystem::exists(measFolder + "20260101-120000_FLIM Online FastFLIM.ome.tif"));
    ForgetVMRCatalog(catalog);
  });
}

// The preview the per-pixel file stores, with the program's painter installed: the planted
// sample in the lifetime colours of the live image (without it the preview is grey), the fast
// dye's half in another colour than the slow one's, and black beside the image.
TEST_F(FastFLIMBenchRun, TheStoredPreviewShowsTheLifetimeColours) {
  InstallFLIMPreviewPainter();
  struct TDefaultPainter {
    ~TDefaultPainter() { SetFLIMBitmapPainter(nullptr); }
  } restore;
  TLiveFastFLIMImage view;
  view.SetFastAnalysisIdx(0);
  Scan(view, [](TMeasurement&, TSDVRWriterAnalysis*, QImage&) {});
  TSDVRLoader loader(Folder.File("RawImage.sdvr"));
  ASSERT_TRUE(loader.IsValidFile()) << loader.LastErrorMessage();
  const TBitmap32* preview = loader.GetPreviewBitmap();
  ASSERT_NE(preview, nullptr);
  ASSERT_EQ(preview->Width(), 128);
  // The square image fills 127 × 127 pixels: the fast dye left of the middle, the slow one right.
  struct THalf {
    int Coloured = 0, Samples = 0;
    double HueX = 0, HueY = 0;  // the mean hue as a direction
  };
  auto half = [&](int x0, int x1) {
    THalf h;
    for (int y = 8; y < 120; y += 4)
      for (int x = x0; x < x1; x += 4) {
        const QColor c = QColor::fromRgb(preview->Pixel(x, y));
        ++h.Samples;
        if (c.saturation() <= 60 || c.value() <= 40) continue;
        ++h.Coloured;
        h.HueX += std::cos(c.hueF() * 2 * M_PI);
        h.HueY += std::sin(c.hueF() * 2 * M_PI);
      }
    return h;
  };
  const THalf fast = half(8, 56), slow = half(72, 120);
  EXPECT_GT(fast.Coloured, fast.Samples / 2) << fast.Coloured << " of " << fast.Samples;
  EXPECT_GT(slow.Coloured, slow.Samples / 2) << slow.Coloured << " of " << slow.Samples;
  // The colours follow the lifetimes: on the preview's lifetime scale (the rainbow of the colour
  // table, from the shortest lifetime of its well counted pixels to the longest) the fast dye's
  // colour (1.0 ns) lies towards the short end, the slow one's (3.5 ns) towards the long end,
  // and the two a good part of the scale apart.
  const auto apart = [](double A, double B) { return std::abs(std::remainder(A - B, 360.0)); };
  const auto scalePlace = [&](const THalf& h) {
    const double hue = std::atan2(h.HueY, h.HueX) * 180 / M_PI;
    size_t best = 0;
    for (size_t i = 1; i < Colors().size(); ++i)
      if (apart(ToQColor(Colors()[i]).hueF() * 360, hue) < apart(ToQColor(Colors()[best]).hueF() * 360, hue))
        best = i;
    return static_cast<int>(best);
  };
  const int fastPlace = scalePlace(fast), slowPlace = scalePlace(slow);
  std::cout << "[ FIGURES  ] the dyes' places on the lifetime scale of 256: fast " << fastPlace << ", slow "
            << slowPlace << "\n";
  EXPECT_LT(fastPlace + 64, slowPlace)
      << "places on the scale of 256: the fast dye's " << fastPlace << ", the slow dye's " << slowPlace;
  EXPECT_EQ(preview->Pixel(127, 10) & 0xFFFFFFu, 0u);
  EXPECT_EQ(preview->Pixel(10, 127) & 0xFFFFFFu, 0u);
}

// The lifetime-FRET image of the same scan, with the slow dye as the donor alone: the fast dye's
// half shows a high efficiency, the slow one's about none.
TEST_F(FastFLIMBenchRun, TheLifetimeFRETViewShowsAndStoresTheEfficiency) {
  const std::string measFolder = Folder.File("20260101-130000") + "/";
  TLiveLTFRETImage view;
  view.SetFastAnalysisIdx(0);
  view.SetDonorOnlyLT(3.5e-9);
  view.SetDoAutoExpTiff(true);
  Scan(view, [&](TMeasurement&, TSDVRWriterAnalysis*, QImage& frame) {
    if (const char* dir = std::getenv("VSK_SAVE_RENDERS")) frame.save(QString(dir) + "/liveview_ltfret.png");
    ASSERT_GT(view.DLT(), 0);
    const TImageMinMax l = view.MainLimits();
    EXPECT_EQ(l.MinFLT, 0);
    EXPECT_EQ(l.MaxFLT, 1);
    const QRect img = view.ImageRectNow();
    EXPECT_GT(ColouredSamples(frame, img), 100);

    TVMRCatalog* catalog = NewVMRCatalog(measFolder);
    ASSERT_NE(catalog, nullptr);
    TStandInMeasEntry entry;
    TVMRObject* result = entry.FillMeasEntry(catalog, {&view}, {}, nullptr, nullptr, "");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->Name(), "LT FRET OnlineFRETEff");
    auto* eff = static_cast<TVMROnlineFRETImg*>(result)->GetLTFRET();
    ASSERT_NE(eff, nullptr);
    TDoubleImage e;
    ASSERT_TRUE(eff->GetFrame(e, 0));
    TInt64Image counts;
    ASSERT_TRUE(static_cast<TVMROnlineFRETImg*>(result)->GetIntensity()->GetFrame(counts, 0));
    auto mean = [&](int32_t x0, int32_t x1) {
      double sum = 0, n = 0;
      for (int32_t x = x0; x < x1; ++x)
        for (size_t y = 0; y < e[static_cast<size_t>(x)].size(); ++y)
          if (counts[static_cast<size_t>(x)][y] >= 2) sum += e[static_cast<size_t>(x)][y], n += 1;
      return n > 0 ? sum / n : 0;
    };
    const double fast = mean(8, 116), slow = mean(140, 248);
    EXPECT_GT(fast, slow + 0.2) << fast << " " << slow;
    EXPECT_LT(slow, 0.35);
    EXPECT_TRUE(std::filesystem::exists(measFolder + "index.png"));
    EXPECT_TRUE(std::filesystem::exists(measFolder + "20260101-130000_LT FRET OnlineFRETEff.ome.tif"));
    ForgetVMRCatalog(catalog);
  });
}

}  // namespace
}  // namespace vsk

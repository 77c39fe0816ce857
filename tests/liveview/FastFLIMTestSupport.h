#pragma once
// A per-pixel writer without file fed with crafted images, as the current measurement of a test:
// one frame per call, each pixel with the photons and decay time a function gives it.

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "engine/SDVRWriterAnalysis.h"
#include "tests/engine/ImageStream.h"
#include "tests/engine/SyntheticTCSPC.h"
#include "tests/liveview/LiveViewTestSupport.h"

namespace vsk::test {

struct TPixelPhotons {
  int32_t Count = 0;
  uint32_t DTime = 0;
};
using TPixelFn = std::function<TPixelPhotons(int32_t x, int32_t y)>;
// A pixel's photons at several decay times, in this order.
using TPixelDecayFn = std::function<std::vector<TPixelPhotons>(int32_t x, int32_t y)>;

// A writer without file of PixX x PixY pixels of 0.1 µm, sync periods of 100 ns, the markers on
// inputs 1, 2 and 3, on the manual clock.
inline std::unique_ptr<TSDVRWriterAnalysis> NewTestWriter(int32_t PixX, int32_t PixY) {
  auto w = std::make_unique<TSDVRWriterAnalysis>(std::string(), 2);
  w->SetTickSource(&ManualTick);
  w->SetHeaderValue("ImgHdr_PixX", -1, htInt8, int64_t{PixX});
  w->SetHeaderValue("ImgHdr_PixY", -1, htInt8, int64_t{PixY});
  w->SetHeaderValue("ImgHdr_LineStart", -1, htInt8, int64_t{1});
  w->SetHeaderValue("ImgHdr_LineStop", -1, htInt8, int64_t{2});
  w->SetHeaderValue("ImgHdr_Frame", -1, htInt8, int64_t{3});
  w->SetHeaderValue("ImgHdr_PixResol", -1, htFloat8, 0.1);
  w->SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, 1e-7);
  return w;
}

class TFastFLIMRun {
 public:
  // PixelSyncs sync periods of 100 ns per pixel, the markers on inputs 1, 2 and 3.
  // SumFrames false: the fast analysis shows the latest frame only.
  TFastFLIMRun(int32_t PixX, int32_t PixY, int32_t PixelSyncs = 16, bool SumFrames = true)
      : FPixX(PixX), FPixY(PixY), FSyncs(PixelSyncs) {
    W = NewTestWriter(PixX, PixY);
    Fast = W->AddFastAnalysis();
    W->FastAnalysis()[static_cast<size_t>(Fast)].Channels.set(0);
    W->FastAnalysis()[static_cast<size_t>(Fast)].AnalysisChannelIdx = 0;
    W->FastAnalysis()[static_cast<size_t>(Fast)].SumFrames = SumFrames;
    Dev.Connect(0, T3);
    M.SetTCSPC(&Dev);
    M.SetSDVRWriter(W.get());
    SetLiveMeasurement(&M);
  }
  ~TFastFLIMRun() {
    SetLiveMeasurement(nullptr);
    if (FPrepared) W->FinishRecording(srEnded);
  }
  void Prepare() {
    if (!FPrepared) W->PrepareRecording();
    FPrepared = true;
  }
  // One frame with its frame marker; waits until the sorters stored it.
  bool Frame(const TPixelFn& Pixel) {
    return Frame(TPixelDecayFn([&](int32_t x, int32_t y) { return std::vector<TPixelPhotons>{Pixel(x, y)}; }));
  }
  bool Frame(const TPixelDecayFn& Pixel) {
    Prepare();
    std::vector<uint32_t> r;
    TT3Encoder e(r);
    uint64_t& t = FTime;
    for (int32_t y = 0; y < FPixY; ++y) {
      e.Marker(t, 1);
      for (int32_t x = 0; x < FPixX; ++x) {
        int32_t k = 0;
        for (const TPixelPhotons& p : Pixel(x, y)) {
          for (int32_t i = 0; i < p.Count; ++i, ++k)
            e.Photon(t + static_cast<uint64_t>(x) * FSyncs + 1 + k, 0, p.DTime);
          FTotal += p.Count;
          FBinSum += p.Count * std::min<int64_t>(int64_t{p.DTime} + 1, 128);
        }
      }
      t += static_cast<uint64_t>(FPixX) * FSyncs;
      e.Marker(t, 2);
      if (y + 1 == FPixY) e.Marker(t + 10, 4);
      t += 40;
    }
    TMemBlock block{static_cast<int32_t>(r.size()), 0, r.data()};
    const bool ok = W->GotBlock(&block);
    // The last line of a frame is always handed to the sorters: wait until they stored it all,
    // the counts and the decay bins (each of the default bins is one time bin wide).
    return ok && WaitFor([&] { return Total() == FTotal && BinSum() == FBinSum; });
  }

  int64_t Total() const {
    TIntImage counts;
    TImageProps props;
    W->GetIntImage(Fast, counts, props);
    int64_t n = 0;
    for (const auto& column : counts)
      for (int64_t c : column) n += c;
    return n;
  }

  // Freed in the reverse order: the measurement first, then the writer, then the device.
  TSyntheticTCSPC Dev{1 << 12};
  std::unique_ptr<TSDVRWriterAnalysis> W;
  // The sum of the photons' bin ends over the image.
  int64_t BinSum() const {
    TIntImage counts;
    TFLTImage bins;
    TImageProps props;
    W->GetImages(Fast, counts, bins, props);
    double n = 0;
    for (size_t x = 0; x < counts.size(); ++x)
      for (size_t y = 0; y < counts[x].size(); ++y) n += counts[x][y] >= 2 ? bins[x][y] * counts[x][y] : bins[x][y];
    return std::llround(n);
  }

  TMeasurement M;
  int32_t Fast = -1;

 private:
  int32_t FPixX, FPixY, FSyncs;
  uint64_t FTime = 100;
  int64_t FTotal = 0;
  int64_t FBinSum = 0;
  bool FPrepared = false;
};

inline QImage RenderMain(TLiveViewBase& v, QSize size = QSize(400, 400)) {
  QImage img(size, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  v.RedrawMain(p, QRect(QPoint(0, 0), size));
  return img;
}

}  // namespace vsk::test

// The line preview on a photon stream, and the histogram views of an image.
//
// BM_LinePreviewRecords: blocks of T3 records of a line scan (lines of about 8,200 photons over
// four detectors between their markers) decoded by the line preview with two channel selections,
// photons per second (goal >= 10 M/s, so that the FIFO never fills at that rate). The reference
// in the same run is BM_RecordDecodeReference: the same blocks through the plain record
// analysis, which decodes and counts every record and nothing more.
//
// BM_HistoView512/<view>: one main redraw of each histogram view (0 lifetime, 1 lifetime FRET,
// 2 anisotropy, 3 intensity FRET) on a 512 x 512 image of the per-pixel writer, into an 800 x 600
// picture: redraws per second (goal >= 20 each). The reference in the same run is
// BM_ImageCopy512Reference: the plain copy of the writer's two 512 x 512 images that every
// redraw makes first.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <memory>
#include <vector>

#include "bench/BenchMain.h"
#include "bench/engine/BenchRun.h"
#include "engine/CountRateAnalysis.h"
#include "engine/Measurement.h"
#include "engine/SDVRWriterAnalysis.h"
#include "liveview/LinePreviewAnalysis.h"
#include "liveview/LiveAnisoFRETHisto.h"
#include "liveview/LiveContext.h"
#include "liveview/LiveImageHistograms.h"
#include "tests/engine/ImageStream.h"
#include "tests/engine/SyntheticTCSPC.h"

namespace {

using namespace vsk;

constexpr uint32_t kLinePhotons = 8192;

// 256 lines of photons on four detectors, one sync period apart, between a line start (input 1)
// and a line stop (input 2); the records end on a whole overflow period so that they repeat.
std::vector<uint32_t> LineScanRecords(int64_t& Photons) {
  std::vector<uint32_t> r;
  test::TT3Encoder e(r);
  uint64_t t = 0;
  Photons = 0;
  for (uint32_t line = 0; line < 256; ++line) {
    e.Marker(t, 1);
    for (uint32_t i = 0; i < kLinePhotons; ++i, ++Photons) e.Photon(++t, i & 3, (i * 7919u) & 0x3FFF);
    e.Marker(++t, 2);
    t += 200;
  }
  e.EndPeriod(t);
  return r;
}

// The records decoded by the analysis block after block, photons per second.
void DecodeBlocks(benchmark::State& state, TRecordAnalysis& A) {
  int64_t photons = 0;
  std::vector<uint32_t> records = LineScanRecords(photons);
  TMemBlock block{static_cast<int32_t>(records.size()), 0, records.data()};
  A.PrepareRecording();
  for (auto _ : state) A.GotBlock(&block);
  A.FinishRecording(srEnded);
  state.SetItemsProcessed(state.iterations() * photons);
  state.counters["photons/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * photons), benchmark::Counter::kIsRate);
  state.counters["load"] = bench::LoadAverage();
}

void BM_LinePreviewRecords(benchmark::State& state) {
  TLinePreviewAnalysis a;
  a.SetHeaderValue("ImgHdr_LineStart", -1, htInt8, int64_t{1});
  a.SetHeaderValue("ImgHdr_LineStop", -1, htInt8, int64_t{2});
  a.SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, 1e-7);
  TChannelSet all, one;
  for (size_t c = 1; c <= 4; ++c) all.set(c);
  one.set(1);
  a.AddFastLineAnalysis(all, 1);
  a.AddFastLineAnalysis(one, 2);
  DecodeBlocks(state, a);
}
BENCHMARK(BM_LinePreviewRecords)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Reference: the same records decoded and counted by the plain record analysis.
void BM_RecordDecodeReference(benchmark::State& state) {
  TRecordAnalysis a;
  DecodeBlocks(state, a);
}
BENCHMARK(BM_RecordDecodeReference)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// A writer without file holding one frame of 512 x 512 pixels of two detectors; fast analysis
// 0 counts both, 1 detector 0 and 2 detector 1.
std::unique_ptr<TSDVRWriterAnalysis> FilledWriter() {
  auto w = std::make_unique<TSDVRWriterAnalysis>(std::string(), 0);
  w->SetHeaderValue("ImgHdr_PixX", -1, htInt8, int64_t{512});
  w->SetHeaderValue("ImgHdr_PixY", -1, htInt8, int64_t{512});
  w->SetHeaderValue("ImgHdr_LineStart", -1, htInt8, int64_t{1});
  w->SetHeaderValue("ImgHdr_LineStop", -1, htInt8, int64_t{2});
  w->SetHeaderValue("ImgHdr_Frame", -1, htInt8, int64_t{3});
  w->SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, 1e-7);
  for (std::vector<size_t> channels : {std::vector<size_t>{0, 1}, {0}, {1}}) {
    const int32_t fast = w->AddFastAnalysis();
    for (size_t c : channels) w->FastAnalysis()[static_cast<size_t>(fast)].Channels.set(c);
  }
  w->PrepareRecording();
  test::TImageScan scan;
  scan.PixX = scan.PixY = 512;
  scan.MaxPhotonsPerPixel = 6;
  scan.DTimes = 2000;
  test::TImageStream s = test::MakeImageStream(scan);
  TMemBlock block{static_cast<int32_t>(s.Records.size()), 0, s.Records.data()};
  w->GotBlock(&block);
  w->FinishRecording(srEnded);
  return w;
}

void BM_HistoView512(benchmark::State& state) {
  auto w = FilledWriter();
  test::TSyntheticTCSPC dev;
  dev.Connect(0, T3);
  TMeasurement m;
  m.SetTCSPC(&dev);
  m.SetSDVRWriter(w.get());
  SetLiveMeasurement(&m);
  SetLiveTCSPC(&dev);
  TCountRateAnalysis crm;
  crm.SetHeaderValue("MeasDesc_Resolution", -1, htFloat8, 5e-12);
  crm.SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, 1e-7);
  crm.PrepareRecording();
  std::vector<uint32_t> r;
  test::TT3Encoder e(r);
  e.Photon(10, 5, 2000);
  TMemBlock block{static_cast<int32_t>(r.size()), 0, r.data()};
  crm.GotBlock(&block);

  std::unique_ptr<TLiveViewBase> view;
  switch (state.range(0)) {
    case 0: {
      auto v = std::make_unique<TImgHistoLiveView>();
      v->SetSDVRWriter(w.get());
      v->SetCountRateMeter(&crm);
      v->SetFastAnalysisIdx(0);
      view = std::move(v);
      break;
    }
    case 1: {
      auto v = std::make_unique<TLTFRETHistoLiveView>();
      v->FastAnalysisIdx = 0;
      v->Restart();
      v->SetDonorOnlyLT(3e-9);
      view = std::move(v);
      break;
    }
    case 2: {
      auto v = std::make_unique<TLiveViewAniso>();
      v->SetSDVRWriter(w.get());
      v->SetIndexPara(1);
      v->SetIndexPerp(2);
      view = std::move(v);
      break;
    }
    default: {
      auto v = std::make_unique<TLiveViewFRET>();
      v->SetSDVRWriter(w.get());
      v->SetIdxDD(1);
      v->SetIdxAD(2);
      view = std::move(v);
      break;
    }
  }
  view->Restart();
  QImage picture(800, 600, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter p(&picture);
    view->RedrawMain(p, picture.rect());
  }
  view.reset();
  SetLiveTCSPC(nullptr);
  SetLiveMeasurement(nullptr);
  crm.FinishRecording(srEnded);
  state.counters["redraws/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["load"] = bench::LoadAverage();
}
BENCHMARK(BM_HistoView512)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Reference: the writer's count and lifetime images copied out, as every redraw does first.
void BM_ImageCopy512Reference(benchmark::State& state) {
  auto w = FilledWriter();
  TIntImage counts;
  TFLTImage lifetimes;
  TImageProps props;
  for (auto _ : state) {
    w->GetImages(0, counts, lifetimes, props);
    benchmark::DoNotOptimize(counts.data());
  }
  state.counters["redraws/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImageCopy512Reference)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

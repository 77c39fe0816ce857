#pragma once
// A per-pixel writer without file with one fast analysis per detector channel, as the current
// measurement of a test: one frame per call, each pixel of each channel with the photons a
// function gives it. What the live images computed from several channels are tested on.

#include <functional>
#include <memory>

#include "data/VMRCatalog.h"
#include "engine/SDVRWriterAnalysis.h"
#include "tests/engine/ImageStream.h"
#include "tests/engine/SyntheticTCSPC.h"
#include "tests/liveview/FastFLIMTestSupport.h"

namespace vsk::test {

// Photons of channel `ch` in pixel (x, y).
using TChannelFn = std::function<int32_t(int32_t x, int32_t y, int32_t ch)>;

class TChannelsRun {
 public:
  TChannelsRun(int32_t PixX, int32_t PixY, int32_t Channels) : FPixX(PixX), FPixY(PixY), FChannels(Channels) {
    W = NewTestWriter(PixX, PixY);
    for (int32_t c = 0; c < Channels; ++c) {
      const int32_t i = W->AddFastAnalysis();
      W->FastAnalysis()[static_cast<size_t>(i)].Channels.set(static_cast<size_t>(c));
      W->FastAnalysis()[static_cast<size_t>(i)].AnalysisChannelIdx = c;
    }
    Dev.Connect(0, T3);
    M.SetTCSPC(&Dev);
    M.SetSDVRWriter(W.get());
    SetLiveMeasurement(&M);
  }
  ~TChannelsRun() {
    SetLiveMeasurement(nullptr);
    if (FPrepared) W->FinishRecording(srEnded);
  }
  // One frame; waits until the sorters stored every photon of it.
  bool Frame(const TChannelFn& Photons) {
    if (!FPrepared) W->PrepareRecording();
    FPrepared = true;
    std::vector<uint32_t> r;
    TT3Encoder e(r);
    // Up to 62 photons in a pixel, all channels together.
    const uint64_t syncs = 64;
    for (int32_t y = 0; y < FPixY; ++y) {
      e.Marker(FTime, 1);
      for (int32_t x = 0; x < FPixX; ++x) {
        uint64_t k = 1;
        for (int32_t c = 0; c < FChannels; ++c) {
          const int32_t n = Photons(x, y, c);
          for (int32_t i = 0; i < n; ++i, ++k)
            e.Photon(FTime + static_cast<uint64_t>(x) * syncs + k, static_cast<uint32_t>(c), 10);
          FTotal += n;
        }
      }
      FTime += static_cast<uint64_t>(FPixX) * syncs;
      e.Marker(FTime, 2);
      if (y + 1 == FPixY) e.Marker(FTime + 10, 4);
      FTime += 40;
    }
    TMemBlock block{static_cast<int32_t>(r.size()), 0, r.data()};
    const bool ok = W->GotBlock(&block);
    return ok && WaitFor([&] { return Total() == FTotal; });
  }
  int64_t Total() const {
    int64_t n = 0;
    for (int32_t c = 0; c < FChannels; ++c) {
      TIntImage counts;
      TImageProps props;
      W->GetIntImage(c, counts, props);
      for (const auto& column : counts)
        for (int64_t v : column) n += v;
    }
    return n;
  }

  TSyntheticTCSPC Dev{1 << 12};
  std::unique_ptr<TSDVRWriterAnalysis> W;
  TMeasurement M;

 private:
  int32_t FPixX, FPixY, FChannels;
  uint64_t FTime = 100;
  int64_t FTotal = 0;
  bool FPrepared = false;
};

// An object of the catalog by its name, loaded when it is not; null when there is none.
inline TVMRObject* FindByName(TVMRCatalog* c, const std::string& name) {
  for (int32_t i = 0; i < c->Count(); ++i) {
    TVMRObject* o = c->CatEntry(i)->Link();
    if (!o) o = c->GetVMRObject(c->CatEntry(i)->GUID());
    if (o && o->Name() == name) return o;
  }
  return nullptr;
}

}  // namespace vsk::test

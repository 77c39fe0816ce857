#pragma once
// Recomputes FCS, FLCS or antibunching curves from a stored time-tagged photon file in the
// background: decodes the file's T2 or T3 records into the photon list of the correlation
// (blocks of 10,000 photons) and three micro-time histograms (all photons, set A, set B), then
// runs the correlation of the given result. Without correlation it only collects the
// histograms, from which the FLCS filters are made. Progress runs 0..100; a termination request
// is noticed after each read chunk, before each correlation segment and between the start
// photons of an antibunching scan.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/OfflineCorrelation.h"
#include "engine/EngineThread.h"

namespace vsk {

class TOwnerThreadCalls;
class TPIEMaker;
class TVMRWJFFile;

class TRecalcCorrelationThread : public TEngineThread {
 public:
  TRecalcCorrelationThread();
  ~TRecalcCorrelationThread() override;

  int64_t Progress() const { return FProgress.load(); }
  const std::vector<int64_t>& OverAllHistogram() const { return FOverAllHistogram; }
  const std::vector<int64_t>& HistogramChanA() const { return FHistogramChanA; }
  const std::vector<int64_t>& HistogramChanB() const { return FHistogramChanB; }
  int64_t GlobalMaxDtime() const { return FGlobalMaxDtime; }
  int64_t NumPhotons() const { return FNumPhotons; }
  int64_t LastTimeTag() const { return GlobalLastTimeTag; }
  // Photon blocks in the list while ThreadFinished runs (the list is freed after it).
  int64_t BlockCount() const;
  const std::string& LastError() const { return FLastError; }

  // The correlation's segment event: progress 50..100, and the termination request.
  void ChunkEvent(int32_t ChunkNum, int32_t AllChunks, bool& Terminated);
  void ProcessGVT3(uint32_t Rec);
  void ProcessGVT2(uint32_t Rec);
  void GotPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel);
  void GotMarker(int64_t TimeTag, int32_t Channel);
  void GotOverflow(int64_t Count);
  void NewBuffer();

  bool WithPIE = false;
  TPIEMaker* PIEMaker = nullptr;  // not owned
  TVMRWJFFile* FWJF = nullptr;    // not owned
  TOfflineResult* FOFR = nullptr; // not owned
  // Runs on the owner's thread through Calls (directly when Calls is null) at the end, while the
  // photon list still exists; not after a termination request.
  std::function<void()> ThreadFinished;
  TOwnerThreadCalls* Calls = nullptr;
  bool Success = false;
  bool FDoCorrelation = true;

 protected:
  void Execute() override;

 private:
  void Run();
  // One read chunk of T3 or T2 records, as ProcessGVT3 or ProcessGVT2 would take them one by one.
  template <bool T3>
  void DecodeRecords(const uint32_t* records, int64_t count);
  // Appends a photon to the list.
  void KeepPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel) {
    if (FCurBuff->Index >= kPhotonsPerBuffer) NewBuffer();
    TBufferPhoton& p = FCurBuff->Photons[static_cast<size_t>(FCurBuff->Index++)];
    p.TimeTag = TimeTag;
    p.Channel = static_cast<uint8_t>(Channel);
    p.DTime = static_cast<uint16_t>(DTime);
  }

  std::atomic<int64_t> FProgress{0};
  PPhotonBuffer FPhotonBuffer = nullptr;
  PPhotonBuffer FCurBuff = nullptr;
  std::vector<int64_t> FOverAllHistogram, FHistogramChanA, FHistogramChanB;
  int64_t FNumPhotons = 0;
  int64_t GlobalLastTimeTag = 0;
  int64_t FGlobalMaxDtime = 0;
  int64_t FOflCorrection = 0;
  void (TRecalcCorrelationThread::*ProcessRecord)(uint32_t) = nullptr;
  std::string FLastError;
};

}  // namespace vsk

#include "analysis/RecalcCorrelationThread.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "analysis/OwnerThreadCalls.h"
#include "data/VMRRawDataFile.h"
#include "data/WJFRecordFile.h"
#include "engine/PIEMaker.h"
#include "fitting/opencl/OpenCLDevice.h"

namespace vsk {

namespace {
constexpr uint32_t kRecT2 = 0x00010207;
constexpr uint32_t kRecT3 = 0x00010307;
// Every micro time a T3 record can carry: 15 bits.
constexpr size_t kHistogramBins = 0x8000;
}  // namespace

TRecalcCorrelationThread::TRecalcCorrelationThread() : TEngineThread("RecalcCorrThread", "TRecalcCorrelationThread") {}

TRecalcCorrelationThread::~TRecalcCorrelationThread() {
  TerminateAndWait();
  FreePhotonBuffers(FPhotonBuffer);
}

int64_t TRecalcCorrelationThread::BlockCount() const {
  int64_t n = 0;
  for (PPhotonBuffer b = FPhotonBuffer; b; b = b->Next) ++n;
  return n;
}

void TRecalcCorrelationThread::ChunkEvent(int32_t ChunkNum, int32_t AllChunks, bool& Terminated_) {
  if (AllChunks > 0) FProgress = std::lround(static_cast<double>(ChunkNum) / AllChunks * 50) + 50;
  if (Terminated()) Terminated_ = true;
}

void TRecalcCorrelationThread::NewBuffer() {
  auto* b = new TPhotonBuffer;
  if (FCurBuff)
    FCurBuff->Next = b;
  else
    FPhotonBuffer = b;
  FCurBuff = b;
}

void TRecalcCorrelationThread::GotPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel) {
  if (WithPIE && PIEMaker) PIEMaker->MakePIE(Channel, DTime);
  if (FDoCorrelation) {
    if (FCurBuff->Index >= kPhotonsPerBuffer) NewBuffer();
    TBufferPhoton& p = FCurBuff->Photons[static_cast<size_t>(FCurBuff->Index++)];
    p.TimeTag = TimeTag;
    p.Channel = static_cast<uint8_t>(Channel);
    p.DTime = static_cast<uint16_t>(DTime);
  }
  if (DTime >= 0 && static_cast<size_t>(DTime) < FOverAllHistogram.size()) {
    ++FOverAllHistogram[static_cast<size_t>(DTime)];
    if (FOFR && FOFR->GetIsChanA(Channel)) ++FHistogramChanA[static_cast<size_t>(DTime)];
    if (FOFR && FOFR->GetIsChanB(Channel)) ++FHistogramChanB[static_cast<size_t>(DTime)];
  }
  ++FNumPhotons;
  GlobalLastTimeTag = TimeTag;
  if (DTime > FGlobalMaxDtime) FGlobalMaxDtime = DTime;
}

void TRecalcCorrelationThread::GotMarker(int64_t TimeTag, int32_t /*Channel*/) { GlobalLastTimeTag = TimeTag; }

void TRecalcCorrelationThread::GotOverflow(int64_t /*Count*/) { GlobalLastTimeTag = FOflCorrection; }

void TRecalcCorrelationThread::ProcessGVT3(uint32_t Rec) {
  const int32_t channel = static_cast<int32_t>((Rec >> 25) & 0x3F);
  const int64_t nsync = Rec & 0x3FF;
  if (!(Rec & 0x80000000u)) {
    GotPhoton(FOflCorrection + nsync, static_cast<int32_t>((Rec >> 10) & 0x7FFF), channel + 1);
  } else if (channel == 63) {
    const int64_t n = nsync == 0 ? 1 : nsync;
    GotOverflow(n);
    FOflCorrection += n * 1024;
  } else if (channel >= 1 && channel <= 15) {
    GotMarker(FOflCorrection + nsync, channel);
  }
}

void TRecalcCorrelationThread::ProcessGVT2(uint32_t Rec) {
  const int32_t channel = static_cast<int32_t>((Rec >> 25) & 0x3F);
  const int64_t tag = Rec & 0x1FFFFFF;
  if (!(Rec & 0x80000000u)) {
    GotPhoton(FOflCorrection + tag, 0, channel + 1);
  } else if (channel == 63) {
    const int64_t n = tag == 0 ? 1 : tag;
    GotOverflow(n);
    FOflCorrection += n * 33554432;
  } else if (channel == 0) {
    GotPhoton(FOflCorrection + tag, 0, 0);
  } else if (channel <= 15) {
    GotMarker(FOflCorrection + tag, channel);
  }
}

void TRecalcCorrelationThread::Execute() {
  NameCurrentThread("RecalcCorrThread");
  FNumPhotons = FOflCorrection = GlobalLastTimeTag = FGlobalMaxDtime = 0;
  FreePhotonBuffers(FPhotonBuffer);
  FPhotonBuffer = FCurBuff = nullptr;
  NewBuffer();
  Success = false;
  Run();
  // The end steps, on every way out.
  if (!Terminated() && ThreadFinished) {
    if (Calls)
      Calls->Run(ThreadFinished);
    else
      ThreadFinished();
  }
  GPULog(gsDebug, "Correlation complete, now free the buffer");
  FreePhotonBuffers(FPhotonBuffer);
  FPhotonBuffer = FCurBuff = nullptr;
  if (FOFR) {
    FOFR->PhotonBuffer = nullptr;
    FOFR->NumPhotons = 0;
    // The result outlives this thread: it must not keep asking it.
    if (auto* ab = dynamic_cast<TOfflineABResult*>(FOFR)) ab->StopRequest = nullptr;
  }
  GPULog(gsDebug, "buffer released, End of Execute Recalc Thread");
}

void TRecalcCorrelationThread::Run() {
  if (!FWJF) {
    FLastError = "no photon file";
    return;
  }
  int64_t recType = 0, stated = 0, mode = -1;
  FWJF->GetParameterAsInt("TTResultFormat_TTTRRecType", recType, -1, true);
  FWJF->GetParameterAsInt("TTResult_NumberOfRecords", stated, -1, true);
  // Without a stated mode the record format tells it.
  if (!FWJF->GetParameterAsInt("Measurement_Mode", mode, -1, true)) mode = recType == kRecT2 ? 2 : 3;
  if (FOFR && (FOFR->FDataA.size() < 256 || FOFR->FDataB.size() < 256)) FOFR->TOfflineResult::PrepareSettings();
  auto* fcs = dynamic_cast<TOfflineFCSResult*>(FOFR);
  if (mode == 2) {
    if (fcs) fcs->DoFCS = true;
    FOverAllHistogram.assign(2, 0);
  } else {
    FOverAllHistogram.assign(kHistogramBins, 0);
  }
  FHistogramChanA = FHistogramChanB = FOverAllHistogram;
  if (recType == kRecT2) {
    ProcessRecord = &TRecalcCorrelationThread::ProcessGVT2;
  } else if (recType == kRecT3) {
    ProcessRecord = &TRecalcCorrelationThread::ProcessGVT3;
  } else {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<uint32_t>(recType));
    FLastError = std::string("unknown Record type: $") + text;
    return;
  }
  if (auto* ab = dynamic_cast<TOfflineABResult*>(FOFR)) {
    double res = 0;
    ab->MicroResolution = mode != 2 && FWJF->GetParameterAsFloat("MeasDesc_Resolution", res, -1, true) ? res : 0;
    ab->StopRequest = [this] { return Terminated(); };
  }

  TWJFRecordFile source;
  if (!source.Open(*FWJF, FLastError)) return;
  const int64_t total = std::min(std::max<int64_t>(stated, 0), source.Records);
  std::unique_ptr<uint32_t[]> buffer;
  if (total > 0)
    buffer.reset(new uint32_t[std::min<size_t>(static_cast<size_t>(total), TWJFRecordFile::kChunkRecords)]);
  int64_t remaining = total, position = 0;
  while (remaining > 0) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(remaining, TWJFRecordFile::kChunkRecords));
    const int64_t got = source.ReadRecords(position, buffer.get(), want);
    if (got < 1) break;
    remaining -= got;
    position += got;
    int64_t percent = std::llround(static_cast<double>(total - remaining) / static_cast<double>(total) * 100);
    if (FDoCorrelation) percent = (percent + 1) / 2;
    FProgress = percent;
    for (int64_t r = 0; r < got; ++r) (this->*ProcessRecord)(buffer[static_cast<size_t>(r)]);
    if (Terminated()) return;
  }
  if (Terminated()) return;
  for (auto* h : {&FOverAllHistogram, &FHistogramChanA, &FHistogramChanB})
    h->resize(static_cast<size_t>(FGlobalMaxDtime) + 1, 0);
  if (FOFR) {
    FOFR->PhotonBuffer = FPhotonBuffer;
    FOFR->NumPhotons = FNumPhotons;
    FOFR->GlobalLastTimeTag = GlobalLastTimeTag;
  }
  GPULog(gsDebug, "BufferLoaded, DecayHistos Complete, start Correlation");
  if (!FDoCorrelation) {
    Success = true;
    return;
  }
  const TNumberEvent chunk = [this](int32_t c, int32_t all, bool& t) { ChunkEvent(c, all, t); };
  if (fcs) {
    Success = TOfflineFCSResult::DoFLCSCorrelation(*fcs, fcs->FLCSFilter(), fcs->FLCSFilterB(), chunk);
  } else if (auto* ab = dynamic_cast<TOfflineABResult*>(FOFR)) {
    Success = ab->DoABCorrelation(chunk);
  } else {
    FLastError = "no correlation result";
  }
}

}  // namespace vsk

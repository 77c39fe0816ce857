/*
 * Reads a stored photon file in chunks, decodes its T2 or T3 records into absolute time tags,
 * fills micro-time histograms and, when asked, keeps the photons and runs a correlation over them.
 * Execute resets the state, Run does the work, and Execute then reports the end and frees the
 * photon list. The overflow correction and last time tag carry over from chunk to chunk, so
 * records must be decoded in file order. FOFR only borrows the photon list, between the end of
 * reading and the clean-up in Execute.
 */
#include "analysis/RecalcCorrelationThread.h"

#include <algorithm>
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

// The worker must have ended before the list goes, since it appends to that list and hands it to
// the correlation.
TRecalcCorrelationThread::~TRecalcCorrelationThread() {
  TerminateAndWait();
  FreePhotonBuffers(FPhotonBuffer);
}

// Counts by walking the list, so the cost grows with its length; once Execute has ended the list
// is gone and the result is 0.
int64_t TRecalcCorrelationThread::BlockCount() const {
  int64_t n = 0;
  for (PPhotonBuffer b = FPhotonBuffer; b; b = b->Next) ++n;
  return n;
}

// Maps the correlation onto the upper half of the progress, as reading took the lower: chunk 1 of
// 4 gives 12.5, rounded to 13, plus 50 = 63. Terminated_ is only ever set here, so a stop
// requested elsewhere stays in force.
void TRecalcCorrelationThread::ChunkEvent(int32_t ChunkNum, int32_t AllChunks, bool& Terminated_) {
  if (AllChunks > 0) FProgress = std::lround(static_cast<double>(ChunkNum) / AllChunks * 50) + 50;
  if (Terminated()) Terminated_ = true;
}

// Appends at the tail and keeps the head in FPhotonBuffer, so the blocks stay in recording order.
void TRecalcCorrelationThread::NewBuffer() {
  auto* b = new TPhotonBuffer;
  if (FCurBuff)
    FCurBuff->Next = b;
  else
    FPhotonBuffer = b;
  FCurBuff = b;
}

// The PIE step comes first, so that storing and histogramming use the channel and micro time as it
// leaves them. A micro time beyond the histogram is not binned, yet still counts as a photon and
// towards the maximum.
void TRecalcCorrelationThread::GotPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel) {
  if (WithPIE && PIEMaker) PIEMaker->MakePIE(Channel, DTime);
  if (FDoCorrelation) KeepPhoton(TimeTag, DTime, Channel);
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

// Bit 31 marks a special record, bits 25 to 30 hold the channel, 10 to 24 the micro time and 0 to
// 9 the sync count. With a correction of 2048, a photon with channel bits 1 and sync count 5 gets
// tag 2053 on channel 2. Special channels 0 and 16 to 62 are ignored.
void TRecalcCorrelationThread::ProcessGVT3(uint32_t Rec) {
  const int32_t channel = static_cast<int32_t>((Rec >> 25) & 0x3F);
  const int64_t nsync = Rec & 0x3FF;
  if (!(Rec & 0x80000000u)) {
    GotPhoton(FOflCorrection + nsync, static_cast<int32_t>((Rec >> 10) & 0x7FFF), channel + 1);
  } else if (channel == 63) {
    // An overflow record with count 0 stands for one overflow; count 3 adds 3072. GotOverflow runs
    // before the addition, so the last time tag becomes the correction from before this record.
    const int64_t n = nsync == 0 ? 1 : nsync;
    GotOverflow(n);
    FOflCorrection += n * 1024;
  } else if (channel >= 1 && channel <= 15) {
    GotMarker(FOflCorrection + nsync, channel);
  }
}

// T2 records have no micro time, so photons pass 0 and the tag takes the low 25 bits; one overflow
// is therefore worth 2^25 = 33554432. Ordinary channels are shifted up by one, which leaves
// channel 0 to the special record of that number.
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

// Has to give the same results as the per-record methods above, so a change to the record rules
// belongs in both places.
template <bool T3>
void TRecalcCorrelationThread::DecodeRecords(const uint32_t* records, int64_t count) {
  // ProcessGVT3 and ProcessGVT2 with GotPhoton inlined: the state lives in locals for the
  // chunk and the channel sets in plain tables, so a record costs no call and no bit-vector look-up.
  bool inA[256], inB[256];
  for (int32_t c = 0; c < 256; ++c) {
    inA[c] = FOFR && FOFR->GetIsChanA(c);
    inB[c] = FOFR && FOFR->GetIsChanB(c);
  }
  TPIEMaker* const pie = WithPIE ? PIEMaker : nullptr;
  const bool keep = FDoCorrelation;
  const size_t bins = FOverAllHistogram.size();
  // These pointers hold for the whole chunk because Run resizes the histograms only after the last
  // one.
  int64_t* const all = FOverAllHistogram.data();
  int64_t* const histA = FHistogramChanA.data();
  int64_t* const histB = FHistogramChanB.data();
  int64_t ofl = FOflCorrection, last = GlobalLastTimeTag, photons = FNumPhotons, maxDtime = FGlobalMaxDtime;
  const auto photon = [&](int64_t tag, int32_t dtime, int32_t channel) {
    if (pie) pie->MakePIE(channel, dtime);
    if (keep) KeepPhoton(tag, dtime, channel);
    if (dtime >= 0 && static_cast<size_t>(dtime) < bins) {
      const auto bin = static_cast<size_t>(dtime);
      const auto set = static_cast<size_t>(channel) & 0xFF;
      const bool member = channel >= 0 && channel < 256;
      ++all[bin];
      // Adds 0 or 1 instead of branching; a channel outside 0 to 255 counts in the overall
      // histogram but in neither set.
      histA[bin] += member && inA[set];
      histB[bin] += member && inB[set];
    }
    ++photons;
    last = tag;
    maxDtime = std::max<int64_t>(maxDtime, dtime);
  };
  for (int64_t r = 0; r < count; ++r) {
    const uint32_t rec = records[r];
    const int32_t channel = static_cast<int32_t>((rec >> 25) & 0x3F);
    if constexpr (T3) {
      const int64_t nsync = rec & 0x3FF;
      if (!(rec & 0x80000000u)) {
        photon(ofl + nsync, static_cast<int32_t>((rec >> 10) & 0x7FFF), channel + 1);
      } else if (channel == 63) {
        // Taken before the correction grows, in the same order as GotOverflow.
        last = ofl;
        ofl += (nsync == 0 ? 1 : nsync) * 1024;
      } else if (channel >= 1 && channel <= 15) {
        last = ofl + nsync;
      }
    } else {
      const int64_t tag = rec & 0x1FFFFFF;
      if (!(rec & 0x80000000u)) {
        photon(ofl + tag, 0, channel + 1);
      } else if (channel == 63) {
        last = ofl;
        ofl += (tag == 0 ? 1 : tag) * 33554432;
      } else if (channel == 0) {
        photon(ofl + tag, 0, 0);
      } else if (channel <= 15) {
        last = ofl + tag;
      }
    }
  }
  // Without this write-back the next chunk would start from an old correction and its time tags
  // would jump back.
  FOflCorrection = ofl;
  GlobalLastTimeTag = last;
  FNumPhotons = photons;
  FGlobalMaxDtime = maxDtime;
}

void TRecalcCorrelationThread::Execute() {
  NameCurrentThread("RecalcCorrThread");
  FNumPhotons = FOflCorrection = GlobalLastTimeTag = FGlobalMaxDtime = 0;
  FreePhotonBuffers(FPhotonBuffer);
  FPhotonBuffer = FCurBuff = nullptr;
  NewBuffer();
  Success = false;
  // Run may return early at several points; Success stays false unless it reaches a successful
  // end.
  Run();
  // The end steps, on every way out.
  if (!Terminated() && ThreadFinished) {
    // Through Calls this waits until the owner thread has run the notification or refused it, so
    // the photon list still exists while it runs. It is also sent after a failed run, but not
    // after a termination.
    if (Calls)
      Calls->Run(ThreadFinished);
    else
      ThreadFinished();
  }
  GPULog(gsDebug, "Correlation complete, now free the buffer");
  FreePhotonBuffers(FPhotonBuffer);
  FPhotonBuffer = FCurBuff = nullptr;
  if (FOFR) {
    // The list was just freed, so the result must not keep a pointer to it.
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
  int64_t recType = 0, mode = -1;
  FWJF->GetParameterAsInt("TTResultFormat_TTTRRecType", recType, -1, true);
  // Without a stated mode the record format tells it.
  if (!FWJF->GetParameterAsInt("Measurement_Mode", mode, -1, true)) mode = recType == kRecT2 ? 2 : 3;
  // The qualified name calls the base version even if a subclass overrides it. It comes before
  // decoding because DecodeRecords asks for the membership of channels 0 to 255.
  if (FOFR && (FOFR->FDataA.size() < 256 || FOFR->FDataB.size() < 256)) FOFR->TOfflineResult::PrepareSettings();
  auto* fcs = dynamic_cast<TOfflineFCSResult*>(FOFR);
  if (mode == 2) {
    if (fcs) fcs->DoFCS = true;
    FOverAllHistogram.assign(2, 0);
  } else {
    FOverAllHistogram.assign(kHistogramBins, 0);
  }
  // All three need the same size: DecodeRecords checks a bin against the overall histogram only
  // and then writes to the others too.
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
    // Stays 0 in mode 2 and when the file gives no resolution.
    ab->MicroResolution = mode != 2 && FWJF->GetParameterAsFloat("MeasDesc_Resolution", res, -1, true) ? res : 0;
    ab->StopRequest = [this] { return Terminated(); };
  }

  TWJFRecordFile source;
  if (!source.Open(*FWJF, FLastError)) return;
  const int64_t total = source.Records;
  std::unique_ptr<uint32_t[]> buffer;
  if (total > 0)
    buffer.reset(new uint32_t[std::min<size_t>(static_cast<size_t>(total), TWJFRecordFile::kChunkRecords)]);
  int64_t remaining = total, position = 0;
  while (remaining > 0) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(remaining, TWJFRecordFile::kChunkRecords));
    // A read may return fewer records than wanted, so the position advances by what came. A result
    // below 1 ends the loop, and the steps below go on with the records read so far.
    const int64_t got = source.ReadRecords(position, buffer.get(), want);
    if (got < 1) break;
    remaining -= got;
    position += got;
    int64_t percent = std::llround(static_cast<double>(total - remaining) / static_cast<double>(total) * 100);
    // Leaves the upper half to ChunkEvent: 99 and 100 both become 50. Without a correlation,
    // reading alone runs up to 100.
    if (FDoCorrelation) percent = (percent + 1) / 2;
    FProgress = percent;
    // The format is chosen once per chunk, which spares a test on each record.
    if (ProcessRecord == &TRecalcCorrelationThread::ProcessGVT3)
      DecodeRecords<true>(buffer.get(), got);
    else
      DecodeRecords<false>(buffer.get(), got);
    // A stop takes effect between chunks and leaves Success false.
    if (Terminated()) return;
  }
  if (Terminated()) return;
  // Cuts the histograms to the largest micro time seen: a maximum of 4095 leaves 4096 bins, and a
  // file without photons leaves one.
  for (auto* h : {&FOverAllHistogram, &FHistogramChanA, &FHistogramChanB})
    h->resize(static_cast<size_t>(FGlobalMaxDtime) + 1, 0);
  if (FOFR) {
    FOFR->PhotonBuffer = FPhotonBuffer;
    FOFR->NumPhotons = FNumPhotons;
    FOFR->GlobalLastTimeTag = GlobalLastTimeTag;
  }
  GPULog(gsDebug, "BufferLoaded, DecayHistos Complete, start Correlation");
  // Histograms alone count as success; no photons were kept in this case.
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

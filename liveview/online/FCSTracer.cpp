/*
 * Cuts a photon stream into a linked chain of equal time slices and starts a correlation job on
 * the oldest slice once the slices that job reads are complete. Photons and overflows both move
 * time forward through PassTime, which opens slices and hands them over; Store then fills the
 * newest one. Neighbouring jobs share slices, so these are reference counted and the chain drops
 * its own reference at hand-over. InitFCS has to succeed first, as it sets the lag axis the jobs
 * work on.
 */
#include "liveview/online/FCSTracer.h"

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "liveview/online/OnlineFCSFit.h"
#include "liveview/online/OnlineFCSPool.h"

namespace vsk {

using namespace onlinefcs;

// Marker and Overflow name their class in the call, which bypasses virtual dispatch: an override
// in a derived class would not see the events of a decoded block.
struct TFCSTracer::THandler {
  TFCSTracer& F;
  void Photon(int64_t TimeTag, int32_t DTime, int32_t Channel) {
    F.CountPhoton(DTime, Channel);
    F.Store(TimeTag, DTime, Channel);
  }
  void Marker(int64_t TimeTag, int32_t Markers) { F.TRecordAnalysis::GotMarker(TimeTag, Markers); }
  void Overflow(int32_t Count) { F.TFCSTracer::GotOverflow(Count); }
};

TFCSTracer::TFCSTracer() : FOFR(std::make_unique<TOnlineFCSResult>()) {
  FOFR->FCSFitGPU = std::make_unique<TFCSGPUFitResult>();
  FGPUFitRes = FOFR->FCSFitGPU.get();
  FGPUFitRes->fitterstatus = fsWaiting;
  FOFR->OverAllHistogram.assign(65536, 0);
}

TFCSTracer::~TFCSTracer() {
  // Slices that a job still reads survive this, because the job has references of its own.
  FreeChain();
  // The jobs still running read the correlator this tracer owns.
  while (!AllThreadsFinished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TFCSTracer::FreeChain() {
  for (PPseudoPixel p = Data; p;) {
    PPseudoPixel next = p->NextPseudopixel;
    ReleasePseudoPixel(p);
    p = next;
  }
  Data = LastData = nullptr;
  CurrentPhotonBuffer = nullptr;
  NumPseudoPixel = 0;
}

void TFCSTracer::SetIntegrationTime(float Value) {
  FIntegrationTime = Value;
  // At least one unit, or the loop in PassTime would never end. With 0.1 s and 25 ns a slice is
  // 4,000,000 units long.
  if (GlobRes > 0) PPixelTime = std::max<int64_t>(std::llrint(Value / GlobRes), 1);
  // In the precision of the setting, so that 0.4 s gives 1 / 0.4 = 2.5 and rounds to even.
  ChunksNeeded = static_cast<int32_t>(std::nearbyint(std::max(1.0f / Value, 1.0f) + 1.0f));
}

void TFCSTracer::PrepareRecording() {
  TRecordAnalysis::PrepareRecording();
  if (FMaxLagTime > 1) ChunksNeeded = static_cast<int32_t>(std::ceil(FMaxLagTime)) + 1;
}

void TFCSTracer::SetHeaderValue(const std::string& AIdent, int32_t Idx, THeaderTypes Typ, const TVarValue& VarValue) {
  TRecordAnalysis::SetHeaderValue(AIdent, Idx, Typ, VarValue);
  if (AIdent == "MeasDesc_GlobalResolution") {
    GlobRes = VarValue.AsDouble();
    FOFR->CreateXAxis(GlobRes);
    // Repeated here because the integration time may have been set before the resolution was
    // known.
    if (GlobRes > 0) PPixelTime = std::max<int64_t>(std::llrint(FIntegrationTime / GlobRes), 1);
  }
}

bool TFCSTracer::InitFCS(TTCSPCDevice& Device) {
  int32_t sync = 0;
  // The sync rate sets the time unit of the whole run: the unit's now, not its last reading.
  if (Device.MeasMode() == T3) {
    std::vector<int32_t> rates;
    Device.GetCountRatesNow(rates);
    // An empty list leaves sync at 0, which the overload refuses in T3.
    if (!rates.empty()) sync = rates[0];
  }
  return InitFCS(Device.MeasMode(), sync, Device.BaseResolution());
}

bool TFCSTracer::InitFCS(TTCSPCMeasMode Mode, double SyncRate, double BaseResolution) {
  const int64_t L = FCurveLength;
  double r = 0;
  if (Mode == T3) {
    // Without a sync rate there is no time unit: a made-up one would put every lag elsewhere.
    if (!(SyncRate > 0)) {
      FLastError = "TFCSTracer: no sync rate, the time unit of the correlation is unknown";
      return false;
    }
    r = 1 / SyncRate;
  } else {
    r = BaseResolution;
    FOFR->UseFLCS = false;
  }
  if (!(r > 0)) {
    FLastError = "TFCSTracer: the time unit of the correlation is unknown";
    return false;
  }
  const double M = FMaxLagTime / r;
  // Beyond n = L + 1 an axis only grows with n: no later n can fall short of the maximum lag.
  int64_t nsub = -1;
  // An axis has n points of width 1, then n of width 2 and so on, in L / n + 1 groups. The first n
  // whose axis falls short of M ends the search, and the one before it is taken. For 1 s, 25 ns
  // and L = 400, M is 40,000,000: n = 20 spans 20 * (2^21 - 1) = 41,943,020, n = 21 only
  // 22,020,075, so nsub is 20.
  for (int64_t n = 4; n <= std::max<int64_t>(L, 4) + 1 && M > 4; ++n) {
    double sum = 0;
    for (int64_t j = 0; j <= L / n; ++j) {
      sum += static_cast<double>(n) * std::ldexp(1.0, static_cast<int>(std::min<int64_t>(j, 1000)));
      if (sum > M) break;
    }
    if (M > sum) {
      nsub = n - 1;
      break;
    }
  }
  if (nsub < 1) {
    FLastError = "TFCSTracer: no lag axis of " + std::to_string(L) + " points reaches the maximum lag";
    return false;
  }
  double w = 1, e = 0;
  int64_t k = 0;
  bool done = false;
  // Counts the points that end within M. In the example above, 400 points reach 20,971,500 and 18
  // more of width 1,048,576 still fit, so k is 418.
  while (!done) {
    for (int64_t j = 0; j < nsub; ++j) {
      e += w;
      if (e > M) {
        done = true;
        break;
      }
      ++k;
    }
    w *= 2;
  }
  if (k < 1 || k > 1000000) {
    FLastError = "TFCSTracer: the lag axis has no usable length";
    return false;
  }
  FNSub = static_cast<int32_t>(nsub);
  FCurveLength = static_cast<int32_t>(k - 1);
  FOFR->MeasT = FIntegrationTime / r;
  FOFR->DoFit = FDoFitting;
  // A job copies the widths and the configuration id under this lock and checks the id again
  // before publishing, so one that straddles the change drops its result.
  std::lock_guard lock(FOFR->CurveLock);
  FOFR->ConfigureFCS({FNSub, static_cast<int32_t>(k), r});
  // Has to follow ConfigureFCS, which zeroes the real axis and sets the widths it is computed
  // from.
  FOFR->CreateXAxis(r);
  FLastError.clear();
  return true;
}

bool TFCSTracer::GotBlock(PMemBlock Block) {
  THandler h{*this};
  DecodeBlock(Block, h);
  return true;
}

void TFCSTracer::GotPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel) {
  TRecordAnalysis::GotPhoton(TimeTag, DTime, Channel);
  Store(TimeTag, DTime, Channel);
}

void TFCSTracer::GotOverflow(int32_t Count) {
  TRecordAnalysis::GotOverflow(Count);
  // Lets slices complete even while no photon of either set arrives.
  PassTime(OflCorrection());
}

void TFCSTracer::AppendPseudoPixel() {
  PPseudoPixel p = NewPseudoPixel();
  p->StartTime = NextTime;
  CurrentPhotonBuffer = p->Data;
  if (!Data)
    Data = p;
  else
    LastData->NextPseudopixel = p;
  LastData = p;
  ++NumPseudoPixel;
}

void TFCSTracer::PassTime(int64_t Time) {
  // A time equal to NextTime already belongs to the new slice, and a long gap opens each empty
  // slice in turn.
  while (Time >= NextTime) {
    AppendPseudoPixel();
    NextTime += PPixelTime;
    // One slice more than needed means the earlier ones are complete: with ChunksNeeded = 2 and
    // slices of 100 units, time 200 opens the third and starts the job on the first two.
    if (NumPseudoPixel > ChunksNeeded) {
      PPseudoPixel head = Data;
      Data = head->NextPseudopixel;
      --NumPseudoPixel;
      StartThread(head, ChunksNeeded, FOFR.get());
      ReleasePseudoPixel(head);  // the job holds its own references now
    }
  }
}

void TFCSTracer::Store(int64_t TimeTag, int32_t DTime, int32_t Channel) {
  const bool inA = Channel >= 0 && Channel <= 255 && ChannelA.test(static_cast<size_t>(Channel));
  const bool inB = Channel >= 0 && Channel <= 255 && ChannelB.test(static_cast<size_t>(Channel));
  if (!inA && !inB) return;
  // Comes before the buffer is touched: the first photon finds no slice yet, and a later one may
  // need a new one.
  PassTime(TimeTag);
  if (CurrentPhotonBuffer->Index > kPhotonsPerBuffer - 1) {
    PPhotonBuffer b = NewPhotonBuffer();
    CurrentPhotonBuffer->Next = b;
    CurrentPhotonBuffer = b;
  }
  TBufferPhoton& ph = CurrentPhotonBuffer->Photons[static_cast<size_t>(CurrentPhotonBuffer->Index)];
  ph.TimeTag = TimeTag;
  // Bit 0 marks set A and bit 1 set B, so a photon in both gets 3; the job's staging tests these
  // bits.
  ph.Channel = static_cast<uint8_t>(inA + 2 * inB);
  ph.DTime = static_cast<uint16_t>(DTime);
  ++CurrentPhotonBuffer->Index;
  ++LastData->NumPhotons;
  LastTimeTag = TimeTag;
  FOFR->CountMicroTime(static_cast<uint16_t>(DTime));
}

void TFCSTracer::FinishRecording(int32_t StopReason) {
  while (!AllThreadsFinished()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Slices left in the chain get no job here; the destructor releases them.
  TRecordAnalysis::FinishRecording(StopReason);
}

// Belongs after the wait in FinishRecording: a job that finds no context stops before running its
// kernel.
void TFCSTracer::FinalizeAnalysis() { FOFR->FGPUContext.reset(); }

}  // namespace vsk

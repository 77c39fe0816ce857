/*
 * Sorts photon micro times into histograms and fits decays on a background thread. The channel
 * tables come first: FChannelMapper leads from a logical channel to a row of FBFDecays,
 * FChTranslator from a logical channel to a fit channel. During a run ExtractDecays adds accepted
 * bursts to FBFDecays; at its end TakeRunDecays copies those rows to FDecaysROI and fetches
 * FDecays from the count-rate analysis. FindInitFit turns one histogram into a fit, and
 * TFitVisuThread calls a supplied function once per curve.
 */
#include "analysis/BurstDecays.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>

#include "analysis/BurstFinder.h"
#include "analysis/FRETData.h"
#include "data/VMRObject.h"
#include "engine/CountRateAnalysis.h"
#include "fitting/InitFLIM.h"

namespace vsk {

// −1 means "no row". The zeros of a plain initialisation would send every channel to row 0.
TBurstDecays::TBurstDecays() {
  FChTranslator.fill(-1);
  FChannelMapper.fill(-1);
}

// Texts "V" and "-V" give FChannelMapper[1] = 0 and [2] = 1, while channel 0 stays −1. If two
// texts mark the same position, the later one wins. Rebuilding also discards the burst counts
// gathered so far.
void TBurstDecays::BuildChannelMapper(const std::vector<std::string>& AnaChLgChannel) {
  FChannelMapper.fill(-1);
  for (size_t k = 0; k < AnaChLgChannel.size(); ++k) {
    const std::string& text = AnaChLgChannel[k];
    for (size_t p = 1; p <= std::min<size_t>(text.size(), 255); ++p)
      if (text[p - 1] == 'V') FChannelMapper[p] = static_cast<int16_t>(k);
  }
  FBFDecays.assign(AnaChLgChannel.size(), std::vector<uint64_t>(kBFDecayLength, 0));
}

// At the limit of 256 rows the burst decays take 256 × 32768 × 8 bytes, or 64 MiB.
void TBurstDecays::TakeFileChannels(TVMRObject& WJF) {
  int64_t count = 0;
  if (!WJF.GetParameterAsInt("AnaChCount", count, -1)) count = 0;
  // A broken header must not make millions of rows of 32768 counts.
  count = std::clamp<int64_t>(count, 0, 256);
  std::vector<std::string> texts(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k)
    if (!WJF.GetParameterAsString("AnaChLgChannel", texts[static_cast<size_t>(k)], k)) texts[static_cast<size_t>(k)].clear();
  BuildChannelMapper(texts);
  double res = 0;
  // With the substitute value 1 the time axis simply counts bins.
  FResolution = WJF.GetParameterAsFloat("MeasDesc_Resolution", res, -1) && res > 0 ? res : 1;
}

void TBurstDecays::BuildChTranslator(const TChannelSet& AemAex, const TChannelSet& AemDex,
                                     const TChannelSet& DemDex) {
  // Channels in none of the sets stay at −1, and TakeRunDecays passes over them.
  FChTranslator.fill(-1);
  for (size_t i = 0; i < FChTranslator.size(); ++i) {
    if (AemAex.test(i))
      FChTranslator[i] = 2;
    else if (AemDex.test(i))
      FChTranslator[i] = 1;
    else if (DemDex.test(i))
      FChTranslator[i] = 0;
  }
}

// Only the counts go; the rows stay, so FChannelMapper still fits them.
void TBurstDecays::ClearBurstDecays() {
  for (auto& row : FBFDecays) std::fill(row.begin(), row.end(), 0);
}

void TBurstDecays::ExtractDecays(const TBurstFinder& Finder, const TFRETData& Data) {
  const int64_t n = Finder.GetNumBursts();
  // The index of the last burst, n − 1, must fit into 32 bits for the ROI query.
  if (n < 1 || n - 1 > INT32_MAX) return;
  // Starting from NAN means that a query which leaves e untouched counts as outside the region.
  double e = NAN;
  Data.GetROIValue(nullptr, 0, static_cast<int32_t>(n - 1), e);
  if (std::isnan(e)) return;
  const TPhotonData* photons = Finder.PhotonList();
  const int32_t count = Finder.PhotonListIdx();
  if (!photons || count <= 0) return;
  // Channel and micro time are read in place: both pointers start in the first photon and advance
  // by the size of a whole photon record.
  AddBurstPhotons(&photons->Chan, &photons->DTime, sizeof(TPhotonData), static_cast<size_t>(count));
}

// Stride is in bytes and applies to both arrays. A channel is 8 bits wide, so it can't index past
// the 256 entries of FChannelMapper.
void TBurstDecays::AddBurstPhotons(const uint8_t* Channels, const uint16_t* DTimes, size_t Stride, size_t Count) {
  const auto* chan = reinterpret_cast<const unsigned char*>(Channels);
  const auto* dtime = reinterpret_cast<const unsigned char*>(DTimes);
  const int32_t rows = static_cast<int32_t>(FBFDecays.size());
  for (size_t i = 0; i < Count; ++i) {
    const uint8_t c = chan[i * Stride];
    uint16_t t;
    // Copied byte by byte because the stride need not keep the 16-bit value aligned.
    std::copy_n(dtime + i * Stride, sizeof t, reinterpret_cast<unsigned char*>(&t));
    const int16_t r = FChannelMapper[c];
    // A micro time beyond the row cannot come from a 15-bit TCSPC unit; a broken file must not
    // write outside it.
    if (r >= 0 && r < rows && t < kBFDecayLength) ++FBFDecays[r][t];
  }
}

void TBurstDecays::TakeRunDecays(const TCountRateAnalysis* CRM, const TChannelSet& LogChSet, int32_t NumLogChan,
                                 bool BurstSearch) {
  if (!CRM) return;
  // Bins 0 … the highest micro time seen: the photons of that last bin belong to the decay too.
  const int32_t L = CRM->NumPhotons() > 0 ? std::clamp<int32_t>(CRM->GetMaxDTime() + 1, 0, kBFDecayLength) : 0;
  // A highest micro time of 3124 gives L = 3125. Without photons L is 0 and axis and decays become
  // empty.
  FxAxis.resize(L);
  for (int32_t i = 0; i < L; ++i) FxAxis[i] = static_cast<float>(i * FResolution);
  const int32_t rows = std::max(NumLogChan, 0);
  FDecays.assign(rows, std::vector<int64_t>(L, 0));
  int32_t taken = 0;
  for (size_t j = 0; j < LogChSet.size() && taken < rows; ++j) {
    if (!LogChSet.test(j)) continue;
    ++taken;
    const int16_t row = j < FChTranslator.size() ? FChTranslator[j] : -1;
    if (row < 0 || row >= rows || L == 0) continue;
    // L is at most 32768, so it fits into 16 bits.
    CRM->GetHisto(static_cast<int32_t>(j), FDecays[row].data(), static_cast<uint16_t>(L));
  }
  // Resized and zeroed in every run, so a run without burst search leaves no ROI decay of an
  // earlier one.
  FDecaysROI.assign(rows, std::vector<uint64_t>(L, 0));
  if (!BurstSearch) return;
  taken = 0;
  for (size_t k = 0; k < LogChSet.size() && k < FChannelMapper.size() && taken < rows; ++k) {
    if (!LogChSet.test(k)) continue;
    const int16_t src = FChannelMapper[k];
    const int16_t row = FChTranslator[k];
    if (src < 0 || row < 0 || row >= rows || src >= static_cast<int32_t>(FBFDecays.size())) continue;
    // Only channels that are actually copied count towards the limit here; the loop above counts
    // each channel in the set.
    ++taken;
    const auto& from = FBFDecays[src];
    std::copy_n(from.begin(), std::min<size_t>(L, from.size()), FDecaysROI[row].begin());
  }
}

// Points past the end of Values keep their counts, and surplus values are ignored. Negative or
// non-finite values become 0, as they have no meaningful unsigned conversion; 2.5 becomes 3.
void TBurstDecays::RestoreROIDecay(int32_t Row, const std::vector<float>& Values) {
  if (Row < 0 || Row >= static_cast<int32_t>(FDecaysROI.size())) return;
  auto& row = FDecaysROI[Row];
  const size_t n = std::min(row.size(), Values.size());
  for (size_t k = 0; k < n; ++k)
    row[k] = Values[k] > 0 && std::isfinite(Values[k]) ? static_cast<uint64_t>(std::llround(Values[k])) : 0;
}

template <typename T>
std::unique_ptr<TInitFLIM> FindInitFit(const std::vector<T>& Decay, const std::vector<float>& XAxis,
                                       double Resolution, const TFitRange* Range) {
  const size_t n = Decay.size();
  if (n == 0) return nullptr;
  std::vector<float> decay(n);
  for (size_t k = 0; k < n; ++k) decay[k] = static_cast<float>(Decay[k]);
  auto fit = std::make_unique<TInitFLIM>(5, decay, std::vector<int32_t>(n, 1), XAxis, Resolution, false);
  // Without a range the fit keeps its own mask: every point but the last.
  if (Range) fit->CalcMaskfromRange(*Range);
  // Mask and iteration limit are set before the estimate, which is the step that uses them.
  fit->SetMaxIter(40);
  fit->EstimateInit();
  return fit;
}

// The template body lives in this source file, so other files can link only these two forms:
// int64_t for FDecays and uint64_t for FDecaysROI.
template std::unique_ptr<TInitFLIM> FindInitFit(const std::vector<int64_t>&, const std::vector<float>&, double,
                                                const TFitRange*);
template std::unique_ptr<TInitFLIM> FindInitFit(const std::vector<uint64_t>&, const std::vector<float>&, double,
                                                const TFitRange*);

TFitVisuThread::TFitVisuThread(bool DoROI, uint32_t NumCurves, TFindInitProc FindInitProc)
    : FNumCurves(NumCurves), FDoROI(DoROI), FindInitProc(std::move(FindInitProc)) {}

// Execute uses the members, and destroying a joinable std::thread ends the program, so the thread
// is stopped and joined first.
TFitVisuThread::~TFitVisuThread() {
  Terminate();
  WaitFor();
}

// Set the callbacks and StepPause before this call, as the thread reads them without a lock. Until
// the thread is joined, a further call does nothing.
void TFitVisuThread::Start() {
  if (FThread.joinable()) return;
  FThread = std::thread([this] { Execute(); });
}

// The flag changes under the lock so that it can't slip in between the check and the sleep in
// Execute; the wake-up would then be lost and the pause run its full length.
void TFitVisuThread::Terminate() {
  {
    std::lock_guard lock(FPauseLock);
    FTerminated.store(true, std::memory_order_release);
  }
  FPauseWake.notify_all();
}

// A call from one of the thread's own callbacks returns at once, since a thread can't join itself.
void TFitVisuThread::WaitFor() {
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

void TFitVisuThread::Execute() {
  pthread_setname_np(pthread_self(), "TFitVisuThread");
  FPercentDone.store(0, std::memory_order_relaxed);
  try {
    for (uint32_t i = 0; i < FNumCurves; ++i) {
      if (FTerminated.load(std::memory_order_acquire)) break;
      if (FindInitProc) FindInitProc(static_cast<int32_t>(i), FDoROI);
      // Three curves report 33, 67 and 100.
      FPercentDone.store(static_cast<uint32_t>(std::lround((i + 1) * 100.0 / FNumCurves)), std::memory_order_relaxed);
      std::unique_lock lock(FPauseLock);
      FPauseWake.wait_for(lock, StepPause, [this] { return FTerminated.load(std::memory_order_acquire); });
    }
    // After Terminate the owner may already be waiting in WaitFor, so no redraw is handed over.
    if (FitVisuRedrawing && !FTerminated.load(std::memory_order_acquire)) {
      if (Synchronize)
        Synchronize(FitVisuRedrawing);
      else
        FitVisuRedrawing();
    }
  } catch (...) {
    // A fit that raises ends the run; the owner sees the thread finished.
  }
  // Finished() is still false while this callback runs.
  if (OnTerminate) OnTerminate();
  // Release pairs with the acquire in Finished(): whoever reads true also sees what the fits
  // wrote.
  FFinished.store(true, std::memory_order_release);
}

}  // namespace vsk

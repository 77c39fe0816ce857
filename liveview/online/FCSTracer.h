#pragma once
// The record analysis through which a point FCS measurement feeds the online correlator: it
// keeps the photons of two channel sets, cuts the stream into slices of one integration time,
// counts the micro-time histogram for FLCS and hands the oldest slice, still linked to the ones
// after it, to the correlation pool as soon as the slices a job reads are complete.
//
// Threads: set-up and InitFCS on the GUI thread before the run; the recording path on the
// engine's thread of this analysis; jobs read their slices on the pool's workers.

#include <cstdint>
#include <memory>
#include <string>

#include "data/ChannelSet.h"
#include "devices/TCSPCInterface.h"
#include "engine/RecordAnalysis.h"
#include "liveview/online/OnlineCorrelator.h"

namespace vsk {

class TFCSGPUFitResult;

class TFCSTracer : public TRecordAnalysis {
 public:
  TFCSTracer();
  ~TFCSTracer() override;

  void PrepareRecording() override;
  bool GotBlock(PMemBlock Block) override;
  // Waits until the pool has finished every job.
  void FinishRecording(int32_t StopReason) override;
  void FinalizeAnalysis() override;
  void SetHeaderValue(const std::string& AIdent, int32_t Idx, THeaderTypes Typ, const TVarValue& VarValue) override;

  float IntegrationTime() const { return FIntegrationTime; }
  void SetIntegrationTime(float Value);
  bool GetUseFLCS() const { return FOFR && FOFR->UseFLCS; }
  bool UseFLCS() const { return GetUseFLCS(); }
  void SetUseFLCS(bool Value) {
    if (FOFR) FOFR->UseFLCS = Value;
  }
  int32_t NSub() const { return FNSub; }
  TOnlineFCSResult* OFR() const { return FOFR.get(); }
  TFCSGPUFitResult* GPUFit() const { return FGPUFitRes; }
  int32_t CurveLength() const { return FCurveLength; }
  void SetCurveLength(int32_t Value) { FCurveLength = Value; }
  double MaxLagTime() const { return FMaxLagTime; }
  void SetMaxLagTime(double Value) { FMaxLagTime = Value; }

  // Configures lag axis, time unit and correlator from the TCSPC device's mode: in T3 the time
  // unit is the sync period, otherwise the base resolution (and no FLCS). False, with the
  // reason in LastError and nothing changed, when the device gives no time unit or no lag axis
  // reaches the longest lag.
  bool InitFCS(TTCSPCDevice& Device);
  bool InitFCS(TTCSPCMeasMode Mode, double SyncRate, double BaseResolution);
  const std::string& LastError() const { return FLastError; }

  int32_t ChunksNeeded = 2;
  int64_t PPixelTime = 2147483647;
  int64_t NumPseudoPixel = 0;
  onlinefcs::PPseudoPixel Data = nullptr;
  onlinefcs::PPseudoPixel LastData = nullptr;
  PPhotonBuffer CurrentPhotonBuffer = nullptr;
  int64_t NextTime = 0;
  bool FDoFitting = true;
  int64_t LastTimeTag = 0;
  double GlobRes = 0;
  TChannelSet ChannelA, ChannelB;

 protected:
  void GotPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel) override;
  void GotOverflow(int32_t Count) override;

 private:
  struct THandler;
  void Store(int64_t TimeTag, int32_t DTime, int32_t Channel);
  // Starts the slices up to Time, handing over the oldest when a job's slices are complete.
  void PassTime(int64_t Time);
  void AppendPseudoPixel();
  void FreeChain();

  float FIntegrationTime = 0.1f;
  std::unique_ptr<TOnlineFCSResult> FOFR;
  TFCSGPUFitResult* FGPUFitRes = nullptr;
  int32_t FNSub = 20;
  int32_t FCurveLength = 400;
  double FMaxLagTime = 1.0;
  std::string FLastError;
};

}  // namespace vsk

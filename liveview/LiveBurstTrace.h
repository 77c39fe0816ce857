#pragma once
// The live burst trace of a point measurement: the count rate of the last second with every
// recent burst the shared burst finder reported drawn as a bar over it (those below the minimum
// size apart), histograms of the burst lengths and of the photons per burst, and running
// averages of length, photons and bursts per second. Its icon is the photons-per-burst
// histogram, its status line the bursts per second. It stores nothing.
//
// Threads: the redraw thread draws the main picture, the icon thread the icon; the GUI thread's
// range setters hand their ranges over through atomic flags.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/BurstFinder.h"
#include "liveview/BurstTraceBars.h"
#include "liveview/LiveViewBase.h"

namespace vsk {

class THistogrammer;
class TTimeTrace;
class TCurve;
class TChannelCountRateTrace;

class TLiveBurstTrace : public TLiveViewBase {
 public:
  TLiveBurstTrace();
  ~TLiveBurstTrace() override;
  std::string ClassName() const override { return "TLiveBurstTrace"; }

  void RedrawMain(QPainter& Canvas, const QRect& Rect) override;
  void RedrawIcon(QPainter& Canvas, QRect& Rect) override;
  void StatusOut(QPainter& Canvas, const QRect& Rect) override;
  void Restart() override;

  TBurstFinder* BurstFinder() const { return FBurstFinder; }
  void SetBurstFinder(TBurstFinder* Value) { FBurstFinder = Value; }
  TChannelCountRateTrace* CRMAnalysis() const { return FCRMAnalysis; }
  void SetCRMAnalysis(TChannelCountRateTrace* Value) { FCRMAnalysis = Value; }
  int32_t BurstThreshold() const { return FBurstThreshold; }
  void SetBurstThreshold(int32_t Value) { FBurstThreshold = Value; }
  // Ranges of the length histogram (ms) and of the photons-per-burst histograms.
  void SetBurstLength(float AMin, float AMax);
  void SetBurstIntensity(float AMin, float AMax);
  void BurstIntensityRange(float& Min, float& Max) const { Min = FNewIntMin, Max = FNewIntMax; }

  // What the last frames drew (tests).
  const TTimeTrace& MainTrace() const { return *FMainTrace; }
  const TCurve& BurstCurve() const { return *FBurstTrace; }
  const TCurve& TooLowCurve() const { return *FBurstTraceOff; }
  const THistogrammer& Hist() const { return *FHist; }
  const THistogrammer& IconHist() const { return *FIconHist; }
  float AverTime() const { return FAverTime; }
  float AverCounts() const { return FAverCounts; }
  float AverBursts() const { return FAverBursts; }
  double Dist() const { return FDist; }

 private:
  void GetIntensityValue(TBurstRecord& Scratch, int32_t Idx, double& Value) const;
  void GetTimeValue(TBurstRecord& Scratch, int32_t ParIdx, int32_t Idx, double& Value) const;
  // One point per bin at its lower edge, the marginal distribution as y.
  static void BinsToCurve(const THistogrammer& H, int32_t Par, TCurve& Curve, std::vector<double>& X,
                          std::vector<double>& Y);

  std::unique_ptr<TTimeTrace> FMainTrace;
  TCurve* FIntTrace = nullptr;
  TCurve* FBurstTrace = nullptr;
  TCurve* FBurstTraceOff = nullptr;
  std::unique_ptr<TTimeTrace> FLengthHistPlot;
  TCurve* FLength = nullptr;
  std::unique_ptr<THistogrammer> FHist;
  std::unique_ptr<TTimeTrace> FIntensityHistPlot;
  TCurve* FIntensity = nullptr;
  TBurstFinder* FBurstFinder = nullptr;
  float FAverTime = 0, FAverCounts = 0, FAverBursts = 0;
  std::unique_ptr<THistogrammer> FIconHist;
  std::unique_ptr<TTimeTrace> FIconHistPlot;
  TCurve* FIcon = nullptr;
  int32_t FUsedBurstThreshold = 0;
  int32_t FUsedIconBurstThreshold = 0;
  std::atomic<int32_t> FBurstThreshold{0};
  TChannelCountRateTrace* FCRMAnalysis = nullptr;
  std::vector<int64_t> CrmBuffer = std::vector<int64_t>(1000);
  std::vector<TBurstRecord> BurstBuffer = std::vector<TBurstRecord>(kMaxTraceBursts);
  std::atomic<float> FNewLengthMin{0}, FNewLengthMax{10};
  std::atomic<float> FNewIntMin{100}, FNewIntMax{1000};
  std::atomic<int32_t> FForceLengthRecalculate{0};
  std::atomic<int32_t> FForceIntRecalculate{0};
  std::atomic<int32_t> FForceIconRecalculate{0};
  double FDist = 0;
  // The frame's buffers, kept so that a frame allocates nothing once they have grown.
  std::vector<TBarPoint> FCounted, FTooLow;
  std::vector<double> FX, FY, FIconX, FIconY;
  std::vector<TBurstRecord> FIconBuffer = std::vector<TBurstRecord>(1);
  TBurstRecord FHistScratch, FIconScratch;
};

}  // namespace vsk

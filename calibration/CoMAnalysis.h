#pragma once
// Where the light falls on the 23-element detector array: an online record analysis that turns
// the pixels' photon counts into a centre of mass once per scanned frame (image measurement) or
// once per step of counted photons (point measurement), kept in a ring of the last 50 results
// that the GUI thread reads while the measurement runs.
//
// One writer (the analysis' worker) and any number of readers, without a lock: each slot carries
// a sequence number, odd while it is being written and 2 × (result number + 1) once it is
// complete, so a reader either copies a whole result or learns that its slot was reused.

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>

#include "data/ISMTypes.h"
#include "engine/RecordAnalysis.h"

namespace vsk {

// One centre-of-mass result; positions in units of the pixel pitch, relative to the centre pixel.
struct TCoM {
  float X = 0;
  float Y = 0;
  float VarX = 0;
  float VarY = 0;
  int64_t CntsTot = 0;
  float MeasTime = 0;  // s
  int32_t CntsMin = 0;
  int32_t CntsMax = 0;
  int32_t CntsCenter = 0;
  int32_t CntsRing1 = 0;
  int32_t CntsRing2 = 0;
};

// Pixel n (1 to 23) sits at entry n - 1: a hexagonal grid of rows of 5, 4, 5, 4 and 5 pixels.
extern const std::array<TPointF, kISMDetectorCount> ISMPixelPositions;
inline constexpr int32_t kISMCenterPixel = 12;
inline constexpr std::array<int32_t, 6> kISMRing1Pixels = {7, 8, 11, 13, 16, 17};
inline constexpr std::array<int32_t, 12> kISMRing2Pixels = {2, 3, 4, 6, 9, 10, 14, 15, 18, 20, 21, 22};

// The photons per result of a point measurement, program-wide (the fine alignment replaces it
// from the detector-array settings file); read by the analysis' worker at every result.
inline std::atomic<int32_t> PointScanCounts{50000};

class TCoMAnalysis : public TRecordAnalysis {
 public:
  static constexpr int32_t kBufferLen = 50;

  TCoMAnalysis();

  // Pixels 1 to 23 are left out of the centre of mass; other numbers are ignored.
  void SkipDetectorPixel(int32_t Pixel);
  // The TCSPC channel number of pixel 1; pixel n is channel FirstTCSPChan + n - 1.
  void SetFirstTCSPChan(int32_t Value) { FFirstTCSPChan = Value; }
  int32_t FirstTCSPChan() const { return FFirstTCSPChan; }

  bool Started() const { return FStarted.load(std::memory_order_seq_cst) != 0; }
  // The running number of the newest result (0 for the first); -1 before any.
  int32_t LastIdx() const { return FLastIdx.load(std::memory_order_seq_cst); }
  static constexpr int32_t BufferLen() { return kBufferLen; }
  // A copy of result Idx while the ring still holds it; false before the first result, for an
  // index outside the last 50 and for a slot already being reused.
  bool GetCoM(int32_t Idx, TCoM& CoM) const;

  bool IsPointMeasurement() const { return FIsPointMeasurement; }
  int32_t FrameMarker() const { return FFrameMarker; }
  double GlobalResolution() const { return FGlobalResolution; }

  void PrepareRecording() override;
  void SetHeaderValue(const std::string& AIdent, int32_t Idx, THeaderTypes Typ,
                      const TVarValue& VarValue) override;
  // Decodes the block with the handlers below inlined: no virtual call per record.
  bool GotBlock(PMemBlock Block) override;

 protected:
  void GotPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel) override {
    Photon(TimeTag, DTime, Channel);
  }
  void GotMarker(int64_t TimeTag, int32_t Markers) override { Marker(TimeTag, Markers); }

 private:
  struct THandlers;
  // What GotPhoton and GotMarker do, inlined into the decoding loop.
  void Photon(int64_t TimeTag, int32_t DTime, int32_t Channel) {
    CountPhoton(DTime, Channel);
    const uint32_t pixel = static_cast<uint32_t>(Channel - FFirstTCSPChan + 1);
    if (pixel < 256 && FSkipDetectorPixels.test(pixel)) return;
    if (++FNumGoodPhotons >= FNextPhotonsLimit && FIsPointMeasurement) [[unlikely]] {
      CalculateCoM(TimeTag);
      FNextPhotonsLimit += PointScanCounts.load(std::memory_order_relaxed);
    }
  }
  void Marker(int64_t TimeTag, int32_t Markers) {
    TRecordAnalysis::GotMarker(TimeTag, Markers);
    if (!FIsPointMeasurement && FFrameMarker >= 0 && ((Markers >> FFrameMarker) & 1)) CalculateCoM(TimeTag);
  }
  void CalculateCoM(int64_t TimeTag);
  void Publish(int32_t Idx, const TCoM& CoM);

  // A result as atomic words, so that a reader racing the writer reads defined values.
  struct TSlot {
    std::atomic<int64_t> Seq{0};
    std::array<std::atomic<uint32_t>, (sizeof(TCoM) + 3) / 4> Words{};
  };
  static_assert(sizeof(TCoM) % 4 == 0);

  int64_t FNumGoodPhotons = 0;
  double FGlobalResolution = 1.0;
  int64_t FStartTimeTag = 0;
  bool FIsPointMeasurement = false;
  int32_t FFrameMarker = -1;
  int64_t FNextPhotonsLimit = 0;
  std::array<TSlot, kBufferLen> FCoM{};
  std::array<int64_t, kISMDetectorCount> FPrevCounts{};
  int32_t FFirstTCSPChan = 0;
  std::bitset<256> FSkipDetectorPixels;
  std::atomic<int32_t> FStarted{0};
  std::atomic<int32_t> FLastIdx{-1};
};

}  // namespace vsk

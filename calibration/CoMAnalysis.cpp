/*
 * Turns the photon counts of the detector pixels into centre-of-mass results while records are
 * being decoded. GotBlock runs the decoder, whose handlers count photons and watch for frame
 * markers; either a photon limit or a marker triggers CalculateCoM, depending on the measurement
 * type read from the header. CalculateCoM works on the counts gained since the previous result and
 * hands its result to Publish. Publish fills a ring slot before the index is advanced, and GetCoM
 * copies from that ring on the reader's side, refusing a slot that has been reused.
 */
#include "calibration/CoMAnalysis.h"

#include <climits>
#include <cstring>

#include "foundation/Logging.h"

namespace vsk {

namespace {
// Rows lie √3/2 apart, as in a hexagonal grid of pitch 1: pixel 7 at (0.5, -0.866) is exactly one
// pitch from the centre.
constexpr float kRow1 = -1.732f, kRow2 = -0.866f, kRow4 = 0.866f, kRow5 = 1.732f;

// 0 outside the rings, 1 for the first ring, 2 for the second, 3 for the centre; by pixel - 1.
constexpr std::array<uint8_t, kISMDetectorCount> RingOf() {
  // Pixels in neither ring list, the four corners 1, 5, 19 and 23, keep 0 and enter no ring sum,
  // though they still weigh in the centre of mass.
  std::array<uint8_t, kISMDetectorCount> r{};
  for (int32_t p : kISMRing1Pixels) r[p - 1] = 1;
  for (int32_t p : kISMRing2Pixels) r[p - 1] = 2;
  r[kISMCenterPixel - 1] = 3;
  return r;
}
constexpr std::array<uint8_t, kISMDetectorCount> kRingOf = RingOf();
}  // namespace

const std::array<TPointF, kISMDetectorCount> ISMPixelPositions = {{
    {2, kRow1},   {1, kRow1},   {0, kRow1},    {-1, kRow1},   {-2, kRow1},  //
    {1.5, kRow2}, {0.5, kRow2}, {-0.5, kRow2}, {-1.5, kRow2},               //
    {2, 0},       {1, 0},       {0, 0},        {-1, 0},       {-2, 0},      //
    {1.5, kRow4}, {0.5, kRow4}, {-0.5, kRow4}, {-1.5, kRow4},               //
    {2, kRow5},   {1, kRow5},   {0, kRow5},    {-1, kRow5},   {-2, kRow5},
}};

TCoMAnalysis::TCoMAnalysis() : FNextPhotonsLimit(PointScanCounts.load()) {}

void TCoMAnalysis::SkipDetectorPixel(int32_t Pixel) {
  // Bit n stands for pixel n, so bit 0 stays unused. The test also keeps set() from throwing on a
  // number outside the bitset.
  if (Pixel >= 1 && Pixel <= kISMDetectorCount) FSkipDetectorPixels.set(static_cast<size_t>(Pixel));
}

void TCoMAnalysis::PrepareRecording() {
  TRecordAnalysis::PrepareRecording();
  FNumGoodPhotons = 0;
  FStartTimeTag = 0;
}

void TCoMAnalysis::SetHeaderValue(const std::string& AIdent, int32_t Idx, THeaderTypes Typ,
                                  const TVarValue& VarValue) {
  TRecordAnalysis::SetHeaderValue(AIdent, Idx, Typ, VarValue);
  if (AIdent == "ImgHdr_Dimensions") {
    FIsPointMeasurement = VarValue.AsInt64() == 1;
    if (FIsPointMeasurement) LogDebug(GUILogSource(), "ISM fine align: using point measurement");
  } else if (AIdent == "ImgHdr_Frame") {
    // The entry holds the marker input number from 1 (0 for none); the records carry input n as
    // bit n - 1 of their marker set.
    const int64_t input = VarValue.AsInt64();
    // Input 3 becomes bit 2. The upper limit keeps the later shift within 32 bits, and -1 switches
    // frame results off.
    FFrameMarker = input >= 1 && input <= 31 ? static_cast<int32_t>(input - 1) : -1;
  } else if (AIdent == "MeasDesc_GlobalResolution") {
    const double r = VarValue.AsDouble();
    // Zero, negative or NaN falls back to 1.0.
    FGlobalResolution = r > 0 ? r : 1.0;
  }
}

// Nested in the class so that it may call the private Photon and Marker.
struct TCoMAnalysis::THandlers {
  TCoMAnalysis& A;
  void Photon(int64_t TimeTag, int32_t DTime, int32_t Channel) { A.Photon(TimeTag, DTime, Channel); }
  void Marker(int64_t TimeTag, int32_t Markers) { A.Marker(TimeTag, Markers); }
  void Overflow(int32_t Count) { A.GotOverflow(Count); }
};

bool TCoMAnalysis::GotBlock(PMemBlock Block) {
  THandlers handlers{*this};
  DecodeBlock(Block, handlers);
  return true;
}

// Two passes are needed: the lowest count must be known before a pixel can be weighted by its
// excess over it.
void TCoMAnalysis::CalculateCoM(int64_t TimeTag) {
  std::array<int64_t, kISMDetectorCount> d{};
  int32_t minimum = INT32_MAX, maximum = 0, used = 0;
  for (int32_t i = 1; i <= kISMDetectorCount; ++i) {
    if (FSkipDetectorPixels.test(static_cast<size_t>(i))) continue;
    // Channel counts keep growing, so the gain since the last result is the difference: 1040 after
    // 1000 gives 40.
    d[i - 1] = GetChannelCounts(FFirstTCSPChan + i - 1) - FPrevCounts[i - 1];
    const int32_t v = static_cast<int32_t>(d[i - 1]);
    if (v < minimum) minimum = v;
    if (v > maximum) maximum = v;
    ++used;
  }
  TCoM c;
  float sx = 0, sy = 0, sxx = 0, syy = 0;
  int64_t total = 0;
  for (int32_t i = 1; i <= kISMDetectorCount; ++i) {
    if (FSkipDetectorPixels.test(static_cast<size_t>(i))) continue;
    FPrevCounts[i - 1] = GetChannelCounts(FFirstTCSPChan + i - 1);
    total += d[i - 1];
    const int64_t w = d[i - 1] - minimum;
    switch (kRingOf[i - 1]) {
      case 3:
        c.CntsCenter = static_cast<int32_t>(w);
        break;
      case 1:
        c.CntsRing1 += static_cast<int32_t>(w);
        break;
      case 2:
        c.CntsRing2 += static_cast<int32_t>(w);
        break;
      default:
        break;
    }
    const double x = ISMPixelPositions[i - 1].X, y = ISMPixelPositions[i - 1].Y;
    sx = static_cast<float>(sx + static_cast<double>(w) * x);
    sy = static_cast<float>(sy + static_cast<double>(w) * y);
    sxx = static_cast<float>(sxx + static_cast<double>(w) * x * x);
    syy = static_cast<float>(syy + static_cast<double>(w) * y * y);
  }
  // The weights are the counts above the lowest pixel used, so their sum subtracts the minimum
  // once per pixel used; light equal on every pixel has no centre and stays at (0, 0).
  const double weights = static_cast<double>(total) - static_cast<double>(used) * minimum;
  // With 23 pixels used, a minimum of 10 and 260 photons, the weights sum to 260 - 230 = 30. If
  // all pixels are skipped, total is 0 and nothing is divided.
  if (total > 0 && weights > 0) {
    c.X = static_cast<float>(sx / weights);
    c.Y = static_cast<float>(sy / weights);
    // Variance as mean square less squared mean: equal weights at x = 1 and x = -1 give X = 0 and
    // VarX = 1.
    c.VarX = static_cast<float>(sxx / weights - static_cast<double>(c.X) * c.X);
    c.VarY = static_cast<float>(syy / weights - static_cast<double>(c.Y) * c.Y);
  }
  c.CntsTot = total;
  c.MeasTime = static_cast<float>(static_cast<double>(TimeTag - FStartTimeTag) * FGlobalResolution);
  c.CntsMin = minimum;
  c.CntsMax = maximum;
  const int32_t idx = FLastIdx.load(std::memory_order_relaxed) + 1;
  Publish(idx, c);
  // Stored after Publish, so a reader that sees the new index finds its slot complete. FStarted
  // follows last, so Started() implies an index of at least 0.
  FLastIdx.store(idx, std::memory_order_seq_cst);
  int32_t expected = 0;
  FStarted.compare_exchange_strong(expected, 1, std::memory_order_seq_cst);
  FStartTimeTag = TimeTag;
}

void TCoMAnalysis::Publish(int32_t Idx, const TCoM& CoM) {
  TSlot& slot = FCoM[static_cast<size_t>(Idx % kBufferLen)];
  std::array<uint32_t, std::tuple_size_v<decltype(TSlot::Words)>> words{};
  std::memcpy(words.data(), &CoM, sizeof CoM);
  slot.Seq.store(2 * static_cast<int64_t>(Idx) + 1, std::memory_order_relaxed);
  // Keeps the odd number ahead of the words: a reader that picks up a new word also sees the
  // changed number at its second check.
  std::atomic_thread_fence(std::memory_order_release);
  for (size_t w = 0; w < words.size(); ++w) slot.Words[w].store(words[w], std::memory_order_relaxed);
  slot.Seq.store(2 * (static_cast<int64_t>(Idx) + 1), std::memory_order_release);
}

bool TCoMAnalysis::GetCoM(int32_t Idx, TCoM& CoM) const {
  if (!Started()) return false;
  const int32_t last = LastIdx();
  // The range test alone is not enough: with last at 49, result 0 is in range while the writer may
  // already be filling its slot with result 50. The number then no longer equals 2 and the copy is
  // refused.
  if (Idx < 0 || Idx > last || Idx < last - (kBufferLen - 1)) return false;
  const TSlot& slot = FCoM[static_cast<size_t>(Idx % kBufferLen)];
  const int64_t want = 2 * (static_cast<int64_t>(Idx) + 1);
  std::array<uint32_t, std::tuple_size_v<decltype(TSlot::Words)>> words{};
  if (slot.Seq.load(std::memory_order_acquire) != want) return false;
  for (size_t w = 0; w < words.size(); ++w) words[w] = slot.Words[w].load(std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_acquire);
  if (slot.Seq.load(std::memory_order_relaxed) != want) return false;
  // CoM is written only after both checks, so a refused call leaves the caller's value untouched.
  std::memcpy(static_cast<void*>(&CoM), words.data(), sizeof CoM);
  return true;
}

}  // namespace vsk

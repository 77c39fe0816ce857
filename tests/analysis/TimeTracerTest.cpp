// The time tracer: bins of a channel set and a micro-time gate, markers, the fast-lifetime
// trace, and a Poisson stream replayed from an engine-written file.

#include <gtest/gtest.h>

#include <QTest>
#include <cmath>
#include <random>

#include "analysis/OfflineWJFProcessor.h"
#include "analysis/TimeTracer.h"
#include "tests/analysis/WJFFixture.h"
#include "ui/plot/Curve.h"

namespace vsk {
namespace {

using namespace test;

// Takes channel numbers as the tracer counts them, from 1, so a record built for detector 2 needs
// channel 3 here.
TChannelBits ChannelsOf(std::initializer_list<int32_t> channels) {
  TChannelBits bits;
  for (int32_t c : channels) bits.Set(c);
  return bits;
}

// A tracer fed directly, as a block worker of the processor would.
struct TTraced {
  std::unique_ptr<TTimeTracer> T = std::make_unique<TTimeTracer>();
  // Runs a whole recording in the constructor: settings and header values first, then
  // PrepareRecording, one block with the full record list, and FinishRecording. The results are
  // ready to read from T once the object exists. The default gate, 0 to 2147483647, lets through
  // every micro time a T3 record can hold, since that field has 15 bits and ends at 32767.
  TTraced(uint32_t recType, double globRes, double binWidth, TChannelBits channels,
          const std::vector<uint32_t>& records, int32_t lowerGate = 0, int32_t upperGate = 2147483647) {
    T->SetChannels(channels);
    T->SetTimeTraceBinWidth(binWidth);
    T->SetLowerTimeGate(lowerGate);
    T->SetUpperTimeGate(upperGate);
    T->SetHeaderValue("TTResultFormat_TTTRRecType", -1, htInt8, int64_t{recType});
    T->SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, globRes);
    T->SetHeaderValue("MeasDesc_Resolution", -1, htFloat8, 1e-11);
    T->PrepareRecording();
    // TMemBlock gets a pointer to writable records while the argument is const, so the block
    // points into a local copy that lives until FinishRecording has returned.
    std::vector<uint32_t> copy = records;
    TMemBlock b{static_cast<int32_t>(copy.size()), 0, copy.data()};
    T->GotBlock(&b);
    T->FinishRecording(srEnded);
  }
  std::vector<int64_t> Counts() const {
    std::vector<int64_t> c;
    for (const TTracePoint& p : T->TracePointList()) c.push_back(p.Counts);
    return c;
  }
};

// One recording and the trace it must give. Counts lists the closed bins alone, so its length is
// checked along with its values; the bin that holds the last tag is still open and missing from
// it.
struct TBinCase {
  const char* Name;
  uint32_t RecType;
  double GlobRes, BinWidth;
  std::vector<uint32_t> Records;
  std::vector<int64_t> Counts;
  // In ticks from the start, overflows included: a T2 photon at time 1 after one overflow has the
  // tag 33554432 + 1 = 33554433.
  int64_t LastTimeTag;
  int32_t LowerGate = 0, UpperGate = 2147483647;
};

class TracerBins : public ::testing::TestWithParam<TBinCase> {};

// A bin of n ticks holds the tags from k * n + 1 to (k + 1) * n, with tick 0 added to the first. A
// last tag L therefore closes (L - 1) / n bins, rounded down. With n = 40000, L = 200000 closes 4
// bins and 160001 closes 4 as well; with 256 ticks, the 3 * 1024 = 3072 ticks of pure overflow
// close 11.
TEST_P(TracerBins, CountsTheChannelSetsPhotonsInsideTheGateIntoTheirBins) {
  const TBinCase& c = GetParam();
  // Channels 1 and 3 are detectors 0 and 2. Photons of other detectors still move the time on and
  // so close bins.
  TTraced t(c.RecType, c.GlobRes, c.BinWidth, ChannelsOf({1, 3}), c.Records, c.LowerGate, c.UpperGate);
  EXPECT_EQ(t.Counts(), c.Counts);
  EXPECT_EQ(t.T->GlobalLastTimeTag(), c.LastTimeTag);
  EXPECT_EQ(t.T->LastError(), "");
}

// Photon channel numbers count from 1: detector 0 is channel 1.
INSTANTIATE_TEST_SUITE_P(Cases, TracerBins,
                         ::testing::Values(
                             // 1 ms at 25 ns: 40,000 ticks; a tag on a bin end belongs to the earlier bin.
                             TBinCase{"BinEndBelongsToTheEarlierBin",
                                      kRecordFormatGVT2,
                                      25e-9,
                                      1e-3,
                                      {T2Photon(40000, 0), T2Photon(40001, 0), T2Marker(200000, 1)},
                                      {1, 1, 0, 0},
                                      200000},
                             TBinCase{"TickZeroIsInBinZero",
                                      kRecordFormatGVT2,
                                      25e-9,
                                      1e-3,
                                      {T2Photon(0, 0), T2Photon(0, 2), T2Marker(40001, 1)},
                                      {2},
                                      40001},
                             TBinCase{"EmptyBinsBeforeTheFirstPhoton",
                                      kRecordFormatGVT2,
                                      25e-9,
                                      1e-3,
                                      {T2Photon(100000, 0), T2Marker(160001, 1)},
                                      {0, 0, 1, 0},
                                      160001},
                             TBinCase{
                                 "OtherChannelsCloseBinsButAreNotCounted",
                                 kRecordFormatGVT2,
                                 25e-9,
                                 1e-3,
                                 {T2Photon(10, 0), T2Photon(20, 1), T2Photon(30, 5), T2Photon(120001, 4)},
                                 {1, 0, 0},
                                 120001},
                             TBinCase{"TheGateKeepsMicroTimesInsideInclusive",
                                      kRecordFormatGVT3,
                                      1e-6,
                                      10e-6,
                                      {T3Photon(1, 99, 0), T3Photon(2, 100, 0), T3Photon(3, 200, 0),
                                       T3Photon(4, 201, 0), T3Photon(11, 150, 2), T3Photon(25, 0, 0)},
                                      {2, 1},
                                      25,
                                      100,
                                      200},
                             TBinCase{"OverflowsAdvanceTheTraceWithoutPhotons",
                                      kRecordFormatGVT3,
                                      1e-6,
                                      256e-6,
                                      {T3Photon(1, 0, 0), T3Overflow(1), T3Overflow(2)},
                                      {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                      3072},
                             TBinCase{"T2OverflowsCountFromTheirStart",
                                      kRecordFormatGVT2,
                                      1.0 / 33554432.0,
                                      0.25,
                                      {T2Photon(1, 0), T2Overflow(1), T2Photon(1, 0)},
                                      {1, 0, 0, 0},
                                      33554433},
                             TBinCase{"MarkersAfterTheLastPhotonExtendTheTrace",
                                      kRecordFormatGVT2,
                                      25e-9,
                                      1e-3,
                                      {T2Photon(5, 0), T2Marker(400001, 2)},
                                      {1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                      400001}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Without a resolution the bin width in seconds cannot be turned into ticks, so the tracer falls
// back to 10000 ticks, reports the error and still counts. Tag 10000 ends the first bin, 10001
// falls into the second, and the marker at 30001 closes the third.
TEST(TimeTracer, AZeroGlobalResolutionGivesBinsOf10000TicksAndAnError) {
  TTraced t(kRecordFormatGVT2, 0.0, 1e-3, ChannelsOf({1}),
            {T2Photon(10000, 0), T2Photon(10001, 0), T2Marker(30001, 1)});
  EXPECT_EQ(t.T->MCSBinWidth(), 10000);
  EXPECT_EQ(t.Counts(), (std::vector<int64_t>{1, 1, 0}));
  EXPECT_EQ(t.T->LastError(), "Illegal bin width or global resolution");
}

TEST(TimeTracer, AMillionBinsFillTheFirstChunkAndTheOpenBinStartsTheNext) {
  // Bins of one tick: a tag of 1,000,001 closes exactly 1,000,000 of them.
  TTraced t(kRecordFormatGVT2, 1e-6, 1e-6, ChannelsOf({1}), {T2Photon(500, 0), T2Photon(1000001, 0)});
  // The photon at 1000001 sits in the open bin, so it appears neither in the number of points nor
  // in the mean below.
  EXPECT_EQ(t.T->NumTracePoints(), 1000000);
  TCurve curve(0x008000, "trace", nullptr, nullptr, nullptr, 0xFFFFFF);
  ASSERT_TRUE(t.T->GetTimeTrace(&curve));
  ASSERT_EQ(curve.NumPoints(), 1000000);
  EXPECT_EQ(curve.GetY(499), 1);  // tag 500 closes 499 bins
  EXPECT_EQ(curve.GetY(999999), 0);
  // X is the start of a bin in seconds, index times bin width, not its centre or end.
  EXPECT_DOUBLE_EQ(curve.GetX(999999), 999999e-6);
  // One counted photon spread over 1,000,000 bins.
  EXPECT_EQ(curve.MeanY(), 1e-6);
}

TEST(TimeTracer, KeepsTheFirstFourMarkerInputsInSeconds) {
  std::vector<uint32_t> records;
  for (uint32_t i = 1; i <= 2500; ++i) records.push_back(T2Marker(i * 10, 1));
  records.push_back(T2Marker(30000, 0b1010));  // inputs 2 and 4 at once
  TTraced t(kRecordFormatGVT2, 25e-9, 1e-3, ChannelsOf({1}), records);
  // Starts with a value in it, so the size check below also shows that GetMarker replaces the
  // content and does not append to it.
  std::vector<double> positions{1.0};
  ASSERT_TRUE(t.T->GetMarker(0, positions));
  ASSERT_EQ(positions.size(), 2500u);
  EXPECT_DOUBLE_EQ(positions[0], 10 * 25e-9);
  EXPECT_DOUBLE_EQ(positions[2499], 25000 * 25e-9);
  ASSERT_TRUE(t.T->GetMarker(1, positions));
  EXPECT_EQ(positions, std::vector<double>{30000 * 25e-9});
  ASSERT_TRUE(t.T->GetMarker(3, positions));
  EXPECT_EQ(positions, std::vector<double>{30000 * 25e-9});
  // Input 3 got no marker: a valid index with nothing recorded succeeds with an empty list, unlike
  // the bad indices below, which return false.
  ASSERT_TRUE(t.T->GetMarker(2, positions));
  EXPECT_TRUE(positions.empty());
  // Valid indices run from 0 to 3. Outside them the call fails, yet it still clears the vector, so
  // a caller is not left with old positions.
  for (int32_t bad : {4, -1}) {
    positions = {1.0};
    EXPECT_FALSE(t.T->GetMarker(bad, positions));
    EXPECT_TRUE(positions.empty());
  }
}

// Bin 0 averages the micro times 100 and 300 to 200, which at 1e-11 s per step is 2 ns. Bin 1 has
// no photons and reads 0. Bin 2 has the single value 7. The photon at tag 35 closes bin 2 and
// stays in the open fourth bin, hence 3 points.
TEST(TimeTracer, TheFastLifetimeTraceIsTheMeanMicroTimeOfEachBin) {
  TTraced t(kRecordFormatGVT3, 1e-6, 10e-6, ChannelsOf({1}),
            {T3Photon(1, 100, 0), T3Photon(2, 300, 0), T3Photon(25, 7, 0), T3Photon(35, 0, 0)});
  TCurve curve(0x008000, "fast", nullptr, nullptr, nullptr, 0xFFFFFF);
  ASSERT_TRUE(t.T->GetFastLTTrace(&curve));
  ASSERT_EQ(curve.NumPoints(), 3);
  EXPECT_NEAR(curve.GetY(0), 200 * 1e-11, 1e-20);
  EXPECT_EQ(curve.GetY(1), 0);
  EXPECT_NEAR(curve.GetY(2), 7 * 1e-11, 1e-20);
  EXPECT_FALSE(t.T->GetTimeTrace(nullptr));
}

class TracerReplay : public WJFFixture {};

TEST_F(TracerReplay, APoissonStreamOf20kcpsOver10sGives10000BinsOfMean20) {
  // T2 at 25 ns: exponential gaps of 50 µs mean (2000 ticks), overflows every 2^25 ticks.
  std::mt19937_64 rng(20261219);
  // The rate is per tick: 1 / 2000 gives a mean gap of 2000 ticks, or 20 photons in a bin of 40000
  // ticks.
  std::exponential_distribution<double> gap(1.0 / 2000.0);
  std::vector<uint32_t> records;
  const int64_t end = 400000000;  // 10 s
  // t is the absolute tick of the current photon, ofl the ticks already covered by the overflow
  // records written so far.
  int64_t t = 0, ofl = 0;
  auto at = [&](int64_t tick, auto make) {
    // The time field of a T2 record has 25 bits, so overflows must go out first until the rest
    // fits. The closing marker at 400000001 has 11 of them before it.
    while (tick - ofl >= (int64_t{1} << 25)) {
      records.push_back(T2Overflow(1));
      ofl += int64_t{1} << 25;
    }
    records.push_back(make(static_cast<uint32_t>(tick - ofl)));
  };
  for (;;) {
    // A gap that rounds to 0 is raised to one tick, so no two photons share a tag.
    t += std::max<int64_t>(1, std::llround(gap(rng)));
    if (t >= end) break;
    at(t, [](uint32_t time) { return T2Photon(time, 0); });
  }
  // The last bin ends at tick 400000000, and a tag on a bin end does not close the bin. One tick
  // more does, which makes it 10000 bins and not 9999.
  at(end + 1, [](uint32_t time) { return T2Marker(time, 1); });  // the end of the run closes the last bin
  TOfflineWJFProcessor p;
  p.SetWJF(Write("Poisson.wjf", kRecordFormatGVT2, records));
  // The processor takes over the tracer; the plain pointer kept here is for setting it up before
  // the start and reading it after the run.
  auto* tracer = static_cast<TTimeTracer*>(p.AddAna(std::make_unique<TTimeTracer>()));
  tracer->SetChannels(ChannelsOf({1}));
  tracer->SetTimeTraceBinWidth(1e-3);
  ASSERT_TRUE(p.StartProcessing()) << p.LastError();
  // Waits for up to 600000 ms (10 minutes) while Qt events go on being handled.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !p.IsRunning(); }, 600000));
  TCurve curve(0x008000, "trace", nullptr, nullptr, nullptr, 0xFFFFFF);
  ASSERT_TRUE(tracer->GetTimeTrace(&curve));
  ASSERT_EQ(curve.NumPoints(), 10000);
  // The mean of 10000 Poisson bins scatters by about sqrt(20 / 10000) = 0.045, so 0.5 leaves ample
  // room. The variance checked below scatters by about 0.29 against its limit of 2.
  EXPECT_NEAR(curve.MeanY(), 20.0, 0.5);
  double var = 0;
  for (int32_t i = 0; i < curve.NumPoints(); ++i)
    var += (curve.GetY(i) - curve.MeanY()) * (curve.GetY(i) - curve.MeanY());
  EXPECT_NEAR(var / curve.NumPoints(), 20.0, 2.0);  // Poisson: the variance is the mean
  EXPECT_DOUBLE_EQ(curve.GetX(9999), 9.999);
  std::vector<double> markers;
  ASSERT_TRUE(tracer->GetMarker(0, markers));
  ASSERT_EQ(markers.size(), 1u);
  // The marker is at 400000001 * 25 ns, 25 ns past 10 s and well inside the tolerance.
  EXPECT_NEAR(markers[0], 10.0, 1e-6);
  EXPECT_NEAR(static_cast<double>(tracer->GlobalLastTimeTag()) * tracer->GlobRes(), 10.0, 1e-6);
}

}  // namespace
}  // namespace vsk

// Decoding of the GVT2 and GVT3 records into photons, markers and overflows, and the PIE map.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "data/HeaderEntries.h"
#include "data/VMRObject.h"
#include "engine/PIEMaker.h"
#include "engine/RecordAnalysis.h"

namespace vsk {
namespace {

// Hand-built 32-bit words go in as one block, a subclass logs the handler calls they cause, and
// the log is compared with an expected list. The later tests check TPIEMaker alone through
// MakePIE, attached to an analysis, and saved and loaded again. T3 packs one special bit, 6 bits
// of channel, 15 of dtime and 10 of nsync; T2 gives the low 25 bits to the time. Neither masks its
// arguments, so a value too large for its field would spill into the next one.
constexpr uint32_t T3(uint32_t special, uint32_t channel, uint32_t dtime, uint32_t nsync) {
  return special << 31 | channel << 25 | dtime << 10 | nsync;
}
constexpr uint32_t T2(uint32_t special, uint32_t channel, uint32_t time) {
  return special << 31 | channel << 25 | time;
}

// One handler call: 'P' photon (time, dtime, channel), 'M' marker (time, bits), 'O' overflow
// (count, and the overflow correction at the call in Time).
struct TEvent {
  char Kind;
  int64_t Time;
  int32_t A;
  int32_t B;
  friend bool operator==(const TEvent&, const TEvent&) = default;
};
// gtest prints events through this operator when a comparison of two lists fails.
std::ostream& operator<<(std::ostream& os, const TEvent& e) {
  return os << e.Kind << "(" << e.Time << ", " << e.A << ", " << e.B << ")";
}

// Each override logs the call first and then passes it on, so the base class's own handling still
// runs.
class TCapturingAnalysis : public TRecordAnalysis {
 public:
  std::vector<TEvent> Events;

  void Feed(std::vector<uint32_t> records) {
    // The block points into the by-value vector, so the words live only as long as this call.
    TMemBlock block{static_cast<int32_t>(records.size()), 0, records.data()};
    EXPECT_TRUE(GotBlock(&block));
  }

 protected:
  void GotPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel) override {
    Events.push_back({'P', TimeTag, DTime, Channel});
    TRecordAnalysis::GotPhoton(TimeTag, DTime, Channel);
  }
  void GotMarker(int64_t TimeTag, int32_t Markers) override {
    Events.push_back({'M', TimeTag, Markers, 0});
    TRecordAnalysis::GotMarker(TimeTag, Markers);
  }
  void GotOverflow(int32_t Count) override {
    // The correction is read on entry, which lets the expected lists show whether the decoder had
    // already advanced it.
    Events.push_back({'O', OflCorrection(), Count, 0});
    TRecordAnalysis::GotOverflow(Count);
  }
};

struct TDecodeCase {
  const char* Name;
  uint32_t Format;
  std::vector<uint32_t> Records;
  std::vector<TEvent> Expected;
};

class RecordDecoding : public ::testing::TestWithParam<TDecodeCase> {};

TEST_P(RecordDecoding, GivesTheHandlersExactlyTheRecordedEvents) {
  const TDecodeCase& c = GetParam();
  TCapturingAnalysis a;
  a.SetRecordFormat(c.Format);
  a.PrepareRecording();
  a.Feed(c.Records);
  EXPECT_EQ(a.Events, c.Expected);
}

// Photon channels come out one higher than recorded, so 63 becomes 64. GVT3 advances by 1024 per
// overflow before calling the handler: a count of 5 is logged at 5120, and the next one at 6144.
// GVT2 advances by 33554432 (2 to the 25th) after the call: the first overflow is logged at 0, the
// second, with count 3, at 33554432, and the photon after it lands at 4 * 33554432 + 6. In a
// special record the channels 1 to 15 are the marker bits.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordDecoding,
    ::testing::Values(
        TDecodeCase{"T3Photons",
                    kRecordFormatGVT3,
                    {T3(0, 0, 100, 7), T3(0, 5, 32767, 1023), T3(0, 63, 0, 0)},
                    {{'P', 7, 100, 1}, {'P', 1023, 32767, 6}, {'P', 0, 0, 64}}},
        TDecodeCase{"T3OverflowWithZeroCountsOne",
                    kRecordFormatGVT3,
                    {T3(1, 63, 0, 0), T3(0, 2, 9, 3)},
                    {{'O', 1024, 1, 0}, {'P', 1027, 9, 3}}},
        TDecodeCase{"T3OverflowCountsFive",
                    kRecordFormatGVT3,
                    {T3(1, 63, 0, 5), T3(1, 63, 0, 1), T3(0, 0, 0, 1)},
                    {{'O', 5120, 5, 0}, {'O', 6144, 1, 0}, {'P', 6145, 0, 1}}},
        TDecodeCase{"T3MarkersCarryTheirBits",
                    kRecordFormatGVT3,
                    {T3(1, 63, 0, 2), T3(1, 1, 0, 10), T3(1, 6, 0, 11), T3(1, 15, 0, 12)},
                    {{'O', 2048, 2, 0}, {'M', 2058, 1, 0}, {'M', 2059, 6, 0}, {'M', 2060, 15, 0}}},
        TDecodeCase{"T3OtherSpecialRecordsAreIgnored",
                    kRecordFormatGVT3,
                    {T3(1, 0, 5, 5), T3(1, 16, 0, 1), T3(1, 62, 0, 1), T3(0, 1, 1, 1)},
                    {{'P', 1, 1, 2}}},
        TDecodeCase{"T2Photons",
                    kRecordFormatGVT2,
                    {T2(0, 0, 12345), T2(0, 62, 0x1FFFFFF)},
                    {{'P', 12345, 0, 1}, {'P', 0x1FFFFFF, 0, 63}}},
        TDecodeCase{"T2OverflowHandlerRunsBeforeTheAdvance",
                    kRecordFormatGVT2,
                    {T2(1, 63, 0), T2(0, 1, 5), T2(1, 63, 3), T2(0, 1, 6)},
                    {{'O', 0, 1, 0},
                     {'P', 33554432 + 5, 0, 2},
                     {'O', 33554432, 3, 0},
                     {'P', 4 * int64_t{33554432} + 6, 0, 2}}},
        TDecodeCase{
            "T2SyncRecordIsAPhotonOfChannelZero", kRecordFormatGVT2, {T2(1, 0, 77)}, {{'P', 77, 0, 0}}},
        TDecodeCase{"T2MarkersAndIgnoredSpecials",
                    kRecordFormatGVT2,
                    {T2(1, 4, 9), T2(1, 16, 1), T2(1, 62, 1), T2(1, 15, 10)},
                    {{'M', 9, 4, 0}, {'M', 10, 15, 0}}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(RecordAnalysis, CountsHistogramAndChannels) {
  TCapturingAnalysis a;
  a.PrepareRecording();
  // No format is set, so the default GVT3 decoder runs: two photons at dtime 100, one at dtime 7,
  // a marker with bits 2 and one overflow record with count 3.
  a.Feed({T3(0, 0, 100, 1), T3(0, 0, 100, 2), T3(0, 3, 7, 3), T3(1, 2, 0, 4), T3(1, 63, 0, 3)});
  EXPECT_EQ(a.NumPhotons(), 3);
  EXPECT_EQ(a.NumMarker(), 1);
  EXPECT_EQ(a.NumOverflows(), 1);  // one per record, whatever its count
  EXPECT_EQ(a.GetFullHistogram(100), 2);
  EXPECT_EQ(a.GetFullHistogram(7), 1);
  EXPECT_EQ(a.GetChannelCounts(1), 2);
  EXPECT_EQ(a.GetChannelCounts(4), 1);
  // Asks by the shifted number: the photon recorded on channel 3 is found under 4.
  EXPECT_TRUE(a.GetUsedChannel(4));
  EXPECT_FALSE(a.GetUsedChannel(2));
  // An index outside the table answers 0 and is no error.
  EXPECT_EQ(a.GetChannelCounts(-1), 0);
  EXPECT_EQ(a.GetChannelCounts(257), 0);
  EXPECT_EQ(a.Blocks(), 1);

  // A new recording starts from nothing, the overflow correction included.
  a.PrepareRecording();
  // Events belongs to the test class, so PrepareRecording does not empty it.
  a.Events.clear();
  a.Feed({T3(0, 0, 1, 9)});
  EXPECT_EQ(a.NumPhotons(), 1);
  EXPECT_EQ(a.GetFullHistogram(100), 0);
  // With the old correction kept, the time would be 3 * 1024 + 9 = 3081 instead of 9.
  EXPECT_EQ(a.Events, (std::vector<TEvent>{{'P', 9, 1, 1}}));
}

TEST(RecordAnalysis, EmptyBlocksAndStoppedAnalysesDecodeNothing) {
  TCapturingAnalysis a;
  a.PrepareRecording();
  a.Feed({});
  a.SetStopped();
  a.Feed({T3(0, 0, 1, 1)});
  EXPECT_TRUE(a.Events.empty());
  // Both blocks are counted although neither gave an event, and Feed expects GotBlock to return
  // true for them too.
  EXPECT_EQ(a.Blocks(), 2);
}

TEST(RecordAnalysis, TheRecordTypeTagChoosesTheDecoder) {
  TCapturingAnalysis a;
  EXPECT_EQ(a.RecordFormat(), kRecordFormatGVT3);
  a.SetHeaderValue("TTResultFormat_TTTRRecType", -1, htInt8, int64_t{0x00010207});
  EXPECT_EQ(a.RecordFormat(), kRecordFormatGVT2);
  // Only the exact tag name switches.
  a.SetHeaderValue("ttresultformat_tttrrectype", -1, htInt8, int64_t{0x00010307});
  EXPECT_EQ(a.RecordFormat(), kRecordFormatGVT2);

  try {
    a.SetHeaderValue("TTResultFormat_TTTRRecType", -1, htInt8, int64_t{0x00010407});
    // Reached only when the line above did not throw.
    FAIL() << "an unsupported format must raise";
  } catch (const ERecordFormatError& e) {
    EXPECT_STREQ(e.what(), "Unsupported Record Format, $00010407");
  }
  // The code is kept, the previous decoder goes on.
  EXPECT_EQ(a.RecordFormat(), 0x00010407u);
  a.PrepareRecording();
  a.Feed({T2(0, 0, 1234)});
  // The GVT3 decoder would split the same word into dtime 1 and nsync 210, since 1234 = 1024 +
  // 210; time 1234 with dtime 0 shows that GVT2 decoded it.
  EXPECT_EQ(a.Events, (std::vector<TEvent>{{'P', 1234, 0, 1}}));
}

// ---- pulsed interleaved excitation ----

std::unique_ptr<TPIEMaker> TwoWindows() {
  // At 40 MHz the period is 25 ns, or 5000 bins of 5 ps, so each of the two windows gets 2500
  // bins. The settings take effect only once the caller runs MakePIESettings.
  auto pie = std::make_unique<TPIEMaker>();
  pie->SetMaxTCSPCChannel(5);
  pie->SetNumPIEWindows(2);
  pie->SetSyncRate(40000000);
  pie->SetResolution(5e-12);
  return pie;
}

TEST(PIEMaker, TwoWindowsSplitThePeriod) {
  auto pie = TwoWindows();
  ASSERT_TRUE(pie->MakePIESettings()) << pie->LastError();
  EXPECT_EQ(pie->PIEOffsets(), (std::vector<uint16_t>{0, 2500}));

  // Channel and dtime change together. For 1/2600 the dtime lies in the second window, which
  // starts at 2500, so it becomes 100 and the channel moves up by MaxTCSPCChannel to 6. At 2499
  // the photon is still in the first window and stays as it is.
  struct {
    int32_t Channel, DTime, NewChannel, NewDTime;
  } cases[] = {{1, 2600, 6, 100},  {1, 2499, 1, 2499},   {4, 2500, 9, 0},
               {0, 4000, 5, 1500}, {1, 40000, 6, 37500},  // past the period: still the last window
               {5, 2600, 5, 100},                         // beyond MaxTCSPCChannel: the channel stays
               {70, 10, 70, 10}};                         // outside the table: unchanged
  for (const auto& c : cases) {
    int32_t channel = c.Channel, dtime = c.DTime;
    pie->MakePIE(channel, dtime);
    EXPECT_EQ(channel, c.NewChannel) << c.Channel << "/" << c.DTime;
    EXPECT_EQ(dtime, c.NewDTime) << c.Channel << "/" << c.DTime;
  }

  EXPECT_EQ(pie->LogChannel(1, 1), 6);
  EXPECT_EQ(pie->LogChannel(5, 0), -1);
  EXPECT_EQ(pie->LogChannel(1, 2), -1);
  // A start value that no window has, so the checks below show that RealChannel wrote to it, also
  // for the unknown channel 42, where it sets 0.
  int32_t window = -5;
  EXPECT_EQ(pie->RealChannel(6, window), 1);
  EXPECT_EQ(window, 1);
  EXPECT_EQ(pie->RealChannel(42, window), -1);
  EXPECT_EQ(window, 0);
}

TEST(PIEMaker, DecodedPhotonsGoThroughTheMap) {
  auto pie = TwoWindows();
  ASSERT_TRUE(pie->MakePIESettings());
  TCapturingAnalysis a;
  // The analysis gets a bare pointer; pie is declared first and so outlives it.
  a.SetPIEMaker(pie.get());
  EXPECT_TRUE(a.GetWithPIE());
  a.PrepareRecording();
  a.Feed({T3(0, 0, 2600, 3), T3(0, 1, 10, 4)});
  // The map sees the channel after the shift by one: recorded channel 0 becomes 1 and then 6. The
  // time tag is left alone, and the counters below hold the mapped values.
  EXPECT_EQ(a.Events, (std::vector<TEvent>{{'P', 3, 100, 6}, {'P', 4, 10, 2}}));
  EXPECT_EQ(a.GetChannelCounts(6), 1);
  EXPECT_EQ(a.GetFullHistogram(100), 1);
}

TEST(PIEMaker, OneWindowMapsEveryChannelToItself) {
  TPIEMaker pie;
  pie.SetMaxTCSPCChannel(5);
  pie.SetNumPIEWindows(1);
  pie.SetSyncRate(40000000);
  pie.SetResolution(5e-12);
  ASSERT_TRUE(pie.MakePIESettings());
  for (int32_t c = 0; c <= 64; c += 7) {
    // 65535 lies far past the 5000 bins of the period, and most of the channels lie above
    // MaxTCSPCChannel; both still come back unchanged.
    for (int32_t d : {0, 2600, 65535}) {
      int32_t channel = c, dtime = d;
      pie.MakePIE(channel, dtime);
      EXPECT_EQ(channel, c);
      EXPECT_EQ(dtime, d);
    }
  }
}

TEST(PIEMaker, RefusedSettingsKeepTheTable) {
  struct {
    int32_t SyncRate;
    double Resolution;
    uint8_t Windows;
    const char* Error;
  } cases[] = {
      {0, 5e-12, 2, "Illegal settings: SyncRate and Resolution must not be 0."},
      {40000000, 0, 2, "Illegal settings: SyncRate and Resolution must not be 0."},
      {1000000, 1.0 / (1000000.0 * 32768), 2, "Sync length too long"},
      {40000000, 5e-12, 0, "No PIE Windows defined"},
  };
  for (const auto& c : cases) {
    auto pie = TwoWindows();
    // Builds a good table first, so that the refused call below has something it could spoil.
    ASSERT_TRUE(pie->MakePIESettings());
    pie->SetSyncRate(c.SyncRate);
    pie->SetResolution(c.Resolution);
    pie->SetNumPIEWindows(c.Windows);
    EXPECT_FALSE(pie->MakePIESettings());
    EXPECT_EQ(pie->LastError(), c.Error);
    int32_t channel = 1, dtime = 2600;
    pie->MakePIE(channel, dtime);
    EXPECT_EQ(channel, 6) << c.Error;
    EXPECT_EQ(dtime, 100) << c.Error;
  }

  // The other side of the length limit: 32767 bins per period are accepted, while the 32768 of the
  // table above are refused.
  TPIEMaker longest;
  longest.SetMaxTCSPCChannel(5);
  longest.SetNumPIEWindows(2);
  longest.SetSyncRate(1000000);
  longest.SetResolution(1.0 / (1000000.0 * 32767));
  EXPECT_TRUE(longest.MakePIESettings()) << longest.LastError();
}

TEST(PIEMaker, SettingsGoIntoAHeader) {
  auto pie = TwoWindows();
  ASSERT_TRUE(pie->MakePIESettings());
  THeaderEntries header;
  pie->SaveSettings(header);
  EXPECT_EQ(header.GetEntryValueAsInt("PIEMaxChannel", -1, 0), 5);
  EXPECT_EQ(header.GetEntryValueAsInt("PIENumPIEWindows", -1, 0), 2);
  // One indexed entry per window holds its start. The default of -1 keeps a missing entry apart
  // from the first window's real 0.
  EXPECT_EQ(header.GetEntryValueAsInt("PIETimeGate", 0, -1), 0);
  EXPECT_EQ(header.GetEntryValueAsInt("PIETimeGate", 1, -1), 2500);
  EXPECT_EQ(header.GetEntryByName("PIETimeGate", 1)->Typ(), htInt8);
}

TEST(PIEMaker, SettingsTravelThroughADataObject) {
  auto pie = TwoWindows();
  ASSERT_TRUE(pie->MakePIESettings());
  TVMRObject stored(nullptr);
  pie->SaveSettings(stored);
  // LoadSettings needs the sync rate and the resolution as well, so they are added next to what
  // SaveSettings stored.
  stored.SetParameter("TTResult_SyncRate", -1, htInt8, int64_t{40000000});
  stored.SetParameter("MeasDesc_Resolution", -1, htFloat8, 5e-12);

  TPIEMaker loaded;
  ASSERT_TRUE(loaded.LoadSettings(stored)) << loaded.LastError();
  EXPECT_EQ(loaded.NumPIEWindows(), 2);
  EXPECT_EQ(loaded.MaxTCSPCChannel(), 5);
  EXPECT_EQ(loaded.PIEOffsets(), pie->PIEOffsets());
  int32_t channel = 1, dtime = 2600;
  loaded.MakePIE(channel, dtime);
  EXPECT_EQ(channel, 6);
  EXPECT_EQ(dtime, 100);

  // Leaves out one of the four parameters at a time; the error must name exactly that one.
  for (const char* missing :
       {"PIENumPIEWindows", "PIEMaxChannel", "TTResult_SyncRate", "MeasDesc_Resolution"}) {
    TVMRObject partial(nullptr);
    for (const char* ident :
         {"PIENumPIEWindows", "PIEMaxChannel", "TTResult_SyncRate", "MeasDesc_Resolution"}) {
      if (std::string(ident) == missing) continue;
      partial.SetParameter(ident, -1, htFloat8, std::string(ident) == "MeasDesc_Resolution" ? 5e-12 : 2.0);
    }
    TPIEMaker other;
    EXPECT_FALSE(other.LoadSettings(partial));
    EXPECT_EQ(other.LastError(), std::string(missing) + " not found");
  }
}

}  // namespace
}  // namespace vsk

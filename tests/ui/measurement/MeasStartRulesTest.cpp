// What the frames check and set before a run: the sync check and the blocking of unused TCSPC
// inputs, the smart bin widths and the look at the decay, the scan-speed scale and the recommended size, the PIE helpers
// and the description tags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

#include "engine/CurrentMeasurement.h"
#include "engine/PIEMaker.h"
#include "tests/ui/measurement/gui/MeasTestDevices.h"
#include "ui/measurement/MeasStartRules.h"

namespace vsk {
namespace {

// The test unit with a resolution of the test's choice.
class TRuleTCSPC : public test::TMeasTestTCSPC {
 public:
  explicit TRuleTCSPC(TTCSPCMeasMode Mode, int InputCount = 4, double Res = 5e-12) : FRes(Res) {
    Inputs = InputCount;
    Connect(0, Mode);
  }
  double FRes;

 protected:
  double DoGetResolution() override { return FRes; }
};

std::vector<bool> Enabled(TTCSPCDevice& d) {
  std::vector<bool> out;
  for (int32_t ch = 0; ch < d.GetNumChannels(); ++ch) out.push_back(d.Channel(ch)->GetEnabled());
  return out;
}

TEST(TCSPCChannelBlocking, LeavesOnlyTheUsedInputsOnAndTurnsThemAllOnAfterTheRun) {
  struct TCase {
    const char* Name;
    TTCSPCMeasMode Mode;
    bool Blocking;
    TTCSPCChannelUse Use;
    std::vector<bool> Expected;  // device channels 0 (sync) to 4
  };
  const TCase cases[] = {
      {"TwoChannelsUseInputs0And2",
       T3,
       true,
       {{true, false, false}, {false, false, true}},
       {true, true, false, true, false}},
      {"BlockingOff", T3, false, {{true}}, {true, true, true, true, true}},
      {"NoChannelUsesAnything", T3, true, {{false, false, false, false}}, {true, false, false, false, false}},
      {"T2SwitchesTheSyncOff", T2, true, {{false, true}}, {false, false, true, false, false}},
  };
  for (const TCase& c : cases) {
    TRuleTCSPC d(c.Mode);
    const std::vector<std::string> lines = BlockNotUsedTCSPCChannels(d, c.Use, c.Blocking);
    EXPECT_EQ(Enabled(d), c.Expected) << c.Name;
    ASSERT_EQ(lines.size(), 4u) << c.Name << ": one line per device channel from 1";
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(lines[i], "TCSPC Channel " + std::to_string(i + 1) + ": " +
                              (c.Expected[i + 1] ? " Enabled" : "Disabled"))
          << c.Name;
    UnBlockAllTCSPCChannels(d);
    std::vector<bool> after(5, true);
    after[0] = c.Expected[0];  // the sync keeps what blocking gave it
    EXPECT_EQ(Enabled(d), after) << c.Name;
  }
}

TEST(TCSPCChannelBlocking, AnInputAbove255IsNeverMarkedAsUsed) {
  TRuleTCSPC d(T3, 300);
  std::vector<bool> use(300, true);
  BlockNotUsedTCSPCChannels(d, {use}, true);
  EXPECT_TRUE(d.Channel(255)->GetEnabled());
  EXPECT_FALSE(d.Channel(256)->GetEnabled());
  EXPECT_FALSE(d.Channel(300)->GetEnabled());
}

TEST(SyncCheck, OnlyT3NeedsTheSync) {
  TRuleTCSPC t3(T3), t2(T2);
  t3.Rates = {0, 10};
  t2.Rates = {0, 10};
  EXPECT_TRUE(SyncMissing(t3));
  EXPECT_FALSE(SyncMissing(t2));
  t3.Rates = {40000000};
  EXPECT_FALSE(SyncMissing(t3));
}

class SmartBinWidth : public ::testing::Test {
 protected:
  void SetUp() override {
    FSaved = GlobalBinWidth;
    FSavedFirst = FirstMeasurement;
  }
  void TearDown() override {
    GlobalBinWidth = FSaved;
    FirstMeasurement = FSavedFirst;
  }
  static int64_t Total() { return std::accumulate(GlobalBinWidth.begin(), GlobalBinWidth.end(), int64_t{0}); }
  TBinWidths FSaved;
  bool FSavedFirst = true;
};

TEST_F(SmartBinWidth, ValidityTable) {
  struct TCase {
    int32_t Sync;
    double Res;
    int32_t Windows;
    int32_t Total;
    bool Valid;
  };
  // 40 MHz at 5 ps: 5000 bins per period, 2500 per window of two.
  const TCase cases[] = {
      {40000000, 5e-12, 1, 4800, true}, {40000000, 5e-12, 1, 4500, false}, {40000000, 5e-12, 1, 5500, true},
      {40000000, 5e-12, 2, 2500, true}, {40000000, 5e-12, 2, 4800, false}, {0, 5e-12, 1, 4800, false},
      {40000000, 0, 1, 4800, false},    {40000000, 5e-12, 1, 0, false},
  };
  for (const TCase& c : cases) {
    TRuleTCSPC d(T3, 2, c.Res);
    d.Rates = {c.Sync};
    GlobalBinWidth.assign(128, 0);
    GlobalBinWidth[1] = c.Total;
    EXPECT_EQ(IsValidGlobalBinWidth(&d, c.Windows), c.Valid)
        << c.Sync << " " << c.Res << " " << c.Windows << " " << c.Total;
  }
  EXPECT_FALSE(IsValidGlobalBinWidth(nullptr));
  EXPECT_EQ(SetGlobalBinWidth(), 128);
  EXPECT_EQ(Total(), 128);
}

TEST_F(SmartBinWidth, TheEstimateCoversOnePIEWindowAndIsValidAtTheNextStart) {
  for (const int32_t windows : {1, 2}) {
    TRuleTCSPC d(T3, 2, 5e-12);
    d.Rates = {40000000};
    SetGlobalBinWidth();
    FirstMeasurement = true;
    EXPECT_FALSE(CalculateNewBinWidth(&d, windows, nullptr));
    EXPECT_FALSE(FirstMeasurement);
    EXPECT_FALSE(GlobalBinWidthMeasured());
    ASSERT_EQ(GlobalBinWidth.size(), 128u);
    const int64_t expected = 5000 / windows;
    EXPECT_NEAR(static_cast<double>(Total()), expected, 0.1 * expected) << windows;
    // A set made for two windows is judged against the window, not the whole period.
    EXPECT_TRUE(IsValidGlobalBinWidth(&d, windows)) << windows;
  }
}

TEST_F(SmartBinWidth, T2AndAMissingDeviceLeaveTheWidths) {
  TRuleTCSPC d(T2);
  d.Rates = {40000000};
  GlobalBinWidth.assign(128, 3);
  FirstMeasurement = true;
  CalculateNewBinWidth(&d, 1, nullptr);
  CalculateNewBinWidth(nullptr, 1, nullptr);
  EXPECT_EQ(GlobalBinWidth, TBinWidths(128, 3));
  EXPECT_TRUE(FirstMeasurement);
}

// A measured decay of one period: a Gaussian response of 120 ps (FWHM) at `IrfNs`, a decay of
// `TauNs` and a flat background, in bins of `Res` seconds.
std::vector<int64_t> MeasuredDecay(int32_t Bins, double Res, double IrfNs, double TauNs, double Peak = 20000,
                                   int64_t Background = 20) {
  std::vector<int64_t> h(static_cast<size_t>(Bins), Background);
  const double sigma = 0.120e-9 / 2.3548, step = Res;
  std::vector<double> decay(static_cast<size_t>(Bins), 0);
  double top = 0;
  for (int32_t i = 0; i < Bins; ++i) {
    // The response convolved with the decay, summed on a fine grid of the bin.
    double v = 0;
    for (int32_t j = 0; j <= i; ++j) {
      const double x = (j * step - IrfNs * 1e-9) / sigma;
      v += std::exp(-0.5 * x * x) * std::exp(-(i - j) * step / (TauNs * 1e-9));
    }
    decay[static_cast<size_t>(i)] = v;
    top = std::max(top, v);
  }
  for (int32_t i = 0; i < Bins; ++i)
    h[static_cast<size_t>(i)] += std::llround(Peak * decay[static_cast<size_t>(i)] / top);
  return h;
}

// The start of every bin (the widths summed before it) and its end.
std::vector<std::pair<int64_t, int64_t>> BinSpans(const TBinWidths& Widths) {
  std::vector<std::pair<int64_t, int64_t>> spans;
  int64_t start = 0;
  for (const int32_t w : Widths) {
    spans.emplace_back(start, start + w);
    start += w;
  }
  return spans;
}

TEST_F(SmartBinWidth, AMeasuredDecayLongerThan4096BinsKeepsItsResponseInFineBins) {
  struct TCase {
    int32_t Sync;
    double Res;
    double IrfNs;
    double TauNs;
  };
  // 40 MHz at 5 ps holds 5000 bins a period, 20 MHz at 5 ps 10000, 80 MHz at 12.5 ps 1000.
  const TCase cases[] = {{40000000, 5e-12, 1.5, 1.0},    {40000000, 5e-12, 1.5, 4.0},
                         {40000000, 5e-12, 2.2, 2.5},    {20000000, 5e-12, 1.5, 2.5},
                         {80000000, 12.5e-12, 1.5, 1.0}, {80000000, 12.5e-12, 3.0, 4.0},
                         {40000000, 5e-12, 3.5, 1.0},    {40000000, 5e-12, 12.0, 1.2},
                         {80000000, 12e-12, 9.0, 1.0},   {40000000, 5e-12, 22.0, 0.4}};
  for (const TCase& c : cases) {
    const int32_t period = static_cast<int32_t>(std::lround(1.0 / c.Sync / c.Res));
    std::vector<int64_t> measured = MeasuredDecay(period, c.Res, c.IrfNs, c.TauNs);
    // The analysis counts far more bins than a period holds; those beyond stay empty.
    measured.resize(32768, 0);
    TRuleTCSPC d(T3, 2, c.Res);
    d.Rates = {c.Sync};
    FirstMeasurement = true;
    EXPECT_TRUE(CalculateNewBinWidth(&d, 1, &measured));
    EXPECT_TRUE(GlobalBinWidthMeasured());
    ASSERT_EQ(GlobalBinWidth.size(), 128u);
    EXPECT_NEAR(static_cast<double>(Total()), period, 0.02 * period) << c.Sync << " " << c.IrfNs;
    EXPECT_TRUE(IsValidGlobalBinWidth(&d, 1));
    // No bin is empty: a reader takes an empty one for as wide as the one before, and the file's
    // time axis would then run beyond its photons'.
    for (size_t k = 0; k < GlobalBinWidth.size(); ++k) EXPECT_GT(GlobalBinWidth[k], 0) << c.IrfNs << " bin " << k;
    // From where the response rises above a hundredth of the peak to the peak, no bin is wider
    // than 25 ps, a fifth of the response.
    const auto peak = std::max_element(measured.begin(), measured.end()) - measured.begin();
    int64_t rise = peak;
    while (rise > 0 &&
           measured[static_cast<size_t>(rise)] - 20 > (measured[static_cast<size_t>(peak)] - 20) / 100)
      --rise;
    for (const auto& [start, end] : BinSpans(GlobalBinWidth)) {
      if (end > rise && start <= peak) {
        EXPECT_LE((end - start) * c.Res, 25.1e-12)
            << c.Sync << " " << c.IrfNs << " bin " << start << ".." << end;
      }
    }
  }
}

TEST_F(SmartBinWidth, WithoutAMeasuredDecayTheBinsAreEvenOverTheWholeWindow) {
  struct TCase {
    int32_t Sync;
    double Res;
    int32_t Windows;
  };
  const TCase cases[] = {{40000000, 5e-12, 1}, {40000000, 5e-12, 2},  {80000000, 12.5e-12, 1},
                         {20000000, 5e-12, 1}, {80000000, 25e-12, 2}, {5000000, 4e-12, 1}};
  // A flat histogram of dark counts, as a run with its laser off measures it, is no decay.
  std::vector<int64_t> dark(32768, 0);
  for (size_t i = 0; i < 5000; ++i) dark[i] = 3 + static_cast<int64_t>(i % 5);
  for (const TCase& c : cases)
    for (const bool fromDark : {false, true}) {
      TRuleTCSPC d(T3, 2, c.Res);
      d.Rates = {c.Sync};
      FirstMeasurement = true;
      EXPECT_FALSE(
          CalculateNewBinWidth(&d, c.Windows, fromDark && c.Sync == 40000000 && c.Windows == 1 ? &dark : nullptr));
      EXPECT_FALSE(GlobalBinWidthMeasured());
      ASSERT_EQ(GlobalBinWidth.size(), 128u);
      const int64_t window = std::llround(1.0 / c.Sync / c.Res / c.Windows);
      EXPECT_EQ(Total(), window) << c.Sync << " " << c.Res << " " << c.Windows;
      EXPECT_TRUE(IsValidGlobalBinWidth(&d, c.Windows));
      // Wherever the response lies, its rise falls into bins as narrow as all others: each is a
      // 128th of the window, but the last, which ends at the window's end with what is left.
      for (size_t k = 0; k + 1 < GlobalBinWidth.size(); ++k) EXPECT_EQ(GlobalBinWidth[k], window / 128) << k;
      EXPECT_GE(GlobalBinWidth.back(), window / 128);
      EXPECT_LT(GlobalBinWidth.back(), window / 128 + 128);
      EXPECT_NEAR(EstimatedBinWidth(d, c.Windows), window / 128 * c.Res, 1e-15);
    }
}

// The unit with T3 records of a planted decay: photons in channel 1 at decay times drawn from a
// Gaussian response at `ResponseBin` and an exponential decay, within a period of `PeriodBins`,
// `PerRead` records a read while it runs, until `Photons` have been given.
class TDecayTCSPC : public TRuleTCSPC {
 public:
  TDecayTCSPC(double Res, double PeriodBins, double ResponseBin, double TauBins, int64_t Photons)
      : TRuleTCSPC(T3, 2, Res), FPeriod(PeriodBins), FResponse(ResponseBin), FTau(TauBins), FLeft(Photons) {}
  int64_t Given = 0;
  int32_t PerRead = 5000;

 protected:
  uint32_t DoGetTTTRRecType() override { return kTTTRRecTypeT3; }
  bool DoGetTTTRData(uint32_t* Buffer, int32_t& Count) override {
    const int32_t n = Running ? static_cast<int32_t>(std::min<int64_t>({Count, PerRead, FLeft})) : 0;
    for (int32_t i = 0; i < n; ++i) {
      const double t = FResponse + 10 * FNormal(FRandom) + std::exponential_distribution<double>(1 / FTau)(FRandom);
      const uint32_t dtime = static_cast<uint32_t>(std::fmod(t + FPeriod, FPeriod));
      Buffer[i] = (1u << 25) | (dtime << 10) | static_cast<uint32_t>(i % 1024);
    }
    FLeft -= n;
    Given += n;
    Count = n;
    return true;
  }

 private:
  double FPeriod, FResponse, FTau;
  int64_t FLeft;
  std::mt19937_64 FRandom{3};
  std::normal_distribution<double> FNormal;
};

TEST_F(SmartBinWidth, ALookAtTheDecayFindsTheResponseWhereverItLiesInThePeriod) {
  struct TCase {
    int32_t Sync;
    double Res;
    double ResponseNs, TauNs;
  };
  // Early, at 3.5 ns and late in the period, of short and long lifetimes; the decays have no dark
  // counts, so the look's last photon comes well before the period's end.
  const TCase cases[] = {{40000000, 5e-12, 1.5, 0.3},   {40000000, 5e-12, 3.5, 0.3},  {40000000, 5e-12, 3.5, 4.0},
                         {80000000, 12.5e-12, 9.0, 1.0}, {80000000, 12e-12, 9.0, 4.0},  {20000000, 40e-12, 10.0, 1.2},
                         {20000000, 40e-12, 45.0, 0.3}};
  for (const TCase& c : cases) {
    const double response = c.ResponseNs * 1e-9 / c.Res;
    const int64_t window = std::llround(1.0 / c.Sync / c.Res);
    TDecayTCSPC d(c.Res, static_cast<double>(window), response, c.TauNs * 1e-9 / c.Res, 1000000);
    d.Rates = {c.Sync};
    const std::vector<int64_t> look = LookAtTheDecay(d, nullptr, 60, kDecayLookPhotons);
    ASSERT_EQ(look.size(), 32768u);
    EXPECT_EQ(std::accumulate(look.begin(), look.end(), int64_t{0}), d.Given);
    EXPECT_GE(d.Given, kDecayLookPhotons) << "enough photons end the look";
    EXPECT_LT(d.Given, kDecayLookPhotons + d.PerRead + 1) << "...at the read that gave them";
    EXPECT_FALSE(d.Running) << "the unit's run ends with the look";
    FirstMeasurement = true;
    EXPECT_TRUE(BinWidthFromLook(&d, 1, look)) << c.ResponseNs;
    EXPECT_TRUE(GlobalBinWidthMeasured());
    EXPECT_NEAR(static_cast<double>(Total()), window, 0.01 * window) << c.ResponseNs;
    for (size_t k = 0; k < GlobalBinWidth.size(); ++k) EXPECT_GT(GlobalBinWidth[k], 0) << c.ResponseNs << " bin " << k;
    // The rise, from 3 widths of the response (of 10 bins) before its centre to the centre, lies
    // in bins no wider than the response: early in the period in the fine bins from its start,
    // elsewhere in those the decay's shape gives, at most 0.6 of its width, as a second run's.
    const int64_t widest = c.ResponseNs < 2 ? 10 : 6;
    for (const auto& [start, end] : BinSpans(GlobalBinWidth)) {
      if (end > response - 30 && start <= response) {
        EXPECT_LE(end - start, widest) << c.ResponseNs << " bin " << start << ".." << end;
      }
    }
  }
  // A unit that gives no records: the look sees nothing, and the estimate follows.
  TRuleTCSPC silent(T3, 2, 5e-12);
  silent.Rates = {40000000};
  EXPECT_TRUE(LookAtTheDecay(silent, nullptr, 0.05, 1000).empty()) << "a unit without a record format";
  EXPECT_FALSE(BinWidthFromLook(&silent, 1, {}));
  EXPECT_FALSE(GlobalBinWidthMeasured());
}

TEST(SmartBinningHistogram, MeasuredEstimatedAndPadded) {
  bool estimated = false;
  // A measured decay whose last bin lies within 10 % of L = 1000 is cut after that bin.
  std::vector<int64_t> measured(4096, 0);
  for (int i = 10; i <= 950; ++i) measured[static_cast<size_t>(i)] = 1000 - i;
  std::vector<int64_t> h = SmartBinningHistogram(40000000, 25e-12, 1, &measured, estimated);
  EXPECT_FALSE(estimated);
  EXPECT_EQ(h.size(), 951u);
  // One that ends far from L (the laser rate changed) is estimated.
  h = SmartBinningHistogram(40000000, 12.5e-12, 1, &measured, estimated);
  EXPECT_TRUE(estimated);
  EXPECT_EQ(h.size(), 2000u);
  // A sync period shorter than 128 bins is padded to 128.
  h = SmartBinningHistogram(80000000, 250e-12, 1, nullptr, estimated);
  EXPECT_TRUE(estimated);
  EXPECT_EQ(h.size(), 128u);
  EXPECT_EQ(h[100], 0);
  // A resolution of 4 ns starts the estimate at bin 0.
  h = SmartBinningHistogram(1000000, 4e-9, 1, nullptr, estimated);
  EXPECT_EQ(h.size(), 250u);
  EXPECT_GT(h[0], 0);
}

TEST(ScanSpeed, DwellTimeScale) {
  struct TCase {
    int32_t Position;
    double MaxSpeed;
    bool SlowZ;
    double Micros;
  };
  const TCase cases[] = {
      {0, 1, false, 0},     {37, 1, false, 3700}, {100, 1, false, 10000}, {16, 0.1, true, 34},
      {25, 0.1, true, 35},  {26, 0.1, true, 36},  {50, 0.1, true, 60},    {51, 0.1, true, 65},
      {50, 0.1, false, 25}, {51, 0.1, false, 30}, {75, 0.1, false, 3150}, {100, 0.1, false, 31900},
  };
  for (const TCase& c : cases)
    EXPECT_NEAR(ImageScanSpeedAt(c.Position, c.MaxSpeed, c.SlowZ) * 1e6, c.Micros, 1e-6) << c.Position;
  // The XY scale of a fast scanner never falls from one step to the next.
  for (const bool z : {false, true})
    for (int32_t p = 1; p <= 100; ++p)
      EXPECT_GT(ImageScanSpeedAt(p, 0.1, z), ImageScanSpeedAt(p - 1, 0.1, z)) << p << " z " << z;
}

TEST(ScanSpeed, RecommendedSizeSamplesAt125nm) {
  struct TCase {
    double Length;
    int32_t Size;
  };
  for (const TCase c : {TCase{30e-6, 256}, TCase{8e-6, 64}, TCase{8.2e-6, 128}, TCase{16e-6, 128},
                        TCase{64e-6, 512}, TCase{100e-6, 1024}, TCase{0, 64}})
    EXPECT_EQ(RecommendedImageSize(c.Length), c.Size) << c.Length;
}

TEST(PIEHelpers, RanksAndColours) {
  const std::vector<bool> on = {true, false, true, true};
  EXPECT_EQ(PIEIdxToRealPIE(3, on), 2);
  EXPECT_EQ(PIEIdxToRealPIE(1, on), -1);
  EXPECT_EQ(PIEIdxToRealPIE(0, on), 0);
  EXPECT_EQ(PIEIdxToRealPIE(4, on), -1);
  EXPECT_EQ(PIEIdxToRealPIE(-1, on), -1);
  EXPECT_EQ(CalcPIEColor(0, 0xAB123456u), 0xAB123456u);
  EXPECT_EQ(CalcPIEColor(2, 0x00FFFFFFu), 0x008F8F8Fu);  // 143 each
  EXPECT_EQ(CalcPIEColor(1, 0x00000000u), 0x00404040u);  // 0.25 * 255 = 63.75 → 64
}

TEST(DevicePreparation, LaserRateFromTheLongestLifetime) {
  struct TCase {
    double Tau;
    int32_t Requested, Divider, Sync;
  };
  const TCase cases[] = {{4e-9, 20833333, 4, 20000000},
                         {100e-9, 833333, 97, 824742},
                         {0.2, 1, 80000000, 1},
                         {1e-12, 80000000, 1, 80000000}};
  for (const TCase& c : cases) {
    const TSyncChoice s = SyncRateForLifetime(c.Tau);
    EXPECT_EQ(s.Requested, c.Requested) << c.Tau;
    EXPECT_EQ(s.Divider, c.Divider) << c.Tau;
    EXPECT_EQ(s.Sync, c.Sync) << c.Tau;
  }
  EXPECT_EQ(SyncDividerFor(20000000, true, 1, 16), 16);
  EXPECT_EQ(SyncDividerFor(20000000, false, 1, 16), 1);
  EXPECT_EQ(SyncDividerFor(824742, true, 1, 16), 1);
  // The wavelength follows "WL", not the head name a second time.
  EXPECT_EQ(LaserNotFoundText("LDH 485", 485), "ERROR: Laser not found in list LDH 485 WL 485");
}

TEST(RawDataTags, ADumpOfOneRun) {
  TPIEMaker pie;
  pie.SetNumPIEWindows(2);
  pie.SetMaxTCSPCChannel(4);
  pie.SetSyncRate(20000000);
  pie.SetResolution(25e-12);
  ASSERT_TRUE(pie.MakePIESettings()) << pie.LastError();
  TRawDataTagInput in;
  in.Chromophores = {"Atto 488", "Alexa 647"};
  in.Channels = {{"Atto 488", 0, {false, true, false}, {false, true, false}, 0x00FF00u},
                 {"Alexa 647", 2, {true, false, false}, {true, false, false}, 0x0000FFu}};
  in.Lasers = {{true, false, "LDH-D-C-485", 485}, {false, false, "LDH-D-C-561", 561}, {true, true, "", 640}};
  in.Detectors = {{"SPAD 1", false, 0, ""}, {"SPAD 2", false, 0, ""}, {"Array", true, 3, NoHotPixels()}};
  in.PIE = &pie;
  const std::vector<TRawDataTag> tags = MakeRawDataTags(in);
  std::string dump;
  for (const TRawDataTag& t : tags) {
    std::string value = t.Value.AsString();
    if (t.Ident == "AnaChLgChannel") {
      EXPECT_EQ(value.size(), 256u);
      const size_t first = value.find('V');
      value = std::to_string(first) + (value.find('V', first + 1) == std::string::npos ? "" : "+");
    }
    dump += t.Ident + "[" + std::to_string(t.Index) + "]=" + value + "\n";
  }
  const int32_t lg0 = pie.LogChannel(1, 0), lg1 = pie.LogChannel(0, 1);
  EXPECT_EQ(dump,
            "ChromophoreCount[-1]=2\n"
            "Chromophore[0]=Atto 488\n"
            "Chromophore[1]=Alexa 647\n"
            "AnaChCount[-1]=2\n"
            "AnaChName[0]=Atto 488\n"
            "AnaChPIEIdx[0]=0\n"
            "AnaChDetectors[0]=.V.\n"
            "AnaChTCSPCCh[0]=.V.\n"
            "AnaChLgChannel[0]=" +
                std::to_string(lg0) +
                "\n"
                "AnaChColor[0]=65280\n"
                "AnaChName[1]=Alexa 647\n"
                "AnaChPIEIdx[1]=1\n"
                "AnaChDetectors[1]=V..\n"
                "AnaChTCSPCCh[1]=V..\n"
                "AnaChLgChannel[1]=" +
                std::to_string(lg1) +
                "\n"
                "AnaChColor[1]=255\n"
                "LaserName[0]=LDH-D-C-485\n"
                "LaserWL[0]=485\n"
                "LaserName[1]=ExternalLaser_640nm\n"
                "LaserWL[1]=640\n"
                "LaserCount[-1]=2\n"
                "Detector[0]=SPAD 1\n"
                "DetectorInUse[0]=" +
                TVarValue(true).AsString() +
                "\n"
                "Detector[1]=SPAD 2\n"
                "DetectorInUse[1]=" +
                TVarValue(true).AsString() +
                "\n"
                "Detector[2]=Array\n"
                "DetectorInUse[2]=" +
                TVarValue(false).AsString() +
                "\n"
                "DetectorTCSPCChan[2]=3\n"
                "DetectorNumTCSPCChan[2]=23\n"
                "DetectorHotPixels[2]=.......................\n"
                "DetectorCount[-1]=3\n");
}

TEST(RawDataTags, NoFluorophoreAndALaserThatIsOff) {
  TRawDataTagInput in;
  in.Channels = {{"ch", 1, {}, {true, true}, 0}};
  in.Lasers = {{true, false, "A", 485}, {false, false, "B", 561}};
  const std::vector<TRawDataTag> tags = MakeRawDataTags(in);
  ASSERT_GE(tags.size(), 3u);
  EXPECT_EQ(tags[0].Ident, "ChromophoreCount");
  EXPECT_EQ(tags[0].Value.AsInt64(), 0);
  EXPECT_EQ(tags[1].Ident, "AnaChCount");
  for (const TRawDataTag& t : tags) {
    if (t.Ident == "AnaChPIEIdx") {
      EXPECT_EQ(t.Value.AsInt64(), -1);
    } else if (t.Ident == "AnaChLgChannel") {
      EXPECT_EQ(t.Value.AsString(), std::string(256, '.')) << "no logical channel of a laser that is off";
    } else if (t.Ident == "LaserCount") {
      EXPECT_EQ(t.Value.AsInt64(), 1);
    }
  }
}

// A frame without a detector list says nothing of detectors: a count of 0 would stand beside the
// flags of the unit's inputs that the recording writes for such a run.
TEST(RawDataTags, AFrameWithoutDetectorsWritesNoDetectorTags) {
  TRawDataTagInput in;
  in.Channels = {{"ch", 0, {}, {true, true}, 0}};
  in.Lasers = {{true, false, "A", 485}};
  for (const TRawDataTag& t : MakeRawDataTags(in))
    EXPECT_EQ(t.Ident.rfind("Detector", 0), std::string::npos) << t.Ident;
}

TEST(LaserRateSettings, TheSyncDividerAndResolutionFollowTheLaserRate) {
  struct TCase {
    TLaserRateReading Reading;
    int64_t Divider;
    bool Changes;
    std::optional<int32_t> NewDivider;
    double Resolution;
  };
  const TCase cases[] = {
      {{1, 40000000, {}}, 1, true, 16, 25e-12},
      {{0, 40000000, {}}, 16, true, {}, 25e-12},  // already 16: kept
      {{1, 500000, {}}, 16, true, 1, 2e-9},
      {{1, 900000, {}}, 16, true, {}, 1.0 / 900000 / 1000},  // exactly 900 kHz keeps the divider
      {{1, 500000, {}}, 1, true, {}, 2e-9},
      {{2, 40000000, 50.0}, 16, true, 1, 50e-9},
      {{1, {}, {}}, 1, false, {}, 0},  // the frequency did not read
      {{1, 0, {}}, 1, false, {}, 0},
      {{1, -5, {}}, 1, false, {}, 0},
      {{2, {}, 0.0}, 1, false, {}, 0},
      {{2, {}, std::numeric_limits<double>::quiet_NaN()}, 1, false, {}, 0},
      {{3, 40000000, 50.0}, 1, false, {}, 0},  // other modes change nothing
  };
  for (const TCase& c : cases) {
    const std::optional<TLaserRateSettings> s = LaserRateSettings(c.Reading, c.Divider);
    ASSERT_EQ(s.has_value(), c.Changes) << c.Reading.Mode << " " << c.Reading.Frequency.value_or(-1);
    if (!s) continue;
    EXPECT_EQ(s->SyncDivider, c.NewDivider) << c.Reading.Frequency.value_or(-1);
    EXPECT_NEAR(s->Resolution, c.Resolution, c.Resolution * 1e-9);
  }
}

TEST(DeviceStatusValueAllowed, OnlyValuesOfTheFieldsTypeWithinItsLimitsPass) {
  struct TCase {
    TFieldLimits Limits;
    const char* Value;
    bool Allowed;
  };
  const TFieldLimits position{0, 0, 5}, power{1, 0, 100}, free{1, 0, 0}, flag{3, 0, 0}, text{2, 0, 0};
  const std::string tooLong(256, 'a');
  const TCase cases[] = {
      {position, "3", true},    {position, "5", true},
      {position, "6", false},   {position, "-1", false},
      {position, "2.5", false}, {position, "3x", false},
      {position, "", false},    {position, "99999999999", false},
      {power, "42.5", true},    {power, "100.01", false},
      {power, "nan", false},    {power, "inf", false},
      {power, "1e400", false},  {free, "-1e6", true},
      {flag, "True", true},     {flag, "-1", true},
      {flag, "2", false},       {flag, "yes", false},
      {text, "Cells", true},    {text, tooLong.c_str(), false},
      {{7, 0, 0}, "1", false},  // a value type the library does not have
  };
  for (const TCase& c : cases)
    EXPECT_EQ(DeviceStatusValueAllowed(c.Limits, c.Value), c.Allowed)
        << int(c.Limits.ValueType) << " " << std::string(c.Value).substr(0, 20);
}

}  // namespace
}  // namespace vsk
